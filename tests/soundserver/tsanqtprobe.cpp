// tsanqtprobe.cpp: a test function that races with a thread it starts, for tst_tsansuppressions: the test
// function's side is called from Qt's frames, as every engine call in the engine's tests is.
#include <QTest>

#include <thread>

namespace {

int g_shared = 0;

// Out of line, so that each side's write is its own frame.
__attribute__((noinline)) void put(int value)
{
    g_shared = value;
}

} // namespace

class TstQtProbe : public QObject
{
    Q_OBJECT

private slots:
    void racesWithItsThread()
    {
        std::thread other([] { put(1); });
        put(2);
        other.join();
        QVERIFY(g_shared == 1 || g_shared == 2);
    }
};

QTEST_GUILESS_MAIN(TstQtProbe)
#include "tsanqtprobe.moc"
