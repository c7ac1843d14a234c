// The up-down: it moves within its range by its step, never wraps, and reports a press only when it moved.
#include "controls/updown.h"

#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

Q_DECLARE_METATYPE(TUDBtnType)

namespace {

// The rows of the image that hold any pixel of the given colour, each with its leftmost and rightmost column.
struct InkRow
{
    int y, left, right;
};
QList<InkRow> inkRows(const QImage &img, const QRect &area, QRgb ink)
{
    QList<InkRow> rows;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int left = -1, right = -1;
        for (int x = area.left(); x <= area.right(); ++x) {
            if (img.pixel(x, y) == ink) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        if (left >= 0)
            rows.push_back({y, left, right});
    }
    return rows;
}

QImage columnsAsRows(const QImage &img)
{
    QTransform t;
    t.rotate(90);
    return img.transformed(t);
}

} // namespace

class TestUpDown : public QObject
{
    Q_OBJECT
private slots:
    void pressMovesWithinRangeAndReportsOnlyMoves_data();
    void pressMovesWithinRangeAndReportsOnlyMoves();
    void positionPressesFromStartUp();
    void setPositionStaysInRange();
    void mouseHitsTheArrowUnderThePointer_data();
    void mouseHitsTheArrowUnderThePointer();
    void heldArrowRepeatsWhileOverIt();
    void takesNoFocus();
    void drawsArrowsPointingTheirWay_data();
    void drawsArrowsPointingTheirWay();
};

void TestUpDown::pressMovesWithinRangeAndReportsOnlyMoves_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("position");
    QTest::addColumn<TUDBtnType>("button");
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("reported");

    const auto next = TUDBtnType::btNext;
    const auto prev = TUDBtnType::btPrev;
    QTest::newRow("up by a step") << 0 << 100 << 10 << 80 << next << 90 << true;
    QTest::newRow("down by a step") << 0 << 100 << 10 << 80 << prev << 70 << true;
    QTest::newRow("up reaches the maximum") << 0 << 100 << 10 << 90 << next << 100 << true;
    QTest::newRow("up at the maximum does not wrap") << 0 << 100 << 10 << 100 << next << 100 << false;
    QTest::newRow("down at the minimum does not wrap") << 0 << 100 << 10 << 0 << prev << 0 << false;
    QTest::newRow("part step up stops at the maximum") << 0 << 100 << 10 << 95 << next << 100 << true;
    QTest::newRow("part step down stops at the minimum") << 0 << 100 << 10 << 5 << prev << 0 << true;
    QTest::newRow("zero step never moves") << 0 << 100 << 0 << 50 << next << 50 << false;
    QTest::newRow("negative range") << -20 << -10 << 3 << -11 << next << -10 << true;
    QTest::newRow("extreme range does not overflow") << INT_MIN << INT_MAX << INT_MAX << INT_MAX - 1 << next
                                                     << INT_MAX << true;
}

void TestUpDown::pressMovesWithinRangeAndReportsOnlyMoves()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, step);
    QFETCH(int, position);
    QFETCH(TUDBtnType, button);
    QFETCH(int, after);
    QFETCH(bool, reported);

    TUpDown ud;
    ud.setMin(min);
    ud.setMax(max);
    ud.setIncrement(step);
    ud.setPosition(position);
    QCOMPARE(ud.position(), position);
    QSignalSpy clicked(&ud, &TUpDown::click);
    ud.press(button);
    QCOMPARE(ud.position(), after);
    QCOMPARE(clicked.count(), reported ? 1 : 0);
    if (reported)
        QCOMPARE(clicked.at(0).at(0).value<TUDBtnType>(), button);
}

void TestUpDown::positionPressesFromStartUp()
{
    // As the position up-down starts: 80 of 0..100 by 10. Two forward presses move it, the third does not;
    // one press back makes room for one more forward.
    TUpDown ud;
    ud.setOrientation(Qt::Horizontal);
    ud.setMin(0);
    ud.setMax(100);
    ud.setIncrement(10);
    ud.setPosition(80);
    QSignalSpy clicked(&ud, &TUpDown::click);
    const QList<TUDBtnType> presses{TUDBtnType::btNext, TUDBtnType::btNext, TUDBtnType::btNext,
                                    TUDBtnType::btPrev, TUDBtnType::btNext, TUDBtnType::btNext};
    for (TUDBtnType b : presses)
        ud.press(b);
    QList<TUDBtnType> reported;
    for (const QList<QVariant> &args : clicked)
        reported << args.at(0).value<TUDBtnType>();
    QCOMPARE(reported, (QList<TUDBtnType>{TUDBtnType::btNext, TUDBtnType::btNext, TUDBtnType::btPrev,
                                          TUDBtnType::btNext}));
    QCOMPARE(ud.position(), 100);
}

void TestUpDown::setPositionStaysInRange()
{
    TUpDown ud;
    ud.setMin(0);
    ud.setMax(100);
    QSignalSpy clicked(&ud, &TUpDown::click);
    ud.setPosition(150);
    QCOMPARE(ud.position(), 100);
    ud.setPosition(-5);
    QCOMPARE(ud.position(), 0);
    // Setting the position from code is no press.
    ud.setPosition(40);
    QCOMPARE(clicked.count(), 0);
}

void TestUpDown::mouseHitsTheArrowUnderThePointer_data()
{
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<TUDBtnType>("button");
    // The volume up-down is 34 x 57, the position one 65 x 27.
    QTest::newRow("vertical top half is up") << Qt::Vertical << QPoint(17, 5) << TUDBtnType::btNext;
    QTest::newRow("vertical bottom half is down") << Qt::Vertical << QPoint(17, 50) << TUDBtnType::btPrev;
    QTest::newRow("horizontal left half is left") << Qt::Horizontal << QPoint(5, 13) << TUDBtnType::btPrev;
    QTest::newRow("horizontal right half is right") << Qt::Horizontal << QPoint(60, 13) << TUDBtnType::btNext;
}

void TestUpDown::mouseHitsTheArrowUnderThePointer()
{
    QFETCH(Qt::Orientation, orientation);
    QFETCH(QPoint, at);
    QFETCH(TUDBtnType, button);

    TUpDown ud;
    ud.setOrientation(orientation);
    ud.resize(orientation == Qt::Vertical ? QSize(34, 57) : QSize(65, 27));
    ud.setIncrement(10);
    ud.setPosition(50);
    QSignalSpy clicked(&ud, &TUpDown::click);

    ud.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ud));
    // Through the window, so that a double click arrives as the platform delivers it.
    QWindow *window = ud.windowHandle();
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).value<TUDBtnType>(), button);
    QCOMPARE(ud.position(), button == TUDBtnType::btNext ? 60 : 40);

    // Each press of a double click steps once; the right button steps nothing.
    QTest::mouseDClick(window, Qt::LeftButton, {}, at);
    QCOMPARE(ud.position(), button == TUDBtnType::btNext ? 80 : 20);
    QTest::mouseClick(window, Qt::RightButton, {}, at);
    QCOMPARE(ud.position(), button == TUDBtnType::btNext ? 80 : 20);
}

// Held down, an arrow presses again and again, as the platform's spin boxes do, until it is let go; moved off
// the arrow it waits.
void TestUpDown::heldArrowRepeatsWhileOverIt()
{
    TUpDown ud;
    ud.resize(34, 57);
    ud.setMax(1000);
    ud.setIncrement(1);
    ud.setPosition(500);
    QSignalSpy clicked(&ud, &TUpDown::click);
    ud.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ud));
    const int rate = ud.style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatRate, nullptr, &ud);
    const QPoint up(17, 5);

    QTest::mousePress(&ud, Qt::LeftButton, {}, up);
    QCOMPARE(clicked.count(), 1); // the press itself, at once
    QTRY_VERIFY_WITH_TIMEOUT(clicked.count() >= 4, 10000);

    QTest::mouseMove(&ud, QPoint(17, 50)); // onto the other arrow, still held
    const int off = int(clicked.count());
    QTest::qWait(3 * rate);
    QCOMPARE(clicked.count(), off);
    QTest::mouseMove(&ud, up);
    QTRY_VERIFY_WITH_TIMEOUT(clicked.count() > off, 10000);

    QTest::mouseRelease(&ud, Qt::LeftButton, {}, up);
    const int released = int(clicked.count());
    QTest::qWait(3 * rate);
    QCOMPARE(clicked.count(), released);
    QCOMPARE(ud.position(), 500 + released);
    for (const QList<QVariant> &args : clicked)
        QCOMPARE(args.at(0).value<TUDBtnType>(), TUDBtnType::btNext);
}

void TestUpDown::takesNoFocus()
{
    QWidget window;
    auto *button = new QPushButton(QStringLiteral("b"), &window);
    auto *ud = new TUpDown(&window);
    ud->setGeometry(50, 0, 34, 57);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    button->setFocus();
    QCOMPARE(ud->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(ud, Qt::LeftButton, {}, QPoint(17, 5));
    QVERIFY(button->hasFocus());
    QTest::keyClick(button, Qt::Key_Tab);
    QVERIFY(!ud->hasFocus());
}

void TestUpDown::drawsArrowsPointingTheirWay_data()
{
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::newRow("vertical") << Qt::Vertical;
    QTest::newRow("horizontal") << Qt::Horizontal;
}

void TestUpDown::drawsArrowsPointingTheirWay()
{
    QFETCH(Qt::Orientation, orientation);
    TUpDown ud;
    ud.setOrientation(orientation);
    ud.resize(orientation == Qt::Vertical ? QSize(34, 57) : QSize(65, 27));
    QImage img = ud.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb ink = ud.palette().color(QPalette::Active, QPalette::ButtonText).rgb();
    // Turned a quarter clockwise, a horizontal pair reads as a vertical one: the left arrow comes on top
    // pointing up, the right one below pointing down.
    if (orientation == Qt::Horizontal)
        img = columnsAsRows(img);
    const int half = img.height() / 2;
    const QList<InkRow> first = inkRows(img, QRect(0, 0, img.width(), half).adjusted(2, 2, -2, -2), ink);
    const QList<InkRow> second = inkRows(img, QRect(0, half, img.width(), img.height() - half).adjusted(2, 2, -2, -2), ink);
    QVERIFY(first.size() >= 3);
    QVERIFY(second.size() >= 3);
    auto width = [](const InkRow &r) { return r.right - r.left; };
    // Up arrow on top: narrow tip first; down arrow below: wide base first.
    QVERIFY(width(first.first()) < width(first.last()));
    QVERIFY(width(second.first()) > width(second.last()));
}

QTEST_MAIN(TestUpDown)
#include "test_updown.moc"
