// The drawing context a metafile's records act on: mapping, objects, current position, path and clip over
// a QPainter. Both metafile formats play onto it; it knows nothing of their record layouts. Beside it, what
// the two store alike: object table entries, fonts, palettes, and records that start with type and length.
#pragma once

#include "backdrop/metafile/player.h"
#include "backdrop/metafile/reader.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QTransform>

#include <array>
#include <optional>
#include <vector>

// The recorded drawing program's numeric constants, as they appear in the records.
namespace gdi {
enum MapMode { MmText = 1, MmLoMetric, MmHiMetric, MmLoEnglish, MmHiEnglish, MmTwips, MmIsotropic, MmAnisotropic };
enum BkMode { Transparent = 1, Opaque = 2 };
enum FillMode { Alternate = 1, Winding = 2 };
enum RegionMode { RgnAnd = 1, RgnOr, RgnXor, RgnDiff, RgnCopy };
enum PenStyle { PsSolid = 0, PsDash, PsDot, PsDashDot, PsDashDotDot, PsNull, PsInsideFrame, PsUserStyle };
enum BrushStyle { BsSolid = 0, BsNull = 1, BsHatched = 2, BsPattern = 3, BsDibPattern = 5, BsDibPatternPt = 6 };
enum TextAlign : quint32 { TaUpdateCp = 1, TaRight = 2, TaCenter = 6, TaBottom = 8, TaBaseline = 24 };
enum TextOptions : quint32 { EtoOpaque = 0x2, EtoClipped = 0x4, EtoGlyphIndex = 0x10 };
enum ArcDirection { CounterClockwise = 1, Clockwise = 2 };
constexpr quint32 kPaletteIndex = 0x01000000; // a colour given as an index into the selected palette
} // namespace gdi

struct MetafilePen
{
    quint32 style = gdi::PsSolid; // style in the low bits, end cap and join above
    qreal width = 0;              // logical units; 0 is one device pixel
    quint32 colour = 0;
    QList<qreal> dashes;          // user style, logical units
};

struct MetafileBrush
{
    quint32 style = gdi::BsSolid;
    quint32 colour = 0xFFFFFF;
    quint32 hatch = 0;
    QImage pattern;
};

struct MetafileFont
{
    qint32 height = 0; // logical units: negative is the character height, positive the cell height
    qint32 width = 0;
    qint32 escapement = 0; // tenths of a degree, counter-clockwise
    qint32 weight = 400;
    bool italic = false, underline = false, strikeOut = false;
    QString face;
};

// One entry of the record's object table.
struct MetafileObject
{
    enum class Kind { Empty, Pen, Brush, Font, Palette, Region, Other };
    Kind kind = Kind::Empty;
    MetafilePen pen;
    MetafileBrush brush;
    MetafileFont font;
    QList<QRgb> palette;
    QList<QRectF> region; // logical units
};

// Table entries as the records that create them describe them.
MetafileObject penObject(quint32 style, qreal width, quint32 colour);
MetafileObject brushObject(quint32 style, quint32 colour, quint32 hatch);
// A brush of a bitmap in its own colours.
MetafileObject patternBrushObject(const QImage &pattern);

class MetafileCanvas
{
public:
    // Logical units become the reference device's units through the page mapping; base takes those to
    // the image's pixels. pixelsPerMm are the reference device's, for the metric and English map modes.
    MetafileCanvas(QPainter &painter, const QTransform &base, QSizeF pixelsPerMm, int objectCount);

    // A Windows metafile has no viewport of its own: whatever window it sets is stretched over the
    // whole picture, as a program playing it into a rectangle sees it.
    void fixViewport(const QRectF &target);

    // Counts of what was drawn, so that a damaged file with nothing shown can be told apart.
    int drawnCount() const { return m_drawn; }
    // True once the drawing has cost as much as a picture may: the playback then ends where it is.
    bool exhausted() const { return m_workLeft < 0; }

    // Mapping.
    void setMapMode(quint32 mode) { m_dc.mapMode = mode; }
    void setWindowOrg(QPointF p) { m_dc.windowOrg = p; }
    void setWindowExt(QSizeF s) { m_dc.windowExt = s; }
    void setViewportOrg(QPointF p) { m_dc.viewportOrg = p; }
    void setViewportExt(QSizeF s) { m_dc.viewportExt = s; }
    void offsetWindowOrg(QPointF d) { m_dc.windowOrg += d; }
    void offsetViewportOrg(QPointF d) { m_dc.viewportOrg += d; }
    void scaleWindowExt(qreal xNum, qreal xDen, qreal yNum, qreal yDen);
    void scaleViewportExt(qreal xNum, qreal xDen, qreal yNum, qreal yDen);
    void setWorldTransform(const QTransform &t) { m_dc.world = t; }
    void modifyWorldTransform(const QTransform &t, quint32 mode);
    QPointF windowOrg() const { return m_dc.windowOrg; }
    QSizeF windowExt() const { return m_dc.windowExt; }

    // Context state.
    void saveDc();
    void restoreDc(int which);
    void setTextColour(quint32 c) { m_dc.textColour = c; }
    void setBkColour(quint32 c) { m_dc.bkColour = c; }
    void setBkMode(quint32 m) { m_dc.bkMode = m; }
    void setPolyFillMode(quint32 m) { m_dc.fillMode = m; }
    void setTextAlign(quint32 a) { m_dc.textAlign = a; }
    void setRop2(quint32 r) { m_dc.rop2 = r; }
    void setArcDirection(quint32 d) { m_dc.arcDirection = d; }

    // Objects. Enhanced metafiles name the slot; Windows metafiles take the lowest free one.
    bool createObjectAt(quint32 index, MetafileObject object);
    void createObjectInFreeSlot(MetafileObject object);
    void selectObject(quint32 index);
    void selectStockObject(quint32 stock);
    void deleteObject(quint32 index);
    void selectPalette(quint32 index);
    void selectStockPalette() { m_dc.palette.clear(); }

    // Lines and shapes, in logical units.
    void moveTo(QPointF p);
    void lineTo(QPointF p);
    void polyline(const QPolygonF &points);
    void polylineTo(const QPolygonF &points);
    void polygon(const QPolygonF &points);
    void polyPolygon(const QList<QPolygonF> &polygons);
    void polyPolyline(const QList<QPolygonF> &lines);
    bool polyBezier(const QPolygonF &points);
    bool polyBezierTo(const QPolygonF &points);
    void polyDraw(const QPolygonF &points, const QByteArray &types);
    void rectangle(const QRectF &box);
    void roundRect(const QRectF &box, QSizeF corner);
    void ellipse(const QRectF &box);
    enum class ArcKind { Arc, ArcTo, Chord, Pie };
    void arc(const QRectF &box, QPointF start, QPointF end, ArcKind kind);
    void angleArc(QPointF centre, qreal radius, qreal startDegrees, qreal sweepDegrees);
    void setPixel(QPointF p, quint32 colour);

    // Paths.
    void beginPath();
    void endPath() { m_dc.inPath = false; }
    void abortPath();
    void closeFigure();
    void fillPath() { drawPath(true, false); }
    void strokePath() { drawPath(false, true); }
    void strokeAndFillPath() { drawPath(true, true); }
    void selectClipPath(quint32 mode);

    // Clipping. Rectangles are logical; region rectangles are in the reference device's units.
    void intersectClipRect(const QRectF &r);
    void excludeClipRect(const QRectF &r);
    void offsetClip(QPointF logicalOffset);
    void resetClip();
    void combineClipRegion(const QList<QRectF> &deviceRects, quint32 mode);

    // Regions given by their rectangles in logical units, filled with the brush of a handle (the one
    // selected when none), or framed on their inside.
    void fillRegion(const QList<QRectF> &logicalRects, std::optional<quint32> brushHandle);
    // The rectangles of a region in the object table; none when the slot holds no region.
    QList<QRectF> regionObject(quint32 index) const;
    // The clip becomes the region of a table slot, when it holds one.
    void selectClipRegion(quint32 index);
    void frameRegion(const QList<QRectF> &logicalRects, std::optional<quint32> brushHandle, QSizeF logicalBorder);

    // Shadings: a rectangle across (or down) from one colour to another, a triangle between three.
    void gradientRect(const QRectF &logical, const QColor &from, const QColor &to, bool vertical);
    void gradientTriangle(const std::array<QPointF, 3> &logical, const std::array<QColor, 3> &colours);

    // Text at a logical reference point; dx are the logical advances of each character, when given. With
    // the glyph-index option, text holds glyph numbers of the selected font rather than letters.
    void textOut(QPointF reference, const QString &text, const QList<qreal> &dx, quint32 options,
                 const QRectF &rect);

    // Bitmaps: source pixels from image (top-down), drawn into the logical destination with a raster
    // operation. Without a source the operation combines the brush with what is there. An image with alpha,
    // or an opacity below 1, is blended over what is there instead.
    void drawBitmap(const QRectF &destination, const QImage &image, const QRectF &source, quint32 rop,
                    qreal opacity = 1);
    void patternBlt(const QRectF &destination, quint32 rop);

private:
    struct Dc
    {
        quint32 mapMode = gdi::MmText;
        QPointF windowOrg, viewportOrg;
        QSizeF windowExt{1, 1}, viewportExt{1, 1};
        QTransform world;
        MetafilePen pen;
        MetafileBrush brush;
        MetafileFont font;
        QList<QRgb> palette;
        quint32 textColour = 0, bkColour = 0xFFFFFF, bkMode = gdi::Opaque, fillMode = gdi::Alternate;
        quint32 textAlign = 0, rop2 = 13, arcDirection = gdi::CounterClockwise;
        QPointF current;
        std::optional<QRegion> clip; // image pixels; none is the whole picture
        bool inPath = false;
    };

    QTransform pageTransform() const;
    QTransform fullTransform() const { return m_dc.world * pageTransform() * m_base; }
    QColor colourOf(quint32 colourRef) const;
    QPen devicePen() const;
    QBrush deviceBrush() const;
    bool prepare(const QTransform &t);
    void drawShape(const QPainterPath &logical, bool closed);
    void drawDevicePath(QPainterPath shape, const QBrush &brush, const QPen &pen, int edges);
    QBrush brushByHandle(std::optional<quint32> handle);
    QPainterPath regionPath(const QList<QRectF> &logicalRects) const;
    void fillRegionPath(const QPainterPath &devicePath, const QBrush &brush);
    void drawPath(bool fill, bool stroke);
    void addToPath(const QPainterPath &logical, bool closedFigure);
    void continueFigure(const QPainterPath &logicalSegment);
    void applyClip();
    void combineClip(const QRegion &r, quint32 mode);
    QRegion imageRegion() const;
    qreal arcSweep(qreal from, qreal to, const QTransform &t) const;
    bool spend(const QRectF &deviceBounds, int edges = 0);
    void store(MetafileObject &slot, MetafileObject object);
    QString lettersForGlyphs(const QFont &font, const QString &glyphs);

    QPainter &m_painter;
    QTransform m_base;
    QSizeF m_pixelsPerMm;
    std::optional<QRectF> m_fixedViewport;
    Dc m_dc;
    std::vector<Dc> m_saved;
    std::vector<MetafileObject> m_objects;
    QPainterPath m_path; // image pixels
    bool m_figureOpen = false;
    int m_drawn = 0;
    bool m_canDrawText = false;
    qreal m_workLeft = 0; // pixels the remaining drawing may still cover
    qint64 m_patternPixels = 0; // of the brush patterns the object table holds
    QHash<QString, QHash<quint32, QChar>> m_glyphLetters; // by font: the letter each glyph stands for
};

// A font from offset: height, width, escapement, orientation and weight, each fieldBytes wide (2 in a
// Windows metafile, 4 in an enhanced one), then the italic, underline and strike-out bytes. The face name
// follows in each format's own characters: its player reads it.
MetafileObject fontAt(const RecordReader &r, qint64 offset, qint64 fieldBytes);

// count palette entries of four bytes (red, green, blue, flags) from offset; none when they reach past the
// record.
std::optional<MetafileObject> paletteAt(const RecordReader &r, qint64 offset, qint64 count);

// The start of a record: its type, and its length in bytes counting the start itself.
struct RecordHead
{
    quint32 type = 0;
    qint64 length = 0;
};

// Plays a file's records from at up to end, one by one through player, until the end record, a length that
// reaches past end, a record the player finds damaged, or the drawing's work running out. The player gives
// its format's framing: kHeadLength, the bytes every record starts with; kEndRecord, the type that ends the
// records; head(file, at), a record's type and length; and play(type, record), false for a damaged record.
template <typename Player>
MetafilePlayback playRecords(const RecordReader &file, qint64 at, qint64 end, Player &player,
                             const MetafileCanvas &canvas)
{
    MetafilePlayback result;
    while (file.has(at, Player::kHeadLength) && at + Player::kHeadLength <= end) {
        const RecordHead head = Player::head(file, at);
        if (head.length < Player::kHeadLength || head.length > end - at)
            break; // a length reaching past the file: the playback ends here
        if (head.type == Player::kEndRecord) {
            result.reachedEnd = true;
            break;
        }
        if (!player.play(head.type, file.sub(at, head.length)))
            break;
        if (canvas.exhausted()) {
            result.reachedEnd = true; // sound so far: what was drawn is shown
            break;
        }
        at += head.length;
    }
    result.drawn = canvas.drawnCount();
    return result;
}
