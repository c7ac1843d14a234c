// Test pictures made on the spot: JPEGs through libjpeg's compressor, hand-written markers, damaged copies.
#include "jpegfixtures.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace fixtures {

namespace {

// The fixtures are made from good input: a compressor error is a broken test, so it ends the test loudly.
struct Compressor
{
    // cinfo holds pointers to err, out and size in this same object, so a Compressor must stay
    // where it was built and not be copied.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    unsigned char *out = nullptr;
    unsigned long size = 0;

    Compressor()
    {
        // The error handler goes in before jpeg_create_compress, which may already report an error
        // through it. The standard handler prints the message and exits the process.
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_compress(&cinfo);
        // libjpeg allocates the buffer and may replace it as it grows; out and size are final only
        // after jpeg_finish_compress.
        jpeg_mem_dest(&cinfo, &out, &size);
    }
    ~Compressor()
    {
        // Destroying the compressor does not release the memory destination's buffer, which
        // belongs to the caller and comes from malloc, hence the free.
        jpeg_destroy_compress(&cinfo);
        std::free(out);
    }
    // Makes a deep copy, so the result outlives the buffer freed in the destructor.
    QByteArray bytes() const { return QByteArray(reinterpret_cast<const char *>(out), qsizetype(size)); }
};

// Expects rows packed without padding, rowBytes apart. The loop ends because jpeg_write_scanlines
// advances next_scanline itself.
void writeRows(jpeg_compress_struct *cinfo, const std::vector<unsigned char> &samples, int rowBytes)
{
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = const_cast<unsigned char *>(samples.data()) + std::size_t(cinfo->next_scanline) * rowBytes;
        jpeg_write_scanlines(cinfo, &row, 1);
    }
}

// Marker walk over a file's header: calls visit(position of 0xFF, marker code, segment length) until SOS.
template<typename Visit>
qsizetype walkMarkers(const QByteArray &jpeg, Visit visit)
{
    qsizetype pos = 2; // after SOI
    while (pos + 4 <= jpeg.size()) {
        const auto *p = reinterpret_cast<const uchar *>(jpeg.constData()) + pos;
        if (p[0] != 0xFF)
            qFatal("fixture: not a marker at %lld", static_cast<long long>(pos));
        const int code = p[1];
        const int length = qFromBigEndian<quint16>(p + 2);
        // The visitor returns false to stop, and the position of that marker becomes the walk's
        // result.
        if (!visit(pos, code, length))
            return pos;
        // The length counts its own two bytes but not the two of the marker: a segment of length
        // 16 at position 2 puts the next marker at 20.
        pos += 2 + length;
    }
    qFatal("fixture: no scan found");
}

} // namespace

// For odd sizes the spare pixel goes to the right and bottom: width 5 splits into 2 and 3. The
// four rectangles must cover everything, since a new QImage is uninitialised.
QImage quadrants(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    const int hw = width / 2, hh = height / 2;
    QPainter p(&image);
    p.fillRect(0, 0, hw, hh, QColor::fromRgb(quadrantColours[0]));
    p.fillRect(hw, 0, width - hw, hh, QColor::fromRgb(quadrantColours[1]));
    p.fillRect(0, hh, hw, height - hh, QColor::fromRgb(quadrantColours[2]));
    p.fillRect(hw, hh, width - hw, height - hh, QColor::fromRgb(quadrantColours[3]));
    return image;
}

QByteArray encodeJpeg(const QImage &image, const JpegOptions &options)
{
    Compressor c;
    c.cinfo.image_width = JDIMENSION(image.width());
    c.cinfo.image_height = JDIMENSION(image.height());
    c.cinfo.input_components = options.greyscale ? 1 : 3;
    c.cinfo.in_color_space = options.greyscale ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that is set before, and they reset sampling and
    // scan settings, so the options are applied after.
    jpeg_set_defaults(&c.cinfo);
    jpeg_set_quality(&c.cinfo, options.quality, TRUE);
    // The default samples the first component 2x2 and the chroma components 1x1; lowering the
    // first to 1x1 gives chroma at full resolution.
    if (options.fullChroma && !options.greyscale)
        c.cinfo.comp_info[0].h_samp_factor = c.cinfo.comp_info[0].v_samp_factor = 1;
    if (options.progressive)
        jpeg_simple_progression(&c.cinfo);
    jpeg_start_compress(&c.cinfo, TRUE);
    // Extra markers are accepted only between jpeg_start_compress and the first scanline.
    if (!options.exif.isEmpty())
        jpeg_write_marker(&c.cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET *>(options.exif.constData()),
                          unsigned(options.exif.size()));

    const QImage rgb = image.convertToFormat(options.greyscale ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    const int rowBytes = image.width() * c.cinfo.input_components;
    std::vector<unsigned char> samples(std::size_t(rowBytes) * image.height());
    // QImage pads each line to a multiple of four bytes, so lines are copied one by one: at width
    // 5 in RGB, 15 of 16 bytes are used.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(samples.data() + std::size_t(y) * rowBytes, rgb.constScanLine(y), std::size_t(rowBytes));
    writeRows(&c.cinfo, samples, rowBytes);
    jpeg_finish_compress(&c.cinfo);
    return c.bytes();
}

QByteArray encodeCmykJpeg(int width, int height, const std::function<Ink(int, int)> &ink, CmykStyle style)
{
    Compressor c;
    c.cinfo.image_width = JDIMENSION(width);
    c.cinfo.image_height = JDIMENSION(height);
    c.cinfo.input_components = 4;
    c.cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c.cinfo);
    jpeg_set_quality(&c.cinfo, 95, TRUE);
    // This call also sets write_Adobe_marker, so the override below has to follow it.
    jpeg_set_colorspace(&c.cinfo, style == CmykStyle::Ycck ? JCS_YCCK : JCS_CMYK);
    // libjpeg marks every CMYK file as Adobe's; the plain file must not have it, the inverted one gets ours.
    if (style != CmykStyle::Ycck)
        c.cinfo.write_Adobe_marker = FALSE;
    jpeg_start_compress(&c.cinfo, TRUE);
    if (style == CmykStyle::AdobeInverted) {
        // "Adobe", version 100, flags 0 and 0, transform 0 (no colour transform: CMYK as stored).
        const unsigned char app14[12] = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0};
        jpeg_write_marker(&c.cinfo, JPEG_APP0 + 14, app14, sizeof app14);
    }

    // YCCK samples are inverted too, as in Adobe's files: an ink of 200 is stored as 55.
    const bool inverted = style != CmykStyle::Plain;
    std::vector<unsigned char> samples(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Ink i = ink(x, y);
            unsigned char *p = samples.data() + (std::size_t(y) * width + x) * 4;
            const unsigned char v[4] = {i.c, i.m, i.y, i.k};
            for (int n = 0; n < 4; ++n)
                p[n] = inverted ? 255 - v[n] : v[n];
        }
    }
    writeRows(&c.cinfo, samples, width * 4);
    jpeg_finish_compress(&c.cinfo);
    return c.bytes();
}

QByteArray exifWithOrientation(int orientation, bool bigEndian)
{
    // 26 bytes are an 8-byte header, a 2-byte entry count, one 12-byte entry and a 4-byte link.
    // Offsets count from here, not from the "Exif" prefix.
    QByteArray tiff(26, '\0');
    auto *t = reinterpret_cast<uchar *>(tiff.data());
    auto put16 = [&](int at, quint16 v) { bigEndian ? qToBigEndian(v, t + at) : qToLittleEndian(v, t + at); };
    auto put32 = [&](int at, quint32 v) { bigEndian ? qToBigEndian(v, t + at) : qToLittleEndian(v, t + at); };
    t[0] = t[1] = bigEndian ? 'M' : 'I';
    put16(2, 42);
    put32(4, 8);      // the first directory follows the header
    put16(8, 1);      // one entry
    put16(10, 0x0112); // Orientation
    put16(12, 3);     // SHORT
    put32(14, 1);     // one value
    // A SHORT sits in the first two bytes of the four-byte value field in either byte order; bytes
    // 20 and 21 stay zero.
    put16(18, quint16(orientation));
    put32(22, 0); // no next directory
    // The explicit length keeps the two zero bytes, at which a plain C string would end.
    return QByteArray("Exif\0\0", 6) + tiff;
}

QByteArray withClaimedSize(QByteArray jpeg, int width, int height)
{
    bool patched = false;
    walkMarkers(jpeg, [&](qsizetype pos, int code, int) {
        if (code >= 0xC0 && code <= 0xC2) {
            // data() may detach the array and move its bytes; the walk copes because it fetches
            // its pointer anew for each marker.
            auto *p = reinterpret_cast<uchar *>(jpeg.data()) + pos;
            // After marker (2), length (2) and precision (1) comes the height, then the width.
            // Only these fields change; the coded picture keeps its real size.
            qToBigEndian(quint16(height), p + 5);
            qToBigEndian(quint16(width), p + 7);
            patched = true;
        }
        return code != 0xDA;
    });
    if (!patched)
        qFatal("fixture: no frame header");
    return jpeg;
}

// scans is the total wanted, the original included: 3 inserts two copies right after the first
// scan, and 1 returns the file unchanged.
QByteArray withRepeatedFirstScan(const QByteArray &jpeg, int scans)
{
    const qsizetype sos = walkMarkers(jpeg, [](qsizetype, int code, int) { return code != 0xDA; });
    const auto *b = reinterpret_cast<const uchar *>(jpeg.constData());
    // Starts past the scan's own header, whose bytes are not entropy-coded data.
    qsizetype end = sos + 2 + qFromBigEndian<quint16>(b + sos + 2);
    // The scan's data runs to the next marker that is neither a stuffed 0xFF nor a restart.
    while (end + 1 < jpeg.size() && !(b[end] == 0xFF && b[end + 1] != 0x00 && (b[end + 1] < 0xD0 || b[end + 1] > 0xD7)))
        ++end;
    const QByteArray scan = jpeg.mid(sos, end - sos);
    return jpeg.left(end) + scan.repeated(scans - 1) + jpeg.mid(end);
}

QByteArray encodeBmp(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&buffer, "bmp").write(image))
        qFatal("fixture: bmp writer failed");
    return bytes;
}

QByteArray encodeIco(const QList<QImage> &sizes)
{
    // Qt writes one image per icon file; the images are joined under one directory.
    QByteArray directory, data;
    // The image data begins after the 6-byte header and one 16-byte entry per image, so at 38 for
    // two images.
    const int headerSize = 6 + 16 * int(sizes.size());
    for (const QImage &image : sizes) {
        QByteArray one;
        QBuffer buffer(&one);
        buffer.open(QIODevice::WriteOnly);
        if (!QImageWriter(&buffer, "ico").write(image))
            qFatal("fixture: ico writer failed");
        const auto *e = reinterpret_cast<const uchar *>(one.constData()) + 6;
        const quint32 length = qFromLittleEndian<quint32>(e + 8);
        const quint32 offset = qFromLittleEndian<quint32>(e + 12);
        QByteArray entry(reinterpret_cast<const char *>(e), 16);
        // data does not yet hold this image, so its present size is where the image will start;
        // the offset Qt wrote is valid only for a file with one image.
        qToLittleEndian(quint32(headerSize + data.size()), reinterpret_cast<uchar *>(entry.data()) + 12);
        directory += entry;
        data += one.mid(offset, length);
    }
    QByteArray header(6, '\0');
    auto *h = reinterpret_cast<uchar *>(header.data());
    // Type 1 means icon; the two bytes before it are reserved and stay zero.
    qToLittleEndian(quint16(1), h + 2);
    qToLittleEndian(quint16(sizes.size()), h + 4);
    return header + directory + data;
}

// Each channel may differ by up to tolerance, inclusive; alpha is not compared.
bool near(QRgb actual, QRgb expected, int tolerance)
{
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance
           && std::abs(qGreen(actual) - qGreen(expected)) <= tolerance
           && std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

} // namespace fixtures
