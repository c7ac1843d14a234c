// A slider whose change event comes for every notification: each step, and the end of each key press or drag.
#pragma once

#include <QSlider>

class TTrackBar : public QSlider
{
    Q_OBJECT
public:
    explicit TTrackBar(QWidget *parent = nullptr);

signals:
    // The slider notified a change: a step by key, page click or drag (even one that found the thumb
    // already at the end of the range), the release of a slider key, the end of a press or drag with the
    // mouse, or a position set from code. The position may be the same as before.
    void change();

protected:
    // Left and Up move the thumb towards the minimum, Right and Down towards the maximum, whichever way the
    // slider stands.
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_mouseHeld = false; // a press on the thumb or in the channel is under way
};
