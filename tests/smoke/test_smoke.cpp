// Starts the real program on its own Xvfb display and checks what a user would see: the window where it
// was designed, the built-in backdrop behind it and the phrase label's text.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <cstdio>

namespace {

// Our own X server for the test, on a display number it picks itself.
struct Xvfb
{
    QProcess server;
    QByteArray display;

    bool start()
    {
        server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                             QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                             QStringLiteral("tcp")});
        if (!server.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100 && !server.canReadLine(); ++i)
            server.waitForReadyRead(100);
        display = ':' + server.readLine().trimmed();
        return display.size() > 1;
    }
    ~Xvfb()
    {
        server.terminate();
        server.waitForFinished(3000);
    }
};

Xvfb *xvfb = nullptr;

int luminance(QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; }

} // namespace

class TestSmoke : public QObject
{
    Q_OBJECT
    QProcess program;

    // The whole screen, once the program's window shows something other than plain black there.
    QImage screenWhenDrawn(const QPoint &probe)
    {
        QImage shot;
        for (int i = 0; i < 100; ++i) {
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            if (luminance(shot.pixel(probe)) > 10)
                break;
            QTest::qWait(100);
        }
        return shot;
    }

private slots:
    void initTestCase()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(xvfb->display));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(qEnvironmentVariable("ZENTHRA_BINARY"), {});
        QVERIFY(program.waitForStarted(10000));
    }

    void windowShowsBackdropAndPhrase()
    {
        // With no window manager the window lands exactly where it was designed: 229, 150.
        // The client area begins below the menu bar; a point in the sky at its top right is free of controls.
        const QPoint sky(229 + 830, 150 + 60);
        const QImage shot = screenWhenDrawn(sky);
        QVERIFY(program.state() == QProcess::Running);
        const QString saved = QDir::temp().filePath(QStringLiteral("zenthra-smoke.png"));
        shot.save(saved);
        qInfo("screen saved to %s", qPrintable(saved));

        // The built-in backdrop: a blue sky above, green below.
        const QRgb skyColour = shot.pixel(sky);
        QVERIFY2(qBlue(skyColour) > qRed(skyColour) && qBlue(skyColour) > 60,
                 qPrintable(QStringLiteral("sky is %1").arg(skyColour, 8, 16)));
        const QRgb meadow = shot.pixel(229 + 830, 150 + 470);
        QVERIFY2(qGreen(meadow) > qBlue(meadow), qPrintable(QStringLiteral("meadow is %1").arg(meadow, 8, 16)));

        // The phrase in bold at the top centre of the label's box, which sits half the window's height less
        // 50 below the client area's top: black or, in its blink phase, white. Left of the lone tree.
        int strokes = 0;
        for (int y = 150 + 190; y < 150 + 260; ++y)
            for (int x = 229 + 81 + 180; x < 229 + 81 + 420; ++x) {
                const int l = luminance(shot.pixel(x, y));
                if (l < 30 || l > 235)
                    ++strokes;
            }
        QVERIFY2(strokes > 30, qPrintable(QStringLiteral("%1 text pixels").arg(strokes)));
    }

    void cleanupTestCase()
    {
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
    }
};

int main(int argc, char **argv)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        std::puts("SKIP: Xvfb is not installed");
        return 77;
    }
    Xvfb server;
    xvfb = &server;
    if (!server.start()) {
        std::puts("SKIP: Xvfb did not start");
        return 77;
    }
    qputenv("DISPLAY", server.display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    TestSmoke test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_smoke.moc"
