// stallshim.cpp: read, pread and fread of this process, linked into the test programs in front of the C
// library's, holding back the reads of the named files while the gate is closed.
#include "stallshim.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

std::atomic<bool> g_closed {false};
std::atomic<long long> g_from {0};
std::atomic<int> g_waiting {0};
std::mutex g_fragmentLock; // a read may still look at the last closing's name while the next is set
char g_fragment[256] {};

template<typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool names(int fd)
{
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = '\0';
    const std::lock_guard lock(g_fragmentLock);
    return std::strstr(path, g_fragment) != nullptr;
}

// Waits while the gate is closed for this read (of `fd` at byte `at`).
void gate(int fd, long long at)
{
    if (!g_closed.load() || at < g_from.load() || !names(fd))
        return;
    ++g_waiting;
    const timespec pause {0, 2'000'000};
    while (g_closed.load())
        ::nanosleep(&pause, nullptr);
    --g_waiting;
}

} // namespace

namespace stallshim {

void close(const char *fragment, long long from)
{
    {
        const std::lock_guard lock(g_fragmentLock);
        std::snprintf(g_fragment, sizeof g_fragment, "%s", fragment);
    }
    g_from.store(from);
    g_closed.store(true);
}

void open() { g_closed.store(false); }

int waiting() { return g_waiting.load(); }

} // namespace stallshim

extern "C" {

ssize_t read(int fd, void *buffer, size_t size)
{
    static const auto real = next<ssize_t (*)(int, void *, size_t)>("read");
    if (g_closed.load())
        gate(fd, ::lseek(fd, 0, SEEK_CUR));
    return real(fd, buffer, size);
}

ssize_t pread(int fd, void *buffer, size_t size, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, void *, size_t, off_t)>("pread");
    gate(fd, offset);
    return real(fd, buffer, size, offset);
}

ssize_t pread64(int fd, void *buffer, size_t size, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, void *, size_t, off_t)>("pread64");
    gate(fd, offset);
    return real(fd, buffer, size, offset);
}

size_t fread(void *buffer, size_t size, size_t count, FILE *file)
{
    static const auto real = next<size_t (*)(void *, size_t, size_t, FILE *)>("fread");
    if (g_closed.load())
        gate(::fileno(file), ::ftello(file));
    return real(buffer, size, count, file);
}

} // extern "C"
