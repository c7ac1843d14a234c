// Fuzz target: a file given to the audio engine as a track, created, played, sought and converted with no device.
#include "audioengine.h"
#include "fuzzfile.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The input's last eight bytes also choose where to seek, so that seeks explore as the file does.
QWORD seekChoice(const uint8_t *data, size_t size)
{
    QWORD v = 0;
    if (size >= 8)
        std::memcpy(&v, data + size - 8, 8);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string file = fuzzfile::path(".audio");
    fuzzfile::write(file, data, size);

    // A fresh engine per input: the program never frees a stream, so streams would pile up otherwise.
    if (!ZenthraEngine_InitNoDevice(44100))
        std::abort();
    const DWORD h = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, 0);
    if (h != 0) {
        std::vector<int16_t> out(2 * 2205);
        // Positions convert both ways without failing, whatever the stream's rate and channels.
        const QWORD choice = seekChoice(data, size);
        const double secs = BASS_ChannelBytes2Seconds(h, choice);
        if (secs < 0)
            std::abort();
        const QWORD bytes = BASS_ChannelSeconds2Bytes(h, float(choice % 100000) / 1000.0f);
        if (bytes == QWORD(-1))
            std::abort();

        if (!BASS_ChannelPlay(h, FALSE))
            std::abort();
        ZenthraEngine_WaitBuffered();
        ZenthraEngine_Render(out.data(), 2205);
        BASS_ChannelSetPosition(h, bytes); // may be past the end: refused, not a fault
        BASS_ChannelSetPosition(h, choice & ~QWORD(0xF) & 0xFFFFF);
        ZenthraEngine_WaitBuffered();
        ZenthraEngine_Render(out.data(), 2205);
        const QWORD at = BASS_ChannelGetPosition(h);
        if (at == QWORD(-1))
            std::abort();
        BASS_ChannelStop(h);
        BASS_ChannelPlay(h, TRUE); // back to the beginning
        ZenthraEngine_WaitBuffered();
        ZenthraEngine_Render(out.data(), 2205);
    }
    ZenthraEngine_Free();
    return 0;
}
