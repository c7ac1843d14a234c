// tst_soundserverformat.cpp: the engine's output follows a 48 kHz floating-point null sink: each file is converted once at most.
#include "audioengine.h"
#include "audiofixtures.h"
#include "soundserver.h"

#include <sndfile.h>

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

const soundserver::SinkSpec kSink {48000, "float32le"};
// How the sink's own streams are shown by `pactl list sink-inputs`: a stream in the sink's spec is
// mixed by the server as it is, with no conversion of its own.
const QString kSinkSpecShown = QStringLiteral("Sample Specification: float32le 2ch 48000Hz");

QString sinkInputs() { return QString::fromStdString(soundserver::sinkInputs()); }

// Stereo floating-point audio of `frames` frames at 48 kHz that no 16-bit output could carry: two tones
// of unrelated pitches on each side, whose samples fall between 16-bit steps, and no two frames alike.
std::vector<float> fineStereo(int64_t frames)
{
    std::vector<float> out(static_cast<size_t>(2 * frames));
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kSink.rate;
        out[2 * i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 441.3 * t)
                                        + 0.2 * std::sin(2 * std::numbers::pi * 1234.5 * t + 0.7));
        out[2 * i + 1] = static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * 317.9 * t + 1.1)
                                            + 0.15 * std::sin(2 * std::numbers::pi * 2718.2 * t));
    }
    return out;
}

} // namespace

class TstSoundServerFormat : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir {QDir::tempPath() + QStringLiteral("/zsndf-XXXXXX")};
    std::unique_ptr<soundserver::PulseDaemon> m_daemon;
    soundserver::MonitorListener m_listener;

    // Plays `path` for about `ms` after it is first heard, and gives what the monitor heard since the play;
    // what pactl shows of the sink's streams while it plays is kept in m_shown.
    soundserver::MonitorListener::Recording playAndRecord(const std::string &path, int ms)
    {
        const DWORD h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0);
        if (!h)
            return {};
        const int64_t since = soundserver::nowNs();
        if (!BASS_ChannelPlay(h, FALSE) || m_listener.waitLoud(since, 5000, 1000) < 0)
            return {};
        m_shown = sinkInputs();
        QThread::msleep(static_cast<unsigned long>(ms));
        BASS_ChannelStop(h);
        return m_listener.recordingSince(since);
    }
    QString m_shown; // the sink inputs while the last track played

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
            QSKIP("pulseaudio is not installed (scripts/install-deps.sh installs it): no sound server to test on");
        m_daemon = std::make_unique<soundserver::PulseDaemon>(m_dir.path().toStdString(), kSink);
        m_daemon->setClientEnvironment();
    }

    void init()
    {
        qunsetenv("SDL_AUDIODRIVER"); // the engine is to find the server by itself
        std::string why;
        if (!m_daemon->start(why))
            QSKIP(qPrintable(QStringLiteral("the PulseAudio daemon cannot start here: ") + QString::fromStdString(why)));
        QVERIFY2(m_listener.start(why, kSink), why.c_str());
    }

    void cleanup()
    {
        ZenthraEngine_Free();
        qunsetenv("SDL_AUDIODRIVER");
        m_listener.stop();
        // The next test's daemon has the float sink again, whichever one this test left.
        if (m_daemon)
            m_daemon = std::make_unique<soundserver::PulseDaemon>(m_dir.path().toStdString(), kSink);
    }

    void cleanupTestCase() { m_daemon.reset(); }

    // Asked for 44.1 kHz, the engine plays at the sink's 48 kHz in floating point; a 48 kHz floating-point
    // file is heard sample for sample as the file holds it, within float rounding: no conversion of its
    // rate anywhere, and nothing cut to 16 bits (which would be off by up to 1.5e-5).
    void aFileAtTheSinksRateIsHeardAsDecoded()
    {
        QVERIFY2(BASS_Init(-1, 44100, 0, nullptr, nullptr), qPrintable(QString::number(BASS_ErrorGetCode())));
        DWORD rate = 0;
        BOOL floating = FALSE;
        QVERIFY(ZenthraEngine_GetOutputFormat(&rate, &floating));
        QCOMPARE(rate, DWORD(48000));
        QCOMPARE(floating, TRUE);

        const std::vector<float> file = fineStereo(3 * kSink.rate);
        const std::string path = m_dir.filePath(QStringLiteral("fine48k.wav")).toStdString();
        QVERIFY(enginefixtures::writeFloatAudio(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, kSink.rate, 2, file));
        // Played on well past the second compared, whatever the monitor lags behind on a busy machine.
        const auto heard = playAndRecord(path, 2000);
        QVERIFY2(m_shown.contains(kSinkSpecShown), qPrintable(m_shown));

        // Where the file's frame 4800 (past the play's fade-in) was heard, then a second from there.
        const std::vector<float> &got = heard.floats;
        constexpr size_t mark = 4800;
        constexpr size_t span = 48000;
        size_t at = 0;
        while (2 * (at + span) <= got.size()
               && (std::abs(got[2 * at] - file[2 * mark]) > 1e-6f || std::abs(got[2 * at + 1] - file[2 * mark + 1]) > 1e-6f))
            ++at;
        QVERIFY2(2 * (at + span) <= got.size(), "the file's frames are not heard as they are");
        float worst = 0;
        for (size_t i = 0; i < 2 * span; ++i)
            worst = std::max(worst, std::abs(got[2 * at + i] - file[2 * mark + i]));
        QVERIFY2(worst <= 1e-6f, qPrintable(QStringLiteral("off by %1").arg(worst)));
    }

    // A 44.1 kHz file on the 48 kHz sink is converted once, by the engine (the server's stream is in the
    // sink's spec, so the server converts nothing), and heard at its pitch and its level.
    void aFileAtAnotherRateIsConvertedOnce()
    {
        QVERIFY2(BASS_Init(-1, 44100, 0, nullptr, nullptr), qPrintable(QString::number(BASS_ErrorGetCode())));
        constexpr double amplitude = 0.5;
        const std::string path = m_dir.filePath(QStringLiteral("a1k-44k.wav")).toStdString();
        QVERIFY(enginefixtures::writeAudio(path, enginefixtures::Format::Wav, 44100, 2,
                                           enginefixtures::sine(44100, 2, 3 * 44100, 1000, amplitude * 32768)));
        const auto heard = playAndRecord(path, 1200);
        QVERIFY2(m_shown.contains(kSinkSpecShown), qPrintable(m_shown));

        const std::vector<float> &got = heard.floats;
        size_t start = 0;
        while (2 * start < got.size() && std::abs(got[2 * start]) < 0.01f)
            ++start;
        const size_t from = start + 4800; // past the fade-in
        constexpr size_t window = 24000;
        QVERIFY(2 * (from + window) <= got.size());
        const double frequency = enginefixtures::crossingFrequency(got, from, window, kSink.rate);
        QVERIFY2(std::abs(frequency - 1000) < 0.5, qPrintable(QStringLiteral("heard at %1 Hz").arg(frequency)));
        double sum = 0;
        for (size_t i = from; i < from + window; ++i)
            sum += double(got[2 * i]) * got[2 * i];
        const double level = 20 * std::log10(std::sqrt(2 * sum / window) / amplitude);
        QVERIFY2(std::abs(level) < 0.05, qPrintable(QStringLiteral("heard %1 dB off").arg(level)));
    }

    // The streams are converted to the output's rate: an output lost and opened again keeps it, and the
    // format, whatever the new server's sink plays (here 16-bit 44.1 kHz), which converts; the track goes
    // on at its pitch.
    void anOutputOpenedAgainKeepsItsRate()
    {
        QVERIFY2(BASS_Init(-1, 44100, 0, nullptr, nullptr), qPrintable(QString::number(BASS_ErrorGetCode())));
        const std::string path = m_dir.filePath(QStringLiteral("a1k-long.wav")).toStdString();
        QVERIFY(enginefixtures::writeAudio(path, enginefixtures::Format::Wav, 44100, 2,
                                           enginefixtures::sine(44100, 2, 20 * 44100, 1000, 16000)));
        const DWORD h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0);
        QVERIFY(h);
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        QVERIFY2(m_listener.waitLoud(soundserver::nowNs(), 5000, 4000) > 0, "the track is not heard");

        const soundserver::SinkSpec other {44100, "s16le"};
        m_listener.stop();
        m_daemon = std::make_unique<soundserver::PulseDaemon>(m_dir.path().toStdString(), other);
        std::string why;
        QVERIFY2(m_daemon->start(why), why.c_str());
        QVERIFY2(m_listener.start(why, other), why.c_str());
        const int64_t since = soundserver::nowNs();
        QVERIFY2(m_listener.waitLoud(since, 10000, 4000) > 0, "not heard again on the new server");
        QThread::msleep(600);
        QVERIFY2(sinkInputs().contains(kSinkSpecShown), qPrintable(sinkInputs()));
        DWORD rate = 0;
        BOOL floating = FALSE;
        QVERIFY(ZenthraEngine_GetOutputFormat(&rate, &floating));
        QCOMPARE(rate, DWORD(48000));
        QCOMPARE(floating, TRUE);

        const auto heard = m_listener.recordingSince(since);
        size_t start = 0;
        while (2 * start < heard.samples.size() && std::abs(heard.samples[2 * start]) < 4000)
            ++start;
        const size_t from = start + 2205;
        QVERIFY(heard.samples.size() >= 2 * (from + 8820));
        const double frequency = enginefixtures::crossingFrequency(heard.samples, from, 8820, 44100);
        QVERIFY2(std::abs(frequency - 1000) < 1, qPrintable(QStringLiteral("heard at %1 Hz").arg(frequency)));
    }
};

QTEST_GUILESS_MAIN(TstSoundServerFormat)
#include "tst_soundserverformat.moc"
