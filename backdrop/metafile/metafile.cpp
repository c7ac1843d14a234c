// Metafile pictures: the header gives the size, the records are played again for each size drawn.
#include "backdrop/metafile/metafile.h"

#include "backdrop/metafile/player.h"

#include <QPainter>

namespace {

// Playback is vector drawing, so a picture is drawn at the size it is shown, up to this many pixels across.
constexpr int kMaxRenderSide = 8192;
// A first playback at load, small, tells a file that draws from one whose records are all damaged.
constexpr int kProbeSide = 64;
// A probe that shows only paper is looked at again this large at most.
constexpr int kCheckSide = 1024;

bool blankPaper(const QImage &image)
{
    const QRgb paper = QColor(Qt::white).rgb();
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] != paper)
                return false;
    }
    return true;
}

MetafilePlayback render(const QByteArray &bytes, bool enhanced, QSize size, QImage *out)
{
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // Metafiles are drawn on white paper.
    image.fill(Qt::white);
    QPainter painter(&image);
    const MetafilePlayback result = enhanced ? playEmf(bytes, painter, size) : playWmf(bytes, painter, size);
    painter.end();
    *out = std::move(image);
    return result;
}

class MetafilePicture final : public Picture
{
public:
    MetafilePicture(QByteArray bytes, bool enhanced, QSize size)
        : m_bytes(std::move(bytes)), m_enhanced(enhanced), m_size(size)
    {
    }

    QSize size() const override { return m_size; }

    QImage imageFor(const QSize &deviceSize) override
    {
        const QSize wanted = (deviceSize.isEmpty() ? m_size : deviceSize)
                                 .boundedTo(QSize(kMaxRenderSide, kMaxRenderSide))
                                 .expandedTo(QSize(1, 1));
        if (m_image.size() != wanted)
            render(m_bytes, m_enhanced, wanted, &m_image);
        return m_image;
    }

private:
    QByteArray m_bytes;
    bool m_enhanced;
    QSize m_size;
    QImage m_image;
};

} // namespace

std::shared_ptr<Picture> loadMetafilePicture(const QByteArray &bytes, bool enhanced)
{
    const QSize size = enhanced ? emfPictureSize(bytes) : wmfPictureSize(bytes);
    if (size.isEmpty())
        return nullptr;
    // A file that shows nothing, because its records break before anything is drawn or because what they
    // draw cannot be seen on the paper, leaves the backdrop as it was.
    QImage probe;
    const QSize probeSize = size.scaled(kProbeSide, kProbeSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    render(bytes, enhanced, probeSize, &probe);
    if (blankPaper(probe)) {
        // Fine drawing can fall between the probe's pixels: look again at the picture's own size.
        QImage full;
        render(bytes, enhanced, size.boundedTo(QSize(kCheckSide, kCheckSide)), &full);
        if (full.isNull() || blankPaper(full))
            return nullptr;
    }
    return std::make_shared<MetafilePicture>(bytes, enhanced, size);
}
