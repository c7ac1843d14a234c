// Registration of the built-in pictures and the window icon made from them.
#include "resources/resources.h"

#include <mutex>

void initZenthraResources()
{
    static std::once_flag once;
    // The name is the resource file's base name (zenthra.qrc).
    std::call_once(once, [] { Q_INIT_RESOURCE(zenthra); });
}

QString iconResource(int size)
{
    return QStringLiteral(":/zenthra/icon-%1.png").arg(size);
}

QIcon zenthraWindowIcon()
{
    initZenthraResources();
    QIcon icon;
    for (int size : IconSizes)
        icon.addFile(iconResource(size), QSize(size, size));
    return icon;
}
