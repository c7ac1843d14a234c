// tst_soundserver.cpp: the engine on a real PulseAudio daemon with a null sink, heard through the sink's monitor:
// the stream's name, silence and corking when stopped, and sound back after the daemon is killed and restarted.
#include "audioengine.h"
#include "audiofixtures.h"
#include "soundserver.h"
#include "stream.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include <signal.h>

namespace {

constexpr int kRate = 44100;
constexpr int64_t kMs = 1000000;
// A change heard within this long is not waiting behind the half second the server's stream holds. The
// figure the program aims at (a tenth of a second, about 35 ms here) is measured by
// bench/soundserver/run.sh; this bound leaves room for the sanitizer builds and a loaded machine, where
// opening and decoding the first frames of a track take longer.
constexpr double kHeardWithinMs = 250;
// A play and a seek fade in over this many frames, a stop fades out over as many; where a fade begins and
// ends is seen on the monitor to within kFadeBlur frames (its first and last frames are so nearly silent,
// or so nearly whole, that they cannot be told from silence or from the frame itself).
const int64_t kFade = zenthra::engine::fadeFrames(kRate);
constexpr int64_t kFadeBlur = 10;

// What `pactl list sink-inputs` says about the streams on the daemon.
QString sinkInputs() { return QString::fromStdString(soundserver::sinkInputs()); }

} // namespace

class TstSoundServer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir {QDir::tempPath() + QStringLiteral("/zsnd-XXXXXX")};
    std::unique_ptr<soundserver::PulseDaemon> m_daemon;
    soundserver::MonitorListener m_listener;
    std::string m_track;

    // Waits (polling, up to `ms`) until `pred` holds.
    template<typename Pred>
    static bool eventually(int ms, Pred pred)
    {
        const int64_t deadline = soundserver::nowNs() + ms * kMs;
        while (!pred()) {
            if (soundserver::nowNs() > deadline)
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    static int64_t framesHeard(DWORD h) { return static_cast<int64_t>(BASS_ChannelGetPosition(h) / 4); }

    // A 1 kHz tone at 0.6 of full scale, four seconds of it, written as `name` and opened (0 when it
    // cannot be): its crests fall on frames 452 + 44.1 k, its troughs on 474 + 44.1 k.
    struct Tone
    {
        std::vector<int16_t> samples;
        int ownStep = 0; // its own largest step between two samples
        DWORD handle = 0;
    };
    Tone openTone(const QString &name)
    {
        Tone tone;
        const std::string path = m_dir.filePath(name).toStdString();
        tone.samples = enginefixtures::sine(kRate, 2, 4 * kRate, 1000, 0.6 * 32767);
        tone.ownStep = enginefixtures::stepsOf(tone.samples).largest;
        if (enginefixtures::writeAudio(path, enginefixtures::Format::Wav, kRate, 2, tone.samples))
            tone.handle = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0);
        return tone;
    }

    // The steps between samples of what the monitor heard after `sinceNs`, told in the log. A fade's own
    // slope adds a few steps of 16 bits where it meets the wave's steepest, and the dither one either
    // side: only a step larger than `allowedStep` is a cut in the wave.
    enginefixtures::Steps stepsHeardSince(int64_t sinceNs, const Tone &tone)
    {
        const auto steps = enginefixtures::stepsOf(m_listener.recordingSince(sinceNs).samples);
        qInfo("largest step %d at monitor frame %zu; the tone's own %d", steps.largest, steps.frame, tone.ownStep);
        return steps;
    }
    static int allowedStep(const Tone &tone) { return tone.ownStep + tone.ownStep / 100 + 2; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
            QSKIP("pulseaudio is not installed (scripts/install-deps.sh installs it): no sound server to test on");
        m_daemon = std::make_unique<soundserver::PulseDaemon>(m_dir.path().toStdString());
        m_daemon->setClientEnvironment();
        // The tests' default is SDL's dummy driver; here the engine is to find the server by itself.
        qunsetenv("SDL_AUDIODRIVER");
        m_track = m_dir.filePath(QStringLiteral("a440.wav")).toStdString();
        QVERIFY(enginefixtures::writeAudio(m_track, enginefixtures::Format::Wav, kRate, 2,
                                           enginefixtures::sine(kRate, 2, 60 * kRate, 440, 12000)));
    }

    void init()
    {
        std::string why;
        if (!m_daemon->start(why))
            QSKIP(qPrintable(QStringLiteral("the PulseAudio daemon cannot start here: ") + QString::fromStdString(why)));
        QVERIFY2(m_listener.start(why), why.c_str());
        QVERIFY2(BASS_Init(-1, kRate, 0, nullptr, nullptr), qPrintable(QString::number(BASS_ErrorGetCode())));
    }

    void cleanup()
    {
        ZenthraEngine_Free();
        qunsetenv("SDL_AUDIODRIVER");
        m_listener.stop();
        if (m_daemon)
            m_daemon->kill();
    }

    void cleanupTestCase() { m_daemon.reset(); }

    // On a 16-bit 44.1 kHz sink the stream is in the sink's own rate and sample format, whatever rate the
    // engine was started at: 16 bits, as the sink keeps no more, and its rate, so that the server converts nothing.
    void theStreamIsInTheSinksOwnSpec()
    {
        ZenthraEngine_Free();
        QVERIFY(BASS_Init(-1, 22050, 0, nullptr, nullptr));
        DWORD rate = 0;
        BOOL floating = TRUE;
        QVERIFY(ZenthraEngine_GetOutputFormat(&rate, &floating));
        QCOMPARE(rate, DWORD(kRate));
        QCOMPARE(floating, FALSE);
        const DWORD h = BASS_StreamCreateFile(FALSE, m_track.c_str(), 0, 0, 0);
        QVERIFY(h);
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        QVERIFY2(m_listener.waitLoud(soundserver::nowNs(), 5000, 4000) > 0, "the track is not heard");
        const QString shown = sinkInputs();
        QVERIFY2(shown.contains(QStringLiteral("Sample Specification: s16le 2ch 44100Hz")), qPrintable(shown));
    }

    // The server's stream plays, falls silent at Stop, and is corked once every track is stopped (nothing
    // wakes for it); Play brings the sound back.
    void corkedWhileEveryTrackIsStopped()
    {
        const DWORD h = BASS_StreamCreateFile(FALSE, m_track.c_str(), 0, 0, 0);
        QVERIFY(h);
        int64_t asked = soundserver::nowNs();
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        QVERIFY2(m_listener.waitLoud(asked, 5000, 4000) > 0, "the track is not heard on the null sink");

        QVERIFY2(sinkInputs().contains(QStringLiteral("Corked: no")), qPrintable(sinkInputs()));

        asked = soundserver::nowNs();
        QVERIFY(BASS_ChannelStop(h));
        QVERIFY2(m_listener.waitQuiet(asked, 5000) > 0, "still sounding after Stop");
        QVERIFY2(eventually(5000, [] { return sinkInputs().contains(QStringLiteral("Corked: yes")); }),
                 qPrintable(sinkInputs()));

        // Out of the cork the track is heard at once, not after what the stream held from before.
        asked = soundserver::nowNs();
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        const int64_t heard = m_listener.waitLoud(asked, 5000, 4000);
        QVERIFY2(heard > 0, "not heard again after Play");
        const double ms = static_cast<double>(heard - asked) / 1e6;
        QVERIFY2(ms < kHeardWithinMs, qPrintable(QStringLiteral("heard %1 ms after Play").arg(ms)));
        QVERIFY(sinkInputs().contains(QStringLiteral("Corked: no")));
    }

    // A track played to its end is heard to its last frame: the stream and the server held its end seconds
    // before the listener reached it, and the stream is corked only once the listener has.
    void aTrackThatEndsIsHeardToItsLastFrameBeforeTheCork()
    {
        const std::string numbered = m_dir.filePath(QStringLiteral("numbered-second.wav")).toStdString();
        QVERIFY(enginefixtures::writeAudio(numbered, enginefixtures::Format::Wav, kRate, 2,
                                           enginefixtures::frameNumbered(kRate)));
        const DWORD h = BASS_StreamCreateFile(FALSE, numbered.c_str(), 0, 0, 0);
        QVERIFY(h);
        const int64_t since = soundserver::nowNs();
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        QVERIFY2(m_listener.waitLoud(since, 5000, 1) > 0, "the track is not heard on the null sink");
        QVERIFY2(eventually(8000, [] { return sinkInputs().contains(QStringLiteral("Corked: yes")); }),
                 qPrintable(sinkInputs()));
        QThread::msleep(300);
        const auto stretches = enginefixtures::exactStretches(m_listener.recordingSince(since).samples);
        QCOMPARE(stretches.size(), size_t {1});
        QCOMPARE(stretches[0].indexEnd(), int64_t {kRate});
    }

    // A sound server that stops answering (hung, or swapped out on a busy machine) holds up no engine call,
    // which the window's thread makes: Play from a corked stream asked the server where its playback stood
    // and waited up to a fifth of a second for the answer. Taken as the quickest of three tries, so that a
    // moment's load elsewhere does not decide.
    void aServerThatDoesNotAnswerHoldsUpNoCall()
    {
        const DWORD h = BASS_StreamCreateFile(FALSE, m_track.c_str(), 0, 0, 0);
        QVERIFY(h);
        double quickestMs = 1e9;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(BASS_ChannelPlay(h, FALSE));
            QVERIFY2(m_listener.waitLoud(soundserver::nowNs(), 5000, 4000) > 0, "the track is not heard");
            QVERIFY(BASS_ChannelStop(h));
            QVERIFY2(eventually(5000, [] { return sinkInputs().contains(QStringLiteral("Corked: yes")); }),
                     qPrintable(sinkInputs()));
            ::kill(m_daemon->pid(), SIGSTOP);
            const int64_t asked = soundserver::nowNs();
            const bool played = BASS_ChannelPlay(h, FALSE);
            const bool stopped = BASS_ChannelStop(h);
            const double ms = static_cast<double>(soundserver::nowNs() - asked) / 1e6;
            ::kill(m_daemon->pid(), SIGCONT);
            QVERIFY(played && stopped);
            quickestMs = std::min(quickestMs, ms);
        }
        QVERIFY2(quickestMs < 50, qPrintable(QStringLiteral("Play and Stop took %1 ms").arg(quickestMs)));
        // Answering again, the server plays the track.
        const int64_t asked = soundserver::nowNs();
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        QVERIFY2(m_listener.waitLoud(asked, 5000, 4000) > 0, "not heard once the server answers again");
    }

    // The stream holds seconds ahead of the listener and is rewritten at every change. Heard on the
    // monitor, a track whose every frame names itself plays from its first frame, through volume changes,
    // a seek and a stop, with no frame lost, repeated or mixed with another at a rewrite (but for the
    // fades of the play, the seek and the stop); the seek and the stop are heard at once, and the position
    // after the stop is the first frame not heard.
    void heardFrameForFrameThroughChanges()
    {
        const std::string numbered = m_dir.filePath(QStringLiteral("numbered.wav")).toStdString();
        QVERIFY(enginefixtures::writeAudio(numbered, enginefixtures::Format::Wav, kRate, 2,
                                           enginefixtures::frameNumbered(8 * kRate)));
        const DWORD h = BASS_StreamCreateFile(FALSE, numbered.c_str(), 0, 0, 0);
        QVERIFY(h);
        const int64_t since = soundserver::nowNs();
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        QVERIFY2(m_listener.waitLoud(since, 5000, 1) > 0, "the track is not heard on the null sink");
        for (int i = 0; i < 5; ++i) {
            QThread::msleep(150);
            QVERIFY(BASS_SetVolume(100)); // changes nothing heard, but what the server holds is written again
        }
        QThread::msleep(150);
        const int64_t seekAsked = soundserver::nowNs();
        const int64_t seekTo = 5 * kRate;
        QVERIFY(BASS_ChannelSetPosition(h, static_cast<QWORD>(seekTo) * 4));
        QThread::msleep(500);
        const int64_t stopAsked = soundserver::nowNs();
        QVERIFY(BASS_ChannelStop(h));
        const int64_t stoppedAt = framesHeard(h);
        QVERIFY2(m_listener.waitQuiet(stopAsked, 5000, 0) > 0, "still sounding after Stop");
        QThread::msleep(300);

        const soundserver::MonitorListener::Recording heard = m_listener.recordingSince(since);
        auto arrivedNs = [&heard](size_t frame) {
            return heard.arrivedNs[frame / soundserver::MonitorListener::kBlockFrames];
        };
        // Silence, then the track's frames in order from its first, one jump to the seek's frame, and
        // silence again after the stop.  The play fades the track in, the seek crossfades from the old
        // position to the new, the stop fades it out, each over a few milliseconds: every other frame is
        // heard exactly as the file holds it, in two stretches.
        // The seek: the old position whole up to the output frame from which the seek's frame is heard,
        // the new one whole a fade later.
        const auto seek = enginefixtures::seekHeard(heard.samples, seekTo, kFade, kFadeBlur);
        QVERIFY2(seek.fault.empty(), seek.fault.c_str());
        const enginefixtures::Stretch &before = seek.before, &after = seek.after;
        const size_t seekOut = seek.changeOut;
        const size_t playOut = before.out - static_cast<size_t>(before.index);
        for (size_t i = 0; i < playOut; ++i)
            QVERIFY2(heard.samples[2 * i] == 0 && heard.samples[2 * i + 1] == 0, "sound before the play");
        // The stop: faded out after the last frame heard whole, then nothing.
        const size_t silentFrom = after.outEnd() + static_cast<size_t>(kFade);
        for (size_t i = silentFrom; 2 * i + 1 < heard.samples.size(); ++i)
            QVERIFY2(heard.samples[2 * i] == 0 && heard.samples[2 * i + 1] == 0,
                     qPrintable(QStringLiteral("sound after the stop's fade-out, monitor frame %1").arg(i)));
        QVERIFY2(2 * silentFrom < heard.samples.size(), "the stop is not heard");
        const int64_t seekHeardNs = arrivedNs(seekOut);
        const int64_t stopHeardNs = arrivedNs(after.outEnd());
        // The first frame not heard at all: the one after the fade-out's.
        const int64_t expected = after.indexEnd() + kFade;
        const double seekMs = static_cast<double>(seekHeardNs - seekAsked) / 1e6;
        const double stopMs = static_cast<double>(stopHeardNs - stopAsked) / 1e6;
        qInfo("seek heard after %.1f ms, stop after %.1f ms; position %lld after the stop, %lld the frame not heard",
              seekMs, stopMs, static_cast<long long>(stoppedAt), static_cast<long long>(expected));
        QVERIFY2(seekMs < kHeardWithinMs, qPrintable(QString::number(seekMs)));
        QVERIFY2(stopMs < kHeardWithinMs, qPrintable(QString::number(stopMs)));
        QVERIFY2(std::abs(stoppedAt - expected) <= kRate / 100, "the position after the stop is not the frame heard last");
    }

    // A 1 kHz tone at 0.6 of full scale played from a crest, moved about while it plays, stopped and
    // played again, as the monitor hears it through the rewrites of what the server holds: the wave never
    // steps between two samples by more than the tone's own largest step (made at once, the play and the
    // stop step by up to 0.6 of full scale, a seek by up to twice that).
    void playStopAndSeekAreNoStepInTheWave()
    {
        const Tone tone = openTone(QStringLiteral("steps-1k.wav"));
        const DWORD h = tone.handle;
        QVERIFY(h);
        const int64_t since = soundserver::nowNs();
        QVERIFY(BASS_ChannelSetPosition(h, 452 * 4));
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        QVERIFY2(m_listener.waitLoud(since, 5000, 4000) > 0, "the tone is not heard on the null sink");
        for (int64_t to : {474, 30000, 452, 41000}) {
            QThread::msleep(120);
            QVERIFY(BASS_ChannelSetPosition(h, static_cast<QWORD>(to) * 4));
        }
        for (int i = 0; i < 3; ++i) {
            QThread::msleep(120);
            QVERIFY(BASS_ChannelStop(h));
            QThread::msleep(80);
            QVERIFY(BASS_ChannelPlay(h, i == 2)); // the last from the start
        }
        QThread::msleep(150);
        const int64_t stopAsked = soundserver::nowNs();
        QVERIFY(BASS_ChannelStop(h));
        QVERIFY2(m_listener.waitQuiet(stopAsked, 5000, 0) > 0, "still sounding after Stop");

        const auto steps = stepsHeardSince(since, tone);
        QVERIFY2(std::abs(steps.peak - tone.samples[2 * 452]) <= 2, qPrintable(QStringLiteral("peak %1").arg(steps.peak)));
        QVERIFY2(steps.largest <= allowedStep(tone), qPrintable(QString::number(steps.largest)));
    }

    // A sink that plays the stream only a while after the play (suspended here; a fresh sink still
    // playing out a long block of its own does the same): the position stands meanwhile, and the clock
    // starts within a few milliseconds of the sink playing, so that a seek made soon after is placed
    // where the listener is and heard without a step.
    void aSinkThatPlaysLateStartsTheClockAsItIsHeard()
    {
        const Tone tone = openTone(QStringLiteral("late-1k.wav"));
        const DWORD h = tone.handle;
        QVERIFY(h);
        QVERIFY(BASS_ChannelSetPosition(h, 452 * 4)); // a crest
        QCOMPARE(std::system("pactl suspend-sink zsink 1 >/dev/null 2>&1"), 0);
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        QThread::msleep(400);
        QVERIFY2(framesHeard(h) <= 452 + kRate / 100, qPrintable(QString::number(framesHeard(h))));

        const int64_t since = soundserver::nowNs();
        QCOMPARE(std::system("pactl suspend-sink zsink 0 >/dev/null 2>&1"), 0);
        QVERIFY2(m_listener.waitLoud(since, 5000, 4000) > 0, "the tone is not heard once the sink plays");
        QThread::msleep(120);
        QVERIFY(BASS_ChannelSetPosition(h, 474 * 4)); // a trough
        QThread::msleep(120);
        const int64_t stopAsked = soundserver::nowNs();
        QVERIFY(BASS_ChannelStop(h));
        QVERIFY2(m_listener.waitQuiet(stopAsked, 5000, 0) > 0, "still sounding after Stop");

        const auto steps = stepsHeardSince(since, tone);
        QVERIFY2(steps.largest <= allowedStep(tone), qPrintable(QString::number(steps.largest)));
    }

    // The daemon killed while a track plays: the track keeps its place; the daemon started again: the
    // track is heard again within two seconds, going on from where it was, without a restart. The same
    // on SDL's own PulseAudio output, chosen by naming the driver.
    // The stream and the server hold seconds ahead of the listener, so in a track's last half second its
    // end has been mixed but not heard.  A play then changes nothing (it does not start the track again); a
    // stop is heard where the listener is, and the next play goes on from there to the end.
    void playAndStopInTheLastHalfSecondGoOnFromWhatIsHeard()
    {
        const std::string track = m_dir.filePath(QStringLiteral("three-seconds.wav")).toStdString();
        const int64_t end = 3 * kRate;
        QVERIFY(enginefixtures::writeAudio(track, enginefixtures::Format::Wav, kRate, 2,
                                           enginefixtures::sine(kRate, 2, end, 440, 12000)));
        const DWORD h = BASS_StreamCreateFile(FALSE, track.c_str(), 0, 0, 0);
        QVERIFY(h);
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        QVERIFY(eventually(6000, [&] { return framesHeard(h) >= end - kRate * 35 / 100; }));

        const int64_t before = framesHeard(h);
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        QVERIFY2(framesHeard(h) >= before, qPrintable(QString::number(framesHeard(h))));
        QVERIFY(eventually(1000, [&] { return framesHeard(h) > before; }));

        QVERIFY(BASS_ChannelStop(h));
        const int64_t stoppedAt = framesHeard(h);
        QVERIFY2(stoppedAt > before && stoppedAt < end, qPrintable(QString::number(stoppedAt)));
        QThread::msleep(300);
        QCOMPARE(framesHeard(h), stoppedAt);
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        QVERIFY2(framesHeard(h) >= stoppedAt, qPrintable(QString::number(framesHeard(h))));
        QVERIFY(eventually(3000, [&] { return framesHeard(h) == end; }));
    }

    void heardAgainAfterTheServerRestarts_data()
    {
        QTest::addColumn<QByteArray>("sdlDriver");
        QTest::newRow("the server's client library") << QByteArray();
        QTest::newRow("SDL's PulseAudio driver") << QByteArray("pulseaudio");
    }
    void heardAgainAfterTheServerRestarts()
    {
        QFETCH(QByteArray, sdlDriver);
        if (!sdlDriver.isEmpty()) {
            // Opened afresh on the driver asked for.
            ZenthraEngine_Free();
            qputenv("SDL_AUDIODRIVER", sdlDriver);
            QVERIFY2(BASS_Init(-1, kRate, 0, nullptr, nullptr), qPrintable(QString::number(BASS_ErrorGetCode())));
        }
        const DWORD h = BASS_StreamCreateFile(FALSE, m_track.c_str(), 0, 0, 0);
        QVERIFY(h);
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        QVERIFY2(m_listener.waitLoud(soundserver::nowNs(), 5000, 4000) > 0, "the track is not heard on the null sink");
        QVERIFY(eventually(5000, [h] { return framesHeard(h) > kRate / 2; }));

        const int64_t before = framesHeard(h);
        m_listener.stop();
        m_daemon->kill();
        // Nothing is heard, so nothing moves on: the position settles where the server left it, and not
        // before where it was shown to be.
        QThread::msleep(500);
        const int64_t left = framesHeard(h);
        QThread::msleep(700);
        QCOMPARE(framesHeard(h), left);
        QVERIFY2(left >= before, qPrintable(QStringLiteral("shown at %1, left at %2").arg(before).arg(left)));

        std::string why;
        QVERIFY2(m_daemon->start(why), why.c_str());
        const int64_t back = soundserver::nowNs();
        QVERIFY2(m_listener.start(why), why.c_str());
        const int64_t heard = m_listener.waitLoud(back, 10000, 4000);
        QVERIFY2(heard > 0, "the track is not heard again after the server came back");
        const double seconds = static_cast<double>(heard - back) / 1e9;
        qInfo("heard again %.3f s after the server played (%.3f s after it answered)", seconds,
              static_cast<double>(heard - m_daemon->answeredNs()) / 1e9);
        QVERIFY2(seconds < 2.0, qPrintable(QString::number(seconds)));

        // The stream opened again carries the program's name, whichever output made it.
        const QString streams = sinkInputs();
        QVERIFY2(streams.contains(QStringLiteral("application.name = \"Zenthra\"")), qPrintable(streams));
        QVERIFY2(streams.contains(QStringLiteral("media.name = \"Zenthra\"")), qPrintable(streams));

        // It went on from where it was: not from the start, and not ahead by more than the time the server
        // has been back (and the output's buffer).
        const int64_t elapsedFrames = (soundserver::nowNs() - m_daemon->answeredNs()) * kRate / 1000000000;
        const int64_t now = framesHeard(h);
        QVERIFY2(now > left && now <= left + elapsedFrames + kRate / 2,
                 qPrintable(QStringLiteral("left at %1, now %2").arg(left).arg(now)));
    }
};

QTEST_GUILESS_MAIN(TstSoundServer)
#include "tst_soundserver.moc"
