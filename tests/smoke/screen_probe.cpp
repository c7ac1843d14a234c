// Reads the running program's window from a screenshot of the X server, as a user sees it. The program shows
// a plain backdrop written by this probe and a phrase of eight H's followed by a word of underscores far
// longer than any window: the phrase label clips that word at both of its sides, so the underscores show
// where the label's box begins and ends, and the H's on the first line, whose size the probe finds by
// drawing them itself, show where the box's top is.
//
//   zenthra_screen_probe backdrop <picture.bmp>   writes the plain backdrop picture
//   zenthra_screen_probe phrase <file.txt>        writes the phrase list
//   zenthra_screen_probe label X Y W H            the client area's bounds on the screen, menu included;
//                                                 prints "top T width W left L" of the phrase label
//   zenthra_screen_probe covers X Y W H [PX PY]   the window fills exactly this rectangle and shows nothing
//                                                 but the backdrop and its phrase (its controls hidden);
//                                                 prints the pixels that are something else. With PX PY,
//                                                 a pointer's size around that point is not looked at: a
//                                                 compositor may draw its pointer there
//   zenthra_screen_probe picture X Y W H          prints "X Y W H", the bounds of the backdrop seen within
//                                                 the rectangle (where no window manager tells them)
//   zenthra_screen_probe unlike X Y W H RRGGBB    prints "X Y W H", the bounds of the pixels within the
//                                                 rectangle that have another colour than the one given
//   zenthra_screen_probe save <picture.png>       saves the screen, for a look at a failure
//
// Exit status 0 when the window shows what was asked, 1 with the reason on stdout when not, 2 on wrong
// arguments.
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTextLayout>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

const QRgb backdropColour = qRgb(40, 110, 90);
const QString heads = QStringLiteral("HHHHHHHH");
const int labelHeight = 202;
// The two control panels end 142 pixels below the top of the picture's panel; the label lies lower.
const int belowControls = 145;

bool isBackdrop(QRgb c)
{
    return std::abs(qRed(c) - qRed(backdropColour)) <= 12 && std::abs(qGreen(c) - qGreen(backdropColour)) <= 12
        && std::abs(qBlue(c) - qBlue(backdropColour)) <= 12;
}

// A pixel of the phrase: black, white or the chosen colour, at least half covered by a letter.
bool isInk(QRgb c)
{
    return std::abs(qRed(c) - qRed(backdropColour)) + std::abs(qGreen(c) - qGreen(backdropColour))
               + std::abs(qBlue(c) - qBlue(backdropColour))
        > 150;
}

QImage screenshot()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

struct Ink
{
    int top = 0, height = 0, width = 0;
};

// Where the eight H's put their ink when drawn at the given point size from the top left of a line, as the
// phrase label draws them.
Ink headsAt(int points)
{
    QFont font(QStringLiteral("Times New Roman"));
    font.setBold(true);
    font.setPointSize(points);
    QImage image(points * 16, points * 4, QImage::Format_RGB32);
    const int dotsPerMeter = qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch() / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    QTextLayout layout(heads, font, &image);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(image.width());
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    QPainter painter(&image);
    painter.setPen(Qt::black);
    layout.draw(&painter, QPointF(0, 0));
    painter.end();

    int top = -1, bottom = -1, left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                if (top < 0)
                    top = y;
                bottom = y;
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return top < 0 ? Ink{} : Ink{top, bottom - top + 1, right - left + 1};
}

struct Label
{
    int left, top, width; // within the picture's panel
    QRect box;            // on the screen
};

// The picture's panel within the client area: its top is one pixel above the first row of the backdrop
// (below the menu bar, if there is one) at the client area's right end.
std::optional<QPoint> panelOrigin(const QImage &shot, const QRect &client, QString *why)
{
    const int x = client.right() - 20;
    for (int y = client.top(); y < client.top() + 100 && y <= client.bottom(); ++y)
        if (isBackdrop(shot.pixel(x, y)))
            return QPoint(client.left(), y - 1);
    *why = QStringLiteral("no backdrop at the window's top right (x %1)").arg(x);
    return std::nullopt;
}

std::optional<Label> findLabel(const QImage &shot, const QRect &client, QString *why)
{
    const std::optional<QPoint> panel = panelOrigin(shot, client, why);
    if (!panel)
        return std::nullopt;
    const int firstRow = panel->y() + belowControls;
    const int lastRow = client.bottom() - 1;

    // The underscores: the longest run of ink in a row.
    int barRow = -1, barLeft = 0, barRight = -1;
    for (int y = firstRow; y <= lastRow; ++y) {
        for (int x = client.left(); x <= client.right(); ++x) {
            if (!isInk(shot.pixel(x, y)))
                continue;
            int end = x;
            while (end + 1 <= client.right() && isInk(shot.pixel(end + 1, y)))
                ++end;
            if (end - x > barRight - barLeft) {
                barRow = y;
                barLeft = x;
                barRight = end;
            }
            x = end;
        }
    }
    if (barRow < 0 || barRight - barLeft < 100) {
        *why = QStringLiteral("no line of underscores below the controls");
        return std::nullopt;
    }

    // The H's: the first rows with ink above the underscores, within the label's columns.
    int headsTop = -1, headsBottom = -1, headsLeft = barRight, headsRight = barLeft;
    for (int y = firstRow; y < barRow; ++y) {
        bool inked = false;
        for (int x = barLeft; x <= barRight; ++x)
            if (isInk(shot.pixel(x, y))) {
                inked = true;
                headsLeft = std::min(headsLeft, x);
                headsRight = std::max(headsRight, x);
            }
        if (inked && headsTop < 0)
            headsTop = y;
        if (inked)
            headsBottom = y;
        else if (headsTop >= 0)
            break;
    }
    if (headsTop < 0) {
        *why = QStringLiteral("no H's above the underscores");
        return std::nullopt;
    }
    const Ink seen{headsTop, headsBottom - headsTop + 1, headsRight - headsLeft + 1};

    // The point size whose H's have the ink seen tells how far below the box's top their ink begins.
    int best = -1, bestMiss = 3;
    for (int points = 4; points <= 80; ++points) {
        const Ink drawn = headsAt(points);
        const int miss = std::abs(drawn.height - seen.height) + std::abs(drawn.width - seen.width);
        if (miss < bestMiss) {
            best = points;
            bestMiss = miss;
        }
    }
    if (best < 0) {
        *why = QStringLiteral("H's of %1 x %2 pixels match no point size").arg(seen.width).arg(seen.height);
        return std::nullopt;
    }
    const int boxTop = headsTop - headsAt(best).top;
    const int width = barRight - barLeft + 1;
    return Label{barLeft - panel->x(), boxTop - panel->y(), width, QRect(barLeft, boxTop, width, labelHeight)};
}

// Counts the pixels of the rectangle that show neither the backdrop nor the phrase in its label's box. The
// one-pixel bevel of the picture's panel is the window's own.
int strangers(const QImage &shot, const QRect &window, const QRect &pointer, QString *why)
{
    const std::optional<Label> label = findLabel(shot, window, why);
    if (!label)
        return -1;
    const QRect box = label->box;
    const QRect inside = window.adjusted(1, 1, -1, -1);
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (!box.contains(x, y) && !pointer.contains(x, y) && !isBackdrop(shot.pixel(x, y))) {
                if (count == 0)
                    *why = QStringLiteral("first at %1,%2: %3").arg(x).arg(y).arg(shot.pixel(x, y), 6, 16);
                ++count;
            }
    return count;
}

std::optional<QRect> rectArgument(int argc, char **argv)
{
    if (argc != 6)
        return std::nullopt;
    return QRect(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    // The program draws Times New Roman with the same face.
    QFont::insertSubstitution(QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"));
    const QByteArray command = argc > 1 ? QByteArray(argv[1]) : QByteArray();

    if (command == "backdrop" && argc == 3) {
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(backdropColour);
        return picture.save(QString::fromLocal8Bit(argv[2]), "BMP") ? 0 : 1;
    }
    if (command == "phrase" && argc == 3) {
        QFile file(QString::fromLocal8Bit(argv[2]));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(heads.toLatin1() + ' ' + QByteArray(400, '_') + '\n');
        return 0;
    }
    if (command == "save" && argc == 3)
        return screenshot().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;

    const std::optional<QRect> rect = rectArgument(argc, argv);
    QString why;
    if (command == "label" && rect) {
        const std::optional<Label> label = findLabel(screenshot(), *rect, &why);
        if (!label) {
            std::printf("%s\n", qPrintable(why));
            return 1;
        }
        std::printf("top %d width %d left %d\n", label->top, label->width, label->left);
        return 0;
    }
    if ((command == "picture" && rect) || (command == "unlike" && argc == 7)) {
        const QRect area(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
        const QRgb other = command == "unlike" ? QRgb(std::strtoul(argv[6], nullptr, 16)) : 0;
        const QImage shot = screenshot();
        int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb c = shot.pixel(x, y);
                if (command == "picture" ? isBackdrop(c) : (c & 0xffffff) != (other & 0xffffff)) {
                    left = std::min(left, x);
                    top = std::min(top, y);
                    right = std::max(right, x);
                    bottom = std::max(bottom, y);
                }
            }
        if (right < 0) {
            std::printf("nothing within the rectangle\n");
            return 1;
        }
        std::printf("%d %d %d %d\n", left, top, right - left + 1, bottom - top + 1);
        return 0;
    }
    const std::optional<QRect> covered = argc == 8 ? rectArgument(6, argv) : rect;
    if (command == "covers" && covered) {
        // A pointer is at most 32 pixels on a side, its hot spot anywhere within it.
        const QRect pointer = argc == 8 ? QRect(std::atoi(argv[6]) - 32, std::atoi(argv[7]) - 32, 64, 64) : QRect();
        const int count = strangers(screenshot(), *covered, pointer, &why);
        if (count > 0)
            std::printf("%d pixels other than the window's, %s\n", count, qPrintable(why));
        else if (count < 0)
            std::printf("%s\n", qPrintable(why));
        return count == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: zenthra_screen_probe backdrop|phrase|save FILE, label|covers|picture X Y W H, "
                         "or unlike X Y W H RRGGBB\n");
    return 2;
}
