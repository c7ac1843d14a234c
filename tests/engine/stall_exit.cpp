// stall_exit.cpp: a program that plays a track whose reads then block for good, and ends: the stalled-medium
// test times how long ending takes.  Usage: engine_stall_exit <audio file whose path names "stalled">.
// Prints "stalled" once a read of the track is waiting, then returns from main as the program does.
#include "audioengine.h"
#include "stallshim.h"

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char **argv)
{
    if (argc != 2 || !BASS_Init(-1, 44100, 0, nullptr, nullptr))
        return 2;
    const DWORD h = BASS_StreamCreateFile(FALSE, argv[1], 0, 0, 0);
    if (h == 0 || !BASS_ChannelPlay(h, FALSE))
        return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stallshim::close("stalled");
    // The stream's worker reads again within a round of a tenth of a second.
    for (int i = 0; i < 500 && stallshim::waiting() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (stallshim::waiting() == 0)
        return 4;
    std::printf("stalled\n");
    std::fflush(stdout);
    return 0; // the engine ends with the program, its read still blocked
}
