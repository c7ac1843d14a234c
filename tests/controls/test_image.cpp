// The stretched picture: fills its box with no smoothing, scales once per picture and size, copies regions.
#include "controls/image.h"

#include <QPainter>
#include <QSet>
#include <QTest>

namespace {

// A picture of four solid blocks that records what it was asked for.
class BlockPicture : public Picture
{
public:
    explicit BlockPicture(QSize size = {100, 50}, QSize given = {}) : m_size(size), m_given(given) {}

    static constexpr QRgb topLeft = 0xFFFF0000, topRight = 0xFF00FF00, bottomLeft = 0xFF0000FF,
                          bottomRight = 0xFFFFFF00;

    QSize size() const override { return m_size; }
    QImage imageFor(const QSize &deviceSize) override
    {
        asked.push_back(deviceSize);
        // Like a JPEG decoded at a scale: an image of some other size than the area, made of the same blocks.
        const QSize s = m_given.isValid() ? m_given : m_size;
        QImage img(s, QImage::Format_RGB32);
        const int w = s.width() / 2, h = s.height() / 2;
        QPainter p(&img);
        p.fillRect(0, 0, w, h, QColor::fromRgb(topLeft));
        p.fillRect(w, 0, s.width() - w, h, QColor::fromRgb(topRight));
        p.fillRect(0, h, w, s.height() - h, QColor::fromRgb(bottomLeft));
        p.fillRect(w, h, s.width() - w, s.height() - h, QColor::fromRgb(bottomRight));
        return img;
    }

    QList<QSize> asked;

private:
    QSize m_size, m_given;
};

// A picture whose pixels cannot be decoded.
class BrokenPicture : public Picture
{
public:
    QSize size() const override { return {10, 10}; }
    QImage imageFor(const QSize &) override
    {
        ++asked;
        return {};
    }
    int asked = 0;
};

// A red parent with the picture filling it, shown.
struct OnRed
{
    QWidget parent;
    TImage *image;
    explicit OnRed(QSize size)
    {
        parent.resize(size);
        QPalette pal = parent.palette();
        pal.setColor(QPalette::Window, Qt::red);
        parent.setPalette(pal);
        parent.setAutoFillBackground(true);
        image = new TImage(&parent);
        image->setGeometry(0, 0, size.width(), size.height());
        parent.show();
        if (!QTest::qWaitForWindowExposed(&parent))
            qWarning("not exposed");
    }
    QSize deviceSize() const { return image->size() * image->devicePixelRatioF(); }
};

QImage screenOf(QWidget &w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestImage : public QObject
{
    Q_OBJECT
private slots:
    void stretchesWithoutSmoothing_data();
    void stretchesWithoutSmoothing();
    void scalesOncePerPictureAndSize();
    void smallRepaintCopiesOnlyThatRegion();
    void noPictureLeavesWhatIsBeneath();
    void undecodablePictureDrawsNothingAndIsNotRetried();
};

void TestImage::stretchesWithoutSmoothing_data()
{
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QSize>("given"); // the size of the image the picture hands over
    QTest::newRow("100x50 into 800x600") << QSize(800, 600) << QSize(100, 50);
    QTest::newRow("shrunk into 60x90") << QSize(60, 90) << QSize(100, 50);
    QTest::newRow("decoded larger than the area") << QSize(300, 200) << QSize(400, 300);
    QTest::newRow("decoded at the area's size") << QSize(300, 200) << QSize(300, 200);
}

void TestImage::stretchesWithoutSmoothing()
{
    QFETCH(QSize, area);
    QFETCH(QSize, given);

    OnRed shown(area);
    auto picture = std::make_shared<BlockPicture>(QSize(100, 50), given);
    shown.image->setPicture(picture);
    const QImage img = screenOf(shown.parent);
    QCOMPARE(img.size(), shown.deviceSize());

    // Each block fills its share of the box: the aspect ratio is not kept.
    const int w = img.width(), h = img.height();
    QCOMPARE(img.pixel(0, 0), BlockPicture::topLeft);
    QCOMPARE(img.pixel(w - 1, 0), BlockPicture::topRight);
    QCOMPARE(img.pixel(0, h - 1), BlockPicture::bottomLeft);
    QCOMPARE(img.pixel(w - 1, h - 1), BlockPicture::bottomRight);
    QCOMPARE(img.pixel(w / 2 - 2, h / 2 - 2), BlockPicture::topLeft);
    QCOMPARE(img.pixel(w / 2 + 2, h / 2 + 2), BlockPicture::bottomRight);

    // No smoothing: not one blended pixel along the block edges, and no red from beneath.
    const QSet<QRgb> source{BlockPicture::topLeft, BlockPicture::topRight, BlockPicture::bottomLeft,
                            BlockPicture::bottomRight};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (!source.contains(img.pixel(x, y)))
                QFAIL(qPrintable(QStringLiteral("colour %1 at %2,%3").arg(img.pixel(x, y), 8, 16).arg(x).arg(y)));

    QCOMPARE(picture->asked, QList<QSize>{shown.deviceSize()});
    QCOMPARE(shown.image->scaledCopy().size(), shown.deviceSize());
}

void TestImage::scalesOncePerPictureAndSize()
{
    OnRed shown(QSize(200, 100));
    auto first = std::make_shared<BlockPicture>();
    shown.image->setPicture(first);
    screenOf(shown.parent);
    screenOf(shown.parent);
    shown.image->update();
    QApplication::processEvents();
    QCOMPARE(first->asked.size(), 1);

    // A new size asks the picture again, for the new size.
    shown.parent.resize(320, 240);
    shown.image->resize(320, 240);
    const QImage bigger = screenOf(shown.parent);
    QCOMPARE(first->asked.size(), 2);
    QCOMPARE(first->asked.last(), shown.deviceSize());
    QCOMPARE(bigger.pixel(bigger.width() - 1, bigger.height() - 1), BlockPicture::bottomRight);

    // A new picture is drawn at once, and the old one is asked nothing more.
    auto second = std::make_shared<BlockPicture>(QSize(10, 10));
    shown.image->setPicture(second);
    QCOMPARE(shown.image->picture(), second);
    screenOf(shown.parent);
    QCOMPARE(second->asked.size(), 1);
    QCOMPARE(first->asked.size(), 2);
}

void TestImage::smallRepaintCopiesOnlyThatRegion()
{
    OnRed shown(QSize(800, 600));
    auto picture = std::make_shared<BlockPicture>();
    shown.image->setPicture(picture);
    QTest::qWait(0);
    screenOf(shown.parent);
    const qint64 cacheKey = shown.image->scaledCopy().cacheKey();
    QVERIFY(cacheKey != 0);

    // The phrase label's box is repainted many times a second: the copy stays as it is.
    for (int i = 0; i < 5; ++i)
        shown.image->repaint(QRect(81, 160, 60, 20));
    QCOMPARE(picture->asked.size(), 1);
    QCOMPARE(shown.image->scaledCopy().cacheKey(), cacheKey);

    const QImage part = shown.image->grab(QRect(396, 296, 8, 8)).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(part.pixel(0, 0), BlockPicture::topLeft);
    QCOMPARE(part.pixel(part.width() - 1, part.height() - 1), BlockPicture::bottomRight);
    QCOMPARE(picture->asked.size(), 1);
}

void TestImage::noPictureLeavesWhatIsBeneath()
{
    OnRed shown(QSize(120, 80));
    const QImage before = screenOf(shown.parent);
    QCOMPARE(before.pixel(60, 40), qRgb(255, 0, 0));

    shown.image->setPicture(std::make_shared<BlockPicture>());
    QCOMPARE(screenOf(shown.parent).pixel(0, 0), BlockPicture::topLeft);
    shown.image->setPicture(nullptr);
    const QImage after = screenOf(shown.parent);
    QCOMPARE(after.pixel(0, 0), qRgb(255, 0, 0));
    QCOMPARE(after.pixel(119, 79), qRgb(255, 0, 0));
}

void TestImage::undecodablePictureDrawsNothingAndIsNotRetried()
{
    OnRed shown(QSize(120, 80));
    auto broken = std::make_shared<BrokenPicture>();
    shown.image->setPicture(broken);
    const QImage img = screenOf(shown.parent);
    QCOMPARE(img.pixel(60, 40), qRgb(255, 0, 0));
    screenOf(shown.parent);
    shown.image->repaint();
    QCOMPARE(broken->asked, 1);
    QVERIFY(shown.image->scaledCopy().isNull());
}

QTEST_MAIN(TestImage)
#include "test_image.moc"
