// A single-selection list of lines of one fixed height, whose chosen line the user cannot take away.
#pragma once

#include <QListWidget>

class TListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit TListBox(QWidget *parent = nullptr);

    // Height of one line in pixels, whatever the font; 13 unless set.
    int itemHeight() const { return m_itemHeight; }
    void setItemHeight(int pixels);

protected:
    // Only a left press on a line chooses it: a right press (which opens the list's popup menu, if it has one)
    // and a press below the last line leave the selection as it is.
    void mousePressEvent(QMouseEvent *event) override;
    // Ctrl+click and Ctrl+Space on the chosen line choose it again rather than leave the list with no line.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;

private:
    int m_itemHeight = 13;
};
