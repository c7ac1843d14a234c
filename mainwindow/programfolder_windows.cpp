// Where the program's three folders lie on Windows, and the user's own folder made on the first start.
//
// Beside the executable where the user can write there (a copy unpacked anywhere); an installed program's
// folder belongs to the installer, so there the folders are the user's own, in %LOCALAPPDATA%\Zenthra,
// made with copies of the samples. Qt's file calls take the names as text and open them by their wide names.
#include "mainwindow/programfolder.h"
#include "platform/filenames.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

const char *const dataFolders[] = {"messages", "images", "sounds"};

QString failure(const char *what, const QString &path, const QString &why)
{
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), QDir::toNativeSeparators(path), why);
}

QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 3 && (path.endsWith(u'/') || path.endsWith(u'\\')))
        path.chop(1);
    return path;
}

// Makes the folder `to` with copies of the plain files in `from`, writable by the user whatever the
// samples' own attributes; a samples folder that is not there gives an empty folder.
QString copySamples(const QString &from, const QString &to)
{
    if (!QDir().mkdir(to))
        return failure("cannot make the folder", to, QStringLiteral("access denied"));
    const QDir source(from);
    if (!source.exists())
        return {};
    for (const QString &name : source.entryList(QDir::Files | QDir::Hidden)) {
        QFile file(source.filePath(name));
        const QString copy = to + u'/' + name;
        if (!file.copy(copy))
            return failure("cannot write", copy, file.errorString());
        QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::WriteOwner | QFileDevice::WriteUser);
    }
    return {};
}

} // namespace

// On Windows `xdgDataHome` is the user's local application data folder (%LOCALAPPDATA%), which the
// folder goes in; `home` is not used.
QByteArray chooseProgramFolder(const QByteArray &executableFolder, bool besideWritable, const QByteArray &xdgDataHome,
                               const QByteArray &home)
{
    Q_UNUSED(home);
    if (besideWritable)
        return executableFolder;
    const QString dataHome = withoutTrailingSlashes(QDir::fromNativeSeparators(zenthra::fileNameText(xdgDataHome)));
    if (!QDir::isAbsolutePath(dataHome))
        return {};
    return zenthra::fileNameBytes(dataHome + QStringLiteral("/Zenthra/"));
}

QString prepareUserFolder(const QByteArray &userFolder, const QByteArray &samplesFolder)
{
    const QString target = withoutTrailingSlashes(zenthra::fileNameText(userFolder));
    const QString samples = zenthra::fileNameText(samplesFolder);
    const QFileInfo info(target);
    if (info.exists()) {
        if (!info.isDir())
            return failure("cannot use", target, QStringLiteral("not a folder"));
        // The folder is the user's since its first start: one of the three that the user removed is made
        // again, empty; the samples do not come back.
        for (const char *name : dataFolders)
            QDir(target).mkdir(QLatin1String(name));
        return {};
    }
    const QString parent = info.absolutePath();
    if (!QDir().mkpath(parent))
        return failure("cannot make the folder", parent, QStringLiteral("access denied"));
    // Filled beside its final place and then renamed into it in one step: the folder appears with all its
    // samples or not at all.
    QTemporaryDir scratch(parent + QStringLiteral("/.zenthra-new-XXXXXX"));
    if (!scratch.isValid())
        return failure("cannot make a folder in", parent, scratch.errorString());
    for (const char *name : dataFolders) {
        const QString problem = copySamples(samples + QLatin1String(name), scratch.path() + u'/' + QLatin1String(name));
        if (!problem.isEmpty())
            return problem; // the scratch folder goes with everything in it
    }
    if (QDir().rename(scratch.path(), target)) {
        scratch.setAutoRemove(false);
        return {};
    }
    if (QFileInfo(target).isDir()) // another start of the program made it a moment ago: that one is used
        return {};
    return failure("cannot make the folder", target, QStringLiteral("access denied"));
}

ProgramFolder settleProgramFolder(const QByteArray &executableFolder)
{
    // An installed program's folder is the installer's, whoever may write in it (Wine and a per-user
    // installation let the user): its uninstaller would take the user's files along. The uninstaller lying
    // beside the executable says it is installed.
    const bool installed = zenthra::platform::isPlainFile((executableFolder + "uninstall.exe").constData());
    const bool besideWritable = !installed && zenthra::platform::canWriteIn(executableFolder.constData());
    const QByteArray folder = chooseProgramFolder(
        executableFolder, besideWritable, zenthra::fileNameBytes(qEnvironmentVariable("LOCALAPPDATA")), {});
    if (folder == executableFolder)
        return {folder, {}};
    const QString problem = folder.isEmpty() ? QStringLiteral("LOCALAPPDATA names no folder")
                                             : prepareUserFolder(folder, executableFolder);
    if (problem.isEmpty())
        return {folder, {}};
    const QString shown = QDir::toNativeSeparators(zenthra::fileNameText(executableFolder));
    return {executableFolder, userFolderProblem(problem, shown)};
}
