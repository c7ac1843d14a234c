// The one seam to the outside world: message boxes, the open-file dialog and the desktop's "open" action.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

class QWidget;

class Desktop
{
public:
    enum class Box {
        Help,       // the standard message dialog: application title, no icon, one OK
        Error,      // the standard error box: application title, error icon, one OK
        AudioError, // owned by the window, default caption, no icon, one OK
        Version,    // no owner, default caption, error icon, one OK
    };

    virtual ~Desktop() = default;

    // Shows a modal box and returns when it is closed.
    virtual void message(QWidget *owner, Box box, const QString &text) = 0;

    // Shows a failure's message in the standard error box, closed with a full stop where it ends in a
    // letter or digit (not after ")" or "!").
    void showFailure(const QString &message);

    // Runs an open-file dialog with a filter in Qt's form ("Name (*.a *.b);;..."). Returns the chosen
    // path as 8-bit file name bytes, or nothing when the user cancels. The file need not exist.
    virtual std::optional<QByteArray> chooseFile(QWidget *owner, const QString &filter) = 0;

    // Asks the desktop to open a web address with the user's browser. The result is ignored.
    virtual void openUrl(QWidget *owner, const QUrl &url) = 0;

    // Asks the desktop to open a file or folder with its associated program. The path (8-bit file name
    // bytes, any bytes at all) goes to the desktop's opener as one argument, never through a shell command
    // line, so it opens that file and nothing else. The result is ignored.
    virtual void openPath(QWidget *owner, const QByteArray &path) = 0;
};

// The real desktop: QMessageBox, QFileDialog and QDesktopServices.
class QtDesktop : public Desktop
{
public:
    void message(QWidget *owner, Box box, const QString &text) override;
    std::optional<QByteArray> chooseFile(QWidget *owner, const QString &filter) override;
    void openUrl(QWidget *owner, const QUrl &url) override;
    void openPath(QWidget *owner, const QByteArray &path) override;
};
