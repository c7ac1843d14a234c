// mpegframe.cpp: MPEG audio layer III frame headers read without a decoder, and the silent lead-in frame.
#include "mpegframe.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zenthra::engine::mpeg {

namespace {

// kbit/s by bitrate index, for MPEG-1 and for the half- and quarter-rate versions (2 and 2.5).
constexpr int kBitrates[2][15] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr int kRates[3] = {44100, 48000, 32000};
constexpr int kHighestBitrate = 14;

struct Fields
{
    int version; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    int bitrate;
    int rate;
    bool padded;
    bool checksum;
    bool mono;
};

std::optional<Fields> fieldsOf(const unsigned char *b)
{
    const uint32_t h = (uint32_t {b[0]} << 24) | (uint32_t {b[1]} << 16) | (uint32_t {b[2]} << 8) | b[3];
    const int version = (h >> 19) & 3;
    const int layer = (h >> 17) & 3;
    const int bitrate = (h >> 12) & 15;
    const int rate = (h >> 10) & 3;
    if ((h >> 21) != 0x7ff || version == 1 || layer != 1 || bitrate == 0 || bitrate == 15 || rate == 3)
        return std::nullopt;
    return Fields {version, bitrate, kRates[rate] >> (version == 3 ? 0 : version == 2 ? 1 : 2), ((h >> 9) & 1) != 0,
                   ((h >> 16) & 1) == 0, ((h >> 6) & 3) == 3};
}

FrameHeader headerOf(const Fields &f)
{
    const bool mpeg1 = f.version == 3;
    const int kbits = kBitrates[mpeg1 ? 0 : 1][f.bitrate];
    const int sideInfo = mpeg1 ? (f.mono ? 17 : 32) : (f.mono ? 9 : 17);
    FrameHeader h;
    h.length = (mpeg1 ? 144000 : 72000) * kbits / f.rate + (f.padded ? 1 : 0);
    h.mainDataStart = 4 + (f.checksum ? 2 : 0) + sideInfo;
    h.samples = mpeg1 ? 1152 : 576;
    h.reservoirLimit = mpeg1 ? 511 : 255;
    return h;
}

} // namespace

std::optional<FrameHeader> parseHeader(const unsigned char *bytes)
{
    const auto fields = fieldsOf(bytes);
    if (!fields)
        return std::nullopt;
    const FrameHeader h = headerOf(*fields);
    if (h.length < h.mainDataStart)
        return std::nullopt;
    return h;
}

std::vector<unsigned char> leadInFrame(const unsigned char *header, std::span<const unsigned char> reservoir)
{
    auto fields = fieldsOf(header);
    if (!fields)
        return {};
    fields->bitrate = kHighestBitrate;
    fields->padded = false;
    fields->checksum = false;
    const FrameHeader h = headerOf(*fields);
    // Same sync, version, layer, rate, channel mode and flags; no checksum, highest bitrate, no padding.
    std::vector<unsigned char> frame(static_cast<size_t>(h.length), 0);
    frame[0] = header[0];
    frame[1] = header[1] | 0x01;
    frame[2] = static_cast<unsigned char>((kHighestBitrate << 4) | (header[2] & 0x0c));
    frame[3] = header[3];
    // The side information stays zero: no main data of its own, every granule silent.  The reservoir goes
    // at the very end, where the next frame's main-data pointer counts back from.
    const size_t room = static_cast<size_t>(std::min(h.length - h.mainDataStart, h.reservoirLimit));
    const auto kept = reservoir.last(std::min(reservoir.size(), room));
    std::copy(kept.begin(), kept.end(), frame.end() - static_cast<std::ptrdiff_t>(kept.size()));
    return frame;
}

} // namespace zenthra::engine::mpeg
