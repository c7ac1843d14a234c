// filenames.h: the program's file name bytes for a name that Qt gives as text, and back; a folder that
// cannot exist.
//
// On POSIX they are the file system's own bytes, as Qt encodes them; on Windows they are UTF-8, which the
// platform layer opens through the wide-character calls (Qt's 8-bit encoding there is the ANSI code page,
// which cannot hold every name).
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>

namespace zenthra {

inline QByteArray fileNameBytes(const QString &name)
{
#ifdef Q_OS_WIN
    return name.toUtf8();
#else
    return QFile::encodeName(name);
#endif
}

inline QString fileNameText(const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    return QString::fromUtf8(bytes);
#else
    return QFile::decodeName(bytes);
#endif
}

// A folder that cannot exist, for settings that must be neither read nor written: nothing can be made
// under a file. /dev/null on POSIX; the program's own executable on Windows, which has no /dev/null.
inline QString folderThatCannotExist()
{
#ifdef Q_OS_WIN
    return QCoreApplication::applicationFilePath();
#else
    return QStringLiteral("/dev/null");
#endif
}

} // namespace zenthra
