// Reading a 200 MB phrase list into phrases, against a plain memchr line count over the same bytes.
//
//   bench_phrasefile [--benchmark_...]       (ZENTHRA_BENCH_MB sets the file's size, 200 by default)
//
// Both sides read the file from the page cache with the same plain read; the in-memory pair compares
// the splitting alone against the count alone.
#include "phrases/phrasefile.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

struct PhraseFile
{
    QTemporaryDir dir;
    QByteArray path;
    QByteArray bytes;
    qsizetype lines = 0;
};

// Phrases of 1 to 12 words, like the sample lists, with mostly LF and some CR LF line ends.
PhraseFile &phraseFile()
{
    static PhraseFile f = [] {
        PhraseFile f;
        const char *mb = std::getenv("ZENTHRA_BENCH_MB");
        const qsizetype size = qsizetype(mb ? std::atoi(mb) : 200) * 1024 * 1024;
        static const char *words[] = {"the", "light", "breathes", "slowly", "within", "every", "quiet",
                                      "moment", "of", "calm", "you", "are", "here", "now", "and", "always"};
        QRandomGenerator rng(42);
        f.bytes.reserve(size + 200);
        while (f.bytes.size() < size) {
            const int n = int(rng.bounded(1, 13));
            for (int i = 0; i < n; ++i) {
                if (i)
                    f.bytes += ' ';
                f.bytes += words[rng.bounded(16)];
            }
            f.bytes += rng.bounded(10) == 0 ? "\r\n" : "\n";
            ++f.lines;
        }
        f.path = QFile::encodeName(f.dir.path()) + "/phrases.txt";
        const int fd = ::open(f.path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, f.bytes.constData(), size_t(f.bytes.size())) != f.bytes.size())
            throw std::runtime_error("cannot write the phrase file");
        ::close(fd);
        return f;
    }();
    return f;
}

qsizetype memchrCount(const char *p, const char *end)
{
    qsizetype n = 0;
    while (const void *hit = std::memchr(p, '\n', size_t(end - p))) {
        ++n;
        p = static_cast<const char *>(hit) + 1;
    }
    return n;
}

// The baseline: the same plain read of the whole file, then the count.
void BM_FileMemchrLineCount(benchmark::State &state)
{
    PhraseFile &f = phraseFile();
    for (auto _ : state) {
        const QByteArray bytes = readWholeFile(f.path);
        const qsizetype n = memchrCount(bytes.constData(), bytes.constData() + bytes.size());
        if (n != f.lines)
            state.SkipWithError("wrong line count");
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * f.bytes.size());
}

void BM_FileIntoMessageList(benchmark::State &state)
{
    PhraseFile &f = phraseFile();
    for (auto _ : state) {
        PhraseList messageList = readPhraseFile(f.path);
        if (messageList.size() != f.lines)
            state.SkipWithError("wrong phrase count");
        benchmark::DoNotOptimize(messageList);
        state.PauseTiming(); // freeing the previous list is not part of reading the next one
        messageList = {};
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * f.bytes.size());
}

void BM_BytesMemchrLineCount(benchmark::State &state)
{
    PhraseFile &f = phraseFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(memchrCount(f.bytes.constData(), f.bytes.constData() + f.bytes.size()));
    state.SetBytesProcessed(state.iterations() * f.bytes.size());
}

void BM_BytesIntoPhrases(benchmark::State &state)
{
    PhraseFile &f = phraseFile();
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray own(f.bytes.constData(), f.bytes.size()); // a fresh buffer, as a read gives
        state.ResumeTiming();
        PhraseList phrases = phrasesFromBytes(std::move(own));
        benchmark::DoNotOptimize(phrases);
        state.PauseTiming();
        phrases = {};
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * f.bytes.size());
}

} // namespace

BENCHMARK(BM_FileMemchrLineCount)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FileIntoMessageList)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BytesMemchrLineCount)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BytesIntoPhrases)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
