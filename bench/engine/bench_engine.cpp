// bench_engine.cpp: CPU cost of decoding and mixing an MP3 stream against libsndfile alone, mixing 16 streams with the limiter against a plain sum, 16 streams' CPU share, play-to-first-samples latency, adding a three-hour MP3.
#include "audioengine.h"
#include "audiofixtures.h"
#include "decoder.h"
#include "mixer.h"
#include "stream.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 20;

// One generated variable-bitrate MP3 of busy music-like content, written once per run.
const std::string &mp3Path()
{
    static const std::string path = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("zenthra-bench-engine-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const std::string p = (dir / "busy.mp3").string();
        enginefixtures::writeAudio(p, enginefixtures::Format::Mp3Vbr, kRate, 2,
                                   enginefixtures::busySignal(kRate, 2, int64_t {kSeconds} * kRate));
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::path(mp3Path()).parent_path(), ec);
        });
        return p;
    }();
    return path;
}

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

void useDummyDriverUnlessTold()
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
}

// The engine's decoder for the generated MP3; null, with the benchmark marked as failed, when it cannot open.
std::unique_ptr<zenthra::engine::Decoder> openMp3Decoder(benchmark::State &state)
{
    zenthra::engine::OpenError error {};
    auto d = zenthra::engine::openDecoder(mp3Path().c_str(), error);
    if (!d)
        state.SkipWithError("decoder not opened");
    return d;
}

// The whole file through the engine: the stream's worker (libmpg123), ring, mixer, 16-bit output.
void BM_Mp3DecodeAndMix_Engine(benchmark::State &state)
{
    const std::string &path = mp3Path();
    ZenthraEngine_InitNoDevice(kRate);
    const DWORD h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0);
    if (h == 0) {
        state.SkipWithError("stream not created");
        ZenthraEngine_Free();
        return;
    }
    std::vector<int16_t> out(8192 * 2);
    const QWORD length = BASS_ChannelSeconds2Bytes(h, kSeconds);
    for (auto _ : state) {
        BASS_ChannelPlay(h, TRUE);
        while (BASS_ChannelGetPosition(h) < length) {
            ZenthraEngine_WaitBuffered();
            ZenthraEngine_Render(out.data(), 8192);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["underruns"] = static_cast<double>(ZenthraEngine_GetUnderruns());
    state.SetItemsProcessed(state.iterations() * int64_t {kSeconds} * kRate);
    ZenthraEngine_Free();
}
BENCHMARK(BM_Mp3DecodeAndMix_Engine)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The same work on one thread, with the engine's own parts: the stream (decoder, conversion to float,
// ring) topped up to its read-ahead, then the mixer (sum, volume, 16-bit output), 8192 frames at a time.
// What the engine above adds to this is the hand-over between the stream's worker and the caller, twice
// per 8192 frames: a cost of playing in real time, not of decoding or mixing.
void BM_Mp3DecodeAndMix_OneThread(benchmark::State &state)
{
    using namespace zenthra::engine;
    std::vector<int16_t> out(8192 * 2);
    for (auto _ : state) {
        auto decoder = openMp3Decoder(state);
        if (!decoder)
            return;
        auto stream = Stream::create(std::move(decoder), kRate, kRate / 2, 0);
        if (!stream) {
            state.SkipWithError("stream not created");
            return;
        }
        Mixer mixer;
        mixer.add(stream.get());
        stream->playing.store(true);
        for (int64_t mixed = 0; mixed < int64_t {kSeconds} * kRate; mixed += 8192) {
            stream->fill(stream->aheadFrames());
            mixer.render(out.data(), 8192);
        }
        benchmark::DoNotOptimize(out.data());
        state.counters["underruns"] = static_cast<double>(mixer.underruns());
    }
    state.SetItemsProcessed(state.iterations() * int64_t {kSeconds} * kRate);
}
BENCHMARK(BM_Mp3DecodeAndMix_OneThread)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The same file decoded by libsndfile alone, as 16-bit frames, nothing else.
void BM_Mp3Decode_SndfileAlone(benchmark::State &state)
{
    const std::string &path = mp3Path();
    std::vector<short> buf(8192 * 2);
    for (auto _ : state) {
        SF_INFO info {};
        SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
        if (f == nullptr) {
            state.SkipWithError("libsndfile cannot open the file");
            return;
        }
        while (sf_readf_short(f, buf.data(), 8192) > 0)
            benchmark::DoNotOptimize(buf.data());
        sf_close(f);
    }
    state.SetItemsProcessed(state.iterations() * int64_t {kSeconds} * kRate);
}
BENCHMARK(BM_Mp3Decode_SndfileAlone)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// For finding where the engine's time goes: its own MP3 decoder (libmpg123) alone, no ring, no mixer.
void BM_Mp3Decode_EngineDecoderAlone(benchmark::State &state)
{
    const auto d = openMp3Decoder(state);
    if (!d)
        return;
    std::vector<float> buf(8192 * 2);
    for (auto _ : state) {
        d->seek(0);
        while (d->read(buf.data(), 8192) > 0)
            benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t {kSeconds} * kRate);
}
BENCHMARK(BM_Mp3Decode_EngineDecoderAlone)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// A seek in the MP3 file and the first 1024 frames after it: what a position button costs before the
// stream is heard again (a fresh libmpg123 handle, the frames before the target stepped through by their
// headers, a lead-in frame and a few frames decoded and dropped).
void BM_Mp3Seek_Decoder(benchmark::State &state)
{
    const auto d = openMp3Decoder(state);
    if (!d)
        return;
    std::vector<float> buf(1024 * 2);
    uint32_t lcg = 1;
    for (auto _ : state) {
        lcg = lcg * 1664525u + 1013904223u;
        d->seek(static_cast<int64_t>(lcg % static_cast<uint32_t>(d->frames() - 1024)));
        benchmark::DoNotOptimize(d->read(buf.data(), 1024));
    }
}
BENCHMARK(BM_Mp3Seek_Decoder)->Unit(benchmark::kMicrosecond);

// Sixteen MP3 streams playing at once on a real (dummy-driver) device for three seconds of wall time:
// the share of one core the whole process used.
void BM_SixteenStreams_CpuShare(benchmark::State &state)
{
    useDummyDriverUnlessTold();
    const std::string &path = mp3Path();
    for (auto _ : state) {
        if (!BASS_Init(-1, kRate, 0, nullptr, nullptr)) {
            state.SkipWithError("no output device");
            return;
        }
        std::vector<DWORD> streams;
        for (int i = 0; i < 16; ++i) {
            const DWORD h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0);
            BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, static_cast<float>(i)));
            streams.push_back(h);
        }
        BASS_SetVolume(5);
        for (DWORD h : streams)
            BASS_ChannelPlay(h, FALSE);
        const double cpu0 = processCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double cpu = processCpuSeconds() - cpu0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        state.SetIterationTime(wall);
        state.counters["cpu_share_pct"] = 100.0 * cpu / wall;
        state.counters["underruns"] = static_cast<double>(ZenthraEngine_GetUnderruns());
        ZenthraEngine_Free();
    }
}
BENCHMARK(BM_SixteenStreams_CpuShare)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// From BASS_ChannelPlay returning to the stream's first samples being handed to the device, after a
// stop and a seek (the way the track list plays): the manual time is that latency.
void BM_PlayToFirstSamples_Latency(benchmark::State &state)
{
    useDummyDriverUnlessTold();
    if (!BASS_Init(-1, kRate, 0, nullptr, nullptr)) {
        state.SkipWithError("no output device");
        return;
    }
    const DWORD h = BASS_StreamCreateFile(FALSE, mp3Path().c_str(), 0, 0, 0);
    double worst = 0;
    int n = 0;
    for (auto _ : state) {
        BASS_ChannelStop(h);
        BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, static_cast<float>(n % kSeconds)));
        BASS_ChannelPlay(h, FALSE);
        double latency = -1;
        while ((latency = ZenthraEngine_GetStartLatency(h)) < 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.SetIterationTime(latency);
        worst = std::max(worst, latency);
        ++n;
        // Let it play a little, as a user would, before the next stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(7 * (n % 5)));
    }
    state.counters["worst_ms"] = worst * 1000;
    ZenthraEngine_Free();
}
BENCHMARK(BM_PlayToFirstSamples_Latency)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// Adding a three-hour MP3 (44.1 kHz stereo, generated once per run), as the window's thread does: the
// manual time is the add alone.  The counters give what is done meanwhile on the engine's own thread:
// the time until a seek to its last minute, asked for at once, is heard, and the time a decoder that
// reads the file through before it can say its length takes (what the add cost before).
void BM_AddThreeHourMp3_CallingThread(benchmark::State &state)
{
    static const std::string path = [] {
        const std::string p = (std::filesystem::path(mp3Path()).parent_path() / "three-hours.mp3").string();
        enginefixtures::writeLongMp3(p, kRate, 2, 3 * 3600.0);
        return p;
    }();
    ZenthraEngine_InitNoDevice(kRate);
    double worstMs = 0, landedMs = 0;
    std::vector<int16_t> out(2 * 1024);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const DWORD h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0);
        const double added = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (h == 0) {
            state.SkipWithError("stream not created");
            break;
        }
        state.SetIterationTime(added);
        worstMs = std::max(worstMs, added * 1000);
        BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, 3 * 3600.0f - 60));
        BASS_ChannelPlay(h, FALSE);
        ZenthraEngine_WaitBuffered();
        ZenthraEngine_Render(out.data(), 1024);
        landedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        BASS_ChannelStop(h);
    }
    ZenthraEngine_Free();
    const auto start = std::chrono::steady_clock::now();
    zenthra::engine::OpenError error {};
    const bool readThrough = zenthra::engine::openDecoder(path.c_str(), error) != nullptr;
    state.counters["worst_add_ms"] = worstMs;
    state.counters["seek_heard_ms"] = landedMs;
    state.counters["read_through_ms"] = readThrough ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() : -1;
}
BENCHMARK(BM_AddThreeHourMp3_CallingThread)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// Sixteen streams of 16-bit busy audio, open and read ahead, for the mixing benchmarks below: each its
// own file, starting a second apart.
struct SixteenStreams
{
    zenthra::engine::Mixer mixer {kRate};
    std::vector<std::unique_ptr<zenthra::engine::Stream>> streams;

    bool open()
    {
        const auto dir = std::filesystem::path(mp3Path()).parent_path();
        const std::string wav = (dir / "busy16.wav").string();
        if (!std::filesystem::exists(wav)
            && !enginefixtures::writeAudio(wav, enginefixtures::Format::Wav, kRate, 2,
                                           enginefixtures::busySignal(kRate, 2, int64_t {kSeconds} * kRate)))
            return false;
        for (int i = 0; i < 16; ++i) {
            zenthra::engine::OpenError error {};
            auto decoder = zenthra::engine::openDecoder(wav.c_str(), error);
            if (!decoder || !decoder->seek(int64_t {i} * kRate))
                return false;
            auto s = zenthra::engine::Stream::create(std::move(decoder), kRate, kRate / 2, 0);
            if (!s)
                return false;
            s->fill(s->aheadFrames());
            s->playing.store(true);
            mixer.add(s.get());
            streams.push_back(std::move(s));
        }
        return true;
    }
    // Tops every ring up again before it runs short (outside the timed part).
    void refill(benchmark::State &state, int64_t rendered)
    {
        if (rendered % (kRate / 4) >= 1024)
            return;
        state.PauseTiming();
        for (auto &s : streams) {
            if (s->decodeEnded.load())
                s->seekDecoder(0), s->beginRestart(), s->fillRestart(), s->finishRestart(0, mixer.written());
            s->fill(s->aheadFrames());
        }
        state.ResumeTiming();
    }
};

// Mixing sixteen streams into 1024 frames of output, as the mixer does now: a floating-point sum, the
// volume, the limiter, then for a 16-bit output the dithered conversion (FloatLimiter) or for a
// floating-point output the samples as they are (FloatLimiterFloatOut).  Argument: the volume in percent
// (100: the sum is far beyond full scale and the limiter works; 5: it is within, and every 16-bit sample
// is dithered).
template<typename Sample>
void mixSixteenStreams(benchmark::State &state)
{
    SixteenStreams sixteen;
    if (!sixteen.open()) {
        state.SkipWithError("streams not opened");
        return;
    }
    sixteen.mixer.setGain(static_cast<float>(state.range(0)) / 100.0f);
    std::vector<Sample> out(2 * 1024);
    int64_t rendered = 0;
    for (auto _ : state) {
        sixteen.refill(state, rendered);
        sixteen.mixer.render(out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
        rendered += 1024;
    }
    state.SetItemsProcessed(rendered);
}
void BM_MixSixteenStreams_FloatLimiter(benchmark::State &state) { mixSixteenStreams<int16_t>(state); }
void BM_MixSixteenStreams_FloatLimiterFloatOut(benchmark::State &state) { mixSixteenStreams<float>(state); }
BENCHMARK(BM_MixSixteenStreams_FloatLimiter)->Arg(100)->Arg(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixSixteenStreams_FloatLimiterFloatOut)->Arg(100)->Arg(5)->Unit(benchmark::kMicrosecond);

// The mixer's worst case for fades: sixteen streams each played again before every 1024 frames, so that
// every one of them fades in over the block's first frames (a stream's gain worked out frame by frame
// there) where the benchmark above mixes them at a steady gain.
void BM_MixSixteenStreams_AllFadingIn(benchmark::State &state)
{
    SixteenStreams sixteen;
    if (!sixteen.open()) {
        state.SkipWithError("streams not opened");
        return;
    }
    std::vector<int16_t> out(2 * 1024);
    int64_t rendered = 0;
    for (auto _ : state) {
        sixteen.refill(state, rendered);
        {
            std::lock_guard lock(sixteen.mixer.lock());
            for (auto &s : sixteen.streams)
                sixteen.mixer.startPlaying(*s);
        }
        sixteen.mixer.render(out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
        rendered += 1024;
    }
    state.SetItemsProcessed(rendered);
}
BENCHMARK(BM_MixSixteenStreams_AllFadingIn)->Unit(benchmark::kMicrosecond);

// The same sixteen rings summed and converted as the mixer did before the limiter: the volume, then
// clamped to 16 bits and rounded, with no limiter and no dither.  The cost the one above adds to it.
void BM_MixSixteenStreams_PlainSumAndClamp(benchmark::State &state)
{
    SixteenStreams sixteen;
    if (!sixteen.open()) {
        state.SkipWithError("streams not opened");
        return;
    }
    const float gain = static_cast<float>(state.range(0)) / 100.0f * 32768.0f;
    std::vector<float> mix(2 * 1024);
    std::vector<int16_t> out(2 * 1024);
    int64_t rendered = 0;
    for (auto _ : state) {
        sixteen.refill(state, rendered);
        std::fill(mix.begin(), mix.end(), 0.0f);
        for (auto &s : sixteen.streams)
            s->ring.mixInto(mix.data(), 1024);
        for (size_t i = 0; i < mix.size(); ++i) {
            const float v = std::min(std::max(mix[i] * gain, -32768.0f), 32767.0f);
            out[i] = static_cast<int16_t>(v + std::copysign(0.5f, v));
        }
        benchmark::DoNotOptimize(out.data());
        rendered += 1024;
    }
    state.SetItemsProcessed(rendered);
}
BENCHMARK(BM_MixSixteenStreams_PlainSumAndClamp)->Arg(100)->Arg(5)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
