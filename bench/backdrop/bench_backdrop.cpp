// Speed of loading and first drawing a backdrop JPEG, against djpeg on the same file in the same run.
#include "backdrop/picture.h"
#include "photogen.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

// Loads the picture and draws it as the picture control does: decoded for the window's size, stretched
// by pixel dropping and repeating, copied into the window.
void firstDraw(benchmark::State &state, std::string path, QSize window)
{
    QImage canvas(window, QImage::Format_RGB32); // the window's backing store, there before the picture
    for (auto _ : state) {
        const std::shared_ptr<Picture> picture = loadPicture(QByteArray::fromStdString(path));
        if (!picture) {
            state.SkipWithError("the picture did not load");
            break;
        }
        const QImage source = picture->imageFor(window);
        const QImage scaled = source.size() == window
            ? source
            : source.scaled(window, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        QPainter p(&canvas);
        p.drawImage(QPoint(0, 0), scaled);
        p.end();
        benchmark::DoNotOptimize(canvas.constBits());
    }
}

// djpeg decoding the same file to nowhere, as a separate process (its start-up is counted against it).
void djpeg(benchmark::State &state, std::vector<std::string> args)
{
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "djpeg", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("djpeg cannot be started (libjpeg-turbo-progs)");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("djpeg failed");
            break;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    const std::string big = QFile::encodeName(dir.filePath(QStringLiteral("photo-6000x4000-progressive.jpg"))).toStdString();
    const std::string small = QFile::encodeName(dir.filePath(QStringLiteral("backdrop-1024x768-progressive.jpg"))).toStdString();
    if (!writePhotoJpeg(big.c_str(), {.width = 6000, .height = 4000, .progressive = true})
        || !writePhotoJpeg(small.c_str(), {.width = 1024, .height = 768, .progressive = true, .fullChroma = true})) {
        std::fprintf(stderr, "cannot write the benchmark pictures in %s\n", qPrintable(dir.path()));
        return 1;
    }
    std::fprintf(stderr, "files: %s (%lld bytes), %s (%lld bytes)\n", big.c_str(),
                 static_cast<long long>(QFile(QString::fromStdString(big)).size()), small.c_str(),
                 static_cast<long long>(QFile(QString::fromStdString(small)).size()));

    // Wall-clock time: djpeg's work happens in another process.
    auto timed = [](benchmark::internal::Benchmark *b) { b->UseRealTime()->Unit(benchmark::kMillisecond); };
    const QSize fullHd(1920, 1080);
    // 6000 x 4000 in 1920 x 1080: the smallest DCT scale that covers it is 3/8 (2250 x 1500).
    timed(benchmark::RegisterBenchmark("zenthra/6000x4000_progressive/window_1920x1080", firstDraw, big, fullHd));
    timed(benchmark::RegisterBenchmark("djpeg/6000x4000_progressive/scale_3_8", djpeg,
                                       std::vector<std::string>{"djpeg", "-scale", "3/8", "-outfile", "/dev/null", big}));
    // 1024 x 768 in 1920 x 1080: decoded at full size, then stretched.
    timed(benchmark::RegisterBenchmark("zenthra/1024x768_progressive/window_1920x1080", firstDraw, small, fullHd));
    timed(benchmark::RegisterBenchmark("zenthra/1024x768_progressive/window_862x492", firstDraw, small,
                                       QSize(862, 492)));
    timed(benchmark::RegisterBenchmark("djpeg/1024x768_progressive/full_size", djpeg,
                                       std::vector<std::string>{"djpeg", "-outfile", "/dev/null", small}));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
