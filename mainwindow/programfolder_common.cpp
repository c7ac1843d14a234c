// What the program-folder code says the same way on every system.
#include "mainwindow/programfolder.h"

QString userFolderProblem(const QString &why, const QString &executableFolderName)
{
    return QStringLiteral("Your folders for phrase lists, pictures and music could not be made (%1). The samples "
                          "are shown from %2, which only the system can change")
        .arg(why, executableFolderName);
}
