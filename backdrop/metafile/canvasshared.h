// What the metafile canvas's files share: the reach of the picture's coordinates and the region of a path.
#pragma once

#include <QPainterPath>
#include <QPolygon>
#include <QPolygonF>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QTransform>

#include <cmath>

namespace canvasdetail {

// Anything mapped further out than this from the picture is damage, not drawing: the painter's
// fixed-point rasteriser is not asked to cope with it.
inline constexpr qreal kMaxDeviceCoordinate = 4.0e6;

inline bool finite(const QTransform &t)
{
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) && std::isfinite(t.m22())
        && std::isfinite(t.dx()) && std::isfinite(t.dy());
}

inline bool withinReach(const QRectF &deviceBounds)
{
    return std::isfinite(deviceBounds.left()) && std::isfinite(deviceBounds.right())
        && std::isfinite(deviceBounds.top()) && std::isfinite(deviceBounds.bottom())
        && qAbs(deviceBounds.left()) < kMaxDeviceCoordinate && qAbs(deviceBounds.right()) < kMaxDeviceCoordinate
        && qAbs(deviceBounds.top()) < kMaxDeviceCoordinate && qAbs(deviceBounds.bottom()) < kMaxDeviceCoordinate;
}

// A device polygon in whole pixels, each corner held inside the reach of int arithmetic.
inline QPolygon toPixels(const QPolygonF &polygon)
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

// The pixels of area that a path in image pixels fills (canvasregions.cpp).
QRegion filledRegion(const QPainterPath &path, const QRect &area);

} // namespace canvasdetail
