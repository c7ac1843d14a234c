// stream.h: one open file stream: its decoder, its conversion to the output rate, and the ring the mixer plays from.
#pragma once

#include "decoder.h"
#include "framering.h"

#include <soxr.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zenthra::engine {

struct ResamplerDeleter {
    void operator()(soxr_t s) const { soxr_delete(s); }
};
using ResamplerPtr = std::unique_ptr<struct soxr, ResamplerDeleter>;

// How the pieces of a stream are shared:
//  - the decode side (decoder, resampler, scratch buffers, the ring's write end) belongs to whoever holds
//    `decodeLock`: the engine's decoder thread, or an engine call that seeks;
//  - the ring's read end, `heardFrames` and the `playing`/`finished` flags belong to the mixer, which
//    takes no lock of the stream's;
//  - `segmentStart` and resets of the ring are changed only with both `decodeLock` and the mixer lock held.
class Stream
{
public:
    // Opens the stream's conversion for an output of outRate Hz, reading `aheadFrames` output frames ahead
    // and decoding `restartFrames` at once, on the caller's thread, when the stream is created or sought:
    // enough for a play right after to be heard at once, and for the decoder thread to come round late on
    // a busy machine.  Returns null when memory or the resampler cannot be had.
    static std::unique_ptr<Stream> create(std::unique_ptr<Decoder> decoder, int outRate, size_t aheadFrames,
                                          size_t restartFrames);

    int channels() const { return m_decoder->channels(); }
    int rate() const { return m_decoder->rate(); }
    int64_t frames() const { return m_frames; }
    int outRate() const { return m_outRate; }
    size_t aheadFrames() const { return m_ahead; }
    size_t restartFrames() const { return m_restart; }

    // Decode side, decodeLock held.  Decodes until the ring holds `target` frames or the file ends.
    void fill(size_t target) { fillTo(ring.readIndex() + target); }
    // Decode side, decodeLock held, between beginRestart and finishRestart: decodes the first
    // restartFrames() frames after the seek.
    void fillRestart() { fillTo(m_restartIndex + m_restart); }
    // Decode side, decodeLock held.  Moves the decoder to `frame`; on failure tries to go back to where
    // it was and returns false.
    bool seekDecoder(int64_t frame);
    // A seek in two steps, so that a playing stream has no gap:
    //  beginRestart (decodeLock and mixer lock held): forgets the decoder's old state and notes where
    //    the new frames will start in the ring; the old frames in the ring go on playing meanwhile;
    //  then fill() (decodeLock only) decodes the first new frames behind the old ones;
    //  finishRestart (decodeLock and mixer lock held): drops the old frames not yet heard, and the
    //    position counts from `frame`.
    void beginRestart();
    void finishRestart(int64_t frame);

    // The source frame being heard: where the current run of output began plus the output frames mixed
    // since, scaled back to the stream's own rate.  Mixer lock held.
    int64_t heardFrame() const;

    FrameRing ring;
    std::mutex decodeLock;
    std::atomic<bool> decodeEnded {false}; // every frame of the file is in the ring
    std::atomic<bool> playing {false};
    std::atomic<bool> finished {false};    // played to its end; the next play starts again
    std::atomic<int64_t> heardFrames {0};
    std::atomic<int64_t> playRequestNs {0};
    std::atomic<int64_t> firstMixNs {0};

private:
    Stream(std::unique_ptr<Decoder> decoder, int outRate, size_t aheadFrames, size_t restartFrames, size_t ringFrames);
    void fillTo(uint64_t goalWriteIndex);
    void toStereo(const int16_t *pcm, float *out, size_t count) const;
    bool resampleInto();

    std::unique_ptr<Decoder> m_decoder;
    ResamplerPtr m_resampler; // null when the file's rate is the output's
    int m_outRate;
    size_t m_ahead;
    size_t m_restart;
    int64_t m_frames;
    int64_t m_segmentStart = 0;
    int64_t m_decodedFrame = 0; // next source frame the decoder gives
    bool m_sourceDone = false;  // decoder at its end (and the resampler flushed)
    uint64_t m_restartIndex = 0; // ring index where the frames after a seek begin
    std::vector<int16_t> m_pcm;
    std::vector<float> m_stereo; // a chunk converted for the resampler (none when the rates are the same)
    size_t m_stereoAt = 0;       // frames of m_stereo the resampler has taken
    size_t m_stereoEnd = 0;      // frames of m_stereo decoded
};

} // namespace zenthra::engine
