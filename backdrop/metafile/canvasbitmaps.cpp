// The metafile canvas's bitmaps: copies of source pixels onto the picture's pixel grid, and raster
// operations with the brush alone.
#include "backdrop/metafile/canvas.h"
#include "backdrop/metafile/canvasshared.h"

#include <cmath>

using namespace canvasdetail;

namespace {

// Raster operations of bitmap copies that read a source.
enum Rop : quint32 {
    SrcCopy = 0x00CC0020, SrcPaint = 0x00EE0086, SrcAnd = 0x008800C6, SrcInvert = 0x00660046,
    SrcErase = 0x00440328, NotSrcCopy = 0x00330008, NotSrcErase = 0x001100A6, MergePaint = 0x00BB0226,
    PatCopy = 0x00F00021, PatInvert = 0x005A0049, DstInvert = 0x00550009, Blackness = 0x00000042,
    Whiteness = 0x00FF0062,
};

QPainter::CompositionMode compositionForSourceRop(quint32 rop)
{
    switch (rop) {
    case SrcPaint: return QPainter::RasterOp_SourceOrDestination;
    case SrcAnd: return QPainter::RasterOp_SourceAndDestination;
    case SrcInvert: return QPainter::RasterOp_SourceXorDestination;
    case SrcErase: return QPainter::RasterOp_SourceAndNotDestination;
    case NotSrcCopy: return QPainter::RasterOp_NotSource;
    case NotSrcErase: return QPainter::RasterOp_NotSourceAndNotDestination;
    case MergePaint: return QPainter::RasterOp_NotSourceOrDestination;
    default: return QPainter::CompositionMode_SourceOver; // a plain copy, and the rarer mixes drawn as one
    }
}

bool ropReadsSource(quint32 rop)
{
    // The operation code's source bits differ from their complement only when the source takes part.
    const quint32 code = (rop >> 16) & 0xFF;
    return ((code >> 2) & 0x33) != (code & 0x33);
}


// The source rectangle of a bitmap as it lands on the picture's pixel grid through toDevice, each pixel taking
// the source pixel under its centre, cut to the picture's bounds. It is then copied unscaled: Qt's own scaled
// drawing reads outside the bitmap when one lands on less than a pixel under a mapping that turns the picture
// upside down, and brought the program down on such files. A mapping that is not a plain stretch gives the
// pixels the turned bitmap covers in *covered (empty when they fill the returned image); *at is its corner.
QImage sampleOntoPixels(const QImage &image, const QRect &source, const QTransform &toDevice, const QRect &bounds,
                        QPoint *at, QRegion *covered)
{
    bool invertible = false;
    const QTransform back = toDevice.inverted(&invertible);
    if (!invertible || source.isEmpty())
        return {};
    const QRectF box = toDevice.mapRect(QRectF(source));
    const bool stretch = toDevice.type() <= QTransform::TxScale;
    // A stretched pixel is drawn when its centre lies in the box; a turned bitmap is cut by its outline.
    QRect pixels = stretch ? QRect(QPoint(int(std::ceil(box.left() - 0.5)), int(std::ceil(box.top() - 0.5))),
                                   QPoint(int(std::ceil(box.right() - 0.5)) - 1, int(std::ceil(box.bottom() - 0.5)) - 1))
                           : box.toAlignedRect();
    pixels &= bounds;
    if (pixels.isEmpty())
        return {};
    if (!stretch)
        *covered = QRegion(toPixels(toDevice.map(QPolygonF(QRectF(source))))) & pixels;
    // Opaque pixels or premultiplied ones with alpha: both one 32-bit word each, copied as they are.
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const QImage rgb = image.format() == format ? image : image.convertToFormat(format);
    QImage out(pixels.size(), format);
    if (out.isNull())
        return {};
    for (int y = 0; y < pixels.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        const qreal cy = pixels.top() + y + 0.5;
        for (int x = 0; x < pixels.width(); ++x) {
            const QPointF p = back.map(QPointF(pixels.left() + x + 0.5, cy));
            // Bounded before it is made whole: a nearly flat mapping sends centres far out (or nowhere).
            const int u = int(qBound<qreal>(source.left(), std::floor(p.x()), source.right()));
            const int v = int(qBound<qreal>(source.top(), std::floor(p.y()), source.bottom()));
            line[x] = reinterpret_cast<const QRgb *>(rgb.constScanLine(v))[u];
        }
    }
    *at = pixels.topLeft();
    return out;
}

} // namespace

void MetafileCanvas::drawBitmap(const QRectF &destination, const QImage &image, const QRectF &source, quint32 rop,
                                qreal opacity)
{
    if (!ropReadsSource(rop)) {
        patternBlt(destination, rop);
        return;
    }
    if (image.isNull() || m_dc.inPath)
        return;
    const QTransform t = fullTransform();
    const QRectF d = destination.normalized();
    const QRectF s = source.normalized();
    if (d.isEmpty() || s.isEmpty() || !prepare(t) || !withinReach(t.mapRect(d)) || !spend(t.mapRect(d)))
        return;
    // Only the part of the source inside the bitmap is drawn, to its share of the destination.
    const QRectF inside = s.intersected(QRectF(image.rect()));
    if (inside.isEmpty())
        return;
    // Source pixels to logical units: each covers fx by fy units, turned over where the record says so.
    const qreal fx = d.width() / s.width(), fy = d.height() / s.height();
    const bool mirrorX = (destination.width() < 0) != (source.width() < 0);
    const bool mirrorY = (destination.height() < 0) != (source.height() < 0);
    const QTransform toLogical(mirrorX ? -fx : fx, 0, 0, mirrorY ? -fy : fy,
                               mirrorX ? d.right() + s.x() * fx : d.x() - s.x() * fx,
                               mirrorY ? d.bottom() + s.y() * fy : d.y() - s.y() * fy);
    QPoint at;
    QRegion covered;
    const QImage sampled = sampleOntoPixels(image, inside.toAlignedRect(), toLogical * t,
                                            imageRegion().boundingRect(), &at, &covered);
    if (sampled.isNull())
        return;
    m_painter.save();
    m_painter.resetTransform();
    if (!covered.isEmpty())
        m_painter.setClipRegion(covered, m_painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    // A bitmap with alpha, or blended as a whole, lies over what is there; raster operations need opaque ones.
    const bool blended = sampled.hasAlphaChannel() || opacity < 1;
    m_painter.setCompositionMode(blended ? QPainter::CompositionMode_SourceOver : compositionForSourceRop(rop));
    m_painter.setOpacity(qBound(0.0, opacity, 1.0));
    m_painter.drawImage(at, sampled);
    m_painter.restore();
    ++m_drawn;
}

void MetafileCanvas::patternBlt(const QRectF &destination, quint32 rop)
{
    const QTransform t = fullTransform();
    const QRectF d = destination.normalized();
    if (m_dc.inPath || d.isEmpty() || !prepare(t) || !withinReach(t.mapRect(d)) || !spend(t.mapRect(d)))
        return;
    QBrush brush = deviceBrush();
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    switch (rop) {
    case PatCopy: break;
    case PatInvert: mode = QPainter::RasterOp_SourceXorDestination; break;
    case DstInvert: mode = QPainter::RasterOp_NotDestination; brush = Qt::black; break;
    case Blackness: brush = Qt::black; break;
    case Whiteness: brush = Qt::white; break;
    default: return; // an operation with no source that the picture cannot show
    }
    if (brush.style() == Qt::NoBrush)
        return;
    m_painter.setCompositionMode(mode);
    m_painter.fillRect(d, brush);
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    ++m_drawn;
}
