// Bad input in the real window: huge phrase lists, files that change or vanish after listing, named pipes,
// dangling links and folders where files should be, and file names full of shell and encoding traps.
#include "audiofixtures.h"
#include "blockguard.h"
#include "controls/filelistbox.h"
#include "controls/image.h"
#include "controls/phraselabel.h"
#include "jpegfixtures.h"
#include "mainwindow/frmmain.h"
#include "support/rawfile.h"
#include "support/testmain.h"
#include "support/window.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes `total` bytes made of `block` repeated, without holding them all in memory.
void writeRepeated(const QByteArray &path, const QByteArray &block, qint64 total)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        qFatal("cannot create %s", path.constData());
    for (qint64 done = 0; done < total; done += block.size()) {
        if (::write(fd, block.constData(), size_t(block.size())) != block.size())
            qFatal("cannot write %s", path.constData());
    }
    ::close(fd);
}

QByteArray tinyBmp(QRgb colour)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    return fixtures::encodeBmp(image);
}

QByteArray tinyWav()
{
    static const QByteArray bytes = [] {
        const QByteArray path = QDir::tempPath().toLocal8Bit() + "/zenthra-hardening-" + QByteArray::number(getpid()) + ".wav";
        if (!enginefixtures::writeAudio(path.toStdString(), enginefixtures::Format::Wav, 8000, 1,
                                        enginefixtures::sine(8000, 1, 4000, 440, 8000)))
            qFatal("cannot write %s", path.constData());
        QFile f(QString::fromLocal8Bit(path));
        f.open(QIODevice::ReadOnly);
        const QByteArray b = f.readAll();
        ::unlink(path.constData());
        return b;
    }();
    return bytes;
}

// Kinds of entry that are not a readable plain file.
enum class Special { Fifo, DanglingLink, Folder, Gone };

// Puts an entry of that kind at path, in place of whatever was there.
void makeSpecial(const QByteArray &path, Special kind)
{
    ::unlink(path.constData());
    switch (kind) {
    case Special::Fifo:
        if (::mkfifo(path.constData(), 0644) != 0)
            qFatal("mkfifo %s failed", path.constData());
        break;
    case Special::DanglingLink:
        if (::symlink("nowhere/at/all", path.constData()) != 0)
            qFatal("symlink %s failed", path.constData());
        break;
    case Special::Folder:
        if (::mkdir(path.constData(), 0755) != 0)
            qFatal("mkdir %s failed", path.constData());
        break;
    case Special::Gone:
        break;
    }
}

// The real window on a temporary folder; the lists and files are written before it is built.
struct Window : WindowFixture
{
    QList<QByteArray> written; // entries the temporary folder may not be able to remove by itself

    using Files = QList<std::pair<QByteArray, QByteArray>>; // path under the folder and content

    explicit Window(const Files &files = {})
    {
        write("messages/0first.txt", "first\n");
        for (const auto &[name, content] : files)
            write(name, content);
    }
    ~Window()
    {
        frm.reset();
        ZenthraEngine_Free();
        for (const QByteArray &p : written) {
            if (::rmdir(p.constData()) != 0)
                ::unlink(p.constData());
        }
    }

    QByteArray path(const QByteArray &relative) const { return folder.path() + relative; }
    QByteArray write(const QByteArray &relative, const QByteArray &content)
    {
        written << path(relative);
        writeRaw(written.constLast(), content);
        return written.constLast();
    }
    void special(const QByteArray &relative, Special kind)
    {
        written << path(relative);
        makeSpecial(written.constLast(), kind);
    }

    TFileListBox *phraseFiles() const { return child<TFileListBox>("FileListBox1"); }
    TFileListBox *pictureFiles() const { return child<TFileListBox>("FlbImages"); }
    TImage *image() const { return child<TImage>("Image1"); }
    TPhraseLabel *label() const { return child<TPhraseLabel>("LblMessage"); }

    static QList<QByteArray> names(TFileListBox *list)
    {
        QList<QByteArray> n;
        const int current = list->itemIndex();
        for (int i = 0; i < list->count(); ++i) {
            list->setItemIndex(i);
            n << list->fileName();
        }
        list->setItemIndex(current);
        return n;
    }
    // Makes the line of that file current, as a click on it does, and runs the click's handler.
    void choose(TFileListBox *list, const QByteArray &name, void (TFrmMain::*handler)())
    {
        const int row = int(names(list).indexOf(name));
        QVERIFY2(row >= 0, name.constData());
        list->setItemIndex(row);
        (frm.get()->*handler)();
    }
};

} // namespace

class TestHardeningWindow : public QObject
{
    Q_OBJECT
private slots:
    void hugePhraseListsLoadAndPulse_data();
    void hugePhraseListsLoadAndPulse();
    void phraseListReplacedOnDiskWhileShown_data();
    void phraseListReplacedOnDiskWhileShown();
    void pictureGoneBetweenListingAndClick_data();
    void pictureGoneBetweenListingAndClick();
    void specialEntriesAreNotListedAndBlockNothing();
    void trackThatIsNotAFileIsRefused_data();
    void trackThatIsNotAFileIsRefused();
    void oddFileNamesWorkEverywhere_data();
    void oddFileNamesWorkEverywhere();
};

void TestHardeningWindow::hugePhraseListsLoadAndPulse_data()
{
    QTest::addColumn<QByteArray>("block");    // repeated to make the file
    QTest::addColumn<qint64>("size");         // bytes in the file
    QTest::addColumn<qint64>("phrases");      // phrases in it
    QTest::addColumn<int>("firstPhraseSize"); // bytes of its first phrase

    const QByteArray line = QByteArray(99, 'w') + '\n'; // a hundred bytes a line
    QByteArray lines;
    for (int i = 0; i < 10000; ++i)
        lines += line;
    const qint64 big = 200LL * 1000 * 1000;
    QTest::newRow("200 MB of lines") << lines << big << big / 100 << 99;
    const qint64 oneLine = 50LL * 1000 * 1000;
    QTest::newRow("one 50 MB line") << QByteArray(1000 * 1000, 'a') << oneLine << qint64(1) << int(oneLine);
    // A word every few letters, so the label has places to break it.
    QTest::newRow("one 50 MB line of words") << QByteArray("word ").repeated(200 * 1000) << oneLine << qint64(1)
                                             << int(oneLine);
}

// A list too big to show in full is still read whole, and each tick stays quick: the label lays out only
// what its box can show.
void TestHardeningWindow::hugePhraseListsLoadAndPulse()
{
    QFETCH(QByteArray, block);
    QFETCH(qint64, size);
    QFETCH(qint64, phrases);
    QFETCH(int, firstPhraseSize);

    Window w;
    w.build();
    const QByteArray path = w.path("messages/huge.txt");
    w.written << path;
    writeRepeated(path, block, size);
    w.phraseFiles()->setDirectory(w.path("messages/"));

    QElapsedTimer clock;
    clock.start();
    w.choose(w.phraseFiles(), "huge.txt", &TFrmMain::FileListBox1Click);
    QCOMPARE(w.frm->MessageList.size(), phrases);
    QCOMPARE(w.frm->MessageList.first().size(), firstPhraseSize);
    qInfo("loaded in %lld ms", clock.elapsed());

    // A whole cycle. The first tick turns the phrase's bytes into text once, a cost that follows the file
    // like reading it; every later tick only changes the size, and must stay quick.
    qint64 first = 0;
    qint64 slowest = 0;
    for (int tick = 0; tick < 2 * w.frm->MaxRepetitions + 1; ++tick) {
        clock.restart();
        w.frm->Timer2Timer();
        w.label()->grab(); // the paint is part of the tick the user waits for
        const qint64 took = clock.elapsed();
        if (tick == 0)
            first = took;
        else
            slowest = std::max(slowest, took);
    }
    qInfo("first tick %lld ms, slowest after it %lld ms", first, slowest);
    QVERIFY(w.label()->caption().startsWith(QLatin1String(w.frm->MessageList.first().left(64))));
    QVERIFY2(first < 10000, qPrintable(QStringLiteral("the first tick took %1 ms").arg(first)));
    // The fastest tick comes every 100 ms; one that costs a second freezes the window.
    QVERIFY2(slowest < 1000, qPrintable(QStringLiteral("a tick took %1 ms").arg(slowest)));
}

void TestHardeningWindow::phraseListReplacedOnDiskWhileShown_data()
{
    QTest::addColumn<int>("how"); // 0: a shorter list renamed over it, 1: rewritten in place, then a kind of Special
    QTest::addColumn<QList<QByteArray>>("afterClick");

    const QList<QByteArray> kept{"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9"};
    QTest::newRow("shorter list renamed over it") << 0 << QList<QByteArray>{"new0", "new1"};
    QTest::newRow("emptied in place") << 1 << QList<QByteArray>{};
    QTest::newRow("replaced by a named pipe") << 2 + int(Special::Fifo) << kept;
    QTest::newRow("replaced by a dangling link") << 2 + int(Special::DanglingLink) << kept;
    QTest::newRow("replaced by a folder") << 2 + int(Special::Folder) << kept;
    QTest::newRow("deleted") << 2 + int(Special::Gone) << kept;
}

// The phrases shown are the ones read; a list changed on disk is read again only on a click, and one that
// cannot be read then leaves the phrases as they were. The cycle runs on either way.
void TestHardeningWindow::phraseListReplacedOnDiskWhileShown()
{
    QFETCH(int, how);
    QFETCH(QList<QByteArray>, afterClick);

    Window w(Window::Files{{"messages/list.txt", "p0\np1\np2\np3\np4\np5\np6\np7\np8\np9\n"}});
    w.build();
    w.choose(w.phraseFiles(), "list.txt", &TFrmMain::FileListBox1Click);
    QCOMPARE(w.frm->MessageList.size(), 10);
    // Well into the list, past the end of the shorter one.
    for (int i = 0; i < 7; ++i)
        w.frm->LblMessageMouseDown(Qt::LeftButton);
    QCOMPARE(w.frm->PhraseIndex, 7);

    const QByteArray path = w.path("messages/list.txt");
    if (how == 0) {
        writeRaw(w.path("messages/list.new"), "new0\r\nnew1\r\n");
        QCOMPARE(::rename(w.path("messages/list.new").constData(), path.constData()), 0);
    } else if (how == 1) {
        QCOMPARE(::truncate(path.constData(), 0), 0);
    } else {
        makeSpecial(path, Special(how - 2));
    }
    // Nothing is read until the user clicks.
    w.frm->Timer2Timer();
    QCOMPARE(w.label()->caption(), QStringLiteral("p7"));

    BlockGuard guard({path});
    w.choose(w.phraseFiles(), "list.txt", &TFrmMain::FileListBox1Click);
    QVERIFY2(!guard.stop(), "the click waited on a named pipe");
    QCOMPARE(w.frm->MessageList, afterClick);
    QVERIFY(w.desktop.messages.isEmpty());

    // Ticks over a list now shorter than the index shown, or empty, go on without a fault.
    for (int tick = 0; tick < 4 * w.frm->MaxRepetitions; ++tick)
        w.frm->Timer2Timer();
    if (!afterClick.isEmpty())
        QVERIFY(afterClick.contains(w.label()->caption().toLatin1()));
}

void TestHardeningWindow::pictureGoneBetweenListingAndClick_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("deleted") << int(Special::Gone);
    QTest::newRow("named pipe") << int(Special::Fifo);
    QTest::newRow("dangling link") << int(Special::DanglingLink);
    QTest::newRow("folder") << int(Special::Folder);
}

// The backdrop stays as it was, with no message and no wait, for every picture kind.
void TestHardeningWindow::pictureGoneBetweenListingAndClick()
{
    QFETCH(int, kind);
    const QList<QByteArray> names{"b.bmp", "c.ico", "d.jpg", "e.emf", "f.wmf"};
    Window w(Window::Files{{"images/a.bmp", tinyBmp(0xff336699)}});
    for (const QByteArray &name : names)
        w.write("images/" + name, "to be replaced");
    w.build();
    w.choose(w.pictureFiles(), "a.bmp", &TFrmMain::FlbImagesClick);
    const std::shared_ptr<Picture> before = w.image()->picture();
    QVERIFY(before);

    for (const QByteArray &name : names) {
        const QByteArray path = w.path("images/" + name);
        makeSpecial(path, Special(kind));
        BlockGuard guard({path});
        w.choose(w.pictureFiles(), name, &TFrmMain::FlbImagesClick);
        QVERIFY2(!guard.stop(), ("the click waited on a named pipe: " + name).constData());
        QCOMPARE(w.image()->picture(), before);
    }
    QVERIFY(w.desktop.messages.isEmpty());
}

// Start-up lists the data folders and loads the first phrase list: pipes, dangling links and folders in
// them are not offered, and none of them makes start-up wait.
void TestHardeningWindow::specialEntriesAreNotListedAndBlockNothing()
{
    Window w(Window::Files{{"images/real.bmp", tinyBmp(0xff00ff00)}});
    QList<QByteArray> fifos;
    for (const QByteArray folder : {"messages/", "images/", "sounds/"}) {
        // Names that sort before the real files, so a list that offered them would start with them.
        w.special(folder + "00pipe.txt", Special::Fifo);
        w.special(folder + "00link.txt", Special::DanglingLink);
        w.special(folder + "00folder.txt", Special::Folder);
        fifos << w.path(folder + "00pipe.txt");
    }
    w.special("sounds/sample.mp3", Special::Fifo); // the start-up track
    fifos << w.path("sounds/sample.mp3");

    BlockGuard guard(fifos);
    w.build();
    QVERIFY2(!guard.stop(), "start-up waited on a named pipe");
    QCOMPARE(Window::names(w.phraseFiles()), QList<QByteArray>{"0first.txt"});
    QCOMPARE(Window::names(w.pictureFiles()), QList<QByteArray>{"real.bmp"});
    QCOMPARE(w.frm->MessageList, QList<QByteArray>{"first"});
    QCOMPARE(w.frm->StreamCount, 0);
    QVERIFY(w.desktop.messages.isEmpty());
}

void TestHardeningWindow::trackThatIsNotAFileIsRefused_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("named pipe") << int(Special::Fifo);
    QTest::newRow("dangling link") << int(Special::DanglingLink);
    QTest::newRow("folder") << int(Special::Folder);
}

// Add... with such an entry reports the failure and adds nothing; the next track goes in as usual.
void TestHardeningWindow::trackThatIsNotAFileIsRefused()
{
    QFETCH(int, kind);
    Window w;
    const QByteArray good = w.write("sounds/good.wav", tinyWav());
    w.special("sounds/bad.mp3", Special(kind));
    w.build();
    const QByteArray bad = w.path("sounds/bad.mp3");

    BlockGuard guard({bad});
    w.desktop.answers.push_back(bad);
    w.frm->Button15Click();
    QVERIFY2(!guard.stop(), "Add... waited on a named pipe");
    QCOMPARE(w.frm->StreamCount, 0);
    QCOMPARE(w.child<QListWidget>("ListBox3")->count(), 0);
    QCOMPARE(w.desktop.messages.size(), 1);
    QVERIFY(w.desktop.messages.first().text.contains(QStringLiteral("Error creating stream!")));

    w.desktop.answers.push_back(good);
    w.frm->Button15Click();
    QCOMPARE(w.frm->StreamCount, 1);
    QVERIFY(w.frm->Streams.at(0) != 0);
}

void TestHardeningWindow::oddFileNamesWorkEverywhere_data()
{
    QTest::addColumn<QByteArray>("stem");
    QTest::newRow("spaces") << QByteArray("two  words ");
    QTest::newRow("quotes") << QByteArray("say \"hi\" it's");
    QTest::newRow("dollar") << QByteArray("$HOME$(id)`id`");
    QTest::newRow("semicolon") << QByteArray("a;rm -rf x;b");
    QTest::newRow("leading dash") << QByteArray("-rf --help");
    QTest::newRow("newline") << QByteArray("line\nbreak\r");
    QTest::newRow("not UTF-8") << QByteArray("caf\xE9 \xFF\xFE\x80");
    QTest::newRow("glob and backslash") << QByteArray("*?[a]\\n%s%n");
}

// A phrase list, a picture and a track whose names hold shell and encoding traps are read like any other.
void TestHardeningWindow::oddFileNamesWorkEverywhere()
{
    QFETCH(QByteArray, stem);
    Window w(Window::Files{{"messages/" + stem + ".txt", "odd one\n"},
              {"images/" + stem + ".bmp", tinyBmp(0xffaa5500)},
              {"sounds/" + stem + ".wav", tinyWav()}});
    w.build();

    w.choose(w.phraseFiles(), stem + ".txt", &TFrmMain::FileListBox1Click);
    QCOMPARE(w.frm->MessageList, QList<QByteArray>{"odd one"});

    const std::shared_ptr<Picture> before = w.image()->picture();
    w.choose(w.pictureFiles(), stem + ".bmp", &TFrmMain::FlbImagesClick);
    QVERIFY(w.image()->picture() && w.image()->picture() != before);
    QCOMPARE(w.image()->picture()->size(), QSize(4, 4));

    w.desktop.answers.push_back(w.path("sounds/" + stem + ".wav"));
    w.frm->Button15Click();
    QCOMPARE(w.frm->StreamCount, 1);
    QVERIFY(w.frm->Streams.at(0) != 0);
    QVERIFY(w.desktop.messages.isEmpty());
}

ZENTHRA_WINDOW_TEST_MAIN(TestHardeningWindow)
#include "tst_hardeningwindow.moc"
