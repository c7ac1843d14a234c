// audiofixtures.h: audio files generated for the engine's tests and benchmarks (sines, clicks, frame-numbered audio).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace enginefixtures {

enum class Format { Wav, Aiff, Flac, Vorbis, Opus, Mp3Cbr, Mp3Vbr };

// Writes interleaved 16-bit `samples` as a file of `format`; returns false when libsndfile refuses.
bool writeAudio(const std::string &path, Format format, int rate, int channels, const std::vector<int16_t> &samples);

// Writes busySignal(rate, channels, frames) as a file of `format`. Where libsndfile has no MP3 encoder (the
// Windows build's, whose tests run under Wine), an MP3 is the one the build machine encoded from the same
// signal (encode_test_mp3.cpp), copied from the folder that $ZENTHRA_TEST_MP3_FOLDER names; false when
// neither can be had.
bool writeBusyAudio(const std::string &path, Format format, int rate, int channels, int64_t frames);
// The name of that encoded MP3 in its folder.
std::string busyMp3Name(Format format, int rate, int channels, int64_t frames);
// Writes interleaved floating-point `samples` (full scale at 1.0) as a file of libsndfile's `sfFormat`
// (SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_WAV | SF_FORMAT_PCM_24...), as they are: neither clipped
// nor normalised.  Returns false when libsndfile refuses.
bool writeFloatAudio(const std::string &path, int sfFormat, int rate, int channels, const std::vector<float> &samples);

// The frequency of the tone in the left channel of interleaved stereo `samples` at `rate`, from its rising
// zero crossings (placed between samples by straight interpolation) over frames [from, from + frames); 0
// when it crosses fewer than twice.
template<typename Sample>
double crossingFrequency(const std::vector<Sample> &samples, size_t from, size_t frames, int rate)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < from + frames && 2 * i < samples.size(); ++i) {
        const double a = samples[2 * (i - 1)];
        const double b = samples[2 * i];
        if (a < 0 && b >= 0) {
            const double at = static_cast<double>(i - 1) + a / (a - b);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

// A sine of `freq` Hz at `amplitude` (of 32767) on every channel.
std::vector<int16_t> sine(int rate, int channels, int64_t frames, double freq, double amplitude);

// Music-like content that makes a lossy encoder work: two sweeping tones, a little noise, and a click
// every 0.37 s, different on each channel.
std::vector<int16_t> busySignal(int rate, int channels, int64_t frames);

// Stereo audio whose every frame names its own index: left = 1 + index % 16384, right = 1 + index / 16384.
// Never zero, so silence and each frame heard can be told apart in a capture.
std::vector<int16_t> frameNumbered(int64_t frames);
// The index a frame of frameNumbered() names, or -1 for a frame that is not one (silence, a mix).
int64_t frameIndex(int16_t left, int16_t right);

// A stretch of a capture of frameNumbered() audio: output frames [out, out + frames) hold the file's frames
// from `index` on, one after the other, each exactly as the file holds it.
struct Stretch
{
    size_t out;
    int64_t index;
    size_t frames;
    size_t outEnd() const { return out + frames; }
    int64_t indexEnd() const { return index + static_cast<int64_t>(frames); }
};
// The stretches of a stereo capture, in order, of at least `shortest` frames.  Between them lies what is
// not the file's frames as they are: silence, or frames faded or crossfaded, whose few frames that
// happen to read as some index are no stretch.
std::vector<Stretch> exactStretches(const std::vector<int16_t> &stereo, size_t shortest = 16);

// A constant-bitrate MP3 of about `seconds` (hours long if need be, quickly): a few seconds of busySignal
// at the lowest bitrate, its audio frames repeated.  Returns the frames of audio it holds, or -1 when it
// cannot be written.
int64_t writeLongMp3(const std::string &path, int rate, int channels, double seconds);

// Where the first MP3 frame that starts at or after byte `from` of an encoded file starts, found by stepping
// from frame to frame (a byte pattern that only looks like a header, inside a frame's data, is not taken);
// -1 when the frames cannot be stepped through to there.
long long frameBoundaryFrom(const unsigned char *bytes, size_t size, size_t from);

} // namespace enginefixtures
