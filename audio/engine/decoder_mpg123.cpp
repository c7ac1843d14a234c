// decoder_mpg123.cpp: the libmpg123 decoder for MP3, gapless, with seeks that land sample-exactly.
#include "decoder.h"
#include "mpegframe.h"
#include "platform/platform.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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

// Frames a seek decodes before the one it lands in, so that the overlap of the transform and the
// synthesis filter's history hold what a straight decode holds there (one frame is enough for both).
constexpr int64_t kLeadFrames = 4;
// Frames whose main data a seek gathers for the bit reservoir: even at the lowest bitrate, sixteen frames
// hold more than a frame may take from before it.
constexpr int64_t kReservoirFrames = 16;
// Frames libmpg123 decodes before the target of its own seek, for files this decoder cannot step
// through frame by frame (see seek): with its default of four, the samples after a seek in a
// variable-bitrate file differ from a straight decode for a while.
constexpr long kPreframes = 8;

// What a handle reads: `prefix`, bytes made up by the decoder, then the file from `start` on.  The FILE
// stands at `start` for as long as the prefix is being read.
struct Source
{
    std::FILE *file = nullptr;
    std::vector<unsigned char> prefix;
    off_t start = 0;
    off_t position = 0; // in what the handle sees
};

mpg123_ssize_t readSource(void *handle, void *buffer, size_t size)
{
    auto *s = static_cast<Source *>(handle);
    auto *out = static_cast<unsigned char *>(buffer);
    size_t done = 0;
    const auto prefixSize = static_cast<off_t>(s->prefix.size());
    if (s->position < prefixSize) {
        done = std::min(size, static_cast<size_t>(prefixSize - s->position));
        std::memcpy(out, s->prefix.data() + s->position, done);
    }
    const size_t got = done < size ? std::fread(out + done, 1, size - done, s->file) : 0;
    if (done == 0 && got == 0 && std::ferror(s->file))
        return -1;
    s->position += static_cast<off_t>(done + got);
    return static_cast<mpg123_ssize_t>(done + got);
}

off_t seekSource(void *handle, off_t offset, int whence)
{
    auto *s = static_cast<Source *>(handle);
    const auto prefixSize = static_cast<off_t>(s->prefix.size());
    if (whence == SEEK_END) {
        if (fseeko(s->file, offset, SEEK_END) != 0)
            return -1;
        offset = prefixSize + ftello(s->file) - s->start;
    } else if (whence == SEEK_CUR) {
        offset += s->position;
    }
    if (offset < 0 || fseeko(s->file, s->start + std::max<off_t>(0, offset - prefixSize), SEEK_SET) != 0)
        return -1;
    s->position = offset;
    return offset;
}

// A handle reading `source`, set up as every decode is: gapless, so that the encoder's delay and padding
// are trimmed and a track is as long as what was encoded; junk in the middle of a file skipped, but a
// file that is not MP3 not searched through for something that looks like a frame: `resyncLimit` bytes
// at most are skipped to find the next frame, or any number (-1) once the file is known to be MP3, so
// that a damaged stretch in the middle is played past, as players do.  `flags` adds to those.
Mpg123Ptr openHandle(Source &source, OpenError &error, long flags = 0, long resyncLimit = -1)
{
    int rc = MPG123_OK;
    Mpg123Ptr h(mpg123_new(nullptr, &rc));
    if (!h) {
        error = OpenError::OutOfMemory;
        return nullptr;
    }
    // Floating-point output from the first frame on (the output format is fixed once that is read).
    mpg123_param2(h.get(), MPG123_ADD_FLAGS,
                  MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_SEEKABLE | MPG123_FORCE_FLOAT | flags, 0);
    mpg123_param2(h.get(), MPG123_RESYNC_LIMIT, resyncLimit, 0);
    if (fseeko(source.file, source.start, SEEK_SET) != 0
        || mpg123_replace_reader_handle(h.get(), readSource, seekSource, nullptr) != MPG123_OK
        || mpg123_open_handle(h.get(), &source) != MPG123_OK) {
        error = OpenError::CannotOpen;
        return nullptr;
    }
    return h;
}

// Output is always floating point at the file's own rate and channel count.
bool setOutputFormat(mpg123_handle *h, long rate, int channels)
{
    mpg123_format_none(h);
    return mpg123_format(h, rate, channels, MPG123_ENC_FLOAT_32) == MPG123_OK;
}

// The synthesis filter runs once per 32 samples and moves its buffer offset by one of sixteen places each
// time: after this many MPEG frames of `samplesPerFrame` it is back where it was.
int64_t synthesisCycle(int samplesPerFrame)
{
    const int runs = samplesPerFrame / 32;
    return runs > 0 ? 16 / std::gcd(runs, 16) : 1;
}

} // namespace

// Where the frames of a file are, as libmpg123's scan found them: the byte offset of every `step`-th
// frame, counting from the first frame of audio; and where the track starts in them.
struct MpegLayout
{
    std::vector<off_t> offsets;
    off_t step = 0;
    int samplesPerFrame = 0;
    int64_t delay = -1; // samples before the first of the track (the encoder's and decoder's delay), -1 unknown
};

namespace {

class Mpg123Decoder final : public Decoder
{
public:
    // Without `layout` (the file not read through yet) the decoder plays from the start to the end
    // libmpg123 finds, and cannot seek.
    Mpg123Decoder(FilePtr file, int rate, int channels, int64_t frames, std::shared_ptr<const MpegLayout> layout)
        : m_file(std::move(file))
        , m_layout(std::move(layout))
    {
        m_rate = rate;
        m_channels = channels;
        m_frames = frames;
        m_speakers = waveOrder(channels);
        if (m_layout) {
            m_samplesPerFrame = m_layout->samplesPerFrame;
            m_delay = m_layout->delay;
        }
    }

    long read(float *out, long count) override
    {
        // A handle started behind a lead-in frame knows nothing of the encoder's padding: the end is
        // cut here, at the length the scan found.
        if (m_frames >= 0)
            count = static_cast<long>(std::min<int64_t>(count, m_frames - m_position));
        if (count <= 0)
            return 0;
        const long got = decode(out, count);
        if (got > 0)
            m_position += got;
        return got;
    }

    // libmpg123's synthesis filter rounds a few samples differently at each place of its buffer offset
    // (see synthesisCycle), and its own seek starts the bit reservoir empty: the first frames after it
    // come out as silence, and a frame now and then is dropped without running the filter, so the
    // offset after the seek is not the one a straight decode has there and an isolated sample comes
    // out one step off.  So a seek starts a fresh handle on a made-up stream: a silent lead-in frame
    // whose main data is the real reservoir, then the file from a frame chosen so that, counting the
    // lead-in, the filter has run as often as in a decode from the start when it reaches the target.
    bool seek(int64_t frame) override
    {
        if (!m_layout)
            return frame == 0 && restart();
        // Samples counted from the first MPEG frame: the track starts after the encoder's and the
        // decoder's delay (taken as none while unknown, which only decides whether to decode from the start).
        const int64_t sample = frame + std::max<int64_t>(m_delay, 0);
        const int64_t target = sample / m_samplesPerFrame;
        const int64_t cycle = synthesisCycle(m_samplesPerFrame);
        int64_t first = target - kLeadFrames;
        first -= ((first - 1) % cycle + cycle) % cycle;
        bool ok = false;
        if (first < 1) // within the first frames: decode from the start, as at open
            ok = restart() && skip(frame);
        else if (m_delay >= 0 && startAfterLeadIn(first))
            ok = skip((target - first + 1) * m_samplesPerFrame + sample % m_samplesPerFrame);
        else // a file this decoder cannot step through (free format, junk between frames, an unknown
             // start): libmpg123's seek
            ok = restart(kPreframes) && mpg123_seek(m_handle.get(), static_cast<off_t>(frame), SEEK_SET) == frame;
        m_position = frame;
        return ok;
    }

    // Starts a fresh handle at the start of the file; with `preframes`, one that can seek by the index.
    bool restart(long preframes = 0)
    {
        auto source = std::make_unique<Source>();
        source->file = m_file.get();
        if (!startOn(std::move(source)))
            return false;
        m_position = 0;
        return preframes == 0
            || (mpg123_param2(m_handle.get(), MPG123_PREFRAMES, preframes, 0) == MPG123_OK
                && mpg123_set_index(m_handle.get(), const_cast<off_t *>(m_layout->offsets.data()), m_layout->step,
                                    m_layout->offsets.size()) == MPG123_OK);
    }

private:
    long decode(float *out, long count)
    {
        constexpr size_t kSampleBytes = sizeof(float);
        size_t done = 0;
        const size_t wanted = static_cast<size_t>(count) * m_channels * kSampleBytes;
        unsigned char *bytes = reinterpret_cast<unsigned char *>(out);
        while (done < wanted) {
            size_t got = 0;
            const int rc = mpg123_read(m_handle.get(), bytes + done, wanted - done, &got);
            done += got;
            if (rc == MPG123_DONE)
                break;
            if (rc == MPG123_NEW_FORMAT)
                continue; // the output format is fixed when a handle starts, so a new format only repeats it
            if (rc != MPG123_OK)
                return done > 0 ? static_cast<long>(done / (m_channels * kSampleBytes)) : -1;
        }
        return static_cast<long>(done / (m_channels * kSampleBytes));
    }

    // Decodes and drops the next `frames` frames.
    bool skip(int64_t frames)
    {
        float scratch[2048];
        const long perRead = static_cast<long>(std::size(scratch)) / m_channels;
        while (frames > 0) {
            const long got = decode(scratch, static_cast<long>(std::min<int64_t>(frames, perRead)));
            if (got <= 0)
                return false;
            frames -= got;
        }
        return true;
    }

    // Replaces the handle by a fresh one reading `source`.
    bool startOn(std::unique_ptr<Source> source)
    {
        // The first frame is read before the output format is fixed: fixed before, a damaged file can
        // keep libmpg123 looking for a frame of that format for ever.
        OpenError error {};
        Mpg123Ptr h = openHandle(*source, error);
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (!h || mpg123_getformat(h.get(), &rate, &channels, &encoding) != MPG123_OK
            || !setOutputFormat(h.get(), m_rate, m_channels))
            return false;
        m_handle = std::move(h); // the old handle goes before the source it reads
        m_source = std::move(source);
        return true;
    }

    // Starts a handle on a lead-in frame followed by the file from MPEG frame `first` on.  False when
    // the frames up to it cannot be stepped through by their headers.
    bool startAfterLeadIn(int64_t first)
    {
        const auto &index = m_layout->offsets;
        if (index.empty() || m_layout->step <= 0)
            return false;
        const int64_t from = std::max<int64_t>(0, first - kReservoirFrames);
        const auto entry = std::min(static_cast<size_t>(from / m_layout->step), index.size() - 1);
        off_t offset = index[entry];
        std::vector<unsigned char> mainData;
        unsigned char head[4];
        for (int64_t n = static_cast<int64_t>(entry) * m_layout->step;; ++n) {
            if (platform::readAt(m_file.get(), head, sizeof head, offset) != static_cast<long long>(sizeof head))
                return false;
            const auto header = mpeg::parseHeader(head);
            if (!header || header->samples != m_samplesPerFrame)
                return false;
            if (n == first)
                break;
            if (n >= from) {
                const size_t size = static_cast<size_t>(header->length - header->mainDataStart);
                const size_t at = mainData.size();
                mainData.resize(at + size);
                if (platform::readAt(m_file.get(), mainData.data() + at, size, offset + header->mainDataStart)
                    != static_cast<long long>(size))
                    return false;
            }
            offset += header->length;
        }
        auto source = std::make_unique<Source>();
        source->file = m_file.get();
        source->prefix = mpeg::leadInFrame(head, mainData);
        source->start = offset;
        return !source->prefix.empty() && startOn(std::move(source));
    }

    FilePtr m_file; // declared first, so it is closed after the handle that reads it
    std::unique_ptr<Source> m_source;
    Mpg123Ptr m_handle;
    std::shared_ptr<const MpegLayout> m_layout;
    int m_samplesPerFrame = 0;
    int64_t m_delay = -1;
    int64_t m_position = 0;
};

// libmpg123 and a buffered FILE on `path`, positioned at the start.
FilePtr openMpegFile(const char *path)
{
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { mpg123_init(); });
    FilePtr file(platform::openFile(path, "rb"));
    if (file)
        std::setvbuf(file.get(), nullptr, _IOFBF, kReadBuffer);
    return file;
}

// A handle on `source` whose first frame has been read and whose output format is fixed to it.
Mpg123Ptr openFirstFrame(Source &source, long &rate, int &channels, OpenError &error, long flags = 0,
                         long resyncLimit = -1)
{
    Mpg123Ptr h = openHandle(source, error, flags, resyncLimit);
    if (!h)
        return nullptr;
    int encoding = 0;
    if (mpg123_getformat(h.get(), &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0) {
        error = OpenError::NotAudio;
        return nullptr;
    }
    if (!setOutputFormat(h.get(), rate, channels)) {
        error = OpenError::BadFormat;
        return nullptr;
    }
    return h;
}

} // namespace

bool probeMpg123(const char *path, FileFacts &facts, OpenError &error)
{
    FilePtr file = openMpegFile(path);
    if (!file) {
        error = OpenError::CannotOpen;
        return false;
    }
    Source source;
    source.file = file.get();
    long rate = 0;
    int channels = 0;
    // Only the file's start is read: not its end either, where libmpg123 otherwise looks for a tag.
    // Nor is it searched far for a frame: a file that only starts like MP3 is not one.
    if (!openFirstFrame(source, rate, channels, error, MPG123_NO_PEEK_END, 4096))
        return false;
    facts.kind = FileKind::Mp3;
    facts.rate = static_cast<int>(rate);
    facts.channels = channels;
    facts.frames = -1;
    return true;
}

bool scanMpg123(const char *path, FileFacts &facts)
{
    FilePtr file = openMpegFile(path);
    if (!file)
        return false;
    Source source;
    source.file = file.get();
    long rate = 0;
    int channels = 0;
    OpenError error {};
    Mpg123Ptr h = openFirstFrame(source, rate, channels, error);
    // Scanning reads every frame header once (not the audio), so the length is exact even without a
    // header that states it.
    if (!h || rate != facts.rate || channels != facts.channels || mpg123_scan(h.get()) != MPG123_OK)
        return false;
    const off_t length = mpg123_length(h.get());
    auto layout = std::make_shared<MpegLayout>();
    layout->samplesPerFrame = mpg123_spf(h.get());
    if (length <= 0 || layout->samplesPerFrame <= 0)
        return false;
    // Where the track starts in the MPEG frames, checked against the length the scan found: after the
    // encoder's and the decoder's delay when libmpg123 trims as the encoder's header says, at the first
    // sample when nothing is trimmed (no such header).  A header libmpg123 reads otherwise leaves it
    // unknown, and seeks to libmpg123.
    long encoderDelay = -1;
    long encoderPadding = -1;
    long decoderDelay = 0;
    double unused = 0;
    mpg123_getstate(h.get(), MPG123_ENC_DELAY, &encoderDelay, &unused);
    mpg123_getstate(h.get(), MPG123_ENC_PADDING, &encoderPadding, &unused);
    mpg123_getstate(h.get(), MPG123_DEC_DELAY, &decoderDelay, &unused);
    const int64_t untrimmed = int64_t {mpg123_framelength(h.get())} * layout->samplesPerFrame;
    if (encoderDelay >= 0 && encoderPadding >= 0 && decoderDelay >= 0 && length == untrimmed - encoderDelay - encoderPadding)
        layout->delay = encoderDelay + decoderDelay;
    else if (length == untrimmed)
        layout->delay = 0;
    off_t *offsets = nullptr;
    size_t fill = 0;
    if (mpg123_index(h.get(), &offsets, &layout->step, &fill) == MPG123_OK && offsets)
        layout->offsets.assign(offsets, offsets + fill); // the handle owns `offsets`
    facts.frames = static_cast<int64_t>(length);
    facts.mpeg = std::move(layout);
    return true;
}

std::unique_ptr<Decoder> openMpg123Decoder(const char *path, const FileFacts &facts, OpenError &error)
{
    FilePtr file = openMpegFile(path);
    if (!file) {
        error = OpenError::CannotOpen;
        return nullptr;
    }
    auto decoder = std::make_unique<Mpg123Decoder>(std::move(file), facts.rate, facts.channels,
                                                   facts.mpeg ? facts.frames : -1, facts.mpeg);
    // Decoding starts on a fresh handle, the state every seek's count starts from.
    if (!decoder->restart()) {
        error = OpenError::NotAudio;
        return nullptr;
    }
    return decoder;
}

} // namespace zenthra::engine
