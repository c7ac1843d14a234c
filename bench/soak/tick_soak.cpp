// tick_soak.cpp: the real window, offscreen, pulsing phrases tick after tick at the fastest speed, with
// blinking, colour, picture and phrase-list changes in between; reports resident memory along the way.
//
// Usage: tick_soak [ticks=100000]
// Prints resident memory after the first 1,000 ticks and at the end; exits 1 when it grew by 2 MB or more.
#include "controls/colorlistbox.h"
#include "controls/filelistbox.h"
#include "jpegfixtures.h"
#include "mainwindow/application.h"
#include "mainwindow/frmmain.h"
#include "residentmemory.h"
#include "support/appfolder.h"
#include "support/recordingdesktop.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QSlider>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

QByteArray phraseList(const char *prefix, int count, const QByteArray &extra)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += prefix + QByteArray::number(i) + "\r\n";
    return text + extra;
}

// Counts the paints a widget receives, to show that the ticks are drawn, not only computed.
class PaintCounter : public QObject
{
public:
    long paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

template<typename T> T *child(const TFrmMain &frm, const char *name)
{
    T *c = frm.findChild<T *>(QString::fromLatin1(name));
    if (!c) {
        std::fprintf(stderr, "no control named %s\n", name);
        std::exit(2);
    }
    return c;
}

} // namespace

int main(int argc, char **argv)
{
    const long ticks = argc > 1 ? std::atol(argv[1]) : 100000;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    TApplication app(argc, argv);
    setUpApplication(app);

    // Three lists (short phrases; long ones that wrap, with tabs and "&" marks; many lines) and pictures of
    // three kinds at sizes that make the backdrop scale up and down.
    AppFolder folder;
    folder.write("messages/a.txt", phraseList("Phrase ", 12, ""));
    folder.write("messages/b.txt", phraseList("A much longer &phrase that wraps\tover several lines, number ", 40,
                                              "&&last\tone\n"));
    folder.write("messages/c.txt", phraseList("x", 5000, ""));
    folder.write("images/p1.jpg", fixtures::encodeJpeg(fixtures::quadrants(1600, 1200)));
    folder.write("images/p2.bmp", fixtures::encodeBmp(fixtures::quadrants(300, 200)));
    folder.write("images/p3.ico", fixtures::encodeIco({fixtures::quadrants(16, 16), fixtures::quadrants(64, 64)}));

    RecordingDesktop desktop;
    TFrmMain frm(desktop, folder.path());
    // The ticks are driven here, as fast as the window can take them: the timers would add nothing but waiting.
    child<QTimer>(frm, "Timer2")->stop();
    child<QTimer>(frm, "TmrBlink")->stop();
    child<QSlider>(frm, "TrackBar1")->setValue(child<QSlider>(frm, "TrackBar1")->minimum()); // the fastest speed
    frm.show();
    app.processEvents();
    PaintCounter labelPaints, picturePaints;
    child<QWidget>(frm, "LblMessage")->installEventFilter(&labelPaints);
    child<QWidget>(frm, "Image1")->installEventFilter(&picturePaints);

    auto *lists = child<TFileListBox>(frm, "FileListBox1");
    auto *pictures = child<TFileListBox>(frm, "FlbImages");
    auto *colours = child<TColorListBox>(frm, "ColorListBox1");
    // At the fastest speed, a blink every ten ticks (one second); a new picture every 25 s, a new list every 40 s.
    constexpr int blinkEvery = 10, pictureEvery = 250, listEvery = 400, colourEvery = 170;

    QElapsedTimer clock;
    clock.start();
    long rssAfterWarmUp = 0;
    long rssMax = 0;
    for (long tick = 1; tick <= ticks; ++tick) {
        frm.Timer2Timer();
        if (tick % blinkEvery == 0)
            frm.TmrBlinkTimer();
        if (tick % pictureEvery == 0) {
            pictures->setItemIndex(int(tick / pictureEvery) % pictures->count());
            frm.FlbImagesClick();
        }
        if (tick % listEvery == 0) {
            lists->setItemIndex(int(tick / listEvery) % lists->count());
            frm.FileListBox1Click();
        }
        if (tick % colourEvery == 0) {
            colours->setCurrentRow(int(tick / colourEvery) % colours->count());
            frm.ColorListBox1Click();
        }
        app.processEvents(); // the repaint each tick asks for
        if (tick == 1000) {
            rssAfterWarmUp = residentKb();
            std::printf("after 1000 ticks: rss_kb=%ld\n", rssAfterWarmUp);
        }
        if (tick % 10000 == 0) {
            const long rss = residentKb();
            rssMax = std::max(rssMax, rss);
            std::printf("tick %ld: rss_kb=%ld elapsed_s=%.1f\n", tick, rss, clock.elapsed() / 1000.0);
            std::fflush(stdout);
        }
    }
    const long rssEnd = residentKb();
    const long growth = rssEnd - rssAfterWarmUp;
    std::printf("ticks=%ld seconds=%.1f rss_after_1000_kb=%ld rss_end_kb=%ld rss_max_kb=%ld growth_kb=%ld "
                "label_paints=%ld picture_paints=%ld messages_shown=%d\n", ticks, clock.elapsed() / 1000.0,
                rssAfterWarmUp, rssEnd, std::max(rssMax, rssEnd), growth, labelPaints.paints, picturePaints.paints,
                int(desktop.messages.size()));
    return growth < 2048 ? 0 : 1;
}
