// A list of one folder's ordinary files by bare name, read once when the list is pointed at the folder.
#pragma once

#include "controls/choicelistbox.h"

#include <QByteArray>
#include <QString>
#include <functional>

class QMenu;

class TFileListBox : public TChoiceListBox
{
    Q_OBJECT
public:
    explicit TFileListBox(QWidget *parent = nullptr);

    // Reads the folder's ordinary files (no hidden files, no sub-folders, nothing that is not a regular
    // file), sorted as the user's language sorts names, without regard to letter case. Throws
    // std::runtime_error with a message naming the folder when it does not exist or cannot be read; the list
    // is then left empty.
    void setDirectory(const QByteArray &folder);
    QByteArray directory() const { return m_directory; }

    // The current line's file name as the bytes of the folder entry; empty when no line is current.
    QByteArray fileName() const;

    // Shown on a right press, which does not change the current line.
    void setPopupMenu(QMenu *menu) { m_popupMenu = menu; }
    QMenu *popupMenu() const { return m_popupMenu; }

    // Letters typed less than this many milliseconds apart add up to one prefix.
    static constexpr int typeAheadMs = 500;

    // The clock type-ahead measures with, in milliseconds; tests give their own so they need not wait.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock) { m_clock = std::move(clock); }

signals:
    void dblClick(); // the user double-clicked the list, on a line or not

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // Letters go to type-ahead; other keys move the selection as in any choice list.
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void typeAhead(const QString &text);

    QByteArray m_directory;
    QMenu *m_popupMenu = nullptr;
    QString m_typed;
    qint64 m_lastKeyMs = 0;
    Clock m_clock;
};
