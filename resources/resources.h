// The pictures built into the program: the backdrop, the window icon and the two menu glyphs.
#pragma once

#include <QIcon>
#include <QString>

// Resource paths of the built-in pictures.
inline constexpr char BackdropResource[] = ":/zenthra/backdrop.jpg";    // 1024 x 768 progressive JPEG
inline constexpr char GlyphStartResource[] = ":/zenthra/glyph-start.png"; // glyph 0: a traffic light
inline constexpr char GlyphStopResource[] = ":/zenthra/glyph-stop.png";   // glyph 1: a round red stop sign
inline constexpr int IconSizes[] = {16, 24, 32, 48, 64, 72};

// The pictures live in a static library, so the linker keeps them only when someone asks for them:
// main() and the tests call this once before the first picture is read. Calling it again does no harm.
void initZenthraResources();

// ":/zenthra/icon-<size>.png" for one of IconSizes.
QString iconResource(int size);

// The program icon with every size it comes in, for the window and the task bar.
QIcon zenthraWindowIcon();
