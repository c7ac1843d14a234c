// Loading a backdrop picture by its extension: JPEG through our decoder, bitmaps and icons through Qt.
#include "backdrop/picture.h"

#include "backdrop/jpegdecoder.h"
#include "backdrop/metafile/metafile.h"
#include "platform/platform.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A picture decoded whole at load: bitmaps and icons are small, and Qt decodes them at their own size.
class StillPicture final : public Picture
{
public:
    explicit StillPicture(QImage image) : m_image(std::move(image)) {}
    QSize size() const override { return m_image.size(); }
    QImage imageFor(const QSize &) override { return m_image; }

private:
    QImage m_image;
};

// A JPEG: the header was read at load; the pixels are decoded when first drawn, at the size drawn.
class JpegPicture final : public Picture
{
public:
    JpegPicture(QByteArray jpeg, const JpegInfo &info) : m_jpeg(std::move(jpeg)), m_info(info) {}

    QSize size() const override { return m_info.shownSize(); }

    QImage imageFor(const QSize &deviceSize) override
    {
        if (m_failed)
            return {};
        const QSize wanted = deviceSize.expandedTo(QSize(1, 1)).boundedTo(size());
        if (!m_image.isNull() && stillServes(m_image.size(), wanted))
            return m_image;
        JpegDecoded decoded = decodeJpeg(m_jpeg, deviceSize);
        if (decoded.image.isNull()) {
            // A file that fails once (too many scans, too much memory) fails the same way again:
            // do not pay for it on every repaint.
            m_failed = true;
            m_image = QImage();
            return {};
        }
        m_image = std::move(decoded.image);
        return m_image;
    }

private:
    // The decoded image is kept while it covers the drawing; a window grown past it (full screen) needs a
    // larger DCT scale, and one shrunk to less than half of it in both directions gives the memory back.
    static bool stillServes(const QSize &decoded, const QSize &wanted)
    {
        const bool covers = decoded.width() >= wanted.width() && decoded.height() >= wanted.height();
        const bool wasteful = decoded.width() > 2 * wanted.width() && decoded.height() > 2 * wanted.height();
        return covers && !wasteful;
    }

    QByteArray m_jpeg;
    JpegInfo m_info;
    QImage m_image;
    bool m_failed = false;
};

std::shared_ptr<Picture> loadJpeg(QByteArray jpeg)
{
    JpegInfo info;
    if (!readJpegInfo(jpeg, &info))
        return nullptr;
    return std::make_shared<JpegPicture>(std::move(jpeg), info);
}

// Every image in the bytes, read by Qt's reader for exactly this format: a PNG renamed .bmp is no bitmap.
QList<QImage> readImages(const QByteArray &bytes, const char *format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    QList<QImage> images;
    if (!reader.canRead())
        return images;
    const int count = std::max(reader.imageCount(), 1); // a bitmap's reader does not count its one image
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        QImage image = reader.read();
        if (!image.isNull())
            images.append(std::move(image));
    }
    return images;
}

std::shared_ptr<Picture> loadBitmap(const QByteArray &bytes)
{
    const QList<QImage> images = readImages(bytes, "bmp");
    if (images.isEmpty())
        return nullptr;
    return std::make_shared<StillPicture>(images.first());
}

std::shared_ptr<Picture> loadIcon(const QByteArray &bytes)
{
    // An icon holds the same picture at several sizes; the largest stretches best.
    const QList<QImage> images = readImages(bytes, "ico");
    const auto area = [](const QImage &image) { return qint64(image.width()) * image.height(); };
    const auto largest = std::max_element(images.begin(), images.end(),
                                          [&](const QImage &a, const QImage &b) { return area(a) < area(b); });
    if (largest == images.end())
        return nullptr;
    return std::make_shared<StillPicture>(*largest);
}

// The largest file each kind is read from: far above any real picture of the kind, and a bound on the memory
// a file put in the folder can take before a byte of it is looked at.
qint64 maxFileBytes(PictureKind kind)
{
    switch (kind) {
    case PictureKind::Icon: return qint64(16) << 20;
    case PictureKind::EnhancedMetafile:
    case PictureKind::Metafile: return qint64(64) << 20;
    default: return qint64(256) << 20; // bitmaps and photos
    }
}

// Opened by the name's own bytes (any name, valid text or not), without waiting, and only when it is a plain
// file no larger than limit: a named pipe put in a picture's place must not hang the window.
bool readWhole(const QByteArray &path, qint64 limit, QByteArray *bytes)
{
    const int fd = zenthra::platform::openForReading(path.constData());
    if (fd < 0)
        return false;
    struct stat st;
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // Read up to the size the file had when it was opened, so a file growing meanwhile is cut there; asking
    // for more would reserve the whole limit in a buffer the shown picture then keeps.
    *bytes = file.read(st.st_size);
    return file.error() == QFileDevice::NoError;
}

} // namespace

PictureKind pictureKindFor(const QByteArray &path)
{
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    const qsizetype dot = name.lastIndexOf('.');
    if (dot < 0)
        return PictureKind::None;
    const QByteArray ext = name.mid(dot + 1).toLower();
    if (ext == "bmp")
        return PictureKind::Bitmap;
    if (ext == "ico")
        return PictureKind::Icon;
    if (ext == "emf")
        return PictureKind::EnhancedMetafile;
    if (ext == "wmf")
        return PictureKind::Metafile;
    if (ext == "jpg" || ext == "jpeg")
        return PictureKind::Jpeg;
    return PictureKind::None;
}

std::shared_ptr<Picture> loadPicture(const QByteArray &path)
{
    const PictureKind kind = pictureKindFor(path);
    if (kind == PictureKind::None)
        return nullptr;
    // Every kind keeps the file's bytes: the picture is drawn again from them when the window grows, and
    // must stay what it was if the file is moved, deleted or replaced meanwhile.
    QByteArray bytes;
    if (!readWhole(path, maxFileBytes(kind), &bytes))
        return nullptr;
    switch (kind) {
    case PictureKind::Jpeg: return loadJpegPicture(bytes);
    case PictureKind::Bitmap: return loadBitmap(bytes);
    case PictureKind::Icon: return loadIcon(bytes);
    case PictureKind::EnhancedMetafile: return loadMetafilePicture(bytes, true);
    case PictureKind::Metafile: return loadMetafilePicture(bytes, false);
    default: return nullptr;
    }
}

std::shared_ptr<Picture> loadJpegPicture(const QByteArray &bytes)
{
    return loadJpeg(bytes);
}
