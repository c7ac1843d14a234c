// The metafile canvas's pens and brushes: how each is drawn in the image's pixels, and the table entries
// the records create.
#include "backdrop/metafile/canvas.h"
#include "backdrop/metafile/canvasshared.h"

#include <algorithm>
#include <cmath>

using namespace canvasdetail;

namespace {

// A pen as wide as this covers any picture.
constexpr qreal kMaxPenPixels = 16384;

} // namespace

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
