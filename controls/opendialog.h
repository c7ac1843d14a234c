// The open-file dialog component: its filter in the "Name|patterns|Name|patterns" form, run through the desktop.
#pragma once

#include "mainwindow/desktop.h"

#include <QObject>
#include <QString>
#include <optional>

class TOpenDialog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString filter READ filter WRITE setFilter)
public:
    explicit TOpenDialog(QObject *parent = nullptr) : QObject(parent) {}

    QString filter() const { return m_filter; }
    void setFilter(const QString &filter) { m_filter = filter; }

    // Shows the dialog; the chosen path, or nothing when the user cancelled.
    std::optional<QByteArray> execute(Desktop &desktop, QWidget *owner) const;

private:
    QString m_filter;
};

// "Streamable files (wav/ogg/mp3)|*.wav;*.mp3;*.ogg|All files|*.*" in the form Qt's dialogs take:
// "Streamable files (wav/ogg/mp3) (*.wav *.mp3 *.ogg);;All files (*)". The first pair stays first, so it
// is the one preselected.
QString qtFileDialogFilter(const QString &filter);
