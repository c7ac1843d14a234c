// The blink and the text colour in the real window: blink sequences, the "Blink" box, the colour list's
// lines at start, and the colour the phrase is drawn in.
#include "mainwindow/frmmain.h"
#include "support/appfolder.h"
#include "support/recordingdesktop.h"
#include "support/testmain.h"
#include "support/window.h"

#include <QCheckBox>
#include <QMap>
#include <QPaintEvent>
#include <QTest>
#include <memory>

class TestBlink : public QObject
{
    Q_OBJECT

    struct Window : WindowFixture
    {
        TPhraseLabel *label = nullptr;
        TColorListBox *colours = nullptr;
        QCheckBox *blinkBox = nullptr;
        QTimer *blinkTimer = nullptr;

        Window()
        {
            folder.write("messages/first.txt", "Hello\nWorld\n");
            build();
            blinkTimer = child<QTimer>("TmrBlink");
            label = child<TPhraseLabel>("LblMessage");
            colours = child<TColorListBox>("ColorListBox1");
            blinkBox = child<QCheckBox>("CheckBox1");
            show();
        }

        // Chooses a line of the colour list as the user does: scrolls it into view and clicks it.
        void choose(const QString &name)
        {
            const QList<QListWidgetItem *> found = colours->findItems(name, Qt::MatchExactly);
            if (found.size() != 1)
                qFatal("no colour line %s", qPrintable(name));
            clickLine(found.first());
        }
        void clickBlinkBox() { QTest::mouseClick(blinkBox, Qt::LeftButton, {}, QPoint(6, blinkBox->height() / 2)); }
    };

    static TColor valueOf(const QString &name)
    {
        for (const ColorEntry &e : colorListEntries())
            if (QString::fromLatin1(e.name) == name)
                return e.value;
        qFatal("no colour %s", qPrintable(name));
    }

    // Fully opaque pixels of the label as it is drawn, by colour.
    static QMap<QRgb, int> opaquePixels(TPhraseLabel *label)
    {
        const QImage image = label->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QMap<QRgb, int> count;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255)
                    ++count[image.pixel(x, y)];
        return count;
    }

private slots:
    void colourListStartsWithItsFiftyLinesAndBlackChosen()
    {
        Window w;
        QCOMPARE(w.colours->count(), 50);
        QCOMPARE(w.colours->item(0)->text(), QStringLiteral("clBlack"));
        QCOMPARE(w.colours->item(49)->text(), QStringLiteral("clWindowText"));
        QCOMPARE(w.colours->itemIndex(), 0);
        QCOMPARE(w.colours->selected(), clBlack);
        QCOMPARE(w.label->color(), clBlack);
    }

    void blinkAndTimerStartTogether()
    {
        RecordingDesktop desktop;
        AppFolder folder;
        TFrmMain frm(desktop, folder.path());
        auto *timer = frm.findChild<QTimer *>(QStringLiteral("TmrBlink"));
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        QVERIFY(frm.findChild<QCheckBox *>(QStringLiteral("CheckBox1"))->isChecked());
    }

    // Steps: "tick" (one blink tick), "uncheck" / "check" (a click on the "Blink" box), or a colour name
    // (a click on that line of the list). After each step the label's colour is the named one.
    void blinkSequences_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("colours");
        QTest::newRow("defaults: black, then white and black")
            << QStringList{"tick", "tick", "tick", "tick"} << QStringList{"clWhite", "clBlack", "clWhite", "clBlack"};
        QTest::newRow("white chosen while blinking stays white")
            << QStringList{"clWhite", "tick", "tick", "tick"} << QStringList{"clWhite", "clWhite", "clWhite", "clWhite"};
        QTest::newRow("a colour chosen in a white phase comes at once")
            << QStringList{"tick", "clRed", "tick", "tick"} << QStringList{"clWhite", "clRed", "clWhite", "clRed"};
        QTest::newRow("a colour chosen in a coloured phase comes at once")
            << QStringList{"clNavy", "tick", "tick"} << QStringList{"clNavy", "clWhite", "clNavy"};
        QTest::newRow("unchecked in a white phase, then red, stays red")
            << QStringList{"tick", "uncheck", "clRed"} << QStringList{"clWhite", "clWhite", "clRed"};
        QTest::newRow("unchecked in a coloured phase keeps the colour")
            << QStringList{"uncheck", "clTeal"} << QStringList{"clBlack", "clTeal"};
        QTest::newRow("checked again blinks from the colour it had")
            << QStringList{"tick", "uncheck", "check", "tick", "tick"}
            << QStringList{"clWhite", "clWhite", "clWhite", "clBlack", "clWhite"};
        QTest::newRow("a desktop role, then white, then the role again")
            << QStringList{"clBtnFace", "tick", "tick"} << QStringList{"clBtnFace", "clWhite", "clBtnFace"};
        QTest::newRow("cream, nearly white, still blinks")
            << QStringList{"clCream", "tick", "tick"} << QStringList{"clCream", "clWhite", "clCream"};
    }
    void blinkSequences()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, colours);
        Window w;
        QCOMPARE(w.label->color(), clBlack);
        for (int i = 0; i < steps.size(); ++i) {
            const QString &step = steps[i];
            if (step == QLatin1String("tick")) {
                w.frm->TmrBlinkTimer();
            } else if (step == QLatin1String("uncheck") || step == QLatin1String("check")) {
                w.clickBlinkBox();
                QCOMPARE(w.blinkBox->isChecked(), step == QLatin1String("check"));
                QCOMPARE(w.blinkTimer->isActive(), step == QLatin1String("check"));
            } else {
                w.choose(step);
                QCOMPARE(w.colours->currentItem()->text(), step);
            }
            QVERIFY2(w.label->color() == valueOf(colours[i]),
                     qPrintable(QStringLiteral("after step %1 (%2): 0x%3, expected %4")
                                    .arg(i)
                                    .arg(step)
                                    .arg(w.label->color(), 8, 16, QLatin1Char('0'))
                                    .arg(colours[i])));
        }
    }

    // A desktop role stands for the desktop's colour, which may well be white; the blink still sees a
    // colour that is not white and turns the text white, then back to the role.
    void desktopRoleDrawnWhiteStillBlinks()
    {
        Window w;
        QPalette p = w.label->palette();
        p.setColor(QPalette::Base, Qt::white);
        w.label->setPalette(p);
        w.choose(QStringLiteral("clWindow"));
        QCOMPARE(resolveColor(w.label->color(), w.label->palette()), QColor(Qt::white));
        w.frm->TmrBlinkTimer();
        QCOMPARE(w.label->color(), clWhite);
        w.frm->TmrBlinkTimer();
        QCOMPARE(w.label->color(), valueOf(QStringLiteral("clWindow")));
    }

    void checkingTheBoxStartsAFullSecond()
    {
        Window w;
        w.clickBlinkBox();
        QVERIFY(!w.blinkTimer->isActive());
        w.clickBlinkBox();
        QVERIFY(w.blinkTimer->isActive());
        QCOMPARE(w.blinkTimer->interval(), 1000);
        QVERIFY2(w.blinkTimer->remainingTime() > 900, qPrintable(QString::number(w.blinkTimer->remainingTime())));
    }

    void colourChosenByKeyboardTakesEffect()
    {
        Window w;
        w.colours->setFocus();
        QTest::keyClick(w.colours, Qt::Key_Down);
        QCOMPARE(w.label->color(), valueOf(QStringLiteral("clMaroon")));
    }

    // The phrase is drawn in the chosen colour: a fixed one as it is, a desktop role as the palette has it.
    void labelIsDrawnInTheChosenColour_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("drawn");
        QTest::newRow("clRed") << QStringLiteral("clRed") << QColor(255, 0, 0);
        QTest::newRow("clNavy") << QStringLiteral("clNavy") << QColor(0, 0, 128);
        // The button face is set to a colour of the test's own, so it can only come from the palette.
        QTest::newRow("clBtnFace") << QStringLiteral("clBtnFace") << QColor(12, 200, 99);
    }
    void labelIsDrawnInTheChosenColour()
    {
        QFETCH(QString, name);
        QFETCH(QColor, drawn);
        Window w;
        QPalette p = w.label->palette();
        p.setColor(QPalette::Button, QColor(12, 200, 99));
        w.label->setPalette(p);
        w.label->setCaption(QStringLiteral("MWM"));
        w.label->setFontSize(48);
        w.choose(name);

        const QMap<QRgb, int> pixels = opaquePixels(w.label);
        QVERIFY2(pixels.value(drawn.rgb()) > 200, qPrintable(QString::number(pixels.value(drawn.rgb()))));
        QCOMPARE(pixels.value(qRgb(0, 0, 0)), 0); // nothing left in the black of start

        w.frm->TmrBlinkTimer();
        const QMap<QRgb, int> white = opaquePixels(w.label);
        QVERIFY(white.value(qRgb(255, 255, 255)) > 200);
        QCOMPARE(white.value(drawn.rgb()), 0);
    }

    // A blink tick changes only the letters' colour, so only the letters are drawn again, within the label.
    void blinkTickRepaintsOnlyTheLabel()
    {
        Window w;
        w.label->setCaption(QStringLiteral("MWM"));
        QCoreApplication::processEvents();
        QTest::qWait(50); // let the first drawing settle

        struct PaintSpy : QObject
        {
            QRegion painted;
            QWidget *watched;
            explicit PaintSpy(QWidget *on) : watched(on) { on->installEventFilter(this); }
            bool eventFilter(QObject *o, QEvent *e) override
            {
                if (o == watched && e->type() == QEvent::Paint)
                    painted += static_cast<QPaintEvent *>(e)->region();
                return false;
            }
        };
        auto *picture = w.child<QWidget>("Image1");
        PaintSpy onPicture(picture);
        PaintSpy onLabel(w.label);

        w.frm->TmrBlinkTimer();
        QTRY_VERIFY(!onLabel.painted.isEmpty());
        const QRect letters = onLabel.painted.boundingRect();
        QVERIFY(w.label->rect().contains(letters));
        QVERIFY2(letters.width() < w.label->width() / 2, "more than the letters was drawn again");
        // "MWM" stands centred at the top of the box.
        QVERIFY(letters.top() == 0 && qAbs(letters.center().x() - w.label->width() / 2) <= 2);
        const QRect labelOnPicture(w.label->mapTo(w.frm.get(), QPoint(0, 0)) - picture->mapTo(w.frm.get(), QPoint(0, 0)),
                                   w.label->size());
        QVERIFY2(labelOnPicture.contains(onPicture.painted.boundingRect()) || onPicture.painted.isEmpty(),
                 "the picture was drawn again outside the label's box");
    }
};

ZENTHRA_WINDOW_TEST_MAIN(TestBlink)
#include "test_blink.moc"
