// decoder_sndfile.cpp: the libsndfile decoder, for WAV, AIFF, FLAC, Opus and the other formats it reads.
#include "decoder.h"
#include "platform/platform.h"

#include <sndfile.h>

#include <algorithm>
#include <vector>

namespace zenthra::engine {

namespace {

struct SndfileCloser {
    void operator()(SNDFILE *f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// Where libsndfile says a channel is, or Unknown for what the engine does not place.
Speaker speakerOf(int position)
{
    switch (position) {
    case SF_CHANNEL_MAP_MONO: return Speaker::Mono;
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT: return Speaker::FrontLeft;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT: return Speaker::FrontRight;
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER: return Speaker::Centre;
    case SF_CHANNEL_MAP_REAR_CENTER: return Speaker::BackCentre;
    case SF_CHANNEL_MAP_REAR_LEFT: return Speaker::BackLeft;
    case SF_CHANNEL_MAP_REAR_RIGHT: return Speaker::BackRight;
    case SF_CHANNEL_MAP_LFE: return Speaker::Lfe;
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER: return Speaker::FrontLeftOfCentre;
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER: return Speaker::FrontRightOfCentre;
    case SF_CHANNEL_MAP_SIDE_LEFT: return Speaker::SideLeft;
    case SF_CHANNEL_MAP_SIDE_RIGHT: return Speaker::SideRight;
    case SF_CHANNEL_MAP_TOP_CENTER:
    case SF_CHANNEL_MAP_TOP_FRONT_CENTER:
    case SF_CHANNEL_MAP_TOP_REAR_CENTER: return Speaker::TopCentre;
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
    case SF_CHANNEL_MAP_TOP_REAR_LEFT: return Speaker::TopLeft;
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT: return Speaker::TopRight;
    default: return Speaker::Unknown;
    }
}

class SndfileDecoder final : public Decoder
{
public:
    SndfileDecoder(SndfilePtr file, const SF_INFO &info)
        : m_file(std::move(file))
    {
        m_channels = info.channels;
        m_rate = info.samplerate;
        m_frames = info.frames;
        // Samples are read as floating point at the file's own level: integer files scaled to full scale
        // at 1.0 with every bit they hold, floating-point files as they are (beyond full scale too, which
        // the mixer's limiter keeps from clipping).  Nothing here reads the file through.
        //
        // The file's own channel map where it has one (a WAV file's channel mask); the format's order
        // otherwise (WAV's and FLAC's are the same up to 7.1).
        std::vector<int> map(static_cast<size_t>(m_channels), SF_CHANNEL_MAP_INVALID);
        const bool mapped = sf_command(m_file.get(), SFC_GET_CHANNEL_MAP_INFO, map.data(),
                                       static_cast<int>(map.size() * sizeof(int))) == SF_TRUE;
        const bool complete = std::none_of(map.begin(), map.end(), [](int p) { return p == SF_CHANNEL_MAP_INVALID; });
        if (mapped && complete && m_channels > 2) {
            for (int position : map)
                m_speakers.push_back(speakerOf(position));
        } else {
            m_speakers = waveOrder(m_channels);
            if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS)
                m_speakers = vorbisOrder(m_channels); // Opus keeps Vorbis's order
        }
    }

    long read(float *out, long count) override
    {
        const sf_count_t got = sf_readf_float(m_file.get(), out, count);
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
