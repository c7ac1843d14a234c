// A single-choice list whose "click" is the user choosing a line, by mouse or keyboard, never a change from code.
#pragma once

#include "controls/listbox.h"

class TChoiceListBox : public TListBox
{
    Q_OBJECT
public:
    explicit TChoiceListBox(QWidget *parent = nullptr);

    // The selected line, -1 for none (the current line may be set without being selected). Setting it from
    // code reports no click.
    int itemIndex() const;
    void setItemIndex(int index);

signals:
    void click(); // the user chose a line, by mouse or keyboard

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // Arrow, page and home/end keys: a move to another line is the user's choice.
    void keyPressEvent(QKeyEvent *event) override;
};
