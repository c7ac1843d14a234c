// decoder_mpg123.cpp: the libmpg123 decoder for MP3, gapless, with seeks primed to land sample-exactly.
#include "decoder.h"

#include <mpg123.h>

#include <cstdio>
#include <mutex>

namespace zenthra::engine {

namespace {

struct Mpg123Deleter {
    void operator()(mpg123_handle *h) const
    {
        mpg123_close(h);
        mpg123_delete(h);
    }
};
using Mpg123Ptr = std::unique_ptr<mpg123_handle, Mpg123Deleter>;

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// libmpg123 reads a file one frame header and one frame body at a time: left to its own reader, scanning a
// two-minute track for its length costs some eight thousand read calls before the first sample, and playing
// it two more every 26 ms. Through a buffered FILE the same work takes a read call per 16 KB.
constexpr size_t kReadBuffer = 16 * 1024;

mpg123_ssize_t readFile(void *file, void *buffer, size_t size)
{
    auto *f = static_cast<std::FILE *>(file);
    const size_t got = std::fread(buffer, 1, size, f);
    return got == 0 && std::ferror(f) ? -1 : static_cast<mpg123_ssize_t>(got);
}

off_t seekFile(void *file, off_t offset, int whence)
{
    auto *f = static_cast<std::FILE *>(file);
    return fseeko(f, offset, whence) == 0 ? ftello(f) : -1;
}

class Mpg123Decoder final : public Decoder
{
public:
    Mpg123Decoder(FilePtr file, Mpg123Ptr handle, int rate, int channels, int64_t frames)
        : m_file(std::move(file))
        , m_handle(std::move(handle))
    {
        m_rate = rate;
        m_channels = channels;
        m_frames = frames;
    }

    long read(int16_t *out, long count) override
    {
        size_t done = 0;
        const size_t wanted = static_cast<size_t>(count) * m_channels * 2;
        unsigned char *bytes = reinterpret_cast<unsigned char *>(out);
        while (done < wanted) {
            size_t got = 0;
            const int rc = mpg123_read(m_handle.get(), bytes + done, wanted - done, &got);
            done += got;
            if (rc == MPG123_DONE)
                break;
            if (rc == MPG123_NEW_FORMAT)
                continue; // the output format is fixed at open, so a new format here only repeats it
            if (rc != MPG123_OK)
                return done > 0 ? static_cast<long>(done / (m_channels * 2)) : -1;
        }
        return static_cast<long>(done / (m_channels * 2));
    }

    bool seek(int64_t frame) override
    {
        return mpg123_seek(m_handle.get(), static_cast<off_t>(frame), SEEK_SET) == static_cast<off_t>(frame);
    }

private:
    FilePtr m_file;     // declared first, so it is closed after the handle that reads it
    Mpg123Ptr m_handle;
};

} // namespace

std::unique_ptr<Decoder> openMpg123Decoder(const char *path, OpenError &error)
{
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { mpg123_init(); });

    FilePtr file(std::fopen(path, "rb"));
    if (!file) {
        error = OpenError::CannotOpen;
        return nullptr;
    }
    std::setvbuf(file.get(), nullptr, _IOFBF, kReadBuffer);
    int rc = MPG123_OK;
    Mpg123Ptr h(mpg123_new(nullptr, &rc));
    if (!h) {
        error = OpenError::OutOfMemory;
        return nullptr;
    }
    // Gapless trims the encoder's delay and padding, so a track is as long as what was encoded.
    // Eight frames decoded before a seek target prime the bit reservoir: with the default four, the
    // samples after a seek in a variable-bitrate file differ from a straight decode for a while.
    mpg123_param2(h.get(), MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_SEEKABLE, 0);
    mpg123_param2(h.get(), MPG123_PREFRAMES, 8, 0);
    // Junk in the middle of a file is skipped, but a file that is not MP3 is not searched through for
    // something that looks like a frame.
    mpg123_param2(h.get(), MPG123_RESYNC_LIMIT, 4096, 0);

    if (mpg123_replace_reader_handle(h.get(), readFile, seekFile, nullptr) != MPG123_OK
        || mpg123_open_handle(h.get(), file.get()) != MPG123_OK) {
        error = OpenError::CannotOpen;
        return nullptr;
    }
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(h.get(), &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0) {
        error = OpenError::NotAudio;
        return nullptr;
    }
    // Always 16-bit at the file's own rate and channel count.
    mpg123_format_none(h.get());
    if (mpg123_format(h.get(), rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK) {
        error = OpenError::BadFormat;
        return nullptr;
    }
    // Scanning reads every frame header once (not the audio), so the length is exact even without a
    // header that states it.
    if (mpg123_scan(h.get()) != MPG123_OK) {
        error = OpenError::NotAudio;
        return nullptr;
    }
    const off_t length = mpg123_length(h.get());
    if (length <= 0) {
        error = OpenError::NotAudio;
        return nullptr;
    }
    if (mpg123_seek(h.get(), 0, SEEK_SET) != 0) {
        error = OpenError::NotAudio;
        return nullptr;
    }
    return std::make_unique<Mpg123Decoder>(std::move(file), std::move(h), static_cast<int>(rate), channels,
                                           static_cast<int64_t>(length));
}

} // namespace zenthra::engine
