// decoder.cpp: finds a file's kind from its first bytes and opens the decoder that kind needs.
#include "decoder.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace zenthra::engine {

namespace {

// An MPEG audio frame header: 11 sync bits, then version, layer, bit rate and sample rate fields that
// are not the reserved values.  Text and other formats never start like this.
bool isMpegFrameHeader(const unsigned char *h)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    const int version = (h[1] >> 3) & 3;
    const int layer = (h[1] >> 1) & 3;
    const int bitrate = h[2] >> 4;
    const int sampleRate = (h[2] >> 2) & 3;
    return version != 1 && layer != 0 && bitrate != 0 && bitrate != 15 && sampleRate != 3;
}

bool contains(const unsigned char *data, size_t size, const char *needle, size_t needleSize)
{
    if (size < needleSize)
        return false;
    for (size_t i = 0; i + needleSize <= size; ++i)
        if (std::memcmp(data + i, needle, needleSize) == 0)
            return true;
    return false;
}

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

} // namespace

FileKind sniffKind(const unsigned char *head, size_t size)
{
    if (size >= 10 && std::memcmp(head, "ID3", 3) == 0)
        return FileKind::Mp3;
    if (size >= 4 && isMpegFrameHeader(head))
        return FileKind::Mp3;
    // An Ogg file's first page holds the identification header of its codec; Opus and FLAC in Ogg go
    // to libsndfile.
    if (size >= 4 && std::memcmp(head, "OggS", 4) == 0) {
        const size_t firstPage = size < 200 ? size : 200;
        if (contains(head, firstPage, "\x01vorbis", 7))
            return FileKind::OggVorbis;
    }
    return FileKind::Other;
}

std::unique_ptr<Decoder> openDecoder(const char *path, OpenError &error)
{
    error = OpenError::None;
    struct stat st {};
    if (path == nullptr || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = OpenError::CannotOpen;
        return nullptr;
    }
    unsigned char head[512];
    size_t size = 0;
    {
        std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path, "rb"));
        if (!f) {
            error = OpenError::CannotOpen;
            return nullptr;
        }
        size = std::fread(head, 1, sizeof head, f.get());
        if (std::ferror(f.get())) {
            error = OpenError::CannotOpen;
            return nullptr;
        }
    }
    if (size == 0) {
        error = OpenError::NotAudio;
        return nullptr;
    }

    std::unique_ptr<Decoder> decoder;
    switch (sniffKind(head, size)) {
    case FileKind::Mp3:
        decoder = openMpg123Decoder(path, error);
        // A file that only looked like MP3 (an ID3 tag in front of something else) gets a second chance.
        if (!decoder && error == OpenError::NotAudio)
            decoder = openSndfileDecoder(path, error);
        break;
    case FileKind::OggVorbis:
        decoder = openVorbisDecoder(path, error);
        break;
    case FileKind::Other:
        decoder = openSndfileDecoder(path, error);
        break;
    }
    if (decoder && (decoder->channels() < 1 || decoder->channels() > kMaxChannels || decoder->rate() < kMinRate
                    || decoder->rate() > kMaxRate || decoder->frames() < 0)) {
        error = OpenError::BadFormat;
        return nullptr;
    }
    return decoder;
}

} // namespace zenthra::engine
