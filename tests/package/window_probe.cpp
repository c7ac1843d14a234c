// Looks at a running Zenthra window on an X server from outside, as a user would: the built-in backdrop fills
// it, the first phrase list is selected, and the phrase in its label swells and shrinks. Optionally saves the
// view with the largest phrase.
//
//   zenthra_window_probe <X window id> [--save picture.png]
//
// Exit status 0 when all is seen, 1 with the reason on stderr when not, 2 on wrong arguments.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QSet>
#include <QVector>
#include <QThread>
#include <cstdio>
#include <vector>

namespace {

int luminance(QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; }

// Window coordinates, menu bar included: a point of sky at the top right that no control covers, a point of
// meadow below it, the band across the window where the phrase label draws its phrase, and the right end of
// the phrase list's first line, past any file name.
const QPoint skyPoint(830, 60);
const QPoint meadowPoint(830, 470);
const QRect phraseBand(0, 160, 862, 140);
const QRect firstListLine(440, 44, 40, 6);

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

// The first phrase list is selected at start when the program found its messages folder: the line is drawn
// in the selection's blue, not the list's white.
bool phraseListSelected(const QImage &view)
{
    int blue = 0;
    for (int y = firstListLine.top(); y <= firstListLine.bottom(); ++y)
        for (int x = firstListLine.left(); x <= firstListLine.right(); ++x)
            if (qBlue(view.pixel(x, y)) > qRed(view.pixel(x, y)) + 50)
                ++blue;
    return blue * 2 > firstListLine.width() * firstListLine.height();
}

// The phrase's strokes are black or, in the blink's other phase, white. Dark branches and pale clouds of the
// backdrop are as dark or as pale, but they stay so in every view, while each stroke comes and goes as the
// phrase grows and shrinks.
bool strokeColoured(QRgb c)
{
    const int l = luminance(c);
    return l < 30 || l > 235;
}

QVector<QRect> phraseBoxes(const QVector<QImage> &views)
{
    const int width = phraseBand.width();
    std::vector<char> still(size_t(width) * phraseBand.height(), 1);
    for (const QImage &view : views)
        for (int y = 0; y < phraseBand.height(); ++y)
            for (int x = 0; x < width; ++x)
                if (!strokeColoured(view.pixel(phraseBand.topLeft() + QPoint(x, y))))
                    still[size_t(y) * width + x] = 0;
    QVector<QRect> boxes;
    for (const QImage &view : views) {
        QRect box;
        for (int y = 0; y < phraseBand.height(); ++y)
            for (int x = 0; x < width; ++x)
                if (!still[size_t(y) * width + x] && strokeColoured(view.pixel(phraseBand.topLeft() + QPoint(x, y))))
                    box |= QRect(x, y, 1, 1);
        boxes.append(box);
    }
    return boxes;
}

bool fitsWindow(const QImage &view)
{
    return view.rect().contains(phraseBand) && view.rect().contains(meadowPoint) && view.rect().contains(firstListLine);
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
        if (fitsWindow(view) && showsBackdrop(view, &why))
            break;
        QThread::msleep(100);
    }
    if (!fitsWindow(view)) {
        std::fprintf(stderr, "FAIL: the window is %dx%d, too small for the program's window\n", view.width(),
                     view.height());
        return 1;
    }
    if (!showsBackdrop(view, &why)) {
        std::fprintf(stderr, "FAIL: %s\n", qPrintable(why));
        return 1;
    }

    if (!phraseListSelected(view)) {
        std::fputs("FAIL: no phrase list selected: the program did not find its messages folder\n", stderr);
        return 1;
    }

    // A phrase grows or shrinks by a point on every tick of 300 ms: over three seconds, about ten ticks, its box
    // takes many sizes. A frozen window or a missing phrase shows one box or none.
    QVector<QImage> views;
    clock.restart();
    while (clock.elapsed() < 3000) {
        views.append(grab(screen, window));
        QThread::msleep(100);
    }
    const QVector<QRect> boxes = phraseBoxes(views);
    QSet<QPair<int, int>> sizes;
    int largest = -1;
    for (int i = 0; i < boxes.size(); ++i) {
        if (boxes[i].isEmpty())
            continue;
        sizes.insert({boxes[i].width(), boxes[i].height()});
        if (largest < 0 || boxes[i].width() * boxes[i].height() > boxes[largest].width() * boxes[largest].height())
            largest = i;
    }
    std::printf("backdrop and phrase list seen; phrase seen in %lld sizes over %lld views", static_cast<long long>(sizes.size()),
                static_cast<long long>(views.size()));
    if (largest >= 0)
        std::printf(", the largest %dx%d", boxes[largest].width(), boxes[largest].height());
    std::printf("\n");
    if (sizes.size() < 5) {
        std::fprintf(stderr, "FAIL: the phrase did not pulse (%lld sizes in three seconds)\n",
                     static_cast<long long>(sizes.size()));
        return 1;
    }
    if (!savePath.isEmpty() && !views[largest].save(savePath)) {
        std::fprintf(stderr, "FAIL: cannot write %s\n", qPrintable(savePath));
        return 1;
    }
    return 0;
}
