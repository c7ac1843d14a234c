// The application object: its title, look and hint timing, and the standard error box for failures no
// handler caught.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <functional>
#include <memory>

class Desktop;
class TFrmMain;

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

// Start-up: failures that no handler caught are shown through the desktop from here on (the start-up boxes
// run event loops of their own), then the main window is made on the folder given (empty: the program's own).
// Returns no window when start-up found the wrong audio library: the program then ends without one.
std::unique_ptr<TFrmMain> startZenthra(TApplication &app, Desktop &desktop, const QByteArray &appFolder = {});
