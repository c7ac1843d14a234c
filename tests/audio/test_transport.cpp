// The position up-down's arithmetic: whole seconds rounded halves to even, and where a ten-second step lands.
#include "audio/transport.h"

#include <QTest>
#include <climits>
#include <limits>

// Runs tables of inputs through wholeSeconds and positionTarget and compares the results exactly,
// with no window, engine or stream involved. Qt Test pairs each test slot with the _data slot of
// the same name: that one fills the rows first, then the test runs once per row and fetches the
// columns by name. A column's name and type must therefore match its QFETCH.
class TestTransport : public QObject
{
    Q_OBJECT

private slots:
    void wholeSecondsRoundsHalvesToEven_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("expected");

        QTest::newRow("start") << 0.0 << 0;
        QTest::newRow("just below a half") << 2.4999 << 2;
        QTest::newRow("just above a half") << 2.5001 << 3;
        QTest::newRow("half, even below") << 2.5 << 2;
        // Together with 2.5 giving 2, this row rules out both rounding halves up (3 and 4) and
        // cutting the fraction off (2 and 3).
        QTest::newRow("half, odd below") << 3.5 << 4;
        QTest::newRow("first half second") << 0.5 << 0;
        QTest::newRow("one and a half") << 1.5 << 2;
        QTest::newRow("an hour and a half second") << 3600.5 << 3600;
        QTest::newRow("negative half, even above") << -0.5 << 0;
        QTest::newRow("negative half, odd below") << -1.5 << -2;
        QTest::newRow("negative half, even nearest") << -2.5 << -2;
        QTest::newRow("negative just past a half") << -2.5001 << -3;
        QTest::newRow("a failed conversion's -1") << -1.0 << -1;
        QTest::newRow("largest int") << 2147483647.0 << INT_MAX;
        // A double holds this value exactly, so it is a real tie even at the edge of int.
        QTest::newRow("half below largest int, even") << 2147483646.5 << 2147483646;
        // Converting a double outside int's range is undefined in C++, so the result has to be
        // limited before the cast.
        QTest::newRow("beyond int") << 1e300 << INT_MAX;
        QTest::newRow("below int") << -1e300 << INT_MIN;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << INT_MAX;
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << INT_MIN;
        // NaN fails every comparison with a bound, so range checks alone would not catch it.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0;
    }
    void wholeSecondsRoundsHalvesToEven()
    {
        QFETCH(double, seconds);
        QFETCH(int, expected);
        QCOMPARE(wholeSeconds(seconds), expected);
    }

    void positionTargetStepsTenSecondsUnclamped_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("nextButton");
        QTest::addColumn<int>("expected");

        QTest::newRow("right from the start") << 0 << true << 10;
        QTest::newRow("left from the start goes before it") << 0 << false << -10;
        QTest::newRow("left within the first ten seconds") << 4 << false << -6;
        // The function is given no track length, so 175 + 10 is simply 185.
        QTest::newRow("right near the end goes past it") << 175 << true << 185;
        QTest::newRow("left mid-track") << 95 << false << 85;
        // INT_MAX - 3 + 10 would overflow a signed int, which is undefined, so the sum must stop
        // at the limit.
        QTest::newRow("right at the top of int stays there") << INT_MAX - 3 << true << INT_MAX;
        QTest::newRow("left at the bottom of int stays there") << INT_MIN + 3 << false << INT_MIN;
    }
    void positionTargetStepsTenSecondsUnclamped()
    {
        QFETCH(int, seconds);
        QFETCH(bool, nextButton);
        QFETCH(int, expected);
        QCOMPARE(positionTarget(seconds, nextButton), expected);
    }
};

QTEST_GUILESS_MAIN(TestTransport)
#include "test_transport.moc"
