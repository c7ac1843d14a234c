// Text colours as the program stores them: 0xBBGGRR, or 0xFF000000 plus a desktop colour role's index.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QVector>
#include <QtGlobal>

using TColor = quint32;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clSystemColor = 0xFF000000;

// True for a value that stands for a desktop colour role rather than fixed red, green and blue.
constexpr bool isSystemColor(TColor c) { return (c & 0xFF000000u) == clSystemColor; }

// The colour to draw for c: fixed values as they are; a desktop role from the palette.
QColor resolveColor(TColor c, const QPalette &palette);

struct ColorEntry
{
    const char *name;
    TColor value;
};

// The colour list's lines, in the order the user sees them: 16 standard colours, 4 extended ones and
// the 30 desktop roles. "clBlack" comes first, so it is the choice at start.
const QVector<ColorEntry> &colorListEntries();

// One blink tick: white gives way to the chosen colour, anything else becomes white. Only exact white
// counts, so a desktop role never does, even one the desktop draws white.
constexpr TColor blinkTick(TColor current, TColor chosen) { return current == clWhite ? chosen : clWhite; }
