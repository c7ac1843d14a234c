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
#include <cstring>

namespace zenthra::engine {

namespace {

SDL_AudioFormat sdlFormat(SampleFormat sample) { return sample == SampleFormat::Float32 ? AUDIO_F32SYS : AUDIO_S16SYS; }

// The format that loses nothing on the way to SDL's `format`.
SampleFormat losslessFor(SDL_AudioFormat format)
{
    return losslessFormat(SDL_AUDIO_BITSIZE(format), SDL_AUDIO_ISFLOAT(format));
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
    // In `asked`, or with `follow` at the device's own rate and a format that loses nothing on the way
    // to it, where SDL tells them: the default device's own format where the driver knows it (SDL's
    // PipeWire and WASAPI drivers), and else whatever the driver chooses when allowed to change the rate
    // and the format (the disk and dummy drivers take what is asked).
    static std::unique_ptr<OutputDevice> open(Mixer &mixer, OutputFormat asked, bool follow)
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

        OutputFormat want = asked;
        int allowed = 0;
        if (follow) {
            SDL_AudioSpec own {};
            char *name = nullptr;
            // Not asked of SDL's PulseAudio driver: SDL 2.26 reads the default sink's name there while its
            // hotplug thread may free it (a server's change replaces it), which ThreadSanitizer reports
            // as a race within SDL. That driver takes the rate and format asked, and the server converts.
            const char *driver = SDL_GetCurrentAudioDriver();
            const bool asks = driver == nullptr || std::strcmp(driver, "pulseaudio") != 0;
            if (asks && SDL_GetDefaultAudioInfo(&name, &own, 0) == 0) {
                want.sample = losslessFor(own.format);
                if (engineRate(own.freq)) // else SDL converts from the rate asked
                    want.rate = own.freq;
            }
            SDL_free(name);
            allowed = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE;
        }
        SDL_AudioSpec have {};
        if (!device->openDevice(want, allowed, have))
            return nullptr;
        // The mixer renders 16-bit integers or floating point alone: a driver that chose another format
        // (or a rate beyond the engine's) is opened again at the nearest the mixer renders, which SDL
        // converts from.
        if (have.format != sdlFormat(losslessFor(have.format)) || !engineRate(have.freq)) {
            SDL_CloseAudioDevice(device->m_id);
            want = OutputFormat {engineRate(have.freq) ? have.freq : want.rate, losslessFor(have.format)};
            if (!device->openDevice(want, 0, have))
                return nullptr;
        }
        const bool floating = have.format == AUDIO_F32SYS;
        device->m_format = OutputFormat {have.freq, floating ? SampleFormat::Float32 : SampleFormat::Int16};
        // Paused until resume(): the mixer takes the rate before its first frame.
        mixer.setRate(have.freq);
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

    // Opens SDL's default device for `want`, allowing the `allowed` changes; what it opened in `have`.
    bool openDevice(OutputFormat want, int allowed, SDL_AudioSpec &have)
    {
        SDL_AudioSpec spec {};
        spec.freq = want.rate;
        spec.format = sdlFormat(want.sample);
        spec.channels = 2;
        spec.samples = periodFrames(want.rate);
        spec.callback = &SdlOutput::audioCallback;
        spec.userdata = this;
        // Stereo always: SDL mixes down or up to what the hardware has.
        m_id = SDL_OpenAudioDevice(nullptr, 0, &spec, &have, allowed);
        return m_id != 0;
    }

    // Renders in the format the device was opened in (set before the device first runs).
    static void SDLCALL audioCallback(void *userdata, Uint8 *stream, int len)
    {
        auto *self = static_cast<SdlOutput *>(userdata);
        const auto bytes = static_cast<size_t>(len);
        if (self->m_format.sample == SampleFormat::Float32)
            self->m_mixer.render(reinterpret_cast<float *>(stream), bytes / (2 * sizeof(float)));
        else
            self->m_mixer.render(reinterpret_cast<int16_t *>(stream), bytes / (2 * sizeof(int16_t)));
    }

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
    const OutputFormat asked {freq, SampleFormat::Int16};
    if (!sdlDriverChosen())
        device = openServerOutput(mixer, asked, true);
    if (!device)
        device = SdlOutput::open(mixer, asked, true);
    if (!device)
        failure = Failure::NoDriver;
    return device;
}

std::unique_ptr<OutputDevice> OutputDevice::reopen(Kind kind, Mixer &mixer, OutputFormat format)
{
    return kind == Kind::Server ? openServerOutput(mixer, format, false) : SdlOutput::open(mixer, format, false);
}

} // namespace zenthra::engine
