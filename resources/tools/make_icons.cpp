// Paints the program icon (a glowing Z over a meadow at twilight) in every size the window uses, and the two
// 16 x 16 menu glyphs (a traffic light, a round red stop sign), as PNG files with transparency; and the icon
// file that Windows shows for the executable, zenthra.ico, holding those same PNG images and a 256-pixel one
// for the shell's largest views.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// Everything is drawn this many times larger and then reduced, so even the 16-pixel icon has clean edges.
constexpr int Oversample = 8;

QImage reduce(const QImage &big, int size)
{
    return big.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32);
}

QImage blank(int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QPainterPath letterZ(double s)
{
    // A bold Z whose strokes stay at least two pixels wide at 16 pixels.
    const double left = s * 0.25, right = s * 0.75, top = s * 0.19, bottom = s * 0.69, bar = s * 0.135;
    QPainterPath z;
    z.moveTo(left, top);
    z.lineTo(right, top);
    z.lineTo(right, top + bar);
    z.lineTo(left + bar * 1.45, bottom - bar);
    z.lineTo(right, bottom - bar);
    z.lineTo(right, bottom);
    z.lineTo(left, bottom);
    z.lineTo(left, bottom - bar);
    z.lineTo(right - bar * 1.45, top + bar);
    z.lineTo(left, top + bar);
    z.closeSubpath();
    return z;
}

QImage paintIcon(int size)
{
    const double s = size * Oversample;
    QImage big = blank(int(s));
    QPainter p(&big);
    p.setRenderHint(QPainter::Antialiasing);

    // The tile: the twilight sky of the backdrop, dark blue above, pink at the horizon.
    const QRectF tile(s * 0.03, s * 0.03, s * 0.94, s * 0.94);
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, s * 0.2, s * 0.2);
    QLinearGradient sky(0, tile.top(), 0, tile.bottom());
    sky.setColorAt(0.0, QColor(0x14, 0x24, 0x5A));
    sky.setColorAt(0.45, QColor(0x3A, 0x5C, 0xA8));
    sky.setColorAt(0.75, QColor(0xE4, 0xA4, 0xC4));
    sky.setColorAt(1.0, QColor(0xFF, 0xC8, 0xB4));
    p.fillPath(tilePath, sky);

    // The meadow: a green hill across the foot of the tile.
    p.save();
    p.setClipPath(tilePath);
    QPainterPath hill;
    hill.moveTo(tile.left(), s * 0.80);
    hill.cubicTo(s * 0.30, s * 0.70, s * 0.62, s * 0.70, tile.right(), s * 0.78);
    hill.lineTo(tile.right(), tile.bottom());
    hill.lineTo(tile.left(), tile.bottom());
    hill.closeSubpath();
    QLinearGradient grass(0, s * 0.7, 0, tile.bottom());
    grass.setColorAt(0.0, QColor(0x5C, 0x9A, 0x48));
    grass.setColorAt(1.0, QColor(0x24, 0x52, 0x20));
    p.fillPath(hill, grass);
    p.restore();

    // The letter glows pink, as the phrases swell over the picture.
    const QPainterPath z = letterZ(s);
    for (int ring = 4; ring >= 1; --ring) {
        QPen glow(QColor(255, 170, 210, 34), s * 0.035 * ring, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.strokePath(z, glow);
    }
    p.fillPath(z, QColor(0xFF, 0xFB, 0xF4));
    p.strokePath(z, QPen(QColor(0x8A, 0x3A, 0x6A, 150), s * 0.012));

    // A thin dark edge keeps the tile apart from light desktops.
    p.strokePath(tilePath, QPen(QColor(0x0A, 0x12, 0x30, 170), s * 0.02));
    p.end();
    return reduce(big, size);
}

QImage paintTrafficLight()
{
    const double s = 16.0 * Oversample;
    const double u = Oversample;   // one pixel of the glyph
    QImage big = blank(int(s));
    QPainter p(&big);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body(4.0 * u, 0.5 * u, 8.0 * u, 15.0 * u);
    QLinearGradient metal(body.left(), 0, body.right(), 0);
    metal.setColorAt(0.0, QColor(0x50, 0x50, 0x54));
    metal.setColorAt(1.0, QColor(0x24, 0x24, 0x28));
    p.setPen(QPen(QColor(0x10, 0x10, 0x12), 1.0 * u));
    p.setBrush(metal);
    p.drawRoundedRect(body, 2.2 * u, 2.2 * u);
    const QColor lamps[] = {QColor(0xE8, 0x30, 0x2A), QColor(0xFF, 0xB4, 0x00), QColor(0x30, 0xC0, 0x48)};
    for (int i = 0; i < 3; ++i) {
        const QPointF centre(8.0 * u, (3.6 + 4.4 * i) * u);
        QRadialGradient lens(centre - QPointF(0.6 * u, 0.6 * u), 2.2 * u);
        lens.setColorAt(0.0, lamps[i].lighter(150));
        lens.setColorAt(1.0, lamps[i]);
        p.setPen(Qt::NoPen);
        p.setBrush(lens);
        p.drawEllipse(centre, 1.9 * u, 1.9 * u);
    }
    p.end();
    return reduce(big, 16);
}

QImage paintStopSign()
{
    const double s = 16.0 * Oversample;
    const double u = Oversample;
    QImage big = blank(int(s));
    QPainter p(&big);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(8.0 * u, 8.0 * u);
    QRadialGradient paintRed(centre - QPointF(2.0 * u, 2.5 * u), 9.0 * u);
    paintRed.setColorAt(0.0, QColor(0xFF, 0x5A, 0x4E));
    paintRed.setColorAt(1.0, QColor(0xC0, 0x10, 0x10));
    p.setPen(QPen(QColor(0x70, 0x08, 0x08), 0.9 * u));
    p.setBrush(paintRed);
    p.drawEllipse(centre, 7.3 * u, 7.3 * u);
    p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF, 220), 0.9 * u));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 5.9 * u, 5.9 * u);
    // The white bar across the middle that says "stop".
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(4.0 * u, 6.6 * u, 8.0 * u, 2.8 * u), 0.6 * u, 0.6 * u);
    p.end();
    return reduce(big, 16);
}

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool save(const QByteArray &bytes, const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush())
        return true;
    std::fprintf(stderr, "make_icons: cannot write %s\n", path.c_str());
    return false;
}

void putLittleEndian(QByteArray &out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// An icon file whose images are PNGs, as Windows reads them since Vista: a six-byte header, a sixteen-byte
// entry for each image (a side of 256 is written as 0), then the images, in the entries' order.
QByteArray iconFile(const std::vector<std::pair<int, QByteArray>> &images)
{
    QByteArray out;
    putLittleEndian(out, 0, 2); // reserved
    putLittleEndian(out, 1, 2); // an icon, not a cursor
    putLittleEndian(out, quint32(images.size()), 2);
    quint32 offset = quint32(6 + 16 * images.size());
    for (const auto &[size, bytes] : images) {
        putLittleEndian(out, size >= 256 ? 0 : quint32(size), 1); // width
        putLittleEndian(out, size >= 256 ? 0 : quint32(size), 1); // height
        putLittleEndian(out, 0, 1);                               // no palette
        putLittleEndian(out, 0, 1);                               // reserved
        putLittleEndian(out, 1, 2);                               // planes
        putLittleEndian(out, 32, 2);                              // bits a pixel
        putLittleEndian(out, quint32(bytes.size()), 4);
        putLittleEndian(out, offset, 4);
        offset += quint32(bytes.size());
    }
    for (const auto &image : images)
        out.append(image.second);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    bool ok = true;
    std::vector<std::pair<int, QByteArray>> icons;
    for (int size : {16, 24, 32, 48, 64, 72, 256}) {
        icons.emplace_back(size, png(paintIcon(size)));
        ok = save(icons.back().second, folder + "icon-" + std::to_string(size) + ".png") && ok;
    }
    ok = save(iconFile(icons), folder + "zenthra.ico") && ok;
    ok = save(png(paintTrafficLight()), folder + "glyph-start.png") && ok;
    ok = save(png(paintStopSign()), folder + "glyph-stop.png") && ok;
    return ok ? 0 : 1;
}
