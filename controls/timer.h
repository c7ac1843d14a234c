// A timer with an Enabled switch: enabling it, or changing its interval, starts a full interval afresh.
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
        if (on)
            start();
        else
            stop();
    }
};
