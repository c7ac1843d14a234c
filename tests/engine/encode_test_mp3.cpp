// encode_test_mp3.cpp: encodes, on the build machine, the MP3s that the decoder tests of a build for another
// system read where that system's libsndfile has no MP3 encoder (Windows).
//   encode_test_mp3 FOLDER cbr|vbr:RATE:CHANNELS:SECONDS ...
// writes into FOLDER, for each, busySignal's audio of that length under the name busyMp3Name gives.
#include "audiofixtures.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using enginefixtures::Format;

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER cbr|vbr:RATE:CHANNELS:SECONDS ...\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    for (int i = 2; i < argc; ++i) {
        char mode[4] = {};
        int rate = 0;
        int channels = 0;
        double seconds = 0;
        if (std::sscanf(argv[i], "%3[a-z]:%d:%d:%lf", mode, &rate, &channels, &seconds) != 4
            || (std::string(mode) != "cbr" && std::string(mode) != "vbr") || rate <= 0 || channels <= 0 || seconds <= 0) {
            std::fprintf(stderr, "%s: not cbr|vbr:RATE:CHANNELS:SECONDS\n", argv[i]);
            return 2;
        }
        const Format format = std::string(mode) == "cbr" ? Format::Mp3Cbr : Format::Mp3Vbr;
        // As the tests count them.
        const auto frames = static_cast<int64_t>(seconds * rate);
        const std::string path = folder + '/' + enginefixtures::busyMp3Name(format, rate, channels, frames);
        if (!enginefixtures::writeBusyAudio(path, format, rate, channels, frames)) {
            std::fprintf(stderr, "cannot encode %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
