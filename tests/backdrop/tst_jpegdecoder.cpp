// Tests of the JPEG decoder: kinds of JPEG, orientation, damaged and hostile files, the scale chosen.
#include "backdrop/jpegdecoder.h"
#include "jpegfixtures.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

using namespace fixtures;

// Feeds JPEG bytes built by the fixtures to the decoder and checks what comes back: header facts,
// orientation, chosen scale, pixels, warnings and errors. Qt Test runs each "_data" slot first to
// fill a table, then runs the slot of the same name once per row, which fetches its columns by
// name. Pixel checks share one path: quarterColours samples four points, allNear compares them
// with a list in the same order, and describe prints them on failure. The metatype declared here
// lets a table column carry JpegLimits, so that a row can bring its own bounds.
Q_DECLARE_METATYPE(JpegLimits)

namespace {

// Colour near the centre of each quarter of an image: TL, TR, BL, BR.
QList<QRgb> quarterColours(const QImage &image)
{
    // Samples at one and three quarters of each side, far from the borders between quarters, where
    // compression blends colours. A 96 x 64 image is read at (24, 16), (72, 16), (24, 48) and (72,
    // 48). The image must not be null, so callers check the image or its size first.
    const int w = image.width(), h = image.height();
    return {image.pixel(w / 4, h / 4), image.pixel(3 * w / 4, h / 4), image.pixel(w / 4, 3 * h / 4),
            image.pixel(3 * w / 4, 3 * h / 4)};
}

QString describe(const QList<QRgb> &colours)
{
    // The mask drops alpha, so opaque red prints as #ff0000.
    QStringList parts;
    for (QRgb c : colours)
        parts << QString::asprintf("#%06x", c & 0xffffff);
    return parts.join(' ');
}

// The loop runs over expected, so actual must be at least as long; quarterColours always gives
// four entries.
bool allNear(const QList<QRgb> &actual, const QList<QRgb> &expected, int tolerance = 12)
{
    for (qsizetype i = 0; i < expected.size(); ++i)
        if (!near(actual[i], expected[i], tolerance))
            return false;
    return true;
}

// Same order as quarterColours returns, so it is the expected result for a picture shown the way
// it was stored.
const QList<QRgb> straight = {quadrantColours[0], quadrantColours[1], quadrantColours[2], quadrantColours[3]};

} // namespace

// The slot names are the wiring: Qt Test finds the private slots through the meta-object and pairs
// a test with its table by the "_data" suffix. Renaming one without the other leaves the test
// without its rows.
class TestJpegDecoder : public QObject
{
    Q_OBJECT
private slots:
    void decodesEachKindOfJpeg_data();
    void decodesEachKindOfJpeg();
    void exifOrientationTurnsThePicture_data();
    void exifOrientationTurnsThePicture();
    void exifBlockIsReadOnlyWhenWellFormed_data();
    void exifBlockIsReadOnlyWhenWellFormed();
    void truncatedFileShowsWhatWasRecovered_data();
    void truncatedFileShowsWhatWasRecovered();
    void notAJpegFails_data();
    void notAJpegFails();
    void hostileFileFailsQuickly_data();
    void hostileFileFailsQuickly();
    void scaleFollowsTheDeviceSize_data();
    void scaleFollowsTheDeviceSize();
    void decodeFollowsTheDeviceSize_data();
    void decodeFollowsTheDeviceSize();
    void damagedBytesNeverCrash();
};

// Every row describes the same 96 x 64 layout, because the test compares each one with that fixed
// size.
void TestJpegDecoder::decodesEachKindOfJpeg_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<QList<QRgb>>("expected");

    const QImage q = quadrants(96, 64);
    QTest::newRow("baseline 4:2:0") << encodeJpeg(q) << false << straight;
    QTest::newRow("baseline 4:4:4") << encodeJpeg(q, {.fullChroma = true}) << false << straight;
    QTest::newRow("progressive") << encodeJpeg(q, {.progressive = true}) << true << straight;
    QTest::newRow("progressive 4:4:4") << encodeJpeg(q, {.progressive = true, .fullChroma = true}) << true
                                       << straight;

    // The expected greys are sampled from Qt's own conversion of the picture, so no brightness
    // values are written out by hand; the tolerance absorbs small differences in rounding and
    // weighting.
    const QImage grey = q.convertToFormat(QImage::Format_Grayscale8);
    QList<QRgb> greys;
    for (QRgb c : quarterColours(grey))
        greys << c;
    QTest::newRow("greyscale") << encodeJpeg(q, {.greyscale = true}) << false << greys;
    QTest::newRow("greyscale progressive") << encodeJpeg(q, {.progressive = true, .greyscale = true}) << true
                                           << greys;

    // Inks per quarter: red, green / blue, and half black on white paper.
    auto ink = [](int x, int y) -> Ink {
        // The split at 48 and 32 is half of 96 x 64 and has to change with the size passed to
        // encodeCmykJpeg.
        const bool right = x >= 48, bottom = y >= 32;
        if (!bottom)
            return right ? Ink{255, 0, 255, 0} : Ink{0, 255, 255, 0};
        // Ink values are amounts of ink: 0 leaves the paper white and 255 is full cover. Black at
        // 128 therefore leaves 255 - 128 = 127 in each channel, the last colour in the list below.
        return right ? Ink{0, 0, 0, 128} : Ink{255, 255, 0, 0};
    };
    const QList<QRgb> inks = {0xffff0000, 0xff00ff00, 0xff0000ff, qRgb(127, 127, 127)};
    // The three styles store the same inks differently but share one expected list, so a decoder
    // that inverts when it should not, or fails to when it should, shows wrong colours.
    QTest::newRow("CMYK") << encodeCmykJpeg(96, 64, ink, CmykStyle::Plain) << false << inks;
    QTest::newRow("CMYK inverted, Adobe marker") << encodeCmykJpeg(96, 64, ink, CmykStyle::AdobeInverted) << false
                                                 << inks;
    QTest::newRow("YCCK") << encodeCmykJpeg(96, 64, ink, CmykStyle::Ycck) << false << inks;
}

void TestJpegDecoder::decodesEachKindOfJpeg()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(bool, progressive);
    QFETCH(QList<QRgb>, expected);

    JpegInfo info;
    QVERIFY(readJpegInfo(jpeg, &info));
    QCOMPARE(info.storedSize, QSize(96, 64));
    QCOMPARE(info.progressive, progressive);

    // Asking for exactly the stored size rules out any reduction, so the colours come from a
    // full-scale decode. An intact file must also finish with no warnings, which is what tells it
    // from a truncated one.
    const JpegDecoded d = decodeJpeg(jpeg, QSize(96, 64));
    QVERIFY2(!d.image.isNull(), qPrintable(d.error));
    QCOMPARE(d.image.size(), QSize(96, 64));
    QCOMPARE(d.warnings, 0);
    const QList<QRgb> got = quarterColours(d.image);
    QVERIFY2(allNear(got, expected), qPrintable(describe(got) + " expected " + describe(expected)));
}

void TestJpegDecoder::exifOrientationTurnsThePicture_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<QList<QRgb>>("expected"); // TL TR BL BR as shown

    const QRgb r = quadrantColours[0], g = quadrantColours[1], b = quadrantColours[2], w = quadrantColours[3];
    // Stored 64 x 32 as red, green / blue, white.
    QTest::newRow("1 as stored") << 1 << false << QSize(64, 32) << QList<QRgb>{r, g, b, w};
    // A half turn reverses the list: the stored bottom right, white, arrives at top left.
    QTest::newRow("3 half turn") << 3 << false << QSize(64, 32) << QList<QRgb>{w, b, g, r};
    // Turning clockwise brings the stored bottom left to the top left and the stored top left to
    // the top right, hence blue, red / white, green. Width and height swap, so 64 x 32 is shown as
    // 32 x 64.
    QTest::newRow("6 quarter turn clockwise") << 6 << false << QSize(32, 64) << QList<QRgb>{b, r, w, g};
    QTest::newRow("8 quarter turn anticlockwise") << 8 << false << QSize(32, 64) << QList<QRgb>{g, w, r, b};
    QTest::newRow("6 in Motorola order") << 6 << true << QSize(32, 64) << QList<QRgb>{b, r, w, g};
}

void TestJpegDecoder::exifOrientationTurnsThePicture()
{
    QFETCH(int, orientation);
    QFETCH(bool, bigEndian);
    QFETCH(QSize, shown);
    QFETCH(QList<QRgb>, expected);

    // The picture is not square, so a missed swap of the sides fails on size before any colour is
    // compared.
    const QByteArray jpeg = encodeJpeg(quadrants(64, 32), {.exif = exifWithOrientation(orientation, bigEndian)});
    JpegInfo info;
    QVERIFY(readJpegInfo(jpeg, &info));
    QCOMPARE(info.orientation, orientation);
    QCOMPARE(info.shownSize(), shown);

    const JpegDecoded d = decodeJpeg(jpeg, shown);
    QCOMPARE(d.image.size(), shown);
    const QList<QRgb> got = quarterColours(d.image);
    QVERIFY2(allNear(got, expected), qPrintable(describe(got) + " expected " + describe(expected)));
}

// The byte offsets below follow the block's layout in Intel order: six bytes of Exif identifier,
// the TIFF magic at 8, the directory offset at 10, the entry count at 14 and the single entry from
// 16, with its type at 18. Rows that cannot yield a valid orientation expect 1, meaning as stored.
void TestJpegDecoder::exifBlockIsReadOnlyWhenWellFormed_data()
{
    QTest::addColumn<QByteArray>("app1");
    QTest::addColumn<int>("orientation");

    const QByteArray good = exifWithOrientation(6);
    QTest::newRow("Intel order") << good << 6;
    QTest::newRow("Motorola order") << exifWithOrientation(8, true) << 8;
    QTest::newRow("value out of range") << exifWithOrientation(9) << 1;
    QTest::newRow("value zero") << exifWithOrientation(0) << 1;
    // Twenty bytes keep the entry's tag and type but lose its count and value, so the tag is
    // recognisable while there is nothing to read behind it.
    QTest::newRow("cut inside the entry") << good.left(20) << 1;
    QTest::newRow("cut inside the header") << good.left(9) << 1;
    // The explicit length keeps the zero bytes in the literal. The replacement is six bytes long
    // like the real identifier, so the TIFF data stays where it was and only the identifier is
    // wrong.
    QTest::newRow("not Exif") << QByteArray("XMP\0\0\0", 6) + good.mid(6) << 1;

    QByteArray wrongMagic = good;
    wrongMagic[8] = 43;
    QTest::newRow("wrong TIFF magic") << wrongMagic << 1;

    QByteArray farDirectory = good;
    farDirectory[10] = char(0xF0); // directory offset 0xF0000008
    farDirectory[13] = char(0xF0);
    QTest::newRow("directory beyond the block") << farDirectory << 1;

    QByteArray manyEntries = good;
    manyEntries[14] = char(0xFF); // 65535 entries claimed, one present
    manyEntries[15] = char(0xFF);
    // Clearing the low byte turns tag 0x0112 into 0x0100. Otherwise a reader could stop at the
    // first entry with the answer 6 and never walk towards the claimed 65535 entries.
    manyEntries[16] = 0x00; // and the present one is not the orientation
    QTest::newRow("entry count beyond the block") << manyEntries << 1;

    QByteArray longType = good;
    // The value itself stays 6, so only a check of the type can turn the result into 1.
    longType[18] = 4; // LONG, not SHORT
    QTest::newRow("orientation not a SHORT") << longType << 1;
}

void TestJpegDecoder::exifBlockIsReadOnlyWhenWellFormed()
{
    QFETCH(QByteArray, app1);
    QFETCH(int, orientation);
    QCOMPARE(exifOrientation(app1), orientation);
}

void TestJpegDecoder::truncatedFileShowsWhatWasRecovered_data()
{
    QTest::addColumn<bool>("progressive");
    QTest::newRow("baseline") << false;
    QTest::newRow("progressive") << true;
}

void TestJpegDecoder::truncatedFileShowsWhatWasRecovered()
{
    QFETCH(bool, progressive);
    // Red above, blue below, with texture so that the data is spread over the whole file.
    QImage picture(128, 256, QImage::Format_RGB32);
    // The red half varies from 200 to 249 while the blue half is flat, so red takes most of the
    // compressed bytes. A baseline file stores rows from the top, so row 20 lies well inside the
    // first 60 percent.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, y < 128 ? qRgb(200 + (x * 7 + y * 3) % 50, 0, 0) : qRgb(0, 0, 200));
    const QByteArray whole = encodeJpeg(picture, {.progressive = progressive});
    const QByteArray cut = whole.left(whole.size() * 6 / 10);

    JpegInfo info;
    QVERIFY(readJpegInfo(cut, &info));
    const JpegDecoded d = decodeJpeg(cut, QSize(128, 256));
    QVERIFY2(!d.image.isNull(), qPrintable(d.error));
    QCOMPARE(d.image.size(), QSize(128, 256));
    // A cut file is a partial success: an image of full size, with the loss reported as warnings
    // and not as a failure.
    QVERIFY(d.warnings > 0);
    // The top was in the part that arrived: it is red, not the grey libjpeg fills missing data with.
    const QRgb top = d.image.pixel(64, 20);
    // Neutral grey has equal channels, so it cannot have red above 150 with green below 60.
    QVERIFY2(qRed(top) > 150 && qGreen(top) < 60 && qBlue(top) < 60, qPrintable(describe({top})));
}

void TestJpegDecoder::notAJpegFails_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("This is a phrase list, not a picture.\n");
    QTest::newRow("SOI only") << QByteArray("\xFF\xD8", 2);
    QTest::newRow("header cut before the frame") << encodeJpeg(quadrants(16, 16)).left(30);
    // Everything but the claimed width is valid here, so the size check alone has to reject the
    // file.
    QTest::newRow("zero width") << withClaimedSize(encodeJpeg(quadrants(16, 16)), 0, 16);
}

void TestJpegDecoder::notAJpegFails()
{
    QFETCH(QByteArray, bytes);
    QString error;
    // The info pointer is null because only the result and the message matter here. Both entry
    // points must refuse the same bytes, each with an error text.
    QVERIFY(!readJpegInfo(bytes, nullptr, &error));
    QVERIFY(!error.isEmpty());
    const JpegDecoded d = decodeJpeg(bytes, QSize(100, 100));
    QVERIFY(d.image.isNull());
    QVERIFY(!d.error.isEmpty());
}

// headerFails and decodes are separate because a file can be refused at two stages: an absurd size
// already fails in readJpegInfo, while too much memory or too many scans passes the header and
// fails in decodeJpeg.
void TestJpegDecoder::hostileFileFailsQuickly_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<JpegLimits>("limits");
    QTest::addColumn<bool>("headerFails");
    QTest::addColumn<bool>("decodes");

    const QImage small = quadrants(64, 64);
    const QByteArray baseline = encodeJpeg(small);
    const QByteArray progressive = encodeJpeg(small, {.progressive = true});
    QTest::newRow("baseline claiming 65500 x 65500")
        << withClaimedSize(baseline, 65500, 65500) << JpegLimits{} << true << false;
    QTest::newRow("progressive claiming 65500 x 65500")
        << withClaimedSize(progressive, 65500, 65500) << JpegLimits{} << true << false;

    // Within the pixel bound, a progressive picture still needs all its coefficients at once.
    JpegLimits tight;
    // A coefficient takes two bytes, so the brightness channel of 3000 x 3000 alone needs
    // 18,000,000 bytes, more than the 16,777,216 allowed here. A baseline file is decoded a few
    // rows at a time and fits.
    tight.maxMemory = 16L * 1024 * 1024;
    QTest::newRow("progressive 3000 x 3000 over the memory cap")
        << withClaimedSize(progressive, 3000, 3000) << tight << false << false;
    QTest::newRow("baseline 3000 x 3000 needs no such buffer")
        << withClaimedSize(baseline, 3000, 3000) << tight << false << true;

    const QByteArray manyScans = withRepeatedFirstScan(encodeJpeg(quadrants(128, 128), {.progressive = true}), 3000);
    QTest::newRow("3000 scans") << manyScans << JpegLimits{} << false << false;
    JpegLimits noScanCap;
    // The same bytes decode once the cap exceeds their scan count, which shows that the row above
    // fails because of the cap and not because the repeated scans are malformed.
    noScanCap.maxScans = 100000;
    QTest::newRow("3000 scans allowed") << manyScans << noScanCap << false << true;
}

void TestJpegDecoder::hostileFileFailsQuickly()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(JpegLimits, limits);
    QFETCH(bool, headerFails);
    QFETCH(bool, decodes);

    QElapsedTimer clock;
    // Started before the header is read, so the limit of one second covers both stages. It is
    // applied only to files that must fail; a file that is allowed to decode may take longer.
    clock.start();
    QCOMPARE(!readJpegInfo(jpeg, nullptr, nullptr, limits), headerFails);
    const JpegDecoded d = decodeJpeg(jpeg, QSize(862, 492), limits);
    QCOMPARE(!d.image.isNull(), decodes);
    if (!decodes) {
        QVERIFY(!d.error.isEmpty());
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QStringLiteral("took %1 ms").arg(clock.elapsed())));
    }
}

void TestJpegDecoder::scaleFollowsTheDeviceSize_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<int>("scale");

    // The scale is the smallest n from 1 to 8 for which n/8 of the stored size covers the wanted
    // size both ways. For 1920 x 1080, 2/8 gives 1500 x 1000, too small, and 3/8 gives 2250 x
    // 1500, so n is 3. If not even 8 covers it, 8 is the answer.
    const QSize photo(6000, 4000);
    QTest::newRow("full HD window") << photo << QSize(1920, 1080) << 3;
    QTest::newRow("exactly one eighth") << photo << QSize(750, 500) << 1;
    QTest::newRow("one pixel past an eighth") << photo << QSize(751, 500) << 2;
    // 6/8 of 4000 is 3000, one row short of 3001, so the height forces 7 although the width would
    // be content with 1.
    QTest::newRow("height decides") << photo << QSize(100, 3001) << 7;
    QTest::newRow("the start-up window") << photo << QSize(862, 492) << 2;
    QTest::newRow("as large as the picture") << photo << QSize(6000, 4000) << 8;
    QTest::newRow("larger than the picture") << photo << QSize(8000, 8000) << 8;
    QTest::newRow("wider than the picture, low") << photo << QSize(9000, 100) << 8;
    QTest::newRow("empty area") << photo << QSize(0, 0) << 1;
    // libjpeg rounds a scaled size up: 1001 x 9 at 1/8 gives 126 x 2.
    QTest::newRow("rounded-up size covers") << QSize(1001, 9) << QSize(126, 2) << 1;
    QTest::newRow("one past the rounded-up size") << QSize(1001, 9) << QSize(127, 2) << 2;
    QTest::newRow("12000 square in the start-up window") << QSize(12000, 12000) << QSize(862, 492) << 1;
}

void TestJpegDecoder::scaleFollowsTheDeviceSize()
{
    QFETCH(QSize, stored);
    QFETCH(QSize, wanted);
    QFETCH(int, scale);
    QCOMPARE(jpegScaleFor(stored, wanted), scale);
}

void TestJpegDecoder::decodeFollowsTheDeviceSize_data()
{
    // device is the area in shown orientation, scaled is the size libjpeg delivers in stored
    // orientation, and image is the final result, turned and cut down to the device size.
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("device");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QSize>("scaled");
    QTest::addColumn<QSize>("image");

    // An 800 x 600 picture.
    QTest::newRow("an eighth exactly") << 1 << QSize(100, 75) << 1 << QSize(100, 75) << QSize(100, 75);
    QTest::newRow("past an eighth: 2/8, rows and columns dropped")
        << 1 << QSize(101, 75) << 2 << QSize(200, 150) << QSize(101, 75);
    QTest::newRow("half") << 1 << QSize(400, 300) << 4 << QSize(400, 300) << QSize(400, 300);
    // The width needs 790 of 800 columns, and 7/8 gives only 700, so the scale is 8. The height
    // then drops from 600 to 10 on its own: proportions are not kept.
    QTest::newRow("wide, low area") << 1 << QSize(790, 10) << 8 << QSize(800, 600) << QSize(790, 10);
    QTest::newRow("larger than the picture: never enlarged")
        << 1 << QSize(1600, 1200) << 8 << QSize(800, 600) << QSize(800, 600);
    // The device size is compared with the turned picture, 600 x 800. An eighth of that is 75 x
    // 100, so libjpeg delivers 100 x 75 before the turn.
    QTest::newRow("turned: the shown size is covered")
        << 6 << QSize(75, 100) << 1 << QSize(100, 75) << QSize(75, 100);
    QTest::newRow("turned, full screen") << 8 << QSize(1080, 1920) << 8 << QSize(800, 600) << QSize(600, 800);
}

void TestJpegDecoder::decodeFollowsTheDeviceSize()
{
    QFETCH(int, orientation);
    QFETCH(QSize, device);
    QFETCH(int, scale);
    QFETCH(QSize, scaled);
    QFETCH(QSize, image);

    const QByteArray jpeg = encodeJpeg(quadrants(800, 600), {.exif = exifWithOrientation(orientation)});
    const JpegDecoded d = decodeJpeg(jpeg, device);
    QCOMPARE(d.scaleNum, scale);
    QCOMPARE(d.scaledSize, scaled);
    QCOMPARE(d.image.size(), image);
    // Rows and columns were dropped evenly: the whole picture is there, not a corner of it.
    const QImage upright = orientation == 1 ? d.image
                           : d.image.transformed(QTransform().rotate(orientation == 6 ? -90 : 90));
    const QList<QRgb> got = quarterColours(upright);
    QVERIFY2(allNear(got, straight, 40), qPrintable(describe(got)));
    // The outermost pixels must belong to the first and last quarters as well, which a shifted or
    // partly filled image would not satisfy.
    QVERIFY(near(upright.pixel(0, 0), quadrantColours[0], 40));
    QVERIFY(near(upright.pixel(upright.width() - 1, upright.height() - 1), quadrantColours[3], 40));
}

void TestJpegDecoder::damagedBytesNeverCrash()
{
    // Bytes changed at random (the same each run) in every part of each kind of file: headers, tables,
    // markers and data. Each either fails cleanly or gives an image no larger than asked for.
    const QImage q = quadrants(48, 32);
    const QList<QByteArray> originals = {
        encodeJpeg(q, {.exif = exifWithOrientation(6)}),
        encodeJpeg(q, {.progressive = true}),
        encodeJpeg(q, {.greyscale = true}),
        encodeCmykJpeg(48, 32, [](int x, int) { return Ink{uchar(x * 5), 0, 0, 0}; }, CmykStyle::Ycck),
    };
    // The fixed seed makes a failure repeatable. Adding an original or another call to random
    // shifts the damage of everything after it.
    QRandomGenerator random(20240501);
    int decoded = 0, failed = 0;
    for (const QByteArray &original : originals) {
        for (int variant = 0; variant < 150; ++variant) {
            QByteArray damaged = original;
            // One to four bytes per variant, in turn. Positions may repeat and a byte may be
            // replaced by its own value, so a few variants can be damaged less than this says, or
            // not at all.
            const int changes = 1 + variant % 4;
            for (int c = 0; c < changes; ++c)
                damaged[random.bounded(int(damaged.size()))] = char(random.bounded(256));
            // Every tenth variant is also cut. The bound is exclusive, so the result is always
            // shorter than the original and can even be empty.
            if (variant % 10 == 9)
                damaged.truncate(random.bounded(int(damaged.size())));
            const JpegDecoded d = decodeJpeg(damaged, QSize(40, 40));
            if (d.image.isNull()) {
                QVERIFY(!d.error.isEmpty());
                ++failed;
            } else {
                // Damage may alter the stored size or the orientation, so no exact size can be
                // expected; what must hold is at least one pixel and no more than the 40 x 40
                // asked for.
                QVERIFY(d.image.width() >= 1 && d.image.width() <= 40);
                QVERIFY(d.image.height() >= 1 && d.image.height() <= 40);
                ++decoded;
            }
        }
    }
    // Both outcomes occur, so the damage reached both the parts libjpeg rejects and those it decodes past.
    QVERIFY(decoded > 0);
    QVERIFY(failed > 0);
}

// The tests use QImage but no window or pixmap, so a core application is enough and no display is
// needed.
QTEST_GUILESS_MAIN(TestJpegDecoder)
#include "tst_jpegdecoder.moc"
