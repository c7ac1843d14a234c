// Full-screen and hide modes, and keeping the phrase label placed as the window is resized.
#include "mainwindow/frmmain.h"

void TFrmMain::FormKeyUp(QKeyEvent *) {}
void TFrmMain::FormResize() {}
void TFrmMain::FullScreen1Click() {}
void TFrmMain::Button2Click() {}
void TFrmMain::HideAll1Click() {}
void TFrmMain::Button1Click() {}
void TFrmMain::MaximizeForm() {}
void TFrmMain::RestoreForm() {}
void TFrmMain::SaveFormSize() {}
void TFrmMain::RestoreFormSize() {}
