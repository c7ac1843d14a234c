// soundserver.h: a PulseAudio daemon of the test's own with a null sink, and a listener on that sink's monitor.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace soundserver {

// Nanoseconds on the steady clock.
int64_t nowNs();

// What `pactl list sink-inputs` says about the streams on the server that PULSE_SERVER names (their
// names, corking, sample specs...); empty when pactl cannot be run.
std::string sinkInputs();

// A null sink's samples: its rate and PulseAudio's name of its sample format.
struct SinkSpec
{
    int rate = 44100;
    std::string format = "s16le"; // or "float32le"
    bool floating() const { return format == "float32le"; }
};

// A PulseAudio daemon started by the caller, headless: its runtime folder, its native socket and its
// configuration in `folder`, one stereo null sink ("zsink", in `spec`) as the default output, no idle exit.
// It is killed with the process that started it (and by the destructor), whatever happens.
// setClientEnvironment() points this process's PulseAudio clients at it (PULSE_SERVER, no autospawn).
class PulseDaemon
{
public:
    explicit PulseDaemon(std::string folder, SinkSpec spec = {});
    ~PulseDaemon();
    PulseDaemon(const PulseDaemon &) = delete;
    PulseDaemon &operator=(const PulseDaemon &) = delete;

    void setClientEnvironment() const;
    // Starts the daemon and waits until it answers and its null sink plays in real time, up to `waitMs`;
    // false with the reason otherwise. A fresh null sink renders its first block of two seconds before it
    // follows the latency its clients ask for (paplay is heard only then too), so a daemon counts as
    // started once its monitor gives the first frames.
    bool start(std::string &why, int waitMs = 20000);
    // When the last start() found the daemon answering, before its sink played.
    int64_t answeredNs() const { return m_answeredNs; }
    // Ends the daemon at once (SIGKILL, by its process id) and reaps it.
    void kill();
    pid_t pid() const { return m_pid; }
    std::string server() const { return "unix:" + m_folder + "/native"; }

private:
    std::string m_folder;
    SinkSpec m_spec;
    pid_t m_pid = -1;
    int64_t m_answeredNs = 0;
};

// Records the null sink's monitor on a thread of its own, in blocks of 5 ms, noting when each block came
// and its peak (in 16-bit steps).  In the sink's own rate and sample format, so that the server converts nothing on the way.
class MonitorListener
{
public:
    ~MonitorListener() { stop(); }
    // Connects to the server (PULSE_SERVER) to record a sink of `spec`; false with the reason when it
    // cannot.
    bool start(std::string &why, SinkSpec spec = {});
    void stop();
    // The arrival time of the first block after `sinceNs` whose peak reaches `level`, waiting up to
    // `timeoutMs`; -1 when none came.
    int64_t waitLoud(int64_t sinceNs, int timeoutMs, int level = 64);
    // The same for the first block after `sinceNs` whose every sample is within `level` of zero.
    int64_t waitQuiet(int64_t sinceNs, int timeoutMs, int level = 2);
    // The highest peak of the blocks that came after `sinceNs`.
    int peakSince(int64_t sinceNs);

    static constexpr size_t kBlockFrames = 44100 / 200; // 5 ms at the default sink's rate
    size_t blockFrames() const { return static_cast<size_t>(m_spec.rate) / 200; }
    // What the monitor gave after `sinceNs`: its samples (stereo; 16-bit in `samples`, or floating point
    // in `floats` from a floating-point sink) and when each block of blockFrames() came.
    struct Recording
    {
        std::vector<int16_t> samples;
        std::vector<float> floats;
        std::vector<int64_t> arrivedNs;
    };
    Recording recordingSince(int64_t sinceNs);

private:
    struct Block
    {
        int64_t arrivedNs;
        int peak;
        std::vector<int16_t> samples;
        std::vector<float> floats;
    };
    template<typename Pred>
    int64_t waitFor(int64_t sinceNs, int timeoutMs, Pred pred);

    SinkSpec m_spec;
    std::thread m_thread;
    std::atomic<bool> m_stop {false};
    std::mutex m_mutex;
    std::vector<Block> m_blocks;
};

} // namespace soundserver
