// The colour list's 50 lines and how each desktop role is resolved to a colour when the text is drawn.
#include "phrases/colors.h"

namespace {

// How a line's colour is drawn. A fixed colour is its own value. A desktop role (value 0xFF000000 plus the
// desktop's index of that role) follows the user's current palette where Qt keeps the role, using the
// same pairing Qt's own desktop integration uses to fill the palette from those indices; roles Qt has no
// place for (captions, borders, the desktop itself) get the desktop's stock colour for them.
struct ColorLine
{
    const char *name;
    TColor value;
    QPalette::ColorGroup group = QPalette::Current; // the group the text is being drawn in
    QPalette::ColorRole role = QPalette::NoRole;    // NoRole: use `stock`
    QRgb stock = 0;
};

constexpr TColor role(int index) { return clSystemColor + TColor(index); }

// clang-format off
const ColorLine colorLines[] = {
    // 16 standard colours, 0xBBGGRR.
    {"clBlack",   0x000000},
    {"clMaroon",  0x000080},
    {"clGreen",   0x008000},
    {"clOlive",   0x008080},
    {"clNavy",    0x800000},
    {"clPurple",  0x800080},
    {"clTeal",    0x808000},
    {"clGray",    0x808080},
    {"clSilver",  0xC0C0C0},
    {"clRed",     0x0000FF},
    {"clLime",    0x00FF00},
    {"clYellow",  0x00FFFF},
    {"clBlue",    0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua",    0xFFFF00},
    {"clWhite",   0xFFFFFF},
    // 4 extended colours.
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue",    0xF0CAA6},
    {"clCream",      0xF0FBFF},
    {"clMedGray",    0xA4A0A0},
    // 30 desktop roles: the number is the desktop's own index of the role (COLOR_BTNFACE is 15, ...).
    // A role Qt keeps is read from the palette the text is drawn with; the rest are stock desktop colours.
    //  name                          index      group                palette role               stock colour
    {"clActiveBorder",              role(10),  QPalette::Current,   QPalette::NoRole,         qRgb(180, 180, 180)},
    {"clActiveCaption",             role(2),   QPalette::Current,   QPalette::NoRole,         qRgb(153, 180, 209)},
    {"clAppWorkSpace",              role(12),  QPalette::Current,   QPalette::NoRole,         qRgb(171, 171, 171)},
    {"clBackground",                role(1),   QPalette::Current,   QPalette::NoRole,         qRgb(0, 0, 0)},
    {"clBtnFace",                   role(15),  QPalette::Current,   QPalette::Button},
    {"clBtnHighlight",              role(20),  QPalette::Current,   QPalette::Light},
    {"clBtnShadow",                 role(16),  QPalette::Current,   QPalette::Dark},
    {"clBtnText",                   role(18),  QPalette::Current,   QPalette::ButtonText},
    {"clCaptionText",               role(9),   QPalette::Current,   QPalette::NoRole,         qRgb(0, 0, 0)},
    {"clGradientActiveCaption",     role(27),  QPalette::Current,   QPalette::NoRole,         qRgb(185, 209, 234)},
    {"clGradientInactiveCaption",   role(28),  QPalette::Current,   QPalette::NoRole,         qRgb(215, 228, 242)},
    {"clGrayText",                  role(17),  QPalette::Disabled,  QPalette::Text},
    {"clHighlight",                 role(13),  QPalette::Current,   QPalette::Highlight},
    {"clHighlightText",             role(14),  QPalette::Current,   QPalette::HighlightedText},
    {"clHotLight",                  role(26),  QPalette::Current,   QPalette::Link},
    {"clInactiveBorder",            role(11),  QPalette::Current,   QPalette::NoRole,         qRgb(244, 247, 252)},
    {"clInactiveCaption",           role(3),   QPalette::Current,   QPalette::NoRole,         qRgb(191, 205, 219)},
    {"clInactiveCaptionText",       role(19),  QPalette::Current,   QPalette::NoRole,         qRgb(0, 0, 0)},
    {"clInfoBk",                    role(24),  QPalette::Current,   QPalette::ToolTipBase},
    {"clInfoText",                  role(23),  QPalette::Current,   QPalette::ToolTipText},
    {"clMenu",                      role(4),   QPalette::Current,   QPalette::Window},
    {"clMenuBar",                   role(30),  QPalette::Current,   QPalette::Window},
    {"clMenuHighlight",             role(29),  QPalette::Current,   QPalette::Highlight},
    {"clMenuText",                  role(7),   QPalette::Current,   QPalette::WindowText},
    {"clScrollBar",                 role(0),   QPalette::Current,   QPalette::NoRole,         qRgb(200, 200, 200)},
    {"cl3DDkShadow",                role(21),  QPalette::Current,   QPalette::Shadow},
    {"cl3DLight",                   role(22),  QPalette::Current,   QPalette::Midlight},
    {"clWindow",                    role(5),   QPalette::Current,   QPalette::Base},
    {"clWindowFrame",               role(6),   QPalette::Current,   QPalette::NoRole,         qRgb(100, 100, 100)},
    {"clWindowText",                role(8),   QPalette::Current,   QPalette::Text},
};
// clang-format on

} // namespace

const QVector<ColorEntry> &colorListEntries()
{
    static const QVector<ColorEntry> entries = [] {
        QVector<ColorEntry> e;
        for (const ColorLine &line : colorLines)
            e.append({line.name, line.value});
        return e;
    }();
    return entries;
}

QColor resolveColor(TColor c, const QPalette &palette)
{
    if (!isSystemColor(c))
        return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));

    for (const ColorLine &line : colorLines) {
        if (line.value == c)
            return line.role == QPalette::NoRole ? QColor(line.stock) : palette.color(line.group, line.role);
    }
    // An index the desktop has no role for draws black, as the desktop itself answers for it.
    return QColor(Qt::black);
}
