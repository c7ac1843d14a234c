// The slider: which way each key moves the thumb, and the change notifications it sends, moved or not.
#include "controls/trackbar.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTest>

namespace {

// Set up as the "Max Repetitions" slider is: vertical, the minimum at the top, 5 to 35 by 2.
void setUpLikeMaxRepetitions(TTrackBar &slider)
{
    slider.setOrientation(Qt::Vertical);
    slider.setInvertedAppearance(true);
    slider.setInvertedControls(true);
    slider.setRange(5, 35);
    slider.setSingleStep(2);
    slider.setPageStep(2);
    slider.setTickPosition(QSlider::TicksBelow);
    slider.setTickInterval(3);
    slider.resize(26, 99);
}

struct Slider : TTrackBar
{
    QRect thumb() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    }
};

} // namespace

class TestTrackBar : public QObject
{
    Q_OBJECT
private slots:
    // The program's classic style: a left click in the channel moves by a page.
    void initTestCase() { QApplication::setStyle(QStringLiteral("Windows")); }

    void keysMoveTheThumbAndNotify_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("notifications");
        // One notification for the step, one when the key goes up; a step that moves nothing still has both.
        QTest::newRow("Down, towards the maximum") << 15 << int(Qt::Key_Down) << 17 << 2;
        QTest::newRow("Right, towards the maximum") << 15 << int(Qt::Key_Right) << 17 << 2;
        QTest::newRow("Up, towards the minimum") << 15 << int(Qt::Key_Up) << 13 << 2;
        QTest::newRow("Left, towards the minimum") << 15 << int(Qt::Key_Left) << 13 << 2;
        QTest::newRow("Page Down") << 15 << int(Qt::Key_PageDown) << 17 << 2;
        QTest::newRow("Page Up") << 15 << int(Qt::Key_PageUp) << 13 << 2;
        QTest::newRow("Home") << 15 << int(Qt::Key_Home) << 5 << 2;
        QTest::newRow("End") << 15 << int(Qt::Key_End) << 35 << 2;
        QTest::newRow("Right at the maximum") << 35 << int(Qt::Key_Right) << 35 << 2;
        QTest::newRow("Down at the maximum") << 35 << int(Qt::Key_Down) << 35 << 2;
        QTest::newRow("Left at the minimum") << 5 << int(Qt::Key_Left) << 5 << 2;
        QTest::newRow("Home at the minimum") << 5 << int(Qt::Key_Home) << 5 << 2;
        QTest::newRow("a letter is no slider key") << 15 << int(Qt::Key_A) << 15 << 0;
    }

    void keysMoveTheThumbAndNotify()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        QFETCH(int, notifications);
        TTrackBar slider;
        setUpLikeMaxRepetitions(slider);
        slider.setValue(from);
        QSignalSpy changes(&slider, &TTrackBar::change);
        QTest::keyClick(&slider, Qt::Key(key));
        QCOMPARE(slider.value(), to);
        QCOMPARE(changes.count(), notifications);
    }

    // A key held down steps on each repeat and notifies the end once, when it goes up.
    void heldKeyNotifiesEachStepAndItsEnd()
    {
        TTrackBar slider;
        setUpLikeMaxRepetitions(slider);
        slider.setValue(29);
        QSignalSpy changes(&slider, &TTrackBar::change);
        for (int repeat = 0; repeat < 4; ++repeat)
            QTest::sendKeyEvent(QTest::KeyAction::Press, &slider, Qt::Key_Down, QString(), {}, -1);
        QCOMPARE(slider.value(), 35);
        QCOMPARE(changes.count(), 4); // 31, 33, 35, and a step at the end that moved nothing
        QTest::keyRelease(&slider, Qt::Key_Down);
        QCOMPARE(changes.count(), 5);
    }

    void mouseNotifiesEachMoveAndTheEndOfEachPress()
    {
        Slider slider;
        setUpLikeMaxRepetitions(slider);
        slider.setValue(15);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        QSignalSpy changes(&slider, &TTrackBar::change);

        // A press on the thumb that does not move it still ends with a notification.
        const QPoint thumb = slider.thumb().center();
        QTest::mousePress(&slider, Qt::LeftButton, {}, thumb);
        QCOMPARE(changes.count(), 0);
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, thumb);
        QCOMPARE(slider.value(), 15);
        QCOMPARE(changes.count(), 1);

        // A drag to the bottom: a notification for each move, and one at its end.
        changes.clear();
        const QPoint bottom(thumb.x(), slider.height() - 1);
        QTest::mousePress(&slider, Qt::LeftButton, {}, thumb);
        QTest::mouseMove(&slider, QPoint(thumb.x(), (thumb.y() + bottom.y()) / 2));
        const int middle = slider.value();
        QTest::mouseMove(&slider, bottom);
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, bottom);
        QVERIFY2(middle > 15 && middle < 35, qPrintable(QString::number(middle)));
        QCOMPARE(slider.value(), 35);
        QCOMPARE(changes.count(), 3);

        // A click in the channel above the thumb: a page towards the minimum, and the end of the press.
        changes.clear();
        QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(thumb.x(), 2));
        QCOMPARE(slider.value(), 33);
        QCOMPARE(changes.count(), 2);
    }
};

QTEST_MAIN(TestTrackBar)
#include "test_trackbar.moc"
