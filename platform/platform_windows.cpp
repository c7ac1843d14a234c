// platform_windows.cpp: Windows; names are UTF-8 and opened through the wide-character calls.
#include "platform/platform.h"

#include <windows.h>
#include <shellapi.h>
// libsndfile declares its wide-character open only for a program that asks for it, after windows.h.
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1
#include <sndfile.h>

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <string>

namespace zenthra::platform {

namespace {

// The UTF-8 name as Windows' own UTF-16; empty (with errno set) for bytes that are not UTF-8, which cannot
// name a file there.
std::wstring wide(const char *utf8)
{
    if (utf8 == nullptr || *utf8 == '\0') {
        errno = ENOENT;
        return {};
    }
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (n <= 0) {
        errno = ENOENT;
        return {};
    }
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out.data(), n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::wstring wide(const char *utf8, bool &ok)
{
    std::wstring w = wide(utf8);
    ok = !w.empty();
    return w;
}

// Windows' UTF-16 name as UTF-8.
std::string utf8(const wchar_t *name)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

} // namespace

std::FILE *openFile(const char *path, const char *mode)
{
    bool ok = false;
    const std::wstring name = wide(path, ok);
    const std::wstring how = wide(mode);
    return ok ? _wfopen(name.c_str(), how.c_str()) : nullptr;
}

// Windows has no named pipes among a folder's files, and its reads of a plain file never wait for a writer.
// Where the open fails, errno says why as POSIX would: a folder is refused as a folder (Windows says
// "access denied"), and a name under a file as a path through something that is not a folder.
int openForReading(const char *path)
{
    bool ok = false;
    const std::wstring name = wide(path, ok);
    if (!ok)
        return -1;
    const int fd = _wopen(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd >= 0)
        return fd;
    const int error = errno;
    errno = error;
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EISDIR;
    } else if (error == ENOENT) {
        for (size_t cut = name.find_last_of(L"/\\"); cut != std::wstring::npos && cut > 0;
             cut = name.find_last_of(L"/\\", cut - 1)) {
            const DWORD above = GetFileAttributesW(name.substr(0, cut).c_str());
            if (above != INVALID_FILE_ATTRIBUTES) {
                errno = (above & FILE_ATTRIBUTE_DIRECTORY) ? ENOENT : ENOTDIR;
                break;
            }
        }
    } else {
        errno = error;
    }
    return -1;
}

bool isPlainFile(const char *path)
{
    bool ok = false;
    const std::wstring name = wide(path, ok);
    if (!ok)
        return false;
    const DWORD attributes = GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES
           && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// Whether the user may read it would take opening it; its entry says only that it is there.
bool canReadFile(const char *path) { return isPlainFile(path); }

bool forEachPlainFile(const char *folder, void (*each)(const char *name, void *arg), void *arg)
{
    bool ok = false;
    std::wstring pattern = wide(folder, ok);
    if (!ok)
        return false;
    if (pattern.back() != L'/' && pattern.back() != L'\\')
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) // a folder with nothing in it, not even its own entries
            return true;
        errno = error == ERROR_ACCESS_DENIED ? EACCES : error == ERROR_DIRECTORY ? ENOTDIR : ENOENT;
        return false;
    }
    do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
            continue;
        const std::string name = utf8(found.cFileName);
        if (!name.empty())
            each(name.c_str(), arg);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return true;
}

SNDFILE *openSoundFile(const char *path, SF_INFO *info)
{
    bool ok = false;
    const std::wstring name = wide(path, ok);
    return ok ? sf_wchar_open(name.c_str(), SFM_READ, info) : nullptr;
}

long long readAt(std::FILE *file, void *buffer, size_t n, int64_t offset)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    // A read at an offset moves the handle's own position, under the FILE's buffer: it is put back after.
    LARGE_INTEGER here {};
    if (!SetFilePointerEx(handle, LARGE_INTEGER {}, &here, FILE_CURRENT))
        return -1;
    OVERLAPPED at {};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD got = 0;
    const DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    const bool ok = ReadFile(handle, buffer, want, &got, &at) || GetLastError() == ERROR_HANDLE_EOF;
    SetFilePointerEx(handle, here, nullptr, FILE_BEGIN);
    return ok ? static_cast<long long>(got) : -1;
}

void *allocatePages(size_t bytes) { return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE); }

void freePages(void *pages, size_t bytes)
{
    (void)bytes; // Windows gives back the whole reservation
    VirtualFree(pages, 0, MEM_RELEASE);
}

void raiseThreadPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST); }

void openWithDesktop(const char *path)
{
    bool ok = false;
    const std::wstring name = wide(path, ok);
    if (ok)
        ShellExecuteW(nullptr, L"open", name.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// A folder's read-only attribute says nothing about who may write in it (Program Files has none, and only
// administrators write there): the only sure answer is to make a file, which goes again when closed.
bool canWriteIn(const char *folder)
{
    bool ok = false;
    std::wstring name = wide(folder, ok);
    if (!ok)
        return false;
    if (name.back() != L'/' && name.back() != L'\\')
        name += L'\\';
    name += L".zenthra-write-test-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

} // namespace zenthra::platform
