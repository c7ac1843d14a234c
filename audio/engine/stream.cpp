// stream.cpp: decoding a stream ahead of the mixer, converting it to stereo at the output rate, and seeking it.
#include "stream.h"

#include <algorithm>

namespace zenthra::engine {

namespace {
constexpr long kChunkFrames = 1024; // source frames decoded per step
} // namespace

std::unique_ptr<Stream> Stream::create(std::unique_ptr<Decoder> decoder, int outRate, size_t aheadFrames,
                                       size_t restartFrames)
{
    // The ring holds what is read ahead, one decoded chunk at the largest rate change, and the first
    // frames after a seek, decoded behind the old ones before those are dropped.
    const size_t chunkOut = static_cast<size_t>(kChunkFrames) * outRate / decoder->rate() + 64;
    std::unique_ptr<Stream> s(new Stream(std::move(decoder), outRate, aheadFrames, restartFrames,
                                         aheadFrames + 2 * chunkOut + restartFrames));
    if (s->rate() != outRate) {
        // A linear-phase filter good to about 20 bits: what lies above the output's half rate (a 96 kHz
        // file's ultrasonic content brought down to 44.1 kHz) is removed, not folded back as audible tones.
        // One thread: the stream's conversion runs on the thread that decodes it.
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_error_t error = nullptr;
        s->m_resampler.reset(soxr_create(s->rate(), outRate, 2, &error, &io, &quality, &runtime));
        if (error != nullptr || !s->m_resampler)
            return nullptr;
    }
    return s;
}

Stream::Stream(std::unique_ptr<Decoder> decoder, int outRate, size_t aheadFrames, size_t restartFrames,
               size_t ringFrames)
    : ring(ringFrames)
    , m_decoder(std::move(decoder))
    , m_outRate(outRate)
    , m_ahead(aheadFrames)
    , m_restart(restartFrames)
    , m_frames(m_decoder->frames())
    , m_pcm(static_cast<size_t>(kChunkFrames) * m_decoder->channels())
    , m_stereo(m_decoder->rate() != outRate ? static_cast<size_t>(kChunkFrames) * 2 : 0)
{
}

void Stream::toStereo(const int16_t *pcm, float *out, size_t count) const
{
    constexpr float scale = 1.0f / 32768.0f;
    const int ch = channels();
    if (ch == 1) {
        for (size_t i = 0; i < count; ++i)
            out[2 * i] = out[2 * i + 1] = pcm[i] * scale;
        return;
    }
    // Two channels play as they are; of more, the first two (front left and right) are played.
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = pcm[i * ch] * scale;
        out[2 * i + 1] = pcm[i * ch + 1] * scale;
    }
}

// Hands the resampler what is left of the decoded chunk (or, once the file is done, asks it for the
// frames it still holds) and puts what it gives straight into the ring.  Returns false when nothing moved:
// the ring is full, or a flush has given everything.
bool Stream::resampleInto()
{
    const FrameRing::Spans spans = ring.reserve(ring.writable());
    if (spans.firstFrames == 0)
        return false;
    const bool flushing = m_stereoAt == m_stereoEnd;
    const float *in = flushing ? nullptr : m_stereo.data() + 2 * m_stereoAt;
    size_t taken = 0;
    size_t given = 0;
    soxr_process(m_resampler.get(), in, m_stereoEnd - m_stereoAt, &taken, spans.first, spans.firstFrames, &given);
    m_stereoAt += taken;
    ring.commit(given);
    if (flushing && given < spans.firstFrames)
        decodeEnded.store(true, std::memory_order_release);
    return taken > 0 || given > 0;
}

void Stream::fillTo(uint64_t goalWriteIndex)
{
    while (!decodeEnded.load(std::memory_order_relaxed) && ring.writeIndex() < goalWriteIndex) {
        if (m_resampler && (m_stereoAt < m_stereoEnd || m_sourceDone)) {
            if (!resampleInto())
                return;
            continue;
        }
        if (m_sourceDone) {
            decodeEnded.store(true, std::memory_order_release);
            continue;
        }
        // Without a resampler the chunk goes straight into the ring: never decode more than it can take.
        const long count = m_resampler ? kChunkFrames : std::min(kChunkFrames, static_cast<long>(ring.writable()));
        if (count <= 0)
            return;
        const long got = m_decoder->read(m_pcm.data(), count);
        if (got <= 0) {
            // The end of the file, or a decoder that failed in the middle: either way the stream ends here.
            m_sourceDone = true;
            continue;
        }
        m_decodedFrame += got;
        if (m_resampler) {
            toStereo(m_pcm.data(), m_stereo.data(), static_cast<size_t>(got));
            m_stereoAt = 0;
            m_stereoEnd = static_cast<size_t>(got);
        } else {
            const FrameRing::Spans spans = ring.reserve(static_cast<size_t>(got));
            toStereo(m_pcm.data(), spans.first, spans.firstFrames);
            toStereo(m_pcm.data() + spans.firstFrames * channels(), spans.second, spans.secondFrames);
            ring.commit(spans.frames());
        }
    }
}

bool Stream::seekDecoder(int64_t frame)
{
    if (m_decoder->seek(frame)) {
        m_decodedFrame = frame;
        return true;
    }
    // Back to where decoding stood, so that a refused seek changes nothing that is heard.
    if (!m_decoder->seek(std::min(m_decodedFrame, m_frames > 0 ? m_frames - 1 : 0)))
        m_sourceDone = true;
    return false;
}

void Stream::beginRestart()
{
    if (m_resampler)
        soxr_clear(m_resampler.get());
    m_stereoAt = m_stereoEnd = 0;
    m_sourceDone = false;
    // Cleared under the mixer lock, so the mixer cannot take the old frames running out for the end.
    decodeEnded.store(false, std::memory_order_relaxed);
    m_restartIndex = ring.writeIndex();
}

void Stream::finishRestart(int64_t frame)
{
    // If the old frames ran out while the new ones were decoded, the mixer has already played some new
    // ones: they count as heard from `frame`.
    const uint64_t read = ring.readIndex();
    const int64_t alreadyHeard = read > m_restartIndex ? static_cast<int64_t>(read - m_restartIndex) : 0;
    if (read < m_restartIndex)
        ring.skipTo(m_restartIndex);
    m_segmentStart = frame;
    heardFrames.store(alreadyHeard, std::memory_order_relaxed);
    finished.store(false, std::memory_order_relaxed);
}

int64_t Stream::heardFrame() const
{
    const int64_t heard = heardFrames.load(std::memory_order_relaxed);
    const int64_t source = m_resampler ? heard * rate() / m_outRate : heard;
    return std::min(m_segmentStart + source, m_frames);
}

} // namespace zenthra::engine
