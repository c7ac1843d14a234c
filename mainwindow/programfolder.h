// Where the program's three folders (messages, images, sounds) lie: beside the executable, or the user's own.
//
// Beside the executable wherever the user can write there: the build folder, a copy unpacked anywhere. An
// installed program's folder belongs to the system, so there the three folders are the user's own, in the
// desktop's data folder ($XDG_DATA_HOME/zenthra/, by default ~/.local/share/zenthra/), made on the first
// start with copies of the samples that lie beside the executable. Paths are 8-bit file name bytes. On Windows
// (programfolder_windows.cpp) the user's folder is %LOCALAPPDATA%\Zenthra\ and the names are UTF-8.
#pragma once

#include <QByteArray>
#include <QString>

// The folder that holds messages/, images/ and sounds/, ending in '/'. executableFolder ends in '/';
// besideWritable tells whether the user can write there; xdgDataHome and home are those environment
// variables' values (empty when unset). A data home that is not an absolute path is ignored, as the desktop
// does. Empty when the folders must be the user's but no absolute data home or home folder is known.
QByteArray chooseProgramFolder(const QByteArray &executableFolder, bool besideWritable, const QByteArray &xdgDataHome,
                               const QByteArray &home);

// Makes sure the user's folder (ending in '/') is there. The first time, when the folder does not exist,
// it is made with copies of the files in samplesFolder's messages/, images/ and sounds/, all at once: it
// appears complete or not at all, so a start that fails halfway leaves nothing behind. Once the folder
// exists its content is the user's: nothing is copied again (a sample the user deleted stays deleted), and
// any of the three folders that the user removed is made again, empty. Returns an empty string when the
// folder is ready, or what went wrong.
QString prepareUserFolder(const QByteArray &userFolder, const QByteArray &samplesFolder);

struct ProgramFolder
{
    QByteArray folder; // ending in '/'
    QString problem;   // why the user's folder could not be had; empty when all is well
};

// The folder for this run: asks the system whether the user can write beside the executable and reads the
// environment. When the user's folder cannot be made, the folder beside the executable is used, read-only
// as it is, and problem says why (userFolderProblem).
ProgramFolder settleProgramFolder(const QByteArray &executableFolder);

// What the user is told when their own folder could not be made: why (what prepareUserFolder or the
// environment said) and the folder beside the executable whose samples are shown instead, by the name the
// system shows for it.
QString userFolderProblem(const QString &why, const QString &executableFolderName);
