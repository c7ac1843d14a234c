// stream.h: one file stream: what the engine keeps of it while closed, and while open its decoder, its conversion to the output rate and the ring the mixer plays from.
#pragma once

#include "decoder.h"
#include "framering.h"
#include "streamstate.h"

#include <soxr.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zenthra::engine {

struct ResamplerDeleter {
    void operator()(soxr_t s) const { soxr_delete(s); }
};
using ResamplerPtr = std::unique_ptr<struct soxr, ResamplerDeleter>;

// How long a stream takes to be heard in full after a play, to fall silent after a stop, and to pass
// from one position to the other at a seek: a few milliseconds, so that the wave never jumps (a jump is
// heard as a click) and the change still sounds at once.
constexpr double kFadeSeconds = 0.005;
inline uint32_t fadeFrames(int outRate)
{
    const auto frames = static_cast<uint32_t>(kFadeSeconds * outRate);
    return frames > 0 ? frames : 1;
}

// How late a rewrite of what the output holds may come and still hear a seek's old position fade out
// from where it begins: the old frames are kept this much beyond the crossfade.
constexpr double kLateSeconds = 0.25;

// A stream's own gain on the output's timeline: `from` up to output frame `at`, then along half a
// cosine wave to `to` over `frames`, then `to`.  The curve is flat at both ends, so the fade adds no
// corner of its own; a fade in and a fade out over the same frames add up to 1.  Derived from
// the frame's place alone, so that frames rendered again come out the same.
struct Fade
{
    uint64_t at = 0;
    uint32_t frames = 0;
    float from = 1.0f;
    float to = 1.0f;

    float gain(uint64_t out) const
    {
        if (out >= at + frames)
            return to;
        if (out < at)
            return from;
        return from + (to - from) * rise(out - at, frames);
    }
    // Whether the gain is 1 from output frame `out` on.
    bool fullOver(uint64_t out) const { return to == 1.0f && out >= at + frames; }
    // How far frame i of n along the way is: from just above 0 to just below 1.
    static float rise(uint64_t i, uint32_t n);
};

// A stream is closed (no descriptor, no buffers: only its path, its file's facts and its position) until
// it is to play; then the stream's own worker opens it, and closes it again once it is stopped or ended.
//
// How the pieces of a stream are shared:
//  - the decode side (decoder, resampler, scratch buffers, the ring's write end, opening and closing)
//    belongs to the stream's worker alone;
//  - the ring's read end, `heardFrames` and the `playing`/`finished` flags belong to the mixer, which
//    takes no lock of the stream's; the mixer reads the ring only while `playing` is set or a stop's
//    fade-out runs; the other sides set them only with the mixer lock held (out of the mixer,
//    `finished` counts for nothing: the stream's state tells whether it ended);
//  - `segmentStart`, resets and the release of the ring happen only with the mixer lock held;
//  - the fades and a seek's leaving frames are the mixer's, changed only with the mixer lock held (or
//    by close(), once the stream is out of the mixer);
//  - the fields under "Control" are the engine calls' and the worker's meeting point, under `control`,
//    which is never held across file I/O or decoding; `state` is where the stream stands, which both
//    sides change only through the table of moves (streamstate.h).
class Stream
{
public:
    // A closed stream of `path` for an output of outRate Hz.  Once open it reads `aheadFrames` output
    // frames ahead, decodes `restartFrames` before it is heard after an open or a seek, and keeps
    // `historyFrames` already mixed so that the mixer can step back over them (see FrameRing).
    Stream(std::string path, FileFacts facts, int outRate, size_t aheadFrames, size_t restartFrames,
           size_t historyFrames = 0);
    // For benchmarks and tests: a stream open on `decoder` at once.  Returns null when memory or the
    // resampler cannot be had.
    static std::unique_ptr<Stream> create(std::unique_ptr<Decoder> decoder, int outRate, size_t aheadFrames,
                                          size_t restartFrames, size_t historyFrames = 0);

    const std::string &path() const { return m_path; }
    int channels() const { return m_channels; }
    int rate() const { return m_rate; }
    // The length in frames, or -1 while it is not known yet (an MP3 being read through).
    int64_t frames() const { return m_frames.load(std::memory_order_acquire); }
    int outRate() const { return m_outRate; }
    size_t aheadFrames() const { return m_ahead; }
    size_t restartFrames() const { return m_restart; }

    // Decode side.  Opens the file with `facts` and the buffers, at the file's start; false when the
    // file cannot be opened any more or is no longer what it was.
    bool open(const FileFacts &facts);
    bool isOpen() const { return m_decoder != nullptr; }
    // Decode side, mixer lock held, the stream not playing: gives back the descriptor and every buffer.
    void close();
    // Decode side: whether the decoder can seek (an MP3 opened before it was read through cannot), and
    // a fresh decoder, at the file's start, once `facts` are complete.
    bool canSeek() const { return m_seekable; }
    bool reopenDecoder(const FileFacts &facts);

    // Decode side.  Decodes until the ring holds `target` frames or the file ends.
    void fill(size_t target) { fillTo(ring.readIndex() + target); }
    // Decode side, between beginRestart and finishRestart: decodes the first restartFrames() frames
    // after the seek.
    void fillRestart() { fillTo(m_restartIndex + m_restart); }
    // Decode side.  Moves the decoder to `frame`; on failure tries to go back to where it was and
    // returns false.
    bool seekDecoder(int64_t frame);
    // A seek in two steps, so that a playing stream has no gap:
    //  beginRestart (mixer lock held): forgets the decoder's old state and notes where the new frames
    //    will start in the ring; the old frames in the ring go on playing meanwhile;
    //  then fillRestart() (no lock) decodes the first new frames behind the old ones;
    //  finishRestart (mixer lock held): drops the old frames, and the position counts from `frame`, heard
    //    from output frame `at` on (frames of the old position mixed from there on are taken back).
    void beginRestart();
    void finishRestart(int64_t frame, uint64_t at);

    // Where the stream stands on the output's timeline: the output frame at which its current run of
    // mixed frames began, and the ring index then.  A run is broken by a gap (frames late from the
    // decoder) and by a seek.  Mixer side: in render or with the mixer lock held.
    static constexpr uint64_t kNoRun = UINT64_MAX;
    uint64_t runOut = kNoRun;
    uint64_t runRing = 0;
    // The output frame after the last one mixed of the current run (runOut when none).
    uint64_t runEnd() const { return runOut == kNoRun ? 0 : runOut + (ring.readIndex() - runRing); }
    // Takes back the frames of the current run mixed at output frames `from` and later: the ring steps
    // back over them and the position with it.  Returns how many.  Mixer lock held, the stream open.
    size_t takeBack(uint64_t from);

    // The source frame heard at output frame `out`: where the current run of output began plus the
    // output frames mixed since and before `out`, scaled back to the stream's own rate; with `more`,
    // the one that `more` output frames later.  Mixer lock held, the stream open.
    int64_t heardFrame(uint64_t out, uint64_t more = 0) const;

    // How the stream comes and goes without a jump in the wave (mixer side: in render or with the mixer
    // lock held).
    //  - A play fades the stream in from the change point (from what is heard of it there, where a stop
    //    is still fading it out).
    //  - A stop fades it out: it is mixed on, at a falling gain, up to `tailEnd`, and what it plays
    //    meanwhile counts as heard, so that the next play goes on from the first frame not heard at all.
    //  - A seek crossfades: what the old position would have played from the change point is kept
    //    in `leaving` and fades out there while the new position fades in.
    Fade fade;
    uint64_t tailEnd = 0; // a stopped stream is still mixed before this output frame
    // The leaving frames: `leavingFrames` of them, heard from output frame `leavingAt`, and the old
    // position's frames after them, `leavingKept` in all (see moveLeaving); heard through `leavingStop`,
    // the fade-out of a stop that was still to be heard when the seek came (gain 1 throughout where
    // there was none), which a rewrite that comes late moves with the stop.
    uint64_t leavingAt = 0;
    uint32_t leavingFrames = 0;
    uint32_t leavingKept = 0;
    Fade leavingStop;
    const float *leaving() const { return m_leaving.data(); }
    // Mixer lock held: the leaving frames are heard from output frame `at`, later than `leavingAt`:
    // the old position played on until there, and fades out from there over what is kept of it.
    void moveLeaving(uint64_t at);
    float leavingGain(uint64_t out) const
    {
        return (1.0f - Fade::rise(out - leavingAt, leavingFrames)) * leavingStop.gain(out);
    }
    // The output frame from which nothing of the stream is heard any more while it does not play: a
    // stream is not closed before it has been heard up to there.
    uint64_t soundsUntil() const
    {
        const uint64_t left = leavingAt + leavingFrames;
        return tailEnd > left ? tailEnd : left;
    }

    // Mixer side: how the stream sounded from output frame `changedAt` on, before the first change to
    // it that the output has not rewritten yet (kNoRun when there is none): a rewrite that comes too
    // late for that change, the output having taken frames after it already, hears the change from the
    // first frame it can still rewrite, and the stream as it was until there.
    uint64_t changedAt = kNoRun;
    Fade fadeBefore;
    uint64_t tailEndBefore = 0;
    bool playingBefore = false;
    bool seekedSince = false; // a seek has landed since: the ring holds the new position's frames

    FrameRing ring;
    std::atomic<bool> decodeEnded {false}; // every frame of the file is in the ring
    std::atomic<bool> playing {false};
    std::atomic<bool> finished {false};    // played to its end; the next play starts again
    std::atomic<int64_t> heardFrames {0};
    std::atomic<int64_t> playRequestNs {0};
    std::atomic<int64_t> firstMixNs {0};

    // Control, under `control`.
    std::mutex control;
    std::condition_variable wake;   // the worker waits on it between rounds
    FileFacts facts;                // completed by the engine's indexer for an MP3
    StreamState state = StreamState::Closed;
    bool kicked = false;            // something for the worker to do before its next round
    int64_t resumeFrame = 0;        // where the stream plays from when it is next opened
    int64_t pendingSeek = -1;       // a position asked for that the worker has not landed yet

    // Control: the facts once complete (the length known).
    void completeFacts(FileFacts complete);

private:
    // Mixer lock held, at a seek: keeps what the stream would have played from output frame `at` on
    // (the old position's frames from ring index `read`, up to output frame `until`) as its
    // leaving frames.
    void keepLeaving(uint64_t at, uint64_t read, uint64_t until);
    void fillTo(uint64_t goalWriteIndex);
    void toStereo(const float *pcm, float *out, size_t count) const;
    void setDownmix(const std::vector<Speaker> &speakers);
    bool resampleInto();
    bool attach(std::unique_ptr<Decoder> decoder, bool seekable);

    std::string m_path;
    int m_rate;
    int m_channels;
    std::atomic<int64_t> m_frames;
    int m_outRate;
    size_t m_ahead;
    size_t m_restart;
    size_t m_history;
    bool m_resampled;

    std::unique_ptr<Decoder> m_decoder;
    bool m_seekable = false;
    ResamplerPtr m_resampler; // null when the file's rate is the output's
    int64_t m_segmentStart = 0;
    int64_t m_decodedFrame = 0; // next source frame the decoder gives
    bool m_sourceDone = false;  // decoder at its end
    uint64_t m_restartIndex = 0; // ring index where the frames after a seek begin
    std::vector<float> m_pcm;
    std::vector<float> m_toLeft;  // each channel's share of the left side
    std::vector<float> m_toRight; // and of the right
    std::vector<float> m_leaving; // a seek's leaving frames: room for one fade, allocated with the ring
    std::vector<float> m_stereo; // a chunk converted for the resampler (none when the rates are the same)
    size_t m_stereoAt = 0;       // frames of m_stereo the resampler has taken
    size_t m_stereoEnd = 0;      // frames of m_stereo decoded
};

} // namespace zenthra::engine
