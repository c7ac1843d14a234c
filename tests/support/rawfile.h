// Writing a file by the raw bytes of its name, as the program reads it (QFile would decode the name and could
// not write every byte).
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <fcntl.h>
#include <unistd.h>

inline void writeRaw(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        qFatal("cannot create %s", path.constData());
    if (::write(fd, content.constData(), size_t(content.size())) != content.size())
        qFatal("cannot write %s", path.constData());
    ::close(fd);
}
