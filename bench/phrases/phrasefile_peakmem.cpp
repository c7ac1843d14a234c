// How much memory a phrase list holds against the size of its file, for the worst file: nothing but line
// breaks, one empty phrase per byte.
//   phrasefile_peakmem [MEGABYTES [BREAK]]   (200 MB of "\n" by default; BREAK is lf, crlf or cr)
// Prints the list's own count of the bytes it holds, and how far the process's resident and peak memory
// rose while the file was read and split.
#include "../residentmemory.h"
#include "phrases/phrasefile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    const long long megabytes = argc >= 2 ? std::atoll(argv[1]) : 200;
    const char *kind = argc >= 3 ? argv[2] : "lf";
    const QByteArray lineBreak = std::strcmp(kind, "crlf") == 0 ? "\r\n" : std::strcmp(kind, "cr") == 0 ? "\r" : "\n";
    const long long size = megabytes * 1000 * 1000 / lineBreak.size() * lineBreak.size();

    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path()) + "/breaks.txt";
    {
        // Written in pieces, so that making the file does not raise the peak measured below.
        const QByteArray piece = lineBreak.repeated(1 << 20);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (long long written = 0; fd >= 0 && written < size;) {
            const long long n = std::min<long long>(piece.size(), size - written);
            if (::write(fd, piece.constData(), size_t(n)) != n)
                return 1;
            written += n;
        }
        if (fd < 0 || ::close(fd) != 0)
            return 1;
    }

    const long residentBefore = residentKb();
    const long peakBefore = peakResidentKb();
    QElapsedTimer clock;
    clock.start();
    const PhraseList list = readPhraseFile(path);
    const qint64 ms = clock.elapsed();
    const long residentAfter = residentKb();
    const long peakAfter = peakResidentKb();

    const double mb = 1e6;
    std::printf("file: %.0f MB of %s, %lld phrases, read in %lld ms\n", double(size) / mb, kind,
                qlonglong(list.size()), qlonglong(ms));
    std::printf("list holds %.1f MB (%.2f x the file)\n", double(list.storageBytes()) / mb,
                double(list.storageBytes()) / double(size));
    std::printf("resident memory rose %.1f MB (%.2f x), peak rose %.1f MB (%.2f x)\n",
                double(residentAfter - residentBefore) * 1024 / mb,
                double(residentAfter - residentBefore) * 1024 / double(size),
                double(peakAfter - peakBefore) * 1024 / mb, double(peakAfter - peakBefore) * 1024 / double(size));
    return 0;
}
