// The playback floor: the smallest libsndfile + SDL2 program that plays one audio file (an MP3) in real time.
//
//   startup_floor_playback file.mp3 [period]
//
// SDL's callback reads the next frames straight from libsndfile into the device's buffer, at SDL's usual period
// of 4096 frames or the one given (Zenthra's engine uses 512 at 44.1 kHz, for a prompt start); the program ends
// when the file is played out.
#include <SDL.h>
#include <sndfile.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Playback
{
    SNDFILE *file = nullptr;
    int channels = 0;
    std::atomic<bool> done {false};
};

void SDLCALL fill(void *userdata, Uint8 *out, int len)
{
    auto *p = static_cast<Playback *>(userdata);
    const sf_count_t wanted = len / int(sizeof(short) * p->channels);
    const sf_count_t got = sf_readf_short(p->file, reinterpret_cast<short *>(out), wanted);
    const sf_count_t kept = got > 0 ? got : 0;
    std::memset(out + kept * p->channels * sizeof(short), 0, size_t(len) - size_t(kept) * p->channels * sizeof(short));
    if (got < wanted)
        p->done = true;
}

} // namespace

int main(int argc, char **argv)
{
    const int period = argc == 3 ? std::atoi(argv[2]) : 4096;
    if (argc < 2 || argc > 3 || period < 64 || period > 32768) {
        std::fprintf(stderr, "usage: startup_floor_playback file.mp3 [period frames, 64 to 32768]\n");
        return 2;
    }
    Playback p;
    SF_INFO info {};
    p.file = sf_open(argv[1], SFM_READ, &info);
    if (!p.file) {
        std::fprintf(stderr, "startup_floor_playback: %s\n", sf_strerror(nullptr));
        return 1;
    }
    p.channels = info.channels;
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "startup_floor_playback: %s\n", SDL_GetError());
        return 1;
    }
    SDL_AudioSpec want {};
    want.freq = info.samplerate;
    want.format = AUDIO_S16SYS;
    want.channels = Uint8(info.channels);
    want.samples = Uint16(period);
    want.callback = fill;
    want.userdata = &p;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device == 0) {
        std::fprintf(stderr, "startup_floor_playback: %s\n", SDL_GetError());
        return 1;
    }
    SDL_PauseAudioDevice(device, 0);
    while (!p.done)
        SDL_Delay(100);
    SDL_CloseAudioDevice(device);
    sf_close(p.file);
    SDL_Quit();
    return 0;
}
