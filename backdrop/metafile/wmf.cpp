// Windows metafiles, with or without the placeable header: 16-bit records read with bounds checks and played.
#include "backdrop/metafile/bitmap.h"
#include "backdrop/metafile/canvas.h"
#include "backdrop/metafile/player.h"
#include "backdrop/metafile/reader.h"
#include "controls/ansitext.h"

#include <cmath>

namespace {

// Turns a 16-bit Windows metafile into calls on a MetafileCanvas. readHeader serves both entry
// points: wmfPictureSize keeps only the pixel size, while playWmf also uses the record range, the
// object count and the starting window. playWmf sets up the canvas mapping first, then hands the
// range and a WmfPlayer to playRecords. WmfPlayer::play checks a record's length, reads its fields
// and passes them on, and returns false for a damaged record. Drawing state and the object table
// live in the canvas, so records must be played in file order.
constexpr quint32 kPlaceableKey = 0x9AC6CDD7;
constexpr qint64 kPlaceableSize = 22;
constexpr qint64 kHeaderSize = 18;
// Upper limit in pixels for each side of the picture size. Placeable bounds 65535 units wide at 1
// unit per inch would otherwise ask for 6,291,360 pixels.
constexpr int kMaxSide = 32767;

// These are the values stored in files, so they cannot be renumbered. WmfPlayer::bitmap also takes
// the high byte of two of them as a word count.
enum Function : quint16 {
    Eof = 0x0000, SetBkColor = 0x0201, SetBkMode = 0x0102, SetMapMode = 0x0103, SetRop2 = 0x0104,
    SetPolyFillMode = 0x0106, SetTextColor = 0x0209, SetWindowOrg = 0x020B, SetWindowExt = 0x020C,
    SetViewportOrg = 0x020D, SetViewportExt = 0x020E, OffsetWindowOrg = 0x020F, ScaleWindowExt = 0x0410,
    OffsetViewportOrg = 0x0211, ScaleViewportExt = 0x0412, LineTo = 0x0213, MoveTo = 0x0214,
    ExcludeClipRect = 0x0415, IntersectClipRect = 0x0416, Arc = 0x0817, Ellipse = 0x0418, Pie = 0x081A,
    Rectangle = 0x041B, RoundRect = 0x061C, PatBlt = 0x061D, SaveDc = 0x001E, SetPixel = 0x041F,
    OffsetClipRgn = 0x0220, TextOut = 0x0521, Polygon = 0x0324, Polyline = 0x0325, RestoreDc = 0x0127,
    SelectClipRegion = 0x012C, SelectObject = 0x012D, SetTextAlign = 0x012E, Chord = 0x0830,
    ExtTextOut = 0x0A32, SelectPalette = 0x0234, PolyPolygon = 0x0538, DibBitBlt = 0x0940,
    DibStretchBlt = 0x0B41, DibCreatePatternBrush = 0x0142, StretchDib = 0x0F43, DeleteObject = 0x01F0,
    CreatePalette = 0x00F7, CreatePatternBrush = 0x01F9, CreatePenIndirect = 0x02FA,
    CreateFontIndirect = 0x02FB, CreateBrushIndirect = 0x02FC, CreateRegion = 0x06FF, FillRegion = 0x0228,
    PaintRegion = 0x012B, FrameRegion = 0x0429,
};

// Filled by readHeader and complete only when that returns true; window is then set in both
// branches, so playWmf dereferences it without a test.
struct WmfHeader
{
    qint64 recordsStart = 0;
    // Offset just past the last record byte, counted from the start of the file like recordsStart.
    qint64 end = 0;
    int objects = 0;
    std::optional<QRectF> window; // logical units: the placeable bounds, or the first window set
    QSize pictureSize;
};

// The first window origin and extent the records set: a metafile without the placeable header is as large
// as the window it draws in.
std::optional<QRectF> firstWindow(const RecordReader &file, qint64 at, qint64 end)
{
    std::optional<QPointF> origin;
    // A broken record ends the search without an error of its own; the caller only learns that no
    // window was found.
    while (file.has(at, 6) && at + 6 <= end) {
        // The length is in 16-bit words and is doubled in 64 bits, so a huge value cannot wrap to
        // a small one. The test below refuses sizes under 6, since a size of 0 would keep the loop
        // on the same record for ever.
        const qint64 size = qint64(file.u32(at)) * 2;
        const quint16 function = file.u16(at + 4);
        if (size < 6 || size > end - at || function == Eof)
            break;
        // Only an origin that comes before the extent counts, and the first one is kept; without
        // one the window starts at (0, 0).
        if (function == SetWindowOrg && size >= 10 && !origin)
            origin = QPointF(file.i16(at + 8), file.i16(at + 6));
        // An extent with a zero side is passed over and the search goes on. Negative extents are
        // returned with their sign, which flips the axis in playback; readHeader takes absolute
        // values for the size.
        if (function == SetWindowExt && size >= 10) {
            const QSizeF ext(file.i16(at + 8), file.i16(at + 6));
            if (ext.width() != 0 && ext.height() != 0)
                return QRectF(origin.value_or(QPointF()), ext);
        }
        at += size;
    }
    return std::nullopt;
}

// Accepts the file and fills h, or returns false; h may be partly filled by then, so callers must
// not use it after a failure.
bool readHeader(const RecordReader &file, WmfHeader *h)
{
    qint64 at = 0;
    std::optional<QRectF> bounds;
    qint64 unitsPerInch = 0;
    if (file.u32(0) == kPlaceableKey) {
        if (!file.has(0, kPlaceableSize))
            return false;
        const qint16 l = file.i16(6), t = file.i16(8), r = file.i16(10), b = file.i16(12);
        unitsPerInch = file.u16(14);
        // Equal edges leave no picture, and a zero unit count would be a division by zero below.
        // Reversed edges are accepted: the rectangle keeps its negative width or height, and only
        // the pixel size drops the sign.
        if (l == r || t == b || unitsPerInch == 0)
            return false;
        bounds = QRectF(QPointF(l, t), QPointF(r, b));
        at = kPlaceableSize;
    }
    // The header proper: a memory or disk metafile, nine words long, of version 1 or 3.
    const quint16 type = file.u16(at), headerWords = file.u16(at + 2), version = file.u16(at + 4);
    // The fields are read before this length check because the reader gives 0 past the end; a cut
    // header is then refused here.
    if (!file.has(at, kHeaderSize) || (type != 1 && type != 2) || headerWords != 9
        || (version != 0x0100 && version != 0x0300))
        return false;
    h->recordsStart = at + kHeaderSize;
    const qint64 declared = qint64(file.u32(at + 6)) * 2;
    // The declared length counts from the standard header, not from the placeable one: 500 words
    // after a 22-byte placeable header end at 1022. A length that is too short or runs past the
    // file is replaced by the file's end, so a truncated file still plays the records it has.
    h->end = declared >= kHeaderSize && at + declared <= file.size() ? at + declared : file.size();
    h->objects = file.u16(at + 10);

    qreal width, height;
    if (bounds) {
        h->window = bounds;
        // Logical units become pixels at 96 per inch: 2880 units at 1440 per inch give 192 pixels.
        width = qAbs(bounds->width()) * 96 / unitsPerInch;
        height = qAbs(bounds->height()) * 96 / unitsPerInch;
    } else {
        // Without placeable bounds there is no physical scale, so one window unit counts as one
        // pixel.
        h->window = firstWindow(file, h->recordsStart, h->end);
        if (!h->window)
            return false;
        width = qAbs(h->window->width());
        height = qAbs(h->window->height());
    }
    // The lower limit of 1 keeps a tiny picture from rounding to 0, which playWmf would later
    // divide by.
    h->pictureSize = QSize(qBound(1, int(std::lround(width)), kMaxSide), qBound(1, int(std::lround(height)), kMaxSide));
    return true;
}

// Points are stored x then y; most other pairs are stored the other way round, y first.
QPolygonF pointsAt(const RecordReader &r, qint64 offset, qint64 count)
{
    // Callers check that count * 4 bytes are present first; missing ones would turn into zero
    // coordinates, not a failure.
    QPolygonF points;
    points.reserve(count);
    for (qint64 i = 0; i < count; ++i)
        points << QPointF(r.i16(offset + 4 * i), r.i16(offset + 4 * i + 2));
    return points;
}

// A rectangle stored bottom, right, top, left.
QRectF rectFromEnd(const RecordReader &r, qint64 offset)
{
    // Stored words 200, 300, 100, 50 give the corners (50, 100) and (300, 200). The edges are not
    // sorted, so a reversed rectangle keeps its negative size.
    return QRectF(QPointF(r.i16(offset + 6), r.i16(offset + 4)), QPointF(r.i16(offset + 2), r.i16(offset)));
}

QPointF yxAt(const RecordReader &r, qint64 offset)
{
    return QPointF(r.i16(offset + 2), r.i16(offset));
}

// Gives playRecords what it needs to know about this format: how to read a record's head, which
// function ends the file, and how to play one record. It only refers to the canvas, which must
// outlive it.
class WmfPlayer
{
public:
    explicit WmfPlayer(MetafileCanvas &canvas) : m_canvas(canvas) {}

    // Every record starts with its length in 16-bit words, then its function.
    static constexpr qint64 kHeadLength = 6;
    static constexpr quint32 kEndRecord = Eof;
    static RecordHead head(const RecordReader &file, qint64 at)
    {
        return {file.u16(at + 4), qint64(file.u32(at)) * 2};
    }

    // Takes the whole record, head included; the private helpers get the parameters alone, so
    // their offsets start at 0.
    bool play(quint16 function, const RecordReader &r);

private:
    bool text(const RecordReader &r);
    bool extText(const RecordReader &r);
    bool polyPolygon(const RecordReader &r);
    bool bitmap(quint16 function, const RecordReader &r);
    bool font(const RecordReader &r);
    bool region(const RecordReader &r);

    MetafileCanvas &m_canvas;
};

// Parameter bytes each record we play needs at least (after the six bytes of size and function).
qint64 parameterLength(quint16 function)
{
    // These minimums cover the fixed fields that play and its helpers read, so the two must change
    // together: a field read beyond the minimum would silently be 0 in a short record.
    switch (function) {
    case SetBkMode: case SetMapMode: case SetRop2: case SetPolyFillMode: case RestoreDc: case SelectObject:
    case SetTextAlign: case DeleteObject: case SelectPalette: case SelectClipRegion: case PaintRegion: return 2;
    case FillRegion: return 4;
    case FrameRegion: return 8;
    case CreateRegion: return 22;
    case SetBkColor: case SetTextColor: case SetWindowOrg: case SetWindowExt: case SetViewportOrg:
    case SetViewportExt: case OffsetWindowOrg: case OffsetViewportOrg: case LineTo: case MoveTo:
    case OffsetClipRgn: case DibCreatePatternBrush: case CreatePalette: return 4;
    case ScaleWindowExt: case ScaleViewportExt: case ExcludeClipRect: case IntersectClipRect: case Ellipse:
    case Rectangle: case SetPixel: return 8;
    case CreateBrushIndirect: return 8;
    case CreatePenIndirect: return 10;
    case RoundRect: case PatBlt: return 12;
    case Arc: case Pie: case Chord: return 16;
    // Only the leading count is covered here; the code that plays these records checks the data
    // the count announces.
    case TextOut: case Polygon: case Polyline: case PolyPolygon: return 2;
    case ExtTextOut: return 8;
    case CreateFontIndirect: return 18;
    case DibBitBlt: return 16;
    case DibStretchBlt: return 20;
    case StretchDib: return 22;
    default: return 0;
    }
}

bool WmfPlayer::play(quint16 function, const RecordReader &record)
{
    // Parameters start after the record's size and function.
    const RecordReader r = record.sub(6, record.size() - 6);
    // A record too short for its fields is refused before it can change any canvas state.
    if (!r.has(0, parameterLength(function)))
        return false;
    MetafileCanvas &c = m_canvas;
    switch (function) {
    case SetBkColor: c.setBkColour(r.u32(0)); break;
    case SetBkMode: c.setBkMode(r.u16(0)); break;
    case SetMapMode: c.setMapMode(r.u16(0)); break;
    case SetRop2: c.setRop2(r.u16(0)); break;
    case SetPolyFillMode: c.setPolyFillMode(r.u16(0)); break;
    case SetTextColor: c.setTextColour(r.u32(0)); break;
    case SetTextAlign: c.setTextAlign(r.u16(0)); break;
    case SetWindowOrg: c.setWindowOrg(yxAt(r, 0)); break;
    case SetWindowExt: c.setWindowExt(QSizeF(r.i16(2), r.i16(0))); break;
    case OffsetWindowOrg: c.offsetWindowOrg(yxAt(r, 0)); break;
    // Stored in reverse: the x multiplier and divisor are at 6 and 4, those for y at 2 and 0.
    case ScaleWindowExt: c.scaleWindowExt(r.i16(6), r.i16(4), r.i16(2), r.i16(0)); break;
    // The viewport belongs to whoever plays the metafile: the whole picture here.
    case SetViewportOrg: case SetViewportExt: case OffsetViewportOrg: case ScaleViewportExt: break;
    case LineTo: c.lineTo(yxAt(r, 0)); break;
    case MoveTo: c.moveTo(yxAt(r, 0)); break;
    case ExcludeClipRect: c.excludeClipRect(rectFromEnd(r, 0)); break;
    case IntersectClipRect: c.intersectClipRect(rectFromEnd(r, 0)); break;
    case OffsetClipRgn: c.offsetClip(yxAt(r, 0)); break;
    // The bounding rectangle comes last in the record, after the end point at 0 and the start
    // point at 4.
    case Arc: c.arc(rectFromEnd(r, 8), yxAt(r, 4), yxAt(r, 0), MetafileCanvas::ArcKind::Arc); break;
    case Pie: c.arc(rectFromEnd(r, 8), yxAt(r, 4), yxAt(r, 0), MetafileCanvas::ArcKind::Pie); break;
    case Chord: c.arc(rectFromEnd(r, 8), yxAt(r, 4), yxAt(r, 0), MetafileCanvas::ArcKind::Chord); break;
    case Ellipse: c.ellipse(rectFromEnd(r, 0)); break;
    case Rectangle: c.rectangle(rectFromEnd(r, 0)); break;
    case RoundRect: c.roundRect(rectFromEnd(r, 4), QSizeF(r.i16(2), r.i16(0))); break;
    case PatBlt: c.patternBlt(QRectF(r.i16(10), r.i16(8), r.i16(6), r.i16(4)), r.u32(0)); break;
    case SaveDc: c.saveDc(); break;
    case RestoreDc: c.restoreDc(r.i16(0)); break;
    case SetPixel: c.setPixel(yxAt(r, 4), r.u32(0)); break;
    case Polygon: case Polyline: {
        // The count is signed, so a negative one is refused; zero passes and gives the canvas an
        // empty figure.
        const qint64 count = r.i16(0);
        if (count < 0 || !r.has(2, count * 4))
            return false;
        if (function == Polygon)
            c.polygon(pointsAt(r, 2, count));
        else
            c.polyline(pointsAt(r, 2, count));
        break;
    }
    case PolyPolygon: return polyPolygon(r);
    case TextOut: return text(r);
    case ExtTextOut: return extText(r);
    // Objects are named by their slot number in the canvas's table. A create record that took no
    // slot would shift later objects and make these numbers point at the wrong ones.
    case SelectObject: c.selectObject(r.u16(0)); break;
    case SelectPalette: c.selectPalette(r.u16(0)); break;
    case DeleteObject: c.deleteObject(r.u16(0)); break;
    case SelectClipRegion: c.selectClipRegion(r.u16(0)); break;
    case FillRegion: c.fillRegion(c.regionObject(r.u16(0)), r.u16(2)); break;
    // This record names no brush, and nullopt says so to the canvas.
    case PaintRegion: c.fillRegion(c.regionObject(r.u16(0)), std::nullopt); break;
    case FrameRegion:
        c.frameRegion(c.regionObject(r.u16(0)), r.u16(2), QSizeF(r.i16(6), r.i16(4)));
        break;
    case CreateRegion: return region(r);
    // The pen width is stored as a point; only its x is used, the y at 4 is skipped and the colour
    // follows at 6.
    case CreatePenIndirect: c.createObjectInFreeSlot(penObject(r.u16(0), qAbs(r.i16(2)), r.u32(6))); break;
    case CreateBrushIndirect: c.createObjectInFreeSlot(brushObject(r.u16(0), r.u32(2), r.u16(6))); break;
    case DibCreatePatternBrush: {
        // Stays null when the record is not decoded, but the brush object is still created so that
        // slot numbers stay in step.
        QImage pattern;
        if (r.u16(0) != gdi::BsPattern && r.u16(2) == 0) // a packed bitmap with its own colours
            pattern = decodePackedDib(r.bytes(4, r.size() - 4));
        c.createObjectInFreeSlot(patternBrushObject(pattern));
        break;
    }
    case CreateFontIndirect: return font(r);
    case CreatePalette: {
        const std::optional<MetafileObject> palette = paletteAt(r, 4, r.u16(2));
        if (palette)
            c.createObjectInFreeSlot(*palette);
        return palette.has_value();
    }
    case CreatePatternBrush: {
        // Not drawn, but they take their slot in the object table like any other object.
        MetafileObject o;
        o.kind = MetafileObject::Kind::Other;
        c.createObjectInFreeSlot(o);
        break;
    }
    case DibBitBlt: case DibStretchBlt: case StretchDib: return bitmap(function, r);
    default: break; // records that change nothing we draw are passed over
    }
    return true;
}

bool WmfPlayer::polyPolygon(const RecordReader &r)
{
    const qint64 polys = r.u16(0);
    if (!r.has(2, polys * 2))
        return false;
    // All the point counts come first, then all the points in one run. Two figures of 3 and 4
    // points have their points at 6 and 18 and end at 34.
    qint64 at = 2 + polys * 2;
    QList<QPolygonF> figures;
    for (qint64 i = 0; i < polys; ++i) {
        const qint64 count = r.u16(2 + 2 * i);
        if (!r.has(at, count * 4))
            return false;
        figures << pointsAt(r, at, count);
        at += count * 4;
    }
    // Drawn in a single call once every figure has been read, so a damaged record draws none of
    // them.
    m_canvas.polyPolygon(figures);
    return true;
}

bool WmfPlayer::text(const RecordReader &r)
{
    const qint64 length = r.i16(0);
    // The string is padded to a whole word and the position follows it. For 5 characters the
    // padding makes 6, the position is at 8 and the parameters need 12 bytes.
    const qint64 padded = length + (length & 1);
    if (length < 0 || !r.has(2, padded + 4))
        return false;
    const QPointF at = yxAt(r, 2 + padded);
    m_canvas.textOut(at, ansiToDisplay(r.bytes(2, length)), {}, 0, QRectF());
    return true;
}

bool WmfPlayer::extText(const RecordReader &r)
{
    const QPointF at = yxAt(r, 0);
    const qint64 length = r.i16(4);
    const quint16 options = r.u16(6);
    if (length < 0)
        return false;
    qint64 offset = 8;
    QRectF rect;
    // The rectangle is present only when one of these flags is set, and the string moves back by
    // its 8 bytes. Unlike most rectangles here it is stored left, top, right, bottom.
    if (options & (gdi::EtoOpaque | gdi::EtoClipped)) {
        if (!r.has(offset, 8))
            return false;
        rect = QRectF(QPointF(r.i16(offset), r.i16(offset + 2)), QPointF(r.i16(offset + 4), r.i16(offset + 6)));
        offset += 8;
    }
    if (!r.has(offset, length))
        return false;
    const QByteArrayView bytes = r.bytes(offset, length);
    offset += length + (length & 1);
    // The advances follow the string when the record is long enough to hold them.
    QList<qreal> dx;
    const QString string = ansiToDisplay(bytes);
    // There is one advance per byte, so they are used only if the text has as many characters as
    // bytes; double-byte text would pair them wrongly. Otherwise dx stays empty.
    if (r.has(offset, length * 2) && string.size() == length) {
        for (qint64 i = 0; i < length; ++i)
            dx << r.i16(offset + 2 * i);
    }
    m_canvas.textOut(at, string, dx, options, rect);
    return true;
}

bool WmfPlayer::bitmap(quint16 function, const RecordReader &r)
{
    const quint32 rop = r.u32(0);
    QRectF dest, source;
    qint64 dibOffset = 0;
    quint16 usage = 0;
    // The high byte of the function is the parameter count of the form without a bitmap; a record that
    // long has a reserved word in its place and no bitmap.
    const bool noBitmap = function != StretchDib && r.size() == qint64(function >> 8) * 2;
    switch (function) {
    case DibBitBlt: {
        const qint64 skip = noBitmap ? 2 : 0;
        // The copy is not scaled, so source and destination share one width and height. The
        // reserved word sits before them and shifts everything from offset 8 on.
        source = QRectF(r.i16(6), r.i16(4), r.i16(10 + skip), r.i16(8 + skip));
        dest = QRectF(r.i16(14 + skip), r.i16(12 + skip), r.i16(10 + skip), r.i16(8 + skip));
        dibOffset = 16 + skip;
        break;
    }
    case DibStretchBlt: {
        const qint64 skip = noBitmap ? 2 : 0;
        // The source fields lie before the reserved word, so only the destination is shifted by
        // skip.
        source = QRectF(r.i16(10), r.i16(8), r.i16(6), r.i16(4));
        dest = QRectF(r.i16(18 + skip), r.i16(16 + skip), r.i16(14 + skip), r.i16(12 + skip));
        dibOffset = 20 + skip;
        break;
    }
    default: // StretchDib
        usage = r.u16(4);
        source = QRectF(r.i16(12), r.i16(10), r.i16(8), r.i16(6));
        dest = QRectF(r.i16(20), r.i16(18), r.i16(16), r.i16(14));
        dibOffset = 22;
        break;
    }
    if (noBitmap) {
        m_canvas.patternBlt(dest, rop);
        return true;
    }
    const QByteArrayView packed = r.bytes(dibOffset, r.size() - dibOffset);
    if (packed.isEmpty())
        return false;
    // Returning true lets the playback go on to the next record.
    if (usage == 1)
        return true; // colour table of palette indices: not drawn
    // For a bottom-up bitmap of 100 rows, a source at y 10 and 30 high moves to top 100 - 10 - 30
    // = 60. A null image has no height to measure from, so its source is left alone.
    const QImage image = decodePackedDib(packed);
    // A bottom-up bitmap's source rectangle is measured from its lowest row.
    if (dibRowsBottomUp(packed) && !image.isNull())
        source.moveTop(image.height() - source.y() - source.height());
    m_canvas.drawBitmap(dest, image, source, rop);
    return true;
}

bool WmfPlayer::font(const RecordReader &r)
{
    MetafileObject o = fontAt(r, 0, 2);
    QByteArray face;
    // The name ends at a zero byte, after 32 bytes or at the record's end, whichever comes first;
    // a record without a name still creates its font. The bytes are gathered before conversion
    // because one character may take two.
    for (qint64 i = 18; i < 18 + 32 && r.has(i, 1) && r.u8(i) != 0; ++i)
        face.append(char(r.u8(i)));
    o.font.face = ansiToDisplay(face);
    m_canvas.createObjectInFreeSlot(o);
    return true;
}

// A region object: a 22-byte head with the number of scans, then each scan's top and bottom with its pairs
// of left and right edges, in logical units.
bool WmfPlayer::region(const RecordReader &r)
{
    const qint64 scans = r.u16(10);
    MetafileObject o;
    o.kind = MetafileObject::Kind::Region;
    qint64 at = 22;
    for (qint64 i = 0; i < scans; ++i) {
        // Past the record's end the count reads as 0, and the length check then fails, so too
        // large a scan count is caught. The count is of edges, not pairs: 4 edges make two
        // rectangles and take 6 + 8 + 2 = 16 bytes, the last word being the trailing one.
        const qint64 count = r.u16(at);
        if (count % 2 != 0 || !r.has(at, 6 + count * 2 + 2))
            return false;
        const qreal top = r.i16(at + 2), bottom = r.i16(at + 4);
        for (qint64 j = 0; j < count; j += 2)
            o.region << QRectF(QPointF(r.i16(at + 6 + 2 * j), top), QPointF(r.i16(at + 8 + 2 * j), bottom));
        at += 6 + count * 2 + 2;
    }
    // Reached only when all scans were read; a region with no scans still takes its slot.
    m_canvas.createObjectInFreeSlot(std::move(o));
    return true;
}

} // namespace

QSize wmfPictureSize(QByteArrayView bytes)
{
    WmfHeader header;
    return readHeader(RecordReader(bytes), &header) ? header.pictureSize : QSize();
}

MetafilePlayback playWmf(QByteArrayView bytes, QPainter &painter, QSize imageSize)
{
    const RecordReader file(bytes);
    WmfHeader header;
    // The result then says that nothing was drawn and the end was not reached.
    if (!readHeader(file, &header) || imageSize.isEmpty())
        return {};

    // Whatever window the records set fills the picture at its own size, which is stretched over the image.
    const QSizeF own(header.pictureSize);
    // Each axis has its own factor: a 400 by 300 picture on an 800 by 300 image is scaled by 2 and
    // 1.
    const QTransform base = QTransform::fromScale(imageSize.width() / own.width(), imageSize.height() / own.height());
    MetafileCanvas canvas(painter, base, QSizeF(96 / 25.4, 96 / 25.4), header.objects);
    canvas.fixViewport(QRectF(QPointF(0, 0), own));
    // The mapping mode comes before the window because Windows ignores extents in its fixed-scale
    // modes, while this one scales each axis by window and viewport.
    canvas.setMapMode(gdi::MmAnisotropic);
    // The starting window, which the records may replace. With a window at (100, 50) of 400 by 300
    // and a picture of the same size, the point (100, 50) lands on (0, 0) and (500, 350) on (400,
    // 300).
    canvas.setWindowOrg(header.window->topLeft());
    canvas.setWindowExt(header.window->size());
    WmfPlayer player(canvas);
    return playRecords(file, header.recordsStart, header.end, player, canvas);
}
