// The JPEG decoder: libjpeg's decompression steps, an error handler that returns, rows reduced as they arrive.
#include "backdrop/jpegdecoder.h"

#include <QTransform>
#include <QtEndian>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// libjpeg's default error handler ends the process. This one records the message and jumps back to the
// decoder's one jump point; warnings (damaged data libjpeg can decode past) are only counted.
struct ErrorManager
{
    jpeg_error_mgr pub; // first, so that libjpeg's pointer to it points at the whole record
    std::jmp_buf jump;
    int warnings;
    char message[JMSG_LENGTH_MAX];
};

// Counts scans as libjpeg reads them and stops a file that has far more than any real picture.
struct ScanLimit
{
    jpeg_progress_mgr pub; // first, as above
    int maxScans;
};

static_assert(std::is_trivially_destructible_v<ErrorManager> && std::is_trivially_destructible_v<ScanLimit>,
              "libjpeg jumps over these records' frames");

void errorExit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    if (err->message[0] == '\0')
        (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void emitMessage(j_common_ptr cinfo, int msgLevel)
{
    // Level -1 is a warning about the data; levels 0 and up are trace messages, not wanted here.
    if (msgLevel < 0)
        ++reinterpret_cast<ErrorManager *>(cinfo->err)->warnings;
}

void outputMessage(j_common_ptr) {}

void checkScans(j_common_ptr cinfo)
{
    auto *limit = reinterpret_cast<ScanLimit *>(cinfo->progress);
    const int scans = reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number;
    if (scans > limit->maxScans) {
        auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "More than %d scans", limit->maxScans);
        errorExit(cinfo);
    }
}

// Owns one libjpeg decompression object: jpeg_destroy_decompress runs however decoding ends. A zeroed
// object (creation never reached) is safe to destroy.
struct Decompressor
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    ScanLimit scans;

    Decompressor()
    {
        std::memset(&cinfo, 0, sizeof cinfo);
        std::memset(&err, 0, sizeof err);
        std::memset(&scans, 0, sizeof scans);
    }
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
    Decompressor(const Decompressor &) = delete;
    Decompressor &operator=(const Decompressor &) = delete;
};

// The compressed bytes as libjpeg takes them.
struct Input
{
    const unsigned char *bytes = nullptr;
    unsigned long size = 0;
};

// Receives libjpeg's output rows and keeps only those, and only the columns, that the drawing needs, so
// that the image held grows with the drawing size, not the picture's.
class RowReducer
{
public:
    bool begin(int srcWidth, int srcHeight, const QSize &kept, bool cmyk, bool inverted)
    {
        m_srcHeight = srcHeight;
        m_cmyk = cmyk;
        m_inverted = inverted;
        m_image = QImage(kept, QImage::Format_RGB32);
        if (m_image.isNull())
            return false;
        m_direct = !cmyk && kept.width() == srcWidth;
        // One source row: where dropped rows land, and where kept ones wait for their columns to be picked.
        m_scratch.resize(std::size_t(srcWidth) * 4);
        if (!m_direct) {
            m_columns.resize(std::size_t(kept.width()));
            for (int x = 0; x < kept.width(); ++x)
                m_columns[std::size_t(x)] = int((2LL * x + 1) * srcWidth / (2LL * kept.width()));
        }
        return true;
    }

    // Where libjpeg should write source row y.
    unsigned char *rowFor(int y)
    {
        if (m_direct && wanted(y))
            return m_image.scanLine(m_next);
        return m_scratch.data();
    }

    void rowDone(int y)
    {
        if (!wanted(y))
            return;
        if (!m_direct)
            keepColumns(reinterpret_cast<QRgb *>(m_image.scanLine(m_next)));
        ++m_next;
    }

    QImage take() { return std::move(m_image); }

private:
    // The source row that kept row j shows: the one under the centre of its span, as pixel dropping does.
    bool wanted(int y) const
    {
        return m_next < m_image.height() && y == int((2LL * m_next + 1) * m_srcHeight / (2LL * m_image.height()));
    }

    void keepColumns(QRgb *out) const
    {
        const unsigned char *in = m_scratch.data();
        const int width = m_image.width();
        if (!m_cmyk) {
            const auto *pixels = reinterpret_cast<const QRgb *>(in);
            for (int x = 0; x < width; ++x)
                out[x] = pixels[m_columns[std::size_t(x)]];
            return;
        }
        // Ink values: white paper less each ink, darkened by black. Files marked by Adobe store 255 - ink.
        for (int x = 0; x < width; ++x) {
            const unsigned char *p = in + std::size_t(m_columns[std::size_t(x)]) * 4;
            int c = p[0], m = p[1], ye = p[2], k = p[3];
            if (!m_inverted) {
                c = 255 - c;
                m = 255 - m;
                ye = 255 - ye;
                k = 255 - k;
            }
            out[x] = qRgb((c * k + 127) / 255, (m * k + 127) / 255, (ye * k + 127) / 255);
        }
    }

    QImage m_image;
    std::vector<unsigned char> m_scratch;
    std::vector<int> m_columns;
    int m_srcHeight = 0;
    int m_next = 0; // the next kept row to fill
    bool m_cmyk = false;
    bool m_inverted = false;
    bool m_direct = false;
};

// What one run of libjpeg is asked for and what it gives back.
struct Request
{
    const JpegLimits *limits = nullptr;
    bool headerOnly = false;
    QSize deviceSize;        // shown orientation
    JpegInfo info;
    int scaleNum = 8;
    QSize scaledSize;
    RowReducer rows;
};

int orientationFromMarkers(j_decompress_ptr cinfo)
{
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next) {
        if (m->marker != JPEG_APP0 + 1)
            continue;
        const QByteArray payload = QByteArray::fromRawData(reinterpret_cast<const char *>(m->data),
                                                           qsizetype(m->data_length));
        if (payload.startsWith(QByteArrayView("Exif\0\0", 6)))
            return exifOrientation(payload);
    }
    return 1;
}

QSize atLeastOne(const QSize &s)
{
    return {std::max(s.width(), 1), std::max(s.height(), 1)};
}

// Everything libjpeg does for one picture, in libjpeg's numbered steps. The jump point is set here, so this
// frame holds only trivially destructible values: libjpeg's error handler jumps back over libjpeg's frames
// and this one, and no destructor may be skipped. Everything with a destructor lives in the caller.
bool runDecompression(Decompressor *d, const Input *in, Request *req)
{
    j_decompress_ptr cinfo = &d->cinfo;

    // Step 1: allocate and initialize the JPEG decompression object, the error handler first.
    cinfo->err = jpeg_std_error(&d->err.pub);
    d->err.pub.error_exit = errorExit;
    d->err.pub.emit_message = emitMessage;
    d->err.pub.output_message = outputMessage;
    if (setjmp(d->err.jump))
        return false; // the caller's Decompressor destroys the object
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = req->limits->maxMemory;
    d->scans.pub.progress_monitor = checkScans;
    d->scans.maxScans = req->limits->maxScans;
    cinfo->progress = &d->scans.pub;

    // Step 2: specify the data source.
    jpeg_mem_src(cinfo, in->bytes, in->size);

    // Step 3: read file parameters with jpeg_read_header(), keeping the EXIF block for the orientation.
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(cinfo, TRUE);
    if (std::int64_t(cinfo->image_width) * std::int64_t(cinfo->image_height) > req->limits->maxPixels) {
        std::snprintf(d->err.message, sizeof d->err.message, "%u x %u pixels is more than this program shows",
                      unsigned(cinfo->image_width), unsigned(cinfo->image_height));
        return false;
    }
    req->info.storedSize = QSize(int(cinfo->image_width), int(cinfo->image_height));
    req->info.components = cinfo->num_components;
    req->info.progressive = cinfo->progressive_mode != 0;
    req->info.adobeInverted = cinfo->saw_Adobe_marker != 0 && cinfo->num_components == 4;
    req->info.orientation = orientationFromMarkers(cinfo);
    if (req->headerOnly)
        return true;

    // Step 4: set parameters for decompression: the DCT scale that covers the drawing, and pixels in the
    // byte order of QImage::Format_RGB32 (libjpeg converts four-component data only to CMYK).
    const QSize stored = req->info.storedSize;
    const QSize wanted = atLeastOne(req->info.orientation >= 5 ? req->deviceSize.transposed() : req->deviceSize)
                             .boundedTo(stored);
    req->scaleNum = jpegScaleFor(stored, wanted);
    cinfo->scale_num = unsigned(req->scaleNum);
    cinfo->scale_denom = 8;
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
#else
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_ARGB;
#endif

    // Step 5: start decompressor. A progressive file is read whole here, scan by scan.
    jpeg_start_decompress(cinfo);
    req->scaledSize = QSize(int(cinfo->output_width), int(cinfo->output_height));
    if (!req->rows.begin(req->scaledSize.width(), req->scaledSize.height(), wanted.boundedTo(req->scaledSize),
                         cmyk, req->info.adobeInverted)) {
        std::snprintf(d->err.message, sizeof d->err.message, "Out of memory for the image");
        return false;
    }

    // Step 6: while (scan lines remain to be read) jpeg_read_scanlines(...), dropping unwanted rows.
    while (cinfo->output_scanline < cinfo->output_height) {
        const int y = int(cinfo->output_scanline);
        JSAMPROW row = req->rows.rowFor(y);
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) {
            std::snprintf(d->err.message, sizeof d->err.message, "The data source stopped");
            return false;
        }
        req->rows.rowDone(y);
    }

    // Step 7: finish decompression. Step 8, releasing the object, is the Decompressor's destructor.
    jpeg_finish_decompress(cinfo);
    return true;
}

// Runs libjpeg over the bytes; the object is destroyed on every path.
bool run(const QByteArray &jpeg, Request *req, QString *error, int *warnings)
{
    Input in;
    in.bytes = reinterpret_cast<const unsigned char *>(jpeg.constData());
    in.size = static_cast<unsigned long>(jpeg.size());

    Decompressor d;
    bool ok = false;
    try {
        ok = runDecompression(&d, &in, req);
    } catch (const std::bad_alloc &) {
        std::snprintf(d.err.message, sizeof d.err.message, "Out of memory");
        ok = false;
    }
    if (!ok && error)
        *error = QString::fromLocal8Bit(d.err.message);
    if (warnings)
        *warnings = d.err.warnings;
    return ok;
}

QImage oriented(const QImage &image, int orientation)
{
    // Pixel-exact quarter turns and mirrors, in the order the EXIF tag's names give them.
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.mirrored(true, true);
    case 4: return image.mirrored(false, true);
    case 5: return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6: return image.transformed(QTransform().rotate(90));
    case 7: return image.transformed(QTransform().rotate(90)).mirrored(false, true);
    case 8: return image.transformed(QTransform().rotate(270));
    default: return image;
    }
}

} // namespace

int exifOrientation(const QByteArray &app1)
{
    constexpr qsizetype header = 6; // "Exif\0\0"
    if (!app1.startsWith(QByteArrayView("Exif\0\0", 6)) || app1.size() < header + 8)
        return 1;
    const auto *tiff = reinterpret_cast<const uchar *>(app1.constData()) + header;
    const std::uint64_t size = std::uint64_t(app1.size() - header);
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        little = false;
    else
        return 1;
    auto u16 = [&](std::uint64_t at) { return little ? qFromLittleEndian<quint16>(tiff + at) : qFromBigEndian<quint16>(tiff + at); };
    auto u32 = [&](std::uint64_t at) { return little ? qFromLittleEndian<quint32>(tiff + at) : qFromBigEndian<quint32>(tiff + at); };
    if (u16(2) != 42)
        return 1;
    const std::uint64_t ifd = u32(4);
    if (ifd + 2 > size)
        return 1;
    const int entries = u16(ifd);
    for (int i = 0; i < entries; ++i) {
        const std::uint64_t entry = ifd + 2 + 12 * std::uint64_t(i);
        if (entry + 12 > size)
            break;
        constexpr quint16 orientationTag = 0x0112, shortType = 3;
        if (u16(entry) != orientationTag)
            continue;
        if (u16(entry + 2) != shortType || u32(entry + 4) < 1)
            return 1;
        const int value = u16(entry + 8); // a single SHORT sits at the start of the value field
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

QSize jpegScaledSize(const QSize &storedSize, int scaleNum)
{
    // libjpeg rounds the scaled size up: jdiv_round_up(image_width * scale_num, scale_denom).
    auto scaled = [scaleNum](int n) { return int((std::int64_t(n) * scaleNum + 7) / 8); };
    return {scaled(storedSize.width()), scaled(storedSize.height())};
}

int jpegScaleFor(const QSize &storedSize, const QSize &wanted)
{
    const QSize need = atLeastOne(wanted).boundedTo(storedSize);
    for (int n = 1; n < 8; ++n) {
        const QSize s = jpegScaledSize(storedSize, n);
        if (s.width() >= need.width() && s.height() >= need.height())
            return n;
    }
    return 8;
}

bool readJpegInfo(const QByteArray &jpeg, JpegInfo *info, QString *error, const JpegLimits &limits)
{
    Request req;
    req.limits = &limits;
    req.headerOnly = true;
    if (!run(jpeg, &req, error, nullptr))
        return false;
    if (info)
        *info = req.info;
    return true;
}

JpegDecoded decodeJpeg(const QByteArray &jpeg, const QSize &deviceSize, const JpegLimits &limits)
{
    JpegDecoded out;
    Request req;
    req.limits = &limits;
    req.deviceSize = deviceSize;
    if (!run(jpeg, &req, &out.error, &out.warnings))
        return out;
    out.scaleNum = req.scaleNum;
    out.scaledSize = req.scaledSize;
    out.image = oriented(req.rows.take(), req.info.orientation);
    return out;
}
