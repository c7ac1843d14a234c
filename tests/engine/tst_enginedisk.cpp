// tst_enginedisk.cpp: what the listener would hear, captured with SDL's disk driver: pitch, mixing, volume, stop, resume, seek.
#include "audioengine.h"
#include "audiofixtures.h"
#include "stream.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>
#include <numbers>

using enginefixtures::Format;

namespace {

constexpr int kRate = 44100;
// A play and a seek fade in over this many output frames, a stop fades out over as many.
const int64_t kFade = zenthra::engine::fadeFrames(kRate);
// A fade's first and last frames are so nearly silent, or so nearly whole, that in a capture they cannot
// be told from silence or from the frame itself (a frame of the file's first second, whose left sample is
// a few hundred, comes out whole at 0.999 of its level): where a fade begins and ends is seen to within
// this many frames.  tst_engineplayback and tst_mixerrewind follow every frame where the change point is
// known.
constexpr int64_t kFadeBlur = 10;

// The left sample frame `index` of frameNumbered() audio holds.
int ownLeft(int64_t index) { return 1 + static_cast<int>(index % 16384); }

// Goertzel power of `freq` in the left channel of a stereo capture.
double powerAt(const std::vector<int16_t> &stereo, size_t fromFrame, size_t frames, double freq)
{
    const double w = 2 * std::numbers::pi * freq / kRate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = fromFrame; i < fromFrame + frames; ++i) {
        const double s0 = stereo[2 * i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - coeff * s1 * s2) / (static_cast<double>(frames) * frames);
}

// Amplitude (of full scale) of `freq` in the left channel, through a four-term Blackman-Harris window,
// whose side lobes keep a loud tone elsewhere from showing at `freq` above -92 dB.
double windowedLevel(const std::vector<int16_t> &stereo, size_t fromFrame, size_t frames, double freq)
{
    const double w = 2 * std::numbers::pi * freq / kRate;
    double re = 0, im = 0, sum = 0;
    for (size_t i = 0; i < frames; ++i) {
        const double x = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(frames - 1);
        const double win = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        const double v = win * stereo[2 * (fromFrame + i)] / 32768.0;
        re += v * std::cos(w * static_cast<double>(i));
        im -= v * std::sin(w * static_cast<double>(i));
        sum += win;
    }
    return 2 * std::hypot(re, im) / sum;
}

double decibels(double amplitude) { return 20 * std::log10(std::max(amplitude, 1e-12)); }

int peakOf(const std::vector<int16_t> &stereo, size_t fromFrame, size_t frames)
{
    int peak = 0;
    for (size_t i = 2 * fromFrame; i < 2 * (fromFrame + frames) && i < stereo.size(); ++i)
        peak = std::max(peak, std::abs(int(stereo[i])));
    return peak;
}

} // namespace

class TstEngineDisk : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_capture;

    std::string fixture(const QString &name, const std::vector<int16_t> &samples, int rate = kRate, int channels = 2)
    {
        const std::string path = m_dir.filePath(name).toStdString();
        if (!QFile::exists(QString::fromStdString(path)))
            enginefixtures::writeAudio(path, Format::Wav, rate, channels, samples);
        return path;
    }
    std::string numbered() { return fixture("numbered.wav", enginefixtures::frameNumbered(13 * kRate)); }

    // Waits (in real time, as the device plays) until the stream has been heard up to `frame`.
    bool waitHeard(DWORD h, int64_t frame, int channels = 2)
    {
        QElapsedTimer t;
        t.start();
        while (BASS_ChannelGetPosition(h) < static_cast<QWORD>(frame) * channels * 2) {
            if (t.elapsed() > 5000)
                return false;
            QThread::msleep(2);
        }
        return true;
    }
    // Lets the device play on for about `ms` milliseconds.
    static void playOn(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

    // Closes the device, so the whole capture is in the file, and reads it.
    std::vector<int16_t> finishCapture()
    {
        ZenthraEngine_Free();
        QFile f(m_capture);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = f.readAll();
        std::vector<int16_t> samples(static_cast<size_t>(bytes.size()) / 2);
        std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
        return samples;
    }

    // The frame indexes heard, in order, with -1 for silence, from a capture of frame-numbered audio.
    static std::vector<int64_t> heardIndexes(const std::vector<int16_t> &capture)
    {
        std::vector<int64_t> out(capture.size() / 2);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = (capture[2 * i] == 0 && capture[2 * i + 1] == 0) ? -1
                                                                       : enginefixtures::frameIndex(capture[2 * i], capture[2 * i + 1]);
        return out;
    }

private slots:
    void init()
    {
        m_capture = m_dir.filePath(QStringLiteral("%1.raw").arg(QTest::currentTestFunction()));
        qputenv("SDL_DISKAUDIOFILE", m_capture.toLocal8Bit());
        QVERIFY2(BASS_Init(-1, kRate, 0, nullptr, nullptr), qPrintable(QString::number(BASS_ErrorGetCode())));
    }
    void cleanup() { ZenthraEngine_Free(); }

    // SDL's disk driver tells no device format of its own and takes what it is asked for: the output is
    // at the rate the engine was started at, in 16 bits, and the capture is in that format (a 1 kHz
    // tone counted at the rate reported is at 1 kHz).
    void theOutputIsWhatTheDiskDriverTakes_data()
    {
        QTest::addColumn<int>("rate");
        QTest::newRow("22.05 kHz") << 22050;
        QTest::newRow("48 kHz") << 48000;
        QTest::newRow("96 kHz") << 96000;
    }
    void theOutputIsWhatTheDiskDriverTakes()
    {
        QFETCH(int, rate);
        ZenthraEngine_Free();
        QVERIFY(BASS_Init(-1, static_cast<DWORD>(rate), 0, nullptr, nullptr));
        DWORD heardRate = 0;
        BOOL floating = TRUE;
        QVERIFY(ZenthraEngine_GetOutputFormat(&heardRate, &floating));
        QCOMPARE(heardRate, DWORD(rate));
        QCOMPARE(floating, FALSE);
        const DWORD h = BASS_StreamCreateFile(FALSE, fixture("a1k.wav", enginefixtures::sine(kRate, 2, kRate, 1000, 16000)).c_str(), 0, 0, 0);
        QVERIFY(h);
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        QVERIFY(waitHeard(h, kRate / 2));
        const auto capture = finishCapture();
        size_t start = 0;
        while (start < capture.size() / 2 && capture[2 * start] == 0)
            ++start;
        const size_t from = start + static_cast<size_t>(rate) / 100;
        const size_t frames = static_cast<size_t>(rate) / 5;
        QVERIFY(capture.size() / 2 >= from + frames);
        const double frequency = enginefixtures::crossingFrequency(capture, from, frames, rate);
        QVERIFY2(std::abs(frequency - 1000) < 5, qPrintable(QString::number(frequency)));
    }

    // A 48 kHz file converted to the 44.1 kHz output keeps its pitch.
    void a440HzStreamComesOutAt440Hz()
    {
        const DWORD h = BASS_StreamCreateFile(FALSE, fixture("a440-48k.wav", enginefixtures::sine(48000, 1, 48000, 440, 16000), 48000, 1).c_str(), 0, 0, 0);
        QVERIFY(h);
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        QVERIFY(waitHeard(h, 48000 * 3 / 10, 1));
        const auto capture = finishCapture();
        size_t start = 0;
        while (start < capture.size() / 2 && capture[2 * start] == 0)
            ++start;
        QVERIFY(capture.size() / 2 >= start + 8192);
        const double at440 = powerAt(capture, start, 8192, 440);
        for (double other : {415.0, 466.0, 880.0})
            QVERIFY2(at440 > 100 * powerAt(capture, start, 8192, other), qPrintable(QString::number(other)));
        // Crossings: 440 Hz within half a hertz.
        QVERIFY(std::abs(enginefixtures::crossingFrequency(capture, start, 8192, kRate) - 440.0) < 0.5);
    }

    // A 96 kHz file brought down to the 44.1 kHz output: its 1 kHz tone is heard at its level, and its
    // 30 kHz tone, which the output cannot carry, is removed rather than folded back to 14.1 kHz.
    void ultrasonicContentDoesNotAliasWhenTheRateIsLowered()
    {
        constexpr int rate = 96000;
        constexpr double amplitude = 0.45 * 32767;
        auto samples = enginefixtures::sine(rate, 1, 2 * rate, 1000, amplitude);
        const auto ultrasonic = enginefixtures::sine(rate, 1, 2 * rate, 30000, amplitude);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(samples[i] + ultrasonic[i]);
        const DWORD h = BASS_StreamCreateFile(FALSE, fixture("alias-96k.wav", samples, rate, 1).c_str(), 0, 0, 0);
        QVERIFY(h);
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        QVERIFY(waitHeard(h, rate * 8 / 10, 1));
        const auto capture = finishCapture();
        size_t start = 0;
        while (start < capture.size() / 2 && capture[2 * start] == 0)
            ++start;
        // Well after the tone's onset (a step has content at every frequency), and before its end.
        constexpr size_t window = 16384;
        const size_t from = start + 4096;
        QVERIFY(capture.size() / 2 >= from + window);
        const double tone = decibels(amplitude / 32768.0);
        const double heard = decibels(windowedLevel(capture, from, window, 1000));
        QVERIFY2(std::abs(heard - tone) < 0.5, qPrintable(QString::number(heard)));
        for (double alias : {kRate - 30000.0, kRate - 30000.0 - 3, kRate - 30000.0 + 3}) {
            const double level = decibels(windowedLevel(capture, from, window, alias)) - tone;
            qInfo("%g Hz: %.1f dB below the 30 kHz tone", alias, -level);
            QVERIFY2(level < -90, qPrintable(QStringLiteral("%1 Hz at %2 dB").arg(alias).arg(level)));
        }
    }

    void twoStreamsMix()
    {
        const DWORD a = BASS_StreamCreateFile(FALSE, fixture("mix-440.wav", enginefixtures::sine(kRate, 2, kRate, 440, 9000)).c_str(), 0, 0, 0);
        const DWORD b = BASS_StreamCreateFile(FALSE, fixture("mix-660.wav", enginefixtures::sine(kRate, 2, kRate, 660, 9000)).c_str(), 0, 0, 0);
        QVERIFY(a && b);
        QVERIFY(BASS_ChannelPlay(a, FALSE));
        QVERIFY(BASS_ChannelPlay(b, FALSE));
        QVERIFY(waitHeard(a, kRate * 3 / 10) && waitHeard(b, kRate * 3 / 10));
        const auto capture = finishCapture();
        // The last 4096 frames heard are surely both playing.
        const size_t frames = capture.size() / 2;
        QVERIFY(frames > 8192);
        const size_t from = frames - 4096 - 512;
        const double p440 = powerAt(capture, from, 4096, 440);
        const double p660 = powerAt(capture, from, 4096, 660);
        const double p550 = powerAt(capture, from, 4096, 550);
        QVERIFY(p440 > 50 * p550);
        QVERIFY(p660 > 50 * p550);
        QVERIFY(std::abs(p440 / p660 - 1.0) < 0.2); // equal loudness in, equal loudness out
        QVERIFY(peakOf(capture, from, 4096) > 12000); // both, summed
    }

    void volume50HalvesTheAmplitude()
    {
        const DWORD h = BASS_StreamCreateFile(FALSE, fixture("vol.wav", enginefixtures::sine(kRate, 2, 2 * kRate, 441, 16000)).c_str(), 0, 0, 0);
        QVERIFY(h);
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        QVERIFY(waitHeard(h, kRate / 5));
        QVERIFY(BASS_SetVolume(50));
        const QWORD changedAt = BASS_ChannelGetPosition(h) / 4;
        QVERIFY(waitHeard(h, static_cast<int64_t>(changedAt) + kRate / 5));
        const auto capture = finishCapture();
        size_t start = 0;
        while (start < capture.size() / 2 && capture[2 * start] == 0)
            ++start;
        const size_t end = capture.size() / 2;
        QCOMPARE(peakOf(capture, start, 2048), 16000);
        // A period or two after the change is surely at half: 8000, give or take the rounding.
        QVERIFY(std::abs(peakOf(capture, end - 2048 - 1024, 2048) - 8000) <= 1);
    }

    // Stop fades the stream out over a few milliseconds, then gives silence; play fades it in again from
    // exactly the frame after the fade-out, which is the position the stop left.
    void stopGivesSilenceAndPlayResumesWhereItWas()
    {
        const DWORD h = BASS_StreamCreateFile(FALSE, numbered().c_str(), 0, 0, 0);
        QVERIFY(h);
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        QVERIFY(waitHeard(h, kRate / 5));
        QVERIFY(BASS_ChannelStop(h));
        const int64_t stoppedAt = static_cast<int64_t>(BASS_ChannelGetPosition(h) / 4);
        playOn(150);
        QCOMPARE(static_cast<int64_t>(BASS_ChannelGetPosition(h) / 4), stoppedAt);
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        QVERIFY(waitHeard(h, stoppedAt + kRate / 10));
        const auto capture = finishCapture();

        const auto stretches = enginefixtures::exactStretches(capture);
        QCOMPARE(stretches.size(), size_t {2});
        const enginefixtures::Stretch &first = stretches[0], &again = stretches[1];
        // Faded in from the file's first frame: whole from the end of the fade on, silence before it.
        QVERIFY2(first.index <= kFade && first.index >= kFade - kFadeBlur, qPrintable(QString::number(first.index)));
        const size_t playOut = first.out - static_cast<size_t>(first.index);
        for (size_t i = 0; i < playOut; ++i)
            QVERIFY(capture[2 * i] == 0 && capture[2 * i + 1] == 0);
        // Whole up to the stop's fade-out, which ends on the frame the position names, and silence from
        // there for the 150 ms.
        QVERIFY2(first.indexEnd() >= stoppedAt - kFade && first.indexEnd() <= stoppedAt - kFade + kFadeBlur,
                 qPrintable(QStringLiteral("whole up to frame %1, stopped at %2").arg(first.indexEnd()).arg(stoppedAt)));
        const size_t stopOut = playOut + static_cast<size_t>(stoppedAt);
        for (size_t i = first.outEnd(); i < stopOut; ++i) {
            const int64_t index = static_cast<int64_t>(i - playOut);
            QVERIFY2(capture[2 * i] >= -1 && capture[2 * i] <= ownLeft(index) + 1, "the fade-out is the file's frames turned down");
        }
        size_t silent = 0;
        while (stopOut + silent < again.out && capture[2 * (stopOut + silent)] == 0 && capture[2 * (stopOut + silent) + 1] == 0)
            ++silent;
        // About 150 ms of silence; the disk driver renders late when the machine is busy, which shortens
        // it in the capture, never to a third.
        QVERIFY2(silent > size_t(kRate / 20), qPrintable(QString::number(silent)));
        // Played again from the frame the position named, whole after the fade in, to the end of the capture.
        QVERIFY2(again.index >= stoppedAt + kFade - kFadeBlur && again.index <= stoppedAt + kFade,
                 qPrintable(QStringLiteral("whole again from frame %1, stopped at %2").arg(again.index).arg(stoppedAt)));
        QCOMPARE(again.outEnd(), capture.size() / 2);
        QVERIFY(again.indexEnd() > stoppedAt + kRate / 10);
    }

    // The program's +10 s: the position heard, in whole seconds, plus ten, converted back and set.  The
    // jump is seamless: the old position is heard whole up to the seek's change point, then fades out over
    // a few milliseconds while the target fades in, and the target is heard whole from there, frame for
    // frame.
    void aSeekOfTenSecondsLandsExactly()
    {
        const DWORD h = BASS_StreamCreateFile(FALSE, numbered().c_str(), 0, 0, 0);
        QVERIFY(h);
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        QVERIFY(waitHeard(h, kRate * 7 / 10));
        const int seconds = static_cast<int>(std::nearbyint(BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h))));
        const QWORD target = BASS_ChannelSeconds2Bytes(h, static_cast<float>(seconds + 10));
        QCOMPARE(static_cast<int64_t>(target / 4), int64_t {(seconds + 10) * kRate});
        QVERIFY(BASS_ChannelSetPosition(h, target));
        QVERIFY(waitHeard(h, static_cast<int64_t>(target / 4) + kRate / 10));
        const auto capture = finishCapture();

        const auto stretches = enginefixtures::exactStretches(capture);
        QCOMPARE(stretches.size(), size_t {2});
        const enginefixtures::Stretch &before = stretches[0], &after = stretches[1];
        QVERIFY2(before.index <= kFade && before.index >= kFade - kFadeBlur, qPrintable(QString::number(before.index)));
        // Where the target is heard: the seek's change point.
        const int64_t landed = static_cast<int64_t>(target / 4);
        QVERIFY(after.index >= landed);
        const size_t changeOut = after.out - static_cast<size_t>(after.index - landed);
        QVERIFY2(after.index - landed >= kFade - kFadeBlur && after.index - landed <= kFade,
                 qPrintable(QStringLiteral("the target whole %1 frames after it is first heard").arg(after.index - landed)));
        QVERIFY2(before.outEnd() >= changeOut && before.outEnd() <= changeOut + kFadeBlur,
                 qPrintable(QStringLiteral("the old position whole up to output frame %1, the target heard from %2")
                                .arg(before.outEnd()).arg(changeOut)));
        // Between them both positions together, never louder than the louder of the two.
        for (size_t i = before.outEnd(); i < after.out; ++i) {
            const int loudest = std::max(ownLeft(before.index + static_cast<int64_t>(i - before.out)),
                                         ownLeft(landed + static_cast<int64_t>(i - changeOut)));
            QVERIFY2(capture[2 * i] >= -1 && capture[2 * i] <= loudest + 1, qPrintable(QString::number(capture[2 * i])));
        }
        QCOMPARE(after.outEnd(), capture.size() / 2); // nothing but the stream after the jump
    }
};

QTEST_GUILESS_MAIN(TstEngineDisk)
#include "tst_enginedisk.moc"
