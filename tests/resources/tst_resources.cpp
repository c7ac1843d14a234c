// Tests of the built-in backdrop, icon and glyphs, and of the phrase lists, pictures and track laid beside the
// program.
#include "resources/resources.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QStringDecoder>
#include <QTest>

#include <sndfile.h>

#include <cmath>
#include <vector>

namespace {

// Every field starts at zero or empty and stays so unless a frame segment is found, so a file that
// is no JPEG fails the caller's first comparison, on the marker, instead of showing stray values.
struct FrameHeader
{
    int marker = 0;   // 0xC0 baseline, 0xC2 progressive, ...; 0 when none was found
    int precision = 0;
    int height = 0;
    int width = 0;
    QList<int> sampling;   // one byte per component: horizontal factor high nibble, vertical low
};

// Walks the marker segments up to the first scan and returns the frame header, read byte by byte, so the
// check does not depend on what any decoder makes of the file.
FrameHeader readFrameHeader(const QByteArray &jpeg)
{
    FrameHeader header;
    // The detour through uchar matters where char is signed: the byte 0xFF would otherwise come
    // out as -1 and never match a marker.
    auto byteAt = [&jpeg](qsizetype i) { return int(uchar(jpeg.at(i))); };
    // A JPEG opens with the two bytes FF D8; anything shorter or different gives back the
    // untouched header.
    if (jpeg.size() < 4 || byteAt(0) != 0xFF || byteAt(1) != 0xD8)
        return header;
    qsizetype pos = 2;
    // Four bytes must remain, because the marker takes two and the length field behind it two
    // more.
    while (pos + 4 <= jpeg.size() && byteAt(pos) == 0xFF) {
        const int marker = byteAt(pos + 1);
        const int length = byteAt(pos + 2) << 8 | byteAt(pos + 3);
        // At 0xDA the compressed scan data begins, which is no longer a chain of segments with
        // lengths. A segment that claims to run past the end of the file also ends the walk.
        if (marker == 0xDA || pos + 2 + length > jpeg.size())
            break;
        // Frame headers share the range C0 to CF with three markers of other kinds: C4 holds
        // Huffman tables, C8 is reserved and CC holds arithmetic coding conditions. Reading one of
        // those as a frame would give nonsense sizes.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            header.marker = marker;
            header.precision = byteAt(pos + 4);
            // Two-byte numbers are stored high byte first: a height of 768 is 03 00, so 3 << 8 |
            // 0.
            header.height = byteAt(pos + 5) << 8 | byteAt(pos + 6);
            header.width = byteAt(pos + 7) << 8 | byteAt(pos + 8);
            const int components = byteAt(pos + 9);
            // Each component takes three bytes from pos + 10 on: its id, its sampling factors and
            // its quantisation table. The factors of three components therefore lie at pos + 11,
            // pos + 14 and pos + 17.
            for (int c = 0; c < components && pos + 11 + 3 * c < jpeg.size(); ++c)
                header.sampling.append(byteAt(pos + 11 + 3 * c));
            return header;
        }
        // The length counts its own two bytes but not the marker's, hence the extra 2: a segment
        // at 2 with length 16 is followed by one at 20.
        pos += 2 + length;
    }
    return header;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened looks the same as an empty one, so callers check for emptiness
    // or a minimum size before they look at the content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Mean colour of a rectangle of an image.
QColor meanColour(const QImage &image, const QRect &area)
{
    double r = 0, g = 0, b = 0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, so the loops
    // include them. The rectangle must be non-empty and lie within the image, since the sums are
    // divided by its area.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            r += c.redF();
            g += c.greenF();
            b += c.blueF();
        }
    const double n = double(area.width()) * area.height();
    return QColor::fromRgbF(float(r / n), float(g / n), float(b / n));
}

QString runtimePath(const QString &relative)
{
    // The macro has to be a string literal, as it is joined to the slash at compile time; the
    // relative path comes without a leading slash.
    return QStringLiteral(ZENTHRA_RUNTIME_DIR "/") + relative;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, apart from initTestCase, which
// comes first. A slot ending in _data is not a test itself: it fills the table from which the slot
// of the same name is run once per row.
class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void backdropIsFullColourProgressiveJpeg();
    void backdropShowsSkyAboveMeadow();
    void iconComesInEverySizeWithTransparency_data();
    void iconComesInEverySizeWithTransparency();
    void windowIconOffersEverySize();
    void windowsIconFileHoldsTheWindowIconAndALargerOne();
    void glyphsShowTheirSignals_data();
    void glyphsShowTheirSignals();

    void phraseListsHoldShortUtf8Lines();
    void samplePicturesLoad_data();
    void samplePicturesLoad();
    void sampleTrackPlaysOverAMinuteWithoutClipping();
};

// If this slot fails, Qt Test runs none of the tests.
void TestResources::initTestCase()
{
    initZenthraResources();
    initZenthraResources();   // a second call is harmless
}

void TestResources::backdropIsFullColourProgressiveJpeg()
{
    const QByteArray jpeg = readAll(QString::fromLatin1(BackdropResource));
    QVERIFY2(!jpeg.isEmpty(), "the backdrop is missing from the resources");
    // The header is read from the raw bytes, so this test also works in a Qt without a JPEG
    // plugin, where the next one is skipped.
    const FrameHeader header = readFrameHeader(jpeg);
    QCOMPARE(header.marker, 0xC2);   // progressive, Huffman coded
    QCOMPARE(header.precision, 8);
    QCOMPARE(header.width, 1024);
    QCOMPARE(header.height, 768);
    // Three components, none of them subsampled.
    QCOMPARE(header.sampling, (QList<int>{0x11, 0x11, 0x11}));
    // FF D9 marks the end of a JPEG; a file cut short would lack it.
    QVERIFY(jpeg.endsWith("\xFF\xD9"));
}

void TestResources::backdropShowsSkyAboveMeadow()
{
    if (!QImageReader::supportedImageFormats().contains("jpeg"))
        QSKIP("no JPEG reader plugin in this Qt");
    const QImage image(QString::fromLatin1(BackdropResource));
    QCOMPARE(image.size(), QSize(1024, 768));
    // The three areas are the top 120 rows, a band of 100 rows near the foot and a strip 40 rows
    // high in the left part. Averaging over them keeps single pixels from deciding the result.
    const QColor sky = meanColour(image, QRect(0, 0, 1024, 120));
    const QColor meadow = meanColour(image, QRect(0, 660, 1024, 100));
    const QColor glow = meanColour(image, QRect(0, 400, 560, 40));
    QVERIFY2(sky.blueF() > sky.greenF() && sky.blueF() > sky.redF(), "the top of the picture is not a blue sky");
    QVERIFY2(meadow.greenF() > meadow.redF() && meadow.greenF() > meadow.blueF(), "the foot is not a green meadow");
    // Channels run from 0 to 1, so with a sky whose red is 0.2 the glow needs more than 0.5.
    QVERIFY2(glow.redF() > sky.redF() + 0.3, "no pink light low in the sky");
}

void TestResources::iconComesInEverySizeWithTransparency_data()
{
    QTest::addColumn<int>("size");
    // The rows come from IconSizes, so a size added there is tested without a change here.
    for (int size : IconSizes)
        QTest::addRow("%d px", size) << size;
}

void TestResources::iconComesInEverySizeWithTransparency()
{
    QFETCH(int, size);
    const QImage icon(iconResource(size));
    QVERIFY2(!icon.isNull(), qPrintable(iconResource(size) + " is missing"));
    QCOMPARE(icon.size(), QSize(size, size));
    QVERIFY(icon.hasAlphaChannel());
    QCOMPARE(icon.depth(), 32);
    // Rounded corners are see-through; the middle is solid.
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(size - 1, size - 1)), 0);
    QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
}

void TestResources::windowIconOffersEverySize()
{
    const QIcon icon = zenthraWindowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (int size : IconSizes)
        QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
}

// The icon file the Windows executable carries: a directory entry for each image with its true size and
// length, the images one after the other behind the directory, each the very PNG the window shows at that
// size, and one of 256 pixels (written as 0 in the directory) for the shell's largest views.
void TestResources::windowsIconFileHoldsTheWindowIconAndALargerOne()
{
    const QByteArray ico = readAll(QStringLiteral(ZENTHRA_ICON_FILE));
    QVERIFY2(ico.size() > 6, ZENTHRA_ICON_FILE " is missing");
    // Reads a number stored low byte first by starting at its highest byte: 07 00 gives 0, then 0
    // << 8 | 7, which is 7.
    auto number = [&ico](qsizetype at, int bytes) {
        quint32 value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | uchar(ico.at(at + i));
        return value;
    };
    QCOMPARE(number(0, 2), 0u);
    QCOMPARE(number(2, 2), 1u); // an icon, not a cursor
    const int count = int(number(4, 2));
    QCOMPARE(count, int(std::size(IconSizes)) + 1);
    // The directory must be complete before its entries are read: 6 bytes of header and 16 for
    // each image, 118 for seven images.
    QVERIFY(ico.size() >= 6 + 16 * count);
    QList<int> sizes;
    quint32 next = 6 + 16 * count;
    for (int i = 0; i < count; ++i) {
        const qsizetype entry = 6 + 16 * i;
        const int side = number(entry, 1) == 0 ? 256 : int(number(entry, 1));
        QCOMPARE(number(entry + 1, 1), number(entry, 1)); // square
        QCOMPARE(number(entry + 6, 2), 32u);              // bits a pixel
        const quint32 length = number(entry + 8, 4);
        // Each image has to start exactly where the one before it ended, the first right behind
        // the directory, which rules out gaps and overlaps.
        QCOMPARE(number(entry + 12, 4), next);
        QVERIFY(next + length <= quint32(ico.size()));
        const QByteArray png = ico.mid(next, length);
        next += length;
        QCOMPARE(QImage::fromData(png, "PNG").size(), QSize(side, side));
        // The 256-pixel image is exempt from the comparison with the window's PNG; only its format
        // and size are checked.
        if (side != 256)
            QVERIFY2(png == readAll(iconResource(side)), qPrintable(QString::number(side)));
        sizes.append(side);
    }
    // Nothing may follow the last image.
    QCOMPARE(next, quint32(ico.size()));
    // This list is written out and fixes the order too, so a change to IconSizes needs a matching
    // change here.
    QCOMPARE(sizes, QList<int>({16, 24, 32, 48, 64, 72, 256}));
}

void TestResources::glyphsShowTheirSignals_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QPoint>("redAt");
    QTest::addColumn<QPoint>("otherAt");
    QTest::addColumn<QColor>("otherColour");   // only the dominant channel counts
    // The traffic light: red lamp on top, green lamp at the foot.
    QTest::newRow("start: traffic light") << QString::fromLatin1(GlyphStartResource) << QPoint(8, 3) << QPoint(8, 12)
                                          << QColor(Qt::green);
    // The stop sign: a red disc with a white bar across its middle.
    QTest::newRow("stop: round red sign") << QString::fromLatin1(GlyphStopResource) << QPoint(8, 3) << QPoint(8, 8)
                                          << QColor(Qt::white);
}

void TestResources::glyphsShowTheirSignals()
{
    QFETCH(QString, path);
    QFETCH(QPoint, redAt);
    QFETCH(QPoint, otherAt);
    QFETCH(QColor, otherColour);
    const QImage glyph(path);
    QVERIFY2(!glyph.isNull(), qPrintable(path + " is missing"));
    QCOMPARE(glyph.size(), QSize(16, 16));
    QVERIFY(glyph.hasAlphaChannel());
    QCOMPARE(qAlpha(glyph.pixel(0, 0)), 0);

    const QColor red = glyph.pixelColor(redAt);
    QVERIFY2(red.red() > 180 && red.green() < 120 && red.blue() < 120, qPrintable(red.name()));
    const QColor other = glyph.pixelColor(otherAt);
    // White needs all three channels bright. The other branch tests for green only, so a row with
    // a third colour would need a branch of its own.
    if (otherColour == Qt::white)
        QVERIFY2(other.red() > 200 && other.green() > 200 && other.blue() > 200, qPrintable(other.name()));
    else
        QVERIFY2(other.green() > 140 && other.red() < 120, qPrintable(other.name()));
}

void TestResources::phraseListsHoldShortUtf8Lines()
{
    const QDir messages(runtimePath(QStringLiteral("messages")));
    const QStringList lists = messages.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    // A missing folder yields an empty list and fails here, rather than passing because the loop
    // had nothing to check.
    QVERIFY2(lists.size() >= 3, qPrintable(messages.path()));
    for (const QString &name : lists) {
        const QByteArray bytes = readAll(messages.filePath(name));
        QVERIFY2(!bytes.startsWith("\xEF\xBB\xBF"), qPrintable(name + ": a byte-order mark would show in the first phrase"));
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8.decode(bytes);
        // The decoder notes errors while it decodes, so it can only be asked after the text has
        // been produced.
        QVERIFY2(!utf8.hasError(), qPrintable(name + " is not UTF-8"));
        QVERIFY2(!text.contains(u'\r'), qPrintable(name));
        // Dropping empty parts removes the one behind the final break, so two lines that each end
        // in a break give two entries and two breaks.
        const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() >= 8 && lines.size() <= 15, qPrintable(name));
        QCOMPARE(text.count(u'\n'), lines.size());   // no blank line, a break after the last
        for (const QString &line : lines)
            QVERIFY2(line.trimmed() == line && line.size() <= 40, qPrintable(name + ": " + line));
    }
}

void TestResources::samplePicturesLoad_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("sunrise sea") << QStringLiteral("SunriseSea.jpg") << QByteArray("jpeg");
    QTest::newRow("starry night") << QStringLiteral("StarryNight.jpg") << QByteArray("jpeg");
    QTest::newRow("desert") << QStringLiteral("Desert.bmp") << QByteArray("bmp");
}

void TestResources::samplePicturesLoad()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    const QString path = runtimePath(QStringLiteral("images/") + name);
    QVERIFY2(QFile::exists(path), qPrintable(path));
    // The file's existence is checked first, so a missing picture fails even where the plugin is
    // absent and the test would be skipped.
    if (!QImageReader::supportedImageFormats().contains(format))
        QSKIP("no reader plugin for this format in this Qt");
    QImageReader reader(path);
    QCOMPARE(reader.format(), format);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QVERIFY(image.width() >= 640 && image.height() >= 480);
}

void TestResources::sampleTrackPlaysOverAMinuteWithoutClipping()
{
    const QByteArray path = runtimePath(QStringLiteral("sounds/sample.mp3")).toLocal8Bit();
    SF_INFO info = {};
    SNDFILE *file = sf_open(path.constData(), SFM_READ, &info);
    QVERIFY2(file, sf_strerror(nullptr));
    // The mask strips the sample encoding and byte order bits, leaving the file type alone to
    // compare.
    QCOMPARE(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_MPEG);
    QCOMPARE(info.samplerate, 44100);
    QCOMPARE(info.channels, 2);

    // Read it all, as a player would: the frame count in the header is not taken on trust.
    std::vector<float> block(4096 * 2);
    sf_count_t frames = 0;
    double peak = 0.0, sumSquares = 0.0;
    // The count is in frames of two samples each. A block of 4096 * 2 floats is large enough only
    // because the channel count was checked above, and a failed check leaves the test.
    for (sf_count_t got; (got = sf_readf_float(file, block.data(), 4096)) > 0;) {
        frames += got;
        for (sf_count_t i = 0; i < got * 2; ++i) {
            peak = std::max(peak, double(std::fabs(block[size_t(i)])));
            sumSquares += double(block[size_t(i)]) * block[size_t(i)];
        }
    }
    sf_close(file);
    const double seconds = double(frames) / info.samplerate;
    // The lower bound of 1 avoids dividing by zero when no frame could be read.
    const double rms = std::sqrt(sumSquares / double(std::max<sf_count_t>(1, frames * 2)));
    QVERIFY2(seconds > 60.0 && seconds < 180.0, qPrintable(QString::number(seconds)));
    // Full scale is 1.0, so a peak below 0.99 leaves a little room under it.
    QVERIFY2(peak < 0.99, qPrintable(QStringLiteral("peak %1").arg(peak)));
    QVERIFY2(rms > 0.05, qPrintable(QStringLiteral("rms %1: too quiet to be music").arg(rms)));
}

// This macro creates an application object before the tests run, which the pixmaps behind QIcon
// need.
QTEST_MAIN(TestResources)
#include "tst_resources.moc"
