// The real desktop: message boxes, the open-file dialog and the desktop's "open" action.
#include "mainwindow/desktop.h"
#include "platform/filenames.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QPushButton>
#include <QSettings>

#include <algorithm>

namespace {

// The standard message dialog breaks its text into lines no wider than half the screen. Qt's box breaks at
// a fixed width of its own (about 440 pixels whatever the screen), unless its label asks for more: the label
// asks for the width of the text broken at half the screen, and the box breaks it there.
void breakAtHalfTheScreen(QMessageBox &box, const QString &text, const QWidget *owner)
{
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    const QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!label || !screen)
        return;
    const int half = screen->geometry().width() / 2;
    const QRect lines = label->fontMetrics().boundingRect(QRect(0, 0, half, 1 << 20), Qt::TextWordWrap, text);
    label->setMinimumWidth(std::min(half, lines.width() + 1));
}

} // namespace

void Desktop::showFailure(const QString &message)
{
    QString text = message;
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        text += QLatin1Char('.');
    // The standard error box belongs to no window: it is centred on the screen.
    this->message(nullptr, Box::Error, text);
}

void QtDesktop::message(QWidget *owner, Box box, const QString &text)
{
    // Boxes without a caption of their own get this one, as the desktop would give them.
    const QString defaultCaption = QStringLiteral("Error");
    QMessageBox mb;
    mb.setText(text);
    mb.setTextFormat(Qt::PlainText);
    switch (box) {
    case Box::Help:
        // Centred on the screen, so not parented to the window; modal for the whole program.
        mb.setWindowTitle(QCoreApplication::applicationName());
        mb.setIcon(QMessageBox::NoIcon);
        mb.setWindowModality(Qt::ApplicationModal);
        breakAtHalfTheScreen(mb, text, owner);
        break;
    case Box::Error:
        mb.setWindowTitle(QCoreApplication::applicationName());
        mb.setIcon(QMessageBox::Critical);
        mb.setWindowModality(Qt::ApplicationModal);
        break;
    case Box::AudioError:
        mb.setParent(owner, Qt::Dialog);
        mb.setWindowTitle(defaultCaption);
        mb.setIcon(QMessageBox::NoIcon);
        mb.setWindowModality(Qt::WindowModal);
        break;
    case Box::Version:
        mb.setWindowTitle(defaultCaption);
        mb.setIcon(QMessageBox::Critical);
        mb.setWindowModality(Qt::ApplicationModal);
        break;
    }
    QPushButton *ok = mb.addButton(QMessageBox::Ok);
    mb.setDefaultButton(ok); // Enter
    mb.setEscapeButton(ok);  // Escape
    mb.exec();
}

std::optional<QByteArray> QtDesktop::chooseFile(QWidget *owner, const QString &filter)
{
    // The program keeps nothing between runs. Qt's own dialog reads and writes its folder history, side bar
    // and view in the user's settings as it opens and closes: those settings are sent to a folder that
    // cannot exist, so they are neither read nor written. They are kept as files, whose folder a path
    // sets: on Windows the native settings are the registry, which no path steers. The desktop's dialog
    // would keep its own, so Qt's is the one shown.
    const QString nowhere = zenthra::folderThatCannotExist();
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
    QFileDialog dialog(owner);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile); // the chosen file need not exist
    dialog.setNameFilter(filter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return zenthra::fileNameBytes(dialog.selectedFiles().constFirst());
}

void QtDesktop::openUrl(QWidget *owner, const QUrl &url)
{
    Q_UNUSED(owner);
    QDesktopServices::openUrl(url);
}

void QtDesktop::openPath(QWidget *owner, const QByteArray &path)
{
    Q_UNUSED(owner);
    // Qt's own opener takes the path as text and would lose bytes that are not valid text, so the
    // desktop's opener is given the path's bytes as they are.
    zenthra::platform::openWithDesktop(path.constData());
}
