// The metafile canvas's regions and clipping: clip rectangles, regions and paths, and regions filled and
// framed.
#include "backdrop/metafile/canvas.h"
#include "backdrop/metafile/canvasshared.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace canvasdetail;

namespace canvasdetail {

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

} // namespace canvasdetail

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
