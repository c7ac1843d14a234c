// decoder_sndfile.cpp: the libsndfile decoder, for WAV, AIFF, FLAC, Opus and the other formats it reads.
#include "decoder.h"
#include "platform/platform.h"

#include <sndfile.h>

namespace zenthra::engine {

namespace {

struct SndfileCloser {
    void operator()(SNDFILE *f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

class SndfileDecoder final : public Decoder
{
public:
    SndfileDecoder(SndfilePtr file, const SF_INFO &info)
        : m_file(std::move(file))
    {
        m_channels = info.channels;
        m_rate = info.samplerate;
        m_frames = info.frames;
        // Floating-point files may hold samples beyond full scale; scaling by their peak keeps them from
        // wrapping around when read as 16-bit.  Only for them: finding the peak may read the whole file
        // (libsndfile decodes a FLAC file through for it).
        const int subtype = info.format & SF_FORMAT_SUBMASK;
        if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE)
            sf_command(m_file.get(), SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
    }

    long read(int16_t *out, long count) override
    {
        const sf_count_t got = sf_readf_short(m_file.get(), out, count);
        if (got < 0 || (got == 0 && sf_error(m_file.get()) != SF_ERR_NO_ERROR))
            return -1;
        return static_cast<long>(got);
    }

    bool seek(int64_t frame) override
    {
        return sf_seek(m_file.get(), frame, SEEK_SET) == frame;
    }

private:
    SndfilePtr m_file;
};

} // namespace

std::unique_ptr<Decoder> openSndfileDecoder(const char *path, OpenError &error)
{
    SF_INFO info {};
    SndfilePtr file(platform::openSoundFile(path, &info));
    if (!file) {
        // libsndfile says "unrecognised format" and its kin for anything that is not audio it reads;
        // a system error means the file itself could not be read.
        error = sf_error(nullptr) == SF_ERR_SYSTEM ? OpenError::CannotOpen : OpenError::NotAudio;
        return nullptr;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        error = OpenError::BadFormat;
        return nullptr;
    }
    return std::make_unique<SndfileDecoder>(std::move(file), info);
}

} // namespace zenthra::engine
