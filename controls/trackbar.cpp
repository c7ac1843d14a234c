// The slider: its arrow keys, and the change notifications it sends besides the moves of its position.
#include "controls/trackbar.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace {

bool isSliderKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

} // namespace

TTrackBar::TTrackBar(QWidget *parent) : QSlider(parent)
{
    // Every move of the position is a notification of its own.
    connect(this, &QSlider::valueChanged, this, &TTrackBar::change);
}

void TTrackBar::keyPressEvent(QKeyEvent *event)
{
    if (!isSliderKey(event->key())) {
        QSlider::keyPressEvent(event);
        return;
    }
    const int before = value();
    if (event->key() == Qt::Key_Left) {
        triggerAction(SliderSingleStepSub);
        event->accept();
    } else if (event->key() == Qt::Key_Right) {
        triggerAction(SliderSingleStepAdd);
        event->accept();
    } else {
        QSlider::keyPressEvent(event);
    }
    // A step that finds the thumb at the end of the range moves nothing, yet it is still notified.
    if (value() == before)
        emit change();
}

void TTrackBar::keyReleaseEvent(QKeyEvent *event)
{
    if (isSliderKey(event->key()) && !event->isAutoRepeat())
        emit change(); // the end of the key press
    QSlider::keyReleaseEvent(event); // the window still sees the key go up
}

void TTrackBar::mousePressEvent(QMouseEvent *event)
{
    QSlider::mousePressEvent(event);
    if (event->isAccepted())
        m_mouseHeld = true;
}

void TTrackBar::mouseReleaseEvent(QMouseEvent *event)
{
    QSlider::mouseReleaseEvent(event);
    if (m_mouseHeld && event->buttons() == Qt::NoButton) {
        m_mouseHeld = false;
        emit change(); // the end of the press or drag, moved or not
    }
}
