// tst_engineplayback.cpp: the engine's C interface driven through its mixer with no device: transport, positions, volume, mixing, errors.
#include "audioengine.h"
#include "audiofixtures.h"
#include "decoder.h"
#include "stream.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <limits>

using enginefixtures::Format;
Q_DECLARE_METATYPE(Format)

namespace {

constexpr int kOutRate = 44100;
// A play and a seek fade in over the output's first frames after them, and a stop fades out over the
// frames after it (tst_enginelistening measures how smoothly): the frames compared with the file as it
// is are those after the fade.
const int64_t kFade = zenthra::engine::fadeFrames(kOutRate);

// Pulls `frames` of mixed output the way the device would, letting the streams' workers keep up between
// blocks (a block is well under what it reads ahead).
std::vector<int16_t> render(int64_t frames)
{
    std::vector<int16_t> out(static_cast<size_t>(frames * 2));
    for (int64_t done = 0; done < frames;) {
        const int64_t n = std::min<int64_t>(2048, frames - done);
        ZenthraEngine_WaitBuffered();
        ZenthraEngine_Render(out.data() + done * 2, static_cast<DWORD>(n));
        done += n;
    }
    return out;
}

// Whether `out` is `straight` from sample `from` on, scaled by `volume`, give or take the dither: a
// sample that falls between two of the output's steps (a lossy file's, or one scaled by the volume) is
// dithered to one of the steps around it, less than one and a half steps from its exact value.  A
// sample from elsewhere in the file differs by far more.  A 16-bit file at full volume comes out
// exactly (`exact`).
bool sameWithinDither(const std::vector<int16_t> &out, const std::vector<double> &straight, size_t from,
                      double volume, bool exact = false)
{
    if (straight.size() < from + out.size())
        return false;
    for (size_t i = 0; i < out.size(); ++i) {
        const double expected = straight[from + i] * volume;
        if (exact ? out[i] != expected : std::abs(out[i] - expected) >= 1.5) {
            qWarning("sample %zu: %d where the file has %g", i, out[i], expected);
            return false;
        }
    }
    return true;
}

// The volume at which a lossy file is compared with its straight decode: the MP3 encoder's output
// goes beyond full scale here and there (a fifth beyond, on the busy signal), where the mixer's
// limiter turns everything down for a while.  Played lower, nothing reaches the limiter.
constexpr double kLossyVolume = 0.4;

std::vector<double> decodeAll(const std::string &path)
{
    zenthra::engine::OpenError error {};
    auto d = zenthra::engine::openDecoder(path.c_str(), error);
    std::vector<double> all;
    if (!d)
        return all;
    // In steps of the output's 16 bits, neither rounded nor clipped.
    std::vector<float> buf(4096 * static_cast<size_t>(d->channels()));
    for (long got; (got = d->read(buf.data(), 4096)) > 0;)
        for (long i = 0; i < got * d->channels(); ++i)
            all.push_back(buf[static_cast<size_t>(i)] * 32768.0);
    return all;
}

int openDescriptors()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

// Lowers the soft limit of open descriptors for as long as it lives.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = std::min(limit, m_saved.rlim_max);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved {};
};

// What a stereo render holds after the fade at its start.
std::vector<int16_t> afterFade(const std::vector<int16_t> &stereo)
{
    return std::vector<int16_t>(stereo.begin() + std::min<int64_t>(2 * kFade, static_cast<int64_t>(stereo.size())), stereo.end());
}

bool allZero(const std::vector<int16_t> &v)
{
    return std::all_of(v.begin(), v.end(), [](int16_t s) { return s == 0; });
}

// Positive-going zero crossings per second of the left channel.
double frequencyOf(const std::vector<int16_t> &stereo, int rate)
{
    int crossings = 0;
    int first = -1;
    int last = -1;
    const int frames = static_cast<int>(stereo.size() / 2);
    for (int i = 1; i < frames; ++i)
        if (stereo[2 * (i - 1)] < 0 && stereo[2 * i] >= 0) {
            if (first < 0)
                first = i;
            last = i;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * static_cast<double>(rate) / (last - first) : 0.0;
}

} // namespace

class TstEnginePlayback : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    std::string write(const QString &name, Format format, int rate, int channels, const std::vector<int16_t> &samples)
    {
        const std::string path = m_dir.filePath(name).toStdString();
        if (!QFile::exists(QString::fromStdString(path)))
            enginefixtures::writeAudio(path, format, rate, channels, samples);
        return path;
    }
    std::string numbered(double seconds)
    {
        return write(QStringLiteral("numbered-%1.wav").arg(seconds), Format::Wav, kOutRate, 2,
                     enginefixtures::frameNumbered(static_cast<int64_t>(seconds * kOutRate)));
    }
    DWORD open(const std::string &path)
    {
        const DWORD h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0);
        if (h == 0)
            qWarning("stream of %s not created: code %d", path.c_str(), BASS_ErrorGetCode());
        return h;
    }

private slots:
    void init() { QVERIFY(ZenthraEngine_InitNoDevice(kOutRate)); }
    void cleanup()
    {
        ZenthraEngine_Free();
        BASS_SetVolume(100); // answers "not initialised"; keeps no state between tests
    }

    void samplesAfterASeekEqualAStraightDecode_data()
    {
        QTest::addColumn<Format>("format");
        QTest::newRow("wav") << Format::Wav;
        QTest::newRow("flac") << Format::Flac;
        QTest::newRow("ogg vorbis") << Format::Vorbis;
        QTest::newRow("mp3 variable bitrate") << Format::Mp3Vbr;
    }

    // What the mixer plays after BASS_ChannelSetPosition is the straight decode from that frame on,
    // and the position then reports exactly the frames heard since.
    void samplesAfterASeekEqualAStraightDecode()
    {
        QFETCH(Format, format);
        const std::string path = write(QStringLiteral("busy-%1").arg(int(format)), format, kOutRate, 2, enginefixtures::busySignal(kOutRate, 2, 3 * kOutRate));
        const std::vector<double> straight = decodeAll(path);
        QVERIFY(!straight.empty());
        const DWORD h = open(path);
        QVERIFY(h);
        // Lossless 16-bit files come out bit for bit; lossy ones within the dither.
        const bool lossless = format == Format::Wav || format == Format::Flac;
        const double volume = lossless ? 1.0 : kLossyVolume;
        QVERIFY(BASS_SetVolume(static_cast<DWORD>(volume * 100)));
        render(kOutRate / 50); // the change's ramp runs out before the track plays
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        const auto head = render(3000);
        QVERIFY(sameWithinDither(afterFade(head), straight, static_cast<size_t>(2 * kFade), volume, lossless));

        for (int64_t target : {int64_t {2 * kOutRate + 1153}, int64_t {577}, int64_t {kOutRate}}) {
            QVERIFY(BASS_ChannelSetPosition(h, static_cast<QWORD>(target) * 4));
            QCOMPARE(BASS_ErrorGetCode(), BASS_OK);
            const auto after = render(5000);
            QVERIFY2(sameWithinDither(afterFade(after), straight, static_cast<size_t>((target + kFade) * 2), volume, lossless),
                     qPrintable(QStringLiteral("after a seek to frame %1").arg(target)));
            QCOMPARE(BASS_ChannelGetPosition(h), static_cast<QWORD>(target + 5000) * 4);
        }
    }

    // The position is what has been heard, not what the stream's worker has read ahead.  A stop fades
    // the stream out over the frames after it, which count as heard: from the stop on, the position is
    // the first frame after them, the stream is silent once they are played, and playing again goes on
    // from that frame.
    void stopKeepsThePositionAndPlayGoesOnFromIt()
    {
        const DWORD h = open(numbered(2.0));
        QVERIFY(h);
        QCOMPARE(BASS_ChannelGetPosition(h), QWORD {0});
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        auto out = render(1000);
        QVERIFY(enginefixtures::frameIndex(out[0], out[1]) != 0); // faded in
        QCOMPARE(enginefixtures::frameIndex(out[2 * kFade], out[2 * kFade + 1]), kFade);
        QCOMPARE(enginefixtures::frameIndex(out[1998], out[1999]), 999);
        ZenthraEngine_WaitBuffered();
        QCOMPARE(BASS_ChannelGetPosition(h), QWORD {1000 * 4});

        const QWORD stoppedAt = static_cast<QWORD>(1000 + kFade) * 4;
        QVERIFY(BASS_ChannelStop(h));
        QCOMPARE(BASS_ChannelGetPosition(h), stoppedAt); // before its fade-out is played
        const auto tail = render(3000);
        QVERIFY2(std::abs(tail[0] - 1001) <= 1, qPrintable(QString::number(tail[0]))); // frame 1000, barely turned down
        QVERIFY(!allZero(std::vector<int16_t>(tail.begin() + 2 * (kFade - 1), tail.begin() + 2 * kFade)));
        QVERIFY(allZero(afterFade(tail)));
        QCOMPARE(BASS_ChannelGetPosition(h), stoppedAt);
        QVERIFY(BASS_ChannelStop(h)); // stopping a stopped stream is harmless
        QCOMPARE(BASS_ChannelGetPosition(h), stoppedAt);

        QVERIFY(BASS_ChannelPlay(h, FALSE));
        QVERIFY(BASS_ChannelPlay(h, FALSE)); // playing a playing stream changes nothing
        out = render(kFade + 10);
        QCOMPARE(enginefixtures::frameIndex(out[2 * kFade], out[2 * kFade + 1]), 1000 + 2 * kFade);
        QCOMPARE(BASS_ChannelGetPosition(h), stoppedAt + static_cast<QWORD>(kFade + 10) * 4);
    }

    // A stream holds its file open only while it plays: added, stopped or ended it holds none, and once
    // opened again it goes on from exactly where it was.
    void onlyPlayingStreamsHoldTheirFileOpen()
    {
        const std::string wav = numbered(2.0);
        const std::string mp3 = write("held.mp3", Format::Mp3Vbr, kOutRate, 2, enginefixtures::busySignal(kOutRate, 2, 3 * kOutRate));
        const std::string ogg = write("held.ogg", Format::Vorbis, kOutRate, 2, enginefixtures::busySignal(kOutRate, 2, 3 * kOutRate));
        const int before = openDescriptors();
        std::vector<DWORD> added;
        for (int i = 0; i < 20; ++i)
            for (const std::string *path : {&wav, &mp3, &ogg})
                added.push_back(open(*path));
        QVERIFY(std::all_of(added.begin(), added.end(), [](DWORD h) { return h != 0; }));
        // MP3s are read through for their length on the engine's own threads, each file closed before its
        // length is known: once a position past an hour is refused for every one, no file is open.
        const auto lengthKnown = [](DWORD h) {
            return !BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, 3600.0f)) && BASS_ErrorGetCode() == BASS_ERROR_POSITION;
        };
        for (size_t i = 1; i < added.size(); i += 3)
            QTRY_VERIFY_WITH_TIMEOUT(lengthKnown(added[i]), 20000);
        QCOMPARE(openDescriptors(), before);

        const DWORD h[3] = {added[0], added[1], added[2]};
        for (DWORD s : h)
            QVERIFY(BASS_ChannelPlay(s, FALSE));
        render(kOutRate / 2);
        QCOMPARE(openDescriptors(), before + 3);
        for (DWORD s : h)
            QVERIFY(BASS_ChannelStop(s));
        render(kFade); // a stream lets go of its file once its fade-out is played
        QTRY_COMPARE_WITH_TIMEOUT(openDescriptors(), before, 10000);
        // The three together went beyond full scale, and the limiter turned them down: a second of
        // silence lets its gain come back, so that what plays next is heard as the file holds it.
        render(kOutRate);

        // Played again after it was closed: the next frame after the stop's fade-out, and for a
        // compressed file the samples a straight decode gives there.
        const int64_t resumed = kOutRate / 2 + kFade;
        QCOMPARE(BASS_ChannelGetPosition(h[0]), static_cast<QWORD>(resumed) * 4);
        QVERIFY(BASS_ChannelPlay(h[0], FALSE));
        auto out = render(2 * kFade);
        QCOMPARE(enginefixtures::frameIndex(out[2 * kFade], out[2 * kFade + 1]), resumed + kFade);
        QVERIFY(BASS_ChannelStop(h[0]));
        QVERIFY(BASS_SetVolume(static_cast<DWORD>(kLossyVolume * 100)));
        render(kOutRate / 50); // the change's ramp runs out before the next track plays
        for (int k = 1; k < 3; ++k) {
            const std::vector<double> straight = decodeAll(k == 1 ? mp3 : ogg);
            QVERIFY(BASS_ChannelPlay(h[k], FALSE));
            out = render(3000);
            QVERIFY2(sameWithinDither(afterFade(out), straight, static_cast<size_t>(2 * (resumed + kFade)), kLossyVolume),
                     k == 1 ? "mp3" : "ogg");
            QVERIFY(BASS_ChannelStop(h[k]));
        }

        // One that plays to its end lets go of its file too.
        QVERIFY(BASS_ChannelPlay(h[0], TRUE));
        render(3 * kOutRate);
        QTRY_COMPARE_WITH_TIMEOUT(openDescriptors(), before, 10000);
        QCOMPARE(BASS_ChannelGetPosition(h[0]), QWORD {2 * kOutRate * 4});
        QCOMPARE(ZenthraEngine_GetUnderruns(), QWORD {0});
    }

    // A track list far longer than the process may hold files open: every track is added, sixteen play
    // without a gap, and the process can still open files of its own.
    void moreTracksThanDescriptorsCanBeAddedAndPlayed()
    {
        const std::string wav = numbered(2.0);
        const std::string mp3 = write("many.mp3", Format::Mp3Cbr, kOutRate, 2, enginefixtures::busySignal(kOutRate, 2, 2 * kOutRate));
        std::vector<DWORD> added;
        {
            const DescriptorLimit limit(static_cast<rlim_t>(openDescriptors() + 64));
            for (int i = 0; i < 600; ++i) {
                added.push_back(open(i % 2 ? mp3 : wav));
                QVERIFY2(added.back() != 0, qPrintable(QStringLiteral("track %1: code %2").arg(i).arg(BASS_ErrorGetCode())));
            }
            for (size_t i = 0; i < 16; ++i)
                QVERIFY(BASS_ChannelPlay(added[i * 37], FALSE));
            const auto out = render(kOutRate);
            QVERIFY(!allZero(out));
            QCOMPARE(ZenthraEngine_GetUnderruns(), QWORD {0});
            for (size_t i = 0; i < 16; ++i)
                QCOMPARE(BASS_ChannelGetPosition(added[i * 37]), QWORD {kOutRate * 4});
            QFile own(m_dir.filePath("own.txt"));
            QVERIFY(own.open(QIODevice::WriteOnly));
        }
    }

    void aStreamThatEndedPlaysAgainFromTheStart()
    {
        const DWORD h = open(numbered(0.1));
        QVERIFY(h);
        const QWORD length = 4410 * 4;
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        auto out = render(6000);
        QCOMPARE(enginefixtures::frameIndex(out[2 * 4409], out[2 * 4409 + 1]), 4409);
        QVERIFY(allZero(std::vector<int16_t>(out.begin() + 2 * 4410, out.end())));
        QCOMPARE(BASS_ChannelGetPosition(h), length);
        QCOMPARE(ZenthraEngine_GetUnderruns(), QWORD {0}); // the end of a file is not a gap

        QVERIFY(BASS_ChannelPlay(h, FALSE));
        out = render(2 * kFade);
        QCOMPARE(enginefixtures::frameIndex(out[2 * kFade], out[2 * kFade + 1]), kFade);
    }

    // A seek once a track has ended is where the next play goes on from, and does not play it by itself:
    // asked at once after the end was heard (before the stream's worker has seen it), or once the stream
    // has let go of its file.
    void aSeekAfterTheEndIsWhereTheNextPlayGoes_data()
    {
        QTest::addColumn<bool>("closedFirst");
        QTest::newRow("right after the end") << false;
        QTest::newRow("once closed") << true;
    }
    void aSeekAfterTheEndIsWhereTheNextPlayGoes()
    {
        QFETCH(bool, closedFirst);
        const std::string path = numbered(0.1);
        const int before = openDescriptors();
        const DWORD h = open(path);
        QVERIFY(h);
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        render(6000);
        if (closedFirst)
            QTRY_COMPARE_WITH_TIMEOUT(openDescriptors(), before, 10000);
        QVERIFY(BASS_ChannelSetPosition(h, 1000 * 4));
        QCOMPARE(BASS_ChannelGetPosition(h), QWORD {1000 * 4});
        QVERIFY(allZero(render(3000)));
        QCOMPARE(BASS_ChannelGetPosition(h), QWORD {1000 * 4});

        QVERIFY(BASS_ChannelPlay(h, FALSE));
        const auto out = render(2 * kFade);
        QCOMPARE(enginefixtures::frameIndex(out[2 * kFade], out[2 * kFade + 1]), 1000 + kFade);
    }

    void restartPlaysFromTheBeginning()
    {
        const DWORD h = open(numbered(1.0));
        QVERIFY(h);
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        render(5000);
        QVERIFY(BASS_ChannelPlay(h, TRUE));
        const auto out = render(kFade + 10); // the old position fading out as the start fades in
        QCOMPARE(enginefixtures::frameIndex(out[2 * kFade], out[2 * kFade + 1]), kFade);
        QCOMPARE(BASS_ChannelGetPosition(h), static_cast<QWORD>(kFade + 10) * 4);
    }

    void streamsPlayingAtOnceAreSummed()
    {
        const auto a = enginefixtures::sine(kOutRate, 2, kOutRate / 2, 440, 9000);
        const auto b = enginefixtures::sine(kOutRate, 2, kOutRate / 2, 660, 7000);
        const DWORD ha = open(write("sum-a.wav", Format::Wav, kOutRate, 2, a));
        const DWORD hb = open(write("sum-b.wav", Format::Wav, kOutRate, 2, b));
        QVERIFY(ha && hb);
        QVERIFY(ha != hb);
        QVERIFY(BASS_ChannelPlay(ha, FALSE));
        QVERIFY(BASS_ChannelPlay(hb, FALSE));
        const auto out = render(4000);
        for (size_t i = 2 * kFade; i < out.size(); ++i)
            QCOMPARE(out[i], static_cast<int16_t>(a[i] + b[i]));
    }

    void volumeScalesTheMixedOutputLinearly_data()
    {
        QTest::addColumn<DWORD>("volume");
        QTest::newRow("full") << DWORD {100};
        QTest::newRow("half") << DWORD {50};
        QTest::newRow("a tenth") << DWORD {10};
        QTest::newRow("silent") << DWORD {0};
    }

    // Within the dither: a sample that falls between two steps is dithered to one of them, within one
    // and a half steps of its exact value.
    void volumeScalesTheMixedOutputLinearly()
    {
        QFETCH(DWORD, volume);
        const auto a = enginefixtures::sine(kOutRate, 2, kOutRate / 2, 440, 20000);
        const DWORD h = open(write("volume.wav", Format::Wav, kOutRate, 2, a));
        QVERIFY(h);
        QVERIFY(BASS_SetVolume(volume));
        render(kOutRate / 50); // the change's ramp runs out before the track plays
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        const auto out = render(2000);
        for (size_t i = 2 * kFade; i < out.size(); ++i)
            QVERIFY(std::abs(out[i] - a[i] * static_cast<double>(volume) / 100.0) < 1.5);
    }

    void positionsConvertAtTheStreamsOwnRateAndChannels_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("mono 22050") << 22050 << 1;
        QTest::newRow("stereo 44100") << 44100 << 2;
        QTest::newRow("stereo 48000") << 48000 << 2;
        QTest::newRow("six channels 8000") << 8000 << 6;
    }

    void positionsConvertAtTheStreamsOwnRateAndChannels()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        const DWORD h = open(write(QStringLiteral("conv-%1-%2.wav").arg(rate).arg(channels), Format::Wav, rate, channels,
                                   enginefixtures::sine(rate, channels, 3 * rate, 300, 1000)));
        QVERIFY(h);
        const QWORD second = static_cast<QWORD>(rate) * channels * 2;
        QCOMPARE(BASS_ChannelSeconds2Bytes(h, 1.0f), second);
        QCOMPARE(BASS_ChannelSeconds2Bytes(h, 12.0f), 12 * second); // beyond the end converts too
        QCOMPARE(BASS_ChannelBytes2Seconds(h, second), 1.0);
        // Whole frames: a byte count inside a frame is the frame it is in.
        QCOMPARE(BASS_ChannelBytes2Seconds(h, second + static_cast<QWORD>(channels) * 2 - 1), 1.0 + 0.0 * rate);
        QCOMPARE(BASS_ChannelBytes2Seconds(h, static_cast<QWORD>(channels) * 2 * 3), 3.0 / rate);
        QVERIFY(BASS_ChannelSetPosition(h, 2 * second + 1));
        QCOMPARE(BASS_ChannelGetPosition(h), 2 * second);
    }

    // A file at another rate is converted: a 440 Hz tone at 22050 Hz is still 440 Hz at the output, and
    // its position runs at its own rate.
    void aStreamAtAnotherRateKeepsItsPitchAndItsLength()
    {
        const int rate = 22050;
        const DWORD h = open(write("low.wav", Format::Wav, rate, 1, enginefixtures::sine(rate, 1, rate, 440, 12000)));
        QVERIFY(h);
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        const auto out = render(kOutRate / 2);
        QVERIFY(std::abs(frequencyOf(out, kOutRate) - 440.0) < 1.0);
        ZenthraEngine_WaitBuffered();
        const double heard = BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h));
        QVERIFY2(std::abs(heard - 0.5) < 0.001, qPrintable(QString::number(heard)));
        const auto rest = render(kOutRate); // the other half second, then silence
        QCOMPARE(BASS_ChannelGetPosition(h), QWORD {static_cast<QWORD>(rate) * 2});
        QVERIFY(!allZero(std::vector<int16_t>(rest.begin(), rest.begin() + kOutRate / 2 - 200)));
        QVERIFY(allZero(std::vector<int16_t>(rest.begin() + kOutRate + 200, rest.end())));
        QCOMPARE(ZenthraEngine_GetUnderruns(), QWORD {0});
    }

    void refusedCallsAnswerTheirCodeAndChangeNothing_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("code");
        QTest::newRow("missing file") << "create missing" << BASS_ERROR_FILEOPEN;
        QTest::newRow("a folder") << "create folder" << BASS_ERROR_FILEOPEN;
        QTest::newRow("a text file") << "create text" << BASS_ERROR_FILEFORM;
        QTest::newRow("an empty file") << "create empty" << BASS_ERROR_FILEFORM;
        QTest::newRow("a memory stream") << "create mem" << BASS_ERROR_NOTAVAIL;
        QTest::newRow("play a bad handle") << "play bad" << BASS_ERROR_HANDLE;
        QTest::newRow("play handle 0") << "play zero" << BASS_ERROR_HANDLE;
        QTest::newRow("stop a bad handle") << "stop bad" << BASS_ERROR_HANDLE;
        QTest::newRow("position of a bad handle") << "position bad" << BASS_ERROR_HANDLE;
        QTest::newRow("seconds of a bad handle") << "bytes2seconds bad" << BASS_ERROR_HANDLE;
        QTest::newRow("seek to the end") << "seek end" << BASS_ERROR_POSITION;
        QTest::newRow("seek beyond the end") << "seek beyond" << BASS_ERROR_POSITION;
        QTest::newRow("seek to -1 as an unsigned") << "seek all ones" << BASS_ERROR_POSITION;
        QTest::newRow("negative seconds") << "seconds negative" << BASS_ERROR_ILLPARAM;
        QTest::newRow("not-a-number seconds") << "seconds nan" << BASS_ERROR_ILLPARAM;
        QTest::newRow("infinite seconds") << "seconds infinite" << BASS_ERROR_ILLPARAM;
        QTest::newRow("seconds too large for bytes") << "seconds huge" << BASS_ERROR_ILLPARAM;
        QTest::newRow("volume above 100") << "volume 101" << BASS_ERROR_ILLPARAM;
        QTest::newRow("a second init") << "init again" << BASS_ERROR_ALREADY;
        QTest::newRow("no init: create") << "uninit create" << BASS_ERROR_INIT;
        QTest::newRow("no init: play") << "uninit play" << BASS_ERROR_INIT;
        QTest::newRow("no init: volume") << "uninit volume" << BASS_ERROR_INIT;
        QTest::newRow("no init: position") << "uninit position" << BASS_ERROR_INIT;
        QTest::newRow("a handle from before the engine was restarted") << "stale handle" << BASS_ERROR_HANDLE;
    }

    void refusedCallsAnswerTheirCodeAndChangeNothing()
    {
        QFETCH(QString, call);
        QFETCH(int, code);
        const std::string good = numbered(1.0);
        const DWORD h = open(good);
        QVERIFY(h);
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        render(1234);
        QVERIFY(BASS_ChannelStop(h));
        render(kFade); // its fade-out
        const QWORD before = BASS_ChannelGetPosition(h);
        QCOMPARE(before, static_cast<QWORD>(1234 + kFade) * 4);
        const QString text = m_dir.filePath("notes.txt");
        {
            QFile f(text);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Phrase one\r\nPhrase two\r\n");
            QFile e(m_dir.filePath("empty.wav"));
            QVERIFY(e.open(QIODevice::WriteOnly));
        }
        const QWORD allOnes = std::numeric_limits<QWORD>::max();
        bool failedAsExpected = false; // the call's failure value
        if (call == "create missing")
            failedAsExpected = BASS_StreamCreateFile(FALSE, m_dir.filePath("nope.mp3").toLocal8Bit().constData(), 0, 0, 0) == 0;
        else if (call == "create folder")
            failedAsExpected = BASS_StreamCreateFile(FALSE, m_dir.path().toLocal8Bit().constData(), 0, 0, 0) == 0;
        else if (call == "create text")
            failedAsExpected = BASS_StreamCreateFile(FALSE, text.toLocal8Bit().constData(), 0, 0, 0) == 0;
        else if (call == "create empty")
            failedAsExpected = BASS_StreamCreateFile(FALSE, m_dir.filePath("empty.wav").toLocal8Bit().constData(), 0, 0, 0) == 0;
        else if (call == "create mem")
            failedAsExpected = BASS_StreamCreateFile(TRUE, good.c_str(), 0, 100, 0) == 0;
        else if (call == "play bad")
            failedAsExpected = BASS_ChannelPlay(h + 1000, FALSE) == FALSE;
        else if (call == "play zero")
            failedAsExpected = BASS_ChannelPlay(0, FALSE) == FALSE;
        else if (call == "stop bad")
            failedAsExpected = BASS_ChannelStop(h + 1) == FALSE;
        else if (call == "position bad")
            failedAsExpected = BASS_ChannelGetPosition(h + 1) == allOnes;
        else if (call == "bytes2seconds bad")
            failedAsExpected = BASS_ChannelBytes2Seconds(h + 1, 4) < 0;
        else if (call == "seek end")
            failedAsExpected = BASS_ChannelSetPosition(h, 44100 * 4) == FALSE;
        else if (call == "seek beyond")
            failedAsExpected = BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, 11.0f)) == FALSE;
        else if (call == "seek all ones")
            failedAsExpected = BASS_ChannelSetPosition(h, allOnes) == FALSE;
        else if (call == "seconds negative")
            failedAsExpected = BASS_ChannelSeconds2Bytes(h, -10.0f) == allOnes;
        else if (call == "seconds nan")
            failedAsExpected = BASS_ChannelSeconds2Bytes(h, std::numeric_limits<float>::quiet_NaN()) == allOnes;
        else if (call == "seconds infinite")
            failedAsExpected = BASS_ChannelSeconds2Bytes(h, std::numeric_limits<float>::infinity()) == allOnes;
        else if (call == "seconds huge")
            failedAsExpected = BASS_ChannelSeconds2Bytes(h, 3e38f) == allOnes;
        else if (call == "volume 101")
            failedAsExpected = BASS_SetVolume(101) == FALSE;
        else if (call == "init again")
            failedAsExpected = BASS_Init(-1, 44100, 0, nullptr, nullptr) == FALSE;
        else if (call.startsWith("uninit") || call == "stale handle") {
            QVERIFY(ZenthraEngine_Free());
            if (call == "stale handle") {
                QVERIFY(ZenthraEngine_InitNoDevice(kOutRate));
                const DWORD fresh = open(good);
                QVERIFY(fresh != 0 && fresh != h); // handles are never reused
                failedAsExpected = BASS_ChannelPlay(h, FALSE) == FALSE;
            } else if (call == "uninit create")
                failedAsExpected = BASS_StreamCreateFile(FALSE, good.c_str(), 0, 0, 0) == 0;
            else if (call == "uninit play")
                failedAsExpected = BASS_ChannelPlay(h, FALSE) == FALSE;
            else if (call == "uninit volume")
                failedAsExpected = BASS_SetVolume(50) == FALSE;
            else if (call == "uninit position")
                failedAsExpected = BASS_ChannelGetPosition(h) == allOnes;
            QCOMPARE(BASS_ErrorGetCode(), code);
            QVERIFY(failedAsExpected);
            return;
        } else
            QFAIL("unknown call in the table");
        QCOMPARE(BASS_ErrorGetCode(), code);
        QVERIFY(failedAsExpected);

        // Nothing changed: the stream is where it was, stopped, at full volume, and a good call clears the code.
        QCOMPARE(BASS_ChannelGetPosition(h), before);
        QCOMPARE(BASS_ErrorGetCode(), BASS_OK);
        QVERIFY(allZero(render(500)));
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        const auto out = render(kFade + 1);
        QCOMPARE(enginefixtures::frameIndex(out[2 * kFade], out[2 * kFade + 1]), 1234 + 2 * kFade);
    }

    void initRefusesDevicesThatDoNotExist()
    {
        QVERIFY(ZenthraEngine_Free());
        QVERIFY(!BASS_Init(7, 44100, 0, nullptr, nullptr));
        QCOMPARE(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
        QVERIFY(!BASS_Init(-1, 0, 0, nullptr, nullptr));
        QCOMPARE(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);

        // No usable driver: the output cannot start, and later calls say the engine is not initialised.
        const QByteArray saved = qgetenv("SDL_AUDIODRIVER");
        qputenv("SDL_AUDIODRIVER", "no-such-driver");
        const BOOL ok = BASS_Init(-1, 44100, 0, nullptr, nullptr);
        const int code = BASS_ErrorGetCode();
        qputenv("SDL_AUDIODRIVER", saved);
        QVERIFY(!ok);
        QCOMPARE(code, BASS_ERROR_DRIVER);
        QCOMPARE(BASS_StreamCreateFile(FALSE, numbered(1.0).c_str(), 0, 0, 0), DWORD {0});
        QCOMPARE(BASS_ErrorGetCode(), BASS_ERROR_INIT);

        // The real device (SDL's dummy driver here) starts, and a second init is refused.
        QVERIFY(BASS_Init(-1, 44100, 0, nullptr, nullptr));
        QCOMPARE(BASS_ErrorGetCode(), BASS_OK);
        QVERIFY(!ZenthraEngine_Render(nullptr, 0));
        QCOMPARE(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    }

    void versionIsTwoPointThreeUnlessATestSaysOtherwise()
    {
        QCOMPARE(BASS_GetVersion() >> 16, DWORD {0x0203});
        ZenthraEngine_SetReportedVersion(0x02040000);
        QCOMPARE(BASS_GetVersion(), DWORD {0x02040000});
        ZenthraEngine_SetReportedVersion(ZENTHRA_ENGINE_VERSION);
        QCOMPARE(BASS_GetVersion() >> 16, DWORD {0x0203});
    }
};

QTEST_GUILESS_MAIN(TstEnginePlayback)
#include "tst_engineplayback.moc"
