// decoder.h: the engine's one decoder interface and the factory that picks a decoder from a file's content.
#pragma once

#include <cstdint>
#include <memory>

namespace zenthra::engine {

// Why opening a file failed, in the terms the C interface reports.
enum class OpenError { None, CannotOpen, NotAudio, BadFormat, OutOfMemory };

// Reads one audio file as 16-bit interleaved frames at the file's own rate and channel count.
// Decoders stream from the file: nothing holds the whole file in memory.  Not thread-safe: one
// thread at a time (the engine's decoder thread, or the caller holding the stream's decode lock).
class Decoder
{
public:
    virtual ~Decoder() = default;
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    int channels() const { return m_channels; }
    int rate() const { return m_rate; }
    // Exact number of frames of the whole file (after MP3 delay and padding are trimmed).
    int64_t frames() const { return m_frames; }

    // Reads up to `count` frames into `out` (count * channels() samples).  Returns the frames read,
    // 0 at the end of the file, -1 when the decoder fails.
    virtual long read(int16_t *out, long count) = 0;
    // Moves to `frame` (0 <= frame < frames()) so that the next read gives exactly the samples that
    // decoding from the start gives there.  Returns false when the file cannot be sought.
    virtual bool seek(int64_t frame) = 0;

protected:
    Decoder() = default;
    int m_channels = 0;
    int m_rate = 0;
    int64_t m_frames = 0;
};

// The file's kind as found from its first bytes.
enum class FileKind { Mp3, OggVorbis, Other };
FileKind sniffKind(const unsigned char *head, size_t size);

// Opens `path` (8-bit characters, as the operating system takes them) with the decoder its content
// needs: libmpg123 for MP3, libvorbisfile for Ogg Vorbis, libsndfile for the rest (WAV, AIFF, FLAC, Opus...).
// On failure returns null and sets `error`.
std::unique_ptr<Decoder> openDecoder(const char *path, OpenError &error);

// The three implementations; openDecoder chooses among them.
std::unique_ptr<Decoder> openMpg123Decoder(const char *path, OpenError &error);
std::unique_ptr<Decoder> openVorbisDecoder(const char *path, OpenError &error);
std::unique_ptr<Decoder> openSndfileDecoder(const char *path, OpenError &error);

// Limits of what the engine plays: a file outside them answers BadFormat.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 384000;
constexpr int kMaxChannels = 64;

} // namespace zenthra::engine
