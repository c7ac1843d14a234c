// Phrase lists: the file list of the messages folder and loading a list into MessageList.
#include "mainwindow/frmmain.h"

#include "controls/ansitext.h"
#include "phrases/phrasefile.h"

#include <stdexcept>

namespace {

QByteArray messagesFolder(const QByteArray &appFolder)
{
    return appFolder + "messages/";
}

} // namespace

// Start-up: the alphabetically first file becomes the current line and is loaded. A failure is not caught
// here: start-up shows it.
void TFrmMain::LoadFirstMessageList()
{
    FileListBox1->setItemIndex(0); // selected from code: no click
    if (FileListBox1->itemIndex() < 0)
        throw std::runtime_error("There is no phrase list in the folder " + ansiToDisplay(messagesFolder(AppFolder)).toStdString());
    MessageList = readPhraseFile(messagesFolder(AppFolder) + FileListBox1->fileName());
}

// The user chose a list. The cycle's place is kept: the new list shows from the current index on. A list
// that cannot be read leaves the phrases as they were.
void TFrmMain::FileListBox1Click()
{
    try {
        const QByteArray name = FileListBox1->fileName();
        if (name.isEmpty())
            return;
        MessageList = readPhraseFile(messagesFolder(AppFolder) + name);
    } catch (...) {
    }
}

// Opens the current list in the desktop's editor for it. The path goes to the desktop as it is, so any
// file name opens that file and nothing else.
void TFrmMain::FileListBox1DblClick()
{
    try {
        const QByteArray name = FileListBox1->fileName();
        if (name.isEmpty())
            return; // no current line: nothing to open
        openInDesktop(messagesFolder(AppFolder) + name);
    } catch (...) {
    }
}

void TFrmMain::Edit1Click()
{
    FileListBox1DblClick();
}

void TFrmMain::OpenFolder2Click()
{
    try {
        openInDesktop(messagesFolder(AppFolder));
    } catch (...) {
    }
}
