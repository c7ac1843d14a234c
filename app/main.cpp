// Zenthra's entry: the application, its main window, and the event loop.
#include "mainwindow/application.h"
#include "mainwindow/desktop.h"
#include "mainwindow/frmmain.h"

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    setUpApplication(app);

    QtDesktop desktop;
    const std::unique_ptr<TFrmMain> FrmMain = startZenthra(app, desktop);
    if (!FrmMain)
        return 1; // the wrong audio library: the message was shown, the window never is

    FrmMain->show();
    return app.exec();
}
