// How the program's 8-bit strings (file names, phrases) are turned into text on the screen.
#pragma once

#include <QByteArrayView>
#include <QString>

// Bytes as UTF-8 when they form valid UTF-8, otherwise as Windows-1252 (every byte maps to one character,
// so no name or phrase is ever lost or shown as replacement marks).
QString ansiToDisplay(QByteArrayView bytes);
