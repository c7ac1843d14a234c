// The track list on the real window and the real engine: the start-up track, Add..., Play, Stop, volume and
// position, with tracks the tests write themselves.
#include "controls/ansitext.h"
#include "controls/updown.h"
#include "mainwindow/frmmain.h"
#include "support/testmain.h"
#include "support/window.h"

#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>
#include <sndfile.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRate = 44100;

// Writes `seconds` of a quiet stereo tone to the 8-bit path, as WAV or as MP3. Any bytes may name the file.
bool writeTrack(const QByteArray &path, int format, double seconds)
{
    SF_INFO info {};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = format;
    SNDFILE *f = sf_open(path.constData(), SFM_WRITE, &info);
    if (!f)
        return false;
    const sf_count_t frames = static_cast<sf_count_t>(seconds * kRate);
    std::vector<short> samples(static_cast<size_t>(frames) * 2);
    for (sf_count_t i = 0; i < frames; ++i) {
        const short v = static_cast<short>(3000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / kRate));
        samples[static_cast<size_t>(2 * i)] = v;
        samples[static_cast<size_t>(2 * i + 1)] = v;
    }
    const bool written = sf_writef_short(f, samples.data(), frames) == frames;
    return sf_close(f) == 0 && written;
}

constexpr int kWav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kMp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;

// Where the engine says a stream is, in seconds.
double heardSeconds(DWORD stream)
{
    return BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream));
}

} // namespace

class TestTrackList : public QObject
{
    Q_OBJECT

    // The real window on a temporary app folder; the engine is shut down again after each test, so the next
    // window's start-up can start it afresh.
    struct Window : WindowFixture
    {
        QListWidget *list = nullptr;
        TUpDown *volume = nullptr;
        TUpDown *position = nullptr;

        // sample: the start-up track's bytes, or nothing for a folder without one.
        Window(const QByteArray &sample, int folders = AppFolder::All) : WindowFixture(folders)
        {
            folder.write("messages/first.txt", "Hello\nWorld\n");
            if (!sample.isNull())
                folder.write("sounds/sample.mp3", sample);
            build();
            list = child<QListWidget>("ListBox3");
            volume = child<TUpDown>("UpDown1");
            position = child<TUpDown>("UpDown2");
        }
        ~Window()
        {
            frm.reset();
            ZenthraEngine_Free();
        }
        // Chooses `path` in the Add... dialog.
        void add(const QByteArray &path)
        {
            desktop.answers.push_back(path);
            click("Button15");
        }
        void selectLine(int line) const { clickLine(list->item(line)); }
        QList<int> selectedLines() const
        {
            QList<int> lines;
            for (const QModelIndex &i : list->selectionModel()->selectedIndexes())
                lines << i.row();
            return lines;
        }
        DWORD stream(int line) const { return frm->Streams.at(static_cast<size_t>(line)); }
        // Writes a WAV track into the sounds folder and returns its full path.
        QByteArray wav(const QByteArray &name, double seconds) const
        {
            const QByteArray path = folder.path() + "sounds/" + name;
            if (!writeTrack(path, kWav, seconds))
                qFatal("cannot write %s", path.constData());
            return path;
        }
    };

    QByteArray m_sample; // a 40-second MP3, the start-up track of most tests

private slots:
    void initTestCase()
    {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("sample.mp3")));
        QVERIFY2(writeTrack(path, kMp3, 40.0), "libsndfile cannot write MP3 here");
        QFile f(QFile::decodeName(path));
        QVERIFY(f.open(QIODevice::ReadOnly));
        m_sample = f.readAll();
        QVERIFY(m_sample.size() > 1000);
    }

    void startupTrackIsLineZeroSelectedAndPlaying()
    {
        Window w(m_sample);
        const QByteArray path = w.folder.path() + "sounds/sample.mp3";
        QCOMPARE(w.list->count(), 1);
        QCOMPARE(w.list->item(0)->text(), ansiToDisplay(path));
        QCOMPARE(w.selectedLines(), QList<int> {0});
        QCOMPARE(w.frm->StreamCount, 1);
        QVERIFY(w.stream(0) != 0);
        QTRY_VERIFY_WITH_TIMEOUT(heardSeconds(w.stream(0)) > 0.1, 5000);
        QCOMPARE(w.desktop.texts(), QStringList());
    }

    void missingOrUnreadableStartupTrackIsSilent_data()
    {
        QTest::addColumn<QByteArray>("sample");
        QTest::addColumn<int>("folders");
        QTest::newRow("no sounds folder") << QByteArray() << int(AppFolder::Messages | AppFolder::Images);
        QTest::newRow("no sample.mp3") << QByteArray() << int(AppFolder::All);
        QTest::newRow("sample.mp3 is not audio") << QByteArray("ID3 but nothing more") << int(AppFolder::All);
        QTest::newRow("sample.mp3 is empty") << QByteArray("") << int(AppFolder::All);
    }
    void missingOrUnreadableStartupTrackIsSilent()
    {
        QFETCH(QByteArray, sample);
        QFETCH(int, folders);
        Window w(sample, folders);
        QCOMPARE(w.list->count(), 0);
        QCOMPARE(w.frm->StreamCount, 0);
        QCOMPARE(w.desktop.texts(), QStringList());
    }

    void addedTrackWaitsUnselectedAndSilentUntilPlayed()
    {
        Window w(m_sample);
        const QByteArray path = w.wav("second.wav", 30.0);
        w.add(path);

        QCOMPARE(w.desktop.filters,
                 QStringList {QStringLiteral("Streamable files (wav/ogg/mp3) (*.wav *.mp3 *.ogg);;All files (*)")});
        QCOMPARE(w.list->count(), 2);
        QCOMPARE(w.list->item(1)->text(), ansiToDisplay(path));
        QCOMPARE(w.frm->StreamCount, 2);
        QCOMPARE(w.selectedLines(), QList<int> {0});
        // While the start-up track plays on, the new one stays at its start.
        QTRY_VERIFY_WITH_TIMEOUT(heardSeconds(w.stream(0)) > 0.3, 5000);
        QCOMPARE(BASS_ChannelGetPosition(w.stream(1)), QWORD {0});

        // Selecting it does not play it; Play does, and the start-up track keeps playing alongside.
        w.selectLine(1);
        QCOMPARE(w.selectedLines(), QList<int> {1});
        QCOMPARE(BASS_ChannelGetPosition(w.stream(1)), QWORD {0});
        const double firstBefore = heardSeconds(w.stream(0));
        w.click("Button3");
        QTRY_VERIFY_WITH_TIMEOUT(heardSeconds(w.stream(1)) > 0.1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(heardSeconds(w.stream(0)) > firstBefore + 0.1, 5000);

        // Stop stops the selected track only.
        w.click("Button12");
        const QWORD secondStoppedAt = BASS_ChannelGetPosition(w.stream(1));
        const double firstAtStop = heardSeconds(w.stream(0));
        QTRY_VERIFY_WITH_TIMEOUT(heardSeconds(w.stream(0)) > firstAtStop + 0.2, 5000);
        QCOMPARE(BASS_ChannelGetPosition(w.stream(1)), secondStoppedAt);
        QCOMPARE(w.desktop.texts(), QStringList());
    }

    void cancelledAddChangesNothing()
    {
        Window w(m_sample);
        w.click("Button15"); // no scripted answer: the dialog is cancelled
        QCOMPARE(w.desktop.filters.size(), 1);
        QCOMPARE(w.list->count(), 1);
        QCOMPARE(w.frm->StreamCount, 1);
        QCOMPARE(w.desktop.texts(), QStringList());
    }

    void unreadableTrackShowsTheCodeAndAddsNothing_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("content"); // null: nothing written at the name
        QTest::addColumn<int>("code");
        QTest::newRow("missing file") << QByteArray("gone.wav") << QByteArray() << BASS_ERROR_FILEOPEN;
        QTest::newRow("not audio") << QByteArray("notes.mp3") << QByteArray("these are words, not music\n")
                                   << BASS_ERROR_FILEFORM;
        QTest::newRow("empty file") << QByteArray("empty.wav") << QByteArray("") << BASS_ERROR_FILEFORM;
        QTest::newRow("a folder") << QByteArray("") << QByteArray() << BASS_ERROR_FILEOPEN;
    }
    void unreadableTrackShowsTheCodeAndAddsNothing()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, content);
        QFETCH(int, code);
        Window w(m_sample);
        const QByteArray path = content.isNull() ? w.folder.path() + "sounds/" + name
                                                 : w.folder.write("sounds/" + name, content);
        w.add(path);

        QCOMPARE(w.desktop.messages.size(), 1);
        QCOMPARE(w.desktop.messages[0].box, Desktop::Box::AudioError);
        QCOMPARE(w.desktop.messages[0].owner, w.frm.get());
        QCOMPARE(w.desktop.messages[0].text, QStringLiteral("Error creating stream!\r\n(Error code: %1)").arg(code));
        QCOMPARE(w.list->count(), 1);
        QCOMPARE(w.frm->StreamCount, 1);

        // The next good track takes the place the failed one would have had.
        const QByteArray good = w.wav("good.wav", 2.0);
        w.add(good);
        QCOMPARE(w.list->count(), 2);
        QCOMPARE(w.list->item(1)->text(), ansiToDisplay(good));
        QCOMPARE(w.frm->StreamCount, 2);
        QVERIFY(w.stream(1) != 0);
        QCOMPARE(w.desktop.messages.size(), 1);
    }

    void playGoesOnFromWhereStopStoppedIt()
    {
        Window w(m_sample);
        QTRY_VERIFY_WITH_TIMEOUT(heardSeconds(w.stream(0)) > 0.1, 5000);
        w.click("Button12");
        const QWORD stoppedAt = BASS_ChannelGetPosition(w.stream(0));
        QTest::qWait(200);
        QCOMPARE(BASS_ChannelGetPosition(w.stream(0)), stoppedAt);

        // Moved on while stopped (to a whole second, ten on from the rounded place), Play carries on from
        // there rather than from the start.
        const double stoppedSeconds = heardSeconds(w.stream(0));
        w.position->press(TUDBtnType::btNext);
        const double movedTo = heardSeconds(w.stream(0));
        QCOMPARE(movedTo, std::floor(movedTo));
        QVERIFY2(std::abs(movedTo - (stoppedSeconds + 10)) <= 0.5, qPrintable(QString::number(movedTo)));
        w.click("Button3");
        QTRY_VERIFY_WITH_TIMEOUT(heardSeconds(w.stream(0)) > movedTo + 0.1, 5000);
        QVERIFY(heardSeconds(w.stream(0)) < movedTo + 5.0);
        QCOMPARE(w.desktop.texts(), QStringList());
    }

    void withNoLineSelectedPlayStopAndPositionDoNothing()
    {
        // Without a start-up track no line is ever selected: added tracks are not, and the user cannot take a
        // selection away. The first track plays all the same, started through the engine itself.
        Window w(QByteArray{});
        w.add(w.wav("first.wav", 30.0));
        w.add(w.wav("second.wav", 30.0));
        QCOMPARE(w.selectedLines(), QList<int>());
        QVERIFY(BASS_ChannelPlay(w.stream(0), FALSE));
        QTRY_VERIFY_WITH_TIMEOUT(heardSeconds(w.stream(0)) > 0.1, 5000);

        w.click("Button12");
        w.click("Button3");
        w.position->press(TUDBtnType::btNext);
        QCOMPARE(w.position->position(), 90); // the press did move the up-down

        const double before = heardSeconds(w.stream(0));
        QTRY_VERIFY_WITH_TIMEOUT(heardSeconds(w.stream(0)) > before + 0.3, 5000); // not stopped
        QVERIFY(heardSeconds(w.stream(0)) < 9.0);                                   // not moved on
        QCOMPARE(BASS_ChannelGetPosition(w.stream(1)), QWORD {0});                  // not played
        QCOMPARE(w.desktop.texts(), QStringList());
    }

    void volumeIsSentOnlyWhenTheUpDownMoves()
    {
        Window w(m_sample);
        // Start-up leaves the engine's volume alone: the up-down's 80 is not sent until a press.
        QCOMPARE(ZenthraEngine_GetVolume(), DWORD {100});

        w.volume->press(TUDBtnType::btNext);
        QCOMPARE(ZenthraEngine_GetVolume(), DWORD {90});
        w.volume->press(TUDBtnType::btNext);
        QCOMPARE(ZenthraEngine_GetVolume(), DWORD {100});

        // At its top the up-down reports no press, so a volume set meanwhile stays.
        QVERIFY(BASS_SetVolume(37));
        w.volume->press(TUDBtnType::btNext);
        QCOMPARE(ZenthraEngine_GetVolume(), DWORD {37});

        for (DWORD expected = 90;; expected -= 10) {
            w.volume->press(TUDBtnType::btPrev);
            QCOMPARE(ZenthraEngine_GetVolume(), expected);
            if (expected == 0)
                break;
        }
        QVERIFY(BASS_SetVolume(37));
        w.volume->press(TUDBtnType::btPrev);
        QCOMPARE(ZenthraEngine_GetVolume(), DWORD {37});
        QCOMPARE(w.desktop.texts(), QStringList());
    }

    void positionStepsTenSecondsWhileTheUpDownMoves()
    {
        Window w(m_sample);
        const DWORD s = w.stream(0);
        // Each row: the arrow pressed on the playing start-up track, and how far it jumps.
        struct Step
        {
            TUDBtnType button;
            int jump;
        };
        const Step steps[] = {
            {TUDBtnType::btNext, 10},  // 80 -> 90
            {TUDBtnType::btNext, 10},  // 90 -> 100
            {TUDBtnType::btNext, 0},   // at 100 the up-down does not report the press
            {TUDBtnType::btPrev, -10}, // 100 -> 90
            {TUDBtnType::btNext, 10},  // 90 -> 100 again
        };
        for (const Step &step : steps) {
            const double before = heardSeconds(s);
            w.position->press(step.button);
            const double after = heardSeconds(s);
            // A jump lands within half a second of ten on (the place is rounded first); the track plays on
            // meanwhile, by far less than the three seconds allowed here.
            const double low = step.jump == 0 ? before : before + step.jump - 0.5;
            const double high = step.jump == 0 ? before + 3.0 : before + step.jump + 0.5 + 3.0;
            const QString seen = QStringLiteral("from %1 heard %2, expected a jump of %3").arg(before).arg(after);
            QVERIFY2(after >= low && after <= high, qPrintable(seen.arg(step.jump)));
        }
        QCOMPARE(w.desktop.texts(), QStringList());
    }

    void positionRoundsTheTrackToWholeSecondsHalvesToEven()
    {
        Window w(m_sample);
        const DWORD s = w.stream(0);
        w.click("Button12");
        // Stopped exactly half-way between two seconds, the track is taken to be at the even one.
        QVERIFY(BASS_ChannelSetPosition(s, BASS_ChannelSeconds2Bytes(s, 2.5f)));
        w.position->press(TUDBtnType::btNext);
        QCOMPARE(heardSeconds(s), 12.0);
        w.position->press(TUDBtnType::btPrev);
        QCOMPARE(heardSeconds(s), 2.0);
        QVERIFY(BASS_ChannelSetPosition(s, BASS_ChannelSeconds2Bytes(s, 3.5f)));
        w.position->press(TUDBtnType::btNext);
        QCOMPARE(heardSeconds(s), 14.0);
        QCOMPARE(w.desktop.texts(), QStringList());
    }

    void positionOutsideTheTrackReportsNothing()
    {
        Window w(m_sample);
        const QByteArray path = w.wav("short.wav", 4.0);
        w.add(path);
        w.selectLine(1);
        const DWORD s = w.stream(1);

        // Right within ten seconds of the end asks for a place past it; left near the start, for a place
        // before it. Both are refused by the engine and nothing is shown; the track stays where it was.
        w.position->press(TUDBtnType::btNext);
        QCOMPARE(BASS_ChannelGetPosition(s), QWORD {0});
        w.position->press(TUDBtnType::btPrev);
        QCOMPARE(BASS_ChannelGetPosition(s), QWORD {0});
        w.position->press(TUDBtnType::btPrev);
        QCOMPARE(BASS_ChannelGetPosition(s), QWORD {0});
        QCOMPARE(w.desktop.texts(), QStringList());

        // The track still plays, and the start-up track, not selected, was never moved.
        w.click("Button3");
        QTRY_VERIFY_WITH_TIMEOUT(heardSeconds(s) > 0.1, 5000);
        QVERIFY(heardSeconds(w.stream(0)) < 9.0);
        QCOMPARE(w.desktop.texts(), QStringList());
    }

    void lineShowsTheFullPathEvenWhenItIsNotValidText()
    {
        Window w(QByteArray {});
        // "café.wav" with the é as the single byte of an 8-bit code page: not valid UTF-8.
        const QByteArray path = w.wav("caf\xe9.wav", 1.0);
        w.add(path);
        QCOMPARE(w.list->count(), 1);
        QCOMPARE(w.list->item(0)->text(), ansiToDisplay(w.folder.path()) + QStringLiteral("sounds/caf\u00e9.wav"));
        QVERIFY(w.stream(0) != 0);
        QCOMPARE(w.desktop.texts(), QStringList());
        // The temporary folder cannot remove a name that is not valid text by itself.
        QCOMPARE(::unlink(path.constData()), 0);
    }

    void aThousandTracksAreAddedLikeTheFirst()
    {
        Window w(m_sample);
        const QByteArray path = w.wav("short.wav", 2.0);
        for (int i = 0; i < 1000; ++i)
            w.add(path);
        QCOMPARE(w.desktop.texts(), QStringList());
        QCOMPARE(w.list->count(), 1001);
        QCOMPARE(w.frm->StreamCount, 1001);
        QVERIFY(w.frm->Streams.size() >= 1001);

        // Past the 129 places the table once had, and at the very end, each line plays its own track.
        for (int line : {128, 129, 130, 1000}) {
            const DWORD s = w.stream(line);
            QVERIFY(s != 0);
            QCOMPARE(w.list->item(line)->text(), ansiToDisplay(path));
            w.selectLine(line);
            QCOMPARE(w.selectedLines(), QList<int> {line});
            w.click("Button3");
            QTRY_VERIFY_WITH_TIMEOUT(heardSeconds(s) > 0.05, 5000);
        }
        QCOMPARE(BASS_ChannelGetPosition(w.stream(500)), QWORD {0});
        QCOMPARE(w.desktop.texts(), QStringList());
    }
};

ZENTHRA_WINDOW_TEST_MAIN(TestTrackList)
#include "test_tracklist.moc"
