// Blink and text colour: the phrase flips between white and the chosen colour once a second.
#include "mainwindow/frmmain.h"

#include "phrases/colors.h"

void TFrmMain::TmrBlinkTimer()
{
    // Only the label's colour changes, so only the label's box is repainted.
    LblMessage->setColor(blinkTick(LblMessage->color(), ColorListBox1->selected()));
}

void TFrmMain::CheckBox1Click()
{
    // Switching on starts a full second afresh; switching off leaves the text in whatever colour it has.
    TmrBlink->setEnabled(CheckBox1->isChecked());
}

void TFrmMain::ColorListBox1Click()
{
    LblMessage->setColor(ColorListBox1->selected());
}
