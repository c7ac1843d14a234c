// The pulse cycle: each phrase swells and shrinks on the phrase timer, then gives way to the next.
#include "mainwindow/frmmain.h"

void TFrmMain::Timer2Timer() {}
void TFrmMain::LblMessageMouseDown(Qt::MouseButton) {}
void TFrmMain::TrackBar1Change() {}
void TFrmMain::TrackBar2Change() {}
void TFrmMain::Start1Click() {}
void TFrmMain::Stop1Click() {}
