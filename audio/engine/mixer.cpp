// mixer.cpp: sums the playing streams in floating point, applies the output volume, limits the sum to full scale and hands it to the output as 16-bit or floating-point samples.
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

namespace {

// How long the limiter holds a lowered gain, and how fast it then comes back, in decibels a second:
// steadily, and all the way to exactly 1 (a track played alone after a loud passage is heard as
// its file holds it again within half a second or so).
constexpr double kLimiterHoldSeconds = 0.03;
constexpr double kLimiterReleaseDecibels = 20.0;
// A peak beyond full scale within half a decibel of what the gain is set for holds it again: two steady tones beating
// against each other peak a little differently each beat, and a gain let go and cut again between
// them would ripple, which is heard as distortion.
constexpr float kLimiterHoldAgain = 1.06f;

// How long a change of the volume takes to be heard in full: long enough that the ramp adds no more
// to the wave's steps than a few hundredths of full scale, short enough to sound at once.
constexpr double kGainRampSeconds = 0.01;

// A number in (-1, 1) with a triangular distribution, the same for the same frame and channel: the
// dither added to a sample that falls between two 16-bit steps.  Triangular dither of one step makes
// the rounding error independent of the signal, so that a tone quieter than a step (a 24-bit file's
// fade-out) is heard as itself above a steady hiss instead of vanishing or turning into a square wave.
// Derived from the frame's place on the timeline, not from a running generator, so that rendering a
// frame again gives the same samples.
inline float dither(uint64_t frame, unsigned channel)
{
    uint64_t z = (frame << 1 | channel) + 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    constexpr float unit = 1.0f / 16777216.0f;
    return static_cast<float>(z & 0xFFFFFF) * unit - static_cast<float>((z >> 24) & 0xFFFFFF) * unit;
}

// A sample of the mix (full scale at 1.0) as the output's 16 bits: exactly where it falls on a step
// (a 16-bit file played at full volume comes out bit for bit), dithered to one otherwise.
inline void toOutput(int16_t &out, float x, uint64_t frame, unsigned channel)
{
    float v = x * 32768.0f;
    if (!(std::abs(v) < 1e9f)) {
        out = 0; // not a number (a damaged floating-point file)
        return;
    }
    float r = std::nearbyint(v);
    if (r != v)
        r = std::nearbyint(v + dither(frame, channel));
    out = static_cast<int16_t>(std::min(std::max(r, -32768.0f), 32767.0f));
}

// A sample of the mix for a floating-point output: as it is, the limiter having kept it within full
// scale, so that nothing is lost on the way (no dither, no rounding to a step).
inline void toOutput(float &out, float x, uint64_t, unsigned)
{
    out = std::abs(x) < 1e9f ? std::min(std::max(x, -1.0f), 1.0f) : 0.0f;
}

} // namespace

Mixer::Mixer(int rate)
{
    setRate(rate);
    for (auto &s : m_streams)
        s.store(nullptr, std::memory_order_relaxed);
}

void Mixer::setRate(int rate)
{
    std::lock_guard guard(m_lock);
    m_outRate = rate;
    m_holdFrames = static_cast<uint32_t>(kLimiterHoldSeconds * rate);
    m_release = static_cast<float>(std::pow(10.0, kLimiterReleaseDecibels / 20.0 / rate));
    m_rampFrames = static_cast<uint64_t>(kGainRampSeconds * rate);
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

void Mixer::rewriteAhead(size_t marginFrames, size_t historyFrames, void (*notice)(void *), void *arg)
{
    std::lock_guard guard(m_lock);
    m_margin = marginFrames;
    m_limiterHistory.assign(std::max<size_t>(historyFrames, 1), Limiter {});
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
    const uint64_t at = changePoint();
    noteChange(s, at);
    // In from silence, or from where a stop still fading it out has brought it.
    const float from = at < s.tailEnd ? s.fade.gain(at) : 0.0f;
    s.fade = Fade {at, fadeFrames(m_outRate), from, 1.0f};
    s.tailEnd = 0;
    s.playing.store(true, std::memory_order_release);
    placeChange(at);
}

int64_t Mixer::stopPlaying(Stream &s)
{
    const uint64_t at = changePoint();
    const bool playing = s.playing.load(std::memory_order_relaxed);
    // Stopped already: where the stop left it, whether its fade-out has been heard yet or not.
    if (const int64_t stopped = stoppedAt(s); stopped >= 0)
        return stopped;
    // A stream whose end has been mixed but not heard yet is stopped where it is heard, not ended: the
    // next play goes on from there.
    const bool endNotHeard = s.takeBack(at) > 0 && s.finished.load(std::memory_order_relaxed);
    if (endNotHeard)
        s.finished.store(false, std::memory_order_relaxed);
    if (!playing && !endNotHeard)
        return s.heardFrame(at);
    noteChange(s, at, endNotHeard);
    // It fades out over the frames ready after the change point (all of the fade but where the file ends
    // sooner, or the decoder is behind), and goes on from the first frame after them.
    const auto tail = static_cast<uint32_t>(std::min<size_t>(fadeFrames(m_outRate), s.ring.readable()));
    s.fade = Fade {at, tail, s.fade.gain(at), 0.0f};
    s.tailEnd = at + tail;
    s.playing.store(false, std::memory_order_release);
    placeChange(at);
    return s.heardFrame(at, tail);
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
    noteChange(s, at);
    s.seekedSince = s.changedAt != Stream::kNoRun;
    s.finishRestart(frame, at);
    placeChange(at);
    return true;
}

float Mixer::rampGain(float from, uint64_t at, float to, uint64_t frame) const
{
    if (frame >= at + m_rampFrames)
        return to;
    if (frame <= at)
        return from;
    return from + (to - from) * static_cast<float>(frame - at) / static_cast<float>(m_rampFrames);
}

float Mixer::gainAt(uint64_t frame) const
{
    return rampGain(m_rampFrom, m_rampAt, m_gain.load(std::memory_order_relaxed), frame);
}

void Mixer::changeGain(float gain)
{
    const uint64_t at = changePoint();
    noteGainChange(at);
    m_rampFrom = gainAt(at);
    m_rampAt = at;
    m_gain.store(gain, std::memory_order_relaxed);
    placeChange(at);
}

void Mixer::noteChange(Stream &s, uint64_t at, bool endNotHeard)
{
    if (!m_rewrites.load(std::memory_order_relaxed) || at >= m_written.load(std::memory_order_relaxed)
        || s.changedAt != Stream::kNoRun)
        return;
    s.changedAt = at;
    s.fadeBefore = s.fade;
    s.tailEndBefore = s.tailEnd;
    s.playingBefore = s.playing.load(std::memory_order_relaxed) || endNotHeard;
    s.seekedSince = false;
}

void Mixer::noteGainChange(uint64_t at)
{
    if (!m_rewrites.load(std::memory_order_relaxed) || at >= m_written.load(std::memory_order_relaxed)
        || m_gainChangedAt != kNone)
        return;
    m_gainChangedAt = at;
    m_rampFromBefore = m_rampFrom;
    m_rampAtBefore = m_rampAt;
    m_gainBefore = m_gain.load(std::memory_order_relaxed);
}

void Mixer::takeBack(Stream &s, uint64_t from)
{
    // A stream that played to its end after `from` plays its last frames again (where a stop was
    // fading it out to its end, that fade).
    if (s.takeBack(from) > 0 && s.finished.load(std::memory_order_relaxed)) {
        s.finished.store(false, std::memory_order_relaxed);
        if (from >= s.tailEnd)
            s.playing.store(true, std::memory_order_release);
    }
}

void Mixer::moveLate(Stream &s, uint64_t to)
{
    const uint64_t at = s.changedAt;
    takeBack(s, at);
    // What the output played of the stream's ring from the change point to `to`: all of it where the
    // stream played, the rest of a stop's fade-out where one ran, and none of a seek's new position.
    const uint64_t late = to - at;
    uint64_t played = 0;
    if (!s.seekedSince)
        played = s.playingBefore ? late : s.tailEndBefore > at ? std::min(late, s.tailEndBefore - at) : 0;
    played = std::min<uint64_t>(played, s.ring.readable());
    if (played > 0) {
        if (s.runOut == Stream::kNoRun || s.runEnd() != at) {
            s.runOut = at;
            s.runRing = s.ring.readIndex();
        }
        s.ring.skipTo(s.ring.readIndex() + played);
        s.heardFrames.fetch_add(static_cast<int64_t>(played), std::memory_order_relaxed);
    }
    // The fade the changes placed starts at `to`, from the gain the stream was heard at there (a seek's
    // new position from silence); a stop's fade-out over the frames ready from there.
    const float heardGain = s.playingBefore || to < s.tailEndBefore ? s.fadeBefore.gain(to) : 0.0f;
    if (s.fade.at >= at && s.fade.at <= to) {
        const bool stopping = !s.playing.load(std::memory_order_relaxed) && s.tailEnd > s.fade.at;
        s.fade.at = to;
        if (!s.seekedSince)
            s.fade.from = heardGain;
        if (stopping) {
            s.fade.frames = static_cast<uint32_t>(std::min<size_t>(s.fade.frames, s.ring.readable()));
            s.tailEnd = to + s.fade.frames;
        }
    }
    // A seek's old position played on to `to`, and fades out from there (where a stop made with the seek
    // fades it out, that stop's fade-out starts there too).
    if (s.leavingFrames > 0 && s.leavingAt >= at && s.leavingAt < to) {
        s.moveLeaving(to);
        Fade &stop = s.leavingStop;
        if (stop.frames > 0 && stop.at >= at && stop.at <= to) {
            stop.at = to;
            stop.from = heardGain;
            stop.frames = std::min(stop.frames, s.leavingKept);
        }
    }
    s.changedAt = Stream::kNoRun;
}

void Mixer::forgetChanges()
{
    const size_t n = m_count.load(std::memory_order_relaxed);
    for (size_t i = 0; i < n; ++i)
        m_streams[i].load(std::memory_order_relaxed)->changedAt = Stream::kNoRun;
    m_gainChangedAt = kNone;
}

bool Mixer::takeRewrite(uint64_t earliest, uint64_t &from, uint64_t &to)
{
    if (m_rewriteFrom == kNone)
        return false;
    const uint64_t first = m_rewriteFrom;
    m_rewriteFrom = kNone;
    to = m_written.load(std::memory_order_relaxed);
    // Frames are rendered again only from the last change on (a stream keeps only its last fade, the
    // volume its last ramp), and only where the output can still take them.
    const uint64_t at = std::min(std::max({first, earliest, m_changeFloor}), to);
    if (at <= first) {
        from = rewind(first);
        return from < to;
    }
    const size_t n = m_count.load(std::memory_order_relaxed);
    for (size_t i = 0; i < n; ++i) {
        Stream &s = *m_streams[i].load(std::memory_order_relaxed);
        if (s.changedAt < at)
            moveLate(s, at);
        else
            takeBack(s, at);
        s.changedAt = Stream::kNoRun;
    }
    if (m_gainChangedAt < at && m_rampAt >= m_gainChangedAt && m_rampAt <= at) {
        m_rampFrom = rampGain(m_rampFromBefore, m_rampAtBefore, m_gainBefore, at);
        m_rampAt = at;
    }
    m_gainChangedAt = kNone;
    if (m_changeFloor < at)
        m_changeFloor = at;
    from = stepTimelineBack(at);
    return from < to;
}

uint64_t Mixer::rewind(uint64_t from)
{
    if (from < m_changeFloor)
        from = m_changeFloor;
    if (from >= m_written.load(std::memory_order_relaxed))
        return m_written.load(std::memory_order_relaxed);
    const size_t n = m_count.load(std::memory_order_relaxed);
    for (size_t i = 0; i < n; ++i)
        takeBack(*m_streams[i].load(std::memory_order_relaxed), from);
    // Everything from `from` on is rendered again with every change made: none is left to move.
    forgetChanges();
    return stepTimelineBack(from);
}

uint64_t Mixer::stepTimelineBack(uint64_t from)
{
    // The limiter goes on from where it stood before frame `from` was first rendered.
    const uint64_t written = m_written.load(std::memory_order_relaxed);
    const size_t kept = m_limiterHistory.size();
    if (from == 0 || written - from >= kept)
        m_limiter = Limiter {};
    else
        m_limiter = m_limiterHistory[(from - 1) % kept];
    m_written.store(from, std::memory_order_release);
    m_silentFrames.store(0, std::memory_order_relaxed);
    return from;
}

bool Mixer::mixLeaving(const Stream &s, float *mix, uint64_t at, size_t frames)
{
    const uint64_t first = std::max(at, s.leavingAt);
    const uint64_t end = std::min<uint64_t>(at + frames, s.leavingAt + s.leavingFrames);
    const float *leaving = s.leaving();
    for (uint64_t f = first; f < end; ++f) {
        const float g = s.leavingGain(f);
        const size_t i = static_cast<size_t>(f - at);
        const size_t j = static_cast<size_t>(f - s.leavingAt);
        mix[2 * i] += leaving[2 * j] * g;
        mix[2 * i + 1] += leaving[2 * j + 1] * g;
    }
    return first < end;
}

void Mixer::render(int16_t *out, size_t frames) { renderFrames(out, frames); }
void Mixer::render(float *out, size_t frames) { renderFrames(out, frames); }

template<typename Sample>
void Mixer::renderFrames(Sample *out, size_t frames)
{
    std::lock_guard guard(m_lock);
    while (frames > 0) {
        const size_t n = frames < kBlock ? frames : kBlock;
        renderBlock(out, n);
        out += 2 * n;
        frames -= n;
    }
}

template<typename Sample>
void Mixer::renderBlock(Sample *out, size_t frames)
{
    float *mix = m_mix.data();
    std::fill(mix, mix + 2 * frames, 0.0f);

    const size_t count = m_count.load(std::memory_order_acquire);
    const uint64_t at = m_written.load(std::memory_order_relaxed);
    int64_t now = 0;
    bool mixed = false;
    for (size_t k = 0; k < count; ++k) {
        Stream *s = m_streams[k].load(std::memory_order_acquire);
        if (s->leavingFrames > 0 && at < s->leavingAt + s->leavingFrames)
            mixed |= mixLeaving(*s, mix, at, frames);
        const bool playing = s->playing.load(std::memory_order_acquire);
        if (!playing && at >= s->tailEnd)
            continue;
        // A stopped stream is mixed on only to the end of its fade-out.
        const size_t want = playing ? frames : static_cast<size_t>(std::min<uint64_t>(frames, s->tailEnd - at));
        if (s->runOut == Stream::kNoRun || s->runEnd() != at) {
            // The stream starts, or comes back after a gap: a new run begins here.
            s->runOut = at;
            s->runRing = s->ring.readIndex();
        }
        size_t got = 0;
        if (s->fade.fullOver(at)) {
            got = s->ring.mixInto(mix, want);
        } else {
            for (size_t i = 0; i < want; ++i)
                m_gains[i] = s->fade.gain(at + i);
            got = s->ring.mixInto(mix, want, m_gains.data());
        }
        if (got > 0) {
            mixed = true;
            s->heardFrames.fetch_add(static_cast<int64_t>(got), std::memory_order_relaxed);
            if (s->firstMixNs.load(std::memory_order_relaxed) == 0) {
                if (now == 0)
                    now = steadyNowNs();
                s->firstMixNs.store(now, std::memory_order_relaxed);
            }
        }
        if (got < want) {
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

    // The volume is the same over the whole block but where a change's ramp runs through it.
    const bool ramping = at < m_rampAt + m_rampFrames;
    const float steady = m_gain.load(std::memory_order_relaxed);
    Limiter lim = m_limiter;
    Limiter *history = m_limiterHistory.empty() ? nullptr : m_limiterHistory.data();
    const size_t kept = m_limiterHistory.size();
    for (size_t i = 0; i < frames; ++i) {
        const float gain = ramping ? gainAt(at + i) : steady;
        const float left = mix[2 * i] * gain;
        const float right = mix[2 * i + 1] * gain;
        const float peak = std::max(std::abs(left), std::abs(right));
        // The gain this frame needs to stay within full scale, if any.
        const float need = peak > 1.0f ? 1.0f / peak : 1.0f;
        if (need < lim.gain) {
            lim.gain = need;
            lim.hold = m_holdFrames;
        } else if (need < 1.0f && need < lim.gain * kLimiterHoldAgain) {
            lim.hold = m_holdFrames; // a peak nearly as loud: the gain stays as it is, not released and cut again
        } else if (lim.hold > 0) {
            --lim.hold;
        } else if (lim.gain < 1.0f) {
            lim.gain = std::min(need, lim.gain * m_release);
        }
        const uint64_t frame = at + i;
        toOutput(out[2 * i], left * lim.gain, frame, 0);
        toOutput(out[2 * i + 1], right * lim.gain, frame, 1);
        if (history)
            history[frame % kept] = lim;
    }
    m_limiter = lim;
}

} // namespace zenthra::engine
