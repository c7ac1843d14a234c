// Enhanced metafiles: the header's frame, and each record read with bounds checks and played on the canvas.
#include "backdrop/metafile/bitmap.h"
#include "backdrop/metafile/canvas.h"
#include "backdrop/metafile/player.h"
#include "backdrop/metafile/reader.h"
#include "controls/ansitext.h"

#include <cmath>

namespace {

// Reads an enhanced metafile from memory and plays it on a MetafileCanvas. readHeader takes the
// frame, the picture's size and the end of the records from the first record; playEmf maps the
// frame onto the image and hands the file, the canvas and an EmfPlayer to playRecords.
// EmfPlayer::play checks a record's fixed length, then decodes it in place or passes it to the
// member for its family, which checks the variable part against the record's bytes. Offsets count
// from the record's first byte, false means a damaged record, and the drawing state lives in the
// canvas, not in the player.
constexpr quint32 kSignature = 0x464D4520; // " EMF"
constexpr qint64 kHeaderSize = 88;
// Limits the picture's size only; the frame that the drawing is mapped from keeps its true
// measure.
constexpr int kMaxSide = 32767;
constexpr qint64 kMaxTextLength = 4096; // characters shown of one line: far wider than any picture

enum Record : quint32 {
    Header = 1, PolyBezier = 2, Polygon = 3, Polyline = 4, PolyBezierTo = 5, PolylineTo = 6, PolyPolyline = 7,
    PolyPolygon = 8, SetWindowExtEx = 9, SetWindowOrgEx = 10, SetViewportExtEx = 11, SetViewportOrgEx = 12,
    Eof = 14, SetPixelV = 15, SetMapMode = 17, SetBkMode = 18, SetPolyFillMode = 19, SetRop2 = 20,
    SetTextAlign = 22, SetTextColor = 24, SetBkColor = 25, OffsetClipRgn = 26, MoveToEx = 27,
    ExcludeClipRect = 29, IntersectClipRect = 30, ScaleViewportExtEx = 31, ScaleWindowExtEx = 32, SaveDc = 33,
    RestoreDc = 34, SetWorldTransform = 35, ModifyWorldTransform = 36, SelectObject = 37, CreatePen = 38,
    CreateBrushIndirect = 39, DeleteObject = 40, AngleArc = 41, Ellipse = 42, Rectangle = 43, RoundRect = 44,
    Arc = 45, Chord = 46, Pie = 47, SelectPalette = 48, CreatePalette = 49, LineTo = 54, ArcTo = 55,
    PolyDraw = 56, SetArcDirection = 57, BeginPath = 59, EndPath = 60, CloseFigure = 61, FillPath = 62,
    StrokeAndFillPath = 63, StrokePath = 64, SelectClipPath = 67, AbortPath = 68, ExtSelectClipRgn = 75,
    BitBlt = 76, StretchBlt = 77, StretchDiBits = 81, ExtCreateFontIndirectW = 82, ExtTextOutA = 83,
    ExtTextOutW = 84, PolyBezier16 = 85, Polygon16 = 86, Polyline16 = 87, PolyBezierTo16 = 88,
    PolylineTo16 = 89, PolyPolyline16 = 90, PolyPolygon16 = 91, PolyDraw16 = 92, CreateMonoBrush = 93,
    CreateDibPatternBrushPt = 94, ExtCreatePen = 95, FillRgn = 71, FrameRgn = 72, PaintRgn = 74, MaskBlt = 78,
    SetDiBitsToDevice = 80, SmallTextOut = 108, AlphaBlend = 114, TransparentBlt = 116, GradientFill = 118,
};

constexpr quint32 kStockFlag = 0x80000000;
constexpr quint32 kPaletteIndices = 1; // a colour table of palette indices: not drawn
// Also passed for blends, transparent copies and bands of rows, whose records hold no raster
// operation of their own.
constexpr quint32 kSrcCopy = 0x00CC0020;

struct EmfHeader
{
    qint64 headerSize = 0;
    qint64 end = 0;         // where the records stop: the declared length, or the bytes present
    QRectF frame;           // in the reference device's units
    QSize pictureSize;      // pixels at 96 dpi
    QSizeF pixelsPerMm;
    int handles = 0;
};

// On false the header may be half filled; both callers then leave it alone.
bool readHeader(const RecordReader &file, EmfHeader *h)
{
    // The length is tested first: the fields read below end exactly at byte 88.
    if (!file.has(0, kHeaderSize) || file.u32(0) != Header || file.u32(40) != kSignature)
        return false;
    const qint64 recordSize = file.u32(4);
    if (recordSize < kHeaderSize || !file.has(0, recordSize))
        return false;
    h->headerSize = recordSize;
    const qint64 declared = file.u32(48);
    // In a file of 1000 bytes, a declared length of 900 leaves the last 100 unread, while 1200, or
    // a length shorter than the header record, is replaced by 1000.
    h->end = declared >= recordSize && declared <= file.size() ? declared : file.size();
    h->handles = file.u16(56); // the 32-bit record count stands before it

    // The device's size in pixels and in millimetres: 1920 pixels over 480 mm give 4 pixels per
    // mm.
    const qint32 devW = file.i32(72), devH = file.i32(76), mmW = file.i32(80), mmH = file.i32(84);
    // A reference device of no size is taken as a 96-dpi screen.
    h->pixelsPerMm = devW > 0 && devH > 0 && mmW > 0 && mmH > 0 ? QSizeF(qreal(devW) / mmW, qreal(devH) / mmH)
                                                                : QSizeF(96 / 25.4, 96 / 25.4);
    // The frame is in hundredths of a millimetre; the bounds (in device units, both edges inside) stand in
    // for a frame left empty.
    const qint64 fl = file.i32(24), ft = file.i32(28), fr = file.i32(32), fb = file.i32(36);
    // Held in 64 bits so that the differences of two 32-bit edges cannot overflow.
    const qint64 bl = file.i32(8), bt = file.i32(12), br = file.i32(16), bb = file.i32(20);
    qint64 width, height;
    if (fr > fl && fb > ft) {
        // At 4 device pixels per mm, a frame width of 2540 (25.4 mm) is 101.6 device units.
        h->frame = QRectF(fl * h->pixelsPerMm.width() / 100, ft * h->pixelsPerMm.height() / 100,
                          (fr - fl) * h->pixelsPerMm.width() / 100, (fb - ft) * h->pixelsPerMm.height() / 100);
        // 2540 hundredths of a millimetre make an inch, so that same width is 96 pixels of
        // picture, whatever the reference device.
        width = std::llround((fr - fl) * 96.0 / 2540);
        height = std::llround((fb - ft) * 96.0 / 2540);
    } else if (br >= bl && bb >= bt) {
        // Bounds from 0 to 99 are 100 units wide, and equal edges still give a width of 1. With
        // the strict test on the frame above, this means the frame's sides are greater than zero,
        // which playEmf needs when it divides by them.
        h->frame = QRectF(bl, bt, br - bl + 1, bb - bt + 1);
        width = br - bl + 1;
        height = bb - bt + 1;
    } else {
        return false;
    }
    // A very small frame can round to 0 pixels and is raised to 1; the upper limit also lets the
    // value fit an int.
    h->pictureSize = QSize(int(qBound(qint64(1), width, qint64(kMaxSide))), int(qBound(qint64(1), height, qint64(kMaxSide))));
    return true;
}

QPointF pointAt(const RecordReader &r, qint64 offset)
{
    return QPointF(r.i32(offset), r.i32(offset + 4));
}

QRectF rectAt(const RecordReader &r, qint64 offset)
{
    // The corners keep the record's order, so the width or height may be negative. The canvas's
    // rectangle, roundRect, ellipse and arc normalize the box themselves.
    const qreal l = r.i32(offset), t = r.i32(offset + 4), rr = r.i32(offset + 8), b = r.i32(offset + 12);
    return QRectF(QPointF(l, t), QPointF(rr, b));
}

QTransform xformAt(const RecordReader &r, qint64 offset)
{
    // Six floats in the order QTransform takes them: the four factors, then the shift. They may be
    // infinite or not numbers at all; the canvas's shape methods test the combined transform
    // before they draw with it.
    return QTransform(r.f32(offset), r.f32(offset + 4), r.f32(offset + 8), r.f32(offset + 12), r.f32(offset + 16),
                      r.f32(offset + 20));
}

// count points of 8 bytes (or 4 for the 16-bit forms) from offset; the caller has checked they are there.
QPolygonF pointsAt(const RecordReader &r, qint64 offset, qint64 count, bool small)
{
    QPolygonF points;
    points.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        if (small)
            points << QPointF(r.i16(offset + 4 * i), r.i16(offset + 4 * i + 2));
        else
            points << pointAt(r, offset + 8 * i);
    }
    return points;
}

// Keeps nothing between records but a reference to the canvas, which must outlive it. A new kind
// of record needs its number in Record, its length in fixedLength and a case in play.
class EmfPlayer
{
public:
    EmfPlayer(MetafileCanvas &canvas) : m_canvas(canvas) {}

    // Every record starts with its type and its length in bytes.
    static constexpr qint64 kHeadLength = 8;
    static constexpr quint32 kEndRecord = Eof;
    static RecordHead head(const RecordReader &file, qint64 at) { return {file.u32(at), file.u32(at + 4)}; }

    // Plays one record; false when it is damaged (a count or offset reaching past its bytes).
    bool play(quint32 type, const RecordReader &r);

private:
    bool polyRecord(quint32 type, const RecordReader &r, bool small);
    bool polyPolyRecord(quint32 type, const RecordReader &r, bool small);
    bool polyDraw(const RecordReader &r, bool small);
    bool clipRegion(const RecordReader &r);
    bool bitmap(quint32 type, const RecordReader &r);
    bool blend(quint32 type, const RecordReader &r);
    bool maskBlt(const RecordReader &r);
    bool setDiBits(const RecordReader &r);
    bool gradient(const RecordReader &r);
    bool regionFill(quint32 type, const RecordReader &r);
    bool font(const RecordReader &r);
    bool text(const RecordReader &r, bool wide);
    bool smallText(const RecordReader &r);
    bool patternBrush(const RecordReader &r);
    bool extPen(const RecordReader &r);
    // The bitmap at the given offsets, or false when they reach past the record.
    bool dibAt(const RecordReader &r, qint64 offBmi, qint64 cbBmi, qint64 offBits, qint64 cbBits, QImage *image,
               bool *bottomUp = nullptr);

    MetafileCanvas &m_canvas;
};

// The fixed length of each record we play, past which its own fields are read.
qint64 fixedLength(quint32 type)
{
    // Lengths include the 8 bytes of type and length: a LineTo is 8 + 8 for its point, 16 in all.
    // They must cover each field read at a fixed place before any further check, so a case that
    // comes to read a later field needs its number raised here.
    switch (type) {
    case PolyBezier: case Polygon: case Polyline: case PolyBezierTo: case PolylineTo: case PolyBezier16:
    case Polygon16: case Polyline16: case PolyBezierTo16: case PolylineTo16: case PolyDraw: case PolyDraw16:
        return 28;
    case PolyPolyline: case PolyPolygon: case PolyPolyline16: case PolyPolygon16: return 32;
    case SetWindowExtEx: case SetWindowOrgEx: case SetViewportExtEx: case SetViewportOrgEx: case MoveToEx:
    case LineTo: case OffsetClipRgn: return 16;
    case SetPixelV: return 20;
    case SetMapMode: case SetBkMode: case SetPolyFillMode: case SetRop2: case SetTextAlign: case SetTextColor:
    case SetBkColor: case RestoreDc: case SelectObject: case DeleteObject: case SelectPalette:
    case SetArcDirection: case SelectClipPath: return 12;
    case ExcludeClipRect: case IntersectClipRect: case Ellipse: case Rectangle: return 24;
    case ScaleViewportExtEx: case ScaleWindowExtEx: return 24;
    case SetWorldTransform: return 32;
    case ModifyWorldTransform: return 36;
    case CreatePen: return 28;
    case CreateBrushIndirect: return 24;
    case AngleArc: return 28;
    case RoundRect: return 32;
    case Arc: case Chord: case Pie: case ArcTo: return 40;
    case CreatePalette: return 16;
    case ExtSelectClipRgn: return 16;
    case BitBlt: return 100;
    case AlphaBlend: case TransparentBlt: return 108;
    case MaskBlt: return 128;
    case SetDiBitsToDevice: return 76;
    case GradientFill: return 36;
    case FillRgn: case PaintRgn: return 32;
    case FrameRgn: return 40;
    case StretchBlt: return 108;
    case StretchDiBits: return 80;
    // The handle ends at 12 and the font's numbers and flags take 28 bytes. The face name starts
    // at 40 and may be cut short, so it is not counted.
    case ExtCreateFontIndirectW: return 12 + 28;
    case ExtTextOutA: case ExtTextOutW: return 76;
    case SmallTextOut: return 36;
    case CreateMonoBrush: case CreateDibPatternBrushPt: return 32;
    case ExtCreatePen: return 52;
    // Types with no fields to read need only their head; unknown ones pass here too and fall
    // through to the default in play.
    default: return 8;
    }
}

bool EmfPlayer::play(quint32 type, const RecordReader &r)
{
    // The one check that the simple cases below rely on; they read their fields without another.
    if (!r.has(0, fixedLength(type)))
        return false;
    MetafileCanvas &c = m_canvas;
    switch (type) {
    case PolyBezier: case Polygon: case Polyline: case PolyBezierTo: case PolylineTo:
        return polyRecord(type, r, false);
    case PolyBezier16: case Polygon16: case Polyline16: case PolyBezierTo16: case PolylineTo16:
        return polyRecord(type, r, true);
    case PolyPolyline: case PolyPolygon: return polyPolyRecord(type, r, false);
    case PolyPolyline16: case PolyPolygon16: return polyPolyRecord(type, r, true);
    case PolyDraw: return polyDraw(r, false);
    case PolyDraw16: return polyDraw(r, true);
    case SetWindowExtEx: c.setWindowExt(QSizeF(r.i32(8), r.i32(12))); break;
    case SetWindowOrgEx: c.setWindowOrg(pointAt(r, 8)); break;
    case SetViewportExtEx: c.setViewportExt(QSizeF(r.i32(8), r.i32(12))); break;
    case SetViewportOrgEx: c.setViewportOrg(pointAt(r, 8)); break;
    case SetPixelV: c.setPixel(pointAt(r, 8), r.u32(16)); break;
    case SetMapMode: c.setMapMode(r.u32(8)); break;
    case SetBkMode: c.setBkMode(r.u32(8)); break;
    case SetPolyFillMode: c.setPolyFillMode(r.u32(8)); break;
    case SetRop2: c.setRop2(r.u32(8)); break;
    case SetTextAlign: c.setTextAlign(r.u32(8)); break;
    case SetTextColor: c.setTextColour(r.u32(8)); break;
    case SetBkColor: c.setBkColour(r.u32(8)); break;
    case OffsetClipRgn: c.offsetClip(pointAt(r, 8)); break;
    case MoveToEx: c.moveTo(pointAt(r, 8)); break;
    case ExcludeClipRect: c.excludeClipRect(rectAt(r, 8)); break;
    case IntersectClipRect: c.intersectClipRect(rectAt(r, 8)); break;
    case ScaleViewportExtEx: c.scaleViewportExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20)); break;
    case ScaleWindowExtEx: c.scaleWindowExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20)); break;
    case SaveDc: c.saveDc(); break;
    case RestoreDc: c.restoreDc(r.i32(8)); break;
    case SetWorldTransform: c.setWorldTransform(xformAt(r, 8)); break;
    case ModifyWorldTransform: c.modifyWorldTransform(xformAt(r, 8), r.u32(32)); break;
    case SelectObject: {
        const quint32 handle = r.u32(8);
        // The highest bit marks a stock object, and the rest is its number: 0x80000005 is stock
        // object 5. Without the bit the value is a handle from this file's own table.
        if (handle & kStockFlag)
            c.selectStockObject(handle & ~kStockFlag);
        else
            c.selectObject(handle);
        break;
    }
    // The pen's width is stored as a point; its x at 16 is the width, and the y at 20 is not read.
    case CreatePen: c.createObjectAt(r.u32(8), penObject(r.u32(12), qAbs(r.i32(16)), r.u32(24))); break;
    case CreateBrushIndirect: c.createObjectAt(r.u32(8), brushObject(r.u32(12), r.u32(16), r.u32(20))); break;
    case DeleteObject: c.deleteObject(r.u32(8)); break;
    case AngleArc: c.angleArc(pointAt(r, 8), r.u32(16), r.f32(20), r.f32(24)); break;
    case Ellipse: c.ellipse(rectAt(r, 8)); break;
    case Rectangle: c.rectangle(rectAt(r, 8)); break;
    case RoundRect: c.roundRect(rectAt(r, 8), QSizeF(r.i32(24), r.i32(28))); break;
    case Arc: c.arc(rectAt(r, 8), pointAt(r, 24), pointAt(r, 32), MetafileCanvas::ArcKind::Arc); break;
    case ArcTo: c.arc(rectAt(r, 8), pointAt(r, 24), pointAt(r, 32), MetafileCanvas::ArcKind::ArcTo); break;
    case Chord: c.arc(rectAt(r, 8), pointAt(r, 24), pointAt(r, 32), MetafileCanvas::ArcKind::Chord); break;
    case Pie: c.arc(rectAt(r, 8), pointAt(r, 24), pointAt(r, 32), MetafileCanvas::ArcKind::Pie); break;
    case SelectPalette: {
        const quint32 handle = r.u32(8);
        if (handle & kStockFlag)
            c.selectStockPalette();
        else
            c.selectPalette(handle);
        break;
    }
    case CreatePalette: {
        // The number of entries stands at 14 and the entries start at 16. If paletteAt gives
        // nothing, no object is created and the record counts as damaged.
        const std::optional<MetafileObject> palette = paletteAt(r, 16, r.u16(14));
        if (palette)
            c.createObjectAt(r.u32(8), *palette);
        return palette.has_value();
    }
    case LineTo: c.lineTo(pointAt(r, 8)); break;
    case SetArcDirection: c.setArcDirection(r.u32(8)); break;
    case BeginPath: c.beginPath(); break;
    case EndPath: c.endPath(); break;
    case CloseFigure: c.closeFigure(); break;
    case FillPath: c.fillPath(); break;
    case StrokeAndFillPath: c.strokeAndFillPath(); break;
    case StrokePath: c.strokePath(); break;
    case SelectClipPath: c.selectClipPath(r.u32(8)); break;
    case AbortPath: c.abortPath(); break;
    case ExtSelectClipRgn: return clipRegion(r);
    case BitBlt: case StretchBlt: case StretchDiBits: return bitmap(type, r);
    case AlphaBlend: case TransparentBlt: return blend(type, r);
    case MaskBlt: return maskBlt(r);
    case SetDiBitsToDevice: return setDiBits(r);
    case GradientFill: return gradient(r);
    case FillRgn: case PaintRgn: case FrameRgn: return regionFill(type, r);
    case ExtCreateFontIndirectW: return font(r);
    case ExtTextOutA: return text(r, false);
    case ExtTextOutW: return text(r, true);
    case SmallTextOut: return smallText(r);
    case CreateMonoBrush: case CreateDibPatternBrushPt: return patternBrush(r);
    case ExtCreatePen: return extPen(r);
    default: break; // records that change nothing we draw are passed over
    }
    return true;
}

bool EmfPlayer::polyRecord(quint32 type, const RecordReader &r, bool small)
{
    // Widened to 64 bits, so the largest 32-bit count times 8 does not overflow before it is
    // checked.
    const qint64 count = r.u32(24);
    if (!r.has(28, count * (small ? 4 : 8)))
        return false;
    const QPolygonF points = pointsAt(r, 28, count, small);
    // What polyBezier and polyBezierTo return is not passed on: a wrong number of points for a
    // curve leaves it undrawn, but the record is not damaged.
    switch (type) {
    case PolyBezier: case PolyBezier16: m_canvas.polyBezier(points); break;
    case Polygon: case Polygon16: m_canvas.polygon(points); break;
    case Polyline: case Polyline16: m_canvas.polyline(points); break;
    case PolyBezierTo: case PolyBezierTo16: m_canvas.polyBezierTo(points); break;
    default: m_canvas.polylineTo(points); break;
    }
    return true;
}

bool EmfPlayer::polyPolyRecord(quint32 type, const RecordReader &r, bool small)
{
    const qint64 polys = r.u32(24);
    const qint64 total = r.u32(28);
    // The points follow one 4-byte count for each figure: two figures put them at 32 + 8 = 40.
    const qint64 pointsOffset = 32 + polys * 4;
    if (!r.has(32, polys * 4) || !r.has(pointsOffset, total * (small ? 4 : 8)))
        return false;
    QList<QPolygonF> figures;
    qint64 next = 0;
    for (qint64 i = 0; i < polys; ++i) {
        const qint64 count = r.u32(32 + 4 * i);
        // next never passes total, so the difference cannot go below zero. With 10 points in all,
        // figures of 6 and 5 fail at the second, since only 4 are left, and nothing has been drawn
        // by then.
        if (count > total - next)
            return false; // the figures claim more points than the record holds
        figures << pointsAt(r, pointsOffset + next * (small ? 4 : 8), count, small);
        next += count;
    }
    if (type == PolyPolygon || type == PolyPolygon16)
        m_canvas.polyPolygon(figures);
    else
        m_canvas.polyPolyline(figures);
    return true;
}

bool EmfPlayer::polyDraw(const RecordReader &r, bool small)
{
    const qint64 count = r.u32(24);
    // One type byte for each point follows the points: three small points end at 28 + 12 = 40, and
    // the types start there.
    const qint64 typesOffset = 28 + count * (small ? 4 : 8);
    if (!r.has(28, count * (small ? 4 : 8)) || !r.has(typesOffset, count))
        return false;
    m_canvas.polyDraw(pointsAt(r, 28, count, small), r.bytes(typesOffset, count).toByteArray());
    return true;
}

// A region of size bytes at offset: a 32-byte header, then its rectangles. False when it reaches past the record.
bool regionAt(const RecordReader &r, qint64 offset, qint64 size, QList<QRectF> *rects)
{
    if (size < 32 || !r.has(offset, size))
        return false;
    const qint64 count = r.u32(offset + 8);
    // The rectangles must fit both the record and the region's own stated size. A size of 64 holds
    // 32 + 2 x 16, so two rectangles pass and a third does not. The reserve below comes after
    // this, so a wild count asks for no memory.
    if (!r.has(offset + 32, count * 16) || 32 + count * 16 > size)
        return false;
    rects->reserve(count);
    for (qint64 i = 0; i < count; ++i)
        *rects << rectAt(r, offset + 32 + 16 * i);
    return true;
}

bool EmfPlayer::clipRegion(const RecordReader &r)
{
    const qint64 size = r.u32(8);
    const quint32 mode = r.u32(12);
    if (size == 0) {
        // With any other mode, a missing region leaves the clip as it is.
        if (mode == gdi::RgnCopy)
            m_canvas.resetClip(); // no region given: back to the whole picture
        return true;
    }
    QList<QRectF> rects;
    if (!regionAt(r, 16, size, &rects))
        return false;
    m_canvas.combineClipRegion(rects, mode);
    return true;
}

bool EmfPlayer::regionFill(quint32 type, const RecordReader &r)
{
    // The region stands behind the fields of its record: a fill has a brush handle before it, and
    // a frame has the handle and two thicknesses. The region's size is at 24 in all three.
    const qint64 offset = type == PaintRgn ? 28 : type == FillRgn ? 32 : 40;
    QList<QRectF> rects;
    if (!regionAt(r, offset, r.u32(24), &rects))
        return false;
    // A paint uses the brush selected; a fill and a frame name theirs.
    const std::optional<quint32> brush = type == PaintRgn ? std::nullopt : std::optional<quint32>(r.u32(28));
    if (type == FrameRgn)
        m_canvas.frameRegion(rects, brush, QSizeF(r.i32(32), r.i32(36)));
    else
        m_canvas.fillRegion(rects, brush);
    return true;
}

bool EmfPlayer::dibAt(const RecordReader &r, qint64 offBmi, qint64 cbBmi, qint64 offBits, qint64 cbBits,
                      QImage *image, bool *bottomUp)
{
    // True promises only that the bytes are there. The image can still be null when decodeDib
    // makes nothing of them, which is why callers test isNull before they count on its height.
    if (!r.has(offBmi, cbBmi) || !r.has(offBits, cbBits))
        return false;
    const QByteArrayView info = r.bytes(offBmi, cbBmi);
    if (bottomUp)
        *bottomUp = dibRowsBottomUp(info);
    *image = decodeDib(info, r.bytes(offBits, cbBits));
    return true;
}

bool EmfPlayer::bitmap(quint32 type, const RecordReader &r)
{
    if (type == StretchDiBits) {
        // This record keeps the destination's size at its end, after the raster operation, and not
        // beside its corner as the other copies do.
        const QRectF dest(r.i32(24), r.i32(28), r.i32(72), r.i32(76));
        const qint64 xSrc = r.i32(32), ySrc = r.i32(36), cxSrc = r.i32(40), cySrc = r.i32(44);
        const quint32 rop = r.u32(68);
        // No bitmap header means no source, so the brush alone is laid on.
        if (r.u32(52) == 0) {
            m_canvas.patternBlt(dest, rop);
            return true;
        }
        QImage image;
        bool bottomUp = false;
        if (!dibAt(r, r.u32(48), r.u32(52), r.u32(56), r.u32(60), &image, &bottomUp))
            return false;
        // Tested after dibAt, so a record whose offsets are wrong is still reported as damaged
        // even though its colours would not be drawn.
        if (r.u32(64) == kPaletteIndices)
            return true;
        // The source rectangle of a bottom-up bitmap is measured from its lowest row.
        const qint64 top = bottomUp && !image.isNull() ? image.height() - ySrc - cySrc : ySrc;
        // For a bottom-up bitmap 100 rows high, ySrc 10 and cySrc 20 give a top of 100 - 10 - 20 =
        // 70.
        m_canvas.drawBitmap(dest, image, QRectF(xSrc, top, cxSrc, cySrc), rop);
        return true;
    }
    const QRectF dest(r.i32(24), r.i32(28), r.i32(32), r.i32(36));
    const quint32 rop = r.u32(40);
    const qint64 xSrc = r.i32(44), ySrc = r.i32(48);
    // A plain BitBlt gives no source size, so the destination's is used; only StretchBlt has the
    // two fields at 100 and 104.
    const qint64 cxSrc = type == StretchBlt ? r.i32(100) : r.i32(32);
    const qint64 cySrc = type == StretchBlt ? r.i32(104) : r.i32(36);
    if (r.u32(88) == 0) {
        m_canvas.patternBlt(dest, rop); // no source bitmap: the brush alone
        return true;
    }
    QImage image;
    if (!dibAt(r, r.u32(84), r.u32(88), r.u32(92), r.u32(96), &image))
        return false;
    if (r.u32(80) == kPaletteIndices)
        return true;
    m_canvas.drawBitmap(dest, image, QRectF(xSrc, ySrc, cxSrc, cySrc), rop);
    return true;
}

// Alpha blends and transparent copies share the stretched copy's layout (source rows counted from the top),
// with the blend or the transparent colour where the raster operation stands.
bool EmfPlayer::blend(quint32 type, const RecordReader &r)
{
    const QRectF dest(r.i32(24), r.i32(28), r.i32(32), r.i32(36));
    const QRectF source(r.i32(44), r.i32(48), r.i32(100), r.i32(104));
    // Checked here and not through dibAt, because the choice of decoder depends on the blend's
    // format byte.
    if (!r.has(r.u32(84), r.u32(88)) || !r.has(r.u32(92), r.u32(96)))
        return false;
    const QByteArrayView info = r.bytes(r.u32(84), r.u32(88)), bits = r.bytes(r.u32(92), r.u32(96));
    if (type == AlphaBlend) {
        constexpr quint8 kSourceAlpha = 1;
        // The third and fourth bytes of the field at 40. A constant alpha of 128 becomes an
        // opacity of about 0.5.
        const quint8 constantAlpha = r.u8(42), format = r.u8(43);
        const QImage image = (format & kSourceAlpha) ? decodeDibWithAlpha(info, bits) : decodeDib(info, bits);
        m_canvas.drawBitmap(dest, image, source, kSrcCopy, constantAlpha / 255.0);
        return true;
    }
    // Pixels of the transparent colour are left out.
    QImage image = decodeDib(info, bits).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const quint32 key = r.u32(40);
    // Red is in the lowest byte of the key: 0x00FF0000 is pure blue. qRgb sets full alpha, so only
    // opaque pixels can match.
    const QRgb transparent = qRgb(key & 0xFF, (key >> 8) & 0xFF, (key >> 16) & 0xFF);
    for (int y = 0; y < image.height(); ++y) {
        // Reading the row as QRgb needs the 32-bit format chosen above, in which a value of 0 is
        // fully transparent. A null image has no rows and passes through untouched.
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == transparent)
                line[x] = 0;
    }
    m_canvas.drawBitmap(dest, image, source, kSrcCopy);
    return true;
}

// A copy through a mask: where the mask's bit is set the foreground operation draws the source, elsewhere the
// background operation; the usual background leaves the picture as it is, which makes the mask a stencil.
bool EmfPlayer::maskBlt(const RecordReader &r)
{
    const QRectF dest(r.i32(24), r.i32(28), r.i32(32), r.i32(36));
    const quint32 rop4 = r.u32(40);
    // One field holds both operations: 0xAACC0020 gives the foreground 0x00CC0020, a plain copy,
    // and the background 0x00AA0000, which leaves the picture alone.
    const quint32 foreground = rop4 & 0x00FFFFFF, background = (rop4 >> 8) & 0x00FF0000;
    if (r.u32(88) == 0) {
        m_canvas.patternBlt(dest, foreground);
        return true;
    }
    QImage image;
    if (!dibAt(r, r.u32(84), r.u32(88), r.u32(92), r.u32(96), &image))
        return false;
    // The record has no source size, so the copy is as large as the destination.
    const QRectF source(r.i32(44), r.i32(48), dest.width(), dest.height());
    QImage mask;
    // A mask length of zero means no mask: mask stays null and the source is drawn with the
    // foreground operation alone.
    if (r.u32(116) != 0 && !dibAt(r, r.u32(112), r.u32(116), r.u32(120), r.u32(124), &mask))
        return false;
    constexpr quint32 kLeaveAsItIs = 0x00AA0000;
    if (!mask.isNull() && background == kLeaveAsItIs && !image.isNull()) {
        // The mask lies over the source from its own corner; pixels where its bit is clear are left out.
        const QPoint maskOrigin = QPoint(r.i32(100), r.i32(104)) - source.topLeft().toPoint();
        // The pixels are cleared by writing 0 to them, which needs 32 bits a pixel and an alpha
        // channel.
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image.height(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QPoint m(x + maskOrigin.x(), y + maskOrigin.y());
                // With the source at x = 20 and the mask's corner at 5, the offset is -15, so
                // image column 20 reads mask column 5. Pixels that fall outside the mask are left
                // out as well.
                if (!mask.rect().contains(m) || qGray(mask.pixel(m)) < 128)
                    line[x] = 0;
            }
        }
    }
    m_canvas.drawBitmap(dest, image, source, foreground);
    return true;
}

// Rows copied at their own size, a band of scan lines at a time.
bool EmfPlayer::setDiBits(const RecordReader &r)
{
    const qint64 xSrc = r.i32(32), ySrc = r.i32(36), cx = r.i32(40), cy = r.i32(44);
    const qint64 startScan = r.u32(68), scans = r.u32(72);
    // Checked before the palette test below, so damage is reported whatever the colour table
    // holds.
    if (!r.has(r.u32(48), r.u32(52)) || !r.has(r.u32(56), r.u32(60)))
        return false;
    if (r.u32(64) == kPaletteIndices)
        return true;
    // The band holds scans rows of the whole bitmap: its header is given their number as its height.
    QByteArray info = r.bytes(r.u32(48), r.u32(52)).toByteArray();
    const RecordReader header(info);
    const bool bottomUp = dibRowsBottomUp(info);
    // Headers of 40 bytes or more keep a 32-bit height at byte 8; a shorter one is laid out
    // otherwise and is left alone. The number of rows must also fit a signed 32-bit height.
    if (header.u32(0) >= 40 && scans > 0 && scans <= 0x7FFFFFFF) {
        // The sign carries the row order, and a negative height means top-down, so it must stay as
        // the header had it.
        const qint32 height = qint32(bottomUp ? scans : -scans);
        // Written lowest byte first: 8 rows become 08 00 00 00, and -8 becomes F8 FF FF FF.
        for (int i = 0; i < 4; ++i)
            info[8 + i] = char((quint32(height) >> (8 * i)) & 0xFF);
    }
    const QImage image = decodeDib(info, r.bytes(r.u32(56), r.u32(60)));
    // The source's lower left corner counts rows from the bitmap's lowest, the band from its start.
    const qint64 top = bottomUp && !image.isNull() ? image.height() - (ySrc - startScan) - cy : ySrc - startScan;
    // Take a bottom-up band of 8 rows from scan 16, with ySrc 0 and cy 24: top is 8 - (0 - 16) -
    // 24 = 0, so the band fills the first 8 of the rectangle's 24 rows.
    m_canvas.drawBitmap(QRectF(r.i32(24), r.i32(28), cx, cy), image, QRectF(xSrc, top, cx, cy), kSrcCopy);
    return true;
}

// Rectangles shaded across or down between the colours of two corners, or triangles between their three.
bool EmfPlayer::gradient(const RecordReader &r)
{
    const qint64 vertices = r.u32(24), pieces = r.u32(28);
    const quint32 mode = r.u32(32);
    // A triangle is three 4-byte vertex numbers, a rectangle two.
    const qint64 pieceSize = mode == 2 ? 12 : 8;
    if (mode > 2 || !r.has(36, vertices * 16) || !r.has(36 + vertices * 16, pieces * pieceSize))
        return false;
    const auto point = [&](quint32 i) { return pointAt(r, 36 + 16 * qint64(i)); };
    const auto colour = [&](quint32 i) {
        // A vertex is 16 bytes: its point in the first 8, then 16-bit red, green and blue, of
        // which the high byte is kept (0xFF00 gives 255). The last two bytes are not read.
        const qint64 at = 36 + 16 * qint64(i) + 8;
        return QColor(r.u16(at) >> 8, r.u16(at + 2) >> 8, r.u16(at + 4) >> 8);
    };
    const qint64 at = 36 + vertices * 16;
    for (qint64 i = 0; i < pieces; ++i) {
        const qint64 p = at + i * pieceSize;
        const quint32 a = r.u32(p), b = r.u32(p + 4), c = mode == 2 ? r.u32(p + 8) : 0;
        // For rectangles c is 0, which passes whenever a does. Pieces before a bad number have
        // already been drawn and stay so.
        if (a >= vertices || b >= vertices || c >= vertices)
            return false;
        if (mode == 2)
            m_canvas.gradientTriangle({point(a), point(b), point(c)}, {colour(a), colour(b), colour(c)});
        else
            m_canvas.gradientRect(QRectF(point(a), point(b)), colour(a), colour(b), mode == 1);
        // A record may list a great many pieces. Once the canvas is exhausted the rest are
        // skipped, and the record still counts as sound.
        if (m_canvas.exhausted())
            break;
    }
    return true;
}

bool EmfPlayer::font(const RecordReader &r)
{
    // Fields of 4 bytes from 12 put the weight at 28 and the italic, underline and strike-out
    // flags at 32, 33 and 34.
    MetafileObject o = fontAt(r, 12, 4);
    // Up to 32 characters of face name, ended by a zero or by the record.
    for (qint64 i = 0; i < 32 && r.has(40 + 2 * i, 2); ++i) {
        const char16_t ch = r.u16(40 + 2 * i);
        if (ch == 0)
            break;
        o.font.face.append(QChar(ch));
    }
    m_canvas.createObjectAt(r.u32(8), o);
    return true;
}

bool EmfPlayer::text(const RecordReader &r, bool wide)
{
    constexpr quint32 kNoRect = 0x100, kPdy = 0x2000;
    const QPointF reference = pointAt(r, 36);
    const qint64 count = r.u32(44);
    const qint64 offString = r.u32(48);
    const quint32 options = r.u32(52);
    const QRectF rect = (options & kNoRect) ? QRectF() : rectAt(r, 56);
    const qint64 offDx = r.u32(72);
    // The whole count is checked, not just the part shown, so a false length is caught even when
    // the first 4096 characters are there.
    if (!r.has(offString, count * (wide ? 2 : 1)))
        return false;
    const qint64 dxStep = (options & kPdy) ? 8 : 4; // with vertical advances too, in pairs
    if (offDx != 0 && !r.has(offDx, count * dxStep))
        return false;

    const qint64 shown = std::min(count, kMaxTextLength);
    QString string;
    if (wide) {
        string.reserve(shown);
        for (qint64 i = 0; i < shown; ++i)
            string.append(QChar(char16_t(r.u16(offString + 2 * i))));
    } else {
        string = ansiToDisplay(r.bytes(offString, shown));
    }
    QList<qreal> dx;
    // Advances go with characters one to one. When the ANSI bytes decode to a different number of
    // characters they no longer match, so the list stays empty and textOut falls back on the
    // font's own widths.
    if (offDx != 0 && string.size() == shown) {
        dx.reserve(shown);
        for (qint64 i = 0; i < shown; ++i)
            dx << r.i32(offDx + dxStep * i);
    }
    m_canvas.textOut(reference, string, dx, options, rect);
    return true;
}

// Text without advances: the reference point, the options, a clipping rectangle unless the options leave it
// out, then the characters, one byte each when the options say so.
bool EmfPlayer::smallText(const RecordReader &r)
{
    constexpr quint32 kNoRect = 0x100, kSmallChars = 0x200;
    const qint64 count = r.u32(16);
    const quint32 options = r.u32(20);
    const QRectF rect = (options & kNoRect) ? QRectF() : rectAt(r, 36);
    // The rectangle takes 16 bytes when present, which moves the characters from 36 to 52.
    const qint64 at = (options & kNoRect) ? 36 : 52;
    const bool wide = !(options & kSmallChars);
    if (!r.has(at, count * (wide ? 2 : 1)))
        return false;
    const qint64 shown = std::min(count, kMaxTextLength);
    QString string;
    if (wide) {
        for (qint64 i = 0; i < shown; ++i)
            string.append(QChar(char16_t(r.u16(at + 2 * i))));
    } else {
        string = ansiToDisplay(r.bytes(at, shown));
    }
    // The two flags taken out describe only this record's layout. The empty list of advances makes
    // textOut measure the text with the font.
    m_canvas.textOut(pointAt(r, 8), string, {}, options & ~(kNoRect | kSmallChars), rect);
    return true;
}

bool EmfPlayer::patternBrush(const RecordReader &r)
{
    QImage image;
    // A header offset and length at 16 and 20, then the same for the pixels at 24 and 28; both
    // brush records share this layout.
    if (!dibAt(r, r.u32(16), r.u32(20), r.u32(24), r.u32(28), &image))
        return false;
    m_canvas.createObjectAt(r.u32(8), patternBrushObject(image));
    return true;
}

bool EmfPlayer::extPen(const RecordReader &r)
{
    const qint64 entries = r.u32(48);
    // The dash lengths must be present whatever the style, although only a user style reads them.
    if (!r.has(52, entries * 4))
        return false;
    constexpr quint32 kGeometric = 0x10000;
    const quint32 style = r.u32(28);
    // A cosmetic pen is one pixel wide whatever width the record gives.
    const qreal width = (style & kGeometric) && r.u32(32) <= 0x7FFFFFFF ? r.u32(32) : 0;
    MetafileObject o = penObject(style, width, r.u32(40));
    // The low four bits hold the line style. Only they are replaced, so the other style bits are
    // kept.
    if (r.u32(36) == gdi::BsNull)
        o.pen.style = (o.pen.style & ~0xFu) | gdi::PsNull; // a pen of no brush draws nothing
    // Tested after the change above, so a pen made null takes no dashes. At most 16 lengths are
    // kept, however many the record lists.
    if ((o.pen.style & 0xF) == gdi::PsUserStyle) {
        for (qint64 i = 0; i < std::min<qint64>(entries, 16); ++i)
            o.pen.dashes << r.u32(52 + 4 * i);
    }
    m_canvas.createObjectAt(r.u32(8), o);
    return true;
}

} // namespace

QSize emfPictureSize(QByteArrayView bytes)
{
    EmfHeader header;
    // Reads the header alone and plays nothing; bytes that are not a usable metafile give an
    // invalid size.
    return readHeader(RecordReader(bytes), &header) ? header.pictureSize : QSize();
}

MetafilePlayback playEmf(QByteArrayView bytes, QPainter &painter, QSize imageSize)
{
    const RecordReader file(bytes);
    EmfHeader header;
    // An empty image would scale the whole frame to nothing, so it gets the same empty result as a
    // bad header.
    if (!readHeader(file, &header) || imageSize.isEmpty())
        return {};

    // The frame, in the reference device's units, fills the image.
    const QTransform base = QTransform::fromTranslate(-header.frame.x(), -header.frame.y())
        * QTransform::fromScale(imageSize.width() / header.frame.width(), imageSize.height() / header.frame.height());
    // Qt applies the left factor of base first, so the frame's corner moves to zero before
    // scaling. With a frame at x = 100, 400 wide, and an image 200 wide, x = 300 lands on (300 -
    // 100) x 0.5 = 100. Across and down are scaled apart, so an image of other proportions
    // stretches the picture.
    MetafileCanvas canvas(painter, base, header.pixelsPerMm, header.handles);
    EmfPlayer player(canvas);
    // Starts past the header record, which has been read already and is not played.
    return playRecords(file, header.headerSize, header.end, player, canvas);
}
