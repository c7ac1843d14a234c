// A list of small glyphs, filled from resource files, that menus take their icons from.
#pragma once

#include <QIcon>
#include <QObject>
#include <QStringList>

class TImageList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList files READ files WRITE setFiles)
public:
    explicit TImageList(QObject *parent = nullptr) : QObject(parent) {}

    QStringList files() const { return m_files; }
    void setFiles(const QStringList &files) { m_files = files; }

    int count() const { return int(m_files.size()); }
    QIcon icon(int index) const { return QIcon(m_files.value(index)); }

private:
    QStringList m_files;
};
