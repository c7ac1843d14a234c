// Writing a file by the raw bytes of its name, as the program reads it (QFile would decode the name and could
// not write every byte).
#pragma once

#include "platform/platform.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>

inline void writeRaw(const QByteArray &path, const QByteArray &content)
{
    std::FILE *f = zenthra::platform::openFile(path.constData(), "wb");
    if (!f)
        qFatal("cannot create %s", path.constData());
    if (std::fwrite(content.constData(), 1, size_t(content.size()), f) != size_t(content.size()) || std::fclose(f) != 0)
        qFatal("cannot write %s", path.constData());
}
