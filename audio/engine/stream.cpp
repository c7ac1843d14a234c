// stream.cpp: decoding a stream ahead of the mixer, converting it to stereo at the output rate, and seeking it.
#include "stream.h"
#include "timeline.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace zenthra::engine {

float Fade::rise(uint64_t i, uint32_t n)
{
    // Each frame takes the curve's value at its middle: the first frame of a fade in is barely heard,
    // the last nearly in full, and no frame of the fade is silent or whole.
    const double t = (static_cast<double>(i) + 0.5) / n;
    return static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * t));
}

namespace {
constexpr long kChunkFrames = 1024; // source frames decoded per step
} // namespace

Stream::Stream(std::string path, FileFacts fileFacts, int outRate, size_t aheadFrames, size_t restartFrames,
               size_t historyFrames)
    : facts(std::move(fileFacts))
    , m_path(std::move(path))
    , m_rate(facts.rate)
    , m_channels(facts.channels)
    , m_frames(facts.frames)
    , m_outRate(outRate)
    , m_ahead(aheadFrames)
    , m_restart(restartFrames)
    , m_history(historyFrames)
    , m_resampled(facts.rate != outRate)
{
}

std::unique_ptr<Stream> Stream::create(std::unique_ptr<Decoder> decoder, int outRate, size_t aheadFrames,
                                       size_t restartFrames, size_t historyFrames)
{
    FileFacts known;
    known.rate = decoder->rate();
    known.channels = decoder->channels();
    known.frames = decoder->frames();
    auto s = std::make_unique<Stream>(std::string(), known, outRate, aheadFrames, restartFrames, historyFrames);
    if (!s->attach(std::move(decoder), true))
        return nullptr;
    return s;
}

bool Stream::open(const FileFacts &openWith)
{
    if (openWith.frames == 0)
        return false; // nothing to play (or an MP3 found not to be audio after its first frame)
    OpenError error {};
    auto decoder = zenthra::engine::reopenDecoder(m_path.c_str(), openWith, error);
    if (!decoder || decoder->rate() != m_rate || decoder->channels() != m_channels)
        return false;
    return attach(std::move(decoder), openWith.complete());
}

bool Stream::attach(std::unique_ptr<Decoder> decoder, bool seekable)
{
    const size_t chunkOut = static_cast<size_t>(kChunkFrames) * m_outRate / m_rate + 64;
    try {
        ring.allocate(ringFrames(m_ahead, m_restart, chunkOut), m_history);
        m_pcm.resize(static_cast<size_t>(kChunkFrames) * m_channels);
        setDownmix(decoder->speakers());
        m_stereo.resize(m_resampled ? static_cast<size_t>(kChunkFrames) * 2 : 0);
        m_leaving.resize(2 * (static_cast<size_t>(fadeFrames(m_outRate)) + static_cast<size_t>(kLateSeconds * m_outRate)));
    } catch (const std::bad_alloc &) {
        close();
        return false;
    }
    if (m_resampled) {
        // A linear-phase filter good to about 20 bits: what lies above the output's half rate (a 96 kHz
        // file's ultrasonic content brought down to 44.1 kHz) is removed, not folded back as audible tones.
        // One thread: the stream's conversion runs on the thread that decodes it.
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_error_t error = nullptr;
        m_resampler.reset(soxr_create(m_rate, m_outRate, 2, &error, &io, &quality, &runtime));
        if (error != nullptr || !m_resampler) {
            close();
            return false;
        }
    }
    m_decoder = std::move(decoder);
    m_seekable = seekable;
    m_segmentStart = 0;
    m_decodedFrame = 0;
    m_sourceDone = false;
    m_restartIndex = 0;
    m_stereoAt = m_stereoEnd = 0;
    decodeEnded.store(false, std::memory_order_relaxed);
    heardFrames.store(0, std::memory_order_relaxed);
    runOut = kNoRun;
    return true;
}

void Stream::close()
{
    m_decoder.reset();
    m_resampler.reset();
    ring.release();
    std::vector<float>().swap(m_pcm);
    std::vector<float>().swap(m_stereo);
    std::vector<float>().swap(m_leaving);
    m_stereoAt = m_stereoEnd = 0;
    // Closed only once nothing of it is heard: opened again, it comes in from silence.
    fade = Fade {};
    tailEnd = 0;
    leavingFrames = leavingKept = 0;
    leavingStop = Fade {};
    changedAt = kNoRun;
}

bool Stream::reopenDecoder(const FileFacts &complete)
{
    OpenError error {};
    auto decoder = zenthra::engine::reopenDecoder(m_path.c_str(), complete, error);
    if (!decoder || decoder->rate() != m_rate || decoder->channels() != m_channels)
        return false;
    // The caller seeks it at once: a fresh decoder stands at the file's start.
    setDownmix(decoder->speakers());
    m_decoder = std::move(decoder);
    m_seekable = true;
    m_decodedFrame = 0;
    return true;
}

void Stream::completeFacts(FileFacts complete)
{
    m_frames.store(complete.frames, std::memory_order_release);
    facts = std::move(complete);
}

// How each channel is heard on the two sides: mono on both at its own level, the front sides as they
// are, and of a file with more channels the standard fold-down: the centre into both sides and each
// surround into its own side, 3 dB down (a film's dialogue and effects stay where they were mixed).
// The low-frequency channel is left out, as it is in such fold-downs: it holds what the other channels
// already carry, boosted for a subwoofer.  What the sum takes beyond full scale, the mixer's limiter
// takes care of.
void Stream::setDownmix(const std::vector<Speaker> &speakers)
{
    constexpr float kMinus3dB = 0.70710678f;
    constexpr float kMinus6dB = 0.5f;
    m_toLeft.assign(static_cast<size_t>(m_channels), 0.0f);
    m_toRight.assign(static_cast<size_t>(m_channels), 0.0f);
    for (size_t c = 0; c < m_toLeft.size() && c < speakers.size(); ++c) {
        float left = 0.0f, right = 0.0f;
        switch (speakers[c]) {
        case Speaker::Mono: left = right = 1.0f; break;
        case Speaker::FrontLeft: left = 1.0f; break;
        case Speaker::FrontRight: right = 1.0f; break;
        case Speaker::Centre: left = right = kMinus3dB; break;
        case Speaker::BackLeft:
        case Speaker::SideLeft:
        case Speaker::FrontLeftOfCentre:
        case Speaker::TopLeft: left = kMinus3dB; break;
        case Speaker::BackRight:
        case Speaker::SideRight:
        case Speaker::FrontRightOfCentre:
        case Speaker::TopRight: right = kMinus3dB; break;
        case Speaker::BackCentre:
        case Speaker::TopCentre: left = right = kMinus6dB; break; // split between the two surrounds
        case Speaker::Lfe:
        case Speaker::Unknown: break;
        }
        m_toLeft[c] = left;
        m_toRight[c] = right;
    }
}

void Stream::toStereo(const float *pcm, float *out, size_t count) const
{
    const int ch = channels();
    if (ch == 1) {
        for (size_t i = 0; i < count; ++i)
            out[2 * i] = out[2 * i + 1] = pcm[i];
        return;
    }
    if (ch == 2 && m_toLeft[0] == 1.0f && m_toRight[1] == 1.0f && m_toLeft[1] == 0.0f && m_toRight[0] == 0.0f) {
        std::copy(pcm, pcm + 2 * count, out);
        return;
    }
    const float *toLeft = m_toLeft.data();
    const float *toRight = m_toRight.data();
    for (size_t i = 0; i < count; ++i) {
        const float *frame = pcm + i * ch;
        float left = 0.0f, right = 0.0f;
        for (int c = 0; c < ch; ++c) {
            left += frame[c] * toLeft[c];
            right += frame[c] * toRight[c];
        }
        out[2 * i] = left;
        out[2 * i + 1] = right;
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
    const int64_t length = frames();
    if (!m_decoder->seek(std::min(m_decodedFrame, length > 0 ? length - 1 : 0)))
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

void Stream::finishRestart(int64_t frame, uint64_t at)
{
    // Whatever was mixed from `at` on is mixed again: the old position's frames give way to the new
    // one's there.  If the old frames ran out while the new ones were decoded, the mixer has already
    // played some new ones before `at`: they count as heard from `frame`.
    // A stream played to its end in an output that holds it ahead, not yet heard there, still sounds at
    // `at` as a playing one does.
    const bool endNotHeard = takeBack(at) > 0 && finished.load(std::memory_order_relaxed);
    const uint64_t read = ring.readIndex();
    const uint64_t alreadyHeard = read > m_restartIndex ? read - m_restartIndex : 0;
    const bool wasPlaying = playing.load(std::memory_order_relaxed);
    if (alreadyHeard == 0 && (wasPlaying || endNotHeard || at < tailEnd))
        keepLeaving(at, read, wasPlaying || endNotHeard ? UINT64_MAX : tailEnd);
    if (wasPlaying && alreadyHeard == 0)
        fade = Fade {at, fadeFrames(m_outRate), 0.0f, 1.0f};
    if (!wasPlaying)
        tailEnd = 0; // a stopped stream fading out goes on fading in `leaving`; the new position waits for a play
    if (read < m_restartIndex)
        ring.skipTo(m_restartIndex);
    ring.setFloor(m_restartIndex);
    runRing = m_restartIndex;
    runOut = at >= alreadyHeard ? at - alreadyHeard : 0;
    m_segmentStart = frame;
    heardFrames.store(static_cast<int64_t>(alreadyHeard), std::memory_order_relaxed);
    finished.store(false, std::memory_order_relaxed);
}

void Stream::keepLeaving(uint64_t at, uint64_t read, uint64_t until)
{
    // What the stream would have sounded like from `at` on: the old position's frames still in the ring
    // before the new ones (at the gain of a fade under way, and only up to a stop's end), and whatever an
    // earlier seek's leaving frames still add there.  It is built in place: frame i of the earlier
    // frames is read before anything is written past frame i.
    // A stop's fade-out alone is kept apart (leavingStop) with the old frames as they are, past its end
    // too: a rewrite that comes late moves the stop, and the old position sounds at full gain until there.
    const auto most = static_cast<uint32_t>(m_leaving.size() / 2);
    const uint64_t earlierEnd = leavingAt + leavingFrames;
    const uint64_t fromEarlier = leavingFrames > 0 && at >= leavingAt && at < earlierEnd ? earlierEnd - at : 0;
    const bool stopApart = until != UINT64_MAX && fromEarlier == 0;
    const uint64_t fromRing = std::min<uint64_t>(m_restartIndex - read, stopApart ? most : until - at);
    const auto frames = static_cast<uint32_t>(std::min<uint64_t>(most, std::max(fromRing, fromEarlier)));
    float *out = m_leaving.data();
    for (uint32_t i = 0; i < frames; ++i) {
        float left = 0.0f, right = 0.0f;
        if (i < fromEarlier) {
            const uint64_t j = at + i - leavingAt;
            const float g = leavingGain(at + i);
            left = out[2 * j] * g;
            right = out[2 * j + 1] * g;
        }
        if (i < fromRing) {
            const float *f = ring.frameAt(read + i);
            const float g = stopApart ? 1.0f : fade.gain(at + i);
            left += f[0] * g;
            right += f[1] * g;
        }
        out[2 * i] = left;
        out[2 * i + 1] = right;
    }
    leavingAt = at;
    leavingKept = frames;
    leavingFrames = std::min(frames, fadeFrames(m_outRate));
    leavingStop = stopApart ? fade : Fade {};
}

void Stream::moveLeaving(uint64_t at)
{
    const uint64_t by = at - leavingAt;
    const uint32_t left = by < leavingKept ? leavingKept - static_cast<uint32_t>(by) : 0;
    std::copy_n(m_leaving.begin() + 2 * static_cast<ptrdiff_t>(by < leavingKept ? by : 0), 2 * left, m_leaving.begin());
    leavingAt = at;
    leavingKept = left;
    leavingFrames = std::min(left, fadeFrames(m_outRate));
}

size_t Stream::takeBack(uint64_t from)
{
    const uint64_t end = runEnd();
    if (runOut == kNoRun || end <= from)
        return 0;
    const uint64_t want = end - (from > runOut ? from : runOut);
    const size_t back = ring.stepBack(static_cast<size_t>(want));
    heardFrames.fetch_sub(static_cast<int64_t>(back), std::memory_order_relaxed);
    if (from < runOut || back < want) {
        // The run now goes on from `from`: what this stream mixes next is placed there.
        runOut = from;
        runRing = ring.readIndex();
    }
    return back;
}

int64_t Stream::heardFrame(uint64_t out, uint64_t more) const
{
    int64_t heard = heardFrames.load(std::memory_order_relaxed);
    const uint64_t end = runEnd();
    if (runOut != kNoRun && end > out)
        heard -= static_cast<int64_t>(end - (out > runOut ? out : runOut));
    if (heard < 0)
        heard = 0;
    heard += static_cast<int64_t>(more);
    const int64_t at = m_segmentStart + (m_resampled ? heard * rate() / m_outRate : heard);
    const int64_t length = frames();
    return length >= 0 ? std::min(at, length) : at;
}

} // namespace zenthra::engine
