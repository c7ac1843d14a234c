// tsanprobe.cpp: a write shared between a caller and a callback on the PulseAudio client library's mainloop
// thread, for tst_tsansuppressions: `locked` makes it under the mainloop lock on both sides, `unlocked`
// makes the caller's without it. Needs no server: the callback is a timer of the mainloop's own.
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <sched.h>

namespace {

pa_threaded_mainloop *g_loop = nullptr;
int g_shared = 0;     // written on both threads
bool g_fired = false; // under the mainloop lock
// Set once the callback has written; relaxed, so that it orders nothing for the sanitizer.
std::atomic<bool> g_written {false};

void onTimer(pa_mainloop_api *api, pa_time_event *event, const struct timeval *, void *)
{
    // The library calls this with the mainloop locked, as it calls a stream's write callback.
    ++g_shared;
    g_written.store(true, std::memory_order_relaxed);
    g_fired = true;
    api->time_free(event);
    pa_threaded_mainloop_signal(g_loop, 0);
}

} // namespace

int main(int argc, char **argv)
{
    const bool locked = argc > 1 && std::strcmp(argv[1], "locked") == 0;
    if (argc < 2 || (!locked && std::strcmp(argv[1], "unlocked") != 0)) {
        std::fprintf(stderr, "usage: tsanprobe locked|unlocked\n");
        return 2;
    }
    g_loop = pa_threaded_mainloop_new();
    if (!g_loop || pa_threaded_mainloop_start(g_loop) < 0)
        return 3;
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(g_loop);
    for (int round = 0; round < 3; ++round) {
        pa_threaded_mainloop_lock(g_loop);
        g_fired = false;
        g_written.store(false, std::memory_order_relaxed);
        struct timeval at {};
        pa_gettimeofday(&at);
        api->time_new(api, &at, &onTimer, nullptr);
        if (locked) {
            ++g_shared;
        } else {
            // After the callback's write, between the lock's release and its next taking: nothing
            // orders the two writes.
            pa_threaded_mainloop_unlock(g_loop);
            while (!g_written.load(std::memory_order_relaxed))
                sched_yield();
            ++g_shared;
            pa_threaded_mainloop_lock(g_loop);
        }
        while (!g_fired)
            pa_threaded_mainloop_wait(g_loop);
        pa_threaded_mainloop_unlock(g_loop);
    }
    pa_threaded_mainloop_stop(g_loop);
    pa_threaded_mainloop_free(g_loop);
    std::printf("%d\n", g_shared);
    return g_shared == 6 ? 0 : 4;
}
