// Seed inputs for the fuzz targets: phrase lists, pictures of every accepted kind and short audio files.
#include "seeds.h"

#include "audiofixtures.h"
#include "jpegfixtures.h"
#include "metafilewriter.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

using namespace mf;

namespace fuzzseeds {
namespace {

using Seeds = QList<std::pair<QByteArray, QByteArray>>;

Seeds phraseSeeds()
{
    // The "nul" bytes carry their length, 6 + 1 + 5 + 1 + 4 = 17, because a length measured from
    // the literal would stop at the NUL after "before". The byte order mark is a literal of its
    // own: the f of "first" is a hex digit and would otherwise be read as part of the \xBF escape.
    return {{"crlf", "one\r\ntwo\r\nthree\r\n"},
            {"mixed", "lf\nlone cr\rcr lf\r\n\n\r\rlast without break"},
            {"nul", QByteArray("before\0after\nmore", 17)},
            {"bom", "\xEF\xBB\xBF" "first\nsecond \xE4\xF6\xFC\n"},
            {"long", QByteArray(300, 'x') + "\r\n" + QByteArray(40, '\n')}};
}

Seeds jpegSeeds()
{
    const QImage image = fixtures::quadrants(32, 24);
    fixtures::JpegOptions progressive;
    progressive.progressive = true;
    fixtures::JpegOptions grey;
    grey.greyscale = true;
    grey.exif = fixtures::exifWithOrientation(6);
    return {{"baseline", fixtures::encodeJpeg(image)},
            {"progressive", fixtures::encodeJpeg(image, progressive)},
            {"grey-exif", fixtures::encodeJpeg(image, grey)},
            {"cmyk", fixtures::encodeCmykJpeg(16, 16, [](int x, int y) {
                 // Coordinates end at 15 in a 16 by 16 image, so the largest ink is 15 * 16 = 240
                 // and still fits a byte.
                 return fixtures::Ink{uchar(x * 16), uchar(y * 16), 0, 40};
             }, fixtures::CmykStyle::AdobeInverted)}};
}

Seeds bmpSeeds()
{
    const QImage image = fixtures::quadrants(16, 12);
    return {{"rgb32", fixtures::encodeBmp(image)},
            {"indexed", fixtures::encodeBmp(image.convertToFormat(QImage::Format_Indexed8))},
            {"mono", fixtures::encodeBmp(image.convertToFormat(QImage::Format_Mono))}};
}

Seeds icoSeeds()
{
    // The conversion guarantees an alpha channel; without one, the fully transparent pixel set
    // next would not stay transparent.
    QImage alpha = fixtures::quadrants(16, 16).convertToFormat(QImage::Format_ARGB32);
    alpha.setPixel(0, 0, 0x00000000);
    return {{"two-sizes", fixtures::encodeIco({fixtures::quadrants(16, 16), fixtures::quadrants(32, 32)})},
            {"alpha", fixtures::encodeIco({alpha})}};
}

// Enhanced metafile record types used by the seeds.
enum : quint32 {
    Rectangle = 43, Ellipse = 42, SelectObject = 37, CreateBrushIndirect = 39, SetTextColor = 24,
    SetBkMode = 18, ExtCreateFontIndirectW = 82, ExtTextOutW = 84, StretchDiBits = 81, BeginPath = 59,
    EndPath = 60, FillPath = 62, MoveToEx = 27, LineTo = 54, SaveDc = 33, RestoreDc = 34,
    IntersectClipRect = 30, SetWorldTransform = 35,
};
constexpr quint32 kSrcCopy = 0x00CC0020;

Seeds emfSeeds()
{
    // An EMF create record names its own handle, here 1, and SelectObject repeats it. The clip
    // holds only between SaveDc and RestoreDc(-1), which returns to the latest saved state: the
    // ellipse reaches x = 180, past the clip's right edge of 150, and is drawn whole.
    EmfWriter shapes;
    shapes.add(CreateBrushIndirect, ints({1, 0, 0x0000FF, 0}))
        .add(SelectObject, ints({1}))
        .add(SaveDc, {})
        .add(IntersectClipRect, ints({10, 10, 150, 80}))
        .add(Rectangle, ints({20, 20, 100, 60}))
        .add(RestoreDc, ints({-1}))
        .add(Ellipse, ints({50, 10, 180, 90}))
        .add(BeginPath, {})
        .add(MoveToEx, ints({0, 0}))
        .add(LineTo, ints({100, 90}))
        .add(LineTo, ints({0, 90}))
        .add(EndPath, {})
        .add(FillPath, ints({0, 0, 191, 95}));

    // Handle 3 comes first, then the font description: five 32-bit fields, eight single-byte
    // fields and a face name that must fill exactly 64 bytes, or 32 UTF-16 units.
    QByteArray font = ints({3, -40, 0, 0, 0, 700}) + QByteArray(8, '\0');
    font += padded(utf16(QStringLiteral("Liberation Sans")), 64).leftJustified(64, '\0');
    const QString text = QStringLiteral("HELLO");
    // Offsets count from the start of the record, including its 8 bytes of type and size: 8 + 7 *
    // 4 + 10 * 4 = 76. HELLO takes 10 bytes, padded to 12, so the advances start at 88. Another
    // text needs a new 12 and one advance per character.
    const qint32 offString = 76;
    QByteArray fields = ints({0, 0, 0, 0, 1, 0, 0});
    fields += ints({10, 10, qint32(text.size()), offString, 0, 0, 0, 0, 0, offString + 12});
    fields += padded(utf16(text), 4) + ints({30, 30, 30, 30, 30});
    EmfWriter words;
    words.add(ExtCreateFontIndirectW, font)
        .add(SelectObject, ints({3}))
        .add(SetTextColor, ints({0x0000FF}))
        .add(SetBkMode, ints({1}))
        .add(ExtTextOutW, fields);

    const Dib d = makeDib({{qRgb(0, 0, 255), qRgb(255, 255, 0)}, {qRgb(255, 0, 0), qRgb(0, 255, 0)}}, 24);
    // The pixel description follows 18 fields of 4 bytes and the 8-byte record header, 72 + 8 =
    // 80; the pixels come straight after it. Adding or removing a field moves both offsets.
    const qint32 offBmi = 80, offBits = 80 + qint32(d.info.size());
    EmfWriter bitmap;
    bitmap.add(StretchDiBits, ints({0, 0, 191, 95, 0, 0, 0, 0, 2, 2, offBmi, qint32(d.info.size()), offBits,
                                    qint32(d.bits.size()), 0, qint32(kSrcCopy), 192, 96})
                                  + d.info + d.bits);
    return {{"shapes", shapes.finish()}, {"text", words.finish()}, {"bitmap", bitmap.finish()}};
}

// Windows metafile functions used by the seeds.
enum : quint16 {
    WSetWindowOrg = 0x020B, WSetWindowExt = 0x020C, WRectangle = 0x041B, WPolygon = 0x0324,
    WSelectObject = 0x012D, WCreateBrushIndirect = 0x02FC, WCreatePenIndirect = 0x02FA, WTextOut = 0x0521,
    WSetTextColor = 0x0209, WSetBkMode = 0x0102, WCreateFontIndirect = 0x02FB, WStretchDib = 0x0F43,
    WEllipse = 0x0418,
};

Seeds wmfSeeds()
{
    const QRect box(0, 0, 192, 96);
    WmfWriter shapes;
    // WMF create records carry no handle: each object takes the lowest free slot, so the brush is
    // 0 and the pen is 1, and reordering them changes what gets selected. Most parameters run
    // backwards, y before x: the extent is 1920 wide and 960 high, and the rectangle spans (480,
    // 240) to (1440, 720). Polygon points keep x before y.
    shapes.add(WCreateBrushIndirect, shorts({0}) + ints({0x0000FF}) + shorts({0}))
        .add(WSelectObject, {0})
        .add(WCreatePenIndirect, shorts({0, 2, 0}) + ints({0xFF0000}))
        .add(WSelectObject, {1})
        .add(WSetWindowOrg, {0, 0})
        .add(WSetWindowExt, {960, 1920})
        .add(WRectangle, {720, 1440, 240, 480})
        .add(WPolygon, shorts({3, 20, 80, 100, 10, 180, 80}))
        .add(WEllipse, {90, 160, 10, 40});

    // The same layout as the EMF font, but with 16-bit numbers and a face name of 32 single bytes.
    const QByteArray font = shorts({-40, 0, 0, 0, 700}) + QByteArray(8, '\0')
        + QByteArray("Liberation Sans").leftJustified(32, '\0');
    WmfWriter words;
    // Text in this record must fill whole 16-bit words, so the five letters get a sixth byte while
    // the count stays 5. The position follows the text, y first.
    words.add(WCreateFontIndirect, font)
        .add(WSelectObject, {0})
        .add(WSetTextColor, ints({0x0000FF}))
        .add(WSetBkMode, {1})
        .add(WTextOut, shorts({5}) + QByteArray("HELLO\0", 6) + shorts({20, 20}));

    const Dib d = makeDib({{qRgb(255, 255, 255), qRgb(255, 0, 0)}}, 8);
    WmfWriter bitmap;
    // Sizes and positions are again height before width: a source 1 high and 2 wide is stretched
    // to 96 high and 192 wide.
    bitmap.add(WStretchDib, ints({qint32(kSrcCopy)}) + shorts({0, 1, 2, 0, 0, 96, 192, 0, 0}) + d.packed());
    return {{"shapes-placeable", shapes.finish(box)}, {"text", words.finish(box)}, {"bitmap", bitmap.finish()}};
}

Seeds audioSeeds()
{
    using enginefixtures::Format;
    struct Kind { const char *name; Format format; int rate; int channels; };
    const Kind kinds[] = {{"wav", Format::Wav, 8000, 1},      {"aiff", Format::Aiff, 11025, 2},
                          {"flac", Format::Flac, 8000, 2},    {"ogg", Format::Vorbis, 8000, 1},
                          {"opus", Format::Opus, 48000, 1},   {"mp3", Format::Mp3Cbr, 8000, 1}};
    Seeds seeds;
    QTemporaryDir dir;
    for (const Kind &k : kinds) {
        // The folder and its files vanish when this function returns, so each file is read into
        // memory within the loop.
        const QString path = dir.filePath(QString::fromLatin1(k.name));
        // A fifth of a second: enough for a few decoder blocks, small enough to mutate quickly.
        const auto samples = enginefixtures::busySignal(k.rate, k.channels, k.rate / 5);
        // A format that cannot be written here is left out instead of failing the run; callers
        // notice only when no seed at all remains.
        if (!enginefixtures::writeAudio(QFile::encodeName(path).toStdString(), k.format, k.rate, k.channels, samples))
            continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            seeds.append({k.name, f.readAll()});
    }
    return seeds;
}

} // namespace

QList<std::pair<QByteArray, QByteArray>> seedsFor(const QByteArray &target)
{
    // These names must match the entries of targets: one listed there but not handled here gets an
    // empty list, which both the replay test and the seed writer treat as an error.
    if (target == "phrasefile")
        return phraseSeeds();
    if (target == "picture_jpg")
        return jpegSeeds();
    if (target == "picture_bmp")
        return bmpSeeds();
    if (target == "picture_ico")
        return icoSeeds();
    if (target == "picture_emf")
        return emfSeeds();
    if (target == "picture_wmf")
        return wmfSeeds();
    if (target == "engine")
        return audioSeeds();
    return {};
}

} // namespace fuzzseeds
