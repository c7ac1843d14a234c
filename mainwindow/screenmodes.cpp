// Full-screen and hide modes, and keeping the phrase label placed as the window is resized.
#include "mainwindow/frmmain.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace {

// The window's bounds with its frame. Once the platform window exists it knows its frame, even during
// the first size report that comes before the window first shows; until then there is no frame yet.
QRect windowBounds(const QWidget &window)
{
    if (const QWindow *handle = window.windowHandle())
        return handle->frameGeometry();
    return window.frameGeometry();
}

// The frame around the window's client area now, as far as the platform knows it.
QMargins frameOf(const QWidget &window)
{
    return window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins();
}

// Changes the window's frame flags. Qt hides a window whose flags change while it remakes the platform
// window, so a window that was showing is shown again (in the state, normal or maximised, it had), and
// one that had the keyboard gets it back: Escape must still reach it.
void setFrameFlags(QWidget &window, Qt::WindowFlags flags)
{
    if (window.windowFlags() == flags)
        return;
    const bool shown = window.isVisible();
    const bool active = window.isActiveWindow();
    window.setWindowFlags(flags);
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
    // Without a frame the bounds are the client area's, so the window covers exactly the screen.
    setFrameFlags(*this, windowFlags() | Qt::FramelessWindowHint);
    setGeometry(QGuiApplication::primaryScreen()->geometry());
    // The menu goes, and its Ctrl+Shift+F with it: a hidden menu's shortcuts do not fire.
    MainMenu1->hide();
    IsFullScreen = true;
}

void TFrmMain::RestoreForm()
{
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    setFrameFlags(*this, windowFlags() & ~(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
    RestoreFormSize();
    MainMenu1->show();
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
