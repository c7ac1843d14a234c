// Two arrow buttons that move a position within a range by a step, without wrapping around; an arrow held
// down repeats its press.
#pragma once

#include <QTimer>
#include <QWidget>

enum class TUDBtnType { btNext, btPrev }; // up or right arrow; down or left arrow

class TUpDown : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(Qt::Orientation orientation READ orientation WRITE setOrientation)
    Q_PROPERTY(int min READ min WRITE setMin)
    Q_PROPERTY(int max READ max WRITE setMax)
    Q_PROPERTY(int position READ position WRITE setPosition)
    Q_PROPERTY(int increment READ increment WRITE setIncrement)
public:
    explicit TUpDown(QWidget *parent = nullptr);

    Qt::Orientation orientation() const { return m_orientation; }
    void setOrientation(Qt::Orientation o);
    int min() const { return m_min; }
    void setMin(int v);
    int max() const { return m_max; }
    void setMax(int v);
    int position() const { return m_position; }
    void setPosition(int v);
    int increment() const { return m_increment; }
    void setIncrement(int v);

    // Presses the arrow as a user would: moves the position and reports a click only when it moved.
    void press(TUDBtnType button);

signals:
    void click(TUDBtnType button);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int arrowAt(const QPoint &at) const; // TUDBtnType as int, -1 for neither
    void repeatPress();
    void endPress();

    Qt::Orientation m_orientation = Qt::Vertical;
    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
    int m_increment = 1;
    int m_pressed = -1; // which arrow is held down, for drawing it sunken
    bool m_overPressed = false; // the pointer is over the arrow held down: only then does it repeat
    QTimer m_repeat;
};
