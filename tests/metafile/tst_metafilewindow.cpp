// Metafiles in the real window: clicking an EMF or a WMF in the picture list makes it the backdrop,
// stretched over Image1; a damaged one leaves the backdrop as it was.
#include "controls/filelistbox.h"
#include "controls/image.h"
#include "mainwindow/frmmain.h"
#include "metafilewriter.h"
#include "support/testmain.h"
#include "support/window.h"

#include <QTest>
#include <QTimer>

#include <memory>

using namespace mf;

namespace {

// A red rectangle over the middle half of a 192 × 96 picture, in either kind of metafile.
QByteArray redEmf()
{
    EmfWriter w;
    w.add(39, ints({1, 0, 0x0000FF, 0})); // solid red brush
    w.add(37, ints({1}));
    w.add(37, ints({qint32(0x80000008)})); // no pen
    w.add(43, ints({48, 24, 144, 72}));
    return w.finish();
}

QByteArray redWmf()
{
    WmfWriter w;
    w.add(0x02FC, shorts({0}) + ints({0x0000FF}) + shorts({0}));
    w.add(0x012D, {0});
    w.add(0x02FA, shorts({5, 0, 0}) + ints({0}));
    w.add(0x012D, {1});
    w.add(0x041B, {72, 144, 24, 48});
    return w.finish(QRect(0, 0, 192, 96));
}

bool isRed(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
}

} // namespace

class TestMetafileWindow : public QObject
{
    Q_OBJECT
private slots:
    void clickedMetafileBecomesTheStretchedBackdrop();
};

void TestMetafileWindow::clickedMetafileBecomesTheStretchedBackdrop()
{
    WindowFixture w;
    w.folder.write("messages/a.txt", "one\n");
    w.folder.write("images/Drawing.EMF", redEmf());
    w.folder.write("images/clip.wmf", redWmf());
    QByteArray damaged = redEmf();
    damaged.truncate(88 + 24 + 12 + 12 + 10); // cut inside the rectangle: nothing valid to show
    w.folder.write("images/damaged.emf", damaged);

    w.build();
    auto *list = w.child<TFileListBox>("FlbImages");
    auto *image = w.child<TImage>("Image1");
    w.show();
    // Far from the picture's own 2:1, so that a picture kept at its proportions would show.
    w.setImageSize(QSize(500, 500));

    const auto click = [&](const QString &name) {
        const auto items = list->findItems(name, Qt::MatchExactly);
        QVERIFY2(items.size() == 1, qPrintable(name));
        WindowFixture::clickLine(items.first());
    };
    // The rectangle covers the middle half both ways of the 500 × 500 backdrop: x and y 125..375.
    const auto showsStretchedRectangle = [&] {
        const QImage shown = image->grab().toImage();
        return isRed(shown.pixel(250, 250)) && isRed(shown.pixel(129, 129)) && isRed(shown.pixel(370, 370))
            && shown.pixel(120, 250) == qRgb(255, 255, 255) && shown.pixel(250, 120) == qRgb(255, 255, 255)
            && shown.pixel(380, 380) == qRgb(255, 255, 255);
    };

    for (const char *name : {"Drawing.EMF", "clip.wmf"}) {
        image->setPicture(nullptr);
        click(QString::fromLatin1(name));
        QVERIFY2(image->picture(), name);
        QVERIFY2(showsStretchedRectangle(), name);
    }
    const auto before = image->picture();
    click(QStringLiteral("damaged.emf"));
    QCOMPARE(image->picture(), before);
    QVERIFY(showsStretchedRectangle());
    QVERIFY(w.desktop.messages.isEmpty());
}

ZENTHRA_WINDOW_TEST_MAIN(TestMetafileWindow)
#include "tst_metafilewindow.moc"
