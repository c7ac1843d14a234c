// Phrase lists: the file list of the messages folder and loading a list into MessageList.
#include "mainwindow/frmmain.h"

void TFrmMain::LoadFirstMessageList() {}
void TFrmMain::FileListBox1Click() {}
void TFrmMain::FileListBox1DblClick() {}
void TFrmMain::Edit1Click() {}
void TFrmMain::OpenFolder2Click() {}
