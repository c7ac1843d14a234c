// tst_audiostartup.cpp: the program's audio start-up on the real window: version check, output start, the audio error text.
#include "audio/audioerror.h"
#include "support/appfolder.h"
#include "support/recordingdesktop.h"
#include "support/testmain.h"

#include "mainwindow/frmmain.h"

#include <QListWidget>
#include <QTest>

// Builds the real main window against a RecordingDesktop and checks what start-up leaves behind:
// the recorded messages, the phrase list and the state of the engine. The engine is one for the
// whole process, so init() and cleanup() both return it to not running. Start-up runs in
// TFrmMain's constructor, so a test first arranges its condition (a reported version, a missing
// driver, an output already started) and only then builds the window. Two table-driven tests call
// audioErrorText() and isAcceptedEngineVersion() directly, without a window.
class TstAudioStartup : public QObject
{
    Q_OBJECT

    // Each test starts from an engine that is not running, as a process does.
    void freshEngine()
    {
        ZenthraEngine_Free();
        // The version has to go back too: a 2.2 left by the version test would make the next
        // test's window give up before it starts the output.
        ZenthraEngine_SetReportedVersion(ZENTHRA_ENGINE_VERSION);
    }

private slots:
    void init() { freshEngine(); }
    // Runs after a failed test as well, whose QVERIFY returns from the middle, so no test has to
    // stop the engine itself.
    void cleanup() { freshEngine(); }

    void errorTextIsTheTextThenTheCodeOnItsOwnLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bad handle") << "Error playing stream!" << 5 << "Error playing stream!\r\n(Error code: 5)";
        QTest::newRow("not audio") << "Error creating stream!" << 41 << "Error creating stream!\r\n(Error code: 41)";
        QTest::newRow("unknown, negative") << "Error creating stream!" << -1 << "Error creating stream!\r\n(Error code: -1)";
        // Code 0 still gets its own line: the text is built the same way whatever the code.
        QTest::newRow("no error") << "Error initializing audio!" << 0 << "Error initializing audio!\r\n(Error code: 0)";
    }

    void errorTextIsTheTextThenTheCodeOnItsOwnLine()
    {
        QFETCH(QString, text);
        QFETCH(int, code);
        QFETCH(QString, expected);
        QCOMPARE(audioErrorText(text, code), expected);
    }

    void onlyVersionTwoPointThreeIsAccepted_data()
    {
        QTest::addColumn<uint>("version");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("2.3") << 0x02030000u << true;
        // The high half carries the version: 0x0203FFFF >> 16 is 0x0203, the same as for plain
        // 2.3, whatever the low half holds.
        QTest::newRow("2.3, any revision") << 0x0203FFFFu << true;
        QTest::newRow("2.2") << 0x02020000u << false;
        QTest::newRow("2.4") << 0x02040000u << false;
        QTest::newRow("3.3") << 0x03030000u << false;
        // The right digits in the wrong half: the high half is 0 here, so this must be refused.
        QTest::newRow("revision only") << 0x00000203u << false;
    }

    void onlyVersionTwoPointThreeIsAccepted()
    {
        QFETCH(uint, version);
        QFETCH(bool, accepted);
        QCOMPARE(isAcceptedEngineVersion(version), accepted);
    }

    void aWrongVersionEndsTheProgramBeforeItsWindowShows_data()
    {
        QTest::addColumn<uint>("version");
        QTest::newRow("2.2") << 0x02020000u;
        QTest::newRow("2.4") << 0x02040000u;
    }

    void aWrongVersionEndsTheProgramBeforeItsWindowShows()
    {
        QFETCH(uint, version);
        ZenthraEngine_SetReportedVersion(version);
        AppFolder folder;
        folder.write("messages/first.txt", "Hello\nWorld\n");
        // Declared before the window, and so destroyed after it: the window holds on to nothing
        // that is already gone.
        RecordingDesktop desktop;
        TFrmMain frm(desktop, folder.path());
        QVERIFY(!frm.startupSucceeded());
        QVERIFY(!frm.isVisible());
        QCOMPARE(desktop.messages.size(), 1);
        QCOMPARE(desktop.messages[0].box, Desktop::Box::Version);
        QCOMPARE(desktop.messages[0].owner, nullptr);
        QCOMPARE(desktop.messages[0].text, QStringLiteral("An incorrect version of BASS.DLL was loaded"));
        // Nothing after the check ran: no output was started, no phrase list read.
        QVERIFY(!BASS_SetVolume(50));
        // Read straight after the failed call, since a further engine call would replace the code.
        // BASS_ERROR_INIT shows that BASS_Init had not succeeded.
        QCOMPARE(BASS_ErrorGetCode(), BASS_ERROR_INIT);
        QVERIFY(frm.MessageList.isEmpty());
    }

    void withoutADeviceTheErrorIsShownAndTheWindowRunsOn()
    {
        const QByteArray saved = qgetenv("SDL_AUDIODRIVER");
        qputenv("SDL_AUDIODRIVER", "no-such-driver");
        AppFolder folder;
        folder.write("messages/first.txt", "Hello\nWorld\n");
        RecordingDesktop desktop;
        TFrmMain frm(desktop, folder.path());
        // Put back before the first QVERIFY: a failing one returns from the test, and later tests
        // would inherit the missing driver.
        qputenv("SDL_AUDIODRIVER", saved);

        QVERIFY(frm.startupSucceeded());
        QVERIFY(!desktop.messages.isEmpty());
        QCOMPARE(desktop.messages[0].box, Desktop::Box::AudioError);
        QCOMPARE(desktop.messages[0].owner, &frm);
        QCOMPARE(desktop.messages[0].text, QStringLiteral("Error initializing audio!\r\n(Error code: %1)").arg(BASS_ERROR_DRIVER));
        // One entry for each line of the file; the newline at the end adds no empty third one.
        QCOMPARE(frm.MessageList.size(), 2); // the phrases run
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
    }

    // Nothing hides an engine that was started before: the window says so with the engine's code.
    void anOutputStartedBeforeIsReported()
    {
        // Takes the output first, so that the window's own attempt is the second and gets
        // BASS_ERROR_ALREADY.
        QVERIFY(BASS_Init(-1, 44100, 0, nullptr, nullptr));
        AppFolder folder;
        folder.write("messages/first.txt", "Hello\n");
        RecordingDesktop desktop;
        TFrmMain frm(desktop, folder.path());
        QVERIFY(frm.startupSucceeded());
        QCOMPARE(desktop.messages.size(), 1);
        QCOMPARE(desktop.messages[0].box, Desktop::Box::AudioError);
        QCOMPARE(desktop.messages[0].text,
                 QStringLiteral("Error initializing audio!\r\n(Error code: %1)").arg(BASS_ERROR_ALREADY));
        QCOMPARE(frm.MessageList.size(), 1); // start-up went on
    }

    void aWorkingDeviceStartsTheOutputSilently()
    {
        AppFolder folder;
        folder.write("messages/first.txt", "Hello\n");
        RecordingDesktop desktop;
        TFrmMain frm(desktop, folder.path());
        QVERIFY(frm.startupSucceeded());
        QVERIFY(desktop.messages.isEmpty());
        QVERIFY(BASS_SetVolume(50)); // the engine is running
    }
};

ZENTHRA_WINDOW_TEST_MAIN(TstAudioStartup)
#include "tst_audiostartup.moc"
