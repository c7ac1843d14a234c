// Looks at a running Zenthra window on an X server from outside, as a user would: the built-in backdrop fills
// it and the phrase in its label swells and shrinks. Optionally saves the view with the largest phrase.
//
//   zenthra_window_probe <X window id> [--save picture.png]
//
// Exit status 0 when both are seen, 1 with the reason on stderr when not, 2 on wrong arguments.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QSet>
#include <QThread>
#include <cstdio>

namespace {

int luminance(QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; }

// Window coordinates, menu bar included: a point of sky at the top right that no control covers, a point of
// meadow below it, and the part of the phrase label left of the lone tree where the phrase stands.
const QPoint skyPoint(830, 60);
const QPoint meadowPoint(830, 470);
const QRect phraseArea(81 + 100, 170, 420, 130);

bool showsBackdrop(const QImage &view, QString *why)
{
    const QRgb sky = view.pixel(skyPoint);
    const QRgb meadow = view.pixel(meadowPoint);
    if (qBlue(sky) <= qRed(sky) || qBlue(sky) <= 60) {
        *why = QStringLiteral("no blue sky at the top right: %1").arg(sky, 8, 16);
        return false;
    }
    if (qGreen(meadow) <= qBlue(meadow)) {
        *why = QStringLiteral("no green meadow below the sky: %1").arg(meadow, 8, 16);
        return false;
    }
    return true;
}

// The box around the phrase's strokes, which are black or, in the blink's other phase, white; the backdrop
// has neither in this area. Empty when there is no phrase.
QRect phraseBox(const QImage &view)
{
    QRect box;
    for (int y = phraseArea.top(); y <= phraseArea.bottom(); ++y)
        for (int x = phraseArea.left(); x <= phraseArea.right(); ++x) {
            const int l = luminance(view.pixel(x, y));
            if (l < 30 || l > 235)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

QImage grab(QScreen *screen, WId window)
{
    return screen->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    const WId window = args.size() >= 2 ? args[1].toULongLong(&ok, 0) : 0;
    QString savePath;
    if (args.size() == 4 && args[2] == QLatin1String("--save"))
        savePath = args[3];
    if (!ok || (args.size() != 2 && savePath.isEmpty())) {
        std::fputs("usage: zenthra_window_probe <X window id> [--save picture.png]\n", stderr);
        return 2;
    }
    QScreen *screen = QGuiApplication::primaryScreen();

    // The window may still be black for a moment after it is mapped.
    QImage view;
    QString why = QStringLiteral("the window never showed anything");
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
        view = grab(screen, window);
        if (view.width() > skyPoint.x() && view.height() > meadowPoint.y() && showsBackdrop(view, &why))
            break;
        QThread::msleep(100);
    }
    if (view.width() <= meadowPoint.x() || view.height() <= meadowPoint.y()) {
        std::fprintf(stderr, "FAIL: the window is %dx%d, too small for the program's window\n", view.width(),
                     view.height());
        return 1;
    }
    if (!showsBackdrop(view, &why)) {
        std::fprintf(stderr, "FAIL: %s\n", qPrintable(why));
        return 1;
    }

    // A phrase grows or shrinks by a point on every tick of 300 ms: over three seconds its box takes several
    // sizes. A frozen window or a missing phrase list shows one box or none.
    QSet<QPair<int, int>> sizes;
    QImage largest;
    int largestArea = 0;
    clock.restart();
    while (clock.elapsed() < 3000) {
        const QImage now = grab(screen, window);
        const QRect box = phraseBox(now);
        if (!box.isEmpty()) {
            sizes.insert({box.width(), box.height()});
            if (box.width() * box.height() > largestArea) {
                largestArea = box.width() * box.height();
                largest = now;
            }
        }
        QThread::msleep(100);
    }
    std::printf("backdrop seen; phrase seen in %lld sizes, the largest %d pixels square\n",
                static_cast<long long>(sizes.size()), largestArea);
    if (sizes.size() < 3) {
        std::fprintf(stderr, "FAIL: the phrase did not pulse (%lld sizes in three seconds)\n",
                     static_cast<long long>(sizes.size()));
        return 1;
    }
    if (!savePath.isEmpty() && !largest.save(savePath)) {
        std::fprintf(stderr, "FAIL: cannot write %s\n", qPrintable(savePath));
        return 1;
    }
    return 0;
}
