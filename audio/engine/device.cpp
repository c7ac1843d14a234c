// device.cpp: choosing the output, and the SDL output: opening the default device, and the callback that only asks the mixer for frames.
//
// Rules of the audio callbacks, SDL's here and the sound server's in serveroutput.cpp (they run on an
// output thread, which must never be late):
//  - no allocation and no freeing of memory;
//  - no file I/O, no decoding, no logging;
//  - no waiting on anything slow: the only lock it takes is the mixer's, which nobody holds across
//    decoding or file I/O, only for a few assignments;
//  - it only sums frames that the streams' workers have already converted and put in each
//    stream's ring (Mixer::render), so a slow disk or decoder gives a counted gap, never a stall;
//  - the sound server's callback then only asks the server for the stream's clock, without waiting
//    for the answer (the client library's own message, like the write itself).
#include "device.h"

#include <SDL.h>

#include <cstdlib>

namespace zenthra::engine {

namespace {

void SDLCALL audioCallback(void *userdata, Uint8 *stream, int len)
{
    auto *mixer = static_cast<Mixer *>(userdata);
    mixer->render(reinterpret_cast<int16_t *>(stream), static_cast<size_t>(len) / (2 * sizeof(int16_t)));
}

// The largest power of two frames not above a hundredth of a second: about 10 ms per period, so that a
// stream that is started is heard within a period or two.
Uint16 periodFrames(int freq)
{
    Uint16 frames = 64;
    while (frames * 2 <= freq / 100 + freq / 400 && frames < 8192)
        frames *= 2;
    return frames;
}

class SdlOutput final : public OutputDevice
{
public:
    static std::unique_ptr<OutputDevice> open(Mixer &mixer, int freq)
    {
        std::unique_ptr<SdlOutput> device(new SdlOutput(mixer));
        // SDL's audio brings its event subsystem along, which would catch SIGINT and SIGTERM for an event
        // queue nobody reads: the program would then ignore being asked to end.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_APP_NAME, kOutputName);
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, kOutputName);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return nullptr;
        device->m_subsystem = true;

        SDL_AudioSpec want {};
        want.freq = freq;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = periodFrames(freq);
        want.callback = audioCallback;
        want.userdata = &mixer;
        SDL_AudioSpec have {};
        // No changes allowed: SDL converts to whatever the hardware wants, so the mixer always renders
        // exactly the format asked for.
        device->m_id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device->m_id == 0)
            return nullptr;
        // Two periods of silence in a row: SDL's own buffer and the period being played are past.
        device->m_idleFrames = 2 * static_cast<uint64_t>(have.samples);
        return device;
    }

    ~SdlOutput() override
    {
        if (m_id != 0)
            SDL_CloseAudioDevice(m_id);
        if (m_subsystem)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    Kind kind() const override { return Kind::Sdl; }
    // A device that SDL has found gone (unplugged, its server ended) stops for good.
    bool lost() const override { return SDL_GetAudioDeviceStatus(m_id) == SDL_AUDIO_STOPPED; }

    void resume() override
    {
        if (m_paused) {
            SDL_PauseAudioDevice(m_id, 0);
            m_paused = false;
        }
    }

    // SDL's paused devices go on waking to play silence, and a lost one is seen only by asking.
    bool restful() const override { return false; }

    void pauseWhenIdle() override
    {
        if (!m_paused && !m_mixer.anyPlaying() && m_mixer.silentFrames() >= m_idleFrames) {
            SDL_PauseAudioDevice(m_id, 1);
            m_paused = true;
        }
    }

private:
    explicit SdlOutput(Mixer &mixer) : m_mixer(mixer) {}

    Mixer &m_mixer;
    bool m_subsystem = false;
    SDL_AudioDeviceID m_id = 0;
    bool m_paused = true; // SDL opens its devices paused
    uint64_t m_idleFrames = 0;
};

// An SDL driver named in the environment is the user's (or a test's) choice, and is kept.
bool sdlDriverChosen()
{
    const char *driver = std::getenv("SDL_AUDIODRIVER");
    return driver != nullptr && driver[0] != '\0';
}

} // namespace

std::unique_ptr<OutputDevice> OutputDevice::open(Mixer &mixer, int freq, Failure &failure)
{
    failure = Failure::None;
    std::unique_ptr<OutputDevice> device;
    if (!sdlDriverChosen())
        device = openServerOutput(mixer, freq);
    if (!device)
        device = SdlOutput::open(mixer, freq);
    if (!device)
        failure = Failure::NoDriver;
    return device;
}

std::unique_ptr<OutputDevice> OutputDevice::reopen(Kind kind, Mixer &mixer, int freq)
{
    return kind == Kind::Server ? openServerOutput(mixer, freq) : SdlOutput::open(mixer, freq);
}

} // namespace zenthra::engine
