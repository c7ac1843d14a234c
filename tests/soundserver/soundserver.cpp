// soundserver.cpp: starting and killing a PulseAudio daemon of the test's own, and listening to its null sink.
#include "soundserver.h"

#include <pulse/simple.h>
#include <pulse/error.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace soundserver {

namespace {

// Bytes of one stereo frame of `spec`.
size_t frameBytes(const SinkSpec &spec) { return spec.floating() ? 2 * sizeof(float) : 2 * sizeof(int16_t); }

// Returns null with the reason in why, or a record stream that the caller must end with
// pa_simple_free. The null server name leaves the choice to the client library's environment, so
// setClientEnvironment has to run before either start method.
pa_simple *openMonitor(std::string &why, const SinkSpec &spec)
{
    const pa_sample_spec format {spec.floating() ? PA_SAMPLE_FLOAT32LE : PA_SAMPLE_S16LE,
                                 static_cast<uint32_t>(spec.rate), 2};
    pa_buffer_attr attr {};
    attr.maxlength = static_cast<uint32_t>(-1);
    // A two-hundredth of a second per fragment: at a rate of 48000, 240 frames, which is 960 bytes
    // in 16 bits or 1920 in float. Small fragments keep the arrival times close to the sound.
    attr.fragsize = static_cast<uint32_t>(static_cast<size_t>(spec.rate) / 200 * frameBytes(spec));
    int error = 0;
    pa_simple *s = pa_simple_new(nullptr, "zenthra-test-listener", PA_STREAM_RECORD, "zsink.monitor", "monitor",
                                 &format, nullptr, &attr, &error);
    if (!s)
        why = std::string("cannot record the null sink's monitor: ") + pa_strerror(error);
    return s;
}

} // namespace

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Empty when pactl cannot be run or lists nothing; its error output is dropped.
std::string sinkInputs()
{
    std::string out;
    if (FILE *p = popen("pactl list sink-inputs 2>/dev/null", "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// The folder itself must exist, since only its "run" subfolder is made here.
PulseDaemon::PulseDaemon(std::string folder, SinkSpec spec)
    : m_folder(std::move(folder))
    , m_spec(std::move(spec))
{
    mkdir((m_folder + "/run").c_str(), 0700);
    std::ofstream(m_folder + "/default.pa")
        << "load-module module-native-protocol-unix socket=" << m_folder << "/native auth-anonymous=1\n"
        << "load-module module-null-sink sink_name=zsink rate=" << m_spec.rate << " format=" << m_spec.format
        << " channels=2\n"
        << "set-default-sink zsink\n";
    // Without this, a client that finds the daemon killed could start another server by itself.
    std::ofstream(m_folder + "/client.conf") << "autospawn = no\n";
}

PulseDaemon::~PulseDaemon() { kill(); }

void PulseDaemon::setClientEnvironment() const
{
    setenv("PULSE_SERVER", server().c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (m_folder + "/client.conf").c_str(), 1);
}

// On failure no child is left and m_pid is -1, so start can be called again. The death signal set
// in the child is tied to the thread that forks, so call this from a thread that outlives the
// daemon.
bool PulseDaemon::start(std::string &why, int waitMs)
{
    if (m_pid > 0) {
        why = "already started";
        return false;
    }
    // SIGKILL gives the daemon no chance to remove its socket; a stale one would satisfy the
    // access test below too early.
    unlink((m_folder + "/native").c_str());
    const std::string config = m_folder + "/default.pa";
    const std::string log = m_folder + "/pulseaudio.log";
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        why = "fork failed";
        return false;
    }
    if (pid == 0) {
        // Killed with the process that started it, even when that one is killed itself.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no signal would come; a changed parent pid
        // shows that case.
        if (getppid() != parent)
            _exit(127);
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        setenv("HOME", m_folder.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (m_folder + "/run").c_str(), 1);
        setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        execlp("pulseaudio", "pulseaudio", "-n", "-F", config.c_str(), "--daemonize=no", "--exit-idle-time=-1",
               "--use-pid-file=no", "--log-target=stderr", static_cast<char *>(nullptr));
        // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which sees the end through waitpid below.
        _exit(127);
    }
    m_pid = pid;
    const int64_t deadline = nowNs() + int64_t(waitMs) * 1000000;
    std::string last = "it did not answer";
    while (nowNs() < deadline) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // The child is reaped here, so its pid may be reused; kill must not signal it any
            // more.
            m_pid = -1;
            why = "pulseaudio ended at start (see " + log + ")";
            return false;
        }
        if (access((m_folder + "/native").c_str(), F_OK) == 0) {
            if (pa_simple *s = openMonitor(last, m_spec)) {
                // Taken when the monitor opens, before the first block is read; a later try
                // overwrites it.
                m_answeredNs = nowNs();
                std::vector<char> block(static_cast<size_t>(m_spec.rate) / 200 * frameBytes(m_spec));
                int error = 0;
                // An open stream is not enough: one block must really arrive. This read blocks,
                // and the deadline is only checked between tries.
                const bool plays = pa_simple_read(s, block.data(), block.size(), &error) == 0;
                pa_simple_free(s);
                if (plays)
                    return true;
                last = std::string("its monitor gives nothing: ") + pa_strerror(error);
            }
        }
        usleep(50000);
    }
    why = "pulseaudio did not answer within " + std::to_string(waitMs) + " ms: " + last + " (see " + log + ")";
    kill();
    return false;
}

void PulseDaemon::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    // Reaps the child, so that no zombie stays and the daemon is gone when this returns.
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

// Blocks from an earlier run are kept, so callers tell runs apart by sinceNs. The new thread owns
// the stream and frees it.
bool MonitorListener::start(std::string &why, SinkSpec spec)
{
    stop();
    m_spec = std::move(spec);
    pa_simple *s = openMonitor(why, m_spec);
    if (!s)
        return false;
    m_stop = false;
    m_thread = std::thread([this, s] {
        const size_t samples = blockFrames() * 2;
        const bool floating = m_spec.floating();
        // Only the vector of the sink's format has a size; the other stays empty, so both peak
        // loops below can run unconditionally.
        std::vector<int16_t> block(floating ? 0 : samples);
        std::vector<float> floats(floating ? samples : 0);
        while (!m_stop.load()) {
            int error = 0;
            void *data = floating ? static_cast<void *>(floats.data()) : static_cast<void *>(block.data());
            // A failed read, as when the daemon is killed, ends the thread; blocks already stored
            // stay readable.
            if (pa_simple_read(s, data, samples * (floating ? sizeof(float) : sizeof(int16_t)), &error) < 0)
                break;
            int peak = 0;
            for (int16_t v : block)
                peak = std::max(peak, std::abs(static_cast<int>(v)));
            // Floats are brought to the 16-bit scale so that one level suits both formats: 0.5
            // gives 16384, and 1.0 or more gives 32768.
            for (float v : floats)
                peak = std::max(peak, static_cast<int>(std::min(std::abs(v), 1.0f) * 32768.0f));
            // Locked only after the blocking read, so waiting callers can look at the blocks
            // meanwhile.
            std::lock_guard lk(m_mutex);
            m_blocks.push_back({nowNs(), peak, block, floats});
        }
        pa_simple_free(s);
    });
    return true;
}

// The flag is checked between reads, so the join lasts until the current read returns. Harmless
// when no thread runs.
void MonitorListener::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

// Returns the arrival time of the first block later than sinceNs whose peak satisfies pred, or -1
// on timeout. The index survives each round, so no block is tested twice; this relies on blocks
// only being appended.
template<typename Pred>
int64_t MonitorListener::waitFor(int64_t sinceNs, int timeoutMs, Pred pred)
{
    const int64_t deadline = nowNs() + int64_t(timeoutMs) * 1000000;
    size_t from = 0;
    for (;;) {
        {
            std::lock_guard lk(m_mutex);
            for (; from < m_blocks.size(); ++from)
                if (m_blocks[from].arrivedNs > sinceNs && pred(m_blocks[from].peak))
                    return m_blocks[from].arrivedNs;
        }
        // Checked after the scan, so even a timeout of 0 looks once at what is already there.
        if (nowNs() >= deadline)
            return -1;
        usleep(2000);
    }
}

int64_t MonitorListener::waitLoud(int64_t sinceNs, int timeoutMs, int level)
{
    return waitFor(sinceNs, timeoutMs, [level](int peak) { return peak >= level; });
}

// Silence must arrive as a block: if the stream delivers nothing, this times out with -1. A single
// quiet block is enough.
int64_t MonitorListener::waitQuiet(int64_t sinceNs, int timeoutMs, int level)
{
    return waitFor(sinceNs, timeoutMs, [level](int peak) { return peak <= level; });
}

// Fills either samples or floats, depending on the format, with one arrival time per block.
MonitorListener::Recording MonitorListener::recordingSince(int64_t sinceNs)
{
    std::lock_guard lk(m_mutex);
    Recording r;
    for (const Block &b : m_blocks)
        if (b.arrivedNs > sinceNs) {
            r.samples.insert(r.samples.end(), b.samples.begin(), b.samples.end());
            r.floats.insert(r.floats.end(), b.floats.begin(), b.floats.end());
            r.arrivedNs.push_back(b.arrivedNs);
        }
    return r;
}

// 0 means silence or that no block arrived since then.
int MonitorListener::peakSince(int64_t sinceNs)
{
    std::lock_guard lk(m_mutex);
    int peak = 0;
    for (const Block &b : m_blocks)
        if (b.arrivedNs > sinceNs)
            peak = std::max(peak, b.peak);
    return peak;
}

} // namespace soundserver
