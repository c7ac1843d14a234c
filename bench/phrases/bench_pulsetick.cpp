// One tick of the pulse cycle plus the repaint it causes, offscreen, at 862 x 492 and at 3840 x 2160.
//
//   bench_pulsetick [--benchmark_...]
//
// The repaint is the real one: the label's update is delivered through the event loop, and the window
// paints what that dirtied. Counters per tick: paints of the label and the pixels of the backdrop repainted.
#include "controls/image.h"
#include "controls/phraselabel.h"
#include "mainwindow/application.h"
#include "mainwindow/frmmain.h"
#include "resources/resources.h"
#include "support/appfolder.h"
#include "support/recordingdesktop.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Counts the paints a widget gets and the area they cover.
class PaintCounter : public QObject
{
public:
    qint64 paints = 0;
    qint64 area = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            for (const QRect &r : static_cast<QPaintEvent *>(event)->region())
                area += qint64(r.width()) * r.height();
        }
        return false;
    }
};

// The built-in backdrop when the resources hold it, otherwise a 1024 x 768 JPEG made here.
QByteArray backdropJpeg(QString *which)
{
    QFile builtIn(QString::fromLatin1(BackdropResource));
    *which = QStringLiteral("built-in backdrop");
    if (builtIn.open(QIODevice::ReadOnly))
        return builtIn.readAll();
    *which = QStringLiteral("generated 1024x768 JPEG");
    QImage image(1024, 768, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 1024, 768);
    g.setColorAt(0, Qt::darkBlue);
    g.setColorAt(1, Qt::darkCyan);
    p.fillRect(image.rect(), g);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

void BM_TickAndRepaint(benchmark::State &state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));

    RecordingDesktop desktop;
    AppFolder folder;
    folder.write("messages/list.txt",
                 "You are here now\nBreathe in the quiet light\nEvery moment is calm\nLet go of the day\n");
    TFrmMain frm(desktop, folder.path());
    frm.findChild<QTimer *>(QStringLiteral("Timer2"))->stop();
    frm.findChild<QTimer *>(QStringLiteral("TmrBlink"))->stop();
    auto *image = frm.findChild<TImage *>(QStringLiteral("Image1"));
    auto *label = frm.findChild<TPhraseLabel *>(QStringLiteral("LblMessage"));
    QString backdrop = QStringLiteral("the window's own backdrop");
    if (!image->picture())
        image->setPicture(loadJpegPicture(backdropJpeg(&backdrop)));
    if (!image->picture())
        state.SkipWithError("no backdrop picture");

    frm.show();
    frm.resize(width, height + frm.menuBar()->sizeHint().height());
    if (!QTest::qWaitForWindowExposed(&frm))
        state.SkipWithError("the window was not shown");
    QCoreApplication::processEvents();
    frm.repaint(); // the first, full paint makes the backdrop's scaled copy
    QCoreApplication::processEvents();

    PaintCounter labelPaints, imagePaints, allPaints;
    label->installEventFilter(&labelPaints);
    image->installEventFilter(&imagePaints);
    qApp->installEventFilter(&allPaints); // every widget painted beneath or over the label
    for (auto _ : state) {
        frm.Timer2Timer();
        QCoreApplication::sendPostedEvents(); // delivers the update request: the window paints its dirt
    }
    qApp->removeEventFilter(&allPaints);
    label->removeEventFilter(&labelPaints);
    image->removeEventFilter(&imagePaints);

    const double ticks = double(state.iterations());
    state.counters["labelPaintsPerTick"] = double(labelPaints.paints) / ticks;
    state.counters["backdropPixelsPerTick"] = double(imagePaints.area) / ticks;
    state.counters["paintsPerTick"] = double(allPaints.paints) / ticks;
    state.counters["paintedPixelsPerTick"] = double(allPaints.area) / ticks;
    state.counters["labelWidth"] = label->width();
    state.counters["windowPixels"] = double(image->width()) * image->height();
    state.SetLabel(backdrop.toStdString());
}

} // namespace

BENCHMARK(BM_TickAndRepaint)->Args({862, 492})->Args({3840, 2160})->Unit(benchmark::kMicrosecond)->MinTime(2.0);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    TApplication app(argc, argv);
    setUpApplication(app);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
