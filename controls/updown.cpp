// The up-down: two classic arrow buttons side by side or one above the other.
#include "controls/updown.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QStyle>
#include <qdrawutil.h>

#include <algorithm>

TUpDown::TUpDown(QWidget *parent) : QWidget(parent)
{
    // Pressing the arrows leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    connect(&m_repeat, &QTimer::timeout, this, &TUpDown::repeatPress);
}

void TUpDown::setOrientation(Qt::Orientation o)
{
    if (o == m_orientation)
        return;
    m_orientation = o;
    update();
}

void TUpDown::setMin(int v)
{
    m_min = v;
}

void TUpDown::setMax(int v)
{
    m_max = v;
}

void TUpDown::setPosition(int v)
{
    m_position = std::clamp(v, std::min(m_min, m_max), std::max(m_min, m_max));
}

void TUpDown::setIncrement(int v)
{
    m_increment = v;
}

void TUpDown::press(TUDBtnType button)
{
    const qint64 step = button == TUDBtnType::btNext ? m_increment : -qint64(m_increment);
    const qint64 lo = std::min(m_min, m_max);
    const qint64 hi = std::max(m_min, m_max);
    // No wrap-around: a step past either end stops at that end.
    const int moved = int(std::clamp(qint64(m_position) + step, lo, hi));
    if (moved == m_position)
        return;
    m_position = moved;
    emit click(button);
}

namespace {

// The two halves: [0] the previous arrow (down or left), [1] the next arrow (up or right).
std::pair<QRect, QRect> halves(const QRect &r, Qt::Orientation o)
{
    if (o == Qt::Vertical) {
        const int h = r.height() / 2;
        const QRect up(r.left(), r.top(), r.width(), h);
        const QRect down(r.left(), r.top() + h, r.width(), r.height() - h);
        return {down, up};
    }
    const int w = r.width() / 2;
    const QRect left(r.left(), r.top(), w, r.height());
    const QRect right(r.left() + w, r.top(), r.width() - w, r.height());
    return {left, right};
}

enum class Arrow { Up, Down, Left, Right };

void drawArrow(QPainter &p, const QRect &box, Arrow arrow, const QColor &color, bool sunken)
{
    // A solid triangle about a third of the button's smaller side, nudged by a pixel when the button is down.
    const int size = std::max(2, std::min(box.width(), box.height()) / 3);
    QPoint c = box.center();
    if (sunken)
        c += QPoint(1, 1);
    QPolygon tri;
    const int half = size / 2;
    switch (arrow) {
    case Arrow::Up:
        tri << QPoint(c.x() - size, c.y() + half) << QPoint(c.x() + size, c.y() + half) << QPoint(c.x(), c.y() - half - 1);
        break;
    case Arrow::Down:
        tri << QPoint(c.x() - size, c.y() - half) << QPoint(c.x() + size, c.y() - half) << QPoint(c.x(), c.y() + half + 1);
        break;
    case Arrow::Left:
        tri << QPoint(c.x() + half, c.y() - size) << QPoint(c.x() + half, c.y() + size) << QPoint(c.x() - half - 1, c.y());
        break;
    case Arrow::Right:
        tri << QPoint(c.x() - half, c.y() - size) << QPoint(c.x() - half, c.y() + size) << QPoint(c.x() + half + 1, c.y());
        break;
    }
    p.setPen(color);
    p.setBrush(color);
    p.drawPolygon(tri);
}

} // namespace

void TUpDown::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const auto [prev, next] = halves(rect(), m_orientation);
    const QColor arrowColor = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    const bool prevDown = m_overPressed && m_pressed == int(TUDBtnType::btPrev);
    const bool nextDown = m_overPressed && m_pressed == int(TUDBtnType::btNext);
    const QBrush face = palette().button();
    qDrawWinButton(&p, prev, palette(), prevDown, &face);
    qDrawWinButton(&p, next, palette(), nextDown, &face);
    const bool vertical = m_orientation == Qt::Vertical;
    drawArrow(p, prev, vertical ? Arrow::Down : Arrow::Left, arrowColor, prevDown);
    drawArrow(p, next, vertical ? Arrow::Up : Arrow::Right, arrowColor, nextDown);
}

int TUpDown::arrowAt(const QPoint &at) const
{
    const auto [prev, next] = halves(rect(), m_orientation);
    if (next.contains(at))
        return int(TUDBtnType::btNext);
    if (prev.contains(at))
        return int(TUDBtnType::btPrev);
    return -1;
}

void TUpDown::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int arrow = arrowAt(event->position().toPoint());
    if (arrow < 0)
        return;
    m_pressed = arrow;
    m_overPressed = true;
    update();
    press(TUDBtnType(arrow));
    // Held down, the arrow presses again after a pause and then at a steady rate, as spin boxes do here.
    m_repeat.start(style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatThreshold, nullptr, this));
}

void TUpDown::repeatPress()
{
    m_repeat.setInterval(style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatRate, nullptr, this));
    if (m_pressed >= 0 && m_overPressed)
        press(TUDBtnType(m_pressed));
}

void TUpDown::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed < 0)
        return;
    // Moved off the arrow it pauses; back on it, it goes on.
    const bool over = arrowAt(event->position().toPoint()) == m_pressed;
    if (over != m_overPressed) {
        m_overPressed = over;
        update();
    }
}

void TUpDown::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    endPress();
}

void TUpDown::hideEvent(QHideEvent *event)
{
    endPress();
    QWidget::hideEvent(event);
}

void TUpDown::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        endPress();
    QWidget::changeEvent(event);
}

void TUpDown::endPress()
{
    m_repeat.stop();
    m_pressed = -1;
    m_overPressed = false;
    update();
}
