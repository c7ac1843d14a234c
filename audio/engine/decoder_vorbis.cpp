// decoder_vorbis.cpp: the libvorbisfile decoder for Ogg Vorbis, whose seeks land sample-exactly.
#include "decoder.h"
#include "platform/platform.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>

namespace zenthra::engine {

namespace {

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
        const vorbis_info *vi = ov_info(&m_file, -1);
        const ogg_int64_t total = ov_pcm_total(&m_file, -1);
        if (vi == nullptr || total < 0 || ov_seekable(&m_file) == 0) {
            error = OpenError::NotAudio;
            return false;
        }
        m_channels = vi->channels;
        m_rate = static_cast<int>(vi->rate);
        m_frames = total;
        m_speakers = vorbisOrder(m_channels);
        return true;
    }

    long read(float *out, long count) override
    {
        long done = 0;
        while (done < count) {
            int link = 0;
            float **pcm = nullptr;
            const long got = ov_read_float(&m_file, &pcm, static_cast<int>(std::min<long>(count - done, 4096)), &link);
            if (got == OV_HOLE)
                continue; // a gap in the pages: vorbisfile goes on after it
            if (got < 0)
                return done > 0 ? done : -1;
            if (got == 0)
                break;
            // A chained file whose later link has another channel count cannot go on as the same stream.
            const vorbis_info *vi = ov_info(&m_file, link);
            if (vi == nullptr || vi->channels != m_channels)
                break;
            float *to = out + done * m_channels;
            for (long i = 0; i < got; ++i)
                for (int c = 0; c < m_channels; ++c)
                    to[i * m_channels + c] = pcm[c][i];
            done += got;
        }
        return done;
    }

    bool seek(int64_t frame) override { return ov_pcm_seek(&m_file, frame) == 0; }

private:
    OggVorbis_File m_file {};
    bool m_open = false;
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
