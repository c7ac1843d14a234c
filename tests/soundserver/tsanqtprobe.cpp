// tsanqtprobe.cpp: a test function that races with a thread it starts, for tst_tsansuppressions: the test
// function's side is called from Qt's frames, as every engine call in the engine's tests is.
#include <QTest>

#include <atomic>
#include <thread>

namespace {

int g_shared = 0;
// Set once the thread has written; relaxed, so that it orders nothing for the sanitizer.
std::atomic<bool> g_written {false};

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
        // The test function writes only after the thread has, with nothing between them that the sanitizer
        // counts as an order: left to chance, the two writes were reported in about half the runs only.
        std::thread other([] {
            put(1);
            g_written.store(true, std::memory_order_relaxed);
        });
        while (!g_written.load(std::memory_order_relaxed))
            std::this_thread::yield();
        put(2);
        other.join();
        QCOMPARE(g_shared, 2);
    }
};

QTEST_GUILESS_MAIN(TstQtProbe)
#include "tsanqtprobe.moc"
