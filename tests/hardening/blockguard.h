// Watches named pipes while a test acts: if the program still waits on one after a while, the guard opens
// the pipe's other end so the program goes on, and the test learns that it blocked.
#pragma once

#include <QByteArray>
#include <QList>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

class BlockGuard
{
public:
    // patience: how long an action may take before a reader still inside a pipe counts as blocked.
    explicit BlockGuard(QList<QByteArray> fifos, std::chrono::milliseconds patience = std::chrono::seconds(3))
        : m_fifos(std::move(fifos))
        , m_thread([this, patience] { watch(patience); })
    {
    }
    ~BlockGuard() { stop(); }

    // Ends the watch; true when some reader had to be let go.
    bool stop()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_released;
    }

private:
    void watch(std::chrono::milliseconds patience)
    {
        const auto until = std::chrono::steady_clock::now() + patience;
        while (!m_done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A pipe's writing end opens without waiting only while a reader holds the pipe open: a reader that
        // is still there after all this time is stuck in it. Opening and closing lets it see the end.
        while (!m_done) {
            for (const QByteArray &fifo : m_fifos) {
                const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    m_released = true;
                    ::close(fd);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    QList<QByteArray> m_fifos;
    std::atomic<bool> m_done {false};
    std::atomic<bool> m_released {false};
    std::thread m_thread;
};
