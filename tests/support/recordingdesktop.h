// A desktop for tests: records every box, dialog and "open" the window asks for, and scripts the answers.
#pragma once

#include "mainwindow/desktop.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <deque>

class RecordingDesktop : public Desktop
{
public:
    struct Shown
    {
        QWidget *owner;
        Box box;
        QString text;
    };

    void message(QWidget *owner, Box box, const QString &text) override { messages.append({owner, box, text}); }

    std::optional<QByteArray> chooseFile(QWidget *owner, const QString &filter) override
    {
        Q_UNUSED(owner);
        filters.append(filter);
        if (answers.empty())
            return std::nullopt; // cancelled
        std::optional<QByteArray> answer = answers.front();
        answers.pop_front();
        return answer;
    }

    void openUrl(QWidget *owner, const QUrl &url) override
    {
        Q_UNUSED(owner);
        openedUrls.append(url);
    }

    void openPath(QWidget *owner, const QByteArray &path) override
    {
        Q_UNUSED(owner);
        openedPaths.append(path);
    }

    QStringList texts() const
    {
        QStringList t;
        for (const Shown &m : messages)
            t << m.text;
        return t;
    }

    QList<Shown> messages;
    QStringList filters;
    std::deque<std::optional<QByteArray>> answers; // what the open-file dialog returns next; empty: cancel
    QList<QUrl> openedUrls;        // web addresses
    QList<QByteArray> openedPaths; // files and folders, as the exact bytes of their paths
};
