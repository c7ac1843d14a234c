// Metafile bitmaps: the info block is checked here, then the bitmap is framed as a file for Qt's reader.
#include "backdrop/metafile/bitmap.h"

#include "backdrop/metafile/reader.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

namespace {

constexpr quint32 kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;
// A bitmap in a clip-art drawing larger than this is damage, not art: 64 megapixels.
constexpr qint64 kMaxPixels = qint64(1) << 26;
// A run-length bitmap may claim a megapixel whatever its size, and beyond that 256 pixels for each byte of
// its rows (a run of two bytes paints at most 255).
constexpr qint64 kMaxRunLengthPixelsAlways = qint64(1) << 20;
constexpr qint64 kRunLengthPixelsPerByte = 256;

struct DibLayout
{
    qint64 infoSize = 0; // header, masks and colour table
    qint64 pixelBytes = 0; // what the rows need when uncompressed; 0 when compressed
    qint64 pixels = 0;
};

// The size of the info block and of the rows, or false when the header is not one we draw.
bool layoutOf(const RecordReader &r, DibLayout *out)
{
    const quint32 headerSize = r.u32(0);
    qint64 width = 0, height = 0, colours = 0, entrySize = 4, masks = 0;
    quint32 bpp = 0, compression = kRgb;
    if (headerSize == 12) {
        if (!r.has(0, 12))
            return false;
        width = r.u16(4);
        height = r.u16(6);
        bpp = r.u16(10);
        entrySize = 3;
        colours = bpp <= 8 ? (qint64(1) << bpp) : 0;
    } else if (headerSize == 40 || headerSize == 108 || headerSize == 124) {
        if (!r.has(0, headerSize))
            return false;
        width = r.i32(4);
        height = r.i32(8);
        bpp = r.u16(14);
        compression = r.u32(16);
        const quint32 used = r.u32(32);
        colours = used != 0 ? qint64(used) : (bpp <= 8 ? (qint64(1) << bpp) : 0);
        if (compression == kBitFields && headerSize == 40)
            masks = 12;
    } else {
        return false;
    }
    height = qAbs(height); // negative: the rows run top-down
    if (width <= 0 || height <= 0 || width * height > kMaxPixels)
        return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return false;
    if (colours > 65536)
        return false;
    switch (compression) {
    case kRgb: break;
    case kRle8: if (bpp != 8) return false; break;
    case kRle4: if (bpp != 4) return false; break;
    case kBitFields: if (bpp != 16 && bpp != 32) return false; break;
    default: return false; // embedded JPEG or PNG is for printers only
    }
    out->infoSize = headerSize + masks + colours * entrySize;
    out->pixels = width * height;
    out->pixelBytes = compression == kRgb || compression == kBitFields ? ((width * bpp + 31) / 32) * 4 * height : 0;
    return true;
}

void putU32(QByteArray &b, qint64 at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

} // namespace

QImage decodeDib(QByteArrayView info, QByteArrayView bits)
{
    DibLayout layout;
    const RecordReader r(info);
    if (!layoutOf(r, &layout) || !r.has(0, layout.infoSize))
        return {};
    if (layout.pixelBytes > 0 ? bits.size() < layout.pixelBytes : bits.isEmpty())
        return {};
    // Run-length rows can claim a picture far larger than their bytes could paint: a few hundred bytes must
    // not cost hundreds of megabytes.
    if (layout.pixelBytes == 0 && layout.pixels > std::max(kMaxRunLengthPixelsAlways, kRunLengthPixelsPerByte * bits.size()))
        return {};

    // A bitmap file is the info block and the rows behind a 14-byte file header that says where the rows
    // begin; the rows are cut to what the header needs, so the reader never sees bytes of other records.
    const QByteArrayView rows = layout.pixelBytes > 0 ? bits.first(layout.pixelBytes) : bits;
    const qint64 offBits = 14 + layout.infoSize;
    QByteArray file(14, '\0');
    file[0] = 'B';
    file[1] = 'M';
    putU32(file, 2, quint32(offBits + rows.size()));
    putU32(file, 10, quint32(offBits));
    file.append(info.first(layout.infoSize));
    file.append(rows);

    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Metafile bitmaps are opaque: the fourth byte of 32-bit rows is not alpha for the drawing program.
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage decodePackedDib(QByteArrayView packed)
{
    DibLayout layout;
    const RecordReader r(packed);
    if (!layoutOf(r, &layout) || !r.has(0, layout.infoSize))
        return {};
    return decodeDib(packed.first(layout.infoSize), packed.sliced(layout.infoSize));
}

bool dibRowsBottomUp(QByteArrayView info)
{
    const RecordReader r(info);
    return r.u32(0) == 12 || r.i32(8) > 0;
}

QImage decodeDibWithAlpha(QByteArrayView info, QByteArrayView bits)
{
    const RecordReader r(info);
    DibLayout layout;
    if (!layoutOf(r, &layout) || r.u32(0) == 12 || r.u16(14) != 32 || r.u32(16) != kRgb
        || bits.size() < layout.pixelBytes)
        return decodeDib(info, bits);
    const qint32 width = r.i32(4), height = r.i32(8);
    const int rows = int(qAbs(qint64(height)));
    QImage image(width, rows, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    for (int y = 0; y < rows; ++y) {
        // Blue, green, red, alpha: the bytes of a premultiplied pixel as Qt holds it in memory.
        const uchar *from = reinterpret_cast<const uchar *>(bits.data()) + qint64(height > 0 ? rows - 1 - y : y) * width * 4;
        QRgb *to = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (qint32 x = 0; x < width; ++x) {
            const uchar *p = from + 4 * x;
            const uchar a = p[3];
            // A colour brighter than its alpha allows is damage: held to the alpha.
            to[x] = qRgba(std::min(p[2], a), std::min(p[1], a), std::min(p[0], a), a);
        }
    }
    return image;
}
