// The window floor: the smallest Qt Widgets program of Zenthra's shape, a JPEG stretched over an 862 x 492 window
// under a bold phrase whose point size moves every 300 ms and whose colour flips every second.
//
//   startup_floor_window picture.jpg
//
// The window stands where Zenthra's does and the phrase has Zenthra's box, font and first words, so the same
// probe points serve both; the picture is Qt's own QImage, drawn stretched on every paint.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {

class Backdrop : public QWidget
{
public:
    explicit Backdrop(const QString &path) : m_image(path) {}

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(rect(), m_image); }

private:
    QImage m_image;
};

void setTextColour(QLabel &label, const QColor &colour)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    Backdrop window(QString::fromLocal8Bit(argv[1]));
    window.setGeometry(229, 150, 862, 492);

    QLabel label(QStringLiteral("Breathe in, breathe out"), &window);
    label.setGeometry(81, 205, 612, 202); // where Zenthra's phrase box stands in a window of this size
    label.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label.setWordWrap(true);
    QFont font(QStringLiteral("Times New Roman"), 10);
    font.setBold(true);
    label.setFont(font);
    setTextColour(label, Qt::black);

    // The size swells by a point a tick for fifteen ticks, then shrinks back.
    int tick = 0;
    QTimer pulse;
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        tick = (tick + 1) % 30;
        font.setPointSize(10 + (tick < 15 ? tick : 30 - tick));
        label.setFont(font);
    });
    pulse.start(300);
    bool white = false;
    QTimer blink;
    QObject::connect(&blink, &QTimer::timeout, [&] {
        white = !white;
        setTextColour(label, white ? Qt::white : Qt::black);
    });
    blink.start(1000);

    window.show();
    return app.exec();
}
