// mixer.h: the mixer core: sums the playing streams' ready frames into N output frames, with no device.
#pragma once

#include "stream.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zenthra::engine {

// The mixer never allocates, never decodes and never touches a file: it only moves frames that the
// decoder side has already put in each stream's ring.  Its one lock, `lock()`, is taken by engine
// calls and the streams' workers only for a few assignments (a seek's reset, a position read, a stream
// coming or going), never across decoding or I/O.
class Mixer
{
public:
    static constexpr size_t kMaxStreams = 1024;

    // A mixer for an output of `rate` frames a second (the limiter's times are in real time).
    explicit Mixer(int rate = 44100);
    // The output, once open, plays at `rate`: before any stream is added or plays (what was rendered
    // before was silence).
    void setRate(int rate);

    // Mixes `frames` stereo frames into `out`, interleaved, in the output's own sample format: 16-bit
    // integers or 32-bit floating point (full scale at 1.0).  Called by the device callback, or directly
    // by tests and benchmarks when there is no device.
    //
    // The streams are summed in floating point; the volume scales the sum; a limiter then keeps it
    // within full scale (see Limiter); only then is it converted to 16 bits, dithered where a sample
    // falls between two of them, or handed over as it is to a floating-point output.  Every step depends
    // only on the frame's place on the output's timeline and what was mixed before it, so that frames
    // rendered again come out the same.
    void render(int16_t *out, size_t frames);
    void render(float *out, size_t frames);

    // A stream is the mixer's to see while it is open (at most kMaxStreams at once); it is mixed while
    // its `playing` flag is set.  Both with lock() held, or while nothing renders.
    bool add(Stream *stream);
    void remove(Stream *stream);
    size_t count() const { return m_count.load(std::memory_order_acquire); }
    Stream *at(size_t i) const { return m_streams[i].load(std::memory_order_acquire); }

    // Sets the volume at once, with nothing playing (benchmarks); changeGain() is the engine's.
    void setGain(float gain)
    {
        m_gain.store(gain, std::memory_order_relaxed);
        m_rampFrom = gain;
        m_rampAt = 0;
    }
    // The volume last set (where a change is on its way, the one it goes to).
    float gain() const { return m_gain.load(std::memory_order_relaxed); }
    uint64_t underruns() const { return m_underruns.load(std::memory_order_relaxed); }
    // Whether any stream is set to play (the output must run).
    bool anyPlaying() const;
    // Frames rendered since the last one that held a frame of any stream: once this is as long as the
    // output's buffer, everything the listener is to hear has been played out.
    uint64_t silentFrames() const { return m_silentFrames.load(std::memory_order_relaxed); }
    std::mutex &lock() { return m_lock; }

    // The output's timeline, in frames since the mixer began: how far it has rendered, and how far the
    // listener has heard.  An output that plays far ahead of the listener (the sound server's) tells the
    // mixer where the listener is with setHeard(); without one, what is rendered counts as heard.
    uint64_t written() const { return m_written.load(std::memory_order_acquire); }
    // The output frame being heard now: the last one told, carried on by the clock while the output
    // runs, never beyond what is rendered, and never before a frame it has given already.
    uint64_t heardOut() const;
    // Output side.  The listener hears output frame `heard` now; `running` says whether the output plays
    // on from there at `rate` frames a second, or stands (corked, lost).
    void setHeard(uint64_t heard, bool running, int rate);
    // Output side, before the first setHeard(): the output rewrites what it holds ahead, and a change
    // (a play, a stop, a seek, the volume) is to be heard `marginFrames` after the frame being heard.
    // A rewrite steps back at most `historyFrames` (what the streams keep behind their read ends).
    // `notice(arg)` is called, mixer lock held, when a change asks for a rewrite.
    void rewriteAhead(size_t marginFrames, size_t historyFrames, void (*notice)(void *), void *arg);
    // The notice given to rewriteAhead() is not called any more.
    void stopNotices()
    {
        std::lock_guard guard(m_lock);
        m_rewriteNotice = nullptr;
    }

    // Lock held.  The output frame from which a change made now is heard: the next rendered where the
    // output does not rewrite, otherwise a margin after the frame being heard, never before an earlier
    // change's.
    uint64_t changePoint();
    // Lock held.  A change is heard from output frame `at`: what was rendered from there on is to be
    // rendered again.
    void placeChange(uint64_t at);
    // Lock held.  The stream, open and in the mixer, is mixed from the change point, fading in over the
    // first few milliseconds (see kFadeSeconds).
    void startPlaying(Stream &s);
    // Lock held.  Where a stopped stream goes on from: the first source frame after its fade-out (which
    // a rewrite that comes late places later), or -1 when it was not stopped while it sounded.
    int64_t stoppedAt(const Stream &s) const
    {
        if (s.playing.load(std::memory_order_relaxed) || s.tailEnd <= s.fade.at)
            return -1;
        return s.heardFrame(s.fade.at, s.tailEnd - s.fade.at);
    }
    // Lock held.  The stream fades out from the change point over a few milliseconds and is heard no
    // further: what was mixed of it beyond is taken back.  Returns the source frame it stopped at: the
    // first one after its fade-out, which the next play goes on from.
    int64_t stopPlaying(Stream &s);
    // Decode side, lock not held.  Moves an open stream to source frame `frame`: the old frames go on
    // playing while the first new ones are decoded behind them; then the new ones take over from the
    // change point, so a playing stream jumps without a gap, the old position fading out over a few
    // milliseconds while the new one fades in.  False when the file refuses the seek.
    bool land(Stream &s, int64_t frame);
    // Lock held.  Sets the volume, heard from the change point: it moves there from the volume heard
    // then to the new one in a short straight ramp (see kGainRampSeconds), so that a change in the
    // middle of a loud passage is not a step in the wave, which is heard as a click.
    void changeGain(float gain);
    // Output side, lock held.  Takes the earliest change asked for, not before `earliest` (what the
    // output can still rewrite): steps the timeline and every stream back to it, and gives the frames
    // to render again as [from, to).  False when there is nothing to rewrite.
    // A rewrite that comes too late (the output has taken frames after a change's point already, or
    // a later change was placed meanwhile) does not join the frames the output holds to the changed
    // ones: the changes before `from` are heard from `from` instead, their fades, ramp and crossfade
    // starting there, and the streams go on from what the output played of them until there.
    bool takeRewrite(uint64_t earliest, uint64_t &from, uint64_t &to);
    // Whether a change waits for a rewrite.
    bool rewriteAsked()
    {
        std::lock_guard guard(m_lock);
        return m_rewriteFrom != kNone;
    }
    // Output side, lock held.  Steps the timeline and every stream back to `from` (not before the floor
    // of changes), for a new output that starts from what the listener heard last.
    uint64_t rewind(uint64_t from);

private:
    static constexpr size_t kBlock = 512;
    static constexpr uint64_t kNone = UINT64_MAX;
    template<typename Sample>
    void renderFrames(Sample *out, size_t frames);
    template<typename Sample>
    void renderBlock(Sample *out, size_t frames);
    // A change of `s` (or of the volume) heard from output frame `at` is about to be made: where the
    // output will have to rewrite it, how the stream (the volume) sounded from there is kept, for a
    // rewrite that comes too late.  `endNotHeard`: the stream is played to its end, in what the output
    // holds beyond `at`.
    void noteChange(Stream &s, uint64_t at, bool endNotHeard = false);
    void noteGainChange(uint64_t at);
    // Steps `s` back over what it mixed at output frame `from` and later.
    static void takeBack(Stream &s, uint64_t from);
    // A rewrite from output frame `to`, after the change to `s` noted (late): the stream as the output
    // played it until `to`, and its changes heard from there.
    void moveLate(Stream &s, uint64_t to);
    void forgetChanges();
    // Lock held: the timeline goes on from output frame `from`, the limiter as it stood there.
    uint64_t stepTimelineBack(uint64_t from);

    // Adds a seek's leaving frames of `s` that fall in output frames [at, at + frames), fading out;
    // whether there were any.
    static bool mixLeaving(const Stream &s, float *mix, uint64_t at, size_t frames);

    // A peak limiter that never lets the sum beyond full scale and leaves whatever stays within it
    // untouched: the gain drops at once to what the loudest sample needs, holds there for a while (so
    // that a loud chord or a beat between two tracks is turned down as a whole, not cycle by cycle,
    // which would be heard as distortion), then comes back smoothly.  Nothing is delayed, so positions
    // and the output's timeline stay exact.
    struct Limiter
    {
        float gain = 1.0f;
        uint32_t hold = 0; // frames the gain is held before it comes back
    };
    // For an output that rewrites what it holds ahead: the limiter's state after each of the last output
    // frames, as many as a rewrite may step back over, so that a rewrite starts from the state the first
    // rendering had there.
    Limiter m_limiter;
    std::vector<Limiter> m_limiterHistory;
    int m_outRate = 0;
    uint32_t m_holdFrames = 0;
    float m_release = 1.0f; // the factor the gain grows by from one frame to the next on its way back

    std::array<std::atomic<Stream *>, kMaxStreams> m_streams {};
    std::atomic<size_t> m_count {0};
    std::atomic<float> m_gain {1.0f};
    // Under the lock: the volume's ramp, from m_rampFrom at output frame m_rampAt to m_gain over
    // m_rampFrames.  No change is placed before an earlier one, nor any frame rendered again before the
    // last change, so the ramp of the last change is all a frame needs.
    float gainAt(uint64_t frame) const;
    float rampGain(float from, uint64_t at, float to, uint64_t frame) const;
    float m_rampFrom = 1.0f;
    uint64_t m_rampAt = 0;
    uint64_t m_rampFrames = 0;
    // The ramp before the first volume change not yet rewritten, heard from m_gainChangedAt (kNone
    // when there is none): see noteGainChange.
    uint64_t m_gainChangedAt = kNone;
    float m_rampFromBefore = 1.0f;
    uint64_t m_rampAtBefore = 0;
    float m_gainBefore = 1.0f;
    std::atomic<uint64_t> m_underruns {0};
    std::atomic<uint64_t> m_silentFrames {0};
    std::mutex m_lock;
    std::array<float, kBlock * 2> m_mix {};
    std::array<float, kBlock> m_gains {}; // a fading stream's gain for each frame of the block

    std::atomic<uint64_t> m_written {0};
    std::atomic<bool> m_rewrites {false};
    std::atomic<uint64_t> m_heardAt {0};
    std::atomic<int64_t> m_heardNs {0};
    std::atomic<bool> m_running {false};
    std::atomic<int> m_rate {0};
    mutable std::atomic<uint64_t> m_heardShown {0}; // the furthest heardOut() has given
    // Under the lock.
    size_t m_margin = 0;
    uint64_t m_changeFloor = 0;     // no change is placed before an earlier one
    uint64_t m_rewriteFrom = kNone; // the earliest change not yet rewritten
    void (*m_rewriteNotice)(void *) = nullptr;
    void *m_rewriteArg = nullptr;
};

// Nanoseconds on the steady clock, for start-latency figures.
int64_t steadyNowNs();

} // namespace zenthra::engine
