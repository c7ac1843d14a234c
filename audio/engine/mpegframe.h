// mpegframe.h: MPEG audio layer III frame headers read without a decoder, and the silent lead-in frame a
// seek starts the decoder with.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace zenthra::engine::mpeg {

struct FrameHeader
{
    int length = 0;         // the whole frame in bytes, header included
    int mainDataStart = 0;  // bytes before the main data: header, checksum, side information
    int samples = 0;        // samples per channel
    int reservoirLimit = 0; // the most main data a frame may take from the frames before it, in bytes
};

// The layer III header in the four bytes at `bytes`, or nothing when they are not one whose length can be
// known from the header alone (free format, reserved values, other layers).
std::optional<FrameHeader> parseHeader(const unsigned char *bytes);

// A silent frame of the kind `header` heads (same version, rate and channels), at the highest bitrate and
// without checksum, whose main data ends with `reservoir`: the main data of the frames before the one
// that will follow it, no more than reservoirLimit bytes.  A decoder that starts with it has the bit
// reservoir the next frame expects, as if it had decoded everything before.  Empty when `header` is not
// a header parseHeader takes.
std::vector<unsigned char> leadInFrame(const unsigned char *header, std::span<const unsigned char> reservoir);

} // namespace zenthra::engine::mpeg
