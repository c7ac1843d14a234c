// engine.cpp: the C interface: error codes, the stream table, the decoder thread, and transport and positions.
#include "audioengine.h"
#include "decoder.h"
#include "device.h"
#include "mixer.h"
#include "stream.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

using namespace zenthra::engine;

namespace {

thread_local int t_error = BASS_OK;
std::atomic<DWORD> g_reportedVersion {ZENTHRA_ENGINE_VERSION};

// Handles count up over the whole process, so a handle from before ZenthraEngine_Free never names a
// stream of the next start.
DWORD g_nextHandle = 1;

template<typename T>
T fail(int code, T value)
{
    t_error = code;
    return value;
}

template<typename T>
T succeed(T value)
{
    t_error = BASS_OK;
    return value;
}

class Engine
{
public:
    explicit Engine(int outRate)
        : m_outRate(outRate)
        , m_ahead(static_cast<size_t>(outRate) / 2) // half a second read ahead
    {
    }

    ~Engine()
    {
        // The decoder thread goes first, as it may be reopening the device; then the device, so the
        // callback stops before anything it reads is released; the streams last.
        {
            std::lock_guard lk(m_wakeMutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        m_device.reset();
    }

    bool startThread()
    {
        try {
            m_thread = std::thread([this] { decoderLoop(); });
        } catch (...) {
            return false;
        }
        return true;
    }

    int outRate() const { return m_outRate; }
    Mixer &mixer() { return m_mixer; }
    bool hasDevice() const { return m_withDevice; }
    void setDevice(std::unique_ptr<OutputDevice> device)
    {
        device->watchLoss(&Engine::outputLost, this);
        m_device = std::move(device);
        m_withDevice = true;
    }

    // A stream is to be heard: the output runs (a no-op while it does, or while it is being reopened).
    void resumeOutput()
    {
        std::lock_guard lk(m_deviceMutex);
        if (m_device)
            m_device->resume();
    }

    int addStream(std::unique_ptr<Decoder> decoder, DWORD &handle)
    {
        if (m_streams.size() >= Mixer::kMaxStreams)
            return BASS_ERROR_MEM;
        std::unique_ptr<Stream> stream;
        try {
            stream = Stream::create(std::move(decoder), m_outRate, m_ahead, m_ahead / 2);
            if (!stream)
                return BASS_ERROR_MEM;
            m_streams.reserve(m_streams.size() + 1);
        } catch (const std::bad_alloc &) {
            return BASS_ERROR_MEM;
        }
        {
            std::lock_guard lk(stream->decodeLock);
            stream->fill(stream->restartFrames());
        }
        m_mixer.add(stream.get());
        if (m_streams.empty())
            m_firstHandle = g_nextHandle;
        m_streams.push_back(std::move(stream));
        handle = g_nextHandle++;
        kick();
        return BASS_OK;
    }

    Stream *find(DWORD handle) const
    {
        if (m_streams.empty() || handle < m_firstHandle || handle - m_firstHandle >= m_streams.size())
            return nullptr;
        return m_streams[handle - m_firstHandle].get();
    }

    // Moves a stream to `frame`; the samples heard from there are a straight decode's.
    bool seek(Stream &s, int64_t frame)
    {
        std::lock_guard decode(s.decodeLock);
        if (!s.seekDecoder(frame))
            return false;
        // The old frames go on playing while the first new ones are decoded behind them; then they are
        // dropped at once, so a playing stream jumps without a gap.
        {
            std::lock_guard mix(m_mixer.lock());
            s.beginRestart();
        }
        s.fillRestart();
        {
            std::lock_guard mix(m_mixer.lock());
            s.finishRestart(frame);
        }
        kick();
        return true;
    }

    int64_t heardFrame(Stream &s)
    {
        std::lock_guard mix(m_mixer.lock());
        return s.finished.load() ? s.frames() : s.heardFrame();
    }

    // Wakes the decoder thread at once; a kick that comes while it is busy is kept for its next wait.
    void kick()
    {
        {
            std::lock_guard lk(m_wakeMutex);
            m_kicked = true;
        }
        m_wake.notify_one();
    }

    // Waits until every stream is read as far ahead as the decoder thread reads, or to its end.
    void waitBuffered()
    {
        std::unique_lock lk(m_wakeMutex);
        for (;;) {
            bool ready = true;
            for (const auto &s : m_streams)
                if (!s->decodeEnded.load() && s->ring.readable() < s->aheadFrames())
                    ready = false;
            if (ready)
                return;
            m_kicked = true;
            m_wake.notify_one();
            m_buffered.wait_for(lk, std::chrono::milliseconds(2));
        }
    }

private:
    // The decoder thread: keeps every stream's ring half a second ahead of the mixer, playing
    // streams first.  It holds a stream's decode lock while decoding it, never the mixer's lock.
    void decoderLoop()
    {
        // Above the program's own threads where the system allows it; where it does not, the half
        // second read ahead still rides out a busy machine.
        setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -10);
        for (;;) {
            for (int pass = 0; pass < 2; ++pass) {
                const size_t n = m_mixer.count();
                for (size_t i = 0; i < n; ++i) {
                    Stream *s = m_mixer.at(i);
                    if (s->playing.load() != (pass == 0))
                        continue;
                    if (s->decodeEnded.load(std::memory_order_acquire) || s->ring.readable() >= s->aheadFrames())
                        continue;
                    // An engine call seeking this stream holds the lock; it refills the stream itself.
                    std::unique_lock lk(s->decodeLock, std::try_to_lock);
                    if (lk.owns_lock())
                        s->fill(s->aheadFrames());
                }
            }
            const bool restful = serviceOutput() && everyRingReady();
            std::unique_lock lk(m_wakeMutex);
            m_buffered.notify_all();
            if (m_stop)
                return;
            // A round every tenth of a second (or at once when kicked) tops each ring up by about as much
            // as was played since, so a ring never holds less than four tenths of a second. Waking more
            // often only decodes the same frames in smaller pieces, at a hundred thread wake-ups a second.
            // With every track stopped, every ring full and the output paused, nothing is due until an
            // engine call or the output's loss kicks the thread: it sleeps until then.
            if (restful)
                m_wake.wait(lk, [this] { return m_stop || m_kicked; });
            else
                m_wake.wait_for(lk, kRound, [this] { return m_stop || m_kicked; });
            m_kicked = false;
            if (m_stop)
                return;
        }
    }

    // Once a round: pauses an output that has nothing left to play; notices an output that went away
    // (the sound server ended, the device was unplugged) and opens one of the same kind again as soon as
    // there is one, every quarter of a second or so. The streams keep their places meanwhile, as nothing
    // is mixed without an output, and those that were playing go on where they were.
    // Returns whether the output is restful (paused, and telling of its loss by itself).
    bool serviceOutput()
    {
        if (!m_withDevice)
            return false;
        std::unique_lock lk(m_deviceMutex);
        if (m_device && !m_device->lost()) {
            m_device->pauseWhenIdle();
            return m_device->restful();
        }
        const auto now = std::chrono::steady_clock::now();
        std::unique_ptr<OutputDevice> gone = std::move(m_device);
        if (gone) {
            m_lostKind = gone->kind();
            m_nextReopen = now;
        }
        lk.unlock();
        gone.reset();
        if (now < m_nextReopen)
            return false;
        std::unique_ptr<OutputDevice> device = OutputDevice::reopen(m_lostKind, m_mixer, m_outRate);
        if (!device) {
            m_nextReopen = now + kReopenWait;
            return false;
        }
        device->watchLoss(&Engine::outputLost, this);
        lk.lock();
        m_device = std::move(device);
        if (m_mixer.anyPlaying())
            m_device->resume();
        return false;
    }

    static void outputLost(void *engine) { static_cast<Engine *>(engine)->kick(); }

    // Decoder thread: whether every stream is read as far ahead as it is to be, or to its end.
    bool everyRingReady() const
    {
        const size_t n = m_mixer.count();
        for (size_t i = 0; i < n; ++i) {
            const Stream *s = m_mixer.at(i);
            if (!s->decodeEnded.load(std::memory_order_acquire) && s->ring.readable() < s->aheadFrames())
                return false;
        }
        return true;
    }

    static constexpr std::chrono::milliseconds kRound {100}; // a fifth of the half second read ahead
    static constexpr std::chrono::milliseconds kReopenWait {250};

    int m_outRate;
    size_t m_ahead;
    Mixer m_mixer;
    std::vector<std::unique_ptr<Stream>> m_streams;
    DWORD m_firstHandle = 0;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::condition_variable m_buffered;
    bool m_stop = false;
    bool m_kicked = false; // with m_wakeMutex: an engine call asked for a round before the next one was due
    std::thread m_thread;
    bool m_withDevice = false;
    // Replaced by the decoder thread when the output is lost; engine calls reach it under this lock.
    std::mutex m_deviceMutex;
    OutputDevice::Kind m_lostKind = OutputDevice::Kind::Sdl; // decoder thread: the kind to open again
    std::chrono::steady_clock::time_point m_nextReopen;     // decoder thread
    std::unique_ptr<OutputDevice> m_device; // last member: its callback reads the mixer and the streams
};

std::mutex g_apiMutex;
std::unique_ptr<Engine> g_engine;

int startEngine(int device, DWORD freq, bool withDevice)
{
    if (g_engine)
        return BASS_ERROR_ALREADY;
    if (withDevice && device != -1 && device != 1)
        return BASS_ERROR_DEVICE;
    if (freq < 8000 || freq > 192000)
        return BASS_ERROR_ILLPARAM;
    std::unique_ptr<Engine> engine;
    try {
        engine = std::make_unique<Engine>(static_cast<int>(freq));
    } catch (const std::bad_alloc &) {
        return BASS_ERROR_MEM;
    }
    if (withDevice) {
        OutputDevice::Failure failure {};
        auto out = OutputDevice::open(engine->mixer(), static_cast<int>(freq), failure);
        if (!out)
            return BASS_ERROR_DRIVER;
        engine->setDevice(std::move(out));
    }
    if (!engine->startThread())
        return BASS_ERROR_MEM;
    g_engine = std::move(engine);
    return BASS_OK;
}

// Finds the stream of `handle` for a call that needs the engine, or records why not.
Stream *lookup(DWORD handle)
{
    if (!g_engine) {
        t_error = BASS_ERROR_INIT;
        return nullptr;
    }
    Stream *s = g_engine->find(handle);
    if (!s)
        t_error = BASS_ERROR_HANDLE;
    return s;
}

QWORD frameBytes(const Stream &s) { return static_cast<QWORD>(s.channels()) * 2; }

} // namespace

extern "C" {

DWORD BASS_GetVersion(void) { return g_reportedVersion.load(); }

int BASS_ErrorGetCode(void) { return t_error; }

BOOL BASS_Init(int device, DWORD freq, DWORD flags, void *win, const void *clsid)
{
    (void)flags;
    (void)win;
    (void)clsid;
    std::lock_guard api(g_apiMutex);
    const int code = startEngine(device, freq, true);
    return code == BASS_OK ? succeed(TRUE) : fail(code, FALSE);
}

DWORD BASS_StreamCreateFile(BOOL mem, const void *file, DWORD offset, DWORD length, DWORD flags)
{
    (void)flags;
    std::lock_guard api(g_apiMutex);
    if (!g_engine)
        return fail(BASS_ERROR_INIT, DWORD {0});
    if (mem || offset != 0 || length != 0)
        return fail(BASS_ERROR_NOTAVAIL, DWORD {0});
    OpenError error = OpenError::None;
    std::unique_ptr<Decoder> decoder;
    try {
        decoder = openDecoder(static_cast<const char *>(file), error);
    } catch (const std::bad_alloc &) {
        return fail(BASS_ERROR_MEM, DWORD {0});
    }
    if (!decoder) {
        switch (error) {
        case OpenError::CannotOpen: return fail(BASS_ERROR_FILEOPEN, DWORD {0});
        case OpenError::BadFormat: return fail(BASS_ERROR_FORMAT, DWORD {0});
        case OpenError::OutOfMemory: return fail(BASS_ERROR_MEM, DWORD {0});
        case OpenError::NotAudio:
        case OpenError::None: return fail(BASS_ERROR_FILEFORM, DWORD {0});
        }
    }
    DWORD handle = 0;
    const int code = g_engine->addStream(std::move(decoder), handle);
    return code == BASS_OK ? succeed(handle) : fail(code, DWORD {0});
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart)
{
    std::lock_guard api(g_apiMutex);
    Stream *s = lookup(handle);
    if (!s)
        return FALSE;
    if (s->playing.load() && !restart)
        return succeed(TRUE);
    if (restart || s->finished.load()) {
        s->playing.store(false);
        if (s->frames() > 0 && !g_engine->seek(*s, 0))
            return fail(BASS_ERROR_UNKNOWN, FALSE);
    }
    s->firstMixNs.store(0);
    s->playRequestNs.store(steadyNowNs());
    s->playing.store(true, std::memory_order_release);
    g_engine->resumeOutput();
    g_engine->kick();
    return succeed(TRUE);
}

BOOL BASS_ChannelStop(DWORD handle)
{
    std::lock_guard api(g_apiMutex);
    Stream *s = lookup(handle);
    if (!s)
        return FALSE;
    // Under the mixer lock, so that once this returns no further frame of the stream is mixed and the
    // position stays where the listener left it.
    std::lock_guard mix(g_engine->mixer().lock());
    s->playing.store(false);
    return succeed(TRUE);
}

BOOL BASS_SetVolume(DWORD volume)
{
    std::lock_guard api(g_apiMutex);
    if (!g_engine)
        return fail(BASS_ERROR_INIT, FALSE);
    if (volume > 100)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    g_engine->mixer().setGain(static_cast<float>(volume) / 100.0f);
    return succeed(TRUE);
}

QWORD BASS_ChannelGetPosition(DWORD handle)
{
    std::lock_guard api(g_apiMutex);
    Stream *s = lookup(handle);
    if (!s)
        return static_cast<QWORD>(-1);
    return succeed(static_cast<QWORD>(g_engine->heardFrame(*s)) * frameBytes(*s));
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos)
{
    std::lock_guard api(g_apiMutex);
    Stream *s = lookup(handle);
    if (!s)
        return -1.0;
    return succeed(static_cast<double>(pos / frameBytes(*s)) / s->rate());
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, float secs)
{
    std::lock_guard api(g_apiMutex);
    Stream *s = lookup(handle);
    if (!s)
        return static_cast<QWORD>(-1);
    // Checked before any conversion: a negative or non-finite float must never reach an unsigned integer.
    if (!std::isfinite(secs) || secs < 0.0f)
        return fail(BASS_ERROR_ILLPARAM, static_cast<QWORD>(-1));
    const double frames = std::floor(static_cast<double>(secs) * s->rate());
    if (frames * static_cast<double>(frameBytes(*s)) >= 9.2e18)
        return fail(BASS_ERROR_ILLPARAM, static_cast<QWORD>(-1));
    return succeed(static_cast<QWORD>(frames) * frameBytes(*s));
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos)
{
    std::lock_guard api(g_apiMutex);
    Stream *s = lookup(handle);
    if (!s)
        return FALSE;
    const QWORD frame = pos / frameBytes(*s);
    if (frame >= static_cast<QWORD>(s->frames()))
        return fail(BASS_ERROR_POSITION, FALSE);
    if (!g_engine->seek(*s, static_cast<int64_t>(frame)))
        return fail(BASS_ERROR_NOTAVAIL, FALSE);
    return succeed(TRUE);
}

BOOL ZenthraEngine_Free(void)
{
    std::lock_guard api(g_apiMutex);
    if (!g_engine)
        return fail(BASS_ERROR_INIT, FALSE);
    g_engine.reset();
    return succeed(TRUE);
}

void ZenthraEngine_SetReportedVersion(DWORD version) { g_reportedVersion.store(version); }

DWORD ZenthraEngine_GetVolume(void)
{
    std::lock_guard api(g_apiMutex);
    if (!g_engine)
        return fail(BASS_ERROR_INIT, static_cast<DWORD>(-1));
    return succeed(static_cast<DWORD>(std::lround(g_engine->mixer().gain() * 100.0f)));
}

QWORD ZenthraEngine_GetUnderruns(void)
{
    std::lock_guard api(g_apiMutex);
    return g_engine ? g_engine->mixer().underruns() : 0;
}

BOOL ZenthraEngine_InitNoDevice(DWORD freq)
{
    std::lock_guard api(g_apiMutex);
    const int code = startEngine(-1, freq, false);
    return code == BASS_OK ? succeed(TRUE) : fail(code, FALSE);
}

BOOL ZenthraEngine_Render(int16_t *out, DWORD frames)
{
    std::lock_guard api(g_apiMutex);
    if (!g_engine)
        return fail(BASS_ERROR_INIT, FALSE);
    if (g_engine->hasDevice())
        return fail(BASS_ERROR_NOTAVAIL, FALSE);
    if (out == nullptr)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    g_engine->mixer().render(out, frames);
    g_engine->kick();
    return succeed(TRUE);
}

BOOL ZenthraEngine_WaitBuffered(void)
{
    std::lock_guard api(g_apiMutex);
    if (!g_engine)
        return fail(BASS_ERROR_INIT, FALSE);
    g_engine->waitBuffered();
    return succeed(TRUE);
}

double ZenthraEngine_GetStartLatency(DWORD handle)
{
    std::lock_guard api(g_apiMutex);
    Stream *s = lookup(handle);
    if (!s)
        return -1.0;
    const int64_t first = s->firstMixNs.load();
    if (first == 0)
        return succeed(-1.0);
    return succeed(static_cast<double>(first - s->playRequestNs.load()) * 1e-9);
}

} // extern "C"
