// device.cpp: the SDL device shim: opening the default output, and the callback that only asks the mixer for frames.
//
// Rules of the audio callback (it runs on SDL's audio thread, which must never be late):
//  - no allocation and no freeing of memory;
//  - no file I/O, no decoding, no logging;
//  - no waiting on anything slow: the only lock it takes is the mixer's, which nobody holds across
//    decoding or file I/O, only for a few assignments;
//  - it only sums frames that the engine's decoder thread has already converted and put in each
//    stream's ring (Mixer::render), so a slow disk or decoder gives a counted gap, never a stall.
#include "device.h"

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

} // namespace

std::unique_ptr<OutputDevice> OutputDevice::open(Mixer &mixer, int freq, Failure &failure)
{
    failure = Failure::None;
    std::unique_ptr<OutputDevice> device(new OutputDevice);
    // SDL's audio brings its event subsystem along, which would catch SIGINT and SIGTERM for an event
    // queue nobody reads: the program would then ignore being asked to end.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        failure = Failure::NoDriver;
        return nullptr;
    }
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
    if (device->m_id == 0) {
        failure = Failure::NoDriver;
        return nullptr;
    }
    SDL_PauseAudioDevice(device->m_id, 0);
    return device;
}

OutputDevice::~OutputDevice()
{
    if (m_id != 0)
        SDL_CloseAudioDevice(m_id);
    if (m_subsystem)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

} // namespace zenthra::engine
