// Phrase list files: splitting bytes into phrases, and reading a file by its 8-bit name with POSIX calls.
#include "phrases/phrasefile.h"

#include "controls/ansitext.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

QList<QByteArray> phrasesFromBytes(QByteArray bytes)
{
    QList<QByteArray> phrases;

    // A NUL byte ends the text: it and everything after it are not part of any phrase.
    qsizetype length = bytes.size();
    if (const void *nul = std::memchr(bytes.constData(), 0, static_cast<size_t>(length)))
        length = static_cast<const char *>(nul) - bytes.constData();
    if (length == 0)
        return phrases;

    // Our own copy when the bytes were shared: the line breaks are overwritten below.
    char *const text = bytes.data();
    QArrayData *const buffer = bytes.data_ptr().d_ptr();

    // Each phrase is a slice of the one buffer. Writing a NUL over the break that ends it keeps the promise
    // every QByteArray makes, that its data is followed by a NUL; the last slice ends at the text's end,
    // where the NUL that ended the text, or the buffer's own terminator, already stands. The slices take
    // their references on the buffer all at once at the end (one atomic step instead of millions), and
    // also when an exception leaves early, so that every slice in the list holds one.
    qsizetype unreferenced = 0;
    auto takeReferences = [&] {
        buffer->ref_.fetchAndAddRelaxed(static_cast<int>(unreferenced));
        unreferenced = 0;
    };
    // The buffer's count of references is 32 bits; no list that fits in memory comes near it, but a
    // file of nothing but line breaks must not be the one that overflows it.
    constexpr qsizetype maxPhrases = qsizetype(1) << 30;

    qsizetype lineStart = 0;
    bool afterCr = false; // the last break was a CR, so an LF right after it belongs to it
    auto lineBreakAt = [&](qsizetype at) {
        const char byte = text[at];
        if (byte == '\n' && afterCr && at == lineStart) { // the LF of a CR LF
            lineStart = at + 1;
            afterCr = false;
            return;
        }
        if (phrases.size() >= maxPhrases)
            throw std::length_error("too many phrases");
        phrases.emplaceBack(QByteArray::DataPointer(static_cast<QTypedArrayData<char> *>(buffer), text + lineStart,
                                                    at - lineStart));
        ++unreferenced;
        text[at] = '\0';
        lineStart = at + 1;
        afterCr = byte == '\r';
    };

    try {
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
            if (phrases.size() >= maxPhrases)
                throw std::length_error("too many phrases");
            phrases.emplaceBack(QByteArray::DataPointer(static_cast<QTypedArrayData<char> *>(buffer),
                                                        text + lineStart, length - lineStart));
            ++unreferenced;
        }
    } catch (...) {
        takeReferences();
        throw;
    }
    takeReferences();
    return phrases;
}

QByteArray readWholeFile(const QByteArray &path)
{
    if (path.contains('\0'))
        fail(path, "its name is not valid");
    // Not blocking on open: a named pipe must not hang the program; it is refused just below.
    FileDescriptor file{::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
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
        bytes.resize(static_cast<qsizetype>(st.st_size));
    } catch (const std::bad_alloc &) {
        fail(path, reasonText(ENOMEM));
    }
    qsizetype done = 0;
    for (;;) {
        if (done == bytes.size()) {
            // The file may have grown since it was measured: look for more, a little at a time.
            char probe[4096];
            const ssize_t n = ::read(file.fd, probe, sizeof probe);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                fail(path, reasonText(errno));
            if (n == 0)
                break;
            bytes.append(probe, n);
            done += n;
            continue;
        }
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

QList<QByteArray> readPhraseFile(const QByteArray &path)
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
