// Full-screen and hide modes in the real window: bounds kept and given back, the menu and its shortcut,
// Escape and the keyboard focus, the Hide switch, and the phrase label following the window's size.
#include "mainwindow/frmmain.h"
#include "support/testmain.h"
#include "support/window.h"

#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QWindow>
#include <memory>

// Drives the real main window through full screen, Hide All and resizing, and checks what the user
// would then see. Each test builds its own Window, a fixture that writes a phrase file, builds the
// main window and, unless told not to, shows and activates it. Tests act through the menu,
// buttons, key presses or direct slot calls, then compare the mode flag, the bounds, the focus and
// the phrase label. Flags are checked at once, while bounds are mostly polled because the platform
// may apply them later. After a switch of mode, activate() comes before key presses, which need an
// active window.
class TestScreenModes : public QObject
{
    Q_OBJECT

    struct Window : WindowFixture
    {
        // The phrase file is written before build(), so it is already there when the window is
        // constructed. With show false the window stays hidden and inactive, which lets a test
        // watch the very first show.
        explicit Window(bool show = true)
        {
            folder.write("messages/first.txt", "Hello\nWorld\n");
            build();
            if (show) {
                frm->show();
                activate();
            }
        }
        // The offscreen platform can keep the window as its focus window without telling Qt Widgets it is
        // active, which a desktop does when the user clicks it; another window taking the focus for a moment
        // gives the window a real activation.
        void activate() const
        {
            // Does nothing extra when the window is already active. Otherwise the helper window
            // takes the activation and is destroyed at the end of this block, before the main
            // window asks for it back.
            if (QApplication::activeWindow() != frm.get()) {
                QWidget other;
                other.show();
                other.activateWindow();
                if (!QTest::qWaitForWindowActive(&other))
                    qFatal("no other window became active");
            }
            frm->activateWindow();
            // On a timeout this macro records the failure and returns from this helper only, so
            // the calling test goes on to its next line.
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), frm.get(), 5000);
        }
        // The window's bounds with its frame, as the user sees them on the screen.
        QRect bounds() const { return frm->windowHandle()->frameGeometry(); }
        void setBounds(const QRect &r) const
        {
            // setGeometry takes the area inside the frame, while r is the outer rectangle, so the
            // frame margins come off first. With r 640 wide and a frame of 2 on both sides, the
            // client area is set to 636 wide. The wait below then confirms the outer bounds.
            frm->setGeometry(r.marginsRemoved(frm->windowHandle()->frameMargins()));
            QTRY_COMPARE_WITH_TIMEOUT(bounds(), r, 2000);
        }
        bool framed() const { return !(frm->windowFlags() & Qt::FramelessWindowHint); }
        bool menuShown() const { return child<QMenuBar>("MainMenu1")->isVisible(); }

        // Keys as the user types them: to the platform window, which hands them to the focused widget.
        void type(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) const
        {
            QTest::keyClick(frm->windowHandle(), key, modifiers);
        }
        // Enters or leaves full screen the way the row names.
        void toggleFullScreen(const QString &way) const
        {
            // The three ways are toggles, so the same call enters or leaves. The shortcut can only
            // enter, because it does not work while the menu is hidden; no row uses it for
            // leaving.
            if (way == QLatin1String("menu"))
                triggerMenu("FullScreen1");
            else if (way == QLatin1String("button"))
                click("Button2");
            else if (way == QLatin1String("shortcut"))
                type(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
            else
                qFatal("no way %s", qPrintable(way));
        }
        QStringList hiddenControls() const
        {
            // isVisible() is also false for a control whose parent is hidden, so the window must
            // be shown for the result to mean anything. The names are tested in the same order as
            // in allControls(), since the lists are compared element by element.
            QStringList hidden;
            for (const char *name : {"Panel1", "PnlOptions", "FileListBox1", "FlbImages", "ColorListBox1",
                                     "Button1", "TrackBar1", "TrackBar2", "Button2", "CheckBox1", "BtnHelp",
                                     "ListBox3"})
                if (!child<QWidget>(name)->isVisible())
                    hidden << QString::fromLatin1(name);
            return hidden;
        }
    };

    static QRect screenBounds() { return QGuiApplication::primaryScreen()->geometry(); }
    static const QStringList &allControls()
    {
        // Must keep the same names in the same order as the loop in hiddenControls(); a control
        // added to one list belongs in the other too.
        static const QStringList all = {"Panel1", "PnlOptions", "FileListBox1", "FlbImages", "ColorListBox1", "Button1",
                                        "TrackBar1", "TrackBar2", "Button2", "CheckBox1", "BtnHelp", "ListBox3"};
        return all;
    }

private slots:
    void fullScreenAndBackGivesTheBoundsBack_data()
    {
        QTest::addColumn<QRect>("before"); // empty: as the layout placed it
        QTest::addColumn<QString>("enter");
        QTest::addColumn<QString>("leave");
        // The empty rectangle makes the test skip setBounds() and start from wherever the window
        // came up.
        QTest::newRow("as laid out, menu and button") << QRect() << "menu" << "button";
        QTest::newRow("moved and resized, button and menu") << QRect(40, 30, 600, 520) << "button" << "menu";
        QTest::newRow("small, shortcut and button") << QRect(5, 7, 520, 510) << "shortcut" << "button";
        QTest::newRow("left in its place, menu and menu") << QRect(229, 150, 700, 560) << "menu" << "menu";
    }
    void fullScreenAndBackGivesTheBoundsBack()
    {
        QFETCH(QRect, before);
        QFETCH(QString, enter);
        QFETCH(QString, leave);
        Window w;
        if (!before.isEmpty())
            w.setBounds(before);
        // Read back from the window so that the row with no rectangle also has real bounds to
        // compare with later.
        before = w.bounds();
        QVERIFY(w.framed());

        w.toggleFullScreen(enter);
        // The flag has to change within the call itself, while the bounds on the next line are
        // given time to arrive.
        QVERIFY(w.frm->IsFullScreen);
        QTRY_COMPARE(w.bounds(), screenBounds());
        QVERIFY(!w.framed());
        QVERIFY(!w.menuShown());
        QCOMPARE(QRect(w.frm->SavedLeft, w.frm->SavedTop, w.frm->SavedWidth, w.frm->SavedHeight), before);
        // Changing the window flags of a shown widget through setWindowFlags hides it until it is
        // shown again, so visibility is checked after entering and again after leaving.
        QVERIFY(w.frm->isVisible());

        w.activate();
        w.toggleFullScreen(leave);
        QVERIFY(!w.frm->IsFullScreen);
        QVERIFY(w.framed());
        QVERIFY(w.menuShown());
        QTRY_COMPARE(w.bounds(), before);
        QVERIFY(w.frm->isVisible());
        // Matching bounds alone would not reveal a window still marked as maximised or full
        // screen.
        QCOMPARE(w.frm->windowState(), Qt::WindowNoState);
    }

    // The bounds are those of the whole window: the frame is part of what is saved and given back.
    void savedBoundsIncludeTheFrame()
    {
        Window w;
        const QMargins frame = w.frm->windowHandle()->frameMargins();
        // Without a frame the outer and client rectangles are equal, and the checks below would
        // pass whichever of the two was saved.
        QVERIFY2(!frame.isNull(), "the platform draws no frame: this test cannot tell the bounds apart");
        w.setBounds(QRect(50, 60, 640, 540));
        w.frm->FullScreen1Click();
        QCOMPARE(w.frm->SavedWidth, 640);
        QCOMPARE(w.frm->SavedHeight, 540);
        QCOMPARE(w.frm->SavedLeft, 50);
        QCOMPARE(w.frm->SavedTop, 60);
        w.frm->FullScreen1Click();
        QTRY_COMPARE(w.bounds(), QRect(50, 60, 640, 540));
        // Checks the client area as well: a restore that passed the outer bounds to setGeometry
        // would make the window larger by its frame.
        QCOMPARE(w.frm->geometry(), QRect(50, 60, 640, 540).marginsRemoved(frame));
    }

    void maximisedWindowComesBackNormalWithTheMaximisedBounds()
    {
        Window w;
        w.frm->showMaximized();
        QTRY_VERIFY(w.frm->isMaximized());
        // Taken only once the window reports itself maximised, since these are the bounds that
        // must come back even though the maximised state does not.
        const QRect maximised = w.bounds();
        w.activate();
        w.click("Button2");
        QVERIFY(w.frm->IsFullScreen);
        QTRY_COMPARE(w.bounds(), screenBounds());
        w.activate();
        w.click("Button2");
        QTRY_VERIFY(!w.frm->isMaximized());
        QCOMPARE(w.frm->windowState(), Qt::WindowNoState);
        QTRY_COMPARE(w.bounds(), maximised);
        QVERIFY(w.framed());
    }

    void shortcutWorksOnlyWhileTheMenuIsThere()
    {
        Window w;
        QCOMPARE(w.child<QAction>("FullScreen1")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+F")));
        w.type(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(w.frm->IsFullScreen);

        // The shortcut is a toggle, so if it fired with the menu hidden it would clear
        // IsFullScreen. Activating first rules out an inactive window as the reason for nothing
        // happening.
        w.activate();
        w.type(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY2(w.frm->IsFullScreen, "the shortcut worked with the menu gone");

        w.click("Button2");
        QVERIFY(!w.frm->IsFullScreen);
        w.activate();
        w.type(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY2(w.frm->IsFullScreen, "the shortcut no longer works with the menu back");
    }

    void escapeWithAControlFocusedDoesNothing()
    {
        Window w;
        auto *tracks = w.child<QListWidget>("ListBox3");
        QCOMPARE(QApplication::focusWidget(), tracks); // first in tab order
        const QRect before = w.bounds();
        w.click("Button2");
        w.activate();
        QVERIFY(w.frm->IsFullScreen);
        // Establishes the condition under test: a key typed now does not go to the window itself.
        // The next test covers the opposite case, where the window has the focus and Escape leaves
        // full screen.
        QVERIFY(QApplication::focusWidget() != w.frm.get());
        w.type(Qt::Key_Escape);
        QVERIFY2(w.frm->IsFullScreen, "Escape left full screen while a control had the focus");
        QTRY_COMPARE(w.bounds(), screenBounds());

        w.click("Button2");
        QVERIFY(!w.frm->IsFullScreen);
        QTRY_COMPARE(w.bounds(), before);
    }

    void fullScreenHideEscapeThenViewHideAllBringsTheControlsBack()
    {
        Window w;
        const QRect before = w.bounds();
        w.click("Button2");
        w.activate();
        // Hiding the controls moves the focus to the window itself, which is what lets the Escape
        // below take effect.
        w.click("Button1"); // "Hide"
        QCOMPARE(w.hiddenControls(), allControls());
        QCOMPARE(QApplication::focusWidget(), w.frm.get());

        w.type(Qt::Key_Escape);
        QVERIFY(!w.frm->IsFullScreen);
        QTRY_COMPARE(w.bounds(), before);
        QVERIFY(w.menuShown());
        // Leaving full screen and showing the controls are separate: the controls stay hidden and
        // HideAll1 stays unchecked until the menu item is triggered.
        QCOMPARE(w.hiddenControls(), allControls());
        QVERIFY(!w.child<QAction>("HideAll1")->isChecked());

        w.triggerMenu("HideAll1");
        QVERIFY(w.child<QAction>("HideAll1")->isChecked());
        QCOMPARE(w.hiddenControls(), QStringList());
    }

    void escapeOutsideFullScreenAndOtherKeysDoNothing()
    {
        Window w;
        const QRect before = w.bounds();
        // With the window focused, Escape does reach it here, so the unchanged bounds and flag
        // show that it is ignored outside full screen.
        w.click("Button1"); // the window has the focus now
        QCOMPARE(QApplication::focusWidget(), w.frm.get());
        w.type(Qt::Key_Escape);
        QCOMPARE(w.bounds(), before);
        QVERIFY(!w.frm->IsFullScreen);
        // The controls are still hidden from the click above, so the window should receive Q and
        // Return itself, and neither may end full screen.
        w.frm->FullScreen1Click();
        w.activate();
        w.type(Qt::Key_Q);
        w.type(Qt::Key_Return);
        QVERIFY(w.frm->IsFullScreen);
    }

    // Each way to Hide All flips the check mark once, whichever way came before.
    void hideSwitchFlipsOnceEachWay_data()
    {
        QTest::addColumn<QStringList>("ways");
        QTest::newRow("button") << QStringList{"button"};
        QTest::newRow("menu") << QStringList{"menu"};
        QTest::newRow("button, button") << QStringList{"button", "button"};
        QTest::newRow("menu, menu") << QStringList{"menu", "menu"};
        QTest::newRow("button, menu, button") << QStringList{"button", "menu", "button"};
        QTest::newRow("menu, button") << QStringList{"menu", "button"};
    }
    void hideSwitchFlipsOnceEachWay()
    {
        QFETCH(QStringList, ways);
        Window w;
        auto *hideAll = w.child<QAction>("HideAll1");
        QVERIFY(hideAll->isChecked());
        // Tracks the expected check mark, where checked means the controls are shown. For "button,
        // menu, button" it runs true, false, true, false. For "button, button" the second step
        // goes through the menu, because the first one hid the button.
        bool shown = true;
        for (const QString &way : ways) {
            // Once hidden the button is gone: the way back is the menu.
            if (way == QLatin1String("button") && shown)
                w.click("Button1");
            else
                w.triggerMenu("HideAll1");
            shown = !shown;
            QCOMPARE(hideAll->isChecked(), shown);
            QCOMPARE(w.hiddenControls(), shown ? QStringList() : allControls());
        }
    }

    void hidingTakesTheFocusFromAHiddenControlToTheWindow_data()
    {
        QTest::addColumn<QString>("focused");
        QTest::newRow("track list") << "ListBox3";
        QTest::newRow("colour list") << "ColorListBox1";
        QTest::newRow("Blink box, hidden with its panel") << "CheckBox1";
    }
    void hidingTakesTheFocusFromAHiddenControlToTheWindow()
    {
        QFETCH(QString, focused);
        Window w;
        w.child<QWidget>(focused.toLatin1().constData())->setFocus();
        // Confirms that the control really took the focus; otherwise the test could pass without
        // any focus having been moved.
        QCOMPARE(QApplication::focusWidget()->objectName(), focused);
        w.triggerMenu("HideAll1");
        QCOMPARE(QApplication::focusWidget(), w.frm.get());
        // A window remembers its own focus widget apart from the application's. If it still named
        // the hidden control, that control could be given the focus when the window is next
        // activated.
        QCOMPARE(w.frm->focusWidget(), w.frm.get());
    }

    void labelFollowsTheWindowSize_data()
    {
        QTest::addColumn<QList<QSize>>("sizes"); // whole-window sizes, one after the other
        QTest::newRow("narrow") << QList<QSize>{QSize(520, 560)};
        // Integer division drops the half: 601 / 2 is 300, so the label's y is 250, and its width
        // is 701 - 250 = 451.
        QTest::newRow("odd height rounds down") << QList<QSize>{QSize(701, 601)};
        QTest::newRow("several resizes")
            << QList<QSize>{QSize(900, 700), QSize(520, 510), QSize(1000, 555), QSize(640, 520), QSize(862, 533)};
    }
    void labelFollowsTheWindowSize()
    {
        QFETCH(QList<QSize>, sizes);
        Window w;
        auto *label = w.child<QWidget>("LblMessage");
        for (const QSize &size : sizes) {
            // setBounds() waits for the outer size, so the label is read after the resize. The
            // expected values come from the size with its frame: 520 x 510 gives a width of 270
            // and a y of 205.
            w.setBounds(QRect(QPoint(10, 10), size));
            QCOMPARE(label->width(), size.width() - 250);
            QCOMPARE(label->y(), size.height() / 2 - 50);
            QCOMPARE(label->x(), 81);
        }
        // Checked once after the last resize: only the width and the vertical position follow the
        // window, not the height.
        QCOMPARE(label->height(), 202);
    }

    // The smallest window the user can make: 500 x 500 with its frame, whose label is 250 wide. The frame
    // takes its share of the 500 once the platform has framed the window.
    void smallestWindowCountsTheFrame()
    {
        Window w;
        auto *label = w.child<QWidget>("LblMessage");
        QVERIFY2(!w.frm->windowHandle()->frameMargins().isNull(),
                 "the platform draws no frame: this test cannot tell the bounds apart");
        // Asks for far less than the minimum, so the size that results is the limit itself. The
        // label's y is then 250 - 50 = 200.
        w.frm->resize(100, 100);
        QTRY_COMPARE(w.bounds().size(), QSize(500, 500));
        QCOMPARE(label->width(), 250);
        QCOMPARE(label->y(), 500 / 2 - 50);
    }

    void labelFollowsFullScreenAndBack()
    {
        Window w;
        auto *label = w.child<QWidget>("LblMessage");
        w.setBounds(QRect(20, 20, 700, 600));
        w.frm->FullScreen1Click();
        // In full screen the window's bounds are the whole screen, so the same formula applies to
        // the screen's size. Back at 700 x 600 it gives a width of 450 and a y of 250.
        QTRY_COMPARE(label->width(), screenBounds().width() - 250);
        QCOMPARE(label->y(), screenBounds().height() / 2 - 50);
        w.frm->FullScreen1Click();
        QTRY_COMPARE(label->width(), 700 - 250);
        QCOMPARE(label->y(), 600 / 2 - 50);
    }

    // The label is placed from the first size the window reports, before anyone sees it.
    void labelIsPlacedBeforeTheWindowFirstShows()
    {
        // Built without being shown, so that the spy can be installed before the first Show event.
        Window w(false);
        auto *label = w.child<QWidget>("LblMessage");
        struct ShowSpy : QObject
        {
            QWidget *label;
            QRect atShow;
            bool eventFilter(QObject *, QEvent *e) override
            {
                // An event filter runs before the window handles the event itself, so this records
                // where the label was placed before any show handling in the window.
                if (e->type() == QEvent::Show)
                    atShow = label->geometry();
                return false;
            }
        } spy;
        // Set before the filter is installed, because the filter reads through this pointer as
        // soon as Show arrives.
        spy.label = label;
        w.frm->installEventFilter(&spy);
        w.frm->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.frm.get()));
        // Read after the window is exposed, when the frame is known, so the label's position at
        // the Show event must already agree with the final outer size.
        const QRect window = w.bounds();
        QCOMPARE(spy.atShow.width(), window.width() - 250);
        QCOMPARE(spy.atShow.y(), window.height() / 2 - 50);
        QCOMPARE(spy.atShow.x(), 81);
    }
};

ZENTHRA_WINDOW_TEST_MAIN(TestScreenModes)
#include "test_screenmodes.moc"
