// The metafile canvas's lines, shapes, paths and shadings.
#include "backdrop/metafile/canvas.h"
#include "backdrop/metafile/canvasshared.h"

#include <QLinearGradient>

#include <algorithm>
#include <cmath>

using namespace canvasdetail;

// Builds painter paths in logical units from line, shape and arc calls, then paints them at once
// or, while m_dc.inPath is set, collects them in m_path in image pixels. Figures that stand alone
// go through drawShape; those that start at m_dc.current go through continueFigure and then move
// the current position to their end. Before anything is painted here its bounds must be
// withinReach and spend must agree. beginPath starts a recording, abortPath drops it, and drawPath
// paints it once and leaves it empty.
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

// The shape is already in image pixels, so prepare is given the identity transform. The tests run
// from left to right, so a shape out of reach is never put to spend.
void MetafileCanvas::drawDevicePath(QPainterPath shape, const QBrush &brush, const QPen &pen, int edges)
{
    // The control points' rectangle encloses the curves, so it can be larger than the drawn shape
    // but not smaller.
    const QRectF bounds = shape.controlPointRect();
    if (!withinReach(bounds) || !prepare(QTransform()) || !spend(bounds, edges))
        return;
    shape.setFillRule(m_dc.fillMode == gdi::Winding ? Qt::WindingFill : Qt::OddEvenFill);
    m_painter.setPen(pen);
    m_painter.setBrush(brush);
    m_painter.drawPath(shape);
    ++m_drawn;
}

void MetafileCanvas::gradientRect(const QRectF &logical, const QColor &from, const QColor &to, bool vertical)
{
    const QTransform t = fullTransform();
    if (m_dc.inPath || !finite(t))
        return;
    // The shading runs from the first corner's colour to the second's, in logical units.
    QLinearGradient shading(logical.topLeft(), vertical ? QPointF(logical.left(), logical.bottom())
                                                        : QPointF(logical.right(), logical.top()));
    // The shading line uses the corners in the order given, while the filled path is normalized.
    // With x running from 100 to 20, the first colour stays at 100 and the second at 20.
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
    // Each step halves the longer side until a piece is at most 4 pixels long: a side of 100 gives
    // log2(25) = 4.6, so depth 5 and 32 steps. A side of 4 or less gives one triangle, and the
    // limit of 6 holds the work to 64 x 64 = 4096 triangles, however large the side.
    const int depth = qBound(0, int(std::ceil(std::log2(std::max(side, 1.0) / 4))), 6);
    const int steps = 1 << depth;
    // Without this, the pen left by an earlier shape would outline every small triangle.
    m_painter.setPen(Qt::NoPen);
    // Barycentric steps: row i, column j of the grid of small triangles.
    const auto at = [&](qreal u, qreal v) { return d[0] + (d[1] - d[0]) * u + (d[2] - d[0]) * v; };
    const auto colourAt = [&](qreal u, qreal v) {
        // The three weights add up to 1. At u = v = 1/3, reds of 255, 0 and 0 mix to 85.
        const qreal w = 1 - u - v;
        const auto mix = [&](int c0, int c1, int c2) { return qBound(0, int(std::lround(w * c0 + u * c1 + v * c2)), 255); };
        return QColor(mix(colours[0].red(), colours[1].red(), colours[2].red()),
                      mix(colours[0].green(), colours[1].green(), colours[2].green()),
                      mix(colours[0].blue(), colours[1].blue(), colours[2].blue()));
    };
    for (int i = 0; i < steps; ++i) {
        for (int j = 0; i + j < steps; ++j) {
            const qreal u = qreal(i) / steps, v = qreal(j) / steps, s = 1.0 / steps;
            // The middle of a triangle is the mean of its corners: u, u + s and u average to u + s
            // / 3.
            m_painter.setBrush(colourAt(u + s / 3, v + s / 3));
            m_painter.drawPolygon(QPolygonF({at(u, v), at(u + s, v), at(u, v + s)}));
            // A cell on the far edge has only its first half inside the big triangle. With 4 steps
            // that makes 10 first halves and 6 second ones, 16 in all.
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
    // Mapped with the transform in force now, so a later change of mapping does not move what is
    // already recorded.
    m_path.addPath(t.map(logical));
    // The shape does not end at the current position. The next line must therefore start a figure
    // of its own at m_dc.current, or it would be joined to the shape's last point.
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
    // moveTo may have opened the figure already; if not, it begins at the current position, which
    // is kept in logical units and mapped here.
    if (!m_figureOpen) {
        m_path.moveTo(t.map(m_dc.current));
        m_figureOpen = true;
    }
    // The segment starts at the current position, so while the mapping stays the same the joining
    // line has no length.
    m_path.connectPath(t.map(logicalSegment));
}

void MetafileCanvas::moveTo(QPointF p)
{
    // The current position moves even when the transform is not finite and the path gets no point.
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
    // Set only after continueFigure, which reads m_dc.current as the start of a new figure.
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

// Two points are enough: the closed figure is then a line there and back.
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
    // All the polygons go into one path, so the fill mode decides what overlaps do: under the
    // odd-even rule a square inside another leaves a hole. Painted one by one, both would be
    // solid.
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
    // One starting point and three for each curve: 4 points make one curve, 7 make two, and 5 are
    // refused.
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
    // The current position is the starting point here, so the count is a plain multiple of three.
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
    // Built apart from m_path, so a refused run leaves both the recording and the current position
    // as they were.
    QPainterPath path(m_dc.current);
    for (qsizetype i = 0; i < points.size() && i < types.size(); ++i) {
        // The lowest bit closes the figure and may go with another kind: 3 is a line that closes.
        const int type = quint8(types[i]) & ~CloseFigure;
        if (type == MoveTo) {
            path.moveTo(points[i]);
        } else if (type == LineTo) {
            path.lineTo(points[i]);
        } else if (type == BezierTo && i + 2 < points.size()) {
            path.cubicTo(points[i], points[i + 1], points[i + 2]);
            // The index now stands on the curve's end point, whose type byte is the one tested for
            // the closing bit.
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
    // The corner is given as the whole width and height of its ellipse, while Qt takes radii: 20 x
    // 10 gives 10 and 5.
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
    // From 350 to 10 degrees the remainder is -340: counter-clockwise that becomes 20, clockwise
    // it stays -340. Equal angles give a whole turn either way, not an empty arc.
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
    // An empty box has no arc, and angleOf divides by half its width and height.
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // The radial points give angles on the ellipse as if it were a circle.
    const auto angleOf = [&](QPointF p) {
        // Dividing by the half-axes lets the points lie off the ellipse. In a box 200 x 100, a
        // point 100 right of and 50 above the centre gives 45 degrees. The sign of dy is turned
        // because y runs down while Qt's angles run counter-clockwise.
        const qreal dx = (p.x() - r.center().x()) / (r.width() / 2);
        const qreal dy = (p.y() - r.center().y()) / (r.height() / 2);
        return std::atan2(-dy, dx) * 180 / M_PI;
    };
    const qreal from = angleOf(start);
    const qreal sweep = arcSweep(from, angleOf(end), fullTransform());
    QPainterPath path;
    switch (kind) {
    case ArcKind::Arc:
        // Starting on the arc itself keeps arcTo from adding a line to it.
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
        // From the centre, arcTo draws the first radius and closeSubpath the second.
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
    // A sweep of more than a full turn is cut to one: 450 degrees becomes 360, and the arc ends
    // where it began.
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
    // One whole image pixel whatever the scale: a point at (10.7, 4.2) fills pixel (10, 4). It is
    // painted even while a path is being recorded.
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
        // The next line then begins a new figure at m_dc.current instead of going on from the
        // closed one.
        m_figureOpen = false;
    }
}

void MetafileCanvas::drawPath(bool fill, bool stroke)
{
    // Copied before abortPath empties m_path. The recording is used up even when a test below
    // stops the drawing.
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
