// mixer.h: the mixer core: sums the playing streams' ready frames into N output frames, with no device.
#pragma once

#include "stream.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace zenthra::engine {

// The mixer never allocates, never decodes and never touches a file: it only moves frames that the
// decoder side has already put in each stream's ring.  Its one lock, `lock()`, is taken by engine
// calls and the streams' workers only for a few assignments (a seek's reset, a position read, a stream
// coming or going), never across decoding or I/O.
class Mixer
{
public:
    static constexpr size_t kMaxStreams = 1024;

    Mixer();

    // Mixes `frames` stereo frames into `out` (interleaved 16-bit).  Called by the device callback, or
    // directly by tests and benchmarks when there is no device.
    void render(int16_t *out, size_t frames);

    // A stream is the mixer's to see while it is open (at most kMaxStreams at once); it is mixed while
    // its `playing` flag is set.  Both with lock() held, or while nothing renders.
    bool add(Stream *stream);
    void remove(Stream *stream);
    size_t count() const { return m_count.load(std::memory_order_acquire); }
    Stream *at(size_t i) const { return m_streams[i].load(std::memory_order_acquire); }

    void setGain(float gain) { m_gain.store(gain, std::memory_order_relaxed); }
    float gain() const { return m_gain.load(std::memory_order_relaxed); }
    uint64_t underruns() const { return m_underruns.load(std::memory_order_relaxed); }
    // Whether any stream is set to play (the output must run).
    bool anyPlaying() const;
    // Frames rendered since the last one that held a frame of any stream: once this is as long as the
    // output's buffer, everything the listener is to hear has been played out.
    uint64_t silentFrames() const { return m_silentFrames.load(std::memory_order_relaxed); }
    std::mutex &lock() { return m_lock; }

private:
    static constexpr size_t kBlock = 512;
    void renderBlock(int16_t *out, size_t frames);

    std::array<std::atomic<Stream *>, kMaxStreams> m_streams {};
    std::atomic<size_t> m_count {0};
    std::atomic<float> m_gain {1.0f};
    std::atomic<uint64_t> m_underruns {0};
    std::atomic<uint64_t> m_silentFrames {0};
    std::mutex m_lock;
    std::array<float, kBlock * 2> m_mix {};
};

// Nanoseconds on the steady clock, for start-latency figures.
int64_t steadyNowNs();

} // namespace zenthra::engine
