// The colour list's 50 lines, how fixed colours and desktop roles become drawn colours, and the blink rule.
#include "phrases/colors.h"

#include <QTest>

// Tests the colour list and the functions that work on its values, resolveColor and blinkTick,
// without opening a window. Nearly every test is a pair: the _data function lays out rows, and Qt
// Test runs its partner once per row, fetching columns by name, so the names and types on both
// sides must agree. The drawing tests plant known colours in a palette built by paletteOf and see
// which one comes back. Nothing is shared between tests, so their order does not matter.
class TestColours : public QObject
{
    Q_OBJECT

    static QPalette paletteOf(QRgb everyRole)
    {
        // Every role in every group gets the same colour, so a lookup anywhere in this palette
        // gives that colour, and a different result must have come from elsewhere.
        QPalette p;
        for (int g = 0; g < QPalette::NColorGroups; ++g)
            for (int r = 0; r < QPalette::NColorRoles; ++r)
                p.setColor(QPalette::ColorGroup(g), QPalette::ColorRole(r), QColor(everyRole));
        return p;
    }

private slots:
    void listHasTheFiftyLinesInOrder_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("value");
        // Standard and extended colours as 0xBBGGRR; desktop roles by the desktop's index of the role.
        const struct
        {
            const char *name;
            // A top byte of 0xFF marks a desktop role and the rest is its index: 0xFF000000 + 15
            // is 0xFF00000F, the button face value written out in later tests. Fixed colours have
            // a zero top byte, so 0x000080 is red 128.
            uint value;
        } expected[] = {
            {"clBlack", 0x000000},       {"clMaroon", 0x000080},     {"clGreen", 0x008000},
            {"clOlive", 0x008080},       {"clNavy", 0x800000},       {"clPurple", 0x800080},
            {"clTeal", 0x808000},        {"clGray", 0x808080},       {"clSilver", 0xC0C0C0},
            {"clRed", 0x0000FF},         {"clLime", 0x00FF00},       {"clYellow", 0x00FFFF},
            {"clBlue", 0xFF0000},        {"clFuchsia", 0xFF00FF},    {"clAqua", 0xFFFF00},
            {"clWhite", 0xFFFFFF},       {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6},
            {"clCream", 0xF0FBFF},       {"clMedGray", 0xA4A0A0},
            {"clActiveBorder", 0xFF000000u + 10},            {"clActiveCaption", 0xFF000000u + 2},
            {"clAppWorkSpace", 0xFF000000u + 12},            {"clBackground", 0xFF000000u + 1},
            {"clBtnFace", 0xFF000000u + 15},                 {"clBtnHighlight", 0xFF000000u + 20},
            {"clBtnShadow", 0xFF000000u + 16},               {"clBtnText", 0xFF000000u + 18},
            {"clCaptionText", 0xFF000000u + 9},              {"clGradientActiveCaption", 0xFF000000u + 27},
            {"clGradientInactiveCaption", 0xFF000000u + 28}, {"clGrayText", 0xFF000000u + 17},
            {"clHighlight", 0xFF000000u + 13},               {"clHighlightText", 0xFF000000u + 14},
            {"clHotLight", 0xFF000000u + 26},                {"clInactiveBorder", 0xFF000000u + 11},
            {"clInactiveCaption", 0xFF000000u + 3},          {"clInactiveCaptionText", 0xFF000000u + 19},
            {"clInfoBk", 0xFF000000u + 24},                  {"clInfoText", 0xFF000000u + 23},
            {"clMenu", 0xFF000000u + 4},                     {"clMenuBar", 0xFF000000u + 30},
            {"clMenuHighlight", 0xFF000000u + 29},           {"clMenuText", 0xFF000000u + 7},
            {"clScrollBar", 0xFF000000u + 0},                {"cl3DDkShadow", 0xFF000000u + 21},
            {"cl3DLight", 0xFF000000u + 22},                 {"clWindow", 0xFF000000u + 5},
            {"clWindowFrame", 0xFF000000u + 6},              {"clWindowText", 0xFF000000u + 8},
        };
        // A row dropped from this table would only leave one line of the list unchecked, as the
        // size check in the test body counts the real list; this stops the build instead.
        static_assert(std::size(expected) == 50);
        int line = 0;
        for (const auto &e : expected) {
            QTest::newRow(e.name) << line << QString::fromLatin1(e.name) << e.value;
            ++line;
        }
    }
    void listHasTheFiftyLinesInOrder()
    {
        QFETCH(int, line);
        QFETCH(QString, name);
        QFETCH(uint, value);
        const QVector<ColorEntry> &entries = colorListEntries();
        // The size is compared first because a failed QCOMPARE leaves the function, so a list that
        // is too short is never indexed past its end.
        QCOMPARE(entries.size(), 50);
        QCOMPARE(QString::fromLatin1(entries[line].name), name);
        QCOMPARE(entries[line].value, TColor(value));
    }

    void fixedColoursAreDrawnAsStored_data()
    {
        QTest::addColumn<uint>("value");
        QTest::addColumn<QColor>("drawn");
        QTest::newRow("clRed: red in the low byte") << 0x0000FFu << QColor(255, 0, 0);
        QTest::newRow("clNavy: blue in the high byte") << 0x800000u << QColor(0, 0, 128);
        // Three different bytes show up any swap: 0xF0 is blue 240, 0xCA green 202 and 0xA6 red
        // 166.
        QTest::newRow("clSkyBlue: all three bytes") << 0xF0CAA6u << QColor(166, 202, 240);
        QTest::newRow("clWhite") << 0xFFFFFFu << QColor(255, 255, 255);
    }
    void fixedColoursAreDrawnAsStored()
    {
        QFETCH(uint, value);
        QFETCH(QColor, drawn);
        // The desktop's palette has no say over a fixed colour.
        QCOMPARE(resolveColor(value, paletteOf(qRgb(1, 2, 3))), drawn);
    }

    // Every desktop role follows the palette where Qt keeps that role and ignores it where Qt has none;
    // no role is left undrawn (transparent) either way.
    void desktopRolesFollowThePaletteWhereQtKeepsThem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fromPalette");
        // These 18 of the list's 30 roles must come from the palette. A name misspelt here matches
        // no row, and its role would then be expected to ignore the palette.
        const QStringList fromPalette = {
            "clBtnFace",  "clBtnHighlight", "clBtnShadow", "clBtnText",    "clGrayText",   "clHighlight",
            "clHighlightText", "clHotLight", "clInfoBk",   "clInfoText",   "clMenu",       "clMenuBar",
            "clMenuHighlight", "clMenuText", "cl3DDkShadow", "cl3DLight",  "clWindow",     "clWindowText"};
        // Rows come from the list itself, so a role added there is tested too, and is expected to
        // ignore the palette unless it is also named above.
        for (const ColorEntry &e : colorListEntries()) {
            if (!isSystemColor(e.value))
                continue;
            const QString name = QString::fromLatin1(e.name);
            QTest::newRow(e.name) << name << fromPalette.contains(name);
        }
    }
    void desktopRolesFollowThePaletteWhereQtKeepsThem()
    {
        QFETCH(QString, name);
        QFETCH(bool, fromPalette);
        TColor value = 0;
        for (const ColorEntry &e : colorListEntries())
            if (QString::fromLatin1(e.name) == name)
                value = e.value;
        // Two palettes are needed: under just one, a built-in colour that happened to equal it
        // would pass for a palette colour.
        const QColor underGreen = resolveColor(value, paletteOf(qRgb(0, 200, 0)));
        const QColor underPink = resolveColor(value, paletteOf(qRgb(250, 100, 200)));
        QCOMPARE(underGreen.alpha(), 255);
        if (fromPalette) {
            QCOMPARE(underGreen, QColor(0, 200, 0));
            QCOMPARE(underPink, QColor(250, 100, 200));
        } else {
            // Only independence from the palette is checked here; the built-in colour itself is
            // not pinned down.
            QCOMPARE(underGreen, underPink);
        }
    }

    // A palette of one colour cannot tell which entry was read, so each row here names the single
    // group and role that must supply the colour.
    void eachRoleReadsItsOwnPaletteEntry_data()
    {
        QTest::addColumn<uint>("value");
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("role");
        QTest::newRow("clBtnFace: button") << 0xFF00000Fu << int(QPalette::Active) << int(QPalette::Button);
        QTest::newRow("clWindow: base") << 0xFF000005u << int(QPalette::Active) << int(QPalette::Base);
        QTest::newRow("clWindowText: text") << 0xFF000008u << int(QPalette::Active) << int(QPalette::Text);
        QTest::newRow("clHighlight") << 0xFF00000Du << int(QPalette::Active) << int(QPalette::Highlight);
        QTest::newRow("clInfoBk: hint background") << 0xFF000018u << int(QPalette::Active) << int(QPalette::ToolTipBase);
        // Index 17 has to be read from the Disabled group even though the test makes Active the
        // current one.
        QTest::newRow("clGrayText: disabled text") << 0xFF000011u << int(QPalette::Disabled) << int(QPalette::Text);
    }
    void eachRoleReadsItsOwnPaletteEntry()
    {
        QFETCH(uint, value);
        QFETCH(int, group);
        QFETCH(int, role);
        // All entries but one are (9, 9, 9), so reading a wrong role or group gives that instead
        // of (10, 20, 30).
        QPalette p = paletteOf(qRgb(9, 9, 9));
        p.setCurrentColorGroup(QPalette::Active);
        p.setColor(QPalette::ColorGroup(group), QPalette::ColorRole(role), QColor(10, 20, 30));
        QCOMPARE(resolveColor(value, p), QColor(10, 20, 30));
    }

    // A desktop role resolves in the group the text is being drawn in (an inactive window's palette).
    void rolesFollowTheGroupBeingDrawn()
    {
        QPalette p = paletteOf(qRgb(9, 9, 9));
        p.setColor(QPalette::Inactive, QPalette::Button, QColor(40, 50, 60));
        // resolveColor gets no group as an argument, only the palette, so the current group set
        // here is what must lead it to (40, 50, 60) rather than (9, 9, 9).
        p.setCurrentColorGroup(QPalette::Inactive);
        QCOMPARE(resolveColor(0xFF00000Fu, p), QColor(40, 50, 60));
    }

    void unknownDesktopIndexDrawsBlack_data()
    {
        QTest::addColumn<uint>("value");
        // The list's roles use indexes 0 to 24 and 26 to 30, so 25 is a hole inside the range,
        // which a check against the highest index alone would let through.
        QTest::newRow("index 25, between the roles") << 0xFF000019u;
        QTest::newRow("index past the last role") << 0xFF0000FFu;
        QTest::newRow("highest value") << 0xFFFFFFFFu;
    }
    void unknownDesktopIndexDrawsBlack()
    {
        QFETCH(uint, value);
        // The palette is light grey throughout, so black cannot have been read from it.
        QCOMPARE(resolveColor(value, paletteOf(qRgb(200, 200, 200))), QColor(Qt::black));
    }

    void blinkTickFlipsOnlyExactWhite_data()
    {
        QTest::addColumn<uint>("current");
        QTest::addColumn<uint>("chosen");
        QTest::addColumn<uint>("after");
        QTest::newRow("black becomes white") << 0x000000u << 0x000000u << 0xFFFFFFu;
        QTest::newRow("white becomes the chosen black") << 0xFFFFFFu << 0x000000u << 0x000000u;
        QTest::newRow("white with white chosen stays white") << 0xFFFFFFu << 0xFFFFFFu << 0xFFFFFFu;
        // The chosen colour matters only when the current one is white: here red turns white and
        // the chosen green is ignored until the next tick.
        QTest::newRow("red becomes white whatever is chosen") << 0x0000FFu << 0x00FF00u << 0xFFFFFFu;
        QTest::newRow("white becomes a chosen desktop role") << 0xFFFFFFu << 0xFF00000Fu << 0xFF00000Fu;
        QTest::newRow("a desktop role is never white") << 0xFF00000Fu << 0xFF00000Fu << 0xFFFFFFu;
        // The comparison is on the stored value, not the drawn colour: 0xFF000005 differs from
        // 0xFFFFFF, whatever the palette shows for it.
        QTest::newRow("the window role, drawn white, is not white") << 0xFF000005u << 0x000000u << 0xFFFFFFu;
        QTest::newRow("cream, nearly white, is not white") << 0xF0FBFFu << 0xF0FBFFu << 0xFFFFFFu;
    }
    void blinkTickFlipsOnlyExactWhite()
    {
        QFETCH(uint, current);
        QFETCH(uint, chosen);
        QFETCH(uint, after);
        // The current colour is the only record of the blink's phase. With black chosen, 0x000000
        // gives 0xFFFFFF, and passing that back in gives 0x000000 again.
        QCOMPARE(blinkTick(current, chosen), TColor(after));
    }
};

// The guiless main creates only a QCoreApplication, which is enough while the tests use just
// palettes and colours; a test that creates a widget would need QTEST_MAIN.
QTEST_GUILESS_MAIN(TestColours)
#include "test_colours.moc"
