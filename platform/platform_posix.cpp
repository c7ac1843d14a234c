// platform_posix.cpp: Linux and the other POSIX systems; names are the file system's own bytes.
#include "platform/platform.h"

#include <sndfile.h>

#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace zenthra::platform {

std::FILE *openFile(const char *path, const char *mode) { return std::fopen(path, mode); }

int openForReading(const char *path) { return ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK); }

bool isPlainFile(const char *path)
{
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool forEachPlainFile(const char *folder, void (*each)(const char *name, void *arg), void *arg)
{
    DIR *dir = ::opendir(folder);
    if (!dir)
        return false;
    std::string prefix(folder);
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    while (const dirent *d = ::readdir(dir)) {
        if (isPlainFile((prefix + d->d_name).c_str()))
            each(d->d_name, arg);
    }
    ::closedir(dir);
    return true;
}

SNDFILE *openSoundFile(const char *path, SF_INFO *info) { return sf_open(path, SFM_READ, info); }

long long readAt(std::FILE *file, void *buffer, size_t n, int64_t offset)
{
    return ::pread(fileno(file), buffer, n, static_cast<off_t>(offset));
}

void *allocatePages(size_t bytes)
{
    void *p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void freePages(void *pages, size_t bytes) { ::munmap(pages, bytes); }

void raiseThreadPriority() { setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -10); }

void openWithDesktop(const char *path)
{
    std::string opener("xdg-open");
    std::string target(path);
    char *argv[] = {opener.data(), target.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
        return;
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach(); // reap it whenever it ends
}

bool canWriteIn(const char *folder) { return ::access(folder, W_OK) == 0; }

} // namespace zenthra::platform
