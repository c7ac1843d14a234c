// What playing one track costs on a real sound server, measured side by side on a PulseAudio daemon of the
// benchmark's own with a null sink: the server's CPU and the player's own, for paplay, for the smallest
// libsndfile + SDL2 player (through SDL's PulseAudio output) and for Zenthra's engine; the engine's time from
// Play to audible and from Stop to silent, read on the sink's monitor (also for a second track beside one
// that plays on); and a recording of the monitor while the engine plays, to check the track is heard.
//
//   soundserver_bench track.mp3 floor_player [seconds [server_pid,...]]
//
// With process ids, the server already running (PULSE_SERVER, a null sink "zsink" as the default output) is
// measured instead, as the sum of those processes: bench/soundserver/run.sh starts PipeWire, WirePlumber and
// pipewire-pulse that way.
// CPU is utime + stime from /proc, given in seconds per minute. SDL_AUDIODRIVER, when set, is passed to the
// engine (SDL_AUDIODRIVER=pulseaudio measures the engine on SDL's output instead of its own).
#include "audioengine.h"
#include "audiofixtures.h"
#include "soundserver.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

double cpuOfOne(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = s.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < s.size()) {
        const size_t end = s.find(' ', at);
        fields.push_back(s.substr(at, end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    // Fields from the state on: utime and stime are the 12th and 13th.
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::vector<pid_t> g_server;

// A player's CPU, or the server's (pid 0): the sum of its processes.
double cpuOf(pid_t pid)
{
    if (pid != 0)
        return cpuOfOne(pid);
    double sum = 0;
    for (pid_t p : g_server)
        sum += cpuOfOne(p);
    return sum;
}

double ownCpu()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Context switches of every thread of this process: how often it was woken.
long ownWakeups()
{
    long total = 0;
    DIR *d = opendir("/proc/self/task");
    if (!d)
        return -1;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/status");
        std::string line;
        while (std::getline(f, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
    }
    closedir(d);
    return total;
}

pid_t spawn(std::vector<std::string> args, const char *sdlDriver = nullptr)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (sdlDriver)
            setenv("SDL_AUDIODRIVER", sdlDriver, 1);
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void end(pid_t pid)
{
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

struct Cost
{
    double server;
    double player;
};

// Runs a player for `seconds`: its CPU and the server's, per minute.
Cost measureChild(pid_t server, std::vector<std::string> args, int seconds, const char *sdlDriver = nullptr)
{
    const pid_t pid = spawn(std::move(args), sdlDriver);
    sleep(2); // started and playing
    const double s0 = cpuOf(server), p0 = cpuOf(pid);
    sleep(static_cast<unsigned>(seconds));
    const double s1 = cpuOf(server), p1 = cpuOf(pid);
    end(pid);
    return {(s1 - s0) * 60 / seconds, (p1 - p0) * 60 / seconds};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: soundserver_bench track.mp3 floor_player [seconds [server_pid,...]]\n");
        return 2;
    }
    const std::string track = argv[1];
    const std::string floorPlayer = argv[2];
    const int seconds = argc >= 4 ? std::atoi(argv[3]) : 60;
    char folder[] = "/tmp/zsnd-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    // The daemon's folder, the recording and the sines go with the run, whichever way it ends.
    struct RemoveFolder
    {
        const char *path;
        ~RemoveFolder() { std::filesystem::remove_all(path); }
    } removeFolder {folder};
    soundserver::PulseDaemon daemon(folder);
    std::string why;
    if (argc == 5) {
        for (const char *p = argv[4]; *p != '\0';) {
            char *next = nullptr;
            g_server.push_back(static_cast<pid_t>(std::strtol(p, &next, 10)));
            p = *next == ',' ? next + 1 : next;
        }
        std::printf("the running server (processes %s) with a null sink; %d s per measurement\n", argv[4], seconds);
    } else {
        daemon.setClientEnvironment();
        if (!daemon.start(why)) {
            std::printf("skipped: the PulseAudio daemon cannot start here: %s\n", why.c_str());
            return 0;
        }
        g_server.push_back(daemon.pid());
        std::printf("PulseAudio daemon %d with a null sink; %d s per measurement\n", daemon.pid(), seconds);
    }
    const pid_t server = 0;

    const Cost paplay = measureChild(server, {"paplay", track}, seconds);
    std::printf("paplay:                  server %.3f s/min, paplay %.3f s/min\n", paplay.server, paplay.player);
    const Cost floor = measureChild(server, {floorPlayer, track}, seconds, "pulseaudio");
    std::printf("libsndfile + SDL2 4096:  server %.3f s/min, player %.3f s/min\n", floor.server, floor.player);

    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
        std::printf("engine: BASS_Init failed (%d)\n", BASS_ErrorGetCode());
        return 1;
    }
    const DWORD h = BASS_StreamCreateFile(FALSE, track.c_str(), 0, 0, 0);
    if (!h) {
        std::printf("engine: cannot open %s (%d)\n", track.c_str(), BASS_ErrorGetCode());
        return 1;
    }

    // Latencies, on the monitor: five plays and stops, each stop long enough for the output to pause.
    soundserver::MonitorListener listener;
    if (!listener.start(why)) {
        std::printf("%s\n", why.c_str());
        return 1;
    }
    // The monitor flowing first: a null sink that has had no client follows a newly asked latency only
    // after its current block of up to two seconds, which no real player could help.
    listener.waitQuiet(soundserver::nowNs(), 5000, 32767);
    std::vector<double> toAudible, toSilent;
    for (int i = 0; i < 5; ++i) {
        int64_t asked = soundserver::nowNs();
        BASS_ChannelPlay(h, FALSE);
        const int64_t loud = listener.waitLoud(asked, 3000);
        toAudible.push_back(loud > 0 ? (loud - asked) / 1e6 : 1e9);
        usleep(700000);
        asked = soundserver::nowNs();
        BASS_ChannelStop(h);
        const int64_t quiet = listener.waitQuiet(asked, 3000);
        toSilent.push_back(quiet > 0 ? (quiet - asked) / 1e6 : 1e9);
        usleep(1000000);
    }

    // A second track started and stopped beside one that plays on (two sines, of peak 4000 and 16000): the
    // louder one heard, then gone, while the output runs.
    const std::string quietSine = std::string(folder) + "/quiet.wav", loudSine = std::string(folder) + "/loud.wav";
    enginefixtures::writeAudio(quietSine, enginefixtures::Format::Wav, 44100, 2, enginefixtures::sine(44100, 2, 44100 * 30, 440, 4000));
    enginefixtures::writeAudio(loudSine, enginefixtures::Format::Wav, 44100, 2, enginefixtures::sine(44100, 2, 44100 * 30, 440, 16000));
    const DWORD under = BASS_StreamCreateFile(FALSE, quietSine.c_str(), 0, 0, 0);
    const DWORD beside = BASS_StreamCreateFile(FALSE, loudSine.c_str(), 0, 0, 0);
    std::vector<double> besideAudible, besideGone;
    BASS_ChannelPlay(under, FALSE);
    usleep(500000);
    for (int i = 0; i < 5; ++i) {
        int64_t asked = soundserver::nowNs();
        BASS_ChannelPlay(beside, FALSE);
        const int64_t loud = listener.waitLoud(asked, 3000, 12000);
        besideAudible.push_back(loud > 0 ? (loud - asked) / 1e6 : 1e9);
        usleep(500000);
        asked = soundserver::nowNs();
        BASS_ChannelStop(beside);
        const int64_t quiet = listener.waitQuiet(asked, 3000, 6000);
        besideGone.push_back(quiet > 0 ? (quiet - asked) / 1e6 : 1e9);
        usleep(500000);
    }
    BASS_ChannelStop(under);
    listener.stop();
    std::printf("engine, a second track beside one playing: Play to audible median %.1f ms, worst %.1f ms; "
                "Stop to gone median %.1f ms, worst %.1f ms\n",
                median(besideAudible), *std::max_element(besideAudible.begin(), besideAudible.end()),
                median(besideGone), *std::max_element(besideGone.begin(), besideGone.end()));
    std::printf("engine, Play to audible: median %.1f ms, worst %.1f ms\n", median(toAudible),
                *std::max_element(toAudible.begin(), toAudible.end()));
    std::printf("engine, Stop to silent:  median %.1f ms, worst %.1f ms\n", median(toSilent),
                *std::max_element(toSilent.begin(), toSilent.end()));

    // Playing: five seconds of the monitor recorded by parec, then the CPU measured without it.
    const std::string recording = std::string(folder) + "/monitor.raw";
    BASS_ChannelPlay(h, FALSE);
    const pid_t recorder = spawn({"parec", "--device=zsink.monitor", "--format=s16le", "--rate=44100",
                                  "--channels=2", "--raw", "--file-format=raw", recording});
    sleep(6);
    end(recorder);
    sleep(1);
    double s0 = cpuOf(server), z0 = ownCpu();
    sleep(static_cast<unsigned>(seconds));
    double s1 = cpuOf(server), z1 = ownCpu();
    const Cost playing {(s1 - s0) * 60 / seconds, (z1 - z0) * 60 / seconds};

    BASS_ChannelStop(h);
    sleep(2);
    s0 = cpuOf(server);
    z0 = ownCpu();
    const long w0 = ownWakeups();
    sleep(static_cast<unsigned>(seconds));
    s1 = cpuOf(server);
    z1 = ownCpu();
    const long w1 = ownWakeups();
    const Cost stopped {(s1 - s0) * 60 / seconds, (z1 - z0) * 60 / seconds};
    ZenthraEngine_Free();

    std::printf("engine playing:          server %.3f s/min, engine %.3f s/min\n", playing.server, playing.player);
    std::printf("engine, every track stopped: server %.3f s/min, engine %.3f s/min, %.1f wake-ups a second\n",
                stopped.server, stopped.player, static_cast<double>(w1 - w0) / seconds);
    // The clock counts hundredths of a second: a server that spent less for paplay shows 0.
    char serverRatio[64] = "(paplay under the clock's step)";
    if (paplay.server > 0)
        std::snprintf(serverRatio, sizeof serverRatio, "%.2f", playing.server / paplay.server);
    std::printf("ratios: server engine/paplay %s; engine (playing - stopped) / libsndfile + SDL2 %.2f\n", serverRatio,
                (playing.player - stopped.player) / floor.player);

    // The recording: the share of tenths of a second that carry sound, and the level.
    std::ifstream f(recording, std::ios::binary | std::ios::ate);
    std::vector<int16_t> samples(static_cast<size_t>(f.tellg()) / 2);
    f.seekg(0);
    f.read(reinterpret_cast<char *>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    size_t windows = 0, sounding = 0;
    double sum = 0;
    for (size_t at = 0; at + 8820 <= samples.size(); at += 8820) {
        int peak = 0;
        for (size_t i = at; i < at + 8820; ++i) {
            peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
            sum += static_cast<double>(samples[i]) * samples[i];
        }
        ++windows;
        sounding += peak > 64;
    }
    std::printf("monitor recorded while the engine played: %.1f s, %zu of %zu tenths sounding, RMS %.0f\n",
                samples.size() / 88200.0, sounding, windows, samples.empty() ? 0.0 : std::sqrt(sum / samples.size()));
    daemon.kill();
    return 0;
}
