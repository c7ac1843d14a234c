// The file list: which folder entries it lists and how, its errors, type-ahead, and which selections count as clicks.
#include "controls/filelistbox.h"

#include <QLocale>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// A temporary folder with files made from raw name bytes.
class Folder
{
public:
    // Removes what the test made by the raw bytes of each name, which QDir cannot do for names that are not
    // UTF-8.
    ~Folder()
    {
        // This body runs before m_dir is destroyed, so QTemporaryDir finds the folder already
        // emptied when it removes it.
        if (DIR *dir = ::opendir(path().constData())) {
            while (const dirent *d = ::readdir(dir)) {
                const QByteArray name(d->d_name);
                // unlink refuses a folder, so rmdir takes over for those. It removes only empty
                // folders, so a test must not put files inside a subfolder it makes. A symbolic
                // link is unlinked itself and its target left alone.
                if (name != "." && name != ".." && ::unlink(at(name).constData()) != 0)
                    ::rmdir(at(name).constData());
            }
            ::closedir(dir);
        }
    }

    QByteArray path() const { return QFile::encodeName(m_dir.path()); }
    QByteArray at(const QByteArray &name) const { return path() + '/' + name; }

    // A failed check in here marks the test as failed but returns only from this method, so the
    // calling test carries on.
    void file(const QByteArray &name, const QByteArray &content = "x") const
    {
        const int fd = ::open(at(name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY2(fd >= 0, name.constData());
        QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
        ::close(fd);
    }

private:
    QTemporaryDir m_dir;
};

QStringList lines(const QListWidget &list)
{
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.item(i)->text();
    return out;
}

// The point is in viewport coordinates: send mouse events to list.viewport(), or map the point
// first when sending them to the window.
QPoint centreOf(const TFileListBox &list, int row)
{
    return list.visualItemRect(list.item(row)).center();
}

} // namespace

// Tests of listing, sorting and errors build a Folder and an unshown list of their own. Those that
// need line geometry, keys or the mouse go through showList, which returns a list on screen with
// its folder and its clock. Each slot ending in _data fills the table for the slot of the same
// name without that ending.
class TestFileListBox : public QObject
{
    Q_OBJECT
private slots:
    void listsOnlyVisibleRegularFilesIgnoringCase();
    void sortsByTheLanguagesOrder_data();
    void sortsByTheLanguagesOrder();
    void nameBytesThatAreNotUtf8AreKeptAndShown();
    void folderIsReadOnlyWhenPointedAt();
    void badFolderThrowsNamingFolderAndReason_data();
    void badFolderThrowsNamingFolderAndReason();
    void linesAreThirteenPixelsHigh();

    void typeAheadAddsUpLettersWithinHalfASecond_data();
    void typeAheadAddsUpLettersWithinHalfASecond();
    void userSelectionClicksCodeSelectionDoesNot();
    void pressBelowTheLastLineChangesNothing();
    void doubleClickReportsDblClick();
    void rightPressKeepsLineAndOpensPopupMenu();

private:
    // A shown list of the given file names, with a clock the test moves by hand.
    struct Shown
    {
        // Declared before the list so that it is destroyed after it: the files outlive the widget
        // that lists them.
        Folder folder;
        TFileListBox list;
        qint64 now = 1000;
    };
    std::unique_ptr<Shown> showList(const QList<QByteArray> &names);
};

// The files are made before setDirectory because the list reads the folder only at that call. The
// result lives on the heap because the clock keeps a plain pointer to it, which must stay good
// after the return.
std::unique_ptr<TestFileListBox::Shown> TestFileListBox::showList(const QList<QByteArray> &names)
{
    auto s = std::make_unique<Shown>();
    for (const QByteArray &n : names)
        s->folder.file(n);
    s->list.setDirectory(s->folder.path());
    s->list.setClock([p = s.get()] { return p->now; });
    s->list.resize(200, 200);
    s->list.show();
    // QVERIFY returns without a value on failure, which a function with a result cannot do, so a
    // list that never appears only gives a warning.
    if (!QTest::qWaitForWindowExposed(&s->list))
        qWarning("list not exposed");
    return s;
}

void TestFileListBox::listsOnlyVisibleRegularFilesIgnoringCase()
{
    Folder f;
    f.file("beta.txt");
    f.file("Alpha.txt");
    f.file("alpha2.txt");
    f.file("Gamma");
    f.file(".hidden");
    QVERIFY(::mkdir(f.at("Delta").constData(), 0755) == 0);
    QVERIFY(::mkfifo(f.at("fifo").constData(), 0644) == 0);
    QVERIFY(::symlink("nowhere", f.at("dangling").constData()) == 0);
    // Link targets are relative to the folder holding the link. This one leads to a regular file
    // and is listed; the one below leads to a folder and is not.
    QVERIFY(::symlink("beta.txt", f.at("link.txt").constData()) == 0);
    QVERIFY(::symlink("Delta", f.at("folderlink").constData()) == 0);

    TFileListBox list;
    list.setDirectory(f.path());
    // Five of the ten entries remain. Comparing bytes would put "Gamma" before "alpha2.txt", as
    // capitals come first in ASCII; here case does not count.
    QCOMPARE(lines(list), (QStringList{"Alpha.txt", "alpha2.txt", "beta.txt", "Gamma", "link.txt"}));
    QCOMPARE(list.directory(), f.path());
    // Pointing the list at a folder selects nothing.
    QCOMPARE(list.itemIndex(), -1);
    QCOMPARE(list.fileName(), QByteArray());

    // A trailing separator names the same folder.
    list.setDirectory(f.path() + '/');
    QCOMPARE(list.count(), 5);
}

void TestFileListBox::sortsByTheLanguagesOrder_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("sorted");
    // È sorts with e and Ö with o, and "zebra" comes before "Zen" because b precedes n once case
    // is ignored.
    const QStringList accentsWithTheirLetters{QStringLiteral(u"apple.txt"), QStringLiteral(u"Èstate.txt"),
                                              QStringLiteral(u"Ödland.txt"), QStringLiteral(u"zebra.txt"),
                                              QStringLiteral(u"Zen.txt")};
    QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << accentsWithTheirLetters;
    QTest::newRow("French") << QLocale(QLocale::French, QLocale::France) << accentsWithTheirLetters;
    // The plain C locale has no order of its own for letters beyond ASCII: English order stands in.
    QTest::newRow("C") << QLocale::c() << accentsWithTheirLetters;
    // Swedish puts its own letter after "z".
    QTest::newRow("Swedish") << QLocale(QLocale::Swedish, QLocale::Sweden)
                             << QStringList{QStringLiteral(u"apple.txt"), QStringLiteral(u"Èstate.txt"),
                                            QStringLiteral(u"zebra.txt"), QStringLiteral(u"Zen.txt"),
                                            QStringLiteral(u"Ödland.txt")};
}

// The lines sort as the user's language sorts names, without regard to letter case.
void TestFileListBox::sortsByTheLanguagesOrder()
{
    QFETCH(QLocale, locale);
    QFETCH(QStringList, sorted);
    Folder f;
    for (const QString &name : sorted)
        f.file(name.toUtf8());
    // A QLocale built without arguments takes the current default, so this must come before
    // setDefault.
    const QLocale saved;
    QLocale::setDefault(locale);
    TFileListBox list;
    list.setDirectory(f.path());
    // Restored before the comparison: a failing QCOMPARE returns at once and would leave the row's
    // locale in force for the tests that follow.
    QLocale::setDefault(saved);
    QCOMPARE(lines(list), sorted);
}

void TestFileListBox::nameBytesThatAreNotUtf8AreKeptAndShown()
{
    Folder f;
    const QByteArray latin = "caf\xE9.txt"; // é as one byte, not UTF-8
    const QByteArray utf8 = "na\xC3\xAFve.txt";
    f.file(latin, "latin");
    f.file(utf8, "utf8");
    f.file("Zed");

    TFileListBox list;
    list.setDirectory(f.path());
    QCOMPARE(lines(list), (QStringList{QStringLiteral(u"café.txt"), QStringLiteral(u"naïve.txt"), "Zed"}));

    // fileName must give the stored bytes, not the shown text encoded again: "café.txt" as UTF-8
    // holds C3 A9 where the disk has E9, and would name a different file.
    list.setItemIndex(0);
    QCOMPARE(list.fileName(), latin);
    // The bytes name the file on disk: they open it.
    const int fd = ::open((f.path() + '/' + list.fileName()).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    char buf[8] = {};
    // The buffer takes eight bytes but the file holds the five of "latin"; the other accented file
    // holds "utf8", so the content tells which one was opened.
    QCOMPARE(::read(fd, buf, sizeof buf), ssize_t(5));
    ::close(fd);
    QCOMPARE(QByteArray(buf, 5), QByteArray("latin"));

    list.setItemIndex(1);
    QCOMPARE(list.fileName(), utf8);
}

void TestFileListBox::folderIsReadOnlyWhenPointedAt()
{
    Folder f;
    f.file("one");
    TFileListBox list;
    list.setDirectory(f.path());
    f.file("two");
    QCOMPARE(lines(list), QStringList{"one"});
    // The path is the same as before, so setDirectory must read again even when the folder has not
    // changed.
    list.setDirectory(f.path());
    QCOMPARE(lines(list), (QStringList{"one", "two"}));
}

void TestFileListBox::badFolderThrowsNamingFolderAndReason_data()
{
    QTest::addColumn<QByteArray>("relative");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << QByteArray("messages") << QStringLiteral("does not exist");
    QTest::newRow("a file, not a folder") << QByteArray("plain") << QStringLiteral("not a folder");
    QTest::newRow("under a missing folder") << QByteArray("gone/images") << QStringLiteral("does not exist");
}

void TestFileListBox::badFolderThrowsNamingFolderAndReason()
{
    QFETCH(QByteArray, relative);
    QFETCH(QString, reason);
    Folder f;
    f.file("plain");
    TFileListBox list;
    list.setDirectory(f.path());
    // A line is listed and chosen first, so that the empty list and the index of -1 checked at the
    // end can only come from the failed call.
    list.setItemIndex(0);
    QCOMPARE(list.count(), 1);

    const QByteArray bad = f.at(relative);
    QString message;
    try {
        list.setDirectory(bad);
        // QFAIL returns from the test and throws nothing, so the handler below sees only what
        // setDirectory throws.
        QFAIL("no exception");
    } catch (const std::runtime_error &e) {
        message = QString::fromUtf8(e.what());
    }
    QVERIFY2(message.contains(QString::fromUtf8(bad)), qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    // What was listed before is gone: the list shows no folder's files rather than the wrong folder's.
    QCOMPARE(list.count(), 0);
    QCOMPARE(list.itemIndex(), -1);
}

void TestFileListBox::linesAreThirteenPixelsHigh()
{
    auto s = showList({"a", "b", "c", "d"});
    QCOMPARE(s->list.visualItemRect(s->list.item(0)).height(), 13);
    QCOMPARE(s->list.visualItemRect(s->list.item(3)).top() - s->list.visualItemRect(s->list.item(0)).top(), 39);
}

void TestFileListBox::typeAheadAddsUpLettersWithinHalfASecond_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QList<int>>("gapsMs"); // gapsMs[i] passes before keys[i]
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("clicks");

    QTest::newRow("one letter") << "b" << QList<int>{0} << "banana" << 1;
    QTest::newRow("capital letter matches too") << "B" << QList<int>{0} << "banana" << 1;
    // Three keys but two clicks: "a" chooses apple, "ap" still fits apple and reports nothing,
    // "apr" moves on to apricot.
    QTest::newRow("letters add up") << "apr" << QList<int>{0, 100, 100} << "apricot" << 2;
    QTest::newRow("prefix across case") << "be" << QList<int>{0, 499} << "Berry" << 2;
    // The limit is exact: a gap of 499 ms still extends the prefix, while 500 ms drops the "a" and
    // searches for "b" alone.
    QTest::newRow("half a second starts afresh") << "ab" << QList<int>{0, 500} << "banana" << 2;
    QTest::newRow("no line begins with the prefix") << "ab" << QList<int>{0, 499} << "apple" << 1;
    // "ab" fits no line, so apple stays chosen; 800 ms later "c" stands alone and finds cherry.
    // The miss reports no click.
    QTest::newRow("fresh prefix after a miss") << "abc" << QList<int>{0, 100, 800} << "cherry" << 2;
    QTest::newRow("no match at all") << "z" << QList<int>{0} << "" << 0;
    QTest::newRow("digits and dots are letters too") << "2." << QList<int>{0, 10} << "2.txt" << 1;
}

void TestFileListBox::typeAheadAddsUpLettersWithinHalfASecond()
{
    QFETCH(QString, keys);
    QFETCH(QList<int>, gapsMs);
    QFETCH(QString, selected);
    QFETCH(int, clicks);

    // Given out of order on purpose to the search: the list shows 2.txt, apple, apricot, banana,
    // Berry, cherry, so "b" meets banana before Berry.
    auto s = showList({"cherry", "Berry", "apricot", "banana", "apple", "2.txt"});
    QSignalSpy clicked(&s->list, &TFileListBox::click);
    for (int i = 0; i < keys.size(); ++i) {
        // The clock moves before the key is sent, so the gap is what the list measures and the
        // test never really waits.
        s->now += gapsMs[i];
        QTest::keyClicks(&s->list, keys.mid(i, 1));
    }
    const int row = s->list.itemIndex();
    // With no line chosen the index is -1 and there is no item to ask; the empty string then
    // matches the row that expects no match.
    QCOMPARE(row < 0 ? QString() : s->list.item(row)->text(), selected);
    QCOMPARE(clicked.count(), clicks);
}

void TestFileListBox::userSelectionClicksCodeSelectionDoesNot()
{
    auto s = showList({"a", "b", "c"});
    TFileListBox &list = s->list;
    // Connected before the first setItemIndex, so a click wrongly reported for a choice made by
    // code would be counted.
    QSignalSpy clicked(&list, &TFileListBox::click);

    list.setItemIndex(2);
    QCOMPARE(list.itemIndex(), 2);
    QCOMPARE(list.fileName(), QByteArray("c"));
    list.setItemIndex(-1);
    QCOMPARE(list.itemIndex(), -1);
    QCOMPARE(clicked.count(), 0);

    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, centreOf(list, 1));
    QCOMPARE(list.itemIndex(), 1);
    QCOMPARE(clicked.count(), 1);

    // Pressing the line that is already selected is still the user's choice.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, centreOf(list, 1));
    QCOMPARE(clicked.count(), 2);

    QTest::keyClick(&list, Qt::Key_Down);
    QCOMPARE(list.itemIndex(), 2);
    QCOMPARE(clicked.count(), 3);

    // At the last line the arrow moves nothing, and nothing is reported.
    QTest::keyClick(&list, Qt::Key_Down);
    QCOMPARE(list.itemIndex(), 2);
    QCOMPARE(clicked.count(), 3);

    QTest::keyClick(&list, Qt::Key_Home);
    QCOMPARE(list.itemIndex(), 0);
    QCOMPARE(clicked.count(), 4);
}

void TestFileListBox::pressBelowTheLastLineChangesNothing()
{
    auto s = showList({"a", "b"});
    s->list.setItemIndex(1);
    QSignalSpy clicked(&s->list, &TFileListBox::click);
    // Two lines of 13 pixels end at 26, so a press at height 150 lands inside the 200-pixel list
    // but on no line.
    QTest::mouseClick(s->list.viewport(), Qt::LeftButton, {}, QPoint(20, 150));
    QCOMPARE(s->list.itemIndex(), 1);
    QCOMPARE(clicked.count(), 0);
}

void TestFileListBox::doubleClickReportsDblClick()
{
    auto s = showList({"a", "b", "c"});
    QSignalSpy clicked(&s->list, &TFileListBox::click);
    QSignalSpy doubled(&s->list, &TFileListBox::dblClick);

    QTest::mouseDClick(s->list.viewport(), Qt::LeftButton, {}, centreOf(s->list, 2));
    QCOMPARE(doubled.count(), 1);
    // The first press made the line current, and that counted as a click.
    QCOMPARE(s->list.itemIndex(), 2);
    // Only a lower bound: whether the second press of the double click counts as another click is
    // left open.
    QVERIFY(clicked.count() >= 1);

    // Below the last line it is still the list's double click, and the current line stays.
    QTest::mouseDClick(s->list.viewport(), Qt::LeftButton, {}, QPoint(20, 150));
    QCOMPARE(doubled.count(), 2);
    QCOMPARE(s->list.itemIndex(), 2);

    // So is one on a list with no line at all.
    auto empty = showList({});
    QSignalSpy doubledEmpty(&empty->list, &TFileListBox::dblClick);
    QTest::mouseDClick(empty->list.viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(doubledEmpty.count(), 1);
}

void TestFileListBox::rightPressKeepsLineAndOpensPopupMenu()
{
    auto s = showList({"a", "b", "c"});
    QMenu menu;
    menu.addAction(QStringLiteral("Edit"));
    s->list.setPopupMenu(&menu);
    s->list.setItemIndex(0);
    QSignalSpy clicked(&s->list, &TFileListBox::click);

    // Through the window, as the platform delivers it, so that the press also raises the context menu event.
    QWindow *window = s->list.window()->windowHandle();
    // The list has no parent and is its own window, but its viewport may sit inside a frame, so
    // the point has to be mapped to window coordinates.
    const QPoint at = s->list.viewport()->mapTo(s->list.window(), centreOf(s->list, 2));
    QTest::mousePress(window, Qt::RightButton, {}, at);
    // The menu opens through events handled after the press, so this keeps the event loop running
    // until it shows or the wait runs out.
    QTRY_VERIFY(menu.isVisible());
    QCOMPARE(s->list.itemIndex(), 0);
    // Qt keeps the current line apart from the selected one, and the right press may move neither.
    QCOMPARE(s->list.currentRow(), 0);
    QCOMPARE(clicked.count(), 0);
    // Hidden before the release, so that the release goes to the list's window and not to an open
    // popup.
    menu.hide();
    QTest::mouseRelease(window, Qt::RightButton, {}, at);
    QCOMPARE(s->list.itemIndex(), 0);
    QCOMPARE(clicked.count(), 0);
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestFileListBox)
#include "test_filelistbox.moc"
