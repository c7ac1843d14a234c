// audiofixtures.cpp: writes the generated test audio with libsndfile (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3).
#include "audiofixtures.h"

#include "mpegframe.h"

#include <sndfile.h>

#include <fstream>
#include <iterator>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>

namespace enginefixtures {

// Writes interleaved 16-bit samples; their count divided by the channels gives the frames, so a
// last incomplete frame is dropped. False means that libsndfile refused the format, as a build
// without an encoder for it does, or took fewer frames than given.
bool writeAudio(const std::string &path, Format format, int rate, int channels, const std::vector<int16_t> &samples)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    // Stays at -1 for the formats that are not MP3, and so doubles as the test for whether the
    // encoder settings below apply.
    int bitrateMode = -1;
    switch (format) {
    case Format::Wav: info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16; break;
    case Format::Aiff: info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16; break;
    case Format::Flac: info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16; break;
    case Format::Vorbis: info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS; break;
    case Format::Opus: info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS; break;
    case Format::Mp3Cbr:
        info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        bitrateMode = SF_BITRATE_MODE_CONSTANT;
        break;
    case Format::Mp3Vbr:
        info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        bitrateMode = SF_BITRATE_MODE_VARIABLE;
        break;
    }
    struct Closer {
        void operator()(SNDFILE *f) const { sf_close(f); }
    };
    std::unique_ptr<SNDFILE, Closer> f(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!f)
        return false;
    // The encoder settings must be in place before the first samples are written.
    if (bitrateMode >= 0) {
        sf_command(f.get(), SFC_SET_BITRATE_MODE, &bitrateMode, sizeof bitrateMode);
        double quality = 0.3; // about -V3 for the variable-bitrate file
        sf_command(f.get(), SFC_SET_COMPRESSION_LEVEL, &quality, sizeof quality);
    }
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / channels);
    return sf_writef_short(f.get(), samples.data(), frames) == frames;
}

// The name carries the four parameters, so that a ready-made file can stand in for exactly one
// signal: Mp3Cbr at 44100 Hz with 2 channels and 88200 frames gives "cbr-44100-2-88200.mp3". A
// format other than Mp3Cbr is named "vbr", so the caller has to rule out the non-MP3 ones.
std::string busyMp3Name(Format format, int rate, int channels, int64_t frames)
{
    return std::string(format == Format::Mp3Cbr ? "cbr" : "vbr") + '-' + std::to_string(rate) + '-'
        + std::to_string(channels) + '-' + std::to_string(frames) + ".mp3";
}

// Encodes busySignal on the spot if libsndfile can. Failing that, an MP3 is copied from the folder
// named by the environment variable, where it must lie under its busyMp3Name; its content is not
// checked. Other formats have no such way out and return false.
bool writeBusyAudio(const std::string &path, Format format, int rate, int channels, int64_t frames)
{
    if (writeAudio(path, format, rate, channels, busySignal(rate, channels, frames)))
        return true;
    const char *folder = std::getenv("ZENTHRA_TEST_MP3_FOLDER");
    if ((format != Format::Mp3Cbr && format != Format::Mp3Vbr) || folder == nullptr || *folder == '\0')
        return false;
    std::remove(path.c_str()); // what the refused open may have left
    std::ifstream in(std::string(folder) + '/' + busyMp3Name(format, rate, channels, frames), std::ios::binary);
    if (!in)
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    // Inserting an empty stream buffer sets the fail bit, so an empty source file also counts as a
    // failure.
    return static_cast<bool>(out);
}

// Takes a complete libsndfile format, container and sample encoding together, unlike writeAudio,
// which builds it from a Format.
bool writeFloatAudio(const std::string &path, int sfFormat, int rate, int channels, const std::vector<float> &samples)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = sfFormat;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr)
        return false;
    // Written as given: libsndfile would otherwise clip floating-point samples beyond full scale.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / channels);
    const bool written = sf_writef_float(f, samples.data(), frames) == frames;
    sf_close(f);
    return written;
}

// The same wave in all channels, starting at phase 0. The amplitude is in 16-bit units and must
// not exceed 32767, or the cast no longer holds the value. At 8000 Hz, a 1000 Hz wave of amplitude
// 10000 begins 0, 7071, 10000.
std::vector<int16_t> sine(int rate, int channels, int64_t frames, double freq, double amplitude)
{
    std::vector<int16_t> out(static_cast<size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * freq * i / rate)));
        for (int c = 0; c < channels; ++c)
            out[static_cast<size_t>(i * channels + c)] = v;
    }
    return out;
}

// A repeatable signal with content for an encoder to work on: two gliding tones, noise and clicks,
// different in each channel. The noise starts from a fixed seed, so equal arguments give equal
// samples. The parts add up to at most 6000 + 4000 + 800 + 12000 = 22800, which fits 16 bits; keep
// that sum below 32767 when changing one of them.
std::vector<int16_t> busySignal(int rate, int channels, int64_t frames)
{
    std::vector<int16_t> out(static_cast<size_t>(frames * channels));
    uint32_t noise = 12345;
    // A click lasts 8 frames and the first one is at frame 0; at 44100 Hz the next follows at
    // frame 16317. The rate must be at least 3, since a smaller one makes this 0 and the remainder
    // below undefined.
    const int64_t clickEvery = rate * 37 / 100;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            double v = 6000 * std::sin(2 * std::numbers::pi * (220 + 30 * c) * t * (1 + 0.2 * std::sin(t)))
                + 4000 * std::sin(2 * std::numbers::pi * (1800 + 400 * std::sin(0.7 * t + c)) * t)
                + static_cast<double>(static_cast<int32_t>(noise >> 16) - 32768) / 32768.0 * 800;
            if (i % clickEvery < 8)
                v += 12000;
            out[static_cast<size_t>(i * channels + c)] = static_cast<int16_t>(std::lround(v));
        }
    }
    return out;
}

// Stereo in which each frame spells its own number, so that played output shows which source frame
// it came from. Left counts 1 to 16384 and right counts the rounds: frame 40000 is 2 * 16384 +
// 7232, hence left 7233 and right 3. Both start at 1, so silence is no frame number. Right fits 16
// bits up to 536854528 frames.
std::vector<int16_t> frameNumbered(int64_t frames)
{
    std::vector<int16_t> out(static_cast<size_t>(frames * 2));
    for (int64_t i = 0; i < frames; ++i) {
        out[static_cast<size_t>(2 * i)] = static_cast<int16_t>(1 + i % 16384);
        out[static_cast<size_t>(2 * i + 1)] = static_cast<int16_t>(1 + i / 16384);
    }
    return out;
}

// The inverse of frameNumbered: 7233 and 3 give 40000 again. A pair that frameNumbered cannot have
// written gives -1.
int64_t frameIndex(int16_t left, int16_t right)
{
    if (left < 1 || left > 16384 || right < 1)
        return -1;
    return static_cast<int64_t>(right - 1) * 16384 + (left - 1);
}

// Finds the runs where the output repeats the numbered source bit for bit, frame after frame.
// Frames altered by a fade either decode to nothing or to numbers that do not follow on, and the
// minimum length drops such chance hits. Output frames numbered 100, 101, 102, 500, 501 give, with
// a shortest of 2, a stretch of 3 at output 0 and one of 2 at output 3.
std::vector<Stretch> exactStretches(const std::vector<int16_t> &stereo, size_t shortest)
{
    std::vector<Stretch> out;
    const size_t frames = stereo.size() / 2;
    for (size_t i = 0; i < frames;) {
        const int64_t first = frameIndex(stereo[2 * i], stereo[2 * i + 1]);
        if (first < 0) {
            ++i;
            continue;
        }
        size_t n = 1;
        while (i + n < frames && frameIndex(stereo[2 * (i + n)], stereo[2 * (i + n) + 1]) == first + static_cast<int64_t>(n))
            ++n;
        if (n >= shortest)
            out.push_back({i, first, n});
        // Goes on at the frame that broke the run, as it may itself begin the next one.
        i += n;
    }
    return out;
}

// Makes a long file cheaply by repeating the audio frames of one short encoding. Returns the
// length written in samples per channel, which is at least the seconds asked for because whole
// pieces are used, or -1 on failure.
int64_t writeLongMp3(const std::string &path, int rate, int channels, double seconds)
{
    // Four seconds encoded once, at the lowest bitrate (compression level 1).
    const std::string piece = path + ".piece";
    {
        SF_INFO info {};
        info.samplerate = rate;
        info.channels = channels;
        info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        SNDFILE *f = sf_open(piece.c_str(), SFM_WRITE, &info);
        if (f == nullptr)
            return -1;
        int mode = SF_BITRATE_MODE_CONSTANT;
        double level = 1.0;
        sf_command(f, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        sf_command(f, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
        const auto samples = busySignal(rate, channels, 4 * static_cast<int64_t>(rate));
        const bool written = sf_writef_short(f, samples.data(), 4 * rate) == 4 * rate;
        sf_close(f);
        if (!written)
            return -1;
    }
    std::ifstream in(piece, std::ios::binary);
    const std::vector<unsigned char> bytes {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    std::remove(piece.c_str());
    // Its audio frames: those after the first (the encoder's header frame), up to the first that is not one.
    size_t at = 0;
    while (at + 4 <= bytes.size() && !zenthra::engine::mpeg::parseHeader(bytes.data() + at))
        ++at;
    std::vector<unsigned char> frames;
    int samplesPerFrame = 0;
    bool first = true;
    while (at + 4 <= bytes.size()) {
        const auto header = zenthra::engine::mpeg::parseHeader(bytes.data() + at);
        // A last frame cut short is left out, since the next copy would otherwise begin inside it.
        if (!header || at + static_cast<size_t>(header->length) > bytes.size())
            break;
        if (!first)
            frames.insert(frames.end(), bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + header->length));
        first = false;
        samplesPerFrame = header->samples;
        at += static_cast<size_t>(header->length);
    }
    if (frames.empty() || samplesPerFrame == 0)
        return -1;
    int64_t framesPerPiece = 0;
    for (size_t i = 0; i < frames.size();) {
        // The header is used unchecked because the loop above let in whole frames with a valid
        // header and nothing else.
        i += static_cast<size_t>(zenthra::engine::mpeg::parseHeader(frames.data() + i)->length);
        ++framesPerPiece;
    }
    // If a piece held 154 frames of 1152 samples, that is 177408, then 60 seconds at 44100 Hz
    // (2646000) would take 14.9 pieces, rounded up to 15.
    const int64_t pieces = static_cast<int64_t>(std::ceil(seconds * rate / (framesPerPiece * samplesPerFrame)));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int64_t i = 0; i < pieces; ++i)
        out.write(reinterpret_cast<const char *>(frames.data()), static_cast<std::streamsize>(frames.size()));
    return out ? pieces * framesPerPiece * samplesPerFrame : -1;
}

// Judges a recording of frameNumbered audio played from its start with one seek to the target. The
// play's fade-in, then the crossfade at the seek, must leave exactly two stretches. The blur is
// how many frames at the quiet end of a fade may already come out exact. The first check that
// fails describes itself in the fault.
SeekHeard seekHeard(const std::vector<int16_t> &stereo, int64_t target, int64_t fade, int64_t blur)
{
    SeekHeard heard;
    const std::vector<Stretch> stretches = exactStretches(stereo);
    if (stretches.size() != 2) {
        // Where each stretch lies, so that a failure says whether the seek was late, lost or cut in two.
        heard.fault = std::to_string(stretches.size()) + " stretches heard whole, not 2 (of "
                      + std::to_string(stereo.size() / 2) + " frames heard):";
        for (const Stretch &s : stretches)
            heard.fault += " frames " + std::to_string(s.index) + "-" + std::to_string(s.indexEnd()) + " at "
                           + std::to_string(s.out) + ";";
        return heard;
    }
    heard.before = stretches[0];
    heard.after = stretches[1];
    const Stretch &before = heard.before, &after = heard.after;
    if (before.index > fade || before.index < fade - blur) {
        heard.fault = "whole from frame " + std::to_string(before.index) + " after the play, not its fade's end";
        return heard;
    }
    if (after.index < target) {
        heard.fault = "the second stretch starts at frame " + std::to_string(after.index) + ", before the seek's";
        return heard;
    }
    // Where the target is heard: the seek's change point.
    heard.changeOut = after.out - static_cast<size_t>(after.index - target);
    if (after.index - target < fade - blur || after.index - target > fade)
        heard.fault = "the target whole " + std::to_string(after.index - target) + " frames after it is first heard";
    else if (before.outEnd() < heard.changeOut || before.outEnd() > heard.changeOut + static_cast<size_t>(blur))
        heard.fault = "the old position whole up to output frame " + std::to_string(before.outEnd()) + ", the target heard from "
            + std::to_string(heard.changeOut);
    return heard;
}

// Finds the largest jump between neighbouring samples of one channel, which is how a click shows,
// and the peak. The end is clamped to the recording.
Steps stepsOf(const std::vector<int16_t> &stereo, size_t from, size_t to)
{
    Steps steps;
    to = std::min(to, stereo.size() / 2);
    // Begins at frame 1 at the earliest, because the sample two places back is the same channel's
    // previous one.
    for (size_t i = 2 * std::max<size_t>(from, 1); i < 2 * to; ++i) {
        steps.peak = std::max(steps.peak, std::abs(int(stereo[i])));
        if (const int step = std::abs(stereo[i] - stereo[i - 2]); step > steps.largest) {
            steps.largest = step;
            steps.frame = i / 2;
        }
    }
    return steps;
}

// Measures one frequency by correlating a windowed section with a cosine and a sine. The result is
// the amplitude relative to full scale: a sine of amplitude 16384 gives about 0.5. It needs at
// least 2 frames, all of them inside the recording.
double levelAt(const std::vector<int16_t> &stereo, int channel, size_t fromFrame, size_t frames, double freq, int rate)
{
    const double w = 2 * std::numbers::pi * freq / rate;
    double re = 0, im = 0, sum = 0;
    for (size_t i = 0; i < frames; ++i) {
        const double x = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(frames - 1);
        // The four-term Blackman-Harris window, whose very low side lobes keep other tones from
        // leaking into the measured one.
        const double win = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        const double v = win * stereo[2 * (fromFrame + i) + static_cast<size_t>(channel)] / 32768.0;
        re += v * std::cos(w * static_cast<double>(i));
        im -= v * std::sin(w * static_cast<double>(i));
        sum += win;
    }
    // Dividing by the window's sum undoes its attenuation; the 2 restores the half of a real sine
    // that lies at the negative frequency.
    return 2 * std::hypot(re, im) / sum;
}

// An amplitude of 0.5 gives about -6 dB. The floor turns silence into -240 dB instead of minus
// infinity.
double decibels(double amplitude) { return 20 * std::log10(std::max(amplitude, 1e-12)); }

// Reads headerless samples in the machine's own byte order. An odd last byte is dropped, and a
// file that cannot be opened gives an empty result.
std::vector<int16_t> readPcm16(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Walks from header to header, so the bytes must begin with a frame. With frames of 417 and 418
// bytes, a start of 500 gives 835, the first boundary not before it. The result is -1 if a header
// on the way does not parse or the last frame runs past the end.
long long frameBoundaryFrom(const unsigned char *bytes, size_t size, size_t from)
{
    size_t at = 0;
    while (at < from) {
        const auto header = at + 4 <= size ? zenthra::engine::mpeg::parseHeader(bytes + at) : std::nullopt;
        if (!header)
            return -1;
        at += static_cast<size_t>(header->length);
    }
    return at <= size ? static_cast<long long>(at) : -1;
}

} // namespace enginefixtures
