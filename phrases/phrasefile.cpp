// Phrase list files: splitting bytes into phrases, and reading a file by its 8-bit name with POSIX calls.
#include "phrases/phrasefile.h"

#include "controls/ansitext.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *find(const char *from, const char *end, char byte)
{
    const void *hit = std::memchr(from, byte, static_cast<size_t>(end - from));
    return hit ? static_cast<const char *>(hit) : end;
}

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
    char *const begin = bytes.data();
    char *const end = begin + length;
    QByteArray::DataPointer &whole = bytes.data_ptr();

    // Each phrase is a slice of the one buffer. Writing a NUL over the break that ends it keeps the promise
    // every QByteArray makes, that its data is followed by a NUL; the last slice ends at the text's end,
    // where the NUL that ended the text, or the buffer's own terminator, already stands.
    auto slice = [&](char *from, char *to) {
        QByteArray::DataPointer part = whole; // shares the buffer (one more reference)
        part.ptr = from;
        part.size = to - from;
        *to = '\0';
        phrases.emplaceBack(std::move(part));
    };

    // The next LF and the next CR are each searched for once and remembered, so that a file of lone CRs (or
    // lone LFs) is still read in one pass.
    char *p = begin;
    const char *lf = find(p, end, '\n');
    const char *cr = find(p, end, '\r');
    while (p < end) {
        if (lf < p)
            lf = find(p, end, '\n');
        if (cr < p)
            cr = find(p, end, '\r');
        char *const lineEnd = begin + (std::min(lf, cr) - begin);
        if (lineEnd == end) { // a last line without a break still counts
            slice(p, end);
            break;
        }
        const bool crlf = lineEnd == cr && lineEnd + 1 < end && lineEnd[1] == '\n';
        slice(p, lineEnd);
        p = lineEnd + (crlf ? 2 : 1);
    }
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
    return phrasesFromBytes(readWholeFile(path));
}
