// Plays picture files made elsewhere through the program's own picture loader, one file per run.
//   picture_corpus show FILE OUT.png [WIDTH HEIGHT]   loads FILE as the picture list does, draws it stretched
//                                                     over a window of that size (default 860 x 490) into
//                                                     OUT.png, prints "shown", "nothing drawn" or "refused",
//                                                     the milliseconds it took and the run's peak memory
//   picture_corpus sheet OUT.png PNG...              puts the PNGs side by side as thumbnails, named
// picture_corpus.sh runs it over a folder, each file in its own process so that a crash or hang is told apart.
#include "backdrop/picture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

namespace {

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // KiB on Linux
}

// A picture whose every pixel is the same colour drew nothing a user would see.
bool uniform(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb first = rgb.pixel(0, 0);
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if (line[x] != first)
                return false;
    }
    return true;
}

int show(const char *file, const char *out, QSize window)
{
    QElapsedTimer clock;
    clock.start();
    const std::shared_ptr<Picture> picture = loadPicture(QByteArray(file));
    QImage source = picture ? picture->imageFor(window) : QImage();
    const char *verdict = "refused";
    QImage shown(window, QImage::Format_RGB32);
    shown.fill(QColor(0x80, 0x80, 0x80)); // a refused file leaves the backdrop as it was: grey here
    if (!source.isNull()) {
        // Stretched as the picture control draws it: no smoothing.
        QPainter painter(&shown);
        painter.drawImage(QRect(QPoint(0, 0), window), source);
        painter.end();
        verdict = uniform(shown) ? "nothing drawn" : "shown";
    }
    const double ms = clock.nsecsElapsed() / 1.0e6;
    if (!shown.save(QString::fromLocal8Bit(out), "PNG"))
        std::fprintf(stderr, "cannot write %s\n", out);
    std::printf("%-13s %8.1f ms %8ld KiB\n", verdict, ms, peakKiB());
    return 0;
}

int sheet(const char *out, int count, char **pngs)
{
    constexpr int kThumbW = 215, kThumbH = 122, kLabel = 14, kColumns = 8, kGap = 4;
    const int rows = (count + kColumns - 1) / kColumns;
    QImage page(kColumns * (kThumbW + kGap) + kGap, rows * (kThumbH + kLabel + kGap) + kGap, QImage::Format_RGB32);
    page.fill(QColor(0x30, 0x30, 0x30));
    QPainter painter(&page);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QFont font;
    font.setPixelSize(11);
    painter.setFont(font);
    for (int i = 0; i < count; ++i) {
        const int x = kGap + (i % kColumns) * (kThumbW + kGap);
        const int y = kGap + (i / kColumns) * (kThumbH + kLabel + kGap);
        const QImage thumb(QString::fromLocal8Bit(pngs[i]));
        if (!thumb.isNull())
            painter.drawImage(QRect(x, y, kThumbW, kThumbH), thumb);
        painter.setPen(Qt::white);
        painter.drawText(QRect(x, y + kThumbH, kThumbW, kLabel), Qt::AlignLeft | Qt::AlignVCenter,
                         QFileInfo(QString::fromLocal8Bit(pngs[i])).completeBaseName());
    }
    painter.end();
    return page.save(QString::fromLocal8Bit(out), "PNG") ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Text in metafiles needs the font database: a GUI application, with no screen needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "show") == 0) {
        const QSize window = argc >= 6 ? QSize(std::atoi(argv[4]), std::atoi(argv[5])) : QSize(860, 490);
        return show(argv[2], argv[3], window);
    }
    if (argc >= 4 && std::strcmp(argv[1], "sheet") == 0)
        return sheet(argv[2], argc - 3, argv + 3);
    std::fprintf(stderr, "usage: %s show FILE OUT.png [WIDTH HEIGHT] | sheet OUT.png PNG...\n", argv[0]);
    return 2;
}
