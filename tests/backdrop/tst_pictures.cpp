// Tests of picture loading: the kind from the extension, files not of their kind, decoding when drawn.
#include "backdrop/picture.h"
#include "jpegfixtures.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

using namespace fixtures;

Q_DECLARE_METATYPE(PictureKind)

class TestPictures : public QObject
{
    Q_OBJECT
private slots:
    void kindComesFromTheExtension_data();
    void kindComesFromTheExtension();
    void filesLoadOrFailByKind_data();
    void filesLoadOrFailByKind();
    void iconShowsItsLargestImage();
    void smallPictureIsNeverEnlarged();
    void largerWindowDecodesAgain();
    void builtInBackdropDecodesFromMemory();
    void shownJpegOutlivesItsFile_data();
    void shownJpegOutlivesItsFile();
    void shownPicturesHoldOnlyTheirFilesBytes();

private:
    QByteArray write(const QByteArray &name, const QByteArray &content)
    {
        const QByteArray path = QFile::encodeName(m_dir.path()) + '/' + name;
        QFile f(QFile::decodeName(path));
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write %s", path.constData());
        return path;
    }

    QTemporaryDir m_dir;
};

void TestPictures::kindComesFromTheExtension_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<PictureKind>("kind");
    QTest::newRow("jpg") << QByteArray("/a/images/meadow.jpg") << PictureKind::Jpeg;
    QTest::newRow("JPG") << QByteArray("/a/images/MEADOW.JPG") << PictureKind::Jpeg;
    QTest::newRow("JpEg") << QByteArray("sky.JpEg") << PictureKind::Jpeg;
    QTest::newRow("bmp") << QByteArray("x.Bmp") << PictureKind::Bitmap;
    QTest::newRow("ico") << QByteArray("x.ICO") << PictureKind::Icon;
    QTest::newRow("emf") << QByteArray("x.emf") << PictureKind::EnhancedMetafile;
    QTest::newRow("wmf") << QByteArray("x.WMF") << PictureKind::Metafile;
    QTest::newRow("png") << QByteArray("x.png") << PictureKind::None;
    QTest::newRow("gif") << QByteArray("x.gif") << PictureKind::None;
    QTest::newRow("tiff") << QByteArray("x.tiff") << PictureKind::None;
    QTest::newRow("jpg inside the name") << QByteArray("x.jpg.txt") << PictureKind::None;
    QTest::newRow("no extension") << QByteArray("jpg") << PictureKind::None;
    QTest::newRow("dot in the folder only") << QByteArray("/a/pics.jpg/readme") << PictureKind::None;
    QTest::newRow("trailing dot") << QByteArray("x.jpg.") << PictureKind::None;
    QTest::newRow("jpe is not jpeg") << QByteArray("x.jpe") << PictureKind::None;
}

void TestPictures::kindComesFromTheExtension()
{
    QFETCH(QByteArray, path);
    QFETCH(PictureKind, kind);
    QCOMPARE(pictureKindFor(path), kind);
}

void TestPictures::filesLoadOrFailByKind_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<bool>("draws");
    QTest::addColumn<QSize>("size");

    const QImage q = quadrants(64, 48);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        q.save(&buffer, "png");
    }
    const QByteArray jpeg = encodeJpeg(q);
    QImage textured(256, 192, QImage::Format_RGB32);
    for (int y = 0; y < textured.height(); ++y)
        for (int x = 0; x < textured.width(); ++x)
            textured.setPixel(x, y, qRgb((x * 13 + y * 7) % 256, (x * y) % 256, (x ^ y) % 256));
    const QByteArray detailed = encodeJpeg(textured);
    QTest::newRow("capital JPG") << QByteArray("PHOTO.JPG") << jpeg << true << true << QSize(64, 48);
    QTest::newRow("jpeg") << QByteArray("photo.jpeg") << jpeg << true << true << QSize(64, 48);
    QTest::newRow("progressive") << QByteArray("prog.jpg") << encodeJpeg(q, {.progressive = true}) << true << true
                                 << QSize(64, 48);
    QTest::newRow("turned by EXIF") << QByteArray("turned.jpg") << encodeJpeg(q, {.exif = exifWithOrientation(6)})
                                    << true << true << QSize(48, 64);
    QTest::newRow("text named .jpg") << QByteArray("notes.jpg") << QByteArray("not a picture\n") << false << false
                                     << QSize();
    QTest::newRow("empty .jpg") << QByteArray("empty.jpg") << QByteArray() << false << false << QSize();
    QTest::newRow("truncated JPEG") << QByteArray("cut.jpg") << detailed.left(detailed.size() / 2) << true << true
                                    << QSize(256, 192);
    QTest::newRow("claims 65500 x 65500") << QByteArray("huge.jpg") << withClaimedSize(jpeg, 65500, 65500) << false
                                          << false << QSize();
    // The header is read at load, the pixels when drawn: a file whose scans run on past any real picture
    // loads, then draws nothing.
    QTest::newRow("thousands of scans")
        << QByteArray("scans.jpg") << withRepeatedFirstScan(encodeJpeg(q, {.progressive = true}), 2000) << true
        << false << QSize(64, 48);
    QTest::newRow("PNG") << QByteArray("picture.png") << png << false << false << QSize();
    QTest::newRow("PNG named .bmp") << QByteArray("picture.bmp") << png << false << false << QSize();
    QTest::newRow("PNG named .jpg") << QByteArray("png.jpg") << png << false << false << QSize();
    QTest::newRow("BMP") << QByteArray("bitmap.BMP") << encodeBmp(q) << true << true << QSize(64, 48);
    QTest::newRow("JPEG named .bmp") << QByteArray("jpeg.bmp") << jpeg << false << false << QSize();
    QTest::newRow("BMP named .ico") << QByteArray("bitmap.ico") << encodeBmp(q) << false << false << QSize();
    QTest::newRow("not a metafile, named .emf") << QByteArray("drawing.emf") << QByteArray(100, '\1') << false
                                                << false << QSize();
}

void TestPictures::filesLoadOrFailByKind()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, loads);
    QFETCH(bool, draws);
    QFETCH(QSize, size);

    const std::shared_ptr<Picture> picture = loadPicture(write(name, content));
    QCOMPARE(bool(picture), loads);
    if (!picture)
        return;
    QCOMPARE(picture->size(), size);
    const QImage image = picture->imageFor(QSize(862, 492));
    QCOMPARE(!image.isNull(), draws);
    if (draws)
        QCOMPARE(image.size(), size);
}

void TestPictures::iconShowsItsLargestImage()
{
    const QImage small(16, 16, QImage::Format_ARGB32);
    QImage large = quadrants(64, 64).convertToFormat(QImage::Format_ARGB32);
    QImage middle(32, 32, QImage::Format_ARGB32);
    QImage tiny = small;
    tiny.fill(Qt::black);
    middle.fill(Qt::yellow);
    // The largest in the middle of the directory, so that neither the first nor the last wins by place.
    const QByteArray ico = encodeIco({tiny, large, middle});

    const std::shared_ptr<Picture> picture = loadPicture(write("several.ico", ico));
    QVERIFY(picture);
    QCOMPARE(picture->size(), QSize(64, 64));
    const QImage image = picture->imageFor(QSize(800, 600));
    QVERIFY(near(image.pixel(8, 8), quadrantColours[0], 0));
    QVERIFY(near(image.pixel(56, 56), quadrantColours[3], 0));

    QVERIFY(!loadPicture(write("cut.ico", ico.left(40))));
}

void TestPictures::smallPictureIsNeverEnlarged()
{
    // The stretching is the picture control's; a 100 x 50 picture stays 100 x 50 however large the window.
    const QImage q = quadrants(100, 50);
    for (const QByteArray &name : {QByteArray("small.bmp"), QByteArray("small.jpg")}) {
        const std::shared_ptr<Picture> picture =
            loadPicture(write(name, name.endsWith("bmp") ? encodeBmp(q) : encodeJpeg(q)));
        QVERIFY(picture);
        QCOMPARE(picture->imageFor(QSize(800, 600)).size(), QSize(100, 50));
    }
}

void TestPictures::largerWindowDecodesAgain()
{
    const std::shared_ptr<Picture> picture = loadPicture(write("photo.jpg", encodeJpeg(quadrants(800, 600))));
    QVERIFY(picture);

    const QImage small = picture->imageFor(QSize(100, 75));
    QCOMPARE(small.size(), QSize(100, 75));

    // The window grew: the small image no longer covers it.
    const QImage grown = picture->imageFor(QSize(400, 300));
    QCOMPARE(grown.size(), QSize(400, 300));

    // A little smaller: what was decoded still covers it and is kept.
    const QImage kept = picture->imageFor(QSize(350, 260));
    QCOMPARE(kept.cacheKey(), grown.cacheKey());

    // Much smaller: decoded again, so the memory follows the window.
    QCOMPARE(picture->imageFor(QSize(100, 75)).size(), QSize(100, 75));

    // Full screen on a screen larger than the picture: the picture's own size, no more.
    QCOMPARE(picture->imageFor(QSize(1920, 1080)).size(), QSize(800, 600));
}

void TestPictures::builtInBackdropDecodesFromMemory()
{
    // Like the built-in backdrop: progressive, full colour resolution, 1024 x 768.
    const QByteArray bytes = encodeJpeg(quadrants(1024, 768), {.progressive = true, .fullChroma = true});
    const std::shared_ptr<Picture> picture = loadJpegPicture(bytes);
    QVERIFY(picture);
    QCOMPARE(picture->size(), QSize(1024, 768));
    const QImage image = picture->imageFor(QSize(860, 490));
    QCOMPARE(image.size(), QSize(860, 490));
    QVERIFY(near(image.pixel(10, 10), quadrantColours[0]));
    QVERIFY(near(image.pixel(850, 480), quadrantColours[3]));

    QVERIFY(!loadJpegPicture(QByteArray("GIF89a")));
}

void TestPictures::shownJpegOutlivesItsFile_data()
{
    QTest::addColumn<QString>("change");
    for (const char *change : {"deleted", "moved", "overwritten", "replaced"})
        QTest::newRow(change) << QString::fromLatin1(change);
}

// The window grows (to full screen, say) after the file was moved, deleted or replaced by another picture:
// the backdrop is drawn larger, and is still the picture that was chosen.
void TestPictures::shownJpegOutlivesItsFile()
{
    QFETCH(QString, change);
    const QByteArray path = write("shown.jpg", encodeJpeg(quadrants(800, 600)));
    const std::shared_ptr<Picture> picture = loadPicture(path);
    QVERIFY(picture);
    QCOMPARE(picture->imageFor(QSize(100, 75)).size(), QSize(100, 75));

    const QString name = QFile::decodeName(path);
    QImage other(800, 600, QImage::Format_RGB32);
    other.fill(Qt::black);
    if (change == "deleted") {
        QVERIFY(QFile::remove(name));
    } else if (change == "moved") {
        QVERIFY(QFile::rename(name, name + ".old"));
    } else if (change == "overwritten") {
        write("shown.jpg", encodeJpeg(other)); // the same file, its bytes written anew
    } else {
        write("other.jpg", encodeJpeg(other));
        QVERIFY(QFile::remove(name));
        QVERIFY(QFile::rename(QFile::decodeName(QFile::encodeName(m_dir.path()) + "/other.jpg"), name));
    }

    const QImage grown = picture->imageFor(QSize(800, 600));
    QCOMPARE(grown.size(), QSize(800, 600));
    QVERIFY(near(grown.pixel(10, 10), quadrantColours[0]));
    QVERIFY(near(grown.pixel(790, 590), quadrantColours[3]));
}

// The process's address space in bytes, from the kernel's own count.
static qint64 addressSpace()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(0).toLongLong() * 4096;
}

// A shown picture keeps its file's bytes, and only those: a buffer reserved for the largest file the kind
// allows (hundreds of megabytes) and kept with each picture would add up across a folder of small files.
void TestPictures::shownPicturesHoldOnlyTheirFilesBytes()
{
    const QByteArray jpeg = write("small.jpg", encodeJpeg(quadrants(64, 48)));
    const QByteArray bmp = write("small.bmp", encodeBmp(quadrants(64, 48)));
    const qint64 before = addressSpace();
    QVERIFY(before > 0);
    std::vector<std::shared_ptr<Picture>> shown;
    for (int i = 0; i < 8; ++i) {
        shown.push_back(loadPicture(jpeg));
        shown.push_back(loadPicture(bmp));
        QVERIFY(shown.back() && shown[shown.size() - 2]);
    }
    const qint64 grown = addressSpace() - before;
    QVERIFY2(grown < (qint64(64) << 20), qPrintable(QStringLiteral("16 small pictures took %1 MB of address space")
                                                        .arg(grown >> 20)));
}

QTEST_GUILESS_MAIN(TestPictures)
#include "tst_pictures.moc"
