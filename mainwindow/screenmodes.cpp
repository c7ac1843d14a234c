// Full-screen and hide modes, and keeping the phrase label placed as the window is resized.
#include "mainwindow/frmmain.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace {

// The frame around the window's client area now, as far as the platform knows it. A frameless window has
// none, even while the platform still reports the frame it had before.
QMargins frameOf(const QWidget &window)
{
    if (!window.windowHandle() || (window.windowFlags() & Qt::FramelessWindowHint))
        return {};
    return window.windowHandle()->frameMargins();
}

// The window's bounds with its frame, as the platform window has them (the widget learns of a change a little
// later). A window manager frames the window only once it is shown; until then the frame is not known and
// the bounds are the client area's.
QRect windowBounds(const QWidget &window)
{
    const QRect client = window.windowHandle() ? window.windowHandle()->geometry() : window.geometry();
    return client.marginsAdded(frameOf(window));
}

// Gives the window new frame flags, bounds (set by place) and state together. Qt hides a window whose flags
// change while it remakes the platform window; the window is shown again only once the state and the bounds
// are set, so that the window manager maps it as it is meant to be (some maximise a framed window mapped
// larger than the screen's free area, and would keep it so). A window that had the keyboard gets it back:
// Escape must still reach it.
template <typename Place>
void reframe(QWidget &window, Qt::WindowFlags flags, Place place, Qt::WindowStates state)
{
    const bool shown = window.isVisible();
    const bool active = window.isActiveWindow();
    if (window.windowFlags() != flags)
        window.setWindowFlags(flags);
    // Setting bounds takes a window out of full screen, so the state comes after the bounds.
    window.setWindowState(Qt::WindowNoState);
    place();
    window.setWindowState(state);
    if (shown)
        window.show();
    if (shown && active)
        window.activateWindow();
}

} // namespace

void TFrmMain::FormKeyUp(QKeyEvent *event)
{
    // A control that ignores a key hands it on to the window, but Escape is the window's own key only while
    // no control holds the focus: in full screen with the controls shown, the focused control keeps it.
    QWidget *focus = focusWidget();
    const bool windowHasFocus = focus == nullptr || focus == this;
    if (event->key() == Qt::Key_Escape && IsFullScreen && windowHasFocus)
        RestoreForm();
}

void TFrmMain::FormResize()
{
    const QRect window = windowBounds(*this);
    const int width = std::max(0, window.width() - 250);
    const int top = window.height() / 2 - 50;
    LblMessage->setGeometry(LblMessage->x(), top, width, LblMessage->height());
}

void TFrmMain::FullScreen1Click()
{
    if (IsFullScreen)
        RestoreForm();
    else
        MaximizeForm();
}

void TFrmMain::Button2Click()
{
    FullScreen1Click();
}

void TFrmMain::HideAll1Click()
{
    // Qt flips the check mark of View > Hide All itself before it reports the choice, and the "Hide" button
    // goes through the same menu item, so the mark has flipped exactly once whichever way the user came;
    // this applies it.
    const bool shown = HideAll1->isChecked();
    const QList<QWidget *> controls = {Panel1,        PnlOptions, FileListBox1, FlbImages,
                                       ColorListBox1, Button1,    TrackBar1,    TrackBar2};
    for (QWidget *control : controls)
        control->setVisible(shown);

    // A hidden control cannot keep the keyboard: the window takes it, so that Escape reaches FormKeyUp.
    QWidget *focus = focusWidget();
    if (!shown && (focus == nullptr || (focus != this && !focus->isVisibleTo(this))))
        setFocus(Qt::OtherFocusReason);
}

void TFrmMain::Button1Click()
{
    HideAll1->trigger();
}

void TFrmMain::MaximizeForm()
{
    SaveFormSize();
    // The menu goes, and its Ctrl+Shift+F with it: a hidden menu's shortcuts do not fire.
    MainMenu1->hide();
    // The desktop's own full screen, which window managers keep above their panels; the frameless bounds of
    // the whole screen are what a desktop without a window manager shows.
    reframe(
        *this, windowFlags() | Qt::FramelessWindowHint,
        [this] { setGeometry(QGuiApplication::primaryScreen()->geometry()); }, Qt::WindowFullScreen);
    IsFullScreen = true;
}

void TFrmMain::RestoreForm()
{
    MainMenu1->show();
    reframe(
        *this, windowFlags() & ~(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), [this] { RestoreFormSize(); },
        Qt::WindowNoState);
    IsFullScreen = false;
}

void TFrmMain::SaveFormSize()
{
    const QRect bounds = windowBounds(*this);
    // The frame comes back with the same flags, but the platform may report it only once the window has
    // been shown with it again; the frame it has now is the one to allow for on the way back.
    m_savedFrame = frameOf(*this);
    SavedTop = bounds.top();
    SavedLeft = bounds.left();
    SavedHeight = bounds.height();
    SavedWidth = bounds.width();
}

void TFrmMain::RestoreFormSize()
{
    setGeometry(QRect(SavedLeft, SavedTop, SavedWidth, SavedHeight).marginsRemoved(m_savedFrame));
}

void TFrmMain::followFrame()
{
    // The window's smallest size is that of the whole window: the frame takes its share of the 500.
    setMinimumSize(QSize(500, 500).shrunkBy(frameOf(*this)));
    FormResize();
}
