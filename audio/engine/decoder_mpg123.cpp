// decoder_mpg123.cpp: the libmpg123 decoder for MP3, gapless, with seeks primed to land sample-exactly.
#include "decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <numeric>
#include <vector>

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

// Frames decoded before a seek target to prime the bit reservoir: with libmpg123's default of four, the
// samples after a seek in a variable-bitrate file differ from a straight decode for a while.
constexpr long kPreframes = 8;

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

// A handle reading `file` from its start, set up as every decode of it is: gapless, so that the encoder's
// delay and padding are trimmed and a track is as long as what was encoded; junk in the middle of a file
// skipped, but a file that is not MP3 not searched through for something that looks like a frame.
Mpg123Ptr openHandle(std::FILE *file, OpenError &error)
{
    int rc = MPG123_OK;
    Mpg123Ptr h(mpg123_new(nullptr, &rc));
    if (!h) {
        error = OpenError::OutOfMemory;
        return nullptr;
    }
    mpg123_param2(h.get(), MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_SEEKABLE, 0);
    mpg123_param2(h.get(), MPG123_RESYNC_LIMIT, 4096, 0);
    if (fseeko(file, 0, SEEK_SET) != 0 || mpg123_replace_reader_handle(h.get(), readFile, seekFile, nullptr) != MPG123_OK
        || mpg123_open_handle(h.get(), file) != MPG123_OK) {
        error = OpenError::CannotOpen;
        return nullptr;
    }
    return h;
}

// Output is always 16-bit at the file's own rate and channel count.
bool setOutputFormat(mpg123_handle *h, long rate, int channels)
{
    mpg123_format_none(h);
    return mpg123_format(h, rate, channels, MPG123_ENC_SIGNED_16) == MPG123_OK;
}

// The synthesis filter runs once per 32 samples and moves its buffer offset by one of sixteen places each
// time: after this many MPEG frames of `samplesPerFrame` it is back where it was.
off_t synthesisCycle(int samplesPerFrame)
{
    const int runs = samplesPerFrame / 32;
    return runs > 0 ? 16 / std::gcd(runs, 16) : 1;
}

class Mpg123Decoder final : public Decoder
{
public:
    Mpg123Decoder(FilePtr file, Mpg123Ptr handle, int rate, int channels, int64_t frames, off_t firstMpegFrame)
        : m_file(std::move(file))
        , m_handle(std::move(handle))
        , m_firstMpegFrame(firstMpegFrame)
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

    // libmpg123's synthesis filter rounds a few samples differently at each place of its buffer offset
    // (see synthesisCycle), and a seek keeps the offset the decoder happened to be at: after some seeks a
    // sample now and then came out one step off a straight decode. So a seek starts a fresh decoder, as at
    // open, and primes it with a number of frames chosen so that it reaches the frame sought at the offset
    // a decode from the start reaches it at: a whole number of cycles after the frame that holds the
    // first sample.
    bool seek(int64_t frame) override
    {
        const auto target = static_cast<off_t>(frame);
        if (!restart(kPreframes) || mpg123_seek(m_handle.get(), target, SEEK_SET) != target)
            return false;
        const off_t mpegFrame = mpg123_tellframe(m_handle.get());
        // Within the first frames there is no room to prime: decode from the start, as at open.
        if (mpegFrame <= kPreframes + 1)
            return restart(kPreframes) && skip(target);
        const off_t cycle = synthesisCycle(mpg123_spf(m_handle.get()));
        const off_t extra = (mpegFrame - m_firstMpegFrame - kPreframes) % cycle;
        if (extra == 0)
            return true;
        // The seek itself may have decoded the priming frames already: start afresh once more.
        return restart(kPreframes + static_cast<long>(extra)) && mpg123_seek(m_handle.get(), target, SEEK_SET) == target;
    }

    // Replaces the handle by a fresh one at the start of the file, with the frame index the scan at open
    // built and `preframes` frames decoded before a seek target.
    bool restart(long preframes)
    {
        off_t *offsets = nullptr;
        off_t step = 0;
        size_t fill = 0;
        if (mpg123_index(m_handle.get(), &offsets, &step, &fill) != MPG123_OK)
            return false;
        std::vector<off_t> index(offsets, offsets + fill); // the old handle owns `offsets`
        OpenError error {};
        Mpg123Ptr h = openHandle(m_file.get(), error);
        // The first frame is read before the output format is fixed, as at open: fixed before, a damaged
        // file can keep libmpg123 looking for a frame of that format for ever.
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (!h || mpg123_getformat(h.get(), &rate, &channels, &encoding) != MPG123_OK
            || !setOutputFormat(h.get(), m_rate, m_channels)
            || mpg123_param2(h.get(), MPG123_PREFRAMES, preframes, 0) != MPG123_OK
            || mpg123_set_index(h.get(), index.data(), step, index.size()) != MPG123_OK)
            return false;
        m_handle = std::move(h);
        return true;
    }

private:
    // Decodes and drops the next `frames` frames.
    bool skip(off_t frames)
    {
        int16_t scratch[2048];
        const long perRead = static_cast<long>(std::size(scratch)) / m_channels;
        while (frames > 0) {
            const long got = read(scratch, static_cast<long>(std::min<off_t>(frames, perRead)));
            if (got <= 0)
                return false;
            frames -= got;
        }
        return true;
    }

    FilePtr m_file;     // declared first, so it is closed after the handle that reads it
    Mpg123Ptr m_handle;
    off_t m_firstMpegFrame; // the MPEG frame that holds the first sample (after the encoder's delay)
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
    Mpg123Ptr h = openHandle(file.get(), error);
    if (!h)
        return nullptr;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(h.get(), &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0) {
        error = OpenError::NotAudio;
        return nullptr;
    }
    if (!setOutputFormat(h.get(), rate, channels)) {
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
    const off_t firstMpegFrame = mpg123_tellframe(h.get());
    // Decoding starts from the state every seek starts from, so that a seek lands on the samples of
    // this decode.
    auto decoder = std::make_unique<Mpg123Decoder>(std::move(file), std::move(h), static_cast<int>(rate), channels,
                                                   static_cast<int64_t>(length), firstMpegFrame);
    if (!decoder->restart(kPreframes)) {
        error = OpenError::NotAudio;
        return nullptr;
    }
    return decoder;
}

} // namespace zenthra::engine
