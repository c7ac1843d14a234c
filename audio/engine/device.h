// device.h: the SDL output device under the mixer: opens the default output and calls the mixer from SDL's callback.
#pragma once

#include "mixer.h"

#include <SDL.h>

#include <memory>

namespace zenthra::engine {

// Owns SDL's audio subsystem and one opened, running output device; closing happens in the destructor.
class OutputDevice
{
public:
    enum class Failure { None, NoDriver };

    // Opens the system's default output at `freq` Hz, stereo, 16-bit, with a period of about 10 ms,
    // and starts it pulling from `mixer`.  Returns null (with `failure` set) when no output can be had.
    static std::unique_ptr<OutputDevice> open(Mixer &mixer, int freq, Failure &failure);
    ~OutputDevice();
    OutputDevice(const OutputDevice &) = delete;
    OutputDevice &operator=(const OutputDevice &) = delete;

private:
    OutputDevice() = default;
    bool m_subsystem = false;
    SDL_AudioDeviceID m_id = 0;
};

} // namespace zenthra::engine
