// The JPEG decoder over libjpeg: header facts, the DCT scale for a drawing size, and decoding at that size.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>

// What the header tells before any pixel is decoded.
struct JpegInfo
{
    QSize storedSize;    // as the rows are stored in the file
    int orientation = 1; // EXIF orientation 1..8; 1 when the file has none or it is unreadable
    int components = 0;
    bool progressive = false;
    bool adobeInverted = false; // four-component data written inverted, as the Adobe APP14 marker says

    // The size the picture is seen at once its orientation is applied.
    QSize shownSize() const { return orientation >= 5 ? storedSize.transposed() : storedSize; }
};

// Bounds that keep a hostile file from taking the machine's memory or time.
struct JpegLimits
{
    // libjpeg's own cap on its working buffers; a progressive picture needs all its coefficients at once
    // (about 2 bytes per sample), so this allows progressive photos of some 80 megapixels.
    long maxMemory = 512L * 1024 * 1024;
    // Real progressive files have about ten scans; thousands of tiny scans each walk the whole picture.
    int maxScans = 500;
    // A header can claim up to 65535 x 65535 pixels in a few bytes; work grows with the claim even at 1/8.
    std::int64_t maxPixels = std::int64_t(1) << 28;
};

// Reads the header (and the EXIF orientation). False when the data is not a JPEG libjpeg can decode, or
// claims more pixels than the limits allow; error then says why.
bool readJpegInfo(const QByteArray &jpeg, JpegInfo *info, QString *error = nullptr,
                  const JpegLimits &limits = {});

// The EXIF orientation held in an APP1 marker's payload ("Exif\0\0" and a TIFF block), 1 when there is none
// or the block is damaged.
int exifOrientation(const QByteArray &app1);

// libjpeg scales by n/8 while it decodes. The smallest n (1..8) whose result still covers wanted in each
// direction, where the stored size allows; wanted is in stored orientation.
int jpegScaleFor(const QSize &storedSize, const QSize &wanted);

// libjpeg's output size at a scale of n/8.
QSize jpegScaledSize(const QSize &storedSize, int scaleNum);

struct JpegDecoded
{
    QImage image;         // RGB32, oriented, reduced to the size wanted; null on failure
    int scaleNum = 0;     // the DCT scale used, n/8
    QSize scaledSize;     // libjpeg's output size at that scale, before rows and columns were reduced
    int warnings = 0;     // damaged data that libjpeg decoded past (a truncated file, a broken marker)
    QString error;        // why decoding failed
};

// Decodes at the smallest DCT scale whose output covers deviceSize (in shown orientation), then drops rows
// and columns as they arrive down to min(deviceSize, picture) in each direction, then applies the EXIF
// orientation. Damaged data gives what libjpeg recovered; only hard errors give a null image.
JpegDecoded decodeJpeg(const QByteArray &jpeg, const QSize &deviceSize, const JpegLimits &limits = {});
