// The picture list in the real window: a click makes a picture the backdrop, a bad file changes nothing,
// the backdrop is stretched without smoothing, and a double click opens the picture folder.
#include "controls/filelistbox.h"
#include "controls/image.h"
#include "jpegfixtures.h"
#include "mainwindow/frmmain.h"
#include "support/testmain.h"
#include "support/window.h"

#include <QAction>
#include <QBuffer>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace fixtures;

namespace {

QImage solid(QSize size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The real window, shown, with the given pictures in its images/ folder.
struct Window : WindowFixture
{
    TFileListBox *pictures = nullptr;
    TImage *image = nullptr;

    // pictures: name and content of each file in images/, written before the window is built.
    explicit Window(const QList<std::pair<QByteArray, QByteArray>> &files)
    {
        folder.write("messages/a.txt", "one\n");
        for (const auto &[name, content] : files)
            folder.write("images/" + name, content);
        build();
        pictures = child<TFileListBox>("FlbImages");
        image = child<TImage>("Image1");
        show();
    }

    int row(const QByteArray &name) const
    {
        for (int i = 0; i < pictures->count(); ++i)
            if (pictures->item(i)->text() == QString::fromLocal8Bit(name))
                return i;
        qFatal("%s is not listed", name.constData());
    }

    void click(const QByteArray &name) const { clickLine(pictures->item(row(name))); }

    // What the user sees of the backdrop: Image1 as drawn.
    QImage shown() const { return image->grab().toImage(); }
};

} // namespace

class TestBackdropWindow : public QObject
{
    Q_OBJECT
private slots:
    void clickingAPictureMakesItTheBackdrop_data();
    void clickingAPictureMakesItTheBackdrop();
    void smallPictureIsStretchedWithoutSmoothing();
    void doubleClickOpensThePictureFolder();
    void doubleClickOnAnEmptyListOpensThePictureFolder();
};

void TestBackdropWindow::clickingAPictureMakesItTheBackdrop_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("becomesBackdrop");

    const QImage q = quadrants(160, 120);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    q.save(&buffer, "png");

    QTest::newRow("capital JPG") << QByteArray("PHOTO.JPG") << encodeJpeg(q) << true;
    QTest::newRow("progressive jpeg") << QByteArray("prog.jpeg") << encodeJpeg(q, {.progressive = true}) << true;
    QTest::newRow("BMP") << QByteArray("pic.bmp") << encodeBmp(q) << true;
    QTest::newRow("ICO") << QByteArray("pic.ico") << encodeIco({solid({16, 16}, 0xff000000), q.scaled(64, 64)})
                         << true;
    QTest::newRow("text named .jpg") << QByteArray("notes.jpg") << QByteArray("not a picture\n") << false;
    QTest::newRow("text file") << QByteArray("readme.txt") << QByteArray("pictures go here\n") << false;
    QTest::newRow("PNG") << QByteArray("pic.png") << png << false;
    QTest::newRow("claims 65500 x 65500") << QByteArray("huge.jpg") << withClaimedSize(encodeJpeg(q), 65500, 65500)
                                          << false;
    QTest::newRow("sound header, scans without end")
        << QByteArray("scans.jpg") << withRepeatedFirstScan(encodeJpeg(q, {.progressive = true}), 2000) << false;
}

void TestBackdropWindow::clickingAPictureMakesItTheBackdrop()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, becomesBackdrop);

    // "0grey.bmp" sorts first and is clicked first, so that the backdrop before the file under test is known.
    Window w({{"0grey.bmp", encodeBmp(solid({8, 8}, 0xff808080))}, {name, content}});
    QCOMPARE(w.pictures->itemIndex(), -1); // no line is current at start-up
    w.click("0grey.bmp");
    QVERIFY(near(w.shown().pixel(10, 10), 0xff808080, 0));
    const std::shared_ptr<Picture> before = w.image->picture();
    const qsizetype messagesBefore = w.desktop.messages.size();

    w.click(name);
    QCOMPARE(w.pictures->fileName(), name);
    QImage shown = w.shown();
    QCOMPARE(shown.size(), w.image->size());
    if (becomesBackdrop) {
        QVERIFY(w.image->picture() != before);
        // Drawn at once, stretched over the whole control: each corner shows its own quarter.
        QVERIFY(near(shown.pixel(5, 5), quadrantColours[0]));
        QVERIFY(near(shown.pixel(shown.width() - 5, 5), quadrantColours[1]));
        QVERIFY(near(shown.pixel(5, shown.height() - 5), quadrantColours[2]));
        QVERIFY(near(shown.pixel(shown.width() - 5, shown.height() - 5), quadrantColours[3]));
    } else {
        QCOMPARE(w.image->picture(), before);
        QVERIFY(near(shown.pixel(shown.width() / 2, shown.height() / 2), 0xff808080, 0));
    }
    QCOMPARE(w.desktop.messages.size(), messagesBefore); // silent either way
}

void TestBackdropWindow::smallPictureIsStretchedWithoutSmoothing()
{
    // Every pixel its own colour, so that any blending shows as a colour the picture does not have.
    QImage small(100, 50, QImage::Format_RGB32);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            small.setPixel(x, y, qRgb(x * 2, y * 5, (x * 7 + y * 11) % 256));
    Window w({{"small.bmp", encodeBmp(small)}});
    w.setImageSize(QSize(800, 600));
    w.click("small.bmp");

    const QImage shown = w.shown();
    QCOMPARE(shown.size(), QSize(800, 600));
    // Each picture pixel becomes an 8 x 12 block of exactly its colour: distorted, not smoothed.
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 100; ++x) {
            const QRgb expected = small.pixel(x, y);
            for (const QPoint &p : {QPoint(x * 8 + 1, y * 12 + 1), QPoint(x * 8 + 6, y * 12 + 10)}) {
                if (shown.pixel(p) != expected)
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is #%3, expected #%4")
                                         .arg(p.x()).arg(p.y())
                                         .arg(shown.pixel(p) & 0xffffff, 6, 16, QLatin1Char('0'))
                                         .arg(expected & 0xffffff, 6, 16, QLatin1Char('0'))));
            }
        }
    }
}

void TestBackdropWindow::doubleClickOpensThePictureFolder()
{
    Window w({{"a.bmp", encodeBmp(solid({8, 8}, 0xff123456))}, {"b.txt", "x"}});
    const qsizetype messagesBefore = w.desktop.messages.size();
    const QRect line = w.pictures->visualItemRect(w.pictures->item(w.row("a.bmp")));
    QTest::mouseDClick(w.pictures->viewport(), Qt::LeftButton, {}, line.center());

    QCOMPARE(w.desktop.openedPaths.size(), 1);
    QCOMPARE(w.desktop.openedPaths.at(0), w.folder.path() + "images/");
    // The double click's first press made the line current, so its picture became the backdrop as well.
    QVERIFY(near(w.shown().pixel(10, 10), 0xff123456, 0));

    // Open Folder on the list's popup menu does the same, with or without a current line.
    w.child<QAction>("OpenFolder1")->trigger();
    QCOMPARE(w.desktop.openedPaths.size(), 2);
    QCOMPARE(w.desktop.openedPaths.at(1), w.folder.path() + "images/");
    QCOMPARE(w.desktop.messages.size(), messagesBefore);

    // Below the last line the double click still belongs to the list.
    QTest::mouseDClick(w.pictures->viewport(), Qt::LeftButton, {}, QPoint(5, w.pictures->viewport()->height() - 2));
    QCOMPARE(w.desktop.openedPaths.size(), 3);
}

// With no picture in the folder the list is empty, and a double click is the way to the folder to add one.
void TestBackdropWindow::doubleClickOnAnEmptyListOpensThePictureFolder()
{
    Window w(QList<std::pair<QByteArray, QByteArray>>{});
    QCOMPARE(w.pictures->count(), 0);
    QTest::mouseDClick(w.pictures->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(w.desktop.openedPaths.size(), 1);
    QCOMPARE(w.desktop.openedPaths.at(0), w.folder.path() + "images/");
}

ZENTHRA_WINDOW_TEST_MAIN(TestBackdropWindow)
#include "tst_backdropwindow.moc"
