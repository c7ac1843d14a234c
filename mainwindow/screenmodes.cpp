// Full-screen and hide modes, and keeping the phrase label placed as the window is resized.
#include "mainwindow/frmmain.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <qpa/qplatformwindow.h>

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

// The platform's own window, which counts in the screen's pixels; none until the window is created.
QPlatformWindow *platformWindow(const QWidget &window)
{
    return window.windowHandle() ? window.windowHandle()->handle() : nullptr;
}

// Whether the window's bounds are given back in the screen's own pixels. At a scale other than 1 the
// window's pixels are not the screen's: under X11 at scale 2, a frame edge one screen pixel wide is half a
// pixel of the window's, and the client area may then lie at a screen pixel that no whole number of the
// window's pixels names. Bounds given back in the window's pixels would land a screen pixel off; the window
// manager places a window to the screen pixel it is asked for. (A Wayland compositor places windows itself.)
bool keepsScreenPixels(const QWidget &window)
{
    return platformWindow(window) && QGuiApplication::platformName() == QLatin1String("xcb")
        && window.windowHandle()->devicePixelRatio() != 1.0;
}

// Changes the window's frame flags. Qt would hide a window whose flags change and show it again, which
// makes a window manager take it as a new window: it forgets the window's state (full screen asked for while
// the window was being hidden is lost), maps it afresh (some maximise a framed window mapped larger than the
// screen's free area) and may not give it the keyboard. So a window that has its platform window keeps
// it, and only the platform window is told the new flags: the window stays where it is, with the keyboard.
void setFrameFlags(QWidget &window, Qt::WindowFlags flags)
{
    if (window.windowFlags() == flags)
        return;
    if (QWindow *handle = window.windowHandle()) {
        window.overrideWindowFlags(flags);
        handle->setFlags(flags);
    } else {
        window.setWindowFlags(flags);
    }
}

// An X window manager puts its frame around the window and says so in a property of the window
// (_NET_FRAME_EXTENTS). Qt notes the new frame, but tells the window of it only when the client area moves,
// which it need not (a frame given back after full screen may leave the client area where it was): each
// property change of the window is taken as a sign the frame may have changed.
class FrameWatch : public QAbstractNativeEventFilter
{
public:
    FrameWatch(const QWidget &window, std::function<void()> changed) : m_window(window), m_changed(std::move(changed)) {}

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        // An X event is 32 bytes, its kind in the first (the top bit marks one sent by another program); a
        // property change (kind 28) names its window at byte 4.
        constexpr std::uint8_t propertyNotify = 28;
        const auto *bytes = static_cast<const std::uint8_t *>(message);
        if ((bytes[0] & 0x7f) != propertyNotify)
            return false;
        std::uint32_t window = 0;
        std::memcpy(&window, bytes + 4, sizeof window);
        if (m_window.internalWinId() && window == m_window.internalWinId())
            m_changed();
        return false; // Qt reads it too: that is where it notes the frame
    }

private:
    const QWidget &m_window;
    std::function<void()> m_changed;
};

} // namespace

void TFrmMain::watchFrame()
{
    // After Qt has read the same change.
    m_frameWatch = std::make_unique<FrameWatch>(*this, [this] {
        QMetaObject::invokeMethod(this, &TFrmMain::followFrame, Qt::QueuedConnection);
    });
    QCoreApplication::instance()->installNativeEventFilter(m_frameWatch.get());
}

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
    // An X window manager keeps the window in its own full-screen state, with the screen's bounds, above its
    // panels, and on the way back gives it the bounds it had before; bounds set here first would be the ones
    // it gave back, late (a screen-sized window in a frame). Where no window manager frames the window, the
    // window takes the screen's bounds itself: without a frame they are the client area's. Setting bounds
    // takes a window out of the full-screen state, so the state comes last.
    const bool managerKeepsBounds = QGuiApplication::platformName() == QLatin1String("xcb") && !frameOf(*this).isNull();
    setFrameFlags(*this, windowFlags() | Qt::FramelessWindowHint);
    if (!managerKeepsBounds)
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    setWindowState(Qt::WindowFullScreen);
    m_return = Return::Done;
    // The menu goes, and its Ctrl+Shift+F with it: a hidden menu's shortcuts do not fire.
    MainMenu1->hide();
    IsFullScreen = true;
}

void TFrmMain::RestoreForm()
{
    // A window the window manager had maximised comes back as a normal window with the maximised bounds;
    // but at a scale other than 1 Qt tells an X window manager that the window's size goes in steps of
    // whole window pixels (two screen pixels each way at scale 2), and the maximised bounds, which the
    // window manager chose, need not be such a size: openbox gives a normal window of 3840 x 2130 back as
    // 3840 x 2129. There the window goes back to the window manager's maximised state, which has those bounds
    // to the screen's pixel.
    const bool backToMaximised = m_savedMaximised && keepsScreenPixels(*this);
    setWindowState(backToMaximised ? Qt::WindowMaximized : Qt::WindowNoState);
    setFrameFlags(*this, windowFlags() & ~(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
    if (backToMaximised) {
        m_return = Return::Done;
    } else {
        // At once, for a desktop without a window manager; and again once the window manager has taken the
        // window out of its full-screen state, since until then it may answer bounds with those it had in
        // full screen, or with those it remembers from before.
        RestoreFormSize();
        m_return = Return::AwaitingState;
        m_unmaximiseAsks = 0;
    }
    MainMenu1->show();
    IsFullScreen = false;
}

void TFrmMain::SaveFormSize()
{
    const QRect bounds = windowBounds(*this);
    // The frame comes back with the same flags, but the platform may report it only once the window has
    // been shown with it again; until then the frame it has now is the one to allow for on the way back.
    m_savedFrame = frameOf(*this);
    const QPlatformWindow *platform = platformWindow(*this);
    m_savedScreenBounds = platform ? platform->geometry().marginsAdded(platform->frameMargins()) : QRect();
    m_savedScreenFrame = platform ? platform->frameMargins() : QMargins();
    m_savedMaximised = windowState() & Qt::WindowMaximized;
    SavedTop = bounds.top();
    SavedLeft = bounds.left();
    SavedHeight = bounds.height();
    SavedWidth = bounds.width();
}

// The frame to allow for on the way back: the one the window has now, or, until the desktop frames it again,
// the one it had on entering full screen. A window maximised before full screen had a thinner frame (or
// none) than the normal window that comes back.
QMargins TFrmMain::returnFrame() const
{
    const QMargins frame = frameOf(*this);
    return frame.isNull() ? m_savedFrame : frame;
}

void TFrmMain::RestoreFormSize()
{
    m_appliedFrame = returnFrame();
    setGeometry(QRect(SavedLeft, SavedTop, SavedWidth, SavedHeight).marginsRemoved(m_appliedFrame));
    // The window learns its bounds at once; the platform window then has them to the screen's pixel, where
    // the window's pixels may miss it by one.
    if (keepsScreenPixels(*this) && m_savedScreenBounds.isValid())
        platformWindow(*this)->setGeometry(savedScreenClient());
}

// The saved bounds' client area in the screen's own pixels, for the platform window.
QRect TFrmMain::savedScreenClient() const
{
    const QMargins frame = frameOf(*this).isNull() ? m_savedScreenFrame : platformWindow(*this)->frameMargins();
    return m_savedScreenBounds.marginsRemoved(frame);
}

bool TFrmMain::holdsSavedBounds() const
{
    if (keepsScreenPixels(*this) && m_savedScreenBounds.isValid())
        return platformWindow(*this)->geometry() == savedScreenClient();
    return windowBounds(*this) == QRect(SavedLeft, SavedTop, SavedWidth, SavedHeight);
}

void TFrmMain::windowStateReported()
{
    if (m_return != Return::AwaitingState || !windowHandle())
        return;
    const Qt::WindowStates states = windowHandle()->windowStates();
    // A report of full screen is the window manager catching up with the entry, not yet the return.
    if (states & Qt::WindowFullScreen)
        return;
    // Some window managers maximise a window that comes back as large as the screen; the saved bounds are
    // those of a normal window, so it is asked out of that state too (a few times, not for ever).
    if (states & Qt::WindowMaximized) {
        if (m_unmaximiseAsks++ < 3)
            setWindowState(Qt::WindowNoState);
        return;
    }
    // Given again now that the window manager takes them as a normal window's (until now it may have
    // answered with the bounds it remembers from before full screen). Where the frame is not back yet, it
    // comes back later, and the bounds are checked against it then.
    RestoreFormSize();
    m_return = frameOf(*this).isNull() ? Return::AwaitingFrame : Return::Done;
}

void TFrmMain::followFrame()
{
    // The window's smallest size is that of the whole window: the frame takes its share of the 500.
    const QMargins frame = frameOf(*this);
    setMinimumSize(QSize(500, 500).shrunkBy(frame));
    // Out of full screen as far as the desktop is concerned, the window manager may still place the window
    // as it likes once the frame is back (a Wayland compositor answers with a size of its own), and the frame
    // may not be the one the bounds were given for: the saved bounds win, once.
    if (m_return == Return::AwaitingFrame && !frame.isNull()) {
        m_return = Return::Done;
        if (frame != m_appliedFrame || !holdsSavedBounds())
            RestoreFormSize();
    }
    FormResize();
}
