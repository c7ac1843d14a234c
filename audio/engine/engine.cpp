// engine.cpp: the C interface: error codes, the stream table, the streams' workers and the indexing threads, transport and positions.
#include "audioengine.h"
#include "decoder.h"
#include "device.h"
#include "mixer.h"
#include "stream.h"
#include "timeline.h"
#include "platform/platform.h"


#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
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

// What the engine's threads share.  A thread whose read does not return holds it (and its stream) past
// the engine's end, so nothing is ever freed under a read that comes back late.
struct Core
{
    explicit Core(int rate)
        : mixer(rate)
    {
        setOutput(rate, 0);
    }

    // The output's rate and the frames it holds ahead of the listener, which set what the streams read
    // ahead, decode before they are heard and keep behind (see streamSizes). Set before any stream is
    // added.
    void setOutput(int rate, size_t lead)
    {
        outRate = rate;
        sizes = streamSizes(rate, lead);
    }

    int outRate = 0;
    StreamSizes sizes;
    Mixer mixer;
    std::mutex lock;                 // the counts and the queue below
    std::condition_variable changed; // a thread ended
    int workers = 0;                 // one per stream that is open or opening
    int indexers = 0;
    std::deque<std::shared_ptr<Stream>> toIndex; // MP3s to read through for their length and frame index
    bool quit = false;

    // Asks the output's service thread for a round now: a stream plays, a change asks for a rewrite, or
    // the output was lost. Kept here, not in the engine, because a stream's thread that outlives the
    // engine may still start its stream.
    void kickOutput()
    {
        {
            std::lock_guard lk(outputWakeLock);
            outputKicked = true;
        }
        outputWake.notify_one();
    }
    std::mutex outputWakeLock;
    std::condition_variable outputWake; // the service thread waits on it between rounds
    bool outputKicked = false;          // a round is due before the next one would be
    bool outputStop = false;
};

// A round every tenth of a second (or at once when kicked) tops a ring up by about as much as was played
// since, so it never holds less than four tenths of a second.  Waking more often only decodes the same
// frames in smaller pieces, at more thread wake-ups.
constexpr std::chrono::milliseconds kRound {100};
// Files read through at the same time for their length: a few, so that one on a stalled medium does not
// hold up the others, and a long list added at once does not start a thread for each.
constexpr int kIndexers = 2;
// How long the engine's end waits for its threads; one still in a read after that is left to the
// process's end.
constexpr std::chrono::milliseconds kEndWait {400};

// Makes the move `event` asks of the stream's state (control held) and does what it asks for, but for
// starting a worker and refusing a call, which are the play call's own: the mixer's part under one
// taking of the mixer lock, which `mix` may hold already (the caller then saw what it reports under it).
// `seekTo` is the position a seek asks for.
void advance(Core &core, Stream &s, StreamEvent event, std::unique_lock<std::mutex> &mix, int64_t seekTo = -1)
{
    const StreamMove move = streamMove(s.state, event);
    s.state = move.next;
    const unsigned a = move.actions;
    if (a & NoteSeek)
        s.pendingSeek = seekTo;
    if (a & (FromStart | StopMixing | AddToMixer | StartMixing | TakeOut)) {
        if (!mix.owns_lock())
            mix.lock();
        if (a & FromStart) {
            s.pendingSeek = 0;
            s.finished.store(false, std::memory_order_relaxed);
        }
        // Under the mixer lock, so that once the stop call returns no further frame of the stream is
        // mixed and the position stays where the listener leaves it: frames already mixed beyond the
        // change point are taken back, and the output rewrites them without this stream.
        if (a & StopMixing)
            s.resumeFrame = core.mixer.stopPlaying(s);
        if (a & AddToMixer)
            core.mixer.add(&s);
        // A seek still to land starts it once landed; a stream played to its end has nothing to start.
        const bool start = (a & StartMixing) && s.pendingSeek < 0 && !s.playing.load(std::memory_order_relaxed)
            && !s.finished.load(std::memory_order_relaxed);
        if (start)
            core.mixer.startPlaying(s);
        if (a & TakeOut) {
            s.resumeFrame = s.heardFrame(core.mixer.written());
            core.mixer.remove(&s);
            s.finished.store(false, std::memory_order_relaxed); // whether it ended, the state says now
        }
        mix.unlock();
        if (start)
            core.kickOutput(); // the output resumes on its own thread, never on the caller's
    }
    if (a & WakeWorker) {
        s.kicked = true;
        s.wake.notify_one();
    }
}

void advance(Core &core, Stream &s, StreamEvent event, int64_t seekTo = -1)
{
    std::unique_lock mix(core.mixer.lock(), std::defer_lock);
    advance(core, s, event, mix, seekTo);
}

// A stream in the mixer that has been played to its end and heard there has ended (control held): the
// worker and every call look before they act, so that a call made before the worker's next round finds
// it ended too.  An output that holds half a second ahead of the listener has mixed the end well before;
// until it is heard, a play or a stop goes on from what is heard, and a rewrite of what the output holds
// ahead may play the end again.
void noticeEnd(Core &core, Stream &s)
{
    if (!inMixer(s.state) || s.pendingSeek >= 0 || !s.finished.load(std::memory_order_acquire))
        return;
    std::unique_lock mix(core.mixer.lock());
    if (s.finished.load(std::memory_order_relaxed) && core.mixer.heardOut() >= s.runEnd())
        advance(core, s, StreamEvent::EndHeard, mix);
}

// The position a stream is to be opened at or moved to, once it can be: a position beyond the end is
// dropped once the end is known, and one other than the start needs the file's facts complete (an MP3's
// frame index).  -1 while there is none to land yet.  Control held.
int64_t landable(Stream &s, int64_t target)
{
    const int64_t length = s.frames();
    if (s.pendingSeek >= 0 && length >= 0 && s.pendingSeek >= length)
        s.pendingSeek = -1;
    if (s.pendingSeek >= 0)
        target = s.pendingSeek;
    return target == 0 || (target > 0 && length >= 0) ? target : -1;
}

// A playing stream's worker: opens the stream, lands its seeks, keeps its ring half a second ahead of the
// mixer, and closes it once it is stopped or has ended.  Each stream that plays has its own, so a read
// that blocks (a network share, a disk spinning up, a medium pulled out) stalls only its own stream: the
// mixer plays what the others have read, and engine calls only leave requests under the stream's
// control lock, which no one holds across a read.  Regular files cannot be read without blocking, and a
// pool would be held up by as many stalled streams as it has threads.
//
// Each round does what the stream's state asks, and reports what came of it as the state's next event.
void runWorker(std::shared_ptr<Core> core, std::shared_ptr<Stream> stream)
{
    // Above the program's own threads where the system allows it; where it does not, the half second
    // read ahead still rides out a busy machine.
    zenthra::platform::raiseThreadPriority();
    Stream &s = *stream;
    std::unique_lock lk(s.control);
    // Until the next call or a tenth of a second.
    auto rest = [&s, &lk] {
        if (!s.kicked)
            s.wake.wait_for(lk, kRound, [&s] { return s.kicked || s.state == StreamState::Gone; });
        s.kicked = false;
    };
    while (hasWorker(s.state)) {
        noticeEnd(*core, s);
        switch (s.state) {
        case StreamState::Opening: {
            const int64_t target = landable(s, s.resumeFrame);
            if (target < 0) {
                rest();
                break;
            }
            const FileFacts facts = s.facts;
            lk.unlock();
            bool ok = false;
            try {
                ok = s.open(facts) && (target == 0 ? (s.fill(s.restartFrames()), true) : core->mixer.land(s, target));
            } catch (const std::bad_alloc &) {
            }
            if (!ok)
                s.close();
            lk.lock();
            if (!ok) {
                // Gone, changed or out of memory: the track stays silent where it was.
                advance(*core, s, StreamEvent::OpenFailed);
                break;
            }
            if (s.pendingSeek == target)
                s.pendingSeek = -1;
            advance(*core, s, StreamEvent::Opened);
            break;
        }
        case StreamState::Playing: {
            const int64_t target = landable(s, -1);
            if (target >= 0) {
                const FileFacts facts = s.facts;
                lk.unlock();
                // A seek the file refuses leaves the stream where it was.
                (void)((target == 0 || s.canSeek() || s.reopenDecoder(facts)) && core->mixer.land(s, target));
                lk.lock();
                if (s.pendingSeek == target)
                    s.pendingSeek = -1;
                advance(*core, s, StreamEvent::Landed);
                break;
            }
            lk.unlock();
            s.fill(s.aheadFrames());
            lk.lock();
            rest();
            break;
        }
        case StreamState::Stopping:
        case StreamState::Ending: {
            // Its fade-out after a stop or a seek is still to be heard (and may still be rendered again):
            // it stays in the mixer until then.  Seen and acted on under one taking of the mixer lock, as a
            // rewrite may play its end again at any time.
            std::unique_lock mix(core->mixer.lock());
            if (s.playing.load(std::memory_order_relaxed)) {
                advance(*core, s, StreamEvent::PlaysAgain, mix);
                break;
            }
            if (core->mixer.heardOut() < s.soundsUntil()) {
                mix.unlock();
                rest();
                break;
            }
            // A stream whose last frame was mixed leaves at its end, heard or not: nothing of it sounds.
            if (s.pendingSeek < 0 && s.finished.load(std::memory_order_relaxed))
                advance(*core, s, StreamEvent::EndHeard, mix);
            advance(*core, s, StreamEvent::Silent, mix);
            break;
        }
        case StreamState::Closing:
        case StreamState::ClosingEnded:
            if (s.isOpen()) {
                // Out of the mixer's sight: released without holding up the output or engine calls.
                lk.unlock();
                s.close();
                lk.lock();
            }
            advance(*core, s, StreamEvent::Released); // a play may have come meanwhile
            break;
        default:
            break;
        }
    }
    lk.unlock();
    std::lock_guard end(core->lock);
    --core->workers;
    core->changed.notify_all();
}

// Reads the queued MP3s through, one after the other, and hands each its length and frame index.
void runIndexer(std::shared_ptr<Core> core)
{
    std::unique_lock lk(core->lock);
    while (!core->quit && !core->toIndex.empty()) {
        const std::shared_ptr<Stream> s = std::move(core->toIndex.front());
        core->toIndex.pop_front();
        lk.unlock();
        FileFacts facts;
        {
            std::lock_guard control(s->control);
            facts = s->facts;
        }
        // A file that turns out not to be audio after its first frame has nothing to play.
        if (!completeFacts(s->path().c_str(), facts)) {
            facts.frames = 0;
            facts.mpeg.reset();
        }
        {
            std::lock_guard control(s->control);
            s->completeFacts(std::move(facts));
            s->kicked = true;
        }
        s->wake.notify_all();
        lk.lock();
    }
    --core->indexers;
    core->changed.notify_all();
}

class Engine
{
public:
    explicit Engine(int outRate)
        : m_core(std::make_shared<Core>(outRate))
        , m_format {outRate, SampleFormat::Int16}
    {
    }

    ~Engine()
    {
        // The output's service thread goes first, as it may be reopening the device; then the device, so
        // the callback stops before anything it reads is released; then the streams' threads, each as soon
        // as its read returns. A stream's thread that comes back after the engine has gone may still place
        // a change in the mixer, which it shares: the mixer no longer tells the engine of it.
        m_core->mixer.stopNotices();
        {
            std::lock_guard lk(m_core->outputWakeLock);
            m_core->outputStop = true;
        }
        m_core->outputWake.notify_all();
        if (m_outputThread.joinable())
            m_outputThread.join();
        m_device.reset();
        for (const auto &s : m_streams) {
            std::lock_guard lk(s->control);
            advance(*m_core, *s, StreamEvent::Quit);
        }
        std::unique_lock lk(m_core->lock);
        m_core->quit = true;
        m_core->toIndex.clear();
        m_core->changed.wait_for(lk, kEndWait, [this] { return m_core->workers == 0 && m_core->indexers == 0; });
    }

    Mixer &mixer() { return m_core->mixer; }
    // The output's rate and samples (without a device, the rate given and 16 bits).
    OutputFormat format() const { return m_format; }
    bool hasDevice() const { return m_withDevice; }
    // Takes the opened output and starts the thread that pauses it when idle and reopens it when lost.
    // The engine plays at the output's rate from then on (no stream is made before).
    bool setDevice(std::unique_ptr<OutputDevice> device)
    {
        m_core->setOutput(device->format().rate, device->lead());
        m_format = device->format();
        if (device->lead() > 0)
            m_core->mixer.rewriteAhead(device->changeMargin(), m_core->sizes.history, &Engine::kickOutput, this);
        device->watchLoss(&Engine::kickOutput, this);
        m_device = std::move(device);
        m_withDevice = true;
        try {
            m_outputThread = std::thread([this] { outputLoop(); });
        } catch (...) {
            return false;
        }
        return true;
    }

    // A stream is to be heard, or the output was lost: the output's service thread takes a round now. Only
    // that thread speaks to the output, so no engine call waits on a sound server that is slow to answer.
    void kick() { m_core->kickOutput(); }

    // A closed stream of a probed file; an MP3 is queued to be read through for its length.
    int addStream(const char *path, FileFacts facts, DWORD &handle)
    {
        if (m_streams.size() >= kMaxTracks)
            return BASS_ERROR_MEM;
        try {
            const StreamSizes &sizes = m_core->sizes;
            auto stream = std::make_shared<Stream>(path, std::move(facts), m_core->outRate, sizes.ahead,
                                                   sizes.restart, sizes.history);
            m_streams.reserve(m_streams.size() + 1);
            if (!stream->facts.complete()) {
                std::lock_guard lk(m_core->lock);
                m_core->toIndex.push_back(stream);
                if (m_core->indexers < kIndexers) {
                    std::thread(runIndexer, m_core).detach();
                    ++m_core->indexers;
                }
            }
            if (m_streams.empty())
                m_firstHandle = g_nextHandle;
            m_streams.push_back(std::move(stream));
        } catch (const std::bad_alloc &) {
            return BASS_ERROR_MEM;
        } catch (const std::system_error &) {
            return BASS_ERROR_MEM;
        }
        handle = g_nextHandle++;
        return BASS_OK;
    }

    Stream *find(DWORD handle) const
    {
        if (m_streams.empty() || handle < m_firstHandle || handle - m_firstHandle >= m_streams.size())
            return nullptr;
        return m_streams[handle - m_firstHandle].get();
    }

    int play(DWORD handle, bool restart)
    {
        const std::shared_ptr<Stream> &stream = m_streams[handle - m_firstHandle];
        Stream &s = *stream;
        std::unique_lock lk(s.control);
        noticeEnd(*m_core, s);
        // A stream with nothing open reads its file again: one deleted, or on a medium pulled out, since it
        // was added is refused here, where the caller can say so, rather than left silent by the worker.
        // Only the file's entry is looked at (no read), so a stalled medium holds up no more than the
        // add's own look did.
        const StreamEvent event = !inMixer(s.state) && !zenthra::platform::canReadFile(s.path().c_str())
            ? StreamEvent::FileGone
            : (restart ? StreamEvent::Restart : StreamEvent::Play);
        const StreamState before = s.state;
        const StreamMove move = streamMove(before, event);
        if (move.actions & Refuse)
            return BASS_ERROR_FILEOPEN;
        if (move.actions == Nothing)
            return BASS_OK;
        s.firstMixNs.store(0);
        s.playRequestNs.store(steadyNowNs());
        advance(*m_core, s, event);
        if (!(move.actions & StartWorker))
            return BASS_OK;
        std::lock_guard core(m_core->lock);
        try {
            if (m_core->workers >= static_cast<int>(Mixer::kMaxStreams))
                throw std::bad_alloc();
            std::thread(runWorker, m_core, stream).detach();
        } catch (...) {
            s.state = before; // the move is undone: no worker, as before the play
            return BASS_ERROR_MEM;
        }
        ++m_core->workers;
        return BASS_OK;
    }

    void stop(Stream &s)
    {
        std::lock_guard lk(s.control);
        noticeEnd(*m_core, s);
        advance(*m_core, s, StreamEvent::Stop);
    }

    // Asks for the stream to be moved to `frame`; its worker lands it as soon as the file allows (at once
    // for a stream that plays, on the next play for one that is stopped).
    void seek(Stream &s, int64_t frame)
    {
        std::lock_guard lk(s.control);
        noticeEnd(*m_core, s);
        advance(*m_core, s, StreamEvent::Seek, frame);
    }

    // The frame heard, or the one a seek asked for and not yet landed, which is heard next.
    int64_t position(Stream &s)
    {
        std::lock_guard lk(s.control);
        if (s.pendingSeek >= 0)
            return s.pendingSeek;
        // A stopped stream stays where the stop is heard, though the listener hears it for a few more
        // milliseconds: where its fade-out ends, which a late rewrite of the output places later than
        // the stop first said.
        if (s.state != StreamState::Playing && s.state != StreamState::Ending) {
            if (s.state != StreamState::Stopping)
                return s.resumeFrame;
            std::lock_guard mix(m_core->mixer.lock());
            const int64_t stopped = m_core->mixer.stoppedAt(s);
            return stopped >= 0 ? stopped : s.resumeFrame;
        }
        std::lock_guard mix(m_core->mixer.lock());
        return s.heardFrame(m_core->mixer.heardOut());
    }

    // Waits until every stream that plays is open, has landed its seeks and is read as far ahead as its
    // worker reads (or to its end); a stream whose read does not come back is given up after ten seconds.
    void waitBuffered()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            bool ready = true;
            for (const auto &s : m_streams) {
                std::lock_guard lk(s->control);
                // One played to its end has nothing more to read, unless a seek takes it elsewhere.
                if ((s->state != StreamState::Opening && s->state != StreamState::Playing)
                    || (s->finished.load() && s->pendingSeek < 0))
                    continue;
                if (s->state == StreamState::Opening || s->pendingSeek >= 0
                    || (!s->decodeEnded.load() && s->ring.readable() < s->aheadFrames())) {
                    ready = false;
                    s->kicked = true;
                    s->wake.notify_one();
                }
            }
            if (ready || std::chrono::steady_clock::now() > deadline)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    // The output's service thread: a round every tenth of a second while the output runs or is being
    // reopened; with the output paused nothing is due until a play, a stream's first frames or the output's
    // loss kicks it, and it sleeps until then.
    void outputLoop()
    {
        for (;;) {
            const bool restful = serviceOutput();
            Core &core = *m_core;
            std::unique_lock lk(core.outputWakeLock);
            if (restful)
                core.outputWake.wait(lk, [&core] { return core.outputStop || core.outputKicked; });
            else
                core.outputWake.wait_for(lk, kRound, [&core] { return core.outputStop || core.outputKicked; });
            core.outputKicked = false;
            if (core.outputStop)
                return;
        }
    }

    // Once a round: pauses an output that has nothing left to play; notices an output that went away
    // (the sound server ended, the device was unplugged) and opens one of the same kind again as soon as
    // there is one, every quarter of a second or so. The streams keep their places meanwhile, as nothing
    // is mixed without an output, and those that were playing go on where they were.
    // Returns whether nothing is due until a kick: the output paused and telling of its loss by itself,
    // and no stream on its way to play.
    bool serviceOutput()
    {
        if (!m_withDevice)
            return false;
        if (m_device && !m_device->lost()) {
            // A play kicks a round at once, and a stream's worker kicks another once the stream it opened
            // is mixed: the output resumes here, on this thread, which alone waits on a sound server.
            // While a stream's worker runs, a stream may still come to play (one being opened is not mixed
            // yet): the output is not paused then, and rounds go on until none runs.
            std::unique_lock core(m_core->lock);
            const bool streamsOpen = m_core->workers > 0;
            core.unlock();
            if (m_core->mixer.anyPlaying())
                m_device->resume();
            else if (!streamsOpen)
                m_device->pauseWhenIdle();
            m_device->rewrite();
            return m_device->restful() && !streamsOpen;
        }
        const auto now = std::chrono::steady_clock::now();
        if (m_device) {
            m_lostKind = m_device->kind();
            m_nextReopen = now;
            m_device.reset();
        }
        if (now < m_nextReopen)
            return false;
        // At the rate and in the samples of the output lost, which the streams are converted to: where the
        // server's sink or the device has changed meanwhile, the server or SDL converts.
        std::unique_ptr<OutputDevice> device = OutputDevice::reopen(m_lostKind, m_core->mixer, m_format);
        if (!device) {
            m_nextReopen = now + kReopenWait;
            return false;
        }
        device->watchLoss(&Engine::kickOutput, this);
        m_device = std::move(device);
        if (m_core->mixer.anyPlaying())
            m_device->resume();
        return false;
    }

    // The output was lost, or a change asks for a rewrite of what it holds ahead.
    static void kickOutput(void *engine) { static_cast<Engine *>(engine)->kick(); }

    static constexpr std::chrono::milliseconds kReopenWait {250};
    static constexpr size_t kMaxTracks = 1 << 20;

    std::shared_ptr<Core> m_core;
    std::vector<std::shared_ptr<Stream>> m_streams;
    DWORD m_firstHandle = 0;
    std::thread m_outputThread;
    bool m_withDevice = false;
    OutputFormat m_format;
    OutputDevice::Kind m_lostKind = OutputDevice::Kind::Sdl; // service thread: the kind to open again
    std::chrono::steady_clock::time_point m_nextReopen;     // service thread
    // Opened by the engine's start, then the service thread's alone (it replaces it when it is lost): no
    // engine call reaches it. Last member: its callback reads the mixer and the streams.
    std::unique_ptr<OutputDevice> m_device;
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
        if (!engine->setDevice(std::move(out)))
            return BASS_ERROR_MEM;
    }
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
    {
        std::lock_guard api(g_apiMutex);
        if (!g_engine)
            return fail(BASS_ERROR_INIT, DWORD {0});
        if (mem || offset != 0 || length != 0)
            return fail(BASS_ERROR_NOTAVAIL, DWORD {0});
    }
    // Only the file's first bytes are read here, and without the engine's lock, so that other calls go on
    // meanwhile; what needs the whole file (an MP3's length and frame index) is read on the engine's
    // indexing thread.
    const char *path = static_cast<const char *>(file);
    OpenError error = OpenError::None;
    FileFacts facts;
    bool probed = false;
    try {
        probed = probeFile(path, facts, error);
    } catch (const std::bad_alloc &) {
        return fail(BASS_ERROR_MEM, DWORD {0});
    }
    if (!probed) {
        switch (error) {
        case OpenError::CannotOpen: return fail(BASS_ERROR_FILEOPEN, DWORD {0});
        case OpenError::BadFormat: return fail(BASS_ERROR_FORMAT, DWORD {0});
        case OpenError::OutOfMemory: return fail(BASS_ERROR_MEM, DWORD {0});
        case OpenError::NotAudio:
        case OpenError::None: return fail(BASS_ERROR_FILEFORM, DWORD {0});
        }
    }
    std::lock_guard api(g_apiMutex);
    if (!g_engine)
        return fail(BASS_ERROR_INIT, DWORD {0});
    DWORD handle = 0;
    const int code = g_engine->addStream(path, std::move(facts), handle);
    return code == BASS_OK ? succeed(handle) : fail(code, DWORD {0});
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart)
{
    std::lock_guard api(g_apiMutex);
    if (!lookup(handle))
        return FALSE;
    const int code = g_engine->play(handle, restart != FALSE);
    if (code != BASS_OK)
        return fail(code, FALSE);
    g_engine->kick();
    return succeed(TRUE);
}

BOOL BASS_ChannelStop(DWORD handle)
{
    std::lock_guard api(g_apiMutex);
    Stream *s = lookup(handle);
    if (!s)
        return FALSE;
    g_engine->stop(*s);
    return succeed(TRUE);
}

BOOL BASS_SetVolume(DWORD volume)
{
    std::lock_guard api(g_apiMutex);
    if (!g_engine)
        return fail(BASS_ERROR_INIT, FALSE);
    if (volume > 100)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    std::lock_guard mix(g_engine->mixer().lock());
    g_engine->mixer().changeGain(static_cast<float>(volume) / 100.0f);
    return succeed(TRUE);
}

QWORD BASS_ChannelGetPosition(DWORD handle)
{
    std::lock_guard api(g_apiMutex);
    Stream *s = lookup(handle);
    if (!s)
        return static_cast<QWORD>(-1);
    return succeed(static_cast<QWORD>(g_engine->position(*s)) * frameBytes(*s));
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
    // While an MP3's length is still being read, any position is taken, and one beyond the end is
    // dropped once the end is known.
    const int64_t length = s->frames();
    if ((length >= 0 && frame >= static_cast<QWORD>(length)) || frame > static_cast<QWORD>(INT64_MAX))
        return fail(BASS_ERROR_POSITION, FALSE);
    g_engine->seek(*s, static_cast<int64_t>(frame));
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
    return succeed(TRUE);
}

BOOL ZenthraEngine_GetOutputFormat(DWORD *freq, BOOL *floating)
{
    std::lock_guard api(g_apiMutex);
    if (!g_engine)
        return fail(BASS_ERROR_INIT, FALSE);
    const OutputFormat format = g_engine->format();
    if (freq)
        *freq = static_cast<DWORD>(format.rate);
    if (floating)
        *floating = format.sample == SampleFormat::Float32 ? TRUE : FALSE;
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
