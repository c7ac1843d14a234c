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
        s->m_resampler.reset(SDL_NewAudioStream(AUDIO_F32SYS, 2, s->rate(), AUDIO_F32SYS, 2, outRate));
        if (!s->m_resampler)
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

void Stream::drainResampler()
{
    while (ring.writable() > 0) {
        // Straight into the ring's free space, the part up to the end of its storage first.
        const FrameRing::Spans spans = ring.reserve(ring.writable());
        const int got = SDL_AudioStreamGet(m_resampler.get(), spans.first, static_cast<int>(spans.firstFrames * 2 * sizeof(float)));
        if (got <= 0)
            break;
        ring.commit(static_cast<size_t>(got) / (2 * sizeof(float)));
    }
}

void Stream::fillTo(uint64_t goalWriteIndex)
{
    while (!decodeEnded.load(std::memory_order_relaxed) && ring.writeIndex() < goalWriteIndex) {
        if (m_resampler)
            drainResampler();
        if (m_sourceDone) {
            if (!m_resampler || SDL_AudioStreamAvailable(m_resampler.get()) == 0)
                decodeEnded.store(true, std::memory_order_release);
            else if (ring.writable() == 0)
                return;
            continue;
        }
        // Never decode more than the ring can take once converted.
        long room = static_cast<long>(ring.writable());
        if (m_resampler)
            room = static_cast<long>(static_cast<int64_t>(room) * rate() / m_outRate) - 16;
        const long count = std::min(kChunkFrames, room);
        if (count <= 0)
            return;
        const long got = m_decoder->read(m_pcm.data(), count);
        if (got <= 0) {
            // The end of the file, or a decoder that failed in the middle: either way the stream ends here.
            m_sourceDone = true;
            if (m_resampler)
                SDL_AudioStreamFlush(m_resampler.get());
            continue;
        }
        m_decodedFrame += got;
        if (m_resampler) {
            toStereo(m_pcm.data(), m_stereo.data(), static_cast<size_t>(got));
            SDL_AudioStreamPut(m_resampler.get(), m_stereo.data(), static_cast<int>(got * 2 * sizeof(float)));
        } else {
            // Converted straight into the ring, which has room for all of it (see `room`).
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
        SDL_AudioStreamClear(m_resampler.get());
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
