// Audio start-up: the engine's version check and output start, and the one audio error report.
#include "mainwindow/frmmain.h"

void TFrmMain::AudioStartup() {}
void TFrmMain::ShowAudioError(const QString &) {}
