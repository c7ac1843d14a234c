// engine_soak.cpp: a long run of 16 streams on the dummy driver with seeks, stops and plays on a timer; counts underruns.
//
// Usage: engine_soak [seconds=600] [streams=16] [tracks=streams]
// With tracks above streams, that many tracks are added (opened) first, as a long track list holds them, and
// the first `streams` of them play.
// Exits 0 when no underrun was counted, 1 otherwise.  Prints the figures on one line: with the
// descriptors the process holds open before the engine starts, once every track is added and read
// through, and at the end, and the slowest add.
#include "audioengine.h"
#include "audiofixtures.h"
#include "residentmemory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using enginefixtures::Format;

// Descriptors open in this process (the listing's own included).
int openDescriptors()
{
    int n = 0;
    if (DIR *d = ::opendir("/proc/self/fd")) {
        while (const dirent *e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    const int streamCount = argc > 2 ? std::atoi(argv[2]) : 16;
    const int trackCount = std::max(streamCount, argc > 3 ? std::atoi(argv[3]) : streamCount);
    setenv("SDL_AUDIODRIVER", "dummy", 0);

    // Four kinds of file, two at another rate than the output, so the resampler works too.
    const auto dir = std::filesystem::temp_directory_path() / ("zenthra-soak-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Kind { const char *name; Format format; int rate; int channels; };
    const Kind kinds[] = {{"a.mp3", Format::Mp3Vbr, 44100, 2}, {"b.ogg", Format::Vorbis, 44100, 2},
                          {"c.flac", Format::Flac, 48000, 2}, {"d.wav", Format::Wav, 22050, 1}};
    std::vector<std::string> files;
    for (const Kind &k : kinds) {
        const std::string p = (dir / k.name).string();
        if (!enginefixtures::writeAudio(p, k.format, k.rate, k.channels, enginefixtures::busySignal(k.rate, k.channels, 40 * k.rate))) {
            std::fprintf(stderr, "cannot write %s\n", p.c_str());
            return 2;
        }
        files.push_back(p);
    }

    const int fdsBefore = openDescriptors();
    const long rssBefore = residentKb();
    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "BASS_Init failed: %d\n", BASS_ErrorGetCode());
        return 2;
    }
    BASS_SetVolume(3);
    std::vector<DWORD> streams;
    double slowestAddMs = 0;
    for (int i = 0; i < trackCount; ++i) {
        const auto added = std::chrono::steady_clock::now();
        const DWORD h = BASS_StreamCreateFile(FALSE, files[static_cast<size_t>(i) % files.size()].c_str(), 0, 0, 0);
        slowestAddMs = std::max(slowestAddMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - added).count());
        if (h == 0) {
            std::fprintf(stderr, "stream %d not created: %d\n", i, BASS_ErrorGetCode());
            return 2;
        }
        if (i >= streamCount)
            continue; // added, never played
        BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, static_cast<float>(i * 2)));
        BASS_ChannelPlay(h, FALSE);
        streams.push_back(h);
    }
    // The MP3s are read through on the engine's indexing threads: a few seconds for thousands of them.
    std::this_thread::sleep_for(std::chrono::seconds(trackCount > 1000 ? 10 : 1));
    const long rssStart = residentKb();
    const int fdsStart = openDescriptors();

    std::mt19937 rng(7);
    timespec cpu0 {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
    const auto start = std::chrono::steady_clock::now();
    long seeks = 0, stops = 0, plays = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed >= seconds)
            break;
        // Every quarter second one stream is moved ±10 s (as the position buttons do), stopped, or played;
        // streams that reached their end play again from the start.
        const DWORD h = streams[rng() % streams.size()];
        switch (rng() % 4) {
        case 0:
        case 1: {
            const double now = BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h));
            const int target = static_cast<int>(std::nearbyint(now)) + ((rng() & 1) ? 10 : -10);
            BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, static_cast<float>(target)));
            ++seeks;
            break;
        }
        case 2:
            BASS_ChannelStop(h);
            ++stops;
            break;
        default:
            for (DWORD s : streams)
                BASS_ChannelPlay(s, FALSE);
            ++plays;
            break;
        }
    }
    timespec cpu1 {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = (cpu1.tv_sec - cpu0.tv_sec) + (cpu1.tv_nsec - cpu0.tv_nsec) * 1e-9;
    const QWORD underruns = ZenthraEngine_GetUnderruns();
    const long rssEnd = residentKb();
    const int fdsEnd = openDescriptors();
    ZenthraEngine_Free();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::printf("seconds=%.1f tracks=%d streams=%d seeks=%ld stops=%ld plays=%ld underruns=%llu cpu_share_pct=%.2f "
                "rss_before_kb=%ld rss_start_kb=%ld rss_end_kb=%ld fds_before=%d fds_start=%d fds_end=%d slowest_add_ms=%.2f\n",
                wall, trackCount, streamCount, seeks, stops, plays, static_cast<unsigned long long>(underruns),
                100.0 * cpu / wall, rssBefore, rssStart, rssEnd, fdsBefore, fdsStart, fdsEnd, slowestAddMs);
    return underruns == 0 ? 0 : 1;
}
