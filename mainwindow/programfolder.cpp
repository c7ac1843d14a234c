// Where the program's three folders lie, and the user's own folder made on the first start.
#include "mainwindow/programfolder.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const dataFolders[] = {"messages", "images", "sounds"};

QString failure(const char *what, const QByteArray &path, int error)
{
    return QStringLiteral("%1 %2: %3")
        .arg(QLatin1String(what), QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(error)));
}

QByteArray withoutTrailingSlashes(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

QByteArray join(const QByteArray &folder, const char *name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

bool isFolder(const QByteArray &path)
{
    struct stat st;
    return stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes a folder and any missing folder above it, the user's alone, as the desktop's data folder is.
QString makePath(const QByteArray &path)
{
    if (isFolder(path))
        return {};
    const qsizetype cut = path.lastIndexOf('/');
    if (cut > 0) {
        const QString problem = makePath(path.left(cut));
        if (!problem.isEmpty())
            return problem;
    }
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return failure("cannot make the folder", path, errno);
    if (!isFolder(path))
        return failure("cannot make the folder", path, ENOTDIR);
    return {};
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    int get() const { return m_fd; }
    // Closes now, for a caller that must know whether the last writes reached the disk.
    bool closeNow()
    {
        const int fd = m_fd;
        m_fd = -1;
        return close(fd) == 0;
    }

private:
    int m_fd;
};

// A new file with the content of another; the new file's permissions are the user's usual ones, not the
// sample's, so a list installed read-only can still be edited.
QString copyFile(const QByteArray &from, const QByteArray &to)
{
    FileDescriptor in(open(from.constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return failure("cannot read", from, errno);
    FileDescriptor out(open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.get() < 0)
        return failure("cannot write", to, errno);
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(in.get(), buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return failure("cannot read", from, errno);
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(out.get(), buffer + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return failure("cannot write", to, errno);
            }
            done += put;
        }
    }
    if (!out.closeNow())
        return failure("cannot write", to, errno);
    return {};
}

// Makes the folder `to` with copies of the ordinary files in `from`; a samples folder that is not there
// gives an empty folder.
QString copySamples(const QByteArray &from, const QByteArray &to)
{
    if (mkdir(to.constData(), 0777) != 0)
        return failure("cannot make the folder", to, errno);
    DIR *dir = opendir(from.constData());
    if (!dir)
        return errno == ENOENT ? QString() : failure("cannot read the folder", from, errno);
    QString problem;
    while (const dirent *entry = readdir(dir)) {
        const QByteArray source = join(from, entry->d_name);
        struct stat st;
        if (stat(source.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue; // sub-folders and the folder's own entries
        problem = copyFile(source, join(to, entry->d_name));
        if (!problem.isEmpty())
            break;
    }
    closedir(dir);
    return problem;
}

// Removes a folder made here and the files in the folders inside it; nothing deeper is ever made.
void removeScratch(const QByteArray &folder)
{
    for (const char *name : dataFolders) {
        const QByteArray sub = join(folder, name);
        if (DIR *dir = opendir(sub.constData())) {
            while (const dirent *entry = readdir(dir))
                unlink(join(sub, entry->d_name).constData()); // "." and ".." are refused, which is right
            closedir(dir);
        }
        rmdir(sub.constData());
    }
    rmdir(folder.constData());
}

} // namespace

QByteArray chooseProgramFolder(const QByteArray &executableFolder, bool besideWritable, const QByteArray &xdgDataHome,
                               const QByteArray &home)
{
    if (besideWritable)
        return executableFolder;
    QByteArray dataHome;
    if (xdgDataHome.startsWith('/'))
        dataHome = withoutTrailingSlashes(xdgDataHome);
    else if (home.startsWith('/'))
        dataHome = join(withoutTrailingSlashes(home), ".local/share");
    else
        return {};
    return join(dataHome, "zenthra/");
}

QString prepareUserFolder(const QByteArray &userFolder, const QByteArray &samplesFolder)
{
    const QByteArray target = withoutTrailingSlashes(userFolder);
    struct stat st;
    if (stat(target.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            return failure("cannot use", target, ENOTDIR);
        // The folder is the user's since its first start. One of the three that the user removed is made
        // again, empty, so that the program and its open-folder commands find it; the samples do not come
        // back. Should that fail, start-up reports the missing folder as it does for any missing folder.
        for (const char *name : dataFolders)
            mkdir(join(target, name).constData(), 0777);
        return {};
    }
    if (errno != ENOENT)
        return failure("cannot reach", target, errno);

    const qsizetype cut = target.lastIndexOf('/');
    const QByteArray parent = cut > 0 ? target.left(cut) : QByteArray("/");
    QString problem = makePath(parent);
    if (!problem.isEmpty())
        return problem;
    // Filled beside its final place and then renamed into it in one step: the folder appears with all its
    // samples or not at all, whatever stops the program or fails halfway.
    QByteArray scratch = join(parent, ".zenthra-new-XXXXXX");
    if (!mkdtemp(scratch.data()))
        return failure("cannot make a folder in", parent, errno);
    for (const char *name : dataFolders) {
        problem = copySamples(join(samplesFolder, name), join(scratch, name));
        if (!problem.isEmpty())
            break;
    }
    if (problem.isEmpty()) {
        if (rename(scratch.constData(), target.constData()) == 0)
            return {};
        const int error = errno;
        if (!isFolder(target)) // otherwise another start of the program made it a moment ago: that one is used
            problem = failure("cannot make the folder", target, error);
    }
    removeScratch(scratch);
    return problem;
}

ProgramFolder settleProgramFolder(const QByteArray &executableFolder)
{
    const bool besideWritable = access(executableFolder.constData(), W_OK) == 0;
    const QByteArray folder =
        chooseProgramFolder(executableFolder, besideWritable, qgetenv("XDG_DATA_HOME"), qgetenv("HOME"));
    if (folder == executableFolder)
        return {folder, {}};
    const QString problem = folder.isEmpty()
                                ? QStringLiteral("neither XDG_DATA_HOME nor HOME names a folder")
                                : prepareUserFolder(folder, executableFolder);
    if (problem.isEmpty())
        return {folder, {}};
    return {executableFolder, userFolderProblem(problem, QFile::decodeName(executableFolder))};
}
