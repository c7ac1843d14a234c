// serveroutput.cpp: the output as a stream on the PulseAudio server (PipeWire's pulse server serves it too).
//
// The server plays from a buffer the program fills ahead; what wakes the server, and the program, is how
// often that buffer asks for more, not how much it holds. The stream asks for a total latency of
// kLatencyMs (the server sets its own part of it), which keeps a play or a stop heard within a tenth of a
// second; with every track stopped the stream is corked and nothing on either side wakes for it.
// The write callback keeps the rules stated at the top of device.cpp: it renders the mixer straight into
// the server's buffer.
#include "device.h"

#include <pulse/pulseaudio.h>

#include <atomic>

namespace zenthra::engine {

namespace {

constexpr unsigned kLatencyMs = 80;      // total latency asked for: the buffer plus the server's own part
constexpr pa_usec_t kConnectWait = 2000000; // a server that does not answer within this is taken as none

class ServerOutput final : public OutputDevice
{
public:
    explicit ServerOutput(Mixer &mixer) : m_mixer(mixer) {}

    bool open(int freq)
    {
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
        const bool ok = connectStream(freq);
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

    void resume() override
    {
        if (!m_corked)
            return;
        pa_threaded_mainloop_lock(m_loop);
        // What was queued while nothing played is silence: dropped, so the new frames are next.
        dropOperation(pa_stream_flush(m_stream, nullptr, nullptr));
        dropOperation(pa_stream_cork(m_stream, 0, nullptr, nullptr));
        pa_threaded_mainloop_unlock(m_loop);
        m_corked = false;
    }

    bool restful() const override { return m_corked && !lost(); }

    void pauseWhenIdle() override
    {
        if (m_corked || m_lost.load() || m_mixer.anyPlaying() || m_mixer.silentFrames() < m_idleFrames)
            return;
        pa_threaded_mainloop_lock(m_loop);
        dropOperation(pa_stream_cork(m_stream, 1, nullptr, nullptr));
        pa_threaded_mainloop_unlock(m_loop);
        m_corked = true;
    }

private:
    static void dropOperation(pa_operation *op)
    {
        if (op)
            pa_operation_unref(op);
    }

    enum class Readiness { Waiting, Ready, Failed };
    static Readiness readiness(bool ready, bool good)
    {
        return ready ? Readiness::Ready : good ? Readiness::Waiting : Readiness::Failed;
    }

    // Mainloop locked: waits until `now()` is ready (true), or failed, or the time for connecting is up.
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

    // Mainloop locked. Waits for the server, then for the stream, each until ready or failed.
    bool connectStream(int freq)
    {
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
        m_timer = pa_context_rttime_new(m_context, pa_rtclock_now() + kConnectWait, &ServerOutput::onTimeout, this);
        if (!waitUntil([this] {
                const pa_context_state_t state = pa_context_get_state(m_context);
                return readiness(state == PA_CONTEXT_READY, PA_CONTEXT_IS_GOOD(state));
            }))
            return false;

        const pa_sample_spec format {PA_SAMPLE_S16NE, static_cast<uint32_t>(freq), 2};
        pa_proplist *props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
        pa_proplist_sets(props, PA_PROP_MEDIA_NAME, kOutputName);
        m_stream = pa_stream_new_with_proplist(m_context, kOutputName, &format, nullptr, props);
        pa_proplist_free(props);
        if (!m_stream)
            return false;
        pa_stream_set_state_callback(m_stream, &ServerOutput::onStreamState, this);
        pa_stream_set_write_callback(m_stream, &ServerOutput::onWrite, this);
        const uint32_t latencyBytes = static_cast<uint32_t>(pa_usec_to_bytes(kLatencyMs * PA_USEC_PER_MSEC, &format));
        pa_buffer_attr attr {};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = latencyBytes;
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
        if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
            return false;
        if (!waitUntil([this] {
                const pa_stream_state_t state = pa_stream_get_state(m_stream);
                return readiness(state == PA_STREAM_READY, PA_STREAM_IS_GOOD(state));
            }))
            return false;
        api->time_free(m_timer);
        m_timer = nullptr;
        // Corked once the mixer has rendered nothing for the whole latency and a half: by then the last
        // frames heard have left the server's buffer.
        if (const pa_buffer_attr *granted = pa_stream_get_buffer_attr(m_stream))
            m_idleFrames = pa_bytes_to_usec(granted->tlength, &format) * static_cast<uint64_t>(freq) / PA_USEC_PER_SEC;
        m_idleFrames += m_idleFrames / 2;
        return true;
    }

    void markLost()
    {
        if (!m_lost.exchange(true, std::memory_order_acq_rel))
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

    // The server asks for `bytes` more: the mixer renders straight into the server's memory.
    static void onWrite(pa_stream *stream, size_t bytes, void *userdata)
    {
        auto *self = static_cast<ServerOutput *>(userdata);
        constexpr size_t kFrameBytes = 2 * sizeof(int16_t);
        while (bytes >= kFrameBytes) {
            void *data = nullptr;
            size_t n = bytes;
            if (pa_stream_begin_write(stream, &data, &n) < 0 || data == nullptr)
                return;
            n -= n % kFrameBytes;
            if (n == 0) {
                pa_stream_cancel_write(stream);
                return;
            }
            self->m_mixer.render(static_cast<int16_t *>(data), n / kFrameBytes);
            if (pa_stream_write(stream, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            bytes -= n;
        }
    }

    Mixer &m_mixer;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    pa_time_event *m_timer = nullptr;
    bool m_timedOut = false;            // mainloop locked
    bool m_corked = true;               // the owner's, like resume() and pauseWhenIdle()
    uint64_t m_idleFrames = 0;
    std::atomic<bool> m_lost {false};
};

} // namespace

std::unique_ptr<OutputDevice> openServerOutput(Mixer &mixer, int freq)
{
    auto device = std::make_unique<ServerOutput>(mixer);
    if (!device->open(freq))
        return nullptr;
    return device;
}

} // namespace zenthra::engine
