// A scratch file per fuzz process: each input is written to it, so that loaders read it by name as the program does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace fuzzfile {

// The scratch file's name, ending in the given extension (".jpg"): the loaders choose by it.
inline std::string path(const char *extension)
{
    const char *tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/zenthra-fuzz-" + std::to_string(::getpid()) + extension;
}

// Replaces the file's content with the input. Aborts when the disk refuses: a fuzz run without its
// input on disk would test nothing.
inline void write(const std::string &file, const uint8_t *data, size_t size)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror(file.c_str());
        std::abort();
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) {
            std::perror(file.c_str());
            std::abort();
        }
        done += size_t(n);
    }
    ::close(fd);
}

} // namespace fuzzfile
