// serveroutput.cpp: the output as a stream on the PulseAudio server (PipeWire's pulse server serves it too).
//
// What the server spends follows how far ahead of the listener its sink mixes: the sink wakes, mixes
// and asks the stream for more about once per that span. The stream therefore holds seconds ahead (see
// timeline.h), most of which the server mixes ahead of the listener; and a change (a play, a stop, a
// seek, the volume) is not left to wait behind that: the mixer steps back to a few milliseconds after the
// frame being heard, and what the server holds from there on is written again (the server takes the
// frames back from its mix). With every track stopped the stream is corked and nothing on either side
// wakes for it.
// The stream plays at the default sink's own rate, in floating point where the sink is floating point or
// deeper than 16 bits and in 16 bits otherwise, so that the server passes the mix on as it is: each file is
// converted once, by its stream, to that rate. The sink is asked for once the server answers, before the
// stream is made, within the time the connection is given.
// The write callback keeps the rules stated at the top of device.cpp: it renders the mixer straight into
// the server's buffer.
#include "device.h"
#include "timeline.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <string>

namespace zenthra::engine {

namespace {

// The stream's buffer, requests and margins are in timeline.h, with the sizes they set.
constexpr pa_usec_t kConnectWait = 2000000; // a server that does not answer within this is taken as none
constexpr pa_usec_t kAnswerWait = 200000;   // an answer about the playback taking longer is done without
// After a request the stream's clock is asked again when it was last asked this long ago or more: between
// answers it is carried on by the steady clock, which keeps within a few frames of the server's over a
// second.
constexpr int64_t kClockAskNs = 1000000000;
// Uncorked, a stream may wait a while before the server plays it (a sink that does not take back the
// long block it mixed before can take seconds); the clock stands meanwhile, and the server is asked
// again this often, so that the clock starts within a few milliseconds of the listener hearing the
// stream. A server that goes on not playing it (a suspended sink) is asked less often once the wait is
// longer than a sink's block could make it.
constexpr pa_usec_t kStartAsk = 5000;
constexpr pa_usec_t kLateStartAsk = 250000;
constexpr int64_t kStartWaitNs = 5000000000;

// What loses nothing on the way to a sink whose samples are `format`.
SampleFormat losslessFor(pa_sample_format_t format)
{
    switch (format) {
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE: return losslessFormat(32, true);
    default: return losslessFormat(static_cast<int>(pa_sample_size_of_format(format)) * 8, false);
    }
}

class ServerOutput final : public OutputDevice
{
public:
    explicit ServerOutput(Mixer &mixer) : m_mixer(mixer) {}

    bool open(OutputFormat format, bool followSink)
    {
        m_format = format;
        m_followSink = followSink;
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop)
            return false;
        pa_proplist *props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, kOutputName);
        pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "org.example.Zenthra"); // the installed icon
        m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), kOutputName, props);
        pa_proplist_free(props);
        if (!m_context)
            return false;
        pa_context_set_state_callback(m_context, &ServerOutput::onContextState, this);
        // Never start a server of our own: with none running, SDL's output is used.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        if (pa_threaded_mainloop_start(m_loop) < 0)
            return false;

        pa_threaded_mainloop_lock(m_loop);
        const bool ok = connectStream();
        pa_threaded_mainloop_unlock(m_loop);
        return ok;
    }

    ~ServerOutput() override
    {
        if (!m_loop)
            return;
        pa_threaded_mainloop_lock(m_loop);
        if (m_timer)
            pa_threaded_mainloop_get_api(m_loop)->time_free(m_timer);
        if (m_startWatch)
            pa_threaded_mainloop_get_api(m_loop)->time_free(m_startWatch);
        if (m_stream) {
            pa_stream_set_write_callback(m_stream, nullptr, nullptr);
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }

    Kind kind() const override { return Kind::Server; }
    bool lost() const override { return m_lost.load(std::memory_order_acquire); }
    size_t lead() const override { return m_leadFrames; }
    size_t changeMargin() const override { return msFrames(m_format.rate, kChangeMarginMs); }

    void resume() override
    {
        if (!m_corked)
            return;
        pa_threaded_mainloop_lock(m_loop);
        // What the stream holds was mixed while nothing played; the play that resumes it has asked for
        // a rewrite from just after the frame heard, which the clock read here places.
        dropOperation(pa_stream_cork(m_stream, 0, nullptr, nullptr));
        m_corked = false;
        m_uncorkedNs = steadyNowNs();
        refreshHeard();
        pa_threaded_mainloop_unlock(m_loop);
    }

    bool restful() const override { return m_corked && !lost(); }

    void pauseWhenIdle() override
    {
        if (m_corked || m_lost.load() || m_mixer.anyPlaying() || !everythingHeard())
            return;
        pa_threaded_mainloop_lock(m_loop);
        dropOperation(pa_stream_cork(m_stream, 1, nullptr, nullptr));
        m_corked = true;
        refreshHeard();
        pa_threaded_mainloop_unlock(m_loop);
    }

    void rewrite() override
    {
        if (m_lost.load() || !m_mixer.rewriteAsked())
            return;
        pa_threaded_mainloop_lock(m_loop);
        // The clock as it stands (carried on from the server's last answer): a server slow to answer
        // would make the rewrite late, and a late rewrite is heard as a later change. The clock is asked
        // to be brought up to date for the next one, without waiting.
        askTiming();
        tellHeard();
        uint64_t from = 0;
        uint64_t to = 0;
        bool asked = false;
        // Not before a margin after the frame being heard, which the server can still take back from its
        // mix; and no later than just after the stream's read point, where the server takes its next
        // frames (a server that mixes little ahead, or has just been uncorked, is there at once). The read
        // point is the one the last answer gave, carried on by what has been played since: the server
        // reads at least as fast as it plays, and a bound placed too late only makes the change heard a
        // little later, while one too early is heard as a step.
        uint64_t earliest = m_mixer.heardOut() + changeMargin();
        const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
        if (timing && !timing->read_index_corrupt && timing->read_index >= 0) {
            uint64_t read = m_base + static_cast<uint64_t>(timing->read_index) / m_frameBytes;
            if (!m_corked && timing->playing) {
                const pa_usec_t since = pa_timeval_age(&timing->timestamp);
                read += since * static_cast<uint64_t>(m_format.rate) / PA_USEC_PER_SEC;
            }
            earliest = std::min(earliest, read + msFrames(m_format.rate, kReadMarginMs));
        }
        {
            std::lock_guard mix(m_mixer.lock());
            asked = m_mixer.takeRewrite(earliest, from, to);
        }
        if (asked)
            writeMix(m_stream, static_cast<size_t>(to - from) * m_frameBytes, static_cast<int64_t>((from - m_base) * m_frameBytes));
        pa_threaded_mainloop_unlock(m_loop);
    }

private:
    static void dropOperation(pa_operation *op)
    {
        if (op)
            pa_operation_unref(op);
    }

    // Mainloop locked: tells the mixer the frame being heard now, from the server's last answer: the
    // frame its sink had read from the stream, less what the sink held ahead of the listener (nothing
    // when corked: the server has taken back from its mix what was not heard), carried on from when the
    // server reckoned them while it plays the stream.
    // The mixer's clock runs on between answers only while the server says it plays the stream:
    // uncorked, a stream may wait a while before the server plays it (a sink that wakes from suspension,
    // or still renders a long block of its own), and a clock run on meanwhile would place every change
    // that long after the frame being heard, and would stand at the last frame written, holding the
    // changes made until the server catches up on one frame (a seek and the stop after it heard as the
    // stop alone). Meanwhile the sink's latency falls while nothing of the stream is read: the frame
    // reckoned lies before the one heard last, and the mixer's clock waits there, as it must.
    void tellHeard()
    {
        const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
        if (!timing || timing->read_index_corrupt)
            return;
        m_serverPlays = timing->playing;
        const bool running = !m_corked && m_serverPlays;
        const int64_t rate = m_format.rate;
        int64_t heard = std::max<int64_t>(timing->read_index, 0) / static_cast<int64_t>(m_frameBytes);
        if (!m_corked) {
            int64_t behind = static_cast<int64_t>(timing->sink_usec);
            if (running) // the timestamp is when the server reckoned its figures
                behind -= static_cast<int64_t>(pa_timeval_age(&timing->timestamp));
            heard -= behind * rate / static_cast<int64_t>(PA_USEC_PER_SEC);
        }
        m_mixer.setHeard(m_base + static_cast<uint64_t>(std::max<int64_t>(heard, 0)), running, m_format.rate);
        watchForStart();
    }

    // Mainloop locked: while the stream is uncorked and the server's last answer said it does not play it,
    // makes sure the server is asked again soon, one question at a time.
    void watchForStart()
    {
        if (m_corked || m_serverPlays || m_startWatchSet || m_startAsked || m_lost.load())
            return;
        const pa_usec_t wait = steadyNowNs() - m_uncorkedNs < kStartWaitNs ? kStartAsk : kLateStartAsk;
        if (m_startWatch)
            pa_context_rttime_restart(m_context, m_startWatch, pa_rtclock_now() + wait);
        else
            m_startWatch = pa_context_rttime_new(m_context, pa_rtclock_now() + wait, &ServerOutput::onStartWatch, this);
        m_startWatchSet = m_startWatch != nullptr;
    }

    static void onStartWatch(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata)
    {
        auto *self = static_cast<ServerOutput *>(userdata);
        self->m_startWatchSet = false;
        if (self->m_corked || self->m_serverPlays || self->m_lost.load())
            return;
        pa_operation *op = pa_stream_update_timing_info(self->m_stream, &ServerOutput::onStartAnswer, self);
        self->m_startAsked = op != nullptr;
        dropOperation(op);
    }

    static void onStartAnswer(pa_stream *, int success, void *userdata)
    {
        auto *self = static_cast<ServerOutput *>(userdata);
        self->m_startAsked = false;
        if (success)
            self->tellHeard();
    }

    // Mainloop locked: asks the server where its playback stands, waits for the answer (a few
    // milliseconds; kAnswerWait at most), and tells the mixer.
    void refreshHeard()
    {
        if (m_lost.load())
            return;
        pa_operation *op = pa_stream_update_timing_info(m_stream, &ServerOutput::onAnswer, this);
        if (!op)
            return;
        m_clockAskedNs = steadyNowNs();
        m_timedOut = false;
        m_timer = pa_context_rttime_new(m_context, pa_rtclock_now() + kAnswerWait, &ServerOutput::onTimeout, this);
        waitUntil([this, op] { return readiness(pa_operation_get_state(op) != PA_OPERATION_RUNNING, !m_lost.load()); });
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_operation_cancel(op);
        pa_operation_unref(op);
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_timer);
        m_timer = nullptr;
        tellHeard();
    }

    // Mainloop locked: asks the server where its playback stands; its answer sets the clock again
    // (onTiming), and nothing waits for it.
    void askTiming() { dropOperation(pa_stream_update_timing_info(m_stream, &ServerOutput::onTiming, this)); }

    static void onAnswer(pa_stream *, int, void *userdata)
    {
        pa_threaded_mainloop_signal(static_cast<ServerOutput *>(userdata)->m_loop, 0);
    }

    // After a request is answered: the clock read again, without waiting.
    static void onTiming(pa_stream *, int success, void *userdata)
    {
        auto *self = static_cast<ServerOutput *>(userdata);
        if (success)
            self->tellHeard();
    }

    // Mainloop locked: renders `bytes` of the mixer straight into the server's memory; the first piece
    // at byte `at` of the stream (rewriting what the server holds from there), or where the last write
    // ended when `at` is negative.
    void writeMix(pa_stream *stream, size_t bytes, int64_t at)
    {
        while (bytes >= m_frameBytes) {
            void *data = nullptr;
            size_t n = bytes;
            if (pa_stream_begin_write(stream, &data, &n) < 0 || data == nullptr)
                return;
            n -= n % m_frameBytes;
            if (n == 0) {
                pa_stream_cancel_write(stream);
                return;
            }
            if (m_format.sample == SampleFormat::Float32)
                m_mixer.render(static_cast<float *>(data), n / m_frameBytes);
            else
                m_mixer.render(static_cast<int16_t *>(data), n / m_frameBytes);
            const pa_seek_mode_t mode = at >= 0 ? PA_SEEK_ABSOLUTE : PA_SEEK_RELATIVE;
            if (pa_stream_write(stream, data, n, nullptr, at >= 0 ? at : 0, mode) < 0)
                return;
            at = -1;
            bytes -= n;
        }
    }

    enum class Readiness { Waiting, Ready, Failed };
    static Readiness readiness(bool ready, bool good)
    {
        return ready ? Readiness::Ready : good ? Readiness::Waiting : Readiness::Failed;
    }

    // Mainloop locked: waits until `now()` is ready (true), or failed, or the time set on m_timer is up.
    template<typename Now>
    bool waitUntil(Now now)
    {
        for (;;) {
            const Readiness r = now();
            if (r != Readiness::Waiting)
                return r == Readiness::Ready;
            if (m_timedOut)
                return false;
            pa_threaded_mainloop_wait(m_loop);
        }
    }

    // Mainloop locked. Waits for the server, then (with m_followSink) for what it says of its default
    // sink, then for the stream, each until ready or failed.
    bool connectStream()
    {
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
        m_timer = pa_context_rttime_new(m_context, pa_rtclock_now() + kConnectWait, &ServerOutput::onTimeout, this);
        if (!waitUntil([this] {
                const pa_context_state_t state = pa_context_get_state(m_context);
                return readiness(state == PA_CONTEXT_READY, PA_CONTEXT_IS_GOOD(state));
            }))
            return false;
        if (m_followSink && !followSink())
            return false;

        // A new output starts from the frame heard last on the one before (nothing on a first start):
        // what the old one held ahead was never heard, and is mixed again. The mixer takes the stream's
        // rate before it renders the stream's first frame.
        m_mixer.setRate(m_format.rate);
        {
            std::lock_guard mix(m_mixer.lock());
            m_base = m_mixer.rewind(m_mixer.heardOut());
        }
        m_mixer.setHeard(m_base, false, m_format.rate);
        m_frameBytes = 2 * (m_format.sample == SampleFormat::Float32 ? sizeof(float) : sizeof(int16_t));
        const pa_sample_spec format {m_format.sample == SampleFormat::Float32 ? PA_SAMPLE_FLOAT32NE : PA_SAMPLE_S16NE,
                                     static_cast<uint32_t>(m_format.rate), 2};
        pa_proplist *props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
        pa_proplist_sets(props, PA_PROP_MEDIA_NAME, kOutputName);
        m_stream = pa_stream_new_with_proplist(m_context, kOutputName, &format, nullptr, props);
        pa_proplist_free(props);
        if (!m_stream)
            return false;
        pa_stream_set_state_callback(m_stream, &ServerOutput::onStreamState, this);
        pa_stream_set_write_callback(m_stream, &ServerOutput::onWrite, this);
        pa_buffer_attr attr {};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kServerBufferMs * PA_USEC_PER_MSEC, &format));
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(kServerRequestMs * PA_USEC_PER_MSEC, &format));
        attr.fragsize = static_cast<uint32_t>(-1);
        // Without PA_STREAM_ADJUST_LATENCY the server mixes as far ahead as the buffer less two requests.
        const auto flags = PA_STREAM_START_CORKED;
        if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
            return false;
        if (!waitUntil([this] {
                const pa_stream_state_t state = pa_stream_get_state(m_stream);
                return readiness(state == PA_STREAM_READY, PA_STREAM_IS_GOOD(state));
            }))
            return false;
        api->time_free(m_timer);
        m_timer = nullptr;
        // The lead: what the stream holds (the buffer the server granted) and what the server mixes ahead
        // of it, the latency it set its sink to for this stream, which its first answer about the
        // playback tells. Without an answer, the server is taken to mix as far ahead as the buffer.
        size_t buffer = 0;
        if (const pa_buffer_attr *granted = pa_stream_get_buffer_attr(m_stream))
            buffer = granted->tlength / m_frameBytes;
        size_t sink = buffer;
        refreshHeard();
        const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
        if (timing && timing->configured_sink_usec > 0)
            sink = static_cast<size_t>(timing->configured_sink_usec * static_cast<uint64_t>(m_format.rate) / PA_USEC_PER_SEC);
        m_leadFrames = buffer + sink;
        return true;
    }

    // Whether the listener has heard the last frame that sounds, and a change's margin more (the clock
    // is an estimate): what the stream and the server still hold ahead is all silence.
    bool everythingHeard()
    {
        uint64_t written = 0;
        uint64_t silent = 0;
        {
            std::lock_guard mix(m_mixer.lock());
            written = m_mixer.written();
            silent = m_mixer.silentFrames();
        }
        return m_mixer.heardOut() + silent >= written + changeMargin();
    }

    // Mainloop locked, the context ready: asks the server for its default sink, then for that sink's
    // sample format, and takes its rate (one the engine plays at) and the format that loses nothing on
    // the way to it; keeps m_format where the server names no sink (or one that is gone meanwhile).
    // False when the server fails or does not answer within the connection's time.
    bool followSink()
    {
        m_sinkName.clear();
        m_sinkKnown = false;
        if (!waitForOperation(pa_context_get_server_info(m_context, &ServerOutput::onServerInfo, this)))
            return false;
        if (m_sinkName.empty())
            return true;
        pa_operation *sink = pa_context_get_sink_info_by_name(m_context, m_sinkName.c_str(), &ServerOutput::onSinkInfo, this);
        if (!waitForOperation(sink))
            return false;
        if (m_sinkKnown && pa_sample_spec_valid(&m_sinkSpec)) {
            m_format.sample = losslessFor(m_sinkSpec.format);
            if (engineRate(m_sinkSpec.rate)) // else the server converts from the rate asked
                m_format.rate = static_cast<int>(m_sinkSpec.rate);
        }
        return true;
    }

    // Mainloop locked: waits until `op` is done, or the server fails, or the time set on m_timer is up.
    bool waitForOperation(pa_operation *op)
    {
        if (!op)
            return false;
        const bool done = waitUntil([this, op] {
            const pa_operation_state_t state = pa_operation_get_state(op);
            return readiness(state == PA_OPERATION_DONE, state == PA_OPERATION_RUNNING && !m_lost.load());
        });
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_operation_cancel(op);
        pa_operation_unref(op);
        return done;
    }

    static void onServerInfo(pa_context *, const pa_server_info *info, void *userdata)
    {
        auto *self = static_cast<ServerOutput *>(userdata);
        if (info && info->default_sink_name)
            self->m_sinkName = info->default_sink_name;
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    static void onSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *userdata)
    {
        auto *self = static_cast<ServerOutput *>(userdata);
        if (eol == 0 && info) {
            self->m_sinkSpec = info->sample_spec;
            self->m_sinkKnown = true;
        }
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    void markLost()
    {
        if (m_lost.exchange(true, std::memory_order_acq_rel))
            return;
        // The listener hears nothing more: the clock stands where it was.
        m_mixer.setHeard(m_mixer.heardOut(), false, m_format.rate);
        noticeLoss();
    }

    static void onContextState(pa_context *context, void *userdata)
    {
        auto *self = static_cast<ServerOutput *>(userdata);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            self->markLost();
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    static void onStreamState(pa_stream *stream, void *userdata)
    {
        auto *self = static_cast<ServerOutput *>(userdata);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            self->markLost();
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    static void onTimeout(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata)
    {
        auto *self = static_cast<ServerOutput *>(userdata);
        self->m_timedOut = true;
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    // The server asks for `bytes` more; then the clock is read again, if it was last asked a while ago
    // (until the server plays the stream, it is asked more often: watchForStart).
    static void onWrite(pa_stream *stream, size_t bytes, void *userdata)
    {
        auto *self = static_cast<ServerOutput *>(userdata);
        self->writeMix(stream, bytes, -1);
        const int64_t now = steadyNowNs();
        if (now - self->m_clockAskedNs >= kClockAskNs) {
            self->m_clockAskedNs = now;
            dropOperation(pa_stream_update_timing_info(stream, &ServerOutput::onTiming, self));
        }
    }

    Mixer &m_mixer;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    pa_time_event *m_timer = nullptr;
    // Both also read by the client library's thread in its callbacks, which it calls with the mainloop
    // locked; m_timedOut is set by one of them.
    bool m_timedOut = false;
    bool m_corked = true;               // changed only by the owner's calls, mainloop locked
    bool m_followSink = false;
    // What the server said of its default sink (set by its answers, mainloop locked).
    std::string m_sinkName;
    pa_sample_spec m_sinkSpec {};
    bool m_sinkKnown = false;
    size_t m_frameBytes = 2 * sizeof(int16_t);
    uint64_t m_base = 0;                // the mixer's output frame at the stream's first byte
    size_t m_leadFrames = 0;
    std::atomic<bool> m_lost {false};
    int64_t m_clockAskedNs = 0; // when the stream's clock was last asked (mainloop locked)
    bool m_serverPlays = false; // whether the server's last answer said it plays the stream (mainloop locked)
    // The server asked again while it does not play the stream uncorked (all mainloop locked).
    pa_time_event *m_startWatch = nullptr;
    bool m_startWatchSet = false;
    bool m_startAsked = false;
    int64_t m_uncorkedNs = 0;
};

} // namespace

std::unique_ptr<OutputDevice> openServerOutput(Mixer &mixer, OutputFormat format, bool followSink)
{
    auto device = std::make_unique<ServerOutput>(mixer);
    if (!device->open(format, followSink))
        return nullptr;
    return device;
}

} // namespace zenthra::engine
