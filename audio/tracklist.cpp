// The track list: adding, playing, stopping, volume and position of audio tracks.
#include "mainwindow/frmmain.h"

void TFrmMain::Button15Click() {}
void TFrmMain::Button3Click() {}
void TFrmMain::Button12Click() {}
void TFrmMain::UpDown1Click(TUDBtnType) {}
void TFrmMain::UpDown2Click(TUDBtnType) {}
void TFrmMain::AggiungiBrano() {}
void TFrmMain::ApplyVolume(quint8) {}
int TFrmMain::GetPositionSeconds() { return 0; }
void TFrmMain::SeekToSeconds(int) {}
