// decoder.h: the engine's one decoder interface and the factory that picks a decoder from a file's content.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace zenthra::engine {

// Why opening a file failed, in the terms the C interface reports.
enum class OpenError { None, CannotOpen, NotAudio, BadFormat, OutOfMemory };

// Where a file's channel is meant to be heard.  Files of more than two channels are folded down to the
// two sides by these (see Stream).
enum class Speaker : uint8_t {
    Mono, FrontLeft, FrontRight, Centre, Lfe, BackLeft, BackRight, BackCentre, SideLeft, SideRight,
    FrontLeftOfCentre, FrontRightOfCentre, TopLeft, TopRight, TopCentre, Unknown
};

// The channel order a format implies when the file does not state one: WAV's and FLAC's (front left,
// front right, centre, low frequency, back left, back right, ...) and Vorbis's (front left, centre,
// front right, ..., low frequency last).
std::vector<Speaker> waveOrder(int channels);
std::vector<Speaker> vorbisOrder(int channels);

// Reads one audio file as floating-point interleaved frames (full scale at 1.0) at the file's own rate
// and channel count, at the level the file holds: neither scaled nor cut to fewer bits.
// Decoders stream from the file: nothing holds the whole file in memory.  Not thread-safe: one
// thread at a time (the worker of the stream that owns it).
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
    // Where each channel is to be heard, in the file's order (channels() entries).
    const std::vector<Speaker> &speakers() const { return m_speakers; }

    // Reads up to `count` frames into `out` (count * channels() samples).  Returns the frames read,
    // 0 at the end of the file, -1 when the decoder fails.
    virtual long read(float *out, long count) = 0;
    // Moves to `frame` (0 <= frame < frames()) so that the next read gives exactly the samples that
    // decoding from the start gives there.  Returns false when the file cannot be sought.
    virtual bool seek(int64_t frame) = 0;

protected:
    Decoder() = default;
    int m_channels = 0;
    int m_rate = 0;
    int64_t m_frames = 0;
    std::vector<Speaker> m_speakers;
};

// The file's kind as found from its first bytes.
enum class FileKind { Mp3, OggVorbis, Other };
FileKind sniffKind(const unsigned char *head, size_t size);

// Where an MP3's frames are, found by reading it through (decoder_mpg123.cpp).
struct MpegLayout;

// What is known of a file without holding it open: enough to open a decoder again at once.
struct FileFacts
{
    FileKind kind = FileKind::Other;
    int rate = 0;
    int channels = 0;
    int64_t frames = -1; // -1 until known: an MP3 is read through for its exact length
    std::shared_ptr<const MpegLayout> mpeg; // an MP3's frame index, once read through
    bool complete() const { return frames >= 0; }
};

// Reads no more of `path` (8-bit characters, as the operating system takes them) than tells what it is:
// its kind, rate and channel count, and its length where the format states it.  The file is closed again.
// On failure returns false and sets `error`.
bool probeFile(const char *path, FileFacts &facts, OpenError &error);
// Reads the file through where its length needs it (an MP3's frame headers) and completes `facts`.
// Returns false when the file turns out not to be audio.  Opens a descriptor of its own for the time.
bool completeFacts(const char *path, FileFacts &facts);
// Opens the decoder the file's kind needs, without reading it through: libmpg123 for MP3, libvorbisfile
// for Ogg Vorbis, libsndfile for the rest (WAV, AIFF, FLAC, Opus...).  An MP3 whose facts are not complete
// decodes from its start and cannot be sought until it is opened again with them.
std::unique_ptr<Decoder> reopenDecoder(const char *path, const FileFacts &facts, OpenError &error);

// All three steps at once: the decoder of a file whose length is known.  On failure returns null and
// sets `error`.
std::unique_ptr<Decoder> openDecoder(const char *path, OpenError &error);

// The implementations the steps above choose among.
bool probeMpg123(const char *path, FileFacts &facts, OpenError &error);
bool scanMpg123(const char *path, FileFacts &facts);
std::unique_ptr<Decoder> openMpg123Decoder(const char *path, const FileFacts &facts, OpenError &error);
std::unique_ptr<Decoder> openVorbisDecoder(const char *path, OpenError &error);
std::unique_ptr<Decoder> openSndfileDecoder(const char *path, OpenError &error);

// Limits of what the engine plays: a file outside them answers BadFormat.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 384000;
constexpr int kMaxChannels = 64;

} // namespace zenthra::engine
