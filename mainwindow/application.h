// The application object: its title, look and hint timing, and the standard error box for failures no
// handler caught.
#pragma once

#include <QApplication>
#include <functional>

class TApplication : public QApplication
{
public:
    TApplication(int &argc, char **argv);

    // Receives the message of an exception that escaped an event handler; the program then runs on.
    void setExceptionHandler(std::function<void(const QString &)> handler) { m_exceptionHandler = std::move(handler); }

    bool notify(QObject *receiver, QEvent *event) override;

private:
    std::function<void(const QString &)> m_exceptionHandler;
};

// Title "Zenthra", the classic unthemed style, the fonts of the stored layout, hints shown after half a
// second and hidden after two and a half. Called for the real program and for tests alike.
void setUpApplication(QApplication &app);
