// decoder_vorbis.cpp: the libvorbisfile decoder for Ogg Vorbis, whose seeks land sample-exactly.
#include "decoder.h"
#include "platform/platform.h"

#include <soxr.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace zenthra::engine {

namespace {

struct SoxrDeleter {
    void operator()(soxr_t r) const { soxr_delete(r); }
};

// One part of a chained file (parts one after another in one file, as a recording of a broadcast or
// an album joined together is made), in the file's own samples and in the frames the decoder gives.
struct Part
{
    int rate = 0;
    int64_t fileStart = 0; // where the part's samples begin, counting every part's own samples
    int64_t start = 0;     // where its frames begin in what the decoder gives
    int64_t frames = 0;    // its frames at the first part's rate
};

// A part at another rate than the first is converted to the first part's rate here, so that the file
// reads at one rate throughout and each part is heard at its own pitch and speed. Positions count frames
// at the first part's rate. A part with another channel count ends the file: it cannot go on as the same
// stream.
class VorbisDecoder final : public Decoder
{
public:
    VorbisDecoder() = default;
    ~VorbisDecoder() override
    {
        if (m_open)
            ov_clear(&m_file); // also closes the FILE handed to ov_open_callbacks
    }

    // Takes ownership of `f` whatever the outcome.
    bool open(std::FILE *f, OpenError &error)
    {
        if (ov_open_callbacks(f, &m_file, nullptr, 0, OV_CALLBACKS_DEFAULT) != 0) {
            std::fclose(f);
            error = OpenError::NotAudio;
            return false;
        }
        m_open = true;
        const vorbis_info *vi = ov_info(&m_file, 0);
        if (vi == nullptr || ov_seekable(&m_file) == 0) {
            error = OpenError::NotAudio;
            return false;
        }
        m_channels = vi->channels;
        m_rate = static_cast<int>(vi->rate);
        int64_t fileStart = 0;
        int64_t start = 0;
        for (int i = 0; i < ov_streams(&m_file); ++i) {
            const vorbis_info *part = ov_info(&m_file, i);
            const ogg_int64_t samples = ov_pcm_total(&m_file, i);
            if (part == nullptr || samples < 0 || part->channels != m_channels || part->rate <= 0)
                break;
            const auto rate = static_cast<int>(part->rate);
            const int64_t frames = rate == m_rate ? samples : (samples * m_rate + rate / 2) / rate;
            m_parts.push_back({rate, fileStart, start, frames});
            fileStart += samples;
            start += frames;
        }
        if (m_parts.empty()) {
            error = OpenError::NotAudio;
            return false;
        }
        m_frames = start;
        m_speakers = vorbisOrder(m_channels);
        // Opened, a chained file can stand at its last part's start rather than the first's.
        if (ov_streams(&m_file) > 1 && ov_pcm_seek(&m_file, 0) != 0) {
            error = OpenError::NotAudio;
            return false;
        }
        return true;
    }

    long read(float *out, long count) override
    {
        long done = 0;
        while (done < count) {
            if (m_pendingAt < m_pendingFrames) {
                const long n = std::min<long>(count - done, m_pendingFrames - m_pendingAt);
                std::copy_n(m_pending.data() + m_pendingAt * m_channels, n * m_channels, out + done * m_channels);
                m_pendingAt += n;
                done += n;
                continue;
            }
            if (m_part >= m_parts.size())
                break;
            const long got = decodeMore();
            if (got < 0)
                return done > 0 ? done : -1;
        }
        return done;
    }

    bool seek(int64_t frame) override
    {
        if (frame < 0 || frame >= m_frames)
            return false;
        size_t p = 0;
        while (p + 1 < m_parts.size() && m_parts[p + 1].start <= frame)
            ++p;
        const Part &part = m_parts[p];
        const int64_t into = frame - part.start;
        m_pendingAt = m_pendingFrames = 0;
        m_part = p;
        m_resampler.reset();
        if (part.rate == m_rate) {
            m_partDone = into;
            m_drop = 0;
            return ov_pcm_seek(&m_file, part.fileStart + into) == 0;
        }
        // The converter starts as if silence came before: it is started a little earlier in the part
        // than asked, and what it gives before the frame asked for is dropped. The frames after it are
        // those of a conversion from the part's start but for a fraction of a sample's phase.
        const int64_t source = std::max<int64_t>(0, into * part.rate / m_rate - kConverterRunIn);
        m_partDone = source * m_rate / part.rate;
        m_drop = into - m_partDone;
        return ov_pcm_seek(&m_file, part.fileStart + source) == 0 && startConverter(part.rate);
    }

private:
    // How many of a part's own samples a converter started by a seek reads before the frame asked for.
    static constexpr int64_t kConverterRunIn = 1024;

    bool startConverter(int rate)
    {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_error_t error = nullptr;
        m_resampler.reset(soxr_create(rate, m_rate, static_cast<unsigned>(m_channels), &error, &io, &quality, &runtime));
        return error == nullptr && m_resampler;
    }

    // Decodes the next piece into the pending frames: the current part's frames, converted where its
    // rate is another, and at a part's end exactly as many as the part holds. Returns -1 on a failure.
    long decodeMore()
    {
        m_pendingAt = m_pendingFrames = 0;
        int link = 0;
        float **pcm = nullptr;
        const long got = ov_read_float(&m_file, &pcm, 4096, &link);
        if (got == OV_HOLE)
            return 0; // a gap in the pages: vorbisfile goes on after it
        if (got < 0)
            return -1;
        const Part &part = m_parts[m_part];
        if (got == 0 || static_cast<size_t>(link) != m_part) {
            finishPart();
            if (got == 0 || static_cast<size_t>(link) >= m_parts.size()) {
                m_part = m_parts.size();
                return 0;
            }
            m_part = static_cast<size_t>(link);
            m_partDone = 0;
            m_drop = 0;
            m_resampler.reset();
            if (m_parts[m_part].rate != m_rate && !startConverter(m_parts[m_part].rate))
                return -1;
            return take(pcm, got);
        }
        if (part.rate != m_rate && !m_resampler && !startConverter(part.rate))
            return -1;
        return take(pcm, got);
    }

    // Adds `got` decoded samples per channel (planar, as vorbisfile gives them) to the pending frames.
    long take(float **pcm, long got)
    {
        m_interleaved.resize(static_cast<size_t>(got) * m_channels);
        for (long i = 0; i < got; ++i)
            for (int c = 0; c < m_channels; ++c)
                m_interleaved[static_cast<size_t>(i * m_channels + c)] = pcm[c][i];
        if (!m_resampler)
            return keep(m_interleaved.data(), got);
        return convert(m_interleaved.data(), got);
    }

    // Runs `frames` of the part's own samples (none: the part's end) through the converter into the
    // pending frames.
    long convert(const float *in, long frames)
    {
        const Part &part = m_parts[m_part];
        const size_t room = static_cast<size_t>(frames) * m_rate / part.rate + 64;
        m_converted.resize(std::max<size_t>(room, 4096) * m_channels);
        size_t used = 0;
        size_t made = 0;
        long kept = 0;
        do {
            if (soxr_process(m_resampler.get(), in, in ? static_cast<size_t>(frames) : 0, &used, m_converted.data(),
                             m_converted.size() / m_channels, &made) != nullptr)
                return -1;
            kept += keep(m_converted.data(), static_cast<long>(made));
            if (in) {
                in += used * m_channels;
                frames -= static_cast<long>(used);
            }
            if (used == 0 && made == 0)
                break;
        } while ((in && frames > 0) || (!in && made > 0));
        return kept;
    }

    // Appends `frames` of the current part, at the first part's rate, to the pending frames: not those
    // a seek drops, nor any beyond the part's own length.
    long keep(const float *frames, long n)
    {
        const long dropped = static_cast<long>(std::min<int64_t>(m_drop, n));
        m_drop -= dropped;
        m_partDone += dropped;
        frames += dropped * m_channels;
        n -= dropped;
        n = static_cast<long>(std::min<int64_t>(n, m_parts[m_part].frames - m_partDone));
        if (n <= 0)
            return 0;
        const size_t at = static_cast<size_t>(m_pendingFrames) * m_channels;
        m_pending.resize(at + static_cast<size_t>(n) * m_channels);
        std::copy_n(frames, n * m_channels, m_pending.data() + at);
        m_pendingFrames += n;
        m_partDone += n;
        return n;
    }

    // At a part's end: what the converter still holds, then silence for the frame or two its rounding
    // came short of, so that a converted part lasts exactly its length.
    void finishPart()
    {
        if (!m_resampler)
            return;
        convert(nullptr, 0);
        const int64_t missing = m_parts[m_part].frames - m_partDone;
        if (missing > 0) {
            m_converted.assign(static_cast<size_t>(missing) * m_channels, 0.0f);
            keep(m_converted.data(), static_cast<long>(missing));
        }
    }

    OggVorbis_File m_file {};
    bool m_open = false;
    std::vector<Part> m_parts;
    size_t m_part = 0;     // the part being read
    int64_t m_partDone = 0; // its frames given or dropped so far
    int64_t m_drop = 0;     // converted frames a seek still drops
    std::unique_ptr<soxr, SoxrDeleter> m_resampler; // for a part at another rate
    std::vector<float> m_interleaved;
    std::vector<float> m_converted;
    std::vector<float> m_pending; // decoded frames not yet read
    long m_pendingFrames = 0;
    long m_pendingAt = 0;
};

} // namespace

std::unique_ptr<Decoder> openVorbisDecoder(const char *path, OpenError &error)
{
    std::FILE *f = platform::openFile(path, "rb");
    if (f == nullptr) {
        error = OpenError::CannotOpen;
        return nullptr;
    }
    auto decoder = std::make_unique<VorbisDecoder>();
    if (!decoder->open(f, error))
        return nullptr;
    return decoder;
}

} // namespace zenthra::engine
