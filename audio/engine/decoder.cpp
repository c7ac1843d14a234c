// decoder.cpp: finds a file's kind from its first bytes and opens the decoder that kind needs.
#include "decoder.h"
#include "platform/platform.h"


#include <cstdio>
#include <cstring>
#include <iterator>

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

std::vector<Speaker> waveOrder(int channels)
{
    using S = Speaker;
    switch (channels) {
    case 1: return {S::Mono};
    case 2: return {S::FrontLeft, S::FrontRight};
    case 3: return {S::FrontLeft, S::FrontRight, S::Centre};
    case 4: return {S::FrontLeft, S::FrontRight, S::BackLeft, S::BackRight};
    case 5: return {S::FrontLeft, S::FrontRight, S::Centre, S::BackLeft, S::BackRight};
    case 6: return {S::FrontLeft, S::FrontRight, S::Centre, S::Lfe, S::BackLeft, S::BackRight};
    case 7: return {S::FrontLeft, S::FrontRight, S::Centre, S::Lfe, S::BackCentre, S::SideLeft, S::SideRight};
    default: break;
    }
    // Beyond 7.1, the order of a WAV file's channel mask.
    static constexpr S kMaskOrder[] = {S::FrontLeft, S::FrontRight, S::Centre, S::Lfe, S::BackLeft, S::BackRight,
                                       S::FrontLeftOfCentre, S::FrontRightOfCentre, S::BackCentre, S::SideLeft,
                                       S::SideRight, S::TopCentre, S::TopLeft, S::TopCentre, S::TopRight,
                                       S::TopLeft, S::TopCentre, S::TopRight};
    std::vector<Speaker> order;
    if (channels == 8)
        return {S::FrontLeft, S::FrontRight, S::Centre, S::Lfe, S::BackLeft, S::BackRight, S::SideLeft, S::SideRight};
    for (int i = 0; i < channels; ++i)
        order.push_back(i < static_cast<int>(std::size(kMaskOrder)) ? kMaskOrder[i] : S::Unknown);
    return order;
}

std::vector<Speaker> vorbisOrder(int channels)
{
    using S = Speaker;
    switch (channels) {
    case 1: return {S::Mono};
    case 2: return {S::FrontLeft, S::FrontRight};
    case 3: return {S::FrontLeft, S::Centre, S::FrontRight};
    case 4: return {S::FrontLeft, S::FrontRight, S::BackLeft, S::BackRight};
    case 5: return {S::FrontLeft, S::Centre, S::FrontRight, S::BackLeft, S::BackRight};
    case 6: return {S::FrontLeft, S::Centre, S::FrontRight, S::BackLeft, S::BackRight, S::Lfe};
    case 7: return {S::FrontLeft, S::Centre, S::FrontRight, S::SideLeft, S::SideRight, S::BackCentre, S::Lfe};
    case 8:
        return {S::FrontLeft, S::Centre, S::FrontRight, S::SideLeft, S::SideRight, S::BackLeft, S::BackRight, S::Lfe};
    default: break;
    }
    // Beyond eight channels the order is the application's own: only the first two are known to be sides.
    std::vector<Speaker> order(static_cast<size_t>(channels), S::Unknown);
    order[0] = S::FrontLeft;
    order[1] = S::FrontRight;
    return order;
}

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

bool probeFile(const char *path, FileFacts &facts, OpenError &error)
{
    error = OpenError::None;
    facts = FileFacts {};
    if (path == nullptr || !platform::isPlainFile(path)) {
        error = OpenError::CannotOpen;
        return false;
    }
    unsigned char head[512];
    size_t size = 0;
    {
        std::unique_ptr<std::FILE, FileCloser> f(platform::openFile(path, "rb"));
        if (!f) {
            error = OpenError::CannotOpen;
            return false;
        }
        size = std::fread(head, 1, sizeof head, f.get());
        if (std::ferror(f.get())) {
            error = OpenError::CannotOpen;
            return false;
        }
    }
    if (size == 0) {
        error = OpenError::NotAudio;
        return false;
    }

    facts.kind = sniffKind(head, size);
    bool ok = false;
    if (facts.kind == FileKind::Mp3) {
        ok = probeMpg123(path, facts, error);
        // A file that only looked like MP3 (an ID3 tag in front of something else) gets a second chance.
        if (!ok && error == OpenError::NotAudio)
            facts.kind = FileKind::Other;
    }
    if (facts.kind != FileKind::Mp3) {
        // Their libraries read the length from the file's header: opening is all it takes.
        auto decoder = reopenDecoder(path, facts, error);
        ok = decoder != nullptr;
        if (ok) {
            facts.rate = decoder->rate();
            facts.channels = decoder->channels();
            facts.frames = decoder->frames();
        }
    }
    if (ok && (facts.channels < 1 || facts.channels > kMaxChannels || facts.rate < kMinRate || facts.rate > kMaxRate
               || (facts.kind != FileKind::Mp3 && facts.frames < 0))) {
        error = OpenError::BadFormat;
        return false;
    }
    return ok;
}

bool completeFacts(const char *path, FileFacts &facts)
{
    return facts.complete() || (facts.kind == FileKind::Mp3 && scanMpg123(path, facts));
}

std::unique_ptr<Decoder> reopenDecoder(const char *path, const FileFacts &facts, OpenError &error)
{
    error = OpenError::None;
    switch (facts.kind) {
    case FileKind::Mp3: return openMpg123Decoder(path, facts, error);
    case FileKind::OggVorbis: return openVorbisDecoder(path, error);
    case FileKind::Other: break;
    }
    return openSndfileDecoder(path, error);
}

std::unique_ptr<Decoder> openDecoder(const char *path, OpenError &error)
{
    FileFacts facts;
    if (!probeFile(path, facts, error))
        return nullptr;
    if (!completeFacts(path, facts)) {
        error = OpenError::NotAudio;
        return nullptr;
    }
    auto decoder = reopenDecoder(path, facts, error);
    if (decoder && decoder->frames() < 0) {
        error = OpenError::BadFormat;
        return nullptr;
    }
    return decoder;
}

} // namespace zenthra::engine
