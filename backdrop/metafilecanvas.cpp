// The metafile drawing context: the recorded program's mapping, objects, paths and clip played onto a QPainter.
#include "backdrop/metafilecanvas.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRawFont>

#include <cmath>

namespace {

// Anything mapped further out than this from the picture is damage, not drawing: the painter's
// fixed-point rasteriser is not asked to cope with it.
constexpr qreal kMaxDeviceCoordinate = 4.0e6;
constexpr qreal kMaxFontPixels = 8192;
// A pen as wide as this covers any picture.
constexpr qreal kMaxPenPixels = 16384;
// How far letters may be stretched across (or squeezed) before they are drawn as outlines.
constexpr qreal kMaxLetterStretch = 16;
constexpr std::size_t kMaxSavedContexts = 1024;
constexpr std::size_t kMaxObjects = 65536;
// One brush pattern, and all those the object table holds at once, in pixels (4 bytes each).
constexpr qint64 kMaxPatternPixels = qint64(1) << 20;
constexpr qint64 kMaxKeptPatternPixels = qint64(1) << 23;
// A file may cover its picture this many times over, plus a fixed allowance and a small cost for every
// drawing, before its playback is cut short: real drawings stay far below, and a file of a million
// full-picture fills does not keep the window waiting for minutes.
constexpr qreal kCoverings = 500;
constexpr qreal kAllowance = 1.0e6;
constexpr qreal kCostPerDrawing = 256;

bool finite(const QTransform &t)
{
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) && std::isfinite(t.m22())
        && std::isfinite(t.dx()) && std::isfinite(t.dy());
}

bool withinReach(const QRectF &deviceBounds)
{
    return std::isfinite(deviceBounds.left()) && std::isfinite(deviceBounds.right())
        && std::isfinite(deviceBounds.top()) && std::isfinite(deviceBounds.bottom())
        && qAbs(deviceBounds.left()) < kMaxDeviceCoordinate && qAbs(deviceBounds.right()) < kMaxDeviceCoordinate
        && qAbs(deviceBounds.top()) < kMaxDeviceCoordinate && qAbs(deviceBounds.bottom()) < kMaxDeviceCoordinate;
}

// A device polygon in whole pixels, each corner held inside the reach of int arithmetic.
QPolygon toPixels(const QPolygonF &polygon)
{
    QPolygon out;
    out.reserve(polygon.size());
    for (const QPointF &p : polygon) {
        const qreal x = std::isfinite(p.x()) ? qBound(-kMaxDeviceCoordinate, p.x(), kMaxDeviceCoordinate) : 0;
        const qreal y = std::isfinite(p.y()) ? qBound(-kMaxDeviceCoordinate, p.y(), kMaxDeviceCoordinate) : 0;
        out << QPoint(qRound(x), qRound(y));
    }
    return out;
}

// The painter's composition for the drawing mix mode of lines and fills; false for "leave it as it is".
bool compositionForRop2(quint32 rop2, QPainter::CompositionMode *mode)
{
    switch (rop2) {
    case 1: *mode = QPainter::RasterOp_ClearDestination; break; // black
    case 4: *mode = QPainter::RasterOp_NotSource; break;
    case 6: *mode = QPainter::RasterOp_NotDestination; break;
    case 7: *mode = QPainter::RasterOp_SourceXorDestination; break;
    case 9: *mode = QPainter::RasterOp_SourceAndDestination; break;
    case 10: *mode = QPainter::RasterOp_NotSourceXorDestination; break;
    case 11: return false; // no operation
    case 15: *mode = QPainter::RasterOp_SourceOrDestination; break;
    case 16: *mode = QPainter::RasterOp_SetDestination; break; // white
    default: *mode = QPainter::CompositionMode_SourceOver; break;
    }
    return true;
}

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

// The pixels of area that a path in image pixels fills, found by filling it: the cost follows the area and
// the path's length, where uniting the region figure by figure grows with the square of their number.
QRegion filledRegion(const QPainterPath &path, const QRect &area)
{
    if (area.isEmpty())
        return {};
    QImage mask(area.size(), QImage::Format_Grayscale8);
    if (mask.isNull())
        return {};
    mask.fill(0);
    QPainter painter(&mask);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.translate(-area.topLeft());
    painter.drawPath(path);
    painter.end();
    // Runs of each row, top to bottom and left to right: the sorted bands a region is made of.
    QList<QRect> runs;
    for (int y = 0; y < mask.height(); ++y) {
        const uchar *line = mask.constScanLine(y);
        for (int x = 0; x < mask.width();) {
            if (!line[x]) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < mask.width() && line[x])
                ++x;
            runs << QRect(area.left() + start, area.top() + y, x - start, 1);
        }
    }
    QRegion region;
    region.setRects(runs.constData(), int(runs.size()));
    return region;
}
} // namespace

MetafileCanvas::MetafileCanvas(QPainter &painter, const QTransform &base, QSizeF pixelsPerMm, int objectCount)
    : m_painter(painter), m_base(base), m_pixelsPerMm(pixelsPerMm),
      m_objects(std::min<std::size_t>(std::size_t(qMax(objectCount, 0)), kMaxObjects))
{
    // Text needs the font database, which only a GUI application has.
    m_canDrawText = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    m_dc.pen.colour = 0;
    m_dc.brush.colour = 0xFFFFFF;
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);
    const QPaintDevice *device = m_painter.device();
    m_workLeft = kAllowance + (device ? kCoverings * qreal(device->width()) * device->height() : 0);
}

// Counts the pixels a drawing covers against the picture's allowance; false once it is spent.
bool MetafileCanvas::spend(const QRectF &deviceBounds, int edges)
{
    if (m_workLeft < 0)
        return false;
    // Filling costs the area covered, and each edge of an outline may cross every row of it.
    const QRectF covered = deviceBounds.normalized().intersected(QRectF(imageRegion().boundingRect()));
    m_workLeft -= kCostPerDrawing + covered.width() * covered.height() + 4.0 * edges * covered.height();
    return m_workLeft >= 0;
}

void MetafileCanvas::fixViewport(const QRectF &target)
{
    m_fixedViewport = target;
}

void MetafileCanvas::scaleWindowExt(qreal xNum, qreal xDen, qreal yNum, qreal yDen)
{
    if (xDen == 0 || yDen == 0)
        return;
    m_dc.windowExt = QSizeF(m_dc.windowExt.width() * xNum / xDen, m_dc.windowExt.height() * yNum / yDen);
}

void MetafileCanvas::scaleViewportExt(qreal xNum, qreal xDen, qreal yNum, qreal yDen)
{
    if (xDen == 0 || yDen == 0)
        return;
    m_dc.viewportExt = QSizeF(m_dc.viewportExt.width() * xNum / xDen, m_dc.viewportExt.height() * yNum / yDen);
}

void MetafileCanvas::modifyWorldTransform(const QTransform &t, quint32 mode)
{
    switch (mode) {
    case 1: m_dc.world = QTransform(); break;
    case 2: m_dc.world = t * m_dc.world; break; // the new transform acts first
    case 3: m_dc.world = m_dc.world * t; break;
    case 4: m_dc.world = t; break;
    default: break;
    }
}

QTransform MetafileCanvas::pageTransform() const
{
    const auto ratio = [](qreal num, qreal den) { return den == 0 ? num : num / den; };
    const QSizeF w = m_dc.windowExt;
    if (m_fixedViewport) {
        const QRectF &v = *m_fixedViewport;
        const qreal sx = ratio(v.width(), w.width());
        const qreal sy = ratio(v.height(), w.height());
        return QTransform(sx, 0, 0, sy, v.x() - m_dc.windowOrg.x() * sx, v.y() - m_dc.windowOrg.y() * sy);
    }
    qreal sx = 1, sy = 1;
    const auto metric = [&](qreal mmPerUnit) {
        sx = m_pixelsPerMm.width() * mmPerUnit;
        sy = -m_pixelsPerMm.height() * mmPerUnit; // these modes count upwards
    };
    switch (m_dc.mapMode) {
    case gdi::MmLoMetric: metric(0.1); break;
    case gdi::MmHiMetric: metric(0.01); break;
    case gdi::MmLoEnglish: metric(0.254); break;
    case gdi::MmHiEnglish: metric(0.0254); break;
    case gdi::MmTwips: metric(25.4 / 1440); break;
    case gdi::MmIsotropic:
    case gdi::MmAnisotropic:
        sx = ratio(m_dc.viewportExt.width(), w.width());
        sy = ratio(m_dc.viewportExt.height(), w.height());
        if (m_dc.mapMode == gdi::MmIsotropic) {
            // One unit is as long across as down: the smaller scale wins, each axis keeps its direction.
            const qreal m = std::min(qAbs(sx), qAbs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
        break;
    default: break;
    }
    return QTransform(sx, 0, 0, sy, m_dc.viewportOrg.x() - m_dc.windowOrg.x() * sx,
                      m_dc.viewportOrg.y() - m_dc.windowOrg.y() * sy);
}

QColor MetafileCanvas::colourOf(quint32 ref) const
{
    if ((ref >> 24) == 1) {
        const quint32 index = ref & 0xFFFF;
        return index < quint32(m_dc.palette.size()) ? QColor(m_dc.palette[index]) : QColor(Qt::black);
    }
    return QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
}

// The pen in image pixels. Its width is a distance along the logical x axis carried through the mapping,
// world transform included, and drawn with a round nib: a picture squeezed in one direction keeps its
// outlines as wide across as along. A pen given a width is at least one pixel of the device the picture was
// made for, as it showed there: stretched with the picture, an outline stays an outline. A pen of no width,
// and a cosmetic one, is one pixel of the image.
QPen MetafileCanvas::devicePen() const
{
    const MetafilePen &p = m_dc.pen;
    const quint32 style = p.style & 0xF;
    if (style == gdi::PsNull)
        return Qt::NoPen;
    const QTransform toReference = m_dc.world * pageTransform();
    const qreal referenceWidth = p.width > 0 ? std::max(1.0, p.width * std::hypot(toReference.m11(), toReference.m12())) : 0;
    const qreal deviceWidth = referenceWidth * std::sqrt(qAbs(m_base.determinant()));
    QPen pen(colourOf(p.colour));
    if (!(deviceWidth > 1)) {
        pen.setWidth(0);
        pen.setCosmetic(true);
    } else {
        pen.setWidthF(std::min(deviceWidth, kMaxPenPixels));
    }
    // A miter reaches as far as the drawing program lets it by default, ten times the width.
    pen.setMiterLimit(5);
    const bool geometric = (p.style & 0x10000) != 0;
    // Broken lines wider than a pixel are drawn solid unless the pen was made for it.
    const bool broken = deviceWidth <= 1 || geometric;
    switch (style) {
    case gdi::PsDash: pen.setStyle(broken ? Qt::DashLine : Qt::SolidLine); break;
    case gdi::PsDot: pen.setStyle(broken ? Qt::DotLine : Qt::SolidLine); break;
    case gdi::PsDashDot: pen.setStyle(broken ? Qt::DashDotLine : Qt::SolidLine); break;
    case gdi::PsDashDotDot: pen.setStyle(broken ? Qt::DashDotDotLine : Qt::SolidLine); break;
    case gdi::PsUserStyle:
        if (!p.dashes.isEmpty() && p.dashes.size() % 2 == 0) {
            // Qt counts dashes in pen widths: a wide pen's are logical lengths, a one-pixel pen's pixels.
            const qreal unit = pen.isCosmetic() ? 1 : p.width;
            QList<qreal> pattern;
            for (qreal d : p.dashes)
                pattern << qBound(0.1, d / unit, 1.0e4);
            pen.setDashPattern(pattern);
        }
        break;
    default: break;
    }
    switch (p.style & 0xF00) {
    case 0x100: pen.setCapStyle(Qt::SquareCap); break;
    case 0x200: pen.setCapStyle(Qt::FlatCap); break;
    default: pen.setCapStyle(Qt::RoundCap); break;
    }
    switch (p.style & 0xF000) {
    case 0x1000: pen.setJoinStyle(Qt::BevelJoin); break;
    case 0x2000: pen.setJoinStyle(Qt::MiterJoin); break;
    default: pen.setJoinStyle(Qt::RoundJoin); break;
    }
    return pen;
}

QBrush MetafileCanvas::deviceBrush() const
{
    const MetafileBrush &b = m_dc.brush;
    switch (b.style) {
    case gdi::BsNull: return Qt::NoBrush;
    case gdi::BsHatched: {
        static constexpr Qt::BrushStyle hatches[] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                                     Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        return b.hatch < 6 ? QBrush(colourOf(b.colour), hatches[b.hatch]) : QBrush(colourOf(b.colour));
    }
    case gdi::BsPattern:
    case gdi::BsDibPattern:
    case gdi::BsDibPatternPt:
        if (!b.pattern.isNull())
            return QBrush(b.pattern);
        return QBrush(colourOf(b.colour));
    default: return QBrush(colourOf(b.colour));
    }
}

// Sets the painter up for one drawing with transform t; false when nothing is to be drawn.
bool MetafileCanvas::prepare(const QTransform &t)
{
    QPainter::CompositionMode mode;
    if (!finite(t) || !compositionForRop2(m_dc.rop2, &mode))
        return false;
    m_painter.setTransform(t);
    m_painter.setCompositionMode(mode);
    // Gaps of hatched fills and broken lines show the background colour in opaque mode.
    m_painter.setBackgroundMode(m_dc.bkMode == gdi::Transparent ? Qt::TransparentMode : Qt::OpaqueMode);
    m_painter.setBackground(colourOf(m_dc.bkColour));
    return true;
}

void MetafileCanvas::drawShape(const QPainterPath &logical, bool closed)
{
    if (m_dc.inPath) {
        addToPath(logical, closed);
        return;
    }
    // Drawn in image pixels, so that the pen's nib and the brush's pattern keep their own shape and size.
    const QTransform t = fullTransform();
    if (finite(t))
        drawDevicePath(t.map(logical), closed ? deviceBrush() : QBrush(Qt::NoBrush), devicePen(), logical.elementCount());
}

void MetafileCanvas::drawDevicePath(QPainterPath shape, const QBrush &brush, const QPen &pen, int edges)
{
    const QRectF bounds = shape.controlPointRect();
    if (!withinReach(bounds) || !prepare(QTransform()) || !spend(bounds, edges))
        return;
    shape.setFillRule(m_dc.fillMode == gdi::Winding ? Qt::WindingFill : Qt::OddEvenFill);
    m_painter.setPen(pen);
    m_painter.setBrush(brush);
    m_painter.drawPath(shape);
    ++m_drawn;
}

// The brush a region record names, or the one selected when it names none.
QBrush MetafileCanvas::brushByHandle(std::optional<quint32> handle)
{
    if (!handle)
        return deviceBrush();
    const Dc selected = m_dc;
    if (*handle & 0x80000000)
        selectStockObject(*handle & 0x7FFFFFFF);
    else if (*handle < m_objects.size() && m_objects[*handle].kind == MetafileObject::Kind::Brush)
        m_dc.brush = m_objects[*handle].brush;
    const QBrush brush = deviceBrush();
    m_dc = selected;
    return brush;
}

// A region's rectangles in logical units, as one shape in image pixels.
QPainterPath MetafileCanvas::regionPath(const QList<QRectF> &logicalRects) const
{
    const QTransform t = fullTransform();
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (!finite(t))
        return path;
    for (const QRectF &r : logicalRects)
        path.addPolygon(t.map(QPolygonF(r.normalized())));
    return path;
}

void MetafileCanvas::fillRegion(const QList<QRectF> &logicalRects, std::optional<quint32> brushHandle)
{
    if (m_dc.inPath)
        return;
    fillRegionPath(regionPath(logicalRects), brushByHandle(brushHandle));
}

QList<QRectF> MetafileCanvas::regionObject(quint32 index) const
{
    if (index < m_objects.size() && m_objects[index].kind == MetafileObject::Kind::Region)
        return m_objects[index].region;
    return {};
}

void MetafileCanvas::selectClipRegion(quint32 index)
{
    if (index >= m_objects.size() || m_objects[index].kind != MetafileObject::Kind::Region)
        return;
    const QPainterPath path = regionPath(m_objects[index].region);
    const QRectF bounds = path.controlPointRect();
    if (!withinReach(bounds) || !spend(bounds, int(std::min<qsizetype>(m_objects[index].region.size(), 1 << 24))))
        return;
    combineClip(filledRegion(path, bounds.toAlignedRect() & imageRegion().boundingRect()), gdi::RgnCopy);
}

// The region's border, width by height logical units thick on its inside, painted with the brush.
void MetafileCanvas::frameRegion(const QList<QRectF> &logicalRects, std::optional<quint32> brushHandle,
                                 QSizeF logicalBorder)
{
    const QPainterPath path = regionPath(logicalRects);
    const QRectF bounds = path.controlPointRect();
    if (m_dc.inPath || !withinReach(bounds) || !spend(bounds, int(std::min<qsizetype>(logicalRects.size(), 1 << 24))))
        return;
    const QRegion region = filledRegion(path, bounds.toAlignedRect() & imageRegion().boundingRect());
    const QTransform t = fullTransform();
    const int w = std::max(1, int(std::lround(qMin(qAbs(logicalBorder.width() * t.m11()), 4096.0))));
    const int h = std::max(1, int(std::lround(qMin(qAbs(logicalBorder.height() * t.m22()), 4096.0))));
    const QRegion inner = region & region.translated(w, 0) & region.translated(-w, 0) & region.translated(0, h)
        & region.translated(0, -h);
    QPainterPath frame;
    frame.addRegion(region - inner);
    fillRegionPath(frame, brushByHandle(brushHandle));
}

// Filled as the union of its parts, overlapping or not, whatever the fill mode.
void MetafileCanvas::fillRegionPath(const QPainterPath &devicePath, const QBrush &brush)
{
    const quint32 fillMode = m_dc.fillMode;
    m_dc.fillMode = gdi::Winding;
    drawDevicePath(devicePath, brush, Qt::NoPen, devicePath.elementCount());
    m_dc.fillMode = fillMode;
}

void MetafileCanvas::gradientRect(const QRectF &logical, const QColor &from, const QColor &to, bool vertical)
{
    const QTransform t = fullTransform();
    if (m_dc.inPath || !finite(t))
        return;
    // The shading runs from the first corner's colour to the second's, in logical units.
    QLinearGradient shading(logical.topLeft(), vertical ? QPointF(logical.left(), logical.bottom())
                                                        : QPointF(logical.right(), logical.top()));
    shading.setColorAt(0, from);
    shading.setColorAt(1, to);
    QBrush brush(shading);
    brush.setTransform(t);
    QPainterPath path;
    path.addRect(logical.normalized());
    fillRegionPath(t.map(path), brush);
}

// A triangle shaded between its corners' colours: cut into smaller ones, each of the colour at its middle,
// until they are a few pixels across.
void MetafileCanvas::gradientTriangle(const std::array<QPointF, 3> &logical, const std::array<QColor, 3> &colours)
{
    const QTransform t = fullTransform();
    if (m_dc.inPath || !finite(t))
        return;
    const std::array<QPointF, 3> d{t.map(logical[0]), t.map(logical[1]), t.map(logical[2])};
    const QRectF bounds = QPolygonF({d[0], d[1], d[2]}).boundingRect();
    if (!withinReach(bounds) || !prepare(QTransform()) || !spend(bounds, 3))
        return;
    const qreal side = std::max(bounds.width(), bounds.height());
    const int depth = qBound(0, int(std::ceil(std::log2(std::max(side, 1.0) / 4))), 6);
    const int steps = 1 << depth;
    m_painter.setPen(Qt::NoPen);
    // Barycentric steps: row i, column j of the grid of small triangles.
    const auto at = [&](qreal u, qreal v) { return d[0] + (d[1] - d[0]) * u + (d[2] - d[0]) * v; };
    const auto colourAt = [&](qreal u, qreal v) {
        const qreal w = 1 - u - v;
        const auto mix = [&](int c0, int c1, int c2) { return qBound(0, int(std::lround(w * c0 + u * c1 + v * c2)), 255); };
        return QColor(mix(colours[0].red(), colours[1].red(), colours[2].red()),
                      mix(colours[0].green(), colours[1].green(), colours[2].green()),
                      mix(colours[0].blue(), colours[1].blue(), colours[2].blue()));
    };
    for (int i = 0; i < steps; ++i) {
        for (int j = 0; i + j < steps; ++j) {
            const qreal u = qreal(i) / steps, v = qreal(j) / steps, s = 1.0 / steps;
            m_painter.setBrush(colourAt(u + s / 3, v + s / 3));
            m_painter.drawPolygon(QPolygonF({at(u, v), at(u + s, v), at(u, v + s)}));
            if (i + j + 1 < steps) {
                m_painter.setBrush(colourAt(u + 2 * s / 3, v + 2 * s / 3));
                m_painter.drawPolygon(QPolygonF({at(u + s, v), at(u + s, v + s), at(u, v + s)}));
            }
        }
    }
    ++m_drawn;
}

void MetafileCanvas::addToPath(const QPainterPath &logical, bool)
{
    const QTransform t = fullTransform();
    if (!finite(t))
        return;
    m_path.addPath(t.map(logical));
    m_figureOpen = false;
}

// A run of lines or curves that starts at the current position: drawn now, or joined to the figure being
// recorded in a path.
void MetafileCanvas::continueFigure(const QPainterPath &logicalSegment)
{
    if (!m_dc.inPath) {
        drawShape(logicalSegment, false);
        return;
    }
    const QTransform t = fullTransform();
    if (!finite(t))
        return;
    if (!m_figureOpen) {
        m_path.moveTo(t.map(m_dc.current));
        m_figureOpen = true;
    }
    m_path.connectPath(t.map(logicalSegment));
}

void MetafileCanvas::moveTo(QPointF p)
{
    m_dc.current = p;
    if (m_dc.inPath) {
        const QTransform t = fullTransform();
        if (!finite(t))
            return;
        m_path.moveTo(t.map(p));
        m_figureOpen = true;
    }
}

void MetafileCanvas::lineTo(QPointF p)
{
    QPainterPath segment(m_dc.current);
    segment.lineTo(p);
    continueFigure(segment);
    m_dc.current = p;
}

void MetafileCanvas::polyline(const QPolygonF &points)
{
    if (points.size() < 2)
        return;
    QPainterPath path;
    path.addPolygon(points);
    drawShape(path, false);
}

void MetafileCanvas::polylineTo(const QPolygonF &points)
{
    if (points.isEmpty())
        return;
    QPainterPath segment(m_dc.current);
    for (const QPointF &p : points)
        segment.lineTo(p);
    continueFigure(segment);
    m_dc.current = points.last();
}

void MetafileCanvas::polygon(const QPolygonF &points)
{
    if (points.size() < 2)
        return;
    QPainterPath path;
    path.addPolygon(points);
    path.closeSubpath();
    drawShape(path, true);
}

void MetafileCanvas::polyPolygon(const QList<QPolygonF> &polygons)
{
    QPainterPath path;
    for (const QPolygonF &points : polygons) {
        if (points.size() < 2)
            continue;
        path.addPolygon(points);
        path.closeSubpath();
    }
    if (!path.isEmpty())
        drawShape(path, true);
}

void MetafileCanvas::polyPolyline(const QList<QPolygonF> &lines)
{
    QPainterPath path;
    for (const QPolygonF &points : lines) {
        if (points.size() >= 2)
            path.addPolygon(points);
    }
    if (!path.isEmpty())
        drawShape(path, false);
}

bool MetafileCanvas::polyBezier(const QPolygonF &points)
{
    if (points.isEmpty() || (points.size() - 1) % 3 != 0)
        return false;
    QPainterPath path(points[0]);
    for (qsizetype i = 1; i + 2 < points.size(); i += 3)
        path.cubicTo(points[i], points[i + 1], points[i + 2]);
    drawShape(path, false);
    return true;
}

bool MetafileCanvas::polyBezierTo(const QPolygonF &points)
{
    if (points.isEmpty() || points.size() % 3 != 0)
        return false;
    QPainterPath segment(m_dc.current);
    for (qsizetype i = 0; i + 2 < points.size(); i += 3)
        segment.cubicTo(points[i], points[i + 1], points[i + 2]);
    continueFigure(segment);
    m_dc.current = points.last();
    return true;
}

void MetafileCanvas::polyDraw(const QPolygonF &points, const QByteArray &types)
{
    enum { CloseFigure = 1, LineTo = 2, BezierTo = 4, MoveTo = 6 };
    QPainterPath path(m_dc.current);
    for (qsizetype i = 0; i < points.size() && i < types.size(); ++i) {
        const int type = quint8(types[i]) & ~CloseFigure;
        if (type == MoveTo) {
            path.moveTo(points[i]);
        } else if (type == LineTo) {
            path.lineTo(points[i]);
        } else if (type == BezierTo && i + 2 < points.size()) {
            path.cubicTo(points[i], points[i + 1], points[i + 2]);
            i += 2;
        } else {
            return; // a point of no known kind: the whole run is refused, as the drawing program does
        }
        if (quint8(types[i]) & CloseFigure)
            path.closeSubpath();
    }
    continueFigure(path);
    m_dc.current = path.currentPosition();
}

void MetafileCanvas::rectangle(const QRectF &box)
{
    QPainterPath path;
    path.addRect(box.normalized());
    drawShape(path, true);
}

void MetafileCanvas::roundRect(const QRectF &box, QSizeF corner)
{
    QPainterPath path;
    path.addRoundedRect(box.normalized(), qAbs(corner.width()) / 2, qAbs(corner.height()) / 2);
    drawShape(path, true);
}

void MetafileCanvas::ellipse(const QRectF &box)
{
    QPainterPath path;
    path.addEllipse(box.normalized());
    drawShape(path, true);
}

// The sweep from one angle to another in the context's arc direction, which is a direction on the screen:
// a mapping that turns the picture over turns the sweep with it.
qreal MetafileCanvas::arcSweep(qreal from, qreal to, const QTransform &t) const
{
    bool counterClockwise = m_dc.arcDirection != gdi::Clockwise;
    if (t.determinant() < 0)
        counterClockwise = !counterClockwise;
    qreal sweep = std::fmod(to - from, 360.0);
    if (counterClockwise) {
        if (sweep <= 0)
            sweep += 360;
    } else if (sweep >= 0) {
        sweep -= 360;
    }
    return sweep;
}

void MetafileCanvas::arc(const QRectF &box, QPointF start, QPointF end, ArcKind kind)
{
    const QRectF r = box.normalized();
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // The radial points give angles on the ellipse as if it were a circle.
    const auto angleOf = [&](QPointF p) {
        const qreal dx = (p.x() - r.center().x()) / (r.width() / 2);
        const qreal dy = (p.y() - r.center().y()) / (r.height() / 2);
        return std::atan2(-dy, dx) * 180 / M_PI;
    };
    const qreal from = angleOf(start);
    const qreal sweep = arcSweep(from, angleOf(end), fullTransform());
    QPainterPath path;
    switch (kind) {
    case ArcKind::Arc:
        path.arcMoveTo(r, from);
        path.arcTo(r, from, sweep);
        drawShape(path, false);
        break;
    case ArcKind::ArcTo:
        path.moveTo(m_dc.current);
        path.arcTo(r, from, sweep); // with the line from the current position to the arc's start
        continueFigure(path);
        m_dc.current = path.currentPosition();
        break;
    case ArcKind::Chord:
        path.arcMoveTo(r, from);
        path.arcTo(r, from, sweep);
        path.closeSubpath();
        drawShape(path, true);
        break;
    case ArcKind::Pie:
        path.moveTo(r.center());
        path.arcTo(r, from, sweep);
        path.closeSubpath();
        drawShape(path, true);
        break;
    }
}

void MetafileCanvas::angleArc(QPointF centre, qreal radius, qreal startDegrees, qreal sweepDegrees)
{
    if (!std::isfinite(startDegrees) || !std::isfinite(sweepDegrees))
        return;
    const QRectF r(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path(m_dc.current);
    path.arcTo(r, std::fmod(startDegrees, 360.0), qBound(-360.0, sweepDegrees, 360.0));
    continueFigure(path);
    m_dc.current = path.currentPosition();
}

void MetafileCanvas::setPixel(QPointF p, quint32 colour)
{
    const QTransform t = fullTransform();
    if (!prepare(QTransform()))
        return;
    const QPointF d = t.map(p);
    if (!withinReach(QRectF(d, QSizeF(1, 1))) || !spend(QRectF(d, QSizeF(1, 1))))
        return;
    m_painter.fillRect(QRectF(std::floor(d.x()), std::floor(d.y()), 1, 1), colourOf(colour));
    ++m_drawn;
}

void MetafileCanvas::beginPath()
{
    m_path = QPainterPath();
    m_dc.inPath = true;
    m_figureOpen = false;
}

void MetafileCanvas::abortPath()
{
    m_path = QPainterPath();
    m_dc.inPath = false;
    m_figureOpen = false;
}

void MetafileCanvas::closeFigure()
{
    if (m_dc.inPath && !m_path.isEmpty()) {
        m_path.closeSubpath();
        m_figureOpen = false;
    }
}

void MetafileCanvas::drawPath(bool fill, bool stroke)
{
    QPainterPath path = m_path;
    abortPath();
    if (path.isEmpty())
        return;
    // The path is held in image pixels; the pen's width still follows the mapping in force now.
    const QTransform t = fullTransform();
    if (!finite(t) || !prepare(QTransform()) || !withinReach(path.boundingRect()) || !spend(path.boundingRect(), path.elementCount()))
        return;
    path.setFillRule(m_dc.fillMode == gdi::Winding ? Qt::WindingFill : Qt::OddEvenFill);
    m_painter.setPen(stroke ? devicePen() : QPen(Qt::NoPen));
    m_painter.setBrush(fill ? deviceBrush() : QBrush(Qt::NoBrush));
    m_painter.drawPath(path);
    ++m_drawn;
}

void MetafileCanvas::selectClipPath(quint32 mode)
{
    QPainterPath path = m_path;
    abortPath();
    const QRectF bounds = path.controlPointRect();
    if (path.isEmpty() || !withinReach(bounds) || !spend(bounds, path.elementCount()))
        return;
    path.setFillRule(m_dc.fillMode == gdi::Winding ? Qt::WindingFill : Qt::OddEvenFill);
    combineClip(filledRegion(path, bounds.toAlignedRect() & imageRegion().boundingRect()), mode);
}

QRegion MetafileCanvas::imageRegion() const
{
    const QPaintDevice *device = m_painter.device();
    return device ? QRegion(0, 0, device->width(), device->height()) : QRegion();
}

void MetafileCanvas::applyClip()
{
    // The clip is kept in image pixels, so it is set with no transform in force.
    m_painter.resetTransform();
    if (m_dc.clip)
        m_painter.setClipRegion(*m_dc.clip);
    else
        m_painter.setClipping(false);
}

void MetafileCanvas::combineClip(const QRegion &r, quint32 mode)
{
    const QRegion current = m_dc.clip.value_or(imageRegion());
    switch (mode) {
    case gdi::RgnAnd: m_dc.clip = current.intersected(r); break;
    case gdi::RgnOr: m_dc.clip = current.united(r); break;
    case gdi::RgnXor: m_dc.clip = current.xored(r); break;
    case gdi::RgnDiff: m_dc.clip = current.subtracted(r); break;
    case gdi::RgnCopy: m_dc.clip = r; break;
    default: return;
    }
    applyClip();
}

void MetafileCanvas::intersectClipRect(const QRectF &r)
{
    const QTransform t = fullTransform();
    if (finite(t))
        combineClip(QRegion(toPixels(t.map(QPolygonF(r.normalized())))), gdi::RgnAnd);
}

void MetafileCanvas::excludeClipRect(const QRectF &r)
{
    const QTransform t = fullTransform();
    if (finite(t))
        combineClip(QRegion(toPixels(t.map(QPolygonF(r.normalized())))), gdi::RgnDiff);
}

void MetafileCanvas::offsetClip(QPointF logicalOffset)
{
    const QTransform t = fullTransform();
    if (!m_dc.clip || !finite(t))
        return;
    const QPointF d = t.map(logicalOffset) - t.map(QPointF(0, 0));
    if (!withinReach(QRectF(d, QSizeF(0, 0))))
        return;
    m_dc.clip->translate(qRound(d.x()), qRound(d.y()));
    applyClip();
}

void MetafileCanvas::resetClip()
{
    m_dc.clip.reset();
    applyClip();
}

void MetafileCanvas::combineClipRegion(const QList<QRectF> &deviceRects, quint32 mode)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill); // the rectangles' union
    for (const QRectF &r : deviceRects)
        path.addRect(m_base.mapRect(r.normalized()));
    const QRectF bounds = path.controlPointRect();
    if (!withinReach(bounds) || !spend(bounds, int(std::min<qsizetype>(deviceRects.size(), 1 << 24))))
        return;
    combineClip(filledRegion(path, bounds.toAlignedRect() & imageRegion().boundingRect()), mode);
}

void MetafileCanvas::saveDc()
{
    if (m_saved.size() < kMaxSavedContexts)
        m_saved.push_back(m_dc);
}

void MetafileCanvas::restoreDc(int which)
{
    // Negative counts back from the latest save; positive names a save by its number from the first.
    const qint64 index = which < 0 ? qint64(m_saved.size()) + which : qint64(which) - 1;
    if (which == 0 || index < 0 || index >= qint64(m_saved.size()))
        return;
    const bool inPath = m_dc.inPath;
    const std::optional<QRegion> clip = m_dc.clip;
    m_dc = m_saved[std::size_t(index)];
    m_dc.inPath = inPath; // a path being recorded is not part of the saved state
    m_saved.resize(std::size_t(index));
    if (m_dc.clip != clip)
        applyClip();
}

bool MetafileCanvas::createObjectAt(quint32 index, MetafileObject object)
{
    // The header says how many handles the records use; an index past them is damage.
    if (index == 0 || index >= m_objects.size())
        return false;
    store(m_objects[index], std::move(object));
    return true;
}

void MetafileCanvas::createObjectInFreeSlot(MetafileObject object)
{
    for (MetafileObject &slot : m_objects) {
        if (slot.kind == MetafileObject::Kind::Empty) {
            store(slot, std::move(object));
            return;
        }
    }
    if (m_objects.size() < kMaxObjects)
        store(m_objects.emplace_back(), std::move(object));
}

// Puts an object in its slot. Brush patterns are held for as long as their brush lives, so the table's
// patterns together are kept within a bound: one past it is a brush of its colour alone.
void MetafileCanvas::store(MetafileObject &slot, MetafileObject object)
{
    const auto pixels = [](const MetafileObject &o) { return qint64(o.brush.pattern.width()) * o.brush.pattern.height(); };
    m_patternPixels -= pixels(slot);
    if (pixels(object) > kMaxPatternPixels || m_patternPixels + pixels(object) > kMaxKeptPatternPixels)
        object.brush.pattern = QImage();
    m_patternPixels += pixels(object);
    slot = std::move(object);
}

void MetafileCanvas::selectObject(quint32 index)
{
    if (index >= m_objects.size())
        return;
    const MetafileObject &o = m_objects[index];
    switch (o.kind) {
    case MetafileObject::Kind::Pen: m_dc.pen = o.pen; break;
    case MetafileObject::Kind::Brush: m_dc.brush = o.brush; break;
    case MetafileObject::Kind::Font: m_dc.font = o.font; break;
    case MetafileObject::Kind::Palette: m_dc.palette = o.palette; break;
    default: break;
    }
}

void MetafileCanvas::selectPalette(quint32 index)
{
    if (index < m_objects.size() && m_objects[index].kind == MetafileObject::Kind::Palette)
        m_dc.palette = m_objects[index].palette;
}

void MetafileCanvas::selectStockObject(quint32 stock)
{
    const auto brush = [&](quint32 colour, quint32 style = gdi::BsSolid) {
        m_dc.brush = MetafileBrush();
        m_dc.brush.style = style;
        m_dc.brush.colour = colour;
    };
    const auto pen = [&](quint32 colour, quint32 style = gdi::PsSolid) {
        m_dc.pen = MetafilePen();
        m_dc.pen.style = style;
        m_dc.pen.colour = colour;
    };
    switch (stock) {
    case 0: brush(0xFFFFFF); break;
    case 1: brush(0xC0C0C0); break;
    case 2: brush(0x808080); break;
    case 3: brush(0x404040); break;
    case 4: brush(0x000000); break;
    case 5: brush(0, gdi::BsNull); break;
    case 6: pen(0xFFFFFF); break;
    case 7: pen(0x000000); break;
    case 8: pen(0, gdi::PsNull); break;
    case 10: case 11: case 12: case 13: case 14: case 16: case 17: m_dc.font = MetafileFont(); break;
    case 15: m_dc.palette.clear(); break;
    case 18: brush(0xFFFFFF); break;
    case 19: pen(0x000000); break;
    default: break;
    }
}

void MetafileCanvas::deleteObject(quint32 index)
{
    if (index < m_objects.size())
        store(m_objects[index], MetafileObject());
}

// The letters that glyph numbers stand for, read back through the font's own character map. Glyphs are
// numbered by each font file its own way, so only the font the file names can be read: under any other font
// the numbers give nothing (rather than wrong letters), as do numbers no letter maps to.
QString MetafileCanvas::lettersForGlyphs(const QFont &font, const QString &glyphs)
{
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid() || raw.familyName().compare(m_dc.font.face, Qt::CaseInsensitive) != 0)
        return {};
    const QString key = raw.familyName() + QLatin1Char('/') + raw.styleName();
    auto found = m_glyphLetters.find(key);
    if (found == m_glyphLetters.end()) {
        // Every letter of the basic plane once, surrogates left out; the first letter of a glyph wins.
        QString all;
        all.reserve(0xF800);
        for (char32_t c = 0x20; c <= 0xFFFD; ++c)
            if (c < 0xD800 || c > 0xDFFF)
                all.append(QChar(char16_t(c)));
        const QList<quint32> indexes = raw.glyphIndexesForString(all);
        QHash<quint32, QChar> letters;
        for (qsizetype i = 0; i < indexes.size() && i < all.size(); ++i)
            if (indexes[i] != 0 && !letters.contains(indexes[i]))
                letters.insert(indexes[i], all[i]);
        found = m_glyphLetters.insert(key, letters);
    }
    QString text;
    text.reserve(glyphs.size());
    for (QChar glyph : glyphs) {
        const auto letter = found->constFind(glyph.unicode());
        if (letter == found->constEnd())
            return {};
        text.append(*letter);
    }
    return text;
}

void MetafileCanvas::textOut(QPointF reference, const QString &recorded, const QList<qreal> &dx, quint32 options,
                             const QRectF &rect)
{
    const QTransform t = fullTransform();
    if (!prepare(t))
        return;
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_painter.setBackgroundMode(Qt::TransparentMode);
    const bool hasRect = (options & (gdi::EtoOpaque | gdi::EtoClipped)) && !rect.normalized().isEmpty()
        && withinReach(t.mapRect(rect.normalized()));
    if (hasRect && (options & gdi::EtoOpaque) && spend(t.mapRect(rect.normalized()))) {
        m_painter.fillRect(rect.normalized(), colourOf(m_dc.bkColour));
        ++m_drawn;
    }
    if (recorded.isEmpty() || !m_canDrawText)
        return;

    const qreal scaleX = std::hypot(t.m11(), t.m12());
    const qreal scaleY = std::hypot(t.m21(), t.m22());
    if (!(scaleX > 0) || !(scaleY > 0))
        return;
    const QPointF origin = (m_dc.textAlign & gdi::TaUpdateCp) ? m_dc.current : reference;
    const QPointF at = t.map(origin);
    if (!withinReach(QRectF(at, QSizeF(0, 0))))
        return;

    // Font heights are logical: negative gives the letters' height, positive the whole line's.
    const MetafileFont &mf = m_dc.font;
    QFont font;
    if (!mf.face.isEmpty())
        font.setFamily(mf.face);
    font.setWeight(QFont::Weight(qBound(100, mf.weight == 0 ? 400 : mf.weight, 900)));
    font.setItalic(mf.italic);
    font.setUnderline(mf.underline);
    font.setStrikeOut(mf.strikeOut);
    qreal pixels = mf.height == 0 ? 16 * std::hypot(m_base.m21(), m_base.m22()) : qAbs(qreal(mf.height)) * scaleY;
    pixels = qBound<qreal>(1, pixels, kMaxFontPixels);
    font.setPixelSize(qMax(1, qRound(pixels)));
    if (mf.height > 0) {
        const qreal line = QFontMetricsF(font).height();
        if (line > 0)
            font.setPixelSize(qBound(1, qRound(pixels * pixels / line), int(kMaxFontPixels)));
    }
    const QFontMetricsF metrics(font);
    const QString text = (options & gdi::EtoGlyphIndex) ? lettersForGlyphs(font, recorded) : recorded;
    if (text.isEmpty())
        return;

    // Advances in the text's own frame, where one unit is 1/scaleY logical units across.
    const bool spaced = dx.size() >= text.size();
    qreal width = 0;
    if (spaced) {
        for (qsizetype i = 0; i < text.size(); ++i)
            width += dx[i] * scaleY;
    } else {
        width = metrics.horizontalAdvance(text);
    }
    qreal x = 0;
    if ((m_dc.textAlign & gdi::TaCenter) == gdi::TaCenter)
        x = -width / 2;
    else if (m_dc.textAlign & gdi::TaRight)
        x = -width;
    if (!spend(QRectF(at.x() - qAbs(width) * scaleX / scaleY, at.y() - pixels * 2, 2 * qAbs(width) * scaleX / scaleY,
                      pixels * 4)))
        return;
    qreal baseline = metrics.ascent();
    if ((m_dc.textAlign & gdi::TaBaseline) == gdi::TaBaseline)
        baseline = 0;
    else if (m_dc.textAlign & gdi::TaBottom)
        baseline = -metrics.descent();

    m_painter.save();
    if (hasRect && (options & gdi::EtoClipped))
        m_painter.setClipRect(rect.normalized(), Qt::IntersectClip);
    // Letters stand upright in the picture whatever way the units run; they turn with the world transform
    // and the font's escapement, and stretch with the picture across.
    m_painter.resetTransform();
    m_painter.translate(at);
    m_painter.rotate(std::atan2(t.m12(), t.m11()) * 180 / M_PI - mf.escapement / 10.0);
    m_painter.scale(scaleX / scaleY, 1);
    if (m_dc.bkMode == gdi::Opaque)
        m_painter.fillRect(QRectF(x, baseline - metrics.ascent(), width, metrics.ascent() + metrics.descent()),
                           colourOf(m_dc.bkColour));
    m_painter.setFont(font);
    m_painter.setPen(colourOf(m_dc.textColour));
    // Letters stretched far out of shape (a picture many times wider than tall in its units) are filled as
    // outlines: Qt's cache of drawn letters fails on such shapes and can bring the program down.
    const qreal stretch = scaleX / scaleY;
    const bool asOutlines = stretch > kMaxLetterStretch || stretch < 1 / kMaxLetterStretch;
    const auto drawLetters = [&](QPointF p, const QString &letters) {
        if (!asOutlines) {
            m_painter.drawText(p, letters);
            return;
        }
        QPainterPath outline;
        outline.addText(p, font, letters);
        m_painter.fillPath(outline, colourOf(m_dc.textColour));
    };
    if (spaced) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            drawLetters(QPointF(x, baseline), text.mid(i, pair ? 2 : 1));
            x += dx[i] * scaleY;
            if (pair)
                x += dx[++i] * scaleY;
        }
    } else {
        drawLetters(QPointF(x, baseline), text);
    }
    m_painter.restore();
    ++m_drawn;
    if (m_dc.textAlign & gdi::TaUpdateCp)
        m_dc.current.rx() += width / scaleY;
}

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

MetafileObject penObject(quint32 style, qreal width, quint32 colour)
{
    return {.kind = MetafileObject::Kind::Pen, .pen = {.style = style, .width = width, .colour = colour}};
}

MetafileObject brushObject(quint32 style, quint32 colour, quint32 hatch)
{
    return {.kind = MetafileObject::Kind::Brush, .brush = {.style = style, .colour = colour, .hatch = hatch}};
}

MetafileObject patternBrushObject(const QImage &pattern)
{
    return {.kind = MetafileObject::Kind::Brush,
            .brush = {.style = gdi::BsDibPatternPt, .colour = 0, .pattern = pattern}};
}

MetafileObject fontAt(const RecordReader &r, qint64 offset, qint64 fieldBytes)
{
    const auto field = [&](int i) {
        return fieldBytes == 2 ? qint32(r.i16(offset + 2 * i)) : r.i32(offset + 4 * i);
    };
    MetafileObject o;
    o.kind = MetafileObject::Kind::Font;
    o.font.height = field(0);
    o.font.width = field(1);
    o.font.escapement = field(2);
    o.font.weight = field(4); // field 3, each letter's own angle, is not drawn: letters stand along the line
    const qint64 flags = offset + 5 * fieldBytes;
    o.font.italic = r.u8(flags) != 0;
    o.font.underline = r.u8(flags + 1) != 0;
    o.font.strikeOut = r.u8(flags + 2) != 0;
    return o;
}

std::optional<MetafileObject> paletteAt(const RecordReader &r, qint64 offset, qint64 count)
{
    if (!r.has(offset, count * 4))
        return std::nullopt;
    MetafileObject o;
    o.kind = MetafileObject::Kind::Palette;
    for (qint64 i = 0; i < count; ++i)
        o.palette << qRgb(r.u8(offset + 4 * i), r.u8(offset + 4 * i + 1), r.u8(offset + 4 * i + 2));
    return o;
}
