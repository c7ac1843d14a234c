// A single-choice list of colours, each line a swatch and the colour's name.
#pragma once

#include "phrases/colors.h"

#include <QListWidget>
#include <QVector>

class TColorListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit TColorListBox(QWidget *parent = nullptr);

    // Replaces the lines; the first line becomes current.
    void setEntries(const QVector<ColorEntry> &entries);

    int itemIndex() const;
    void setItemIndex(int index); // from code: no click reported

    // The colour of the current line (clBlack when there is none).
    TColor selected() const;
    TColor colorAt(int index) const;

    // Height of one line in pixels.
    static constexpr int lineHeight = 16;

signals:
    void click(); // the user chose a line, by mouse or keyboard

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
