// tst_enginelistening.cpp: what a listener hears, captured with SDL's disk driver: every channel of a
// surround file on its side, files at their own level, damaged and deleted files.
#include "audioengine.h"
#include "audiofixtures.h"
#include "decoder.h"
#include "stream.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>

using enginefixtures::Format;

namespace {

constexpr int kRate = 44100;

using enginefixtures::decibels;

double levelAt(const std::vector<int16_t> &stereo, int channel, size_t fromFrame, size_t frames, double freq)
{
    return enginefixtures::levelAt(stereo, channel, fromFrame, frames, freq, kRate);
}

// The first frame of a capture that is not silent.
size_t firstSound(const std::vector<int16_t> &stereo)
{
    size_t i = 0;
    while (2 * i + 1 < stereo.size() && stereo[2 * i] == 0 && stereo[2 * i + 1] == 0)
        ++i;
    return i;
}

std::vector<float> floatSine(int64_t frames, double freq, double amplitude)
{
    std::vector<float> out(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i)
        out[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / kRate));
    return out;
}

// Where a channel of a surround file is meant to be heard, and at what level on each side after the
// fold-down to stereo: the centre on both sides and each surround on its own, 3 dB down; the
// low-frequency channel is left out.
struct Placement
{
    const char *name;
    double freq;
    double left;
    double right;
};
const std::map<QString, Placement> &placements()
{
    static const std::map<QString, Placement> all {
        {"FL", {"front left", 500, 1.0, 0.0}},       {"FR", {"front right", 700, 0.0, 1.0}},
        {"C", {"centre", 1100, M_SQRT1_2, M_SQRT1_2}}, {"LFE", {"low frequency", 1300, 0.0, 0.0}},
        {"BL", {"back left", 1700, M_SQRT1_2, 0.0}},  {"BR", {"back right", 2300, 0.0, M_SQRT1_2}},
    };
    return all;
}

} // namespace

class TstEngineListening : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_capture;

    std::string path(const QString &name) const { return m_dir.filePath(name).toStdString(); }

    // Waits (in real time, as the device plays) until the stream has been heard up to `frame`.
    static bool waitHeard(DWORD h, int64_t frame, int channels, int timeoutMs = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (BASS_ChannelGetPosition(h) < static_cast<QWORD>(frame) * channels * 2) {
            if (t.elapsed() > timeoutMs)
                return false;
            QThread::msleep(2);
        }
        return true;
    }

    // Closes the device, so the whole capture is in the file, and reads it.
    std::vector<int16_t> finishCapture()
    {
        ZenthraEngine_Free();
        return enginefixtures::readPcm16(m_capture.toStdString());
    }

    // The 1 kHz tone at 0.6 of full scale, three seconds of it, against whose own largest step between
    // two samples the steps of the tests below are measured, as a WAV track added to the engine (0 when
    // it cannot be written or added).
    static std::vector<int16_t> stepTone() { return enginefixtures::sine(kRate, 2, 3 * kRate, 1000, 0.6 * 32767); }
    DWORD addStereoTrack(const QString &name, const std::vector<int16_t> &samples)
    {
        const std::string file = path(name);
        if (!enginefixtures::writeAudio(file, Format::Wav, kRate, 2, samples))
            return 0;
        return BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, 0);
    }

    // Plays `file` (of `channels` channels) until `frames` of it have been heard, and gives what the
    // device played, from `skip` frames after its first sound on: `window` frames, or none (saying why)
    // when the engine refuses the file or the play, or the stream is not heard for as long.
    std::vector<int16_t> hearWindow(const std::string &file, int channels, int64_t frames, size_t skip, size_t window)
    {
        const DWORD h = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, 0);
        if (!h || !BASS_ChannelPlay(h, FALSE) || !waitHeard(h, frames, channels)) {
            qWarning("%s not heard: code %d", file.c_str(), BASS_ErrorGetCode());
            return {};
        }
        const auto capture = finishCapture();
        const size_t from = firstSound(capture) + skip;
        if (capture.size() / 2 < from + window) {
            qWarning("%zu frames heard, %zu after the first sound", capture.size() / 2, skip + window);
            return {};
        }
        return std::vector<int16_t>(capture.begin() + static_cast<long>(2 * from), capture.begin() + static_cast<long>(2 * (from + window)));
    }

private slots:
    void init()
    {
        m_capture = m_dir.filePath(QStringLiteral("%1-%2.raw").arg(QTest::currentTestFunction()).arg(QTest::currentDataTag()));
        qputenv("SDL_DISKAUDIOFILE", m_capture.toLocal8Bit());
        QVERIFY2(BASS_Init(-1, kRate, 0, nullptr, nullptr), qPrintable(QString::number(BASS_ErrorGetCode())));
    }
    void cleanup() { ZenthraEngine_Free(); }

    void loudTracksAreNotClipped_data()
    {
        QTest::addColumn<QList<double>>("tones"); // Hz, each a track at 0.95 of full scale
        QTest::newRow("one track at 0.95") << QList<double> {440};
        QTest::newRow("two tracks at 0.95") << QList<double> {440, 660};
        QTest::newRow("three tracks at 0.95") << QList<double> {440, 660, 1000};
    }

    // Tracks played together whose sum goes beyond full scale are turned down as a whole, not cut off
    // at full scale: hardly a sample on the rails, no tone that was not in the tracks (cut at full
    // scale, two tones at 0.95 put a third of the samples on the rails and a tone at 2 x 440 - 660 Hz
    // at 0.12 of full scale), and the tracks as loud as each other.  A track within full scale on its
    // own is heard exactly as its file holds it.
    void loudTracksAreNotClipped()
    {
        QFETCH(QList<double>, tones);
        constexpr double amplitude = 0.95 * 32767;
        std::vector<DWORD> tracks;
        std::vector<std::vector<int16_t>> sources;
        for (double tone : tones) {
            sources.push_back(enginefixtures::sine(kRate, 2, 2 * kRate, tone, amplitude));
            tracks.push_back(addStereoTrack(QStringLiteral("loud-%1.wav").arg(tone), sources.back()));
            QVERIFY(tracks.back());
        }
        for (DWORD h : tracks)
            QVERIFY(BASS_ChannelPlay(h, FALSE));
        for (DWORD h : tracks)
            QVERIFY(waitHeard(h, kRate * 12 / 10, 2));
        // The track heard least has started last: a busy machine (a sanitizer's build) may open it a
        // fifth of a second or more after the first.
        QWORD leastHeard = UINT64_MAX;
        for (DWORD h : tracks)
            leastHeard = std::min(leastHeard, BASS_ChannelGetPosition(h) / 4);
        const auto capture = finishCapture();
        const size_t start = firstSound(capture);
        QVERIFY(capture.size() / 2 >= leastHeard);
        const size_t lastStart = capture.size() / 2 - static_cast<size_t>(leastHeard);
        // Well after every track has started, and its fade in with it (each play may be heard a period or
        // two after the last; the capture goes on a little after the positions were read, so the last one
        // started at the latest there).
        const size_t from = std::max(start + kRate / 5, lastStart + kRate / 10);
        constexpr size_t window = 32768;
        QVERIFY(capture.size() / 2 >= from + window);
        if (tones.size() == 1) {
            // After the play's fade in, the file as it is.  The fade's first frames may round to silence,
            // so the play is placed where the rest of the second matches.
            const auto fade = static_cast<size_t>(zenthra::engine::fadeFrames(kRate));
            const auto matchesFrom = [&](size_t playOut) {
                return std::equal(capture.begin() + static_cast<long>(2 * (playOut + fade)),
                                  capture.begin() + static_cast<long>(2 * (playOut + kRate)), sources[0].begin() + static_cast<long>(2 * fade));
            };
            bool matched = false;
            for (size_t playOut = start > fade ? start - fade : 0; playOut <= start && !matched; ++playOut)
                matched = matchesFrom(playOut);
            QVERIFY2(matched, "one track is heard as its file holds it");
            return;
        }
        // Clipped, a wave sits on the rails for samples in a row; turned down, its peaks reach full scale
        // at most, a sample at a time.
        size_t onRails = 0;
        for (size_t i = 2 * from; i < 2 * (from + window); ++i)
            onRails += std::abs(capture[i]) >= 32767 && std::abs(capture[i + 2]) >= 32767 ? 1 : 0;
        qInfo("%zu of %zu samples on the rails", onRails, 2 * window);
        QVERIFY(onRails * 1000 < 2 * window); // under 0.1 %
        std::vector<double> levels;
        for (double tone : tones)
            levels.push_back(decibels(levelAt(capture, 0, from, window, tone)));
        for (double level : levels)
            QVERIFY2(std::abs(level - levels[0]) < 0.1, qPrintable(QString::number(level)));
        // Products of the tones with each other: sums, differences, and the third-order ones.
        for (qsizetype a = 0; a < tones.size(); ++a)
            for (qsizetype b = 0; b < tones.size(); ++b) {
                if (a == b)
                    continue;
                for (double product : {2 * tones[a] - tones[b], tones[a] + tones[b], std::abs(tones[a] - tones[b])}) {
                    if (tones.contains(product) || product <= 0)
                        continue;
                    const double level = decibels(levelAt(capture, 0, from, window, product));
                    qInfo("%g Hz: %.1f dBFS (the tones at %.1f)", product, level, levels[0]);
                    QVERIFY2(level < -70, qPrintable(QStringLiteral("%1 Hz at %2 dBFS").arg(product).arg(level)));
                }
            }
    }

    void aVolumeChangeIsNoStepInTheWave_data()
    {
        QTest::addColumn<DWORD>("from");
        QTest::addColumn<DWORD>("to");
        QTest::newRow("100 to 10") << DWORD {100} << DWORD {10};
        QTest::newRow("10 to 100") << DWORD {10} << DWORD {100};
        QTest::newRow("100 to 0") << DWORD {100} << DWORD {0};
    }

    // A volume change while a 1 kHz tone at 0.6 of full scale plays: the wave goes from one level to
    // the other with no step between two samples larger than the tone's own (made at once, the change
    // is a step of up to 0.9 x 0.6 of full scale, wherever in the wave it falls), and ends at the new
    // level.
    void aVolumeChangeIsNoStepInTheWave()
    {
        QFETCH(DWORD, from);
        QFETCH(DWORD, to);
        const auto tone = stepTone();
        const int ownStep = enginefixtures::stepsOf(tone).largest;
        const DWORD h = addStereoTrack("volume-1k.wav", tone);
        QVERIFY(h);
        QVERIFY(BASS_SetVolume(from));
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        QVERIFY(waitHeard(h, kRate * 3 / 10, 2));
        QVERIFY(BASS_SetVolume(to));
        const int64_t changedAt = static_cast<int64_t>(BASS_ChannelGetPosition(h) / 4);
        QVERIFY(waitHeard(h, changedAt + kRate * 3 / 10, 2));
        const auto capture = finishCapture();
        const size_t start = firstSound(capture);
        const size_t end = capture.size() / 2;
        QVERIFY(end > start + kRate / 2);
        const auto steps = enginefixtures::stepsOf(capture, start + 1, end);
        const int allowed = ownStep * static_cast<int>(std::max(from, to)) / 100 + 2; // and the dither's steps
        qInfo("largest step %d at frame %zu of the capture; the tone's own %d at the louder volume", steps.largest,
              steps.frame - start, allowed - 2);
        QVERIFY2(steps.largest <= allowed, qPrintable(QString::number(steps.largest)));
        const double level = levelAt(capture, 0, end - 8192, 8192, 1000);
        QVERIFY2(std::abs(level - 0.6 * to / 100) < 0.002, qPrintable(QString::number(level)));
    }

    void playStopAndSeekAreNoStepInTheWave_data()
    {
        // What is done, in order: "play", "stop", "restart" (play from the start), "seek F" (to frame F),
        // "hear MS" (wait until MS more milliseconds of the track are heard), "pause MS" (wait MS
        // milliseconds).  The tone's crests fall on frames 452 + 44.1 k, its troughs on 474 + 44.1 k.
        QTest::addColumn<QString>("script");
        QTest::newRow("play from a crest") << "seek 452; play; hear 300";
        // Each stop falls wherever the wave is, and so does each play after it: four of each.
        QTest::newRow("stop and play again") << "play; hear 200; stop; pause 60; play; hear 120; stop; pause 60; play; hear 120; "
                                                "stop; pause 60; play; hear 120; stop; pause 60";
        QTest::newRow("play again as soon as stopped") << "play; hear 200; stop; play; hear 120; stop; play; hear 120";
        QTest::newRow("seeks while playing") << "play; hear 200; seek 452; hear 120; seek 474; hear 120; seek 30000; hear 120; seek 41000; hear 120";
        QTest::newRow("play from the start while playing") << "play; hear 250; restart; hear 120; restart; hear 120";
        QTest::newRow("a seek while stopped, then play") << "play; hear 200; stop; pause 60; seek 474; play; hear 150";
    }

    // A 1 kHz tone at 0.6 of full scale played, stopped and moved about: the wave never steps between two
    // samples by more than the tone's own largest step (made at once, a play at a crest steps from 0 to
    // 0.6 of full scale, a stop by as much, a seek by up to twice that), and the tone is heard at its
    // level between the changes.
    void playStopAndSeekAreNoStepInTheWave()
    {
        QFETCH(QString, script);
        const auto tone = stepTone();
        const int ownStep = enginefixtures::stepsOf(tone).largest;
        const DWORD h = addStereoTrack("steps-1k.wav", tone);
        QVERIFY(h);
        for (const QString &step : script.split(QStringLiteral("; "))) {
            const QStringList words = step.split(QLatin1Char(' '));
            const int arg = words.size() > 1 ? words[1].toInt() : 0;
            if (words[0] == QLatin1String("play") || words[0] == QLatin1String("restart"))
                QVERIFY(BASS_ChannelPlay(h, words[0] == QLatin1String("restart")));
            else if (words[0] == QLatin1String("stop"))
                QVERIFY(BASS_ChannelStop(h));
            else if (words[0] == QLatin1String("seek"))
                QVERIFY(BASS_ChannelSetPosition(h, static_cast<QWORD>(arg) * 4));
            else if (words[0] == QLatin1String("hear"))
                QVERIFY2(waitHeard(h, static_cast<int64_t>(BASS_ChannelGetPosition(h) / 4) + kRate * arg / 1000, 2), qPrintable(step));
            else if (words[0] == QLatin1String("pause"))
                QThread::msleep(static_cast<unsigned long>(arg));
            else
                QFAIL(qPrintable(QStringLiteral("unknown step: ") + step));
        }
        const auto capture = finishCapture();
        QVERIFY(capture.size() / 2 > kRate / 5);
        const auto steps = enginefixtures::stepsOf(capture);
        qInfo("largest step %d at frame %zu of the capture; the tone's own %d", steps.largest, steps.frame, ownStep);
        QVERIFY2(std::abs(steps.peak - tone[2 * 452]) <= 2, qPrintable(QStringLiteral("peak %1").arg(steps.peak)));
        // A fade's own slope adds a few steps of 16 bits where it meets the wave's steepest (see
        // kFadeSeconds), and the dither one either side.
        QVERIFY2(steps.largest <= ownStep + ownStep / 100 + 2, qPrintable(QString::number(steps.largest)));
    }

    void everyChannelIsHeardOnItsSide_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QStringList>("order"); // the format's own channel order for six channels
        QTest::addColumn<double>("tolerance");  // dB
        const QStringList wave {"FL", "FR", "C", "LFE", "BL", "BR"};
        QTest::newRow("wav 5.1") << Format::Wav << wave << 0.1;
        QTest::newRow("flac 5.1") << Format::Flac << wave << 0.1;
        // Vorbis puts the centre between the front sides and the low-frequency channel last.
        QTest::newRow("ogg vorbis 5.1") << Format::Vorbis << QStringList {"FL", "C", "FR", "BL", "BR", "LFE"} << 0.5;
    }

    // A 5.1 file with a tone of its own in each channel: each tone comes out on the side its channel
    // belongs to, at the fold-down's level, and on no other.
    void everyChannelIsHeardOnItsSide()
    {
        QFETCH(Format, format);
        QFETCH(QStringList, order);
        QFETCH(double, tolerance);
        constexpr double amplitude = 0.25;
        const int64_t frames = kRate;
        std::vector<int16_t> samples(static_cast<size_t>(frames * 6));
        for (int c = 0; c < 6; ++c) {
            const auto tone = enginefixtures::sine(kRate, 1, frames, placements().at(order[c]).freq, amplitude * 32767);
            for (int64_t i = 0; i < frames; ++i)
                samples[static_cast<size_t>(i * 6 + c)] = tone[static_cast<size_t>(i)];
        }
        const std::string file = path(QStringLiteral("surround-%1").arg(QTest::currentDataTag()));
        QVERIFY(enginefixtures::writeAudio(file, format, kRate, 6, samples));
        constexpr size_t window = 16384;
        const auto heardWindow = hearWindow(file, 6, kRate * 7 / 10, 4096, window);
        QVERIFY(!heardWindow.empty());

        QStringList wrong;
        for (const QString &channel : order) {
            const Placement &p = placements().at(channel);
            const double expected[2] = {p.left, p.right};
            for (int side = 0; side < 2; ++side) {
                const double heard = levelAt(heardWindow, side, 0, window, p.freq) / amplitude;
                const bool ok = expected[side] > 0 ? std::abs(decibels(heard) - decibels(expected[side])) < tolerance
                                                   : decibels(heard) < -40;
                qInfo("%-13s on the %s: %6.1f dB", p.name, side == 0 ? "left " : "right", decibels(heard));
                if (!ok)
                    wrong << QStringLiteral("%1 on the %2 at %3 dB").arg(p.name, side == 0 ? "left" : "right").arg(decibels(heard), 0, 'f', 1);
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    }

    void aFileIsHeardAtItsOwnLevel_data()
    {
        QTest::addColumn<int>("sfFormat");
        QTest::addColumn<double>("dBFS");
        QTest::addColumn<double>("tolerance"); // dB
        QTest::newRow("16-bit at -6 dBFS") << (SF_FORMAT_WAV | SF_FORMAT_PCM_16) << -6.0 << 0.05;
        // Not raised to full scale by the file's peak.
        QTest::newRow("32-bit float at -12 dBFS") << (SF_FORMAT_WAV | SF_FORMAT_FLOAT) << -12.0 << 0.05;
        QTest::newRow("64-bit float at -20 dBFS") << (SF_FORMAT_WAV | SF_FORMAT_DOUBLE) << -20.0 << 0.05;
        // A third of the output's least step: cut to 16 bits it would be silence (rounded) or a square
        // wave 6 dB louder (truncated); dithered it is heard at its level above a noise floor.
        QTest::newRow("24-bit at -100 dBFS") << (SF_FORMAT_WAV | SF_FORMAT_PCM_24) << -100.0 << 1.0;
        QTest::newRow("24-bit FLAC at -100 dBFS") << (SF_FORMAT_FLAC | SF_FORMAT_PCM_24) << -100.0 << 1.0;
    }

    // A 1 kHz tone comes out at the level the file holds it.
    void aFileIsHeardAtItsOwnLevel()
    {
        QFETCH(int, sfFormat);
        QFETCH(double, dBFS);
        QFETCH(double, tolerance);
        const double amplitude = std::pow(10.0, dBFS / 20);
        const std::string file = path(QStringLiteral("level-%1").arg(QTest::currentDataTag()));
        QVERIFY(enginefixtures::writeFloatAudio(file, sfFormat, kRate, 1, floatSine(2 * kRate, 1000, amplitude)));
        constexpr size_t window = 65536;
        const auto heardWindow = hearWindow(file, 1, kRate * 17 / 10, 2048, window);
        QVERIFY(!heardWindow.empty());
        for (int side = 0; side < 2; ++side) {
            const double heard = decibels(levelAt(heardWindow, side, 0, window, 1000));
            const double beside = decibels(levelAt(heardWindow, side, 0, window, 1100));
            qInfo("%s: %.2f dBFS, at 1.1 kHz %.1f", side == 0 ? "left" : "right", heard, beside);
            QVERIFY2(std::abs(heard - dBFS) < tolerance, qPrintable(QString::number(heard)));
            QVERIFY2(beside < dBFS - 12, qPrintable(QString::number(beside)));
        }
    }

    // An MP3 with 20 KB of junk half-way (a damaged download, a bad sector) plays on after it, as
    // players do, to its end: it is as long as what was encoded, and what follows the junk is heard.
    void anMp3WithADamagedStretchPlaysToItsEnd()
    {
        const double seconds = 4.0;
        const std::string clean = path("damaged-source.mp3");
        QVERIFY(enginefixtures::writeAudio(clean, Format::Mp3Vbr, kRate, 2,
                                           enginefixtures::sine(kRate, 2, static_cast<int64_t>(seconds * kRate), 1000, 16000)));
        QFile in(QString::fromStdString(clean));
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        // Between two frames half-way through. (The encoder's output differs from run to run, and a
        // pattern that only looks like a frame's start, inside a frame, would cut that frame in two.)
        const long long at = enginefixtures::frameBoundaryFrom(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                                               static_cast<size_t>(bytes.size()), static_cast<size_t>(bytes.size() / 2));
        QVERIFY(at > 0);
        bytes.insert(static_cast<qsizetype>(at), QByteArray(20 * 1024, '\x5a'));
        const std::string file = path("damaged.mp3");
        {
            QFile out(QString::fromStdString(file));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
        const DWORD h = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, 0);
        QVERIFY(h);
        // Once its length is known (a position past it refused), the whole length is there to play.
        QTRY_VERIFY_WITH_TIMEOUT(!BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, 3600.0f)), 10000);
        const auto end = static_cast<int64_t>(seconds * kRate);
        QVERIFY2(BASS_ChannelSetPosition(h, static_cast<QWORD>(end - kRate / 10) * 4), "the end is found");
        QVERIFY(BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, 1.5f)));
        QVERIFY(BASS_ChannelPlay(h, FALSE));
        QVERIFY2(waitHeard(h, end, 2, 6000),
                 qPrintable(QStringLiteral("at frame %1 of %2").arg(BASS_ChannelGetPosition(h) / 4).arg(end)));
        QCOMPARE(static_cast<int64_t>(BASS_ChannelGetPosition(h) / 4), end);
        const auto capture = finishCapture();
        // From the play to the end, what the undamaged file holds there, but for the few frames after the
        // junk whose bits began in the frames before it: the decoder starts them with nothing carried over
        // (up to four frames at this file's low bitrates, 0.1 s).
        const auto sounds = [](float left, float right) { return std::abs(left) > 0.006f || std::abs(right) > 0.006f; };
        size_t expected = 0;
        {
            zenthra::engine::OpenError error {};
            auto straight = zenthra::engine::openDecoder(clean.c_str(), error);
            QVERIFY(straight);
            QVERIFY(straight->seek(kRate * 3 / 2));
            std::vector<float> buf(2 * 4096);
            for (long got; (got = straight->read(buf.data(), 4096)) > 0;)
                for (long i = 0; i < got; ++i)
                    expected += sounds(buf[static_cast<size_t>(2 * i)], buf[static_cast<size_t>(2 * i + 1)]) ? 1 : 0;
        }
        size_t sounding = 0;
        for (size_t i = 0; i + 1 < capture.size(); i += 2)
            sounding += sounds(capture[i] / 32768.0f, capture[i + 1] / 32768.0f) ? 1 : 0;
        qInfo("%zu frames sounding, of %zu in the undamaged file", sounding, expected);
        QVERIFY2(sounding + kRate / 10 >= expected && sounding <= expected + kRate / 100, qPrintable(QString::number(sounding)));
    }

    // A file deleted after it was added (a USB stick pulled out): Play says it cannot be opened, so
    // that the track list shows its error, both for a track never played and for one played and stopped.
    void playingAFileDeletedAfterItWasAddedFails()
    {
        const std::string never = path("deleted-before-play.wav");
        const std::string played = path("deleted-after-play.wav");
        for (const std::string *file : {&never, &played})
            QVERIFY(enginefixtures::writeAudio(*file, Format::Wav, kRate, 2, enginefixtures::sine(kRate, 2, kRate, 440, 8000)));
        const DWORD a = BASS_StreamCreateFile(FALSE, never.c_str(), 0, 0, 0);
        const DWORD b = BASS_StreamCreateFile(FALSE, played.c_str(), 0, 0, 0);
        QVERIFY(a && b);
        QVERIFY(BASS_ChannelPlay(b, FALSE));
        QVERIFY(waitHeard(b, kRate / 10, 2));
        QVERIFY(BASS_ChannelStop(b));
        // Its worker closes it (a stream that is open plays on from the descriptor it holds).
        const auto holdsOpen = [](const std::string &file) {
            std::error_code error;
            for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd", error))
                if (std::filesystem::read_symlink(fd.path(), error) == file)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!holdsOpen(played), 10000);
        QVERIFY(QFile::remove(QString::fromStdString(never)));
        QVERIFY(QFile::remove(QString::fromStdString(played)));
        for (DWORD h : {a, b}) {
            QVERIFY2(!BASS_ChannelPlay(h, FALSE), h == a ? "never played" : "played");
            QCOMPARE(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
            QVERIFY(!BASS_ChannelPlay(h, TRUE));
            QCOMPARE(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
        }
        // Put back, it plays again.
        QVERIFY(enginefixtures::writeAudio(never, Format::Wav, kRate, 2, enginefixtures::sine(kRate, 2, kRate, 440, 8000)));
        QVERIFY(BASS_ChannelPlay(a, FALSE));
        QVERIFY(waitHeard(a, kRate / 10, 2));
    }
};

QTEST_GUILESS_MAIN(TstEngineListening)
#include "tst_enginelistening.moc"
