// Phrase list files: splitting bytes into phrases, and reading a file by its 8-bit name with POSIX calls.
#include "phrases/phrasefile.h"

#include "controls/ansitext.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

std::string reasonText(int error)
{
    switch (error) {
    case ENOENT:
        return "it does not exist";
    case EACCES:
    case EPERM:
        return "permission denied";
    case EISDIR:
        return "it is a folder";
    case ENOTDIR:
        return "a part of its path is not a folder";
    case ENOMEM:
        return "there is not enough memory";
    default:
        return std::strerror(error);
    }
}

[[noreturn]] void fail(const QByteArray &path, const std::string &reason)
{
    throw std::runtime_error("Cannot read the phrase list " + ansiToDisplay(path).toStdString() + ": " + reason);
}

// Closes the file on every path out of readWholeFile.
struct FileDescriptor
{
    int fd;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

qsizetype PhraseList::startOf(qsizetype index) const
{
    const Block &block = m_blocks[size_t(index / blockPhrases)];
    const qsizetype inBlock = index % blockPhrases;
    if (block.starts >= 0)
        return m_starts[size_t(block.starts + inBlock)];
    // A short block: its phrases lie within a few kilobytes, each ended by its NUL.
    const char *const text = m_text.constData();
    const char *p = text + block.start;
    for (qsizetype n = 0; n < inBlock; ++n)
        p = static_cast<const char *>(std::memchr(p, '\0', size_t(m_lastEnd - (p - text)))) + 1;
    return p - text;
}

QByteArray PhraseList::at(qsizetype index) const
{
    if (index < 0 || index >= m_count)
        throw std::out_of_range("no phrase at that index");
    const qsizetype start = startOf(index);
    const qsizetype end = index + 1 < m_count ? startOf(index + 1) - 1 : m_lastEnd;
    // A slice of the one buffer, holding a reference on it; the NUL after each phrase keeps the promise every
    // QByteArray makes, that its data is followed by a NUL.
    QByteArray slice = m_text;
    slice.data_ptr().ptr += start;
    slice.data_ptr().size = end - start;
    return slice;
}

qsizetype PhraseList::storageBytes() const
{
    return qsizetype(sizeof(PhraseList)) + (m_text.isNull() ? 0 : m_text.capacity() + 1)
        + qsizetype(m_blocks.capacity() * sizeof(Block)) + qsizetype(m_starts.capacity() * sizeof(qsizetype));
}

bool operator==(const PhraseList &list, const QList<QByteArray> &phrases)
{
    if (list.size() != phrases.size())
        return false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i) != phrases.at(i))
            return false;
    }
    return true;
}

PhraseList phrasesFromBytes(QByteArray bytes)
{
    PhraseList list;

    // A NUL byte ends the text: it and everything after it are not part of any phrase.
    qsizetype length = bytes.size();
    if (const void *nul = std::memchr(bytes.constData(), 0, static_cast<size_t>(length)))
        length = static_cast<const char *>(nul) - bytes.constData();
    if (length == 0)
        return list;

    // Our own copy when the bytes were shared: the lines are moved together below.
    char *const text = bytes.data();
    // Room for the most blocks the text can need, a phrase per byte: a quarter of its size at most, and no
    // doubling of the table while it fills. What a text of longer lines leaves unused is given back below.
    list.m_blocks.reserve(size_t(length / PhraseList::blockPhrases + 1));

    // The phrase starts of the block being filled: kept for good only if the block turns out long.
    qsizetype pending[PhraseList::blockPhrases];
    qsizetype inBlock = 0;
    auto closeBlock = [&](qsizetype end) {
        PhraseList::Block &block = list.m_blocks.back();
        if (end - block.start > PhraseList::scanLimit) {
            block.starts = qsizetype(list.m_starts.size());
            list.m_starts.insert(list.m_starts.end(), pending, pending + inBlock);
        }
        inBlock = 0;
    };
    auto addPhrase = [&](qsizetype start) {
        // PhraseIndex and the pulse cycle count phrases in an int.
        if (list.m_count == std::numeric_limits<int>::max())
            throw std::length_error("too many phrases");
        if (inBlock == PhraseList::blockPhrases)
            closeBlock(start);
        if (inBlock == 0)
            list.m_blocks.push_back({start, -1});
        pending[inBlock++] = start;
        ++list.m_count;
    };

    // Each line's bytes move down over the breaks before it (not at all when every break is one byte) and
    // get one NUL after them.
    qsizetype out = 0;
    qsizetype lineStart = 0;
    bool afterCr = false; // the last break was a CR, so an LF right after it belongs to it
    auto lineBreakAt = [&](qsizetype at) {
        const char byte = text[at];
        if (byte == '\n' && afterCr && at == lineStart) { // the LF of a CR LF
            lineStart = at + 1;
            afterCr = false;
            return;
        }
        const qsizetype lineLength = at - lineStart;
        addPhrase(out);
        if (out != lineStart)
            std::memmove(text + out, text + lineStart, size_t(lineLength));
        out += lineLength;
        text[out++] = '\0';
        lineStart = at + 1;
        afterCr = byte == '\r';
    };

    qsizetype i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: one pass finds both kinds of break, as fast as memchr finds one.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= length; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr))));
        while (mask) {
            lineBreakAt(i + __builtin_ctz(mask));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < length; ++i) {
        if (text[i] == '\n' || text[i] == '\r')
            lineBreakAt(i);
    }
    if (lineStart < length) { // a last line without a break still counts
        addPhrase(out);
        const qsizetype lineLength = length - lineStart;
        if (out != lineStart)
            std::memmove(text + out, text + lineStart, size_t(lineLength));
        out += lineLength;
        list.m_lastEnd = out; // the buffer's own NUL follows it once the buffer is cut to `out`
    } else {
        list.m_lastEnd = out - 1; // the NUL that replaced the last break
    }
    closeBlock(out);
    if (list.m_blocks.size() < list.m_blocks.capacity() / 2)
        list.m_blocks.shrink_to_fit();
    bytes.truncate(out); // keeps the allocation: nothing is copied
    list.m_text = std::move(bytes);
    return list;
}

QByteArray readWholeFile(const QByteArray &path)
{
    if (path.contains('\0'))
        fail(path, "its name is not valid");
    // Not blocking on open: a named pipe must not hang the program; it is refused just below.
    FileDescriptor file{zenthra::platform::openForReading(path.constData())};
    if (file.fd < 0)
        fail(path, reasonText(errno));
    struct stat st;
    if (::fstat(file.fd, &st) != 0)
        fail(path, reasonText(errno));
    if (S_ISDIR(st.st_mode))
        fail(path, reasonText(EISDIR));
    if (!S_ISREG(st.st_mode))
        fail(path, "it is not a plain file");

    QByteArray bytes;
    try {
        bytes = QByteArray(static_cast<qsizetype>(st.st_size), Qt::Uninitialized); // exactly the size, no more
    } catch (const std::bad_alloc &) {
        fail(path, reasonText(ENOMEM));
    }
    // Up to the size measured now: what is written after it is not read, so the read ends.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(path, reasonText(errno));
        if (n == 0) { // the file shrank since it was measured
            bytes.truncate(done);
            break;
        }
        done += n;
    }
    return bytes;
}

PhraseList readPhraseFile(const QByteArray &path)
{
    QByteArray bytes = readWholeFile(path);
    try {
        return phrasesFromBytes(std::move(bytes));
    } catch (const std::length_error &) {
        fail(path, "it has too many lines");
    } catch (const std::bad_alloc &) {
        fail(path, reasonText(ENOMEM));
    }
}
