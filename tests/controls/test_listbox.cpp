// The single-selection lists (the track list, the file lists, the colour list): the user moves the chosen line
// but can never leave the list without one.
#include "controls/colorlistbox.h"
#include "controls/filelistbox.h"
#include "controls/listbox.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

enum class Kind { Plain, File, Colour };

std::unique_ptr<TListBox> makeList(Kind kind)
{
    std::unique_ptr<TListBox> list;
    switch (kind) {
    case Kind::Plain: list = std::make_unique<TListBox>(); break;
    case Kind::File: list = std::make_unique<TFileListBox>(); break;
    case Kind::Colour: list = std::make_unique<TColorListBox>(); break;
    }
    for (const char *text : {"first", "second", "third"})
        list->addItem(QString::fromLatin1(text));
    list->resize(200, 100);
    return list;
}

QList<int> selectedRows(const TListBox &list)
{
    QList<int> rows;
    for (const QModelIndex &i : list.selectionModel()->selectedIndexes())
        rows << i.row();
    return rows;
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestListBox : public QObject
{
    Q_OBJECT
private slots:
    void chosenLineCannotBeTakenAway_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("track list") << Kind::Plain;
        QTest::newRow("file list") << Kind::File;
        QTest::newRow("colour list") << Kind::Colour;
    }

    // Ctrl+click and Ctrl+Space on the chosen line leave it chosen; Ctrl+click on another line chooses that
    // one instead, as a plain click does.
    void chosenLineCannotBeTakenAway()
    {
        QFETCH(Kind, kind);
        std::unique_ptr<TListBox> list = makeList(kind);
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
        const auto centreOf = [&](int row) { return list->visualItemRect(list->item(row)).center(); };

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centreOf(1));
        QCOMPARE(selectedRows(*list), QList<int>{1});

        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(1));
        QCOMPARE(selectedRows(*list), QList<int>{1});
        QTest::keyClick(list.get(), Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(selectedRows(*list), QList<int>{1});
        QTest::keyClick(list.get(), Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(selectedRows(*list), QList<int>{1});

        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(2));
        QCOMPARE(selectedRows(*list), QList<int>{2});

        // Nor does a press on the empty space below the lines.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, list->viewport()->height() - 3));
        QCOMPARE(selectedRows(*list), QList<int>{2});
    }

    // For the lists whose choice is an event, a Ctrl+click on the chosen line chooses it again.
    void ctrlClickOnTheChosenLineIsAChoice()
    {
        TColorListBox colours;
        colours.setEntries(colorListEntries());
        colours.resize(121, 49);
        colours.show();
        QVERIFY(QTest::qWaitForWindowExposed(&colours));
        QSignalSpy clicked(&colours, &TColorListBox::click);
        QTest::mouseClick(colours.viewport(), Qt::LeftButton, Qt::ControlModifier,
                          colours.visualItemRect(colours.item(0)).center());
        QCOMPARE(colours.itemIndex(), 0);
        QCOMPARE(colours.selected(), clBlack);
        QCOMPARE(clicked.count(), 1);
    }
};

QTEST_MAIN(TestListBox)
#include "test_listbox.moc"
