// Test pictures made on the spot: JPEGs through libjpeg's compressor, hand-written markers, damaged copies.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRgb>
#include <functional>

namespace fixtures {

// Four flat quarters, so that colours survive JPEG compression: red, green / blue, white.
QImage quadrants(int width, int height);
inline constexpr QRgb quadrantColours[4] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff}; // TL TR BL BR

struct JpegOptions
{
    bool progressive = false;
    bool greyscale = false;
    bool fullChroma = false; // no chroma subsampling (4:4:4), like the built-in backdrop
    int quality = 95;
    QByteArray exif; // an APP1 payload to write after the header
};
QByteArray encodeJpeg(const QImage &image, const JpegOptions &options = {});

// Four-component JPEGs. Plain stores ink values with no Adobe marker; AdobeInverted stores 255 - ink with an
// APP14 "Adobe" marker written by hand; Ycck lets libjpeg convert inverted CMYK to YCCK (it writes the marker).
enum class CmykStyle { Plain, AdobeInverted, Ycck };
struct Ink
{
    uchar c, m, y, k;
};
QByteArray encodeCmykJpeg(int width, int height, const std::function<Ink(int x, int y)> &ink, CmykStyle style);

// An APP1 payload holding only the EXIF orientation tag, in either TIFF byte order.
QByteArray exifWithOrientation(int orientation, bool bigEndian = false);

// The same file with its frame header claiming another size.
QByteArray withClaimedSize(QByteArray jpeg, int width, int height);

// The same file with its first scan repeated until it has about `scans` scans.
QByteArray withRepeatedFirstScan(const QByteArray &jpeg, int scans);

// A BMP or ICO (one image per size, largest last) through Qt's writers.
QByteArray encodeBmp(const QImage &image);
QByteArray encodeIco(const QList<QImage> &sizes);

// Colour channels within tolerance: JPEG is lossy.
bool near(QRgb actual, QRgb expected, int tolerance = 12);

} // namespace fixtures
