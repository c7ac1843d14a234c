// The metafile drawing context: the recorded program's mapping, saved contexts and object table over a
// QPainter, and the allowance of work a picture may take.
#include "backdrop/metafile/canvas.h"
#include "backdrop/metafile/canvasshared.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

using namespace canvasdetail;

namespace {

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
