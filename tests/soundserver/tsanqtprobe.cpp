// tsanqtprobe.cpp: a test function that races with a thread it starts, for tst_tsansuppressions: the test
// function's side is called from Qt's frames, as every engine call in the engine's tests is.
#include <QTest>

#include <atomic>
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
    // The thread writes, then waits until the test function has written too, so that both writes are
    // made while both threads live: with the thread left to end on its own, ThreadSanitizer missed the
    // race in about one run of four (5 of 20, with or without the pass's suppressions); this way it
    // reported it in 40 of 40. The flags are relaxed atomics, which order nothing for the tool, so the two
    // writes stay unordered.
    void racesWithItsThread()
    {
        std::atomic<bool> written {false};
        std::atomic<bool> answered {false};
        std::thread other([&] {
            put(1);
            written.store(true, std::memory_order_relaxed);
            while (!answered.load(std::memory_order_relaxed))
                std::this_thread::yield();
        });
        while (!written.load(std::memory_order_relaxed))
            std::this_thread::yield();
        put(2);
        answered.store(true, std::memory_order_relaxed);
        other.join();
        QVERIFY(g_shared == 2);
    }
};

QTEST_GUILESS_MAIN(TstQtProbe)
#include "tsanqtprobe.moc"
