// A temporary application folder with messages/, images/ and sounds/ for building the real window on.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class AppFolder
{
public:
    enum Folders { Messages = 1, Images = 2, Sounds = 4, All = 7 };

    explicit AppFolder(int folders = All)
    {
        if (folders & Messages)
            QDir(m_dir.path()).mkdir(QStringLiteral("messages"));
        if (folders & Images)
            QDir(m_dir.path()).mkdir(QStringLiteral("images"));
        if (folders & Sounds)
            QDir(m_dir.path()).mkdir(QStringLiteral("sounds"));
    }

    // The folder as the window takes it: 8-bit bytes ending in '/'.
    QByteArray path() const { return QFile::encodeName(m_dir.path()) + '/'; }

    // Writes a file under the folder, e.g. write("messages/a.txt", "one\ntwo\n").
    QByteArray write(const QByteArray &relative, const QByteArray &content) const
    {
        const QByteArray full = path() + relative;
        QFile f(QFile::decodeName(full));
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", full.constData());
        f.write(content);
        return full;
    }

private:
    QTemporaryDir m_dir;
};
