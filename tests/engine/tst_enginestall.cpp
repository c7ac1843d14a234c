// tst_enginestall.cpp: a track on a medium whose reads block: the other tracks, the calling thread and the program's end go on.
#include "audioengine.h"
#include "audiofixtures.h"
#include "decoder.h"
#include "stallshim.h"
#include "stream.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

using enginefixtures::Format;

namespace {

constexpr int kRate = 44100;
// A play fades the track in over its first few milliseconds.
const int64_t kFade = zenthra::engine::fadeFrames(kRate);

// Opens the gate after `seconds` if the test has not: a test whose engine blocks fails instead of hanging.
class Watchdog
{
public:
    explicit Watchdog(int seconds)
        : m_thread([this, seconds] {
            for (int i = 0; i < seconds * 100 && !m_done.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            stallshim::open();
        })
    {
    }
    ~Watchdog()
    {
        m_done.store(true);
        m_thread.join();
    }

private:
    std::atomic<bool> m_done {false};
    std::thread m_thread;
};

} // namespace

class TstEngineStall : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_capture;

    std::string fixture(const QString &name, const std::vector<int16_t> &samples)
    {
        const std::string path = m_dir.filePath(name).toStdString();
        if (!QFile::exists(QString::fromStdString(path)))
            enginefixtures::writeAudio(path, Format::Wav, kRate, 2, samples);
        return path;
    }

    static bool waitHeard(DWORD h, int64_t frame)
    {
        QElapsedTimer t;
        t.start();
        while (BASS_ChannelGetPosition(h) < static_cast<QWORD>(frame) * 4) {
            if (t.elapsed() > 10000)
                return false;
            QThread::msleep(2);
        }
        return true;
    }

private slots:
    void init()
    {
        m_capture = m_dir.filePath(QStringLiteral("%1.raw").arg(QTest::currentTestFunction()));
        qputenv("SDL_DISKAUDIOFILE", m_capture.toLocal8Bit());
    }
    void cleanup()
    {
        stallshim::open();
        ZenthraEngine_Free();
    }

    // One track's reads block: the other plays on without a gap, and stop, seek, play and position calls
    // on the blocked track return at once on a thread whose timer keeps firing; once the reads come back
    // the seek lands.
    void aStalledTrackHoldsUpNothingElse()
    {
        QVERIFY(BASS_Init(-1, kRate, 0, nullptr, nullptr));
        const DWORD good = BASS_StreamCreateFile(FALSE, fixture("good.wav", enginefixtures::frameNumbered(20 * kRate)).c_str(), 0, 0, 0);
        // Silent, so that what is captured is the other track alone.
        const DWORD stalled = BASS_StreamCreateFile(FALSE, fixture("stalled.wav", std::vector<int16_t>(20 * kRate * 2, 0)).c_str(), 0, 0, 0);
        QVERIFY(good && stalled);
        QVERIFY(BASS_ChannelPlay(good, FALSE));
        QVERIFY(BASS_ChannelPlay(stalled, FALSE));
        QVERIFY(waitHeard(good, kRate / 5) && waitHeard(stalled, kRate / 5));

        stallshim::close("stalled.wav");
        const Watchdog watchdog(8);
        QTRY_VERIFY_WITH_TIMEOUT(stallshim::waiting() > 0, 5000);

        const QWORD target = BASS_ChannelSeconds2Bytes(stalled, 5.0f);
        QElapsedTimer clock;
        clock.start();
        qint64 lastTick = 0;
        qint64 longestGap = 0;
        int ticks = 0;
        bool callsAnswered = true;
        QEventLoop loop;
        QTimer timer;
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, &loop, [&] {
            const qint64 now = clock.elapsed();
            longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
            switch (++ticks % 4) {
            case 1: callsAnswered &= BASS_ChannelSetPosition(stalled, target) != FALSE; break;
            case 2: callsAnswered &= BASS_ChannelGetPosition(stalled) == target; break;
            case 3: callsAnswered &= BASS_ChannelStop(stalled) != FALSE; break;
            case 0: callsAnswered &= BASS_ChannelPlay(stalled, FALSE) != FALSE; break;
            }
            if (ticks == 60)
                loop.quit();
        });
        timer.start();
        loop.exec();
        const bool stillStalled = stallshim::waiting() > 0;
        stallshim::open();
        qInfo("longest gap between 20 ms timer ticks while the track was stalled: %lld ms", longestGap);
        QVERIFY2(stillStalled, "the watchdog had to open the gate: a call blocked");
        QVERIFY(callsAnswered);
        QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));

        // The reads come back: the seek asked for meanwhile lands.
        QVERIFY(BASS_ChannelPlay(stalled, FALSE));
        QVERIFY(waitHeard(stalled, static_cast<int64_t>(target / 4) + kRate / 10));
        QVERIFY(waitHeard(good, BASS_ChannelGetPosition(good) / 4 + kRate / 5));

        ZenthraEngine_Free();
        QFile f(m_capture);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const auto *samples = reinterpret_cast<const int16_t *>(bytes.constData());
        const qsizetype frames = bytes.size() / 4;
        // Every frame of the other track, in order, from the end of its play's fade in (its first few
        // milliseconds; a frame or so more where the fade's last frames come out whole) to the end of the
        // capture.
        const auto stretches = enginefixtures::exactStretches(std::vector<int16_t>(samples, samples + 2 * frames));
        QCOMPARE(stretches.size(), size_t {1});
        QVERIFY2(stretches[0].index <= kFade && stretches[0].index >= kFade - 10, qPrintable(QString::number(stretches[0].index)));
        QCOMPARE(stretches[0].outEnd(), static_cast<size_t>(frames));
        QVERIFY2(stretches[0].frames > size_t {kRate}, qPrintable(QStringLiteral("%1 of %2 frames").arg(stretches[0].frames).arg(frames)));
    }

    // A three-hour MP3 is added without being read through (its length and frame index are read on the
    // engine's own thread, held back here): a seek asked for meanwhile is taken at once, and lands on
    // the samples a decoder that has read the file through gives there once the length is known.
    void aLongMp3IsAddedBeforeItIsReadThrough()
    {
        constexpr int rate = 22050;
        QVERIFY(ZenthraEngine_InitNoDevice(rate)); // the file's own rate: no conversion
        const std::string path = m_dir.filePath("stalled-long.mp3").toStdString();
        const int64_t length = enginefixtures::writeLongMp3(path, rate, 1, 3 * 3600.0);
        QVERIFY(length >= int64_t {3 * 3600} * rate);

        stallshim::close("stalled-long.mp3", 64 * 1024);
        const Watchdog watchdog(20);
        QElapsedTimer t;
        t.start();
        const DWORD h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0);
        qInfo("a three-hour MP3 added in %.2f ms", static_cast<double>(t.nsecsElapsed()) / 1e6);
        QVERIFY(h);
        QTRY_VERIFY_WITH_TIMEOUT(stallshim::waiting() > 0, 10000); // still being read through
        const QWORD beyond = BASS_ChannelSeconds2Bytes(h, 5 * 3600.0f);
        QVERIFY(BASS_ChannelSetPosition(h, beyond)); // the end is not known yet
        const int64_t target = int64_t {2 * 3600 + 59 * 60} * rate + 77;
        QVERIFY(BASS_ChannelSetPosition(h, static_cast<QWORD>(target) * 2));
        QCOMPARE(BASS_ChannelGetPosition(h), static_cast<QWORD>(target) * 2);
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        QVERIFY(stallshim::waiting() > 0);
        stallshim::open();

        std::vector<int16_t> heard(2 * 4096);
        ZenthraEngine_WaitBuffered();
        QVERIFY(ZenthraEngine_Render(heard.data(), 4096));
        zenthra::engine::OpenError error {};
        auto reference = zenthra::engine::openDecoder(path.c_str(), error);
        QVERIFY(reference);
        QCOMPARE(reference->frames(), length);
        QVERIFY(reference->seek(target));
        std::vector<float> expected(4096);
        QCOMPARE(reference->read(expected.data(), 4096), 4096L);
        // The same samples, give or take the dither of one step the output adds where a sample falls
        // between two of its steps (a sample from elsewhere in the file differs by far more).
        // From the end of the play's fade in.
        const auto fade = static_cast<size_t>(zenthra::engine::fadeFrames(rate));
        for (size_t i = fade; i < expected.size(); ++i) {
            const auto sample = static_cast<int16_t>(std::clamp(std::lround(expected[i] * 32768.0), -32768L, 32767L));
            QVERIFY2(std::abs(heard[2 * i] - sample) <= 1 && std::abs(heard[2 * i + 1] - sample) <= 1, qPrintable(QString::number(i)));
        }
        QCOMPARE(BASS_ChannelGetPosition(h), static_cast<QWORD>(target + 4096) * 2);

        // Now the length is known, positions beyond it are refused.
        QVERIFY(!BASS_ChannelSetPosition(h, beyond));
        QCOMPARE(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
        QVERIFY(!BASS_ChannelSetPosition(h, static_cast<QWORD>(length) * 2));
        QVERIFY(BASS_ChannelSetPosition(h, static_cast<QWORD>(length - 1) * 2));
    }

    // The program ends promptly while a read of one of its tracks never returns.
    void theProgramEndsWhileAReadIsBlocked()
    {
        const std::string stalled = fixture("stalled-exit.wav", enginefixtures::sine(kRate, 2, 10 * kRate, 440, 3000));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        child.setProcessEnvironment(env);
        child.start(QStringLiteral(ZENTHRA_STALL_EXIT), {QString::fromStdString(stalled)});
        QVERIFY(child.waitForStarted(10000));
        QVERIFY(child.waitForReadyRead(20000));
        QCOMPARE(child.readLine().trimmed(), QByteArray("stalled"));
        QElapsedTimer t;
        t.start();
        const bool ended = child.waitForFinished(10000);
        const qint64 took = t.elapsed();
        if (!ended)
            child.kill();
        qInfo("the program ended %lld ms after its read blocked", took);
        QVERIFY2(ended, "the program did not end within 10 s");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TstEngineStall)
#include "tst_enginestall.moc"
