// platform.h: what the program asks of the system that POSIX and Windows answer differently, each in one place.
//
// File names are the program's 8-bit name bytes throughout: the file system's own bytes on POSIX, UTF-8 on
// Windows, where every name is opened through the system's wide-character calls so that a file named in any
// script opens (the narrow calls know only the ANSI code page's characters). One implementation per system:
// platform_posix.cpp and platform_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

typedef struct sf_private_tag SNDFILE;
struct SF_INFO;

namespace zenthra::platform {

// std::fopen by the name's bytes.
std::FILE *openFile(const char *path, const char *mode);
// A descriptor open for reading, opened without waiting (a named pipe in a file's place does not hang the
// program) and not inherited by programs started later; -1 with errno set when it cannot be opened.
int openForReading(const char *path);
// Whether `path` names a plain file (links followed).
bool isPlainFile(const char *path);
// Whether `path` names a plain file the program may read; only its entry is looked at, nothing is read.
bool canReadFile(const char *path);
// Calls each(name, arg) with the name of every plain file in `folder` (links followed, so a dangling link is
// left out), in the folder's own order; false with errno set when the folder cannot be read.
bool forEachPlainFile(const char *folder, void (*each)(const char *name, void *arg), void *arg);
// libsndfile's sf_open for reading, by the name's bytes.
SNDFILE *openSoundFile(const char *path, SF_INFO *info);
// Reads up to n bytes at `offset` of the open file, leaving the FILE's own position alone; the count read,
// or -1.
long long readAt(std::FILE *file, void *buffer, size_t n, int64_t offset);

// Memory straight from the system, in whole pages, given back to it by freePages; null when it cannot be had.
void *allocatePages(size_t bytes);
void freePages(void *pages, size_t bytes);

// Raises the calling thread above the program's other threads, where the system allows it; quietly does
// nothing where it does not.
void raiseThreadPriority();

// Asks the desktop to open a file or folder with its associated program (the shell's "open" on Windows,
// xdg-open elsewhere), the name going as it is, never through a command line; the result is not awaited.
void openWithDesktop(const char *path);

// Whether the user can make files in `folder`.
bool canWriteIn(const char *folder);

} // namespace zenthra::platform
