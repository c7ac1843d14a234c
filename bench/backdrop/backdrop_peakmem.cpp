// How much a backdrop JPEG raises the process's peak memory: load, decode for a window, draw.
//   backdrop_peakmem --make FILE [WIDTH HEIGHT [progressive]]   writes a photo-like JPEG (default 12000 x 12000
//                                                                baseline)
//   backdrop_peakmem FILE [WIDTH HEIGHT]          shows it in a window of that size (default 862 x 492)
#include "../residentmemory.h"
#include "backdrop/picture.h"
#include "photogen.h"

#include <QElapsedTimer>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--make") == 0) {
        const int w = argc >= 5 ? std::atoi(argv[3]) : 12000;
        const int h = argc >= 5 ? std::atoi(argv[4]) : 12000;
        const bool progressive = argc >= 6 && std::strcmp(argv[5], "progressive") == 0;
        if (!writePhotoJpeg(argv[2], {.width = w, .height = h, .progressive = progressive}))
            return 1;
        std::printf("wrote %s: %d x %d %s\n", argv[2], w, h, progressive ? "progressive" : "baseline");
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [--make] FILE [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    const QSize window = argc >= 4 ? QSize(std::atoi(argv[2]), std::atoi(argv[3])) : QSize(862, 492);

    // The window's backing store and Qt's drawing code exist before any picture is chosen.
    QImage canvas(window, QImage::Format_RGB32);
    {
        QPainter warm(&canvas);
        warm.drawImage(QPoint(0, 0), QImage(8, 8, QImage::Format_RGB32).scaled(window));
    }
    const long before = peakResidentKb();

    QElapsedTimer clock;
    clock.start();
    const std::shared_ptr<Picture> picture = loadPicture(QByteArray(argv[1]));
    if (!picture) {
        std::fprintf(stderr, "%s did not load\n", argv[1]);
        return 1;
    }
    const QImage source = picture->imageFor(window);
    if (source.isNull()) {
        std::fprintf(stderr, "%s did not decode\n", argv[1]);
        return 1;
    }
    {
        QPainter p(&canvas);
        p.drawImage(QPoint(0, 0), source.size() == window ? source
                                                          : source.scaled(window, Qt::IgnoreAspectRatio,
                                                                          Qt::FastTransformation));
    }
    const qint64 ms = clock.elapsed();
    const long after = peakResidentKb();

    std::printf("picture %d x %d, decoded image %d x %d, window %d x %d, %lld ms\n", picture->size().width(),
                picture->size().height(), source.width(), source.height(), window.width(), window.height(),
                static_cast<long long>(ms));
    std::printf("peak memory before %.1f MiB, after %.1f MiB, raised by %.1f MiB\n", before / 1024.0,
                after / 1024.0, (after - before) / 1024.0);
    return 0;
}
