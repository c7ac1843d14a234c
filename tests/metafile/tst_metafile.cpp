// Tests of metafile backdrops: records written here are played, and the pixels show where they landed.
#include "backdrop/metafile/metafile.h"
#include "backdrop/metafile/bitmap.h"
#include "backdrop/picture.h"
#include "metafilewriter.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

using namespace mf;

namespace {

// Enhanced metafile record types.
enum : quint32 {
    // These are the values of a record's 32-bit type field. A record starts with this type and a
    // 32-bit length in bytes that counts itself and the type, so the payload given to add begins
    // at byte 8; the offsets worked out in the tests below rest on that.
    Polygon = 3, PolyPolygon16 = 91, Polygon16 = 86, SetWindowExtEx = 9, SetWindowOrgEx = 10,
    SetViewportExtEx = 11, SetViewportOrgEx = 12, SetMapMode = 17, SetBkMode = 18, SetPolyFillMode = 19,
    SetTextAlign = 22, SetTextColor = 24, SetBkColor = 25, MoveToEx = 27, ExcludeClipRect = 29,
    IntersectClipRect = 30, ScaleViewportExtEx = 31, SaveDc = 33, RestoreDc = 34, SetWorldTransform = 35,
    ModifyWorldTransform = 36, SelectObject = 37, CreatePen = 38, CreateBrushIndirect = 39, DeleteObject = 40,
    Ellipse = 42, Rectangle = 43, Pie = 47, LineTo = 54, BeginPath = 59, EndPath = 60, CloseFigure = 61,
    FillPath = 62, StrokePath = 64, SelectClipPath = 67, ExtSelectClipRgn = 75, BitBlt = 76, StretchBlt = 77, StretchDiBits = 81,
    ExtCreateFontIndirectW = 82, ExtTextOutW = 84, SmallTextOut = 108, CreateDibPatternBrushPt = 94, ExtCreatePen = 95,
    FillRgn = 71, FrameRgn = 72, PaintRgn = 74, MaskBlt = 78, SetDiBitsToDevice = 80, AlphaBlend = 114,
    TransparentBlt = 116, GradientFill = 118,
};
// The high bit marks a stock object rather than a slot of the file's handle table, so no create
// record is needed before selecting it. The cast is there because ints takes signed values and the
// number does not fit a positive qint32.
constexpr qint32 kNullPen = qint32(0x80000008);
// Colours in records hold red in the lowest byte and blue in the third, the reverse of QRgb, hence
// 0x0000FF for red.
constexpr qint32 kRed = 0x0000FF, kBlue = 0xFF0000;
constexpr quint32 kSrcCopy = 0x00CC0020;

// Windows metafile functions.
enum : quint16 {
    // Windows metafile records use 16-bit function numbers, and most fixed arguments are stored
    // last one first: a rectangle is given below as bottom, right, top, left.
    WSetWindowOrg = 0x020B, WSetWindowExt = 0x020C, WRectangle = 0x041B, WPolygon = 0x0324,
    WSelectObject = 0x012D, WCreateBrushIndirect = 0x02FC, WCreatePenIndirect = 0x02FA, WTextOut = 0x0521,
    WSetTextColor = 0x0209, WSetBkMode = 0x0102, WCreateFontIndirect = 0x02FB, WStretchDib = 0x0F43,
    WEllipse = 0x0418, WCreateRegion = 0x06FF, WSelectClipRegion = 0x012C, WFillRegion = 0x0228,
    WFrameRegion = 0x0429,
};

// Lets a float travel through ints, which writes 32-bit integers: the bits are copied, not the
// value converted. floatBits(2) is 0x40000000, where a cast would give 2.
qint32 floatBits(float f)
{
    qint32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

// A red brush and no pen, selected: shapes then fill exactly their area in red.
EmfWriter redFill()
{
    // Slot 1 is taken after this, so a test that adds objects of its own to this writer needs
    // another slot number. The null pen matters because the default pen would draw an outline
    // around the red area and disturb checks near its edges.
    EmfWriter w;
    w.add(CreateBrushIndirect, ints({1, 0, kRed, 0}));
    w.add(SelectObject, ints({1}));
    w.add(SelectObject, ints({kNullPen}));
    return w;
}

WmfWriter redWmfFill()
{
    WmfWriter w;
    // These create records carry no slot number: an object takes the lowest free slot. The order
    // here therefore fixes brush 0 and pen 1, and the next object a test creates becomes slot 2.
    w.add(WCreateBrushIndirect, shorts({0}) + ints({kRed}) + shorts({0})); // slot 0
    w.add(WSelectObject, {0});
    w.add(WCreatePenIndirect, shorts({5, 0, 0}) + ints({0})); // slot 1: the null pen
    w.add(WSelectObject, {1});
    return w;
}

bool isRed(QRgb c)
{
    // The limits leave room for slight rounding but not for a half-covered edge: red mixed evenly
    // with white has green and blue near 128, which passes neither this test nor isWhite. A check
    // placed on a soft edge thus fails whichever colour it asks for.
    return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
}
bool isWhite(QRgb c)
{
    // Tighter than the limits for red, so that a faint tint left by a shape's edge does not pass
    // for bare paper.
    return qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240;
}

QColor colourAt(const QImage &image, QPoint p)
{
    // For a null image or a point outside it, pixelColor gives an invalid colour. That equals no
    // real colour, not even black, so callers that compare the result without checking the image
    // first still fail properly.
    return image.pixelColor(p);
}

// The smallest rectangle holding every red pixel; empty when there is none.
QRect redBounds(const QImage &image)
{
    // A default QRect is null, and uniting it with another rectangle gives just that other one.
    // The first red pixel therefore sets the bounds; starting from a rectangle at 0,0 would drag
    // them to the corner.
    QRect r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isRed(image.pixel(x, y)))
                r |= QRect(x, y, 1, 1);
    return r;
}

// Gives a null image when the bytes are refused, which the callers turn into a test failure.
// Without a size the picture is drawn at its own, so pixel coordinates in the checks equal device
// coordinates of the records.
QImage imageOf(const QByteArray &bytes, bool enhanced, QSize size = QSize())
{
    const auto picture = loadMetafilePicture(bytes, enhanced);
    if (!picture)
        return {};
    return picture->imageFor(size.isEmpty() ? picture->size() : size);
}

struct PixelCheck
{
    // In pixels of the drawn image; it must lie inside, as verifyPixels reads it with no bounds
    // check of its own.
    QPoint at;
    // False asks for white paper, not merely for something other than red: a black or blue pixel
    // fails both ways.
    bool red;
};
using PixelChecks = QList<PixelCheck>;

// Red where the record should have drawn and white where it should not, with any failure named.
void verifyPixels(const QImage &image, const PixelChecks &checks)
{
    // A failing QVERIFY leaves just this function, not the test that called it. Statements after
    // the call still run, though the test is already recorded as failed.
    QVERIFY(!image.isNull());
    for (const PixelCheck &c : checks) {
        const QRgb pixel = image.pixel(c.at);
        const bool ok = c.red ? isRed(pixel) : isWhite(pixel);
        QVERIFY2(ok, qPrintable(QStringLiteral("(%1,%2) is %3, wanted %4")
                                    .arg(c.at.x())
                                    .arg(c.at.y())
                                    .arg(QColor(pixel).name(), c.red ? "red" : "white")));
    }
}

// Red just inside each corner of the rectangle and white just outside it.
PixelChecks rectChecks(const QRect &r)
{
    // Takes a QRect, whose right and bottom are the last pixels inside. For 48,24 to 143,71 the
    // top left corner gives red at 50,26 and white at 46,22, and the bottom right gives red at
    // 141,69 and white at 145,73.
    PixelChecks checks{{r.center(), true}};
    for (const QPoint &corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
        // Points from the corner into the rectangle, diagonally by two pixels. That distance
        // allows an edge to be one pixel off or softened, yet still catches a wrong scale or
        // origin. The rectangle must be at least five pixels each way for the points to stay
        // within it.
        const QPoint inward(corner.x() == r.left() ? 2 : -2, corner.y() == r.top() ? 2 : -2);
        checks << PixelCheck{corner + inward, true};
        const QPoint outside = corner - inward;
        // The bounds are those of a 192 by 96 picture, so this helper suits images of that size. A
        // rectangle starting at 0,0 would put the outside point at -2,-2, where there is no pixel
        // to read, and that point is left out.
        if (QRect(0, 0, 192, 96).contains(outside))
            checks << PixelCheck{outside, false};
    }
    return checks;
}

} // namespace

// Lets a data column hold the list and QFETCH take it out again. The macro specialises a Qt
// template, so it must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(PixelChecks)

class TestMetafile : public QObject
{
    Q_OBJECT
private slots:
    // QTest pairs slots by name: the one ending in _data runs first and fills a table, then its
    // partner runs once for each row. QFETCH looks columns up by name and type at run time, so a
    // column renamed or retyped in one of the two must be changed in the other as well.
    void emfMappingPlacesTheRectangle_data();
    void emfMappingPlacesTheRectangle();
    void emfShapes_data();
    void emfShapes();
    void penWidthFollowsTheMapping_data();
    void penWidthFollowsTheMapping();
    void emfTextStandsWhereAligned_data();
    void emfTextStandsWhereAligned();
    void emfBitmaps_data();
    void emfBitmaps();
    void bitmapsUnderAPixelTurnedOver();
    void emfBlendsShadingsAndRegions_data();
    void emfBlendsShadingsAndRegions();
    void runLengthBitmapBoundByItsBytes();
    void brushPatternsAreBounded();
    void wmfPictures_data();
    void wmfPictures();
    void sizeComesFromTheHeader_data();
    void sizeComesFromTheHeader();
    void drawnAtTheSizeShown();
    void notMetafilesFailAtLoad_data();
    void notMetafilesFailAtLoad();
    void damagedRecordEndsPlayback_data();
    void damagedRecordEndsPlayback();
    void everyCutAndDamagedByteIsSafe();
    void loadsThroughThePictureList();
    void shownMetafileOutlivesItsFile_data();
    void shownMetafileOutlivesItsFile();
};

void TestMetafile::emfMappingPlacesTheRectangle_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QRect>("expected");
    // The middle half of the 192 by 96 picture. Records give right and bottom as one past the last
    // pixel, 144 and 72, while the corners of a QRect are inclusive, 143 and 71.
    const QRect target(QPoint(48, 24), QPoint(143, 71));
    // The writer comes by value and gets its rectangle here, after the mapping records the row
    // added. The order matters: a mapping applies to the shapes that follow it.
    const auto row = [&](const char *name, EmfWriter w, QList<qint32> rect, QRect expected) {
        w.add(Rectangle, ints({rect[0], rect[1], rect[2], rect[3]}));
        QTest::newRow(name) << w.finish() << expected;
    };
    row("device units", redFill(), {48, 24, 144, 72}, target);
    // Window origin off, viewport origin on: 138 - 100 + 10 = 48 and 114 - 100 + 10 = 24 for the
    // top left, 234 - 100 + 10 = 144 and 162 - 100 + 10 = 72 for the bottom right.
    row("window and viewport origins",
        redFill().add(SetWindowOrgEx, ints({100, 100})).add(SetViewportOrgEx, ints({10, 10})), {138, 114, 234, 162},
        target);
    // Mode 8 scales the axes separately: 250 × 192 / 1000 = 48 across, but 250 × 96 / 1000 = 24
    // down. The extents take effect in this mode, so the mode is set before them.
    row("anisotropic extents",
        redFill().add(SetMapMode, ints({8})).add(SetWindowExtEx, ints({1000, 1000})).add(SetViewportExtEx, ints({192, 96})),
        {250, 250, 750, 750}, target);
    // Mode 7 uses one scale for both axes, the smaller of the two. 192/100 across and 96/100 down
    // become 0.96 for both, so 50 units end at pixel 48 each way and the last one filled is 47.
    row("isotropic keeps units square",
        redFill().add(SetMapMode, ints({7})).add(SetWindowExtEx, ints({100, 100})).add(SetViewportExtEx, ints({192, 96})),
        {0, 0, 50, 50}, QRect(QPoint(0, 0), QPoint(47, 47)));
    // The four numbers are multiplier and divisor across, then down. The 96 by 48 viewport becomes
    // 192 by 96, after which 25 of 100 units lie at 48 and 24, and 75 at 144 and 72.
    row("viewport extent scaled",
        redFill()
            .add(SetMapMode, ints({8}))
            .add(SetWindowExtEx, ints({100, 100}))
            .add(SetViewportExtEx, ints({96, 48}))
            .add(ScaleViewportExtEx, ints({2, 1, 2, 1})),
        {25, 25, 75, 75}, target);
    // Hundredths of a millimetre counting upwards from a viewport origin at the bottom edge.
    row("hi-metric counts upwards", redFill().add(SetMapMode, ints({3})).add(SetViewportOrgEx, ints({0, 96})),
        {1270, 1270, 2540, 2540}, QRect(QPoint(48, 0), QPoint(95, 47)));
    // The six values are the matrix row by row, then the shift: x becomes 2x + 10 and y becomes 2y
    // + 5. So 10,5 goes to 30,15, and 40,30 goes to 90,65, whose last filled pixel is 89,64.
    row("world transform",
        redFill().add(SetWorldTransform, ints({floatBits(2), 0, 0, floatBits(2), floatBits(10), floatBits(5)})),
        {10, 5, 40, 30}, QRect(QPoint(30, 15), QPoint(89, 64)));
    // The new transform acts before the one in force: halve, then move right.
    row("world transform multiplied on the left",
        redFill()
            .add(SetWorldTransform, ints({floatBits(1), 0, 0, floatBits(1), floatBits(100), 0}))
            .add(ModifyWorldTransform, ints({floatBits(0.5), 0, 0, floatBits(0.5), 0, 0, 2})),
        {0, 0, 80, 80}, QRect(QPoint(100, 0), QPoint(139, 39)));
    // The -1 counts back from the current state, to the latest save. Were the window origin kept,
    // the rectangle would start at 48 - 1000 = -952 and miss the picture entirely.
    row("restored context drops the saved change",
        redFill().add(SaveDc, {}).add(SetWindowOrgEx, ints({1000, 1000})).add(RestoreDc, ints({-1})),
        {48, 24, 144, 72}, target);
    // The frame need not start at zero: its top left corner is the picture's.
    EmfWriter shifted = redFill();
    // The frame given to finish is in hundredths of a millimetre: 2540 is an inch, 96 pixels here.
    // With its corner at 96,96, a rectangle moved by the same 96 must land on the usual target.
    shifted.add(Rectangle, ints({48 + 96, 24 + 96, 144 + 96, 72 + 96}));
    QTest::newRow("frame away from the origin")
        << shifted.finish(QRect(QPoint(2540, 2540), QPoint(2540 + 5080, 2540 + 2540))) << target;
}

void TestMetafile::emfMappingPlacesTheRectangle()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QRect, expected);
    const QImage image = imageOf(bytes, true);
    // Compared before the pixels are read, since rectChecks places its points for exactly this
    // size.
    QCOMPARE(image.size(), QSize(192, 96));
    verifyPixels(image, rectChecks(expected));
}

void TestMetafile::emfShapes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<PixelChecks>("checks");

    // The payload is four bounds values, the point count, then the points as 16-bit pairs. The two
    // white points lie inside the triangle's bounding box but beside its sloping sides, so filling
    // the box instead of the shape would be caught.
    QTest::newRow("polygon") << redFill()
                                    .add(Polygon16, ints({0, 0, 0, 0, 3}) + shorts({20, 80, 100, 10, 180, 80}))
                                    .finish()
                             << PixelChecks{{{100, 60}, true}, {{25, 15}, false}, {{175, 15}, false}};
    QTest::newRow("polygon, 32-bit points")
        << redFill().add(Polygon, ints({0, 0, 0, 0, 3, 20, 80, 100, 10, 180, 80})).finish()
        << PixelChecks{{{100, 60}, true}, {{25, 15}, false}};
    // Centre 100,50 with radii 60 and 40. The corners of the box at 42,12 and 158,88 stay white,
    // while 43,50, three pixels from the leftmost point, must be red: together they tell an
    // ellipse from a rectangle and from a smaller shape.
    QTest::newRow("ellipse") << redFill().add(Ellipse, ints({40, 10, 160, 90})).finish()
                             << PixelChecks{{{100, 50}, true}, {{42, 12}, false}, {{158, 88}, false}, {{43, 50}, true}};
    // After the bounds come the number of polygons, 2, the points in total, 8, and the points of
    // each, 4 and 4. Both squares run in the same direction, which is what makes the two fill
    // modes differ at the centre.
    const QByteArray rings = ints({0, 0, 0, 0, 2, 8, 4, 4})
        + shorts({10, 10, 90, 10, 90, 90, 10, 90, 30, 30, 70, 30, 70, 70, 30, 70});
    // In the default alternating mode a ray from 50,50 crosses two outlines, an even number, so
    // the inner square stays empty.
    QTest::newRow("poly-polygon leaves a hole") << redFill().add(PolyPolygon16, rings).finish()
                                                << PixelChecks{{{20, 20}, true}, {{50, 50}, false}};
    // Mode 2 counts direction instead: both outlines wind the same way round 50,50, giving 2
    // rather than 0, so the point is filled. With the inner square reversed the sum would be 0 and
    // the hole would return.
    QTest::newRow("winding fill fills the hole")
        << redFill().add(SetPolyFillMode, ints({2})).add(PolyPolygon16, rings).finish()
        << PixelChecks{{{20, 20}, true}, {{50, 50}, true}};
    // From three o'clock counter-clockwise to twelve: the upper right quarter.
    QTest::newRow("pie") << redFill().add(Pie, ints({20, 0, 116, 96, 116, 48, 68, 0})).finish()
                         << PixelChecks{{{85, 30}, true}, {{50, 70}, false}, {{50, 30}, false}, {{85, 70}, false}};
    // Between BeginPath and EndPath the lines are collected rather than drawn, and FillPath paints
    // the result with the selected brush. The triangle 10,10 to 60,10 to 60,60 holds 50,20 above
    // its diagonal, while 20,50 lies below it.
    QTest::newRow("filled path")
        << redFill()
               .add(BeginPath, {})
               .add(MoveToEx, ints({10, 10}))
               .add(LineTo, ints({60, 10}))
               .add(LineTo, ints({60, 60}))
               .add(CloseFigure, {})
               .add(EndPath, {})
               .add(FillPath, ints({0, 0, 0, 0}))
               .finish()
        << PixelChecks{{{50, 20}, true}, {{20, 50}, false}};
    // This starts from a plain writer, because redFill selects the null pen. Ten units wide around
    // y 48, the ink covers about 43 to 53, so 45 is red and 30 is not. The round cap reaches five
    // pixels left of x 10, which leaves x 2 white.
    QTest::newRow("thick pen line")
        << EmfWriter()
               .add(CreatePen, ints({2, 0, 10, 0, kRed}))
               .add(SelectObject, ints({2}))
               .add(MoveToEx, ints({10, 48}))
               .add(LineTo, ints({180, 48}))
               .finish()
        << PixelChecks{{{100, 48}, true}, {{100, 45}, true}, {{100, 30}, false}, {{2, 48}, false}};
    // The rectangle covers the whole picture, so the white point on the right can be explained by
    // the clip alone. The next rows use the same arrangement.
    QTest::newRow("clipped to a rectangle")
        << redFill().add(IntersectClipRect, ints({0, 0, 96, 96})).add(Rectangle, ints({0, 0, 192, 96})).finish()
        << PixelChecks{{{50, 50}, true}, {{150, 50}, false}};
    QTest::newRow("rectangle cut out of the clip")
        << redFill().add(ExcludeClipRect, ints({0, 0, 96, 96})).add(Rectangle, ints({0, 0, 192, 96})).finish()
        << PixelChecks{{{50, 50}, false}, {{150, 50}, true}};
    // A region size of 0 with mode 5, replace, removes the clip altogether. Taking it for a region
    // with nothing in it would hide the rectangle instead.
    QTest::newRow("clip reset by an empty region")
        << redFill()
               .add(IntersectClipRect, ints({0, 0, 96, 96}))
               .add(ExtSelectClipRgn, ints({0, 5}))
               .add(Rectangle, ints({0, 0, 192, 96}))
               .finish()
        << PixelChecks{{{50, 50}, true}, {{150, 50}, true}};
    // The path becomes a clip and is not painted. It is the triangle where x + y is less than 96:
    // 20,20 is inside, while 80,80 has a sum of 160 and is cut off. The mode 5 replaces whatever
    // clip there was.
    QTest::newRow("clipped to a path")
        << redFill()
               .add(BeginPath, {})
               .add(Polygon16, ints({0, 0, 0, 0, 3}) + shorts({0, 0, 96, 0, 0, 96}))
               .add(EndPath, {})
               .add(SelectClipPath, ints({5}))
               .add(Rectangle, ints({0, 0, 192, 96}))
               .finish()
        << PixelChecks{{{20, 20}, true}, {{80, 80}, false}, {{150, 50}, false}};
    // The 64 bytes are a 32-byte header and two rectangles of 16 bytes. The points 80,20 and 50,60
    // lie inside the bounds 0,0 to 192,96 but in neither rectangle, so a clip taken from the
    // bounds alone would fail.
    QTest::newRow("clip region of two bands")
        << redFill()
               .add(ExtSelectClipRgn, ints({64, 5, 32, 1, 2, 32, 0, 0, 192, 96, 0, 0, 50, 30, 100, 40, 192, 96}))
               .add(Rectangle, ints({0, 0, 192, 96}))
               .finish()
        << PixelChecks{{{20, 20}, true}, {{80, 20}, false}, {{150, 60}, true}, {{50, 60}, false}};
    // The clip is part of the state that SaveDc keeps, so the right half can be painted again once
    // it is restored.
    QTest::newRow("clip restored with the context")
        << redFill()
               .add(SaveDc, {})
               .add(IntersectClipRect, ints({0, 0, 96, 96}))
               .add(RestoreDc, ints({-1}))
               .add(Rectangle, ints({0, 0, 192, 96}))
               .finish()
        << PixelChecks{{{150, 50}, true}};
    // A deleted brush stays in use while selected; a stock null brush draws nothing.
    QTest::newRow("stock null brush")
        << redFill()
               .add(Rectangle, ints({0, 0, 4, 4}))
               .add(SelectObject, ints({qint32(0x80000005)}))
               .add(Rectangle, ints({0, 0, 192, 96}))
               .finish()
        << PixelChecks{{{50, 50}, false}};
    QTest::newRow("selected brush outlives its deletion")
        << redFill().add(DeleteObject, ints({1})).add(Rectangle, ints({0, 0, 192, 96})).finish()
        << PixelChecks{{{50, 50}, true}};
    // The header's table has 16 handles (and the file far fewer records): slot 12 is in it, slot 20 is not.
    QTest::newRow("brush in the header's last slots")
        << EmfWriter()
               .add(CreateBrushIndirect, ints({12, 0, kRed, 0}))
               .add(SelectObject, ints({12}))
               .add(Rectangle, ints({0, 0, 192, 96}))
               .finish()
        << PixelChecks{{{50, 50}, true}};
    // The create record and the selection both name a slot the table lacks, so the default white
    // brush stays in force. The null pen is deliberately not selected here: the default pen's
    // outline gives the picture something to show, without which it would be refused at load.
    QTest::newRow("brush past the header's handles")
        << EmfWriter()
               .add(CreateBrushIndirect, ints({20, 0, kRed, 0}))
               .add(SelectObject, ints({20}))
               .add(Rectangle, ints({0, 0, 192, 96}))
               .finish()
        << PixelChecks{{{50, 50}, false}};
    // Too small to cover a pixel centre when the picture is first tried small: shown all the same.
    QTest::newRow("one pixel") << redFill().add(Rectangle, ints({99, 48, 100, 49})).finish()
                               << PixelChecks{{{99, 48}, true}, {{101, 48}, false}};
    // The record is stepped over by its length. That is unlike a known record with impossible
    // contents, which ends playback, as damagedRecordEndsPlayback shows.
    QTest::newRow("unknown records are passed over")
        << redFill().add(4242, ints({1, 2, 3})).add(Rectangle, ints({0, 0, 192, 96})).finish()
        << PixelChecks{{{50, 50}, true}};
}

void TestMetafile::emfShapes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(PixelChecks, checks);
    verifyPixels(imageOf(bytes, true), checks);
}

// A red line across the middle of the picture, from x 48 to 144 in pixels, with the given pen selected and
// the mapping set up by the records before it.
static QByteArray lineWithPen(EmfWriter w, const QByteArray &penRecord, quint32 penType, QTransform logicalPerPixel,
                              bool asPath = false)
{
    // The pen records handed in all create slot 1, which the next record selects. The writer must
    // hold no other object in that slot.
    w.add(penType, penRecord);
    w.add(SelectObject, ints({1}));
    // The transform goes backwards, from pixels to logical units, so that the line lands in the
    // same place under each mapping: at ten units to the pixel 48 becomes 480, and with a doubling
    // world transform it becomes 24.
    const QPointF from = logicalPerPixel.map(QPointF(48, 48)), to = logicalPerPixel.map(QPointF(144, 48));
    if (asPath)
        w.add(BeginPath, {});
    w.add(MoveToEx, ints({qRound(from.x()), qRound(from.y())}));
    w.add(LineTo, ints({qRound(to.x()), qRound(to.y())}));
    // StrokePath is what draws here; inside the path the line was just recorded. The pen width
    // must come out the same by this route as for a line drawn directly.
    if (asPath)
        w.add(EndPath, {}).add(StrokePath, ints({0, 0, 0, 0}));
    return w.finish();
}

void TestMetafile::penWidthFollowsTheMapping_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("thickness"); // pixels across the line
    QTest::addColumn<int>("left");      // where the line's ink starts: its cap shows here
    QTest::addColumn<int>("zoom");      // the picture is shown this many times its own size

    // The payload is slot, style, width, a second width value left at 0, and colour.
    const auto createPen = [](qint32 style, qint32 width) { return ints({1, style, width, 0, kRed}); };
    // The four zeros after the slot are the sizes and offsets of a pattern bitmap that is not
    // there. Then come style, width, brush style, colour, hatch, and a count of 0 custom dash
    // lengths.
    const auto extPen = [](qint32 style, qint32 width) { return ints({1, 0, 0, 0, 0, style, width, 0, kRed, 0, 0}); };
    // These are bits of the style value and are combined with or. Without the geometric bit the
    // pen is cosmetic, and with no cap bit the ends are round.
    constexpr qint32 kGeometric = 0x10000, kFlatCap = 0x200, kSquareCap = 0x100;
    // Ten logical units to the pixel.
    const EmfWriter tenth = EmfWriter()
                                .add(SetMapMode, ints({8}))
                                .add(SetWindowExtEx, ints({1920, 960}))
                                .add(SetViewportExtEx, ints({192, 96}));
    const QTransform toTenth = QTransform::fromScale(10, 10);
    // Two pixels to the logical unit, by the world transform.
    const EmfWriter doubled =
        EmfWriter().add(SetWorldTransform, ints({floatBits(2), 0, 0, floatBits(2), 0, 0}));
    // The inverse of the doubling: pixel 48 is written as logical 24.
    const QTransform toDoubled = QTransform::fromScale(0.5, 0.5);

    // A pen's width in logical units is drawn through every scaling between them and the picture.
    QTest::newRow("20 units at a tenth") << lineWithPen(tenth, createPen(0, 20), CreatePen, toTenth) << 2 << 47 << 1;
    // 20 units become 40 pixels. The round cap reaches half of that past the end point, so the ink
    // starts at 48 - 20 = 28.
    QTest::newRow("20 units doubled by the world transform")
        << lineWithPen(doubled, createPen(0, 20), CreatePen, toDoubled) << 40 << 28 << 1;
    // Both scalings count: 20 units doubled and then divided by ten are 4 pixels, with the cap
    // starting at 48 - 2 = 46. A pixel is therefore 5 units, and the start is written as 240,
    // which goes to 480 and then to 48.
    QTest::newRow("a tenth, then doubled")
        << lineWithPen(EmfWriter(tenth).add(SetWorldTransform, ints({floatBits(2), 0, 0, floatBits(2), 0, 0})),
                       createPen(0, 20), CreatePen, QTransform::fromScale(5, 5))
        << 4 << 46 << 1;
    QTest::newRow("geometric pen at a tenth")
        << lineWithPen(tenth, extPen(kGeometric, 20), ExtCreatePen, toTenth) << 2 << 47 << 1;
    // The last argument sends the line through a path; the expected numbers equal those of the
    // direct line.
    QTest::newRow("stroked path at a tenth")
        << lineWithPen(tenth, createPen(0, 20), CreatePen, toTenth, true) << 2 << 47 << 1;
    QTest::newRow("stroked path doubled")
        << lineWithPen(doubled, createPen(0, 20), CreatePen, toDoubled, true) << 40 << 28 << 1;
    // A cosmetic pen is one pixel whatever the mapping.
    QTest::newRow("cosmetic pen doubled") << lineWithPen(doubled, extPen(0, 1), ExtCreatePen, toDoubled) << 1 << 48 << 1;
    // Width 0 means one pixel under any mapping, even for a pen style that otherwise scales, and a
    // line that thin has no visible cap, so it starts at 48.
    QTest::newRow("zero width doubled") << lineWithPen(doubled, createPen(0, 0), CreatePen, toDoubled) << 1 << 48 << 1;
    // A pen thinner than a pixel of the device the picture was made for is one such pixel, stretched with it.
    QTest::newRow("under a pixel where made, shown four times larger")
        << lineWithPen(tenth, createPen(0, 2), CreatePen, toTenth) << 4 << 190 << 4;
    // Width 0 stays one pixel even when the picture is enlarged, starting at 48 × 4 = 192. The row
    // before has width 2, which is a fifth of a pixel, raised to one and then enlarged to four,
    // with its cap two pixels out at 190.
    QTest::newRow("no width, shown four times larger")
        << lineWithPen(tenth, createPen(0, 0), CreatePen, toTenth) << 1 << 192 << 4;
    // Ends as the pen's style asks: round (the default) and square reach half the width past the end point.
    QTest::newRow("flat cap") << lineWithPen(doubled, extPen(kGeometric | kFlatCap, 20), ExtCreatePen, toDoubled)
                              << 40 << 48 << 1;
    // Reaches as far as the round cap, 20 pixels, to 28; the flat cap stops at 48. The difference
    // is far beyond the tolerance used by the test.
    QTest::newRow("square cap") << lineWithPen(doubled, extPen(kGeometric | kSquareCap, 20), ExtCreatePen, toDoubled)
                                << 40 << 28 << 1;
}

void TestMetafile::penWidthFollowsTheMapping()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, thickness);
    QFETCH(int, left);
    QFETCH(int, zoom);
    const QImage image = imageOf(bytes, true, QSize(192, 96) * zoom);
    QVERIFY(!image.isNull());
    // Counts red pixels down one column at the middle of the line, 96 × zoom, which is well clear
    // of both caps. The count includes red anywhere in the column, so stray ink would also spoil
    // it.
    int across = 0;
    for (int y = 0; y < image.height(); ++y)
        across += isRed(image.pixel(96 * zoom, y)) ? 1 : 0;
    // Walks along the line's own row from the left edge. With no red at all it stops at the image
    // width, which then fails the comparison below instead of reading outside the row.
    int first = 0;
    while (first < image.width() && !isRed(image.pixel(first, 48 * zoom)))
        ++first;
    const QString what = QStringLiteral("%1 pixels across, ink from x %2").arg(across).arg(first);
    // One pixel must match exactly; 2 or 4 may be off by one, and 40 by four, a tenth of its
    // width.
    QVERIFY2(qAbs(across - thickness) <= std::max(thickness > 1 ? 1 : 0, thickness / 10), qPrintable(what));
    QVERIFY2(qAbs(first - left) <= 2, qPrintable(what));
}

// A line of red text in a 40-pixel font at (x, y) with the given alignment.
static QByteArray textMetafile(qint32 align, qint32 x, qint32 y, bool opaque,
                               const QString &face = QStringLiteral("Liberation Sans"), bool glyphIndexes = false,
                               bool smallText = false)
{
    QString text = QStringLiteral("HELLO");
    if (glyphIndexes) {
        // The glyph numbers of the letters in the font named, as a program that shapes its own text writes them.
        const QRawFont raw = QRawFont::fromFont(QFont(QStringLiteral("Liberation Sans"), 40));
        // A glyph number is stored as one 16-bit unit, just where a letter would stand, so the
        // record layout below is unchanged. The numbers are taken from Liberation Sans whatever
        // face is named, which lets a test pair real numbers with a font that is not installed.
        QString glyphs;
        for (quint32 g : raw.glyphIndexesForString(text))
            glyphs.append(QChar(char16_t(g)));
        text = glyphs;
    }
    // Slot 3, then height, width, two angles and weight 700, which is bold. The negative height
    // asks for letters on a 40-unit em rather than a 40-unit line. The eight zero bytes are the
    // italic, character set and similar one-byte fields.
    QByteArray font = ints({3, -40, 0, 0, 0, 700}) + QByteArray(8, '\0');
    // The face name has a fixed field of 32 two-byte characters, filled up with zeros; a shorter
    // one would shift whatever follows it.
    font += padded(utf16(face), 64).leftJustified(64, '\0');
    // Offsets count from the start of the record: 8 bytes of type and length, 7 values in the
    // first group and 10 in the second make 8 + 28 + 40 = 76.
    const qint32 offString = 76;
    // Five characters take 10 bytes and are padded to 12, so the advances start at 88 on a
    // four-byte boundary. A text of more than six letters would need a larger step here.
    const qint32 offDx = offString + 12;
    QByteArray fields = ints({0, 0, 0, 0, 1, 0, 0});
    // Reference point, character count, offset of the string, options, an unused rectangle, offset
    // of the advances. Option 0x10 says that the string holds glyph numbers instead of letters.
    fields += ints({x, y, qint32(text.size()), offString, glyphIndexes ? 0x10 : 0, 0, 0, 0, 0, offDx});
    fields += padded(utf16(text), 4);
    EmfWriter w;
    w.add(ExtCreateFontIndirectW, font);
    w.add(SelectObject, ints({3}));
    w.add(SetTextColor, ints({kRed}));
    w.add(SetBkColor, ints({kBlue}));
    // Mode 2 paints the background colour behind the letters and mode 1 leaves the paper. Colour,
    // mode and alignment are state, so these records have to precede the text record.
    w.add(SetBkMode, ints({opaque ? 2 : 1}));
    w.add(SetTextAlign, ints({align}));
    // The options 0x300 say that letters are single bytes and that no rectangle follows, so the
    // text begins right after the seventh value.
    if (smallText) // no advances, no rectangle, one byte a letter: the letters' own widths
        w.add(SmallTextOut, ints({x, y, 5, 0x300, 1, 0, 0}) + QByteArray("HELLO"));
    else
        w.add(ExtTextOutW, fields + ints({30, 30, 30, 30, 30}));
    return w.finish();
}

void TestMetafile::emfTextStandsWhereAligned_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("horizontal"); // -1: the letters start at x; 0: centred on it; 1: they end at it
    QTest::addColumn<int>("x");
    // The range is given in image rows and is wide for the top and bottom alignments, where the
    // baseline depends on the font's own ascent and descent, but narrow for baseline alignment,
    // where the feet stand on y itself.
    QTest::addColumn<int>("inkBottomMin"); // where the letters' feet may stand, from the alignment
    QTest::addColumn<int>("inkBottomMax");
    QTest::addColumn<bool>("blueBehind");
    // Five letters advanced 30 units each in a 40-pixel font: a line 150 pixels long.
    QTest::newRow("left, top") << textMetafile(0, 20, 10, false) << -1 << 20 << 10 + 30 << 10 + 40 << false;
    // Alignment 2 puts the reference point at the right end, so the 150-pixel line runs from about
    // 30 to 180.
    QTest::newRow("right, top") << textMetafile(2, 180, 10, false) << 1 << 180 << 10 + 30 << 10 + 40 << false;
    // 6 centres the line on x and 24 puts the baseline at y, so the feet must stand within a pixel
    // or two of 60.
    QTest::newRow("centre, baseline") << textMetafile(6 | 24, 96, 60, false) << 0 << 96 << 59 << 62 << false;
    // 8 puts the bottom of the line at y 90. The letters have no descenders, so their feet stand
    // higher by the font's descent, somewhere from 76 to 86. This row alone has opaque mode, and
    // so expects blue.
    QTest::newRow("left, bottom, opaque") << textMetafile(8, 20, 90, true) << -1 << 20 << 90 - 14 << 90 - 4 << true;
    QTest::newRow("short form, left, top")
        << textMetafile(0, 20, 10, false, QStringLiteral("Liberation Sans"), false, true) << -1 << 20 << 10 + 30
        << 10 + 40 << false;
    // Expects what the same word gives when written as letters; numbers read as character codes
    // would show other shapes or none.
    QTest::newRow("glyph numbers, left, top")
        << textMetafile(0, 20, 10, false, QStringLiteral("Liberation Sans"), true) << -1 << 20 << 10 + 30 << 10 + 40
        << false;
}

void TestMetafile::emfTextStandsWhereAligned()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, horizontal);
    QFETCH(int, x);
    QFETCH(int, inkBottomMin);
    QFETCH(int, inkBottomMax);
    QFETCH(bool, blueBehind);
    const QImage image = imageOf(bytes, true);
    QVERIFY(!image.isNull());
    const QRect red = redBounds(image);
    const QString where = QStringLiteral("red at %1,%2 %3x%4").arg(red.x()).arg(red.y()).arg(red.width()).arg(red.height());
    // Capitals of 40 pixels stand about 29 high; the advances make the line 150 long, the letters' own widths
    // (in the short form) about 130.
    QVERIFY2(red.width() > 120 && red.width() < 165 && red.height() > 24 && red.height() < 36, qPrintable(where));
    // Picks the side of the ink that the alignment pins to x; the far side depends on the letter
    // widths.
    const int edge = horizontal < 0 ? red.left() : horizontal > 0 ? red.right() : red.center().x();
    // Five pixels allow for the gap between a letter's ink and the edges of its advance.
    QVERIFY2(qAbs(edge - x) <= 5, qPrintable(where));
    QVERIFY2(red.bottom() >= inkBottomMin && red.bottom() <= inkBottomMax, qPrintable(where));
    // Looks just within the bounds of the red ink, where an opaque background must show between
    // the letters. The colour has to be pure blue, so the purple of a softened letter edge does
    // not count, and both loops stop at the first hit.
    bool blue = false;
    for (int y = red.top(); y <= red.bottom() && !blue; ++y)
        for (int xx = red.left(); xx <= red.right() && !blue; ++xx)
            blue = image.pixelColor(xx, y) == QColor(Qt::blue);
    QCOMPARE(blue, blueBehind);
}

void TestMetafile::emfBitmaps_data()
{
    // No column for the expected colours: each row must show the same four quarters, however the
    // bitmap was stored or copied.
    QTest::addColumn<QByteArray>("bytes");
    // Four different colours expose a picture that is mirrored or upside down. Exchanged red and
    // blue would show as well: the top left blue would turn red, and the yellow beside it cyan.
    const QList<QList<QRgb>> quarters{{qRgb(0, 0, 255), qRgb(255, 255, 0)}, {qRgb(255, 0, 0), qRgb(0, 255, 0)}};
    // StretchDIBits over the whole picture: destination, source, offsets, usage, operation, destination size.
    const auto stretchDiBits = [](const Dib &d) {
        // The 18 values of the payload and the 8 bytes before them make 80; the bitmap header
        // follows there, and the pixels directly after it.
        const qint32 offBmi = 80, offBits = 80 + qint32(d.info.size());
        return EmfWriter()
            .add(StretchDiBits, ints({0, 0, 191, 95, 0, 0, 0, 0, 2, 2, offBmi, qint32(d.info.size()), offBits,
                                      qint32(d.bits.size()), 0, qint32(kSrcCopy), 192, 96})
                                    + d.info + d.bits)
            .finish();
    };
    // Bitmaps hold their bottom row first unless the height in the header is negative. Together
    // with the next row this checks that both orders end up the same way round.
    QTest::newRow("24-bit, bottom-up rows") << stretchDiBits(makeDib(quarters, 24));
    QTest::newRow("24-bit, top-down rows") << stretchDiBits(makeDib(quarters, 24, true));
    QTest::newRow("8-bit with colour table") << stretchDiBits(makeDib(quarters, 8));
    QTest::newRow("32-bit") << stretchDiBits(makeDib(quarters, 32));

    const Dib d = makeDib(quarters, 24);
    // 25 values and the 8 bytes before them: 25 × 4 + 8 = 108. StretchBlt carries a transform for
    // the source and, at its end, the source size.
    const qint32 offBmi = 108, offBits = 108 + qint32(d.info.size());
    QByteArray stretchBlt = ints({0, 0, 191, 95, 0, 0, 192, 96, qint32(kSrcCopy), 0, 0});
    // The source transform, here the identity, then a background colour and the colour table
    // usage.
    stretchBlt += ints({floatBits(1), 0, 0, floatBits(1), 0, 0, 0, 0});
    stretchBlt += ints({offBmi, qint32(d.info.size()), offBits, qint32(d.bits.size()), 2, 2}) + d.info + d.bits;
    QTest::newRow("stretch blt") << EmfWriter().add(StretchBlt, stretchBlt).finish();

    // A bitmap copied at its own size, then scaled by the mapping to fill the picture.
    const Dib big = makeDib(QList<QList<QRgb>>(48, QList<QRgb>(24, qRgb(0, 0, 255)) + QList<QRgb>(24, qRgb(255, 255, 0)))
                                + QList<QList<QRgb>>(48, QList<QRgb>(24, qRgb(255, 0, 0)) + QList<QRgb>(24, qRgb(0, 255, 0))),
                            24);
    // BitBlt has no source size, so its fixed part is two values shorter: 23 × 4 + 8 = 100.
    const qint32 bigBmi = 100, bigBits = 100 + qint32(big.info.size());
    QByteArray bitBlt = ints({0, 0, 191, 95, 0, 0, 48, 96, qint32(kSrcCopy), 0, 0});
    bitBlt += ints({floatBits(1), 0, 0, floatBits(1), 0, 0, 0, 0});
    bitBlt += ints({bigBmi, qint32(big.info.size()), bigBits, qint32(big.bits.size())}) + big.info + big.bits;
    // The bitmap is 48 by 96 and is copied to 48 by 96 units; the window of 48 units on 192 pixels
    // then widens it four times. The size of the copy is thus in logical units, not pixels.
    QTest::newRow("bit blt")
        << EmfWriter()
               .add(SetMapMode, ints({8}))
               .add(SetWindowExtEx, ints({48, 96}))
               .add(SetViewportExtEx, ints({192, 96}))
               .add(BitBlt, bitBlt)
               .finish();
}

void TestMetafile::emfBitmaps()
{
    QFETCH(QByteArray, bytes);
    const QImage image = imageOf(bytes, true);
    QVERIFY(!image.isNull());
    // The four points are the centres of the quarters, as far as possible from the seams, so that
    // smoothing across a seam does not reach them and exact colours can be asked for.
    QCOMPARE(colourAt(image, {48, 24}), QColor(0, 0, 255));
    QCOMPARE(colourAt(image, {144, 24}), QColor(255, 255, 0));
    QCOMPARE(colourAt(image, {48, 72}), QColor(255, 0, 0));
    QCOMPARE(colourAt(image, {144, 72}), QColor(0, 255, 0));
}

// Small bitmaps that land on less than a pixel each under a mapping that turns the picture upside down, as a
// chart program's markers do in a picture shown small: Qt's own scaled drawing read outside them and brought
// the program down. Each is still drawn where it belongs once the picture is shown large.
void TestMetafile::bitmapsUnderAPixelTurnedOver()
{
    const Dib d = makeDib(QList<QList<QRgb>>(7, QList<QRgb>(5, qRgb(255, 0, 0))), 24);
    EmfWriter w;
    // Maps y to 96 - 0.019y, so y 0 is the bottom edge and heights grow upwards. A marker of 83 by
    // 116 units is about 1.6 by 2.2 pixels at the picture's own size, and a third of that when
    // shown at 64 by 32.
    w.add(SetWorldTransform, ints({floatBits(0.019f), 0, 0, floatBits(-0.019f), 0, floatBits(96)}));
    const qint32 offBmi = 80, offBits = 80 + qint32(d.info.size());
    // Steps of 97 are less than the marker height of 116, so the 52 markers overlap into one
    // column running from the bottom of the picture to its top.
    for (qint32 y = 0; y < 5000; y += 97)
        w.add(StretchDiBits, ints({0, 0, 191, 95, 3022, y, 0, 0, 5, 7, offBmi, qint32(d.info.size()), offBits,
                                   qint32(d.bits.size()), 0, qint32(kSrcCopy), 83, 116})
                                 + d.info + d.bits);
    const auto picture = loadMetafilePicture(w.finish(), true);
    QVERIFY(picture);
    // One size smaller than the picture, its own, and one with other proportions and odd numbers.
    // At these sizes it is enough that drawing ends with an image; positions are checked on the
    // large one.
    for (const QSize size : {QSize(64, 32), QSize(192, 96), QSize(97, 61)})
        QVERIFY(!picture->imageFor(size).isNull());
    // Ten pixels to the picture's pixel: the markers span x 574 to 590, the first of them the bottom 22 rows.
    const QImage large = picture->imageFor(QSize(1920, 960));
    // x 582 is the middle of the column, and y 950 lies within the first marker, which covers
    // about 938 to 960. The two white points stand four pixels outside the column on either side.
    QVERIFY(isRed(large.pixel(582, 950)));
    QVERIFY(isWhite(large.pixel(594, 950)));
    QVERIFY(isWhite(large.pixel(570, 950)));
}

// A region of rectangles in logical units: its 32-byte header, then the rectangles.
static QByteArray regionData(const QList<QRect> &rects)
{
    // Header size, type 1 for rectangles, their count and total bytes at 16 each, then the bounds.
    // One rectangle makes 48 bytes and two make 64, the sizes the region records below must
    // announce.
    QByteArray r = ints({32, 1, qint32(rects.size()), qint32(rects.size() * 16), 0, 0, 192, 96});
    // Region rectangles end one past the last pixel, hence the added 1: QRect(0, 0, 96, 96) has
    // right 95 and is written as 96.
    for (const QRect &rect : rects)
        r += ints({rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1});
    return r;
}

void TestMetafile::emfBlendsShadingsAndRegions_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<PixelChecks>("checks");
    const PixelChecks leftHalf{{{48, 48}, true}, {{150, 48}, false}};
    const QRgb red = qRgb(255, 0, 0), white = qRgb(255, 255, 255), green = qRgb(0, 255, 0);
    // The stretched copy's layout: destination, the blend or colour in the operation's place, source corner,
    // its transform, then the bitmap and the source size.
    const auto blendRecord = [](qint32 operation, const Dib &d, QRect dest, QSize source) {
        // The same 25 values as for a stretched copy, so the bitmap again starts at 108.
        const qint32 offBmi = 108, offBits = 108 + qint32(d.info.size());
        return ints({0, 0, 191, 95, dest.x(), dest.y(), dest.width(), dest.height(), operation, 0, 0,
                     floatBits(1), 0, 0, floatBits(1), 0, 0, 0, 0, offBmi, qint32(d.info.size()), offBits,
                     qint32(d.bits.size()), source.width(), source.height()})
            + d.info + d.bits;
    };
    // Byte by byte from the lowest: operation 0, flags 0, overall opacity 255, and 0 for no alpha
    // in the pixels. Setting bit 24 asks for the alpha of each pixel in addition.
    const qint32 opaqueBlend = 255 << 16;
    QTest::newRow("alpha blend, opaque")
        << EmfWriter().add(AlphaBlend, blendRecord(opaqueBlend, makeDib({{red}}, 24), {0, 0, 96, 96}, {1, 1})).finish()
        << leftHalf;
    // The bitmap is built as usual for its header and its pixels are then replaced. The new bytes
    // must keep the size the header describes, two pixels of four bytes.
    Dib withAlpha = makeDib({{red, red}}, 32);
    // Bytes run blue, green, red, alpha. The length is spelt out because the data contains zeros,
    // and the first one would otherwise end it.
    withAlpha.bits = QByteArray("\x00\x00\xFF\xFF\x00\x00\x00\x00", 8); // red, then nothing at all
    QTest::newRow("alpha blend, alpha of each pixel")
        << EmfWriter().add(AlphaBlend, blendRecord(opaqueBlend | (1 << 24), withAlpha, {0, 0, 192, 96}, {2, 1})).finish()
        << leftHalf;
    // The value in the operation's place is the colour to leave out, 0x00FF00, green. The red
    // pixel is stretched over the left half, and the green one leaves the paper on the right
    // untouched.
    QTest::newRow("transparent copy")
        << EmfWriter()
               .add(TransparentBlt, blendRecord(0x00FF00, makeDib({{red, green}}, 24), {0, 0, 192, 96}, {2, 1}))
               .finish()
        << leftHalf;

    // A one-bit mask: its first pixel set, its second clear.
    QByteArray maskInfo = ints({40, 2, 1}) + shorts({1, 1}) + ints({0, 0, 0, 0, 2, 0}) + ints({0, 0xFFFFFF});
    // The highest bit is the leftmost pixel, so 0x80 is one set pixel and then a clear one. A row
    // is filled up to four bytes even for two pixels.
    const QByteArray maskBits("\x80\x00\x00\x00", 4);
    const Dib source = makeDib({{red, red}}, 24);
    // 30 values and the 8 bytes before them make 128: MaskBlt names a second bitmap, with its own
    // origin, usage, offsets and sizes. The mask is appended behind the source's pixels, which is
    // where the next offsets point.
    const qint32 offBmi = 128, offBits = offBmi + qint32(source.info.size());
    const qint32 offMask = offBits + qint32(source.bits.size()), offMaskBits = offMask + qint32(maskInfo.size());
    // The operation has two parts: CC, copy the source, where the mask is set, and AA, leave the
    // destination, where it is clear. Both source pixels are red, so the white at 1,0 is the
    // mask's doing.
    QTest::newRow("copy through a mask")
        << EmfWriter()
               .add(MaskBlt, ints({0, 0, 191, 95, 0, 0, 2, 1, qint32(0xAACC0020), 0, 0, floatBits(1), 0, 0,
                                   floatBits(1), 0, 0, 0, 0, offBmi, qint32(source.info.size()), offBits,
                                   qint32(source.bits.size()), 0, 0, 0, offMask, qint32(maskInfo.size()),
                                   offMaskBits, 4})
                                 + source.info + source.bits + maskInfo + maskBits)
               .add(SetMapMode, ints({8}))
               .finish()
        << PixelChecks{{{0, 0}, true}, {{1, 0}, false}};

    const Dib block = makeDib(QList<QList<QRgb>>(48, QList<QRgb>(96, red)), 24);
    // The fixed part is 17 values, 17 × 4 + 8 = 76. There is no destination size in this record;
    // the last value counts the rows supplied, here all 48 of the bitmap.
    QTest::newRow("rows copied at their own size")
        << EmfWriter()
               .add(SetDiBitsToDevice, ints({0, 0, 191, 95, 48, 24, 0, 0, 96, 48, 76, qint32(block.info.size()),
                                             76 + qint32(block.info.size()), qint32(block.bits.size()), 0, 0, 48})
                                           + block.info + block.bits)
               .finish()
        << rectChecks(QRect(QPoint(48, 24), QPoint(143, 71)));

    // Vertex colours have 16 bits a channel, so an 8-bit value moves to the upper half: 255
    // becomes 0xFF00. As a qint16 that is -256, with the same bits in the file.
    const auto vertex = [](qint32 x, qint32 y, QRgb c) {
        return ints({x, y}) + shorts({qint16(qRed(c) << 8), qint16(qGreen(c) << 8), qint16(qBlue(c) << 8), 0});
    };
    // Two vertices, one rectangle, mode 0 for shading from left to right; the last two values
    // index the vertices at opposite corners. At x 2 green and blue have risen to about 3, and at
    // x 190 to about 252, so the ends still pass as red and white.
    QTest::newRow("shaded across")
        << EmfWriter()
               .add(GradientFill, ints({0, 0, 191, 95, 2, 1, 0}) + vertex(0, 0, red) + vertex(192, 96, white) + ints({0, 1}))
               .finish()
        << PixelChecks{{{2, 48}, true}, {{190, 48}, false}};
    // Mode 2 with three vertices, all red, which turns the shading into a plain fill whose outline
    // can be checked: 80,80 lies beyond the slanting side.
    QTest::newRow("shaded triangle")
        << EmfWriter()
               .add(GradientFill, ints({0, 0, 191, 95, 3, 1, 2}) + vertex(0, 0, red) + vertex(96, 0, red)
                                      + vertex(0, 96, red) + ints({0, 1, 2}))
               .finish()
        << PixelChecks{{{20, 20}, true}, {{80, 80}, false}, {{150, 50}, false}};

    // The brush is named in the record and not selected. The two rectangles overlap at the checked
    // point 48,48, which must still be filled: a fill in alternating mode would cancel there and
    // leave it white.
    QTest::newRow("region filled with a brush named")
        << EmfWriter()
               .add(CreateBrushIndirect, ints({1, 0, kRed, 0}))
               .add(FillRgn, ints({0, 0, 191, 95, 64, 1}) + regionData({QRect(0, 0, 96, 96), QRect(0, 0, 50, 50)}))
               .finish()
        << leftHalf;
    // No brush in this record: it takes the one redFill selected.
    QTest::newRow("region painted with the brush selected")
        << redFill().add(PaintRgn, ints({0, 0, 191, 95, 48}) + regionData({QRect(0, 0, 96, 96)})).finish()
        << leftHalf;
    // The values after the region's size are the brush and the frame's width and height. The
    // region covers x 20 to 169 and the frame lies inside its edge, so 22 and 167 are red while
    // the middle stays paper.
    QTest::newRow("region framed")
        << EmfWriter()
               .add(CreateBrushIndirect, ints({1, 0, kRed, 0}))
               .add(FrameRgn, ints({0, 0, 191, 95, 48, 1, 4, 4}) + regionData({QRect(20, 20, 150, 60)}))
               .finish()
        << PixelChecks{{{22, 50}, true}, {{167, 50}, true}, {{50, 22}, true}, {{50, 50}, false}, {{10, 10}, false}};
}

void TestMetafile::emfBlendsShadingsAndRegions()
{
    QFETCH(QByteArray, bytes);
    QFETCH(PixelChecks, checks);
    verifyPixels(imageOf(bytes, true), checks);
}

// A run-length bitmap whose few bytes claim 8000 x 8000 pixels is refused before anything is allocated; the
// same bytes for a small bitmap are decoded.
void TestMetafile::runLengthBitmapBoundByItsBytes()
{
    const auto runLength = [](qint32 width, qint32 height) {
        Dib d = makeDib({{qRgb(0, 0, 255)}}, 8);
        // Width and height stand at bytes 4 and 8 of the bitmap header, and the compression at
        // byte 16. The rest of the header and the colour table are kept from the one-pixel bitmap.
        d.info.replace(4, 8, ints({width, height}));
        d.info.replace(16, 4, ints({1})); // 8-bit runs
        d.bits = QByteArray("\x02\x00\x00\x01", 4); // two pixels of colour 0, then the end of the bitmap
        return d;
    };
    const Dib small = runLength(64, 64), huge = runLength(8000, 8000);
    // Four bytes for 64 × 64 = 4096 pixels are accepted, although the runs name just two: a bitmap
    // may end early. The refusal of the other one, 64 million pixels, must therefore come from its
    // size and not from the early end.
    QVERIFY(!decodeDib(small.info, small.bits).isNull());
    QVERIFY(decodeDib(huge.info, huge.bits).isNull());
}

// A brush pattern larger than a megapixel is not kept: the brush paints its colour (black) instead.
void TestMetafile::brushPatternsAreBounded()
{
    // Paints the whole picture with a brush made from a plain blue bitmap. Any pixel then tells
    // whether the pattern was kept or dropped.
    const auto patternFill = [](int width, int height) {
        const Dib d = makeDib(QList<QList<QRgb>>(height, QList<QRgb>(width, qRgb(0, 0, 255))), 8);
        // Six values and the 8 bytes before them make 32, where the bitmap header starts.
        const qint32 offBmi = 32, offBits = 32 + qint32(d.info.size());
        return EmfWriter()
            .add(CreateDibPatternBrushPt, ints({1, 0, offBmi, qint32(d.info.size()), offBits, qint32(d.bits.size())})
                                              + d.info + d.bits)
            .add(SelectObject, ints({1}))
            .add(SelectObject, ints({kNullPen}))
            .add(Rectangle, ints({0, 0, 192, 96}))
            .finish();
    };
    QCOMPARE(colourAt(imageOf(patternFill(4, 4), true), {50, 50}), QColor(0, 0, 255));
    // 1025 × 1024 is 1,049,600 pixels, one column more than a square of 1024. The record as a
    // whole is still accepted, as the rectangle is drawn in black.
    QCOMPARE(colourAt(imageOf(patternFill(1025, 1024), true), {50, 50}), QColor(0, 0, 0));
}

void TestMetafile::wmfPictures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<PixelChecks>("checks");

    // Inclusive corners, so the box is 192 by 96 like the pictures of the enhanced tests, and one
    // unit is one pixel.
    const QRect box(QPoint(0, 0), QPoint(191, 95));
    // Read backwards the arguments are left 48, top 24, right 144, bottom 72.
    QTest::newRow("placeable header") << redWmfFill().add(WRectangle, {72, 144, 24, 48}).finish(box)
                                      << QSize(192, 96) << rectChecks(QRect(QPoint(48, 24), QPoint(143, 71)));
    // Bounds in twips: 2880 × 1440 of them are two inches by one.
    QTest::newRow("placeable header in twips")
        << redWmfFill().add(WRectangle, {1080, 2160, 360, 720}).finish(QRect(0, 0, 2880, 1440), 1440)
        << QSize(192, 96) << rectChecks(QRect(QPoint(48, 24), QPoint(143, 71)));
    // With no header the size comes from the window extent, height first: 96 and 192. The origin
    // of -100 is subtracted, so left -52 lies at 48 and top -76 at 24, while right 44 gives 144
    // and bottom -28 gives 72.
    QTest::newRow("no placeable header: the window's size")
        << redWmfFill()
               .add(WSetWindowOrg, {-100, -100})
               .add(WSetWindowExt, {96, 192})
               .add(WRectangle, {-28, 44, -76, -52})
               .finish()
        << QSize(192, 96) << rectChecks(QRect(QPoint(48, 24), QPoint(143, 71)));
    // The header sets the size of the picture and the window its scale: 1920 units over 192 pixels
    // are ten to the pixel, so 480 lies at 48 and 240 at 24.
    QTest::newRow("window set inside a placeable file")
        << redWmfFill()
               .add(WSetWindowOrg, {0, 0})
               .add(WSetWindowExt, {960, 1920})
               .add(WRectangle, {720, 1440, 240, 480})
               .finish(box)
        << QSize(192, 96) << rectChecks(QRect(QPoint(48, 24), QPoint(143, 71)));
    // Points are not reversed like fixed arguments: the count comes first, then x and y of each.
    QTest::newRow("polygon") << redWmfFill().add(WPolygon, shorts({3, 20, 80, 100, 10, 180, 80})).finish(box)
                             << QSize(192, 96) << PixelChecks{{{100, 60}, true}, {{25, 15}, false}};
    QTest::newRow("ellipse") << redWmfFill().add(WEllipse, {90, 160, 10, 40}).finish(box) << QSize(192, 96)
                             << PixelChecks{{{100, 50}, true}, {{42, 12}, false}};

    // The same font as in the enhanced tests, but with 16-bit numbers and a face name of 32 single
    // bytes.
    QByteArray font = shorts({-40, 0, 0, 0, 700}) + QByteArray(8, '\0') + QByteArray("Liberation Sans").leftJustified(32, '\0');
    // The letters are padded to an even length, since records are made of 16-bit words, and y
    // comes before x. Which pixels the letters cover depends on the font, so the table checks just
    // the paper; wmfPictures looks for the ink itself.
    QTest::newRow("text") << redWmfFill()
                                 .add(WCreateFontIndirect, font) // slot 2
                                 .add(WSelectObject, {2})
                                 .add(WSetTextColor, ints({kRed}))
                                 .add(WSetBkMode, {1})
                                 .add(WTextOut, shorts({5}) + QByteArray("HELLO\0", 6) + shorts({20, 20}))
                                 .finish(box)
                          << QSize(192, 96) << PixelChecks{{{10, 10}, false}, {{150, 80}, false}};

    // A region of one scan, x 0 to 96 and y 0 to 96, taking slot 2 after the brush and the pen.
    const QByteArray region = shorts({0, 6, 0, 0, 34, 1, 4, 0, 0, 96, 96, 2, 0, 96, 0, 96, 2});
    // The region shares the numbering of brushes and pens and is selected by its slot. The
    // rectangle covers the whole picture, so the white on the right comes from the clip.
    QTest::newRow("clip region") << redWmfFill()
                                        .add(WCreateRegion, region)
                                        .add(WSelectClipRegion, {2})
                                        .add(WRectangle, {96, 192, 0, 0})
                                        .finish(box)
                                 << QSize(192, 96) << PixelChecks{{{48, 48}, true}, {{150, 48}, false}};
    // First the region's slot, then the brush's.
    QTest::newRow("region filled") << redWmfFill().add(WCreateRegion, region).add(WFillRegion, {2, 0}).finish(box)
                                   << QSize(192, 96) << PixelChecks{{{48, 48}, true}, {{150, 48}, false}};
    // The last two values are the frame's thickness, 4 each way: x 1 lies in the left band, x 94
    // in the right one, and 48,48 in the open middle.
    QTest::newRow("region framed") << redWmfFill().add(WCreateRegion, region).add(WFrameRegion, {2, 0, 4, 4}).finish(box)
                                   << QSize(192, 96)
                                   << PixelChecks{{{1, 48}, true}, {{94, 48}, true}, {{48, 48}, false}, {{150, 48}, false}};

    const Dib d = makeDib({{qRgb(255, 255, 255), qRgb(255, 0, 0)}}, 24);
    // After the operation come usage, source height and width, source y and x, destination height
    // and width, destination y and x. The bitmap follows directly, with no offsets. Its left pixel
    // is white, so red at 150,50 also shows that it was not mirrored.
    QTest::newRow("stretched bitmap")
        << WmfWriter().add(WStretchDib, ints({qint32(kSrcCopy)}) + shorts({0, 1, 2, 0, 0, 96, 192, 0, 0}) + d.packed()).finish(box)
        << QSize(192, 96) << PixelChecks{{{150, 50}, true}, {{20, 50}, false}};
}

void TestMetafile::wmfPictures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(PixelChecks, checks);
    const auto picture = loadMetafilePicture(bytes, false);
    QVERIFY(picture);
    QCOMPARE(picture->size(), size);
    const QImage image = picture->imageFor(size);
    verifyPixels(image, checks);
    // The extra checks for text are tied to the row's name, so renaming that row would silently
    // drop them.
    if (QString::fromLatin1(QTest::currentDataTag()) == QLatin1String("text")) {
        const QRect red = redBounds(image);
        QVERIFY(red.width() > 80 && red.height() > 20);
        // The box starts two pixels left of and above the text's position at 20,20. It would catch
        // text placed with x and y exchanged in scale, or standing above the point instead of
        // below it.
        QVERIFY(QRect(18, 18, 160, 50).contains(red));
    }
}

void TestMetafile::sizeComesFromTheHeader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("enhanced");
    QTest::addColumn<QSize>("size");
    // Each draws a mark in its top left corner: a metafile that shows nothing is no picture.
    const auto mark = [](qint32 at = 0) { return redFill().add(Rectangle, ints({at, at, at + 4, at + 4})); };
    // The mark is 60 units wide so that it survives the row in twips: 60 × 96 / 1440 is 4 pixels.
    const auto wmfMark = [] { return redWmfFill().add(WRectangle, {60, 60, 0, 0}); };
    QTest::newRow("frame of two inches by one") << mark().finish() << true << QSize(192, 96);
    // 100 millimetres are 10000 / 2540 × 96 = 377.95 pixels, rounded to 378, and 50 millimetres
    // give 188.98, rounded to 189.
    QTest::newRow("frame of 10 by 5 cm")
        << mark().finish(QRect(QPoint(0, 0), QPoint(10000, 5000))) << true << QSize(378, 189);
    // With no frame the size is that of the bounds in pixels, whose corners are inclusive: 10 to
    // 59 is 50 and 10 to 29 is 20. The mark moves to 10,10 to stay in the corner.
    QTest::newRow("empty frame: the bounds")
        << mark(10).finish(QRect(QPoint(0, 0), QPoint(0, 0)), true, QRect(QPoint(10, 10), QPoint(59, 29))) << true
        << QSize(50, 20);
    // 1440 units to the inch make the box one inch by half an inch, at 96 pixels to the inch.
    QTest::newRow("placeable at 1440 per inch")
        << wmfMark().finish(QRect(0, 0, 1440, 720), 1440) << false << QSize(96, 48);
    // Height comes first, so 300 and 400 mean 400 by 300. The window is set after the mark is
    // drawn, and the size still has to come from it.
    QTest::newRow("window extent")
        << WmfWriter(wmfMark()).add(WSetWindowExt, {300, 400}).finish() << false << QSize(400, 300);
}

void TestMetafile::sizeComesFromTheHeader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, enhanced);
    QFETCH(QSize, size);
    const auto picture = loadMetafilePicture(bytes, enhanced);
    QVERIFY(picture);
    QCOMPARE(picture->size(), size);
    // White paper beyond the mark.
    const QImage image = picture->imageFor(size);
    // The marks end well before the centre, even in the smallest picture, where the mark covers
    // four pixels and the centre is at 25,10.
    QVERIFY(isWhite(image.pixel(size.width() / 2, size.height() / 2)));
}

void TestMetafile::drawnAtTheSizeShown()
{
    EmfWriter w = redFill();
    w.add(Rectangle, ints({48, 24, 144, 72}));
    const auto picture = loadMetafilePicture(w.finish(), true);
    QVERIFY(picture);
    // Drawn again for a larger window, sharp: the rectangle's edges fall on the doubled coordinates.
    const QImage large = picture->imageFor(QSize(384, 192));
    QCOMPARE(large.size(), QSize(384, 192));
    // Doubled, the rectangle covers 96 to 287 across and 48 to 143 down. The points lie within two
    // pixels of its edges, where an enlarged copy of the small image could have mixed red and
    // white.
    QVERIFY(isRed(large.pixel(97, 49)));
    QVERIFY(isWhite(large.pixel(95, 49)));
    QVERIFY(isRed(large.pixel(286, 142)));
    QVERIFY(isWhite(large.pixel(289, 142)));
    // A shape stretched across: the picture follows the window's proportions, not its own.
    const QImage wide = picture->imageFor(QSize(192, 192));
    // Only the height is doubled here, so the rectangle keeps x 48 to 143 and runs from y 48 to
    // 143. Had the proportions been kept, it would still start at 48 + 24 = 72 and 96,52 would be
    // white.
    QVERIFY(isRed(wide.pixel(96, 96)));
    QVERIFY(isWhite(wide.pixel(96, 40)));
    QVERIFY(isRed(wide.pixel(96, 52)));
}

void TestMetafile::notMetafilesFailAtLoad_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("enhanced");
    // Fixed seeds give the same noise in each run, so a failure can be repeated from the seed in
    // the row's name.
    for (quint32 seed : {1u, 2u, 3u, 4u}) {
        QRandomGenerator random(seed);
        QByteArray noise(4096, '\0');
        for (char &c : noise)
            c = char(random.bounded(256));
        QTest::addRow("random bytes as emf, seed %u", seed) << noise << true;
        QTest::addRow("random bytes as wmf, seed %u", seed) << noise << false;
    }
    // Repeated to 480 bytes, which is longer than the headers, so the text has to be refused for
    // what it says and not for being too short.
    QTest::newRow("text as emf") << QByteArray("This is not a picture.\r\n").repeated(20) << true;
    QTest::newRow("text as wmf") << QByteArray("This is not a picture.\r\n").repeated(20) << false;
    QTest::newRow("empty emf") << QByteArray() << true;
    QTest::newRow("empty wmf") << QByteArray() << false;
    QByteArray unsigned_ = redFill().add(Rectangle, ints({0, 0, 10, 10})).finish();
    // Byte 40 is where the header's signature starts; the rest of the file stays a sound metafile
    // with a shape in it.
    unsigned_[40] = 'X';
    QTest::newRow("emf without its signature") << unsigned_ << true;
    // The caller says which kind the bytes are, and a sound file of the other kind is refused
    // rather than recognised.
    QTest::newRow("emf given as wmf") << redFill().add(Rectangle, ints({0, 0, 10, 10})).finish() << false;
    QTest::newRow("wmf given as emf") << redWmfFill().add(WRectangle, {1, 1, 0, 0}).finish(QRect(0, 0, 10, 10)) << true;
    QByteArray badVersion = redWmfFill().add(WRectangle, {1, 1, 0, 0}).finish(QRect(0, 0, 10, 10));
    // The placeable header takes 22 bytes, and the version is the third 16-bit word of the header
    // that follows it.
    badVersion[22 + 4] = 0x07;
    QTest::newRow("wmf of an unknown version") << badVersion << false;
    // There is no placeable header and no window extent, so nothing states a size, although a
    // shape is drawn.
    QTest::newRow("plain wmf that never sets a window")
        << redWmfFill().add(WRectangle, {1, 1, 0, 0}).finish() << false;
    // The fixed header is 88 bytes long; 60 keep the signature but lose the fields behind it.
    QTest::newRow("emf header cut short") << EmfWriter().finish().left(60) << true;
    // Glyph numbers of a font this machine does not have could stand for any letters: none are drawn.
    QTest::newRow("emf of glyph numbers in a font not installed")
        << textMetafile(0, 20, 10, false, QStringLiteral("No Such Face Anywhere"), true) << true;
    // Sound files that show nothing on the paper change nothing either.
    QTest::newRow("emf with no drawing") << EmfWriter().add(SetMapMode, ints({8})).finish() << true;
    QTest::newRow("wmf with no drawing") << redWmfFill().finish(QRect(0, 0, 192, 96)) << false;
    // The default brush paints white, so playback succeeds and the paper still looks empty. With
    // the default pen the outline would have made it a picture.
    QTest::newRow("emf drawing white on white")
        << EmfWriter()
               .add(SelectObject, ints({kNullPen}))
               .add(Rectangle, ints({10, 10, 100, 50}))
               .finish()
        << true;
    QTest::newRow("emf drawing only outside its frame")
        << redFill().add(Rectangle, ints({-300, -300, -200, -200})).finish() << true;

}

void TestMetafile::notMetafilesFailAtLoad()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, enhanced);
    QVERIFY(!loadMetafilePicture(bytes, enhanced));
}

void TestMetafile::damagedRecordEndsPlayback_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("enhanced");
    // Whether a picture is expected at all. Damage before the first visible shape leaves nothing
    // to show and fails the load; damage after it keeps what was drawn so far.
    QTest::addColumn<bool>("loads");
    QTest::addColumn<PixelChecks>("checks");

    // Two rectangles: the left half first, then the right half.
    const QByteArray emf = redFill().add(Rectangle, ints({0, 0, 96, 96})).add(Rectangle, ints({96, 0, 192, 96})).finish();
    // The brush record is 8 + 16 bytes and a selection 8 + 4, so the first rectangle starts at
    // 136. Its own length is 24, which puts the second at 160. A change to redFill's records must
    // be followed here.
    const int firstRect = 88 + 24 + 12 + 12; // header, brush, two selections
    const PixelChecks leftOnly{{{48, 48}, true}, {{144, 48}, false}};

    QTest::newRow("emf cut inside the first shape") << emf.left(firstRect + 10) << true << false << PixelChecks{};
    QTest::newRow("emf cut after the first shape") << emf.left(firstRect + 24 + 10) << true << true << leftOnly;
    // The 20 bytes taken off are the end record, so both shapes are complete: a missing end is no
    // reason to refuse the file.
    QTest::newRow("emf cut before its end record") << emf.left(emf.size() - 20) << true << true
                                                   << PixelChecks{{{48, 48}, true}, {{144, 48}, true}};
    QByteArray pastEnd = emf;
    // The length field starts at byte 4 of the record, lowest byte first. With 24 there before,
    // the two changes make it 0x7F0000F0, which a careless sum with the position could carry past
    // the range of a signed 32-bit number.
    pastEnd[firstRect + 4] = char(0xF0);
    pastEnd[firstRect + 7] = char(0x7F); // the first shape's length reaches two gigabytes past the file
    QTest::newRow("emf length past the end first") << pastEnd << true << false << PixelChecks{};
    QByteArray laterPastEnd = emf;
    // Changes 24 to 0x1018, that is 4120 bytes.
    laterPastEnd[firstRect + 24 + 5] = char(0x10); // the second shape is 4 kB long in a file of 200 bytes
    QTest::newRow("emf length past the end later") << laterPastEnd << true << true << leftOnly;
    // The first record after the 88-byte header gets a length of 4, less than the 8 bytes its own
    // type and length take up. Such a record cannot be stepped over properly, so playback has to
    // stop.
    QTest::newRow("emf length too short")
        << EmfWriter().add(Rectangle, ints({0, 0, 96, 96})).finish().replace(88 + 4, 4, ints({4})) << true << false
        << PixelChecks{};
    // The record's length is right and the count inside it is not: a million points announced and
    // three present. Playback ends there, which the white right half proves, since the rectangle
    // after the bad record is sound.
    QTest::newRow("emf point count past the record")
        << redFill()
               .add(Rectangle, ints({0, 0, 96, 96}))
               .add(Polygon16, ints({0, 0, 0, 0, 1000000}) + shorts({100, 10, 180, 10, 180, 90}))
               .add(Rectangle, ints({96, 0, 192, 96}))
               .finish()
        << true << true << leftOnly;
    QTest::newRow("emf string past the record")
        << redFill()
               .add(Rectangle, ints({0, 0, 96, 96}))
               .add(ExtTextOutW, ints({0, 0, 0, 0, 1, 0, 0, 10, 10, 5000, 76, 0, 0, 0, 0, 0, 0}) + utf16("HI"))
               .add(Rectangle, ints({96, 0, 192, 96}))
               .finish()
        << true << true << leftOnly;
    const Dib d = makeDib({{qRgb(0, 0, 255), qRgb(255, 0, 0)}}, 24);
    // The record is as long as it says, but the offset of the pixels, 100000, points far outside
    // it.
    QTest::newRow("emf bitmap offset past the record")
        << redFill()
               .add(Rectangle, ints({0, 0, 96, 96}))
               .add(StretchDiBits, ints({0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 80, 40, 100000, 8, 0, qint32(kSrcCopy), 192, 96})
                                       + d.packed())
               .add(Rectangle, ints({96, 0, 192, 96}))
               .finish()
        << true << true << leftOnly;

    const QRect box(0, 0, 192, 96);
    // Reversed arguments again: the first rectangle covers x 0 to 96, the second x 96 to 192.
    const QByteArray wmf = redWmfFill().add(WRectangle, {96, 96, 0, 0}).add(WRectangle, {96, 192, 0, 96}).finish(box);
    // The placeable header, the plain header, then the brush record, a selection, the pen record
    // and a selection: 86 bytes. These records start with 6 bytes, a 32-bit length and the
    // function, so a rectangle takes 14.
    const int wmfFirstRect = 22 + 18 + 14 + 8 + 16 + 8;
    QTest::newRow("wmf cut inside the first shape") << wmf.left(wmfFirstRect + 8) << false << false << PixelChecks{};
    QTest::newRow("wmf cut after the first shape") << wmf.left(wmfFirstRect + 14 + 4) << false << true << leftOnly;
    QByteArray wmfPastEnd = wmf;
    // The length counts 16-bit words and stands at the start of the record; setting its third byte
    // to 0x40 adds 0x400000 to it.
    wmfPastEnd[wmfFirstRect + 14 + 2] = char(0x40); // four million words
    QTest::newRow("wmf length past the end") << wmfPastEnd << false << true << leftOnly;
    // The polygon is the first thing that would draw, so stopping there leaves an empty picture
    // and the load fails.
    QTest::newRow("wmf polygon count past the record")
        << redWmfFill().add(WPolygon, shorts({30000, 20, 80, 100, 10, 180, 80})).finish(box) << false << false
        << PixelChecks{};
}

void TestMetafile::damagedRecordEndsPlayback()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, enhanced);
    QFETCH(bool, loads);
    QFETCH(PixelChecks, checks);
    const auto picture = loadMetafilePicture(bytes, enhanced);
    // Compared as a bool so that both directions are checked: a picture where none was expected is
    // a failure too.
    QCOMPARE(bool(picture), loads);
    if (picture)
        verifyPixels(picture->imageFor(picture->size()), checks);
}

// Every shorter copy of a sound file, and every copy with one byte spoiled, loads or fails cleanly; under a
// memory checker this shows no read outside the bytes given.
void TestMetafile::everyCutAndDamagedByteIsSafe()
{
    const Dib d = makeDib({{qRgb(0, 0, 255), qRgb(255, 0, 0)}, {qRgb(0, 255, 0), qRgb(255, 255, 0)}}, 24);
    // The records are chosen for the counts, sizes and offsets they carry, so that spoiling one
    // byte after another turns each of these into a wrong number at some point. The closing
    // rectangle is sound and comes after them.
    const QByteArray emf = redFill()
                               .add(Polygon16, ints({0, 0, 0, 0, 3}) + shorts({20, 80, 100, 10, 180, 80}))
                               .add(PolyPolygon16, ints({0, 0, 0, 0, 1, 3, 3}) + shorts({1, 1, 5, 1, 5, 5}))
                               .add(ExtTextOutW, ints({0, 0, 0, 0, 1, 0, 0, 10, 10, 2, 76, 0, 0, 0, 0, 0, 80})
                                                     + utf16("HI") + ints({10, 10}))
                               .add(StretchDiBits, ints({0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 80, 40, 120,
                                                         qint32(d.bits.size()), 0, qint32(kSrcCopy), 192, 96})
                                                       + d.packed())
                               .add(ExtSelectClipRgn, ints({48, 1, 32, 1, 1, 16, 0, 0, 50, 50, 0, 0, 50, 50}))
                               .add(AlphaBlend, ints({0, 0, 191, 95, 0, 0, 96, 96, (255 << 16) | (1 << 24), 0, 0,
                                                      floatBits(1), 0, 0, floatBits(1), 0, 0, 0, 0, 108, 40, 148,
                                                      16, 2, 2})
                                                    + makeDib({{qRgb(1, 2, 3), qRgb(4, 5, 6)}, {0, 0}}, 32).packed())
                               .add(GradientFill, ints({0, 0, 191, 95, 3, 1, 2, 0, 0, 0, 0, 96, 0, 0, 0, 0, 96, 0, 0,
                                                        0, 1, 2}))
                               .add(FillRgn, ints({0, 0, 191, 95, 48, 1}) + regionData({QRect(0, 0, 9, 9)}))
                               .add(Rectangle, ints({0, 0, 96, 96}))
                               .finish();
    const QByteArray wmf = redWmfFill()
                               .add(WPolygon, shorts({3, 20, 80, 100, 10, 180, 80}))
                               .add(WTextOut, shorts({2}) + QByteArray("HI") + shorts({20, 20}))
                               .add(WStretchDib, ints({qint32(kSrcCopy)}) + shorts({0, 2, 2, 0, 0, 96, 192, 0, 0})
                                                     + d.packed())
                               .add(WCreateRegion, shorts({0, 6, 0, 0, 34, 1, 4, 0, 0, 9, 9, 2, 0, 9, 0, 9, 2}))
                               .add(WSelectClipRegion, {3})
                               .add(WRectangle, {96, 96, 0, 0})
                               .finish(QRect(0, 0, 192, 96));
    // These count the shortened copies alone; the spoiled ones are loaded without being tallied,
    // since either outcome is right for them.
    int loaded = 0, failed = 0;
    for (const auto &[bytes, enhanced] : {std::pair{emf, true}, std::pair{wmf, false}}) {
        // The undamaged file must load first. Otherwise the copies might be refused for a fault
        // they all share and the loops would prove nothing.
        QVERIFY(loadMetafilePicture(bytes, enhanced));
        // Starts at 0, so the empty input is among the cuts, and uses the same n as the position
        // of the byte to spoil.
        for (qsizetype n = 0; n < bytes.size(); ++n) {
            // Each copy lies in a block of exactly its own length, with no terminating zero behind it, so a
            // memory checker sees a read of even one byte past the end.
            std::unique_ptr<char[]> block(new char[std::size_t(n)]);
            std::memcpy(block.get(), bytes.constData(), std::size_t(n));
            // fromRawData wraps the block without copying it, so the loader works on the exact
            // allocation. A plain QByteArray would bring its own buffer with a zero byte behind
            // the data and hide a read one past the end.
            auto picture = loadMetafilePicture(QByteArray::fromRawData(block.get(), n), enhanced);
            picture ? ++loaded : ++failed;
            // Loading is not the whole of it: a picture that was accepted must also draw at a size
            // other than its own.
            if (picture)
                QVERIFY(!picture->imageFor(QSize(40, 20)).isNull());
            // All bits set, none set, and just the top bit: in a number's highest byte these make
            // it negative or huge, and in a count's lowest byte they make it zero or too large.
            for (char spoil : {'\xFF', '\x00', '\x80'}) {
                std::unique_ptr<char[]> damaged(new char[std::size_t(bytes.size())]);
                std::memcpy(damaged.get(), bytes.constData(), std::size_t(bytes.size()));
                // Where the byte already has this value the copy is unchanged, and simply loads
                // like the original.
                damaged[n] = spoil;
                picture = loadMetafilePicture(QByteArray::fromRawData(damaged.get(), bytes.size()), enhanced);
                if (picture)
                    QVERIFY(!picture->imageFor(QSize(40, 20)).isNull());
            }
        }
    }
    // Both outcomes occur: short copies with a shape in them still show it.
    QVERIFY(loaded > 0);
    QVERIFY(failed > 0);
}

void TestMetafile::loadsThroughThePictureList()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Returns the path as encoded bytes, the form loadPicture takes. Failure ends the program
    // through qFatal, because QVERIFY returns without a value and cannot be used in a function
    // that returns a path.
    const auto write = [&](const char *name, const QByteArray &content) {
        const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
        QFile f(QFile::decodeName(path));
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write %s", path.constData());
        return path;
    };
    // The capitals in the ending are deliberate: the kind is recognised from the name without
    // regard to case, as the noise files below also check for refusal.
    const QByteArray emf = write("Drawing.EMF", redFill().add(Rectangle, ints({48, 24, 144, 72})).finish());
    const QByteArray wmf = write("clip.wmf", redWmfFill().add(WRectangle, {72, 144, 24, 48}).finish(QRect(0, 0, 192, 96)));
    // Both files draw the same rectangle, one in each format, so one set of checks serves for the
    // two.
    for (const QByteArray &path : {emf, wmf}) {
        const auto picture = loadPicture(path);
        QVERIFY2(picture, path.constData());
        QCOMPARE(picture->size(), QSize(192, 96));
        verifyPixels(picture->imageFor(QSize(192, 96)), rectChecks(QRect(QPoint(48, 24), QPoint(143, 71))));
    }
    // 300 bytes are more than either header needs, so the refusal comes from the contents.
    QVERIFY(!loadPicture(write("noise.emf", QByteArray(300, '\x5A'))));
    QVERIFY(!loadPicture(write("noise.WMF", QByteArray(300, '\x5A'))));
    // The kinds stay apart: an enhanced metafile renamed .wmf is not a Windows metafile.
    QVERIFY(!loadPicture(write("renamed.wmf", redFill().add(Rectangle, ints({48, 24, 144, 72})).finish())));
}

void TestMetafile::shownMetafileOutlivesItsFile_data()
{
    QTest::addColumn<QString>("change");
    for (const char *change : {"deleted", "overwritten"})
        QTest::newRow(change) << QString::fromLatin1(change);
}

// Drawn again at a larger size after its file is gone or holds another picture: still the picture chosen.
void TestMetafile::shownMetafileOutlivesItsFile()
{
    QFETCH(QString, change);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath("shown.emf");
    // The file object closes at the end of the call, which writes out what is still buffered, so
    // the contents are on disk before the picture is loaded or drawn again.
    const auto write = [&](const QByteArray &content) {
        QFile f(name);
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    };
    QVERIFY(write(redFill().add(Rectangle, ints({48, 24, 144, 72})).finish()));
    const auto picture = loadPicture(QFile::encodeName(name));
    QVERIFY(picture);
    // Draws once at the picture's own size, so that the later request for a larger one needs a new
    // drawing and cannot be met with this image.
    QVERIFY(!picture->imageFor(QSize(192, 96)).isNull());
    // The other case puts a valid metafile with a different rectangle in the same place. Reading
    // the file again would then succeed and show the wrong picture, a fault that deleting the file
    // would not reveal.
    if (change == "deleted")
        QVERIFY(QFile::remove(name));
    else
        QVERIFY(write(redFill().add(Rectangle, ints({0, 0, 20, 20})).finish()));
    const QImage grown = picture->imageFor(QSize(384, 192));
    QCOMPARE(grown.size(), QSize(384, 192));
    // The first rectangle doubled, 48 to 96 and 144 to 288, with inclusive corners. The
    // replacement would give 0,0 to 39,39 instead.
    QCOMPARE(redBounds(grown), QRect(QPoint(96, 48), QPoint(287, 143)));
}

// Provides main with the application object that fonts and text drawing need. The include after it
// brings in the moc output, which is required here because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_MAIN(TestMetafile)
#include "tst_metafile.moc"
