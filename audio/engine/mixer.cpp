// mixer.cpp: sums the playing streams, applies the output volume and converts to 16-bit.
#include "mixer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zenthra::engine {

int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Mixer::Mixer()
{
    for (auto &s : m_streams)
        s.store(nullptr, std::memory_order_relaxed);
}

bool Mixer::add(Stream *stream)
{
    const size_t n = m_count.load(std::memory_order_relaxed);
    if (n >= kMaxStreams)
        return false;
    m_streams[n].store(stream, std::memory_order_release);
    m_count.store(n + 1, std::memory_order_release);
    return true;
}

bool Mixer::anyPlaying() const
{
    const size_t n = count();
    for (size_t i = 0; i < n; ++i)
        if (at(i)->playing.load(std::memory_order_acquire))
            return true;
    return false;
}

void Mixer::remove(Stream *stream)
{
    const size_t n = m_count.load(std::memory_order_relaxed);
    for (size_t i = 0; i < n; ++i)
        if (m_streams[i].load(std::memory_order_relaxed) == stream) {
            m_streams[i].store(m_streams[n - 1].load(std::memory_order_relaxed), std::memory_order_release);
            m_count.store(n - 1, std::memory_order_release);
            return;
        }
}

uint64_t Mixer::heardOut() const
{
    const uint64_t written = m_written.load(std::memory_order_acquire);
    if (!m_rewrites.load(std::memory_order_acquire))
        return written;
    uint64_t heard = m_heardAt.load(std::memory_order_acquire);
    if (m_running.load(std::memory_order_acquire)) {
        const int64_t since = steadyNowNs() - m_heardNs.load(std::memory_order_acquire);
        if (since > 0)
            heard += static_cast<uint64_t>(since) * static_cast<uint64_t>(m_rate.load(std::memory_order_relaxed))
                / 1000000000u;
    }
    heard = std::min(heard, written);
    // The clock runs on between the output's answers as if the output played all along; an output that
    // was late to start or stalled for a while answers with a frame behind where the clock had run to.
    // The listener cannot hear a frame twice, so the clock then waits there until the output catches up:
    // a position never steps back.
    uint64_t shown = m_heardShown.load(std::memory_order_relaxed);
    while (heard > shown && !m_heardShown.compare_exchange_weak(shown, heard, std::memory_order_relaxed)) {
    }
    return std::min(std::max(heard, shown), written);
}

void Mixer::setHeard(uint64_t heard, bool running, int rate)
{
    m_rate.store(rate, std::memory_order_relaxed);
    m_heardNs.store(steadyNowNs(), std::memory_order_release);
    m_heardAt.store(heard, std::memory_order_release);
    m_running.store(running, std::memory_order_release);
}

void Mixer::rewriteAhead(size_t marginFrames, void (*notice)(void *), void *arg)
{
    std::lock_guard guard(m_lock);
    m_margin = marginFrames;
    m_rewriteNotice = notice;
    m_rewriteArg = arg;
    m_rewrites.store(true, std::memory_order_release);
}

uint64_t Mixer::changePoint()
{
    const uint64_t written = m_written.load(std::memory_order_relaxed);
    if (!m_rewrites.load(std::memory_order_relaxed))
        return written;
    uint64_t at = heardOut() + m_margin;
    if (at < m_changeFloor)
        at = m_changeFloor;
    if (at > written)
        at = written;
    m_changeFloor = at;
    return at;
}

void Mixer::placeChange(uint64_t at)
{
    if (!m_rewrites.load(std::memory_order_relaxed) || at >= m_written.load(std::memory_order_relaxed))
        return;
    const bool asked = m_rewriteFrom != kNone;
    if (at < m_rewriteFrom)
        m_rewriteFrom = at;
    if (!asked && m_rewriteNotice)
        m_rewriteNotice(m_rewriteArg);
}

void Mixer::startPlaying(Stream &s)
{
    s.playing.store(true, std::memory_order_release);
    placeChange(changePoint());
}

int64_t Mixer::stopPlaying(Stream &s)
{
    const uint64_t at = changePoint();
    s.takeBack(at);
    s.playing.store(false, std::memory_order_release);
    placeChange(at);
    return s.heardFrame(at);
}

bool Mixer::land(Stream &s, int64_t frame)
{
    if (!s.seekDecoder(frame))
        return false;
    {
        std::lock_guard guard(m_lock);
        s.beginRestart();
    }
    s.fillRestart();
    std::lock_guard guard(m_lock);
    const uint64_t at = changePoint();
    s.finishRestart(frame, at);
    placeChange(at);
    return true;
}

void Mixer::changeGain(float gain)
{
    m_gain.store(gain, std::memory_order_relaxed);
    placeChange(changePoint());
}

bool Mixer::takeRewrite(uint64_t earliest, uint64_t &from, uint64_t &to)
{
    if (m_rewriteFrom == kNone)
        return false;
    from = m_rewriteFrom > earliest ? m_rewriteFrom : earliest;
    m_rewriteFrom = kNone;
    to = m_written.load(std::memory_order_relaxed);
    from = rewind(from);
    return from < to;
}

uint64_t Mixer::rewind(uint64_t from)
{
    if (from < m_changeFloor)
        from = m_changeFloor;
    if (from >= m_written.load(std::memory_order_relaxed))
        return m_written.load(std::memory_order_relaxed);
    const size_t n = m_count.load(std::memory_order_relaxed);
    for (size_t i = 0; i < n; ++i) {
        Stream *s = m_streams[i].load(std::memory_order_relaxed);
        // A stream that played to its end after `from` plays its last frames again.
        if (s->takeBack(from) > 0 && s->finished.load(std::memory_order_relaxed)) {
            s->finished.store(false, std::memory_order_relaxed);
            s->playing.store(true, std::memory_order_release);
        }
    }
    m_written.store(from, std::memory_order_release);
    m_silentFrames.store(0, std::memory_order_relaxed);
    return from;
}

void Mixer::render(int16_t *out, size_t frames)
{
    std::lock_guard guard(m_lock);
    while (frames > 0) {
        const size_t n = frames < kBlock ? frames : kBlock;
        renderBlock(out, n);
        out += 2 * n;
        frames -= n;
    }
}

void Mixer::renderBlock(int16_t *out, size_t frames)
{
    float *mix = m_mix.data();
    std::fill(mix, mix + 2 * frames, 0.0f);

    const size_t count = m_count.load(std::memory_order_acquire);
    const uint64_t at = m_written.load(std::memory_order_relaxed);
    int64_t now = 0;
    bool mixed = false;
    for (size_t k = 0; k < count; ++k) {
        Stream *s = m_streams[k].load(std::memory_order_acquire);
        if (!s->playing.load(std::memory_order_acquire))
            continue;
        if (s->runOut == Stream::kNoRun || s->runEnd() != at) {
            // The stream starts, or comes back after a gap: a new run begins here.
            s->runOut = at;
            s->runRing = s->ring.readIndex();
        }
        const size_t got = s->ring.mixInto(mix, frames);
        if (got > 0) {
            mixed = true;
            s->heardFrames.fetch_add(static_cast<int64_t>(got), std::memory_order_relaxed);
            if (s->firstMixNs.load(std::memory_order_relaxed) == 0) {
                if (now == 0)
                    now = steadyNowNs();
                s->firstMixNs.store(now, std::memory_order_relaxed);
            }
        }
        if (got < frames) {
            // Short of frames: either the whole file has been played, or the decoder is behind and the
            // listener hears a gap.
            if (s->decodeEnded.load(std::memory_order_acquire) && s->ring.readable() == 0) {
                s->playing.store(false, std::memory_order_relaxed);
                s->finished.store(true, std::memory_order_relaxed);
            } else {
                m_underruns.fetch_add(1, std::memory_order_relaxed);
            }
        }
    }

    m_silentFrames.store(mixed ? 0 : m_silentFrames.load(std::memory_order_relaxed) + frames, std::memory_order_relaxed);
    m_written.store(at + frames, std::memory_order_release);

    // Clamp, then round half away from zero with plain arithmetic (a libm rounding call per sample
    // would cost more than the mixing itself).
    const float gain = m_gain.load(std::memory_order_relaxed) * 32768.0f;
    // Written as max and min of values, not std::clamp (which returns a reference), so that GCC turns
    // the loop into vector instructions.
    for (size_t i = 0; i < 2 * frames; ++i) {
        const float v = std::min(std::max(mix[i] * gain, -32768.0f), 32767.0f);
        out[i] = static_cast<int16_t>(v + std::copysign(0.5f, v));
    }
}

} // namespace zenthra::engine
