// framering.h: a single-producer single-consumer ring of stereo float frames, free of locks and allocation.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/platform.h"

namespace zenthra::engine {

// Gives a ring's storage back to the system.
struct RingUnmap {
    size_t bytes = 0;
    void operator()(float *p) const { platform::freePages(p, bytes); }
};

// The decoder side writes, the mixer reads; neither ever waits for the other.  skipTo(), stepBack() and
// setFloor() are read-side operations, for a caller that holds the mixer out.
//
// The ring keeps `history` frames behind its read end: an output that plays far ahead of the listener
// rewrites what it has not played yet when something changes, and the mixer then steps each stream back
// over the frames it mixed into that part.  The writer never overwrites them.  Stepping back is safe as
// long as no read end is ever stepped back further than `history` behind the furthest it has been, which
// holds when the history is longer than what the output holds ahead of the listener.
class FrameRing
{
public:
    FrameRing() = default;
    explicit FrameRing(size_t frames, size_t history = 0) { allocate(frames, history); }

    // Neither side may be using the ring: storage for `frames` frames ahead plus `history` behind, empty.
    // The storage is mapped from the system and given back to it on release: a stream played and stopped
    // again and again, each time from another thread, leaves no freed blocks behind in the allocator's
    // per-thread pools.  Throws std::bad_alloc when it cannot be had.
    void allocate(size_t frames, size_t history = 0)
    {
        const size_t bytes = (frames + history) * 2 * sizeof(float);
        void *p = platform::allocatePages(bytes);
        if (p == nullptr)
            throw std::bad_alloc();
        m_data = Storage(static_cast<float *>(p), RingUnmap {bytes});
        m_capacity = frames + history;
        m_history = history;
        m_write.store(0, std::memory_order_relaxed);
        m_read.store(0, std::memory_order_relaxed);
        m_floor.store(0, std::memory_order_relaxed);
    }
    // Neither side may be using the ring: gives its storage back.
    void release()
    {
        m_data.reset();
        m_capacity = 0;
        m_history = 0;
        m_write.store(0, std::memory_order_relaxed);
        m_read.store(0, std::memory_order_relaxed);
        m_floor.store(0, std::memory_order_relaxed);
    }

    size_t capacity() const { return m_capacity; }
    size_t readable() const
    {
        return static_cast<size_t>(m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire));
    }
    size_t writable() const
    {
        return capacity() - static_cast<size_t>(m_write.load(std::memory_order_acquire) - oldestKept());
    }

    // Producer: the free space for up to n frames, as at most two spans (up to the end of the storage,
    // then from its start).  Nothing is published until commit().
    struct Spans
    {
        float *first;
        size_t firstFrames;
        float *second;
        size_t secondFrames;
        size_t frames() const { return firstFrames + secondFrames; }
    };
    Spans reserve(size_t n)
    {
        const uint64_t w = m_write.load(std::memory_order_relaxed);
        const size_t room = capacity() - static_cast<size_t>(w - oldestKept());
        if (n > room)
            n = room;
        const size_t at = static_cast<size_t>(w % m_capacity);
        const size_t first = n < capacity() - at ? n : capacity() - at;
        return {m_data.get() + 2 * at, first, m_data.get(), n - first};
    }
    // Producer: publishes the first n frames of the last reserve().
    void commit(size_t n) { m_write.store(m_write.load(std::memory_order_relaxed) + n, std::memory_order_release); }

    // Consumer: adds up to n frames into mix (stereo interleaved) and drops them; returns how many.
    size_t mixInto(float *mix, size_t n)
    {
        const uint64_t r = m_read.load(std::memory_order_relaxed);
        const size_t ready = static_cast<size_t>(m_write.load(std::memory_order_acquire) - r);
        if (n > ready)
            n = ready;
        const size_t at = static_cast<size_t>(r % m_capacity);
        const size_t first = n < capacity() - at ? n : capacity() - at;
        const float *data = m_data.get();
        for (size_t i = 0; i < 2 * first; ++i)
            mix[i] += data[2 * at + i];
        for (size_t i = 0; i < 2 * (n - first); ++i)
            mix[2 * first + i] += data[i];
        m_read.store(r + n, std::memory_order_release);
        return n;
    }
    // Consumer: the same, each frame i scaled by gains[i] (a stream fading in or out).
    size_t mixInto(float *mix, size_t n, const float *gains)
    {
        const uint64_t r = m_read.load(std::memory_order_relaxed);
        const size_t ready = static_cast<size_t>(m_write.load(std::memory_order_acquire) - r);
        if (n > ready)
            n = ready;
        for (size_t i = 0; i < n; ++i) {
            const float *frame = frameAt(r + i);
            mix[2 * i] += frame[0] * gains[i];
            mix[2 * i + 1] += frame[1] * gains[i];
        }
        m_read.store(r + n, std::memory_order_release);
        return n;
    }
    // Consumer side: the frame at ring index `index`, one that has been written and is not yet given
    // back to the writer (between the floor, or the history kept, and the write end).
    const float *frameAt(uint64_t index) const { return m_data.get() + 2 * static_cast<size_t>(index % m_capacity); }

    uint64_t writeIndex() const { return m_write.load(std::memory_order_acquire); }
    uint64_t readIndex() const { return m_read.load(std::memory_order_acquire); }

    // Consumer side: drops every frame before `index` (at most up to what has been written).
    void skipTo(uint64_t index)
    {
        const uint64_t w = m_write.load(std::memory_order_acquire);
        m_read.store(index < w ? index : w, std::memory_order_release);
    }

    // Consumer side: moves the read end back by up to n frames, over frames already read, never before
    // the floor nor further than the history kept; returns how many.
    size_t stepBack(size_t n)
    {
        const uint64_t r = m_read.load(std::memory_order_relaxed);
        const uint64_t lowest = oldestKept();
        const uint64_t back = r - lowest < n ? r - lowest : n;
        m_read.store(r - back, std::memory_order_release);
        return static_cast<size_t>(back);
    }
    // Consumer side: the frames before `index` are of no more use (they belong to a position left by a
    // seek): the read end never steps back before it, and the writer may reuse their room.
    void setFloor(uint64_t index) { m_floor.store(index, std::memory_order_release); }

private:
    // The first frame the writer must leave alone: `history` frames behind the read end, not before the
    // floor.
    uint64_t oldestKept() const
    {
        const uint64_t r = m_read.load(std::memory_order_acquire);
        const uint64_t f = m_floor.load(std::memory_order_acquire);
        uint64_t kept = r > m_history ? r - m_history : 0;
        if (kept < f)
            kept = f < r ? f : r;
        return kept;
    }

    using Storage = std::unique_ptr<float, RingUnmap>;
    Storage m_data;
    size_t m_capacity = 0;
    size_t m_history = 0;
    std::atomic<uint64_t> m_write {0};
    std::atomic<uint64_t> m_read {0};
    std::atomic<uint64_t> m_floor {0};
};

} // namespace zenthra::engine
