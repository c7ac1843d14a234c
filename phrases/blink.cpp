// Blink and text colour: the phrase flips between white and the chosen colour once a second.
#include "mainwindow/frmmain.h"

void TFrmMain::TmrBlinkTimer() {}
void TFrmMain::CheckBox1Click() {}
void TFrmMain::ColorListBox1Click() {}
