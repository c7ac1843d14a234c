// The application object: title, style, fonts, hint timing and the standard error box.
#include "mainwindow/application.h"

#include "mainwindow/desktop.h"
#include "mainwindow/frmmain.h"
#include "resources/resources.h"

#include <QFont>
#include <QHelpEvent>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QToolTip>
#include <exception>

namespace {

constexpr int hintShowDelayMs = 500;
constexpr int hintHideDelayMs = 2500;

// Hints come up half a second after the pointer rests on a control.
class HintTimingStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return hintShowDelayMs;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// ... and go away two and a half seconds later, however long their text.
class HintHider : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        const QString tip = widget->toolTip();
        if (tip.isEmpty())
            return false;
        auto *help = static_cast<QHelpEvent *>(event);
        QToolTip::showText(help->globalPos(), tip, widget, QRect(), hintHideDelayMs);
        return true;
    }
};

} // namespace

TApplication::TApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        if (m_exceptionHandler)
            m_exceptionHandler(QString::fromUtf8(e.what()));
    } catch (...) {
        if (m_exceptionHandler)
            m_exceptionHandler(QStringLiteral("An unexpected error occurred"));
    }
    return false;
}

void setUpApplication(QApplication &app)
{
    initZenthraResources();
    QCoreApplication::setApplicationName(QStringLiteral("Zenthra"));
    // Lets desktops match the window to the installed menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(ZENTHRA_APP_ID));
    // The layout's faces, resolved to the metric-compatible ones installed with the program.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"));
    app.setStyle(new HintTimingStyle(QStyleFactory::create(QStringLiteral("Windows"))));
    app.installEventFilter(new HintHider(&app));
    app.setWindowIcon(zenthraWindowIcon());
}

std::unique_ptr<TFrmMain> startZenthra(TApplication &app, Desktop &desktop, const QByteArray &appFolder)
{
    app.setExceptionHandler([&desktop](const QString &message) { desktop.showFailure(message); });
    auto window = std::make_unique<TFrmMain>(desktop, appFolder);
    if (!window->startupSucceeded())
        return nullptr;
    return window;
}
