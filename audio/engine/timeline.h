// timeline.h: the sizes along the output's timeline, from the server stream's buffer to the streams' rings, and the rule that ties them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zenthra::engine {

// Frames of `ms` milliseconds at `rate` Hz.
constexpr size_t msFrames(int rate, unsigned ms) { return static_cast<size_t>(rate) * ms / 1000; }

// What the sound server's stream asks for (serveroutput.cpp). The server spends less the further ahead
// of the listener its sink mixes: PulseAudio mixes as far ahead as the stream's buffer less two requests,
// and its sink wakes about once per that span. So the stream holds a second and a half and asks for more
// a quarter of a second at a time: the server mixes a second ahead. The output's lead is what the stream
// holds (what the server grants) and what the server mixes ahead of it (the latency it sets its sink to
// for the stream): 2.5 s on PulseAudio, 1.7 s on PipeWire's pulse server. A change is heard
// kChangeMarginMs after the frame being heard (time for the rewritten frames to reach the server and for
// it to take its own mix back), and a rewrite starts no later than kReadMarginMs after the stream's read
// point (time to reach the server).
constexpr unsigned kServerBufferMs = 1500;
constexpr unsigned kServerRequestMs = 250;
constexpr unsigned kChangeMarginMs = 30;
constexpr unsigned kReadMarginMs = 5;

// What a stream keeps in its ring for an output of `rate` Hz that holds `lead` frames ahead of the
// listener (0 for an output that plays what it is given within a few milliseconds: SDL's, and the engine
// without a device). The rule:
//  - ahead: half a second beyond the lead, read ahead of what the mixer takes, so that a slow disk or a
//    busy machine is ridden out;
//  - restart: decoded before a play or a seek is heard: a quarter of a second, and the lead more, since
//    a rewrite of what the output holds is mixed at once;
//  - history: kept behind the read end so that the mixer can step back over what it mixed ahead of the
//    listener: twice the lead (a rewrite may follow one that had not been heard yet) and a quarter of a
//    second; none without a lead, as such an output never rewrites;
//  - the ring: all three, and two of the decoder's chunks as converted to the output's rate (ringFrames).
// Everything follows the output's rate, which is settled (by the output, once open) before any stream is
// made.
struct StreamSizes
{
    size_t ahead = 0;
    size_t restart = 0;
    size_t history = 0;
};

constexpr StreamSizes streamSizes(int rate, size_t lead)
{
    StreamSizes s;
    s.ahead = msFrames(rate, 500) + lead;
    s.restart = msFrames(rate, 250) + lead;
    s.history = lead > 0 ? 2 * lead + msFrames(rate, 250) : 0;
    return s;
}

// The frames a stream's ring is allocated for, ahead of its read end, with `chunkOut` the output frames
// of one decoded chunk: what is read ahead, one chunk at the largest rate change, and the first frames
// after a seek, decoded behind the old ones before those are dropped. The history comes on top.
constexpr size_t ringFrames(size_t ahead, size_t restart, size_t chunkOut) { return ahead + 2 * chunkOut + restart; }

} // namespace zenthra::engine
