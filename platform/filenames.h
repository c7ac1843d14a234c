// filenames.h: the program's file name bytes for a name that Qt gives as text, and back.
//
// On POSIX they are the file system's own bytes, as Qt encodes them; on Windows they are UTF-8, which the
// platform layer opens through the wide-character calls (Qt's 8-bit encoding there is the ANSI code page,
// which cannot hold every name).
#pragma once

#include <QByteArray>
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

} // namespace zenthra
