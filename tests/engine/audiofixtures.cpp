// audiofixtures.cpp: writes the generated test audio with libsndfile (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3).
#include "audiofixtures.h"

#include <sndfile.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace enginefixtures {

bool writeAudio(const std::string &path, Format format, int rate, int channels, const std::vector<int16_t> &samples)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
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
    if (bitrateMode >= 0) {
        sf_command(f.get(), SFC_SET_BITRATE_MODE, &bitrateMode, sizeof bitrateMode);
        double quality = 0.3; // about -V3 for the variable-bitrate file
        sf_command(f.get(), SFC_SET_COMPRESSION_LEVEL, &quality, sizeof quality);
    }
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / channels);
    return sf_writef_short(f.get(), samples.data(), frames) == frames;
}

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

std::vector<int16_t> busySignal(int rate, int channels, int64_t frames)
{
    std::vector<int16_t> out(static_cast<size_t>(frames * channels));
    uint32_t noise = 12345;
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

std::vector<int16_t> frameNumbered(int64_t frames)
{
    std::vector<int16_t> out(static_cast<size_t>(frames * 2));
    for (int64_t i = 0; i < frames; ++i) {
        out[static_cast<size_t>(2 * i)] = static_cast<int16_t>(1 + i % 16384);
        out[static_cast<size_t>(2 * i + 1)] = static_cast<int16_t>(1 + i / 16384);
    }
    return out;
}

int64_t frameIndex(int16_t left, int16_t right)
{
    if (left < 1 || left > 16384 || right < 1)
        return -1;
    return static_cast<int64_t>(right - 1) * 16384 + (left - 1);
}

} // namespace enginefixtures
