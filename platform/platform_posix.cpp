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

// The files the engine opens stay open as long as their tracks are in the list; they are not handed on to
// the programs the desktop starts (an editor opened from the program would keep a USB stick's tracks open,
// and the stick could not be unmounted): opened close-on-exec, glibc's "e".
std::FILE *openFile(const char *path, const char *mode)
{
    const std::string closeOnExec = std::string(mode) + 'e';
    return std::fopen(path, closeOnExec.c_str());
}

int openForReading(const char *path) { return ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK); }

bool isPlainFile(const char *path)
{
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool canReadFile(const char *path) { return isPlainFile(path) && ::access(path, R_OK) == 0; }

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

SNDFILE *openSoundFile(const char *path, SF_INFO *info)
{
    // libsndfile's own open would be inherited: the descriptor is opened here, close-on-exec, and is the
    // library's to close from then on (a file it cannot read included).
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    return fd < 0 ? nullptr : sf_open_fd(fd, SFM_READ, info, SF_TRUE);
}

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
