// The pulse cycle's rule: the sizes, captions and counters of whole cycles, mouse steps and slider changes.
#include "phrases/pulse.h"

#include <QTest>

using Sizes = QList<int>;

namespace {

// Runs ticks until a cycle ends (or a limit, so a cycle that never ends fails instead of hanging).
struct Cycle
{
    Sizes sizes;          // the size after each tick's step
    QList<int> captions;  // the phrase each tick asked the label to show (-1: caption unchanged)
    int ticks = 0;
    bool ended = false;
};

Cycle runCycle(PulseState &s, int phraseCount, int limit = 1000)
{
    Cycle c;
    while (c.ticks < limit) {
        const PulseTick t = pulseTick(s, phraseCount);
        ++c.ticks;
        c.sizes << t.sizeAfterStep;
        c.captions << (t.setCaption ? t.captionIndex : -1);
        if (t.cycleEnded) {
            c.ended = true;
            break;
        }
    }
    return c;
}

int rises(const Sizes &sizes, int start)
{
    int n = 0;
    for (int size : sizes) {
        n += size > start ? 1 : 0;
        start = size;
    }
    return n;
}

} // namespace

class TestPulse : public QObject
{
    Q_OBJECT

private slots:
    void wholeCycle_data()
    {
        QTest::addColumn<int>("maxRepetitions");
        QTest::addColumn<int>("startSize");
        QTest::addColumn<int>("peak");
        QTest::addColumn<Sizes>("sizes"); // written out where short enough to read; empty: not listed

        QTest::newRow("start-up, 5") << 5 << 10 << 16 << Sizes{11, 12, 13, 14, 15, 16, 15, 14, 13, 12};
        QTest::newRow("reset, 5") << 5 << 12 << 18 << Sizes{13, 14, 15, 16, 17, 18, 17, 16, 15, 14};
        QTest::newRow("start-up, 15") << 15 << 10 << 26 << Sizes{};
        QTest::newRow("reset, 15") << 15 << 12 << 28
                                   << Sizes{13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                                            27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14};
        QTest::newRow("start-up, 35") << 35 << 10 << 46 << Sizes{};
        QTest::newRow("reset, 35") << 35 << 12 << 48 << Sizes{};
    }

    // A cycle lasts two half cycles, grows MaxRepetitions + 1 times, shrinks MaxRepetitions - 1 times, so it
    // ends two points above its start; then the size goes back to 12 and the next phrase follows.
    void wholeCycle()
    {
        QFETCH(int, maxRepetitions);
        QFETCH(int, startSize);
        QFETCH(int, peak);
        QFETCH(Sizes, sizes);

        PulseState s{0, 1, maxRepetitions, startSize};
        const Cycle c = runCycle(s, 3);

        QVERIFY(c.ended);
        QCOMPARE(c.ticks, 2 * maxRepetitions);
        if (!sizes.isEmpty())
            QCOMPARE(c.sizes, sizes);
        QCOMPARE(*std::max_element(c.sizes.begin(), c.sizes.end()), peak);
        QCOMPARE(c.sizes.indexOf(peak), maxRepetitions); // the tick that began at TickCount == Max still grew
        QCOMPARE(rises(c.sizes, startSize), maxRepetitions + 1);
        QCOMPARE(c.sizes.constLast(), startSize + 2);
        QCOMPARE(c.captions, QList<int>(2 * maxRepetitions, 1)); // the caption is written on every tick

        QCOMPARE(s.tickCount, 0);
        QCOMPARE(s.fontSize, pulseResetFontSize);
        QCOMPARE(s.phraseIndex, 2);
        QCOMPARE(s.maxRepetitions, maxRepetitions);
    }

    // From start-up over a list of three: the first phrase peaks at 26, the ones after the reset at 28, and
    // after the last phrase the first comes again, shown on the tick after the reset at 13 points.
    void phrasesFollowEachOtherAndWrap()
    {
        PulseState s;
        QCOMPARE(s.fontSize, pulseStartFontSize);
        QList<int> peaks, shown;
        for (int cycle = 0; cycle < 4; ++cycle) {
            const Cycle c = runCycle(s, 3);
            QVERIFY(c.ended);
            peaks << *std::max_element(c.sizes.begin(), c.sizes.end());
            shown << c.captions.constFirst();
            QCOMPARE(c.sizes.constFirst(), cycle == 0 ? 11 : 13);
        }
        QCOMPARE(peaks, QList<int>({26, 28, 28, 28}));
        QCOMPARE(shown, QList<int>({0, 1, 2, 0}));
    }

    void indexOutsideTheList_data()
    {
        QTest::addColumn<int>("phraseCount");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("indexAfterCycle");
        QTest::newRow("empty list") << 0 << 0 << 0;
        QTest::newRow("beyond a shorter list") << 3 << 7 << 0;
        QTest::newRow("one past the end") << 3 << 3 << 0;
        QTest::newRow("negative") << 3 << -2 << -1; // the tick tolerates any index
    }

    // The caption is left alone for the whole cycle; the end of the cycle brings the index back.
    void indexOutsideTheList()
    {
        QFETCH(int, phraseCount);
        QFETCH(int, index);
        QFETCH(int, indexAfterCycle);
        PulseState s{0, index, 5, 12};
        const Cycle c = runCycle(s, phraseCount);
        QVERIFY(c.ended);
        QCOMPARE(c.captions, QList<int>(10, -1));
        QCOMPARE(c.sizes.constLast(), 14); // it still pulses
        QCOMPARE(s.phraseIndex, indexAfterCycle);
    }

    // "Max Repetitions" moved to 17 one tick into a cycle (13 points, TickCount 1): one more growing tick to
    // 14, then 16 shrinking ticks down to -2 points, and on that last tick the reset and the next phrase.
    void maxRepetitionsChangedMidCycle()
    {
        PulseState s{0, 0, 15, pulseResetFontSize};
        QCOMPARE(pulseTick(s, 2).sizeAfterStep, 13);
        QCOMPARE(s.tickCount, 1);

        pulseSetMaxRepetitions(s, 17);
        QCOMPARE(s.maxRepetitions, 17);
        QCOMPARE(s.tickCount, 17);
        QCOMPARE(s.fontSize, 13); // the size is not reset

        const Cycle c = runCycle(s, 2);
        QVERIFY(c.ended);
        QCOMPARE(c.ticks, 17);
        QCOMPARE(c.sizes.constFirst(), 14);
        QCOMPARE(c.sizes.constLast(), -2);
        QCOMPARE(rises(c.sizes, 13), 1);
        QCOMPARE(s.fontSize, pulseResetFontSize);
        QCOMPARE(s.tickCount, 0);
        QCOMPARE(s.phraseIndex, 1);
    }

    void mouseStep_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("phraseCount");
        QTest::addColumn<int>("expected");
        QTest::newRow("left: next") << Qt::LeftButton << 1 << 4 << 2;
        QTest::newRow("left on the last: first") << Qt::LeftButton << 3 << 4 << 0;
        QTest::newRow("left on one phrase: same") << Qt::LeftButton << 0 << 1 << 0;
        QTest::newRow("left on an empty list") << Qt::LeftButton << 0 << 0 << 0;
        QTest::newRow("left beyond a shorter list") << Qt::LeftButton << 7 << 3 << 0;
        QTest::newRow("right: previous") << Qt::RightButton << 2 << 4 << 1;
        QTest::newRow("middle: previous") << Qt::MiddleButton << 2 << 4 << 1;
        QTest::newRow("right on the first: stays") << Qt::RightButton << 0 << 4 << 0;
        QTest::newRow("middle on the first: stays") << Qt::MiddleButton << 0 << 4 << 0;
        QTest::newRow("right beyond a shorter list") << Qt::RightButton << 7 << 3 << 6;
        QTest::newRow("back button: same phrase") << Qt::BackButton << 2 << 4 << 2;
    }

    // Any press restarts the cycle at 12 points; the buttons choose the phrase.
    void mouseStep()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(int, index);
        QFETCH(int, phraseCount);
        QFETCH(int, expected);
        PulseState s{9, index, 15, 21};
        pulseMouseStep(s, button, phraseCount);
        QCOMPARE(s.phraseIndex, expected);
        QCOMPARE(s.tickCount, 0);
        QCOMPARE(s.fontSize, pulseResetFontSize);
        QCOMPARE(s.maxRepetitions, 15);
    }

    // Counters that reached odd values (a cycle that can never end) wrap instead of overflowing.
    void extremeCountersWrap()
    {
        PulseState s{INT_MAX, 0, 0, INT_MIN};
        const PulseTick t = pulseTick(s, 1);
        QCOMPARE(t.sizeAfterStep, INT_MAX); // shrinking below the smallest size wraps round, as 32 bits do
        QCOMPARE(s.tickCount, INT_MIN);
        QVERIFY(!t.cycleEnded);
    }
};

QTEST_GUILESS_MAIN(TestPulse)
#include "test_pulse.moc"
