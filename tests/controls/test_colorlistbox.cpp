// The colour list: lines of swatch and name, 16 pixels high, values kept as stored, user choices reported.
#include "controls/colorlistbox.h"

#include <QSignalSpy>
#include <QTest>

namespace {

const QVector<ColorEntry> someColors{
    {"clBlack", 0x000000},
    {"clRed", 0x0000FF},   // red is the low byte
    {"clNavy", 0x800000},  // blue is the high byte
    {"clBtnFace", clSystemColor | 15},
    {"clWhite", 0xFFFFFF},
};

} // namespace

class TestColorListBox : public QObject
{
    Q_OBJECT
private slots:
    void holdsEntriesWithFirstChosen();
    void userChoiceClicksCodeChoiceDoesNot();
    void drawsSwatchOfResolvedColourBeforeName();
};

void TestColorListBox::holdsEntriesWithFirstChosen()
{
    TColorListBox list;
    QCOMPARE(list.itemIndex(), -1);
    QCOMPARE(list.selected(), clBlack);

    list.setEntries(someColors);
    QCOMPARE(list.count(), 5);
    QCOMPARE(list.item(1)->text(), QStringLiteral("clRed"));
    QCOMPARE(list.itemIndex(), 0);
    QCOMPARE(list.selected(), TColor(0x000000));
    QCOMPARE(list.colorAt(2), TColor(0x800000));
    // A system colour stays the stored value; it is resolved only when drawn.
    QCOMPARE(list.colorAt(3), clSystemColor | 15);
    QCOMPARE(list.colorAt(-1), clBlack);
    QCOMPARE(list.colorAt(5), clBlack);

    list.setItemIndex(4);
    QCOMPARE(list.selected(), clWhite);
    list.setItemIndex(99);
    QCOMPARE(list.itemIndex(), -1);
    QCOMPARE(list.selected(), clBlack);

    list.setEntries({});
    QCOMPARE(list.count(), 0);
    QCOMPARE(list.itemIndex(), -1);
}

void TestColorListBox::userChoiceClicksCodeChoiceDoesNot()
{
    TColorListBox list;
    list.setEntries(someColors);
    list.resize(121, 49);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QSignalSpy clicked(&list, &TColorListBox::click);

    list.setItemIndex(1);
    QCOMPARE(clicked.count(), 0);

    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(2)).center());
    QCOMPARE(list.itemIndex(), 2);
    QCOMPARE(clicked.count(), 1);

    QTest::keyClick(&list, Qt::Key_Down);
    QCOMPARE(list.selected(), clSystemColor | 15);
    QCOMPARE(clicked.count(), 2);

    QTest::keyClick(&list, Qt::Key_End);
    QTest::keyClick(&list, Qt::Key_Down);
    QCOMPARE(list.selected(), clWhite);
    QCOMPARE(clicked.count(), 3);

    // A right press chooses nothing.
    QTest::mouseClick(list.viewport(), Qt::RightButton, {}, QPoint(30, 8));
    QCOMPARE(list.selected(), clWhite);
    QCOMPARE(clicked.count(), 3);
}

void TestColorListBox::drawsSwatchOfResolvedColourBeforeName()
{
    TColorListBox list;
    list.setEntries(someColors);
    list.resize(121, 5 * 16 + 4);
    list.setItemIndex(-1); // no highlight over the lines
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    for (int row = 0; row < list.count(); ++row) {
        const QRect line = list.visualItemRect(list.item(row));
        QCOMPARE(line.height(), 16);
        const QImage img = list.viewport()->grab(line).toImage();
        const QColor want = resolveColor(list.colorAt(row), list.palette());
        // The swatch's middle, at the left of the line.
        QCOMPARE(img.pixelColor(7, 8).rgb(), want.rgb());
        // The name follows the swatch: text-coloured pixels to its right.
        const QRgb text = list.palette().color(QPalette::Text).rgb();
        bool written = false;
        for (int x = 18; x < img.width() && !written; ++x)
            for (int y = 0; y < img.height() && !written; ++y)
                written = img.pixel(x, y) == text;
        QVERIFY2(written, list.item(row)->text().toLatin1());
    }
}

QTEST_MAIN(TestColorListBox)
#include "test_colorlistbox.moc"
