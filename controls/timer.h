// A timer with an Enabled switch: enabling a stopped timer, or giving a running one a new interval, starts a
// full interval afresh; enabling a running timer, or giving it the interval it has, changes nothing.
#pragma once

#include <QTimer>

class TTimer : public QTimer
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled)
public:
    explicit TTimer(QObject *parent = nullptr) : QTimer(parent) {}

    bool enabled() const { return isActive(); }
    void setEnabled(bool on)
    {
        if (on == isActive())
            return;
        if (on)
            start();
        else
            stop();
    }

    // Hides QTimer::setInterval, which restarts a running timer even for the interval it already has.
    void setInterval(int ms)
    {
        if (ms != interval())
            QTimer::setInterval(ms);
    }
};
