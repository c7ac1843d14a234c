// Text colours as the program stores them: 0xBBGGRR, or 0xFF000000 plus a desktop colour role's index.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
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
