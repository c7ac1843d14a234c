// The phrase lists and the pulse cycle in the real window: ticks called directly, presses on the phrase,
// the file list, the sliders, File > Start and Stop, and file names that must reach the desktop unchanged.
#include "controls/filelistbox.h"
#include "controls/phraselabel.h"
#include "controls/trackbar.h"
#include "mainwindow/frmmain.h"
#include "phrases/colors.h"
#include "support/rawfile.h"
#include "support/testmain.h"
#include "support/window.h"

#include <QAction>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <memory>
#include <unistd.h>

namespace {

QByteArray phrases(const char *prefix, int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += prefix + QByteArray::number(i) + "\r\n";
    return text;
}

using Lists = QList<std::pair<QByteArray, QByteArray>>; // name and content of each phrase list

struct Window : WindowFixture
{
    TPhraseLabel *label = nullptr;
    TFileListBox *files = nullptr;
    QList<QByteArray> written;

    // The lists are written before the window is built.
    explicit Window(const Lists &lists)
    {
        for (const auto &[name, content] : lists) {
            written << folder.path() + "messages/" + name;
            writeRaw(written.constLast(), content);
        }
        build();
        label = child<TPhraseLabel>("LblMessage");
        files = child<TFileListBox>("FileListBox1");
    }

    ~Window()
    {
        frm.reset();
        // The temporary folder cannot remove names that are not valid text; the files go by their bytes.
        for (const QByteArray &path : written)
            ::unlink(path.constData());
    }

    QTimer *timer() const { return child<QTimer>("Timer2"); }

    // Ticks until the cycle ends (or a limit passes); returns the label's size after each tick.
    QList<int> ticksUntilNextPhrase(int limit = 200)
    {
        QList<int> sizes;
        for (int i = 0; i < limit; ++i) {
            frm->Timer2Timer();
            sizes << label->fontSize();
            if (frm->TickCount == 0) // back to 0 only when a cycle ends
                break;
        }
        return sizes;
    }

    void clickFile(int row) const { clickLine(files->item(row)); }

    // A double click as the platform delivers it (press, release, press, release in quick succession),
    // through the window, so that the widget sees what a user's double click gives it.
    void doubleClick(QWidget *widget, Qt::MouseButton button, QPoint pos = {}) const
    {
        if (pos.isNull())
            pos = widget->rect().center();
        QTest::mouseDClick(frm->windowHandle(), button, {}, widget->mapTo(frm.get(), pos));
    }
};

} // namespace

class TestPhrasesWindow : public QObject
{
    Q_OBJECT

private slots:
    // Start-up selects and loads the alphabetically first list; the first phrase appears on the first tick
    // at 11 points, peaks at 26, and after 30 ticks the next phrase follows at 12 + 1 points.
    void startUpLoadsTheFirstListAndPulses()
    {
        Window w(Lists{{"b.txt", "second list\n"}, {"A.txt", "one\r\ntwo\n\nthree"}});
        QCOMPARE(w.files->itemIndex(), 0);
        QCOMPARE(w.files->fileName(), QByteArray("A.txt"));
        QCOMPARE(w.frm->MessageList, QList<QByteArray>({"one", "two", "", "three"}));
        QCOMPARE(w.label->caption(), QStringLiteral("Message"));
        QVERIFY2(w.desktop.messages.isEmpty(), qPrintable(w.desktop.texts().join(QLatin1Char('|'))));

        w.frm->Timer2Timer();
        QCOMPARE(w.label->caption(), QStringLiteral("one"));
        QCOMPARE(w.label->fontSize(), 11);
        QCOMPARE(w.frm->TickCount, 1);

        QList<int> sizes{11};
        sizes += w.ticksUntilNextPhrase();
        QCOMPARE(sizes.size(), 30);
        QCOMPARE(*std::max_element(sizes.begin(), sizes.end()), 26);
        QCOMPARE(sizes.constLast(), 12); // 12 + 2 on the last tick, at once back to 12
        QCOMPARE(w.frm->FontSize, 12);
        QCOMPARE(w.frm->PhraseIndex, 1);
        QCOMPARE(w.label->caption(), QStringLiteral("one")); // the next phrase shows on the next tick

        w.frm->Timer2Timer();
        QCOMPARE(w.label->caption(), QStringLiteral("two"));
        QCOMPARE(w.label->fontSize(), 13);
    }

    // Phrases are shown as UTF-8 when they are, and as Windows-1252 when they are not.
    void phrasesAreDecodedForDisplay()
    {
        Window w(Lists{{"a.txt", "caf\xc3\xa9\ncaf\xe9 \x80\n"}});
        w.frm->Timer2Timer();
        QCOMPARE(w.label->caption(), QStringLiteral("caf\u00e9"));
        w.frm->LblMessageMouseDown(Qt::LeftButton);
        w.frm->Timer2Timer();
        QCOMPARE(w.label->caption(), QStringLiteral("caf\u00e9 \u20ac"));
        QCOMPARE(w.frm->MessageList.at(1), QByteArray("caf\xe9 \x80")); // kept as read
    }

    void sliderSetsTheCycleLength_data()
    {
        QTest::addColumn<int>("maxRepetitions");
        QTest::newRow("5") << 5;
        QTest::newRow("15") << 15;
        QTest::newRow("35") << 35;
    }

    // With the cycle restarted by a press, a cycle lasts 2 x "Max Repetitions" ticks and peaks at 12 + that + 1.
    void sliderSetsTheCycleLength()
    {
        QFETCH(int, maxRepetitions);
        Window w(Lists{{"a.txt", "one\ntwo\n"}});
        auto *slider = w.child<QSlider>("TrackBar2");
        slider->setValue(maxRepetitions);
        QCOMPARE(w.frm->MaxRepetitions, maxRepetitions);
        w.frm->LblMessageMouseDown(Qt::RightButton); // on the first phrase: stays there, cycle restarts

        const QList<int> sizes = w.ticksUntilNextPhrase();
        QCOMPARE(sizes.size(), 2 * maxRepetitions);
        QCOMPARE(*std::max_element(sizes.begin(), sizes.end()), 12 + maxRepetitions + 1);
        QCOMPARE(w.frm->PhraseIndex, 1);
    }

    // Moving "Max Repetitions" to 17 one tick into a cycle: 14 points once, then down below zero, and the
    // reset to 12 with the next phrase on the 17th tick.
    void maxRepetitionsMovedMidCycle()
    {
        Window w(Lists{{"a.txt", "one\ntwo\n"}});
        w.frm->LblMessageMouseDown(Qt::RightButton);
        w.frm->Timer2Timer();
        QCOMPARE(w.label->fontSize(), 13);
        QCOMPARE(w.frm->TickCount, 1);

        w.child<QSlider>("TrackBar2")->setValue(17);
        QCOMPARE(w.frm->MaxRepetitions, 17);
        QCOMPARE(w.frm->TickCount, 17);
        QCOMPARE(w.frm->FontSize, 13);

        for (int i = 0; i < 16; ++i)
            w.frm->Timer2Timer();
        QCOMPARE(w.label->fontSize(), -1); // one tick before the end; the last step reaches -2
        QCOMPARE(w.frm->FontSize, -1);
        QCOMPARE(w.frm->PhraseIndex, 0);
        w.frm->Timer2Timer();
        QCOMPARE(w.label->fontSize(), 12);
        QCOMPARE(w.frm->TickCount, 0);
        QCOMPARE(w.frm->PhraseIndex, 1);
        w.label->grab(); // a size below zero draws (as a pixel height) without trouble
    }

    void emptyListFromTheStart_data()
    {
        QTest::addColumn<bool>("withEmptyFile");
        QTest::newRow("an empty phrase file") << true;
        QTest::newRow("no phrase file at all") << false;
    }

    // The label keeps "Message" and still pulses; every cycle ends on phrase 0.
    void emptyListFromTheStart()
    {
        QFETCH(bool, withEmptyFile);
        Window w(withEmptyFile ? Lists{{"empty.txt", ""}} : Lists{});
        QVERIFY(w.frm->MessageList.isEmpty());
        if (withEmptyFile) {
            QVERIFY2(w.desktop.messages.isEmpty(), qPrintable(w.desktop.texts().join(QLatin1Char('|'))));
        } else {
            // Start-up shows why there are no phrases, naming the folder.
            QCOMPARE(w.desktop.messages.size(), 1);
            QCOMPARE(w.desktop.messages.at(0).box, Desktop::Box::Error);
            QVERIFY2(w.desktop.messages.at(0).text.contains(QString::fromLocal8Bit(w.folder.path() + "messages")),
                     qPrintable(w.desktop.messages.at(0).text));
        }
        for (int cycle = 0; cycle < 2; ++cycle) {
            const QList<int> sizes = w.ticksUntilNextPhrase();
            QCOMPARE(sizes.size(), 30);
            QCOMPARE(*std::max_element(sizes.begin(), sizes.end()), cycle == 0 ? 26 : 28);
            QCOMPARE(w.frm->PhraseIndex, 0);
            QCOMPARE(w.label->caption(), QStringLiteral("Message"));
        }
    }

    // Clicking a list while phrase 7 of 10 shows: a longer list shows its own phrase 7 on the next tick; a
    // shorter one keeps the old caption until the cycle ends, then starts from its first phrase.
    void newListKeepsTheCyclesPlace()
    {
        Window w(Lists{{"a-ten.txt", phrases("ten ", 10)},
                  {"b-twelve.txt", phrases("twelve ", 12)},
                  {"c-three.txt", phrases("three ", 3)}});
        w.show();
        for (int i = 0; i < 7; ++i)
            QTest::mouseClick(w.label, Qt::LeftButton);
        w.frm->Timer2Timer();
        QCOMPARE(w.label->caption(), QStringLiteral("ten 7"));
        const int tickCount = w.frm->TickCount;

        w.clickFile(1);
        QCOMPARE(w.frm->MessageList.size(), 12);
        QCOMPARE(w.frm->PhraseIndex, 7);
        QCOMPARE(w.frm->TickCount, tickCount);
        w.frm->Timer2Timer();
        QCOMPARE(w.label->caption(), QStringLiteral("twelve 7"));

        w.clickFile(2);
        QCOMPARE(w.frm->MessageList.size(), 3);
        w.ticksUntilNextPhrase();
        QCOMPARE(w.label->caption(), QStringLiteral("twelve 7"));
        QCOMPARE(w.frm->PhraseIndex, 0);
        w.frm->Timer2Timer();
        QCOMPARE(w.label->caption(), QStringLiteral("three 0"));
    }

    void shorterOrEmptyListKeepsTheLastPhrasePulsing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("nextCaption"); // after the cycle ends
        QTest::newRow("shorter list") << QByteArray("new 0\nnew 1\n") << "new 0";
        QTest::newRow("empty list") << QByteArray() << "ten 7";
    }

    // A list loaded while the index lies beyond its end: the phrase shown stays and goes on swelling and
    // shrinking to the end of its cycle; then the first phrase of the new list follows, or, when there is
    // none, the old phrase stays and pulses on, cycle after cycle.
    void shorterOrEmptyListKeepsTheLastPhrasePulsing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, nextCaption);
        Window w(Lists{{"a-ten.txt", phrases("ten ", 10)}, {"b-next.txt", content}});
        w.show();
        for (int i = 0; i < 7; ++i)
            w.frm->LblMessageMouseDown(Qt::LeftButton);
        w.frm->Timer2Timer();
        QCOMPARE(w.label->caption(), QStringLiteral("ten 7"));

        w.clickFile(1);
        QCOMPARE(w.frm->MessageList.size(), content.count('\n'));
        QCOMPARE(w.frm->PhraseIndex, 7);
        const QList<int> rest = w.ticksUntilNextPhrase();
        QCOMPARE(w.label->caption(), QStringLiteral("ten 7"));
        QCOMPARE(rest.size(), 29); // the cycle ran to its end at its own pace
        QCOMPARE(*std::max_element(rest.begin(), rest.end()), 28);
        QCOMPARE(w.frm->PhraseIndex, 0);

        const QList<int> next = w.ticksUntilNextPhrase();
        QCOMPARE(w.label->caption(), nextCaption);
        QCOMPARE(next.size(), 30);
        QCOMPARE(*std::max_element(next.begin(), next.end()), 28);
    }

    // The two timers drive the window by themselves: the first phrase appears and swells a point a tick at
    // the fastest speed, and the text blinks white and back.
    void timersDriveTheWindow()
    {
        Window w(Lists{{"a.txt", "one\ntwo\n"}});
        w.show();
        w.child<QSlider>("TrackBar1")->setValue(100);
        QCOMPARE(w.timer()->interval(), 100);
        w.timer()->start();
        QTRY_COMPARE_WITH_TIMEOUT(w.label->caption(), QStringLiteral("one"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(w.label->fontSize() >= 13, 10000);
        QCOMPARE(w.label->fontSize(), w.frm->FontSize);

        auto *blink = w.child<QTimer>("TmrBlink");
        blink->setInterval(50); // a second is too long to wait for twice
        blink->start();
        QTRY_COMPARE_WITH_TIMEOUT(w.label->color(), clWhite, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(w.label->color(), clBlack, 10000);
    }

    // A slider sends a change even when the position stays: a key at the end of the range repeats
    // "Max Repetitions", so the cycle's count jumps to it again.
    void unmovedMaxRepetitionsStillSetsTheCount_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Down at the maximum") << int(Qt::Key_Down);
        QTest::newRow("Right at the maximum") << int(Qt::Key_Right);
        QTest::newRow("End at the maximum") << int(Qt::Key_End);
    }

    void unmovedMaxRepetitionsStillSetsTheCount()
    {
        QFETCH(int, key);
        Window w(Lists{{"a.txt", "one\ntwo\n"}});
        auto *reps = w.child<TTrackBar>("TrackBar2");
        reps->setValue(35);
        for (int i = 0; i < 3; ++i)
            w.frm->Timer2Timer();
        QCOMPARE(w.frm->TickCount, 38);
        QTest::keyClick(reps, Qt::Key(key));
        QCOMPARE(reps->value(), 35);
        QCOMPARE(w.frm->MaxRepetitions, 35);
        QCOMPARE(w.frm->TickCount, 35);
    }

    void startOrAnUnchangedSpeedLeavesTheRunningTimerAlone_data()
    {
        QTest::addColumn<bool>("viaMenu");
        QTest::newRow("File > Start") << true;
        QTest::newRow("speed slider's End at the end") << false;
    }

    // File > Start while the phrase timer runs, or a speed notification that leaves the interval as it is,
    // does not restart the timer: the next tick stays due when it was.
    void startOrAnUnchangedSpeedLeavesTheRunningTimerAlone()
    {
        QFETCH(bool, viaMenu);
        Window w(Lists{{"a.txt", "one\n"}});
        auto *speed = w.child<QSlider>("TrackBar1");
        speed->setValue(1000);
        QTimer *timer = w.timer();
        timer->setTimerType(Qt::PreciseTimer); // its remaining time to the millisecond
        timer->start();
        QTRY_VERIFY(timer->remainingTime() < timer->interval() - 50);
        // Nothing between these two readings lets the timer fire: only a restart can add time.
        const int before = timer->remainingTime();
        if (viaMenu)
            w.triggerMenu("Start1");
        else
            QTest::keyClick(speed, Qt::Key_End);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        QVERIFY2(timer->remainingTime() <= before,
                 qPrintable(QStringLiteral("%1 ms left, %2 before").arg(timer->remainingTime()).arg(before)));
        timer->stop();
    }

    // A list that cannot be read any more leaves the phrases as they were, and nothing is reported.
    void failedLoadKeepsThePhrases()
    {
        Window w(Lists{{"a.txt", "one\n"}, {"b.txt", "two\n"}});
        w.show();
        QVERIFY(::unlink((w.folder.path() + "messages/b.txt").constData()) == 0);
        w.clickFile(1);
        QCOMPARE(w.files->itemIndex(), 1);
        QCOMPARE(w.frm->MessageList, QList<QByteArray>({"one"}));
        QVERIFY2(w.desktop.messages.isEmpty(), qPrintable(w.desktop.texts().join(QLatin1Char('|'))));
    }

    // A left press on the last phrase goes to the first; a press changes no caption, the next tick does,
    // at 13 points.
    void leftPressOnLastPhraseWrapsToFirst()
    {
        Window w(Lists{{"a.txt", "p0\np1\np2\n"}});
        w.show();
        QTest::mouseClick(w.label, Qt::LeftButton);
        QTest::mouseClick(w.label, Qt::LeftButton);
        w.frm->Timer2Timer();
        w.frm->Timer2Timer();
        QCOMPARE(w.label->caption(), QStringLiteral("p2"));
        QCOMPARE(w.label->fontSize(), 14);

        QTest::mouseClick(w.label, Qt::LeftButton);
        QCOMPARE(w.frm->PhraseIndex, 0);
        QCOMPARE(w.frm->TickCount, 0);
        QCOMPARE(w.frm->FontSize, 12);
        QCOMPARE(w.label->fontSize(), 12);
        QCOMPARE(w.label->caption(), QStringLiteral("p2"));
        w.frm->Timer2Timer();
        QCOMPARE(w.label->caption(), QStringLiteral("p0"));
        QCOMPARE(w.label->fontSize(), 13);
    }

    void pressesStepThroughThePhrases_data()
    {
        QTest::addColumn<int>("startIndex");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<int>("expected");
        QTest::newRow("double left click moves two") << 1 << Qt::LeftButton << true << 3;
        QTest::newRow("double left click wraps") << 4 << Qt::LeftButton << true << 1;
        QTest::newRow("right press goes back") << 3 << Qt::RightButton << false << 2;
        QTest::newRow("middle press goes back") << 3 << Qt::MiddleButton << false << 2;
        QTest::newRow("right press on the first stays") << 0 << Qt::RightButton << false << 0;
        QTest::newRow("double right click moves back two") << 3 << Qt::RightButton << true << 1;
    }

    void pressesStepThroughThePhrases()
    {
        QFETCH(int, startIndex);
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, doubleClick);
        QFETCH(int, expected);
        Window w(Lists{{"a.txt", phrases("p", 5)}});
        w.show();
        w.frm->PhraseIndex = startIndex;
        w.frm->Timer2Timer();
        if (doubleClick)
            w.doubleClick(w.label, button);
        else
            QTest::mouseClick(w.label, button);
        QCOMPARE(w.frm->PhraseIndex, expected);
        QCOMPARE(w.frm->TickCount, 0);
        QCOMPARE(w.label->fontSize(), 12);
    }

    // File > Stop freezes the phrase at its size; File > Start resumes the same cycle. The speed slider sets
    // the interval without starting a stopped timer.
    void stopAndStartMidCycle()
    {
        Window w(Lists{{"a.txt", "one\ntwo\n"}});
        w.timer()->start();
        for (int i = 0; i < 5; ++i)
            w.frm->Timer2Timer();
        w.triggerMenu("Stop1");
        QVERIFY(!w.timer()->isActive());
        QCOMPARE(w.label->fontSize(), 15);
        QCOMPARE(w.frm->TickCount, 5);

        w.child<QSlider>("TrackBar1")->setValue(700);
        QCOMPARE(w.timer()->interval(), 700);
        QVERIFY(!w.timer()->isActive());

        w.triggerMenu("Start1");
        QVERIFY(w.timer()->isActive());
        w.timer()->stop();
        QCOMPARE(w.frm->TickCount, 5);
        w.frm->Timer2Timer();
        QCOMPARE(w.label->fontSize(), 16);
        QCOMPARE(w.frm->TickCount, 6);
        QCOMPARE(w.frm->PhraseIndex, 0);
    }

    // The speed slider's interval applies to a running timer at once, restarting it.
    void speedSliderSetsTheInterval()
    {
        Window w(Lists{{"a.txt", "one\n"}});
        QCOMPARE(w.timer()->interval(), 300); // the slider's own position is not applied at start-up
        w.timer()->start();
        w.child<QSlider>("TrackBar1")->setValue(1000);
        QCOMPARE(w.timer()->interval(), 1000);
        QVERIFY(w.timer()->isActive());
        QVERIFY(w.timer()->remainingTime() > 900);
        w.timer()->stop();
    }

    void namesReachTheDesktopUnchanged_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("spaces and quotes") << QByteArray("my list 'one' \"two\".txt");
        QTest::newRow("shell characters") << QByteArray("$HOME; rm -rf x & `id` | y > z.txt");
        QTest::newRow("leading dash") << QByteArray("-e --help");
        QTest::newRow("percent and hash") << QByteArray("100% #1 ?q=a.txt");
        QTest::newRow("UTF-8 letters") << QByteArray("\xc3\xa9t\xc3\xa9 \xe2\x82\xac.txt");
        QTest::newRow("Windows-1252 bytes") << QByteArray("caf\xe9.txt");
    }

    // Double click, Edit and Open Folder hand the exact path to the desktop's "open": a double click on a
    // line that was not current loads it as well.
    void namesReachTheDesktopUnchanged()
    {
        QFETCH(QByteArray, name);
        Window w(Lists{{"0-first.txt", "first\n"}, {name, "chosen\n"}});
        w.show();
        const int row = w.files->fileName() == name ? 0 : 1;
        QCOMPARE(w.files->item(row)->data(Qt::UserRole).toByteArray(), name);
        const QByteArray expected = w.folder.path() + "messages/" + name;

        w.doubleClick(w.files->viewport(), Qt::LeftButton, w.files->visualItemRect(w.files->item(row)).center());
        QCOMPARE(w.frm->MessageList, QList<QByteArray>({"chosen"}));
        QCOMPARE(w.desktop.openedPaths.size(), 1);
        QCOMPARE(w.desktop.openedPaths.at(0), expected);

        w.triggerMenu("Edit1");
        QCOMPARE(w.desktop.openedPaths.size(), 2);
        QCOMPARE(w.desktop.openedPaths.at(1), expected);

        w.triggerMenu("OpenFolder2");
        QCOMPARE(w.desktop.openedPaths.size(), 3);
        QCOMPARE(w.desktop.openedPaths.at(2), w.folder.path() + "messages/");
    }

    // A double click below the last line opens the current list, as Edit does.
    void doubleClickBelowTheLinesOpensTheCurrentList()
    {
        Window w(Lists{{"a.txt", "one\n"}, {"b.txt", "two\n"}});
        w.show();
        const QByteArray current = w.files->fileName();
        QVERIFY(!current.isEmpty());
        w.doubleClick(w.files->viewport(), Qt::LeftButton, QPoint(5, w.files->viewport()->height() - 2));
        QCOMPARE(w.files->fileName(), current);
        QCOMPARE(w.desktop.openedPaths, QList<QByteArray>({w.folder.path() + "messages/" + current}));
    }

    // With no current line, Edit and a double click have nothing to open; Open Folder still opens the folder.
    void editWithoutCurrentLineOpensNothing()
    {
        Window w(Lists{});
        w.show();
        w.triggerMenu("Edit1");
        w.doubleClick(w.files->viewport(), Qt::LeftButton, QPoint(10, 10));
        QVERIFY(w.desktop.openedPaths.isEmpty());
        w.triggerMenu("OpenFolder2");
        QCOMPARE(w.desktop.openedPaths.size(), 1);
    }
};

ZENTHRA_WINDOW_TEST_MAIN(TestPhrasesWindow)
#include "test_phrases_window.moc"
