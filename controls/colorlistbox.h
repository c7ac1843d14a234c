// A single-choice list of colours, each line a swatch and the colour's name.
#pragma once

#include "controls/choicelistbox.h"
#include "phrases/colors.h"

#include <QVector>

class TColorListBox : public TChoiceListBox
{
    Q_OBJECT
public:
    explicit TColorListBox(QWidget *parent = nullptr);

    // Replaces the lines; the first line becomes current.
    void setEntries(const QVector<ColorEntry> &entries);

    // The colour of the current line (clBlack when there is none).
    TColor selected() const;
    TColor colorAt(int index) const;

    // Height of one line in pixels.
    static constexpr int lineHeight = 16;
};
