// The track list: adding, playing, stopping, volume and position of audio tracks.
#include "mainwindow/frmmain.h"

#include "audio/transport.h"
#include "controls/ansitext.h"

#include <QListWidget>

namespace {

// The line of the track list the buttons act on, or -1 when none is selected. Only a selected line counts:
// the list's keyboard cursor alone chooses nothing.
int selectedLine(const QListWidget *list)
{
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

// The stream of the selected line; 0, which every engine call refuses, when none is selected.
DWORD selectedStream(const QListWidget *list, const std::vector<DWORD> &streams)
{
    const int line = selectedLine(list);
    return line >= 0 && static_cast<size_t>(line) < streams.size() ? streams[static_cast<size_t>(line)] : 0;
}

// Opens a file stream of `path` into the next free slot of the table, which grows as the list does, so a
// track after the 129th is stored like the first.
DWORD createStreamInto(std::vector<DWORD> &streams, int freeSlot, const QByteArray &path)
{
    if (streams.size() <= static_cast<size_t>(freeSlot))
        streams.resize(static_cast<size_t>(freeSlot) + 1);
    const DWORD handle = BASS_StreamCreateFile(FALSE, path.constData(), 0, 0, 0);
    streams[static_cast<size_t>(freeSlot)] = handle;
    return handle;
}

} // namespace

void TFrmMain::Button15Click()
{
    const std::optional<QByteArray> path = OpenDialog2->execute(m_desktop, this);
    if (!path)
        return;
    if (createStreamInto(Streams, StreamCount, *path) == 0) {
        // The zero left in the free slot is overwritten by the next add.
        ShowAudioError(QStringLiteral("Error creating stream!"));
        return;
    }
    // The new track waits unselected and silent until the user picks it and presses Play.
    ListBox3->addItem(ansiToDisplay(*path));
    ++StreamCount;
}

void TFrmMain::AggiungiBrano()
{
    const QByteArray path = AppFolder + "sounds" + "/sample.mp3";
    // A missing or unreadable start-up track is not worth a message: the program simply starts in silence.
    if (createStreamInto(Streams, StreamCount, path) == 0)
        return;
    ListBox3->addItem(ansiToDisplay(path));
    ++StreamCount;
    ListBox3->setCurrentRow(0);
    if (selectedLine(ListBox3) >= 0 && !BASS_ChannelPlay(selectedStream(ListBox3, Streams), FALSE))
        ShowAudioError(QStringLiteral("Error playing stream!"));
}

void TFrmMain::Button3Click()
{
    if (selectedLine(ListBox3) < 0)
        return;
    // Goes on from where the track was stopped; the other tracks keep playing.
    if (!BASS_ChannelPlay(selectedStream(ListBox3, Streams), FALSE))
        ShowAudioError(QStringLiteral("Error playing stream!"));
}

void TFrmMain::Button12Click()
{
    if (selectedLine(ListBox3) < 0)
        return;
    BASS_ChannelStop(selectedStream(ListBox3, Streams));
}

// The up-down reports a press only when its position moved, so the volume changes only then, and the
// position 80 it starts from reaches the engine only with the first press.
void TFrmMain::UpDown1Click(TUDBtnType)
{
    ApplyVolume(static_cast<quint8>(UpDown1->position()));
}

// The up-down's own value (0 to 100 by tens) only limits how many presses in a row take effect; the
// program never reads it.
void TFrmMain::UpDown2Click(TUDBtnType button)
{
    if (selectedLine(ListBox3) < 0)
        return;
    SeekToSeconds(positionTarget(GetPositionSeconds(), button == TUDBtnType::btNext));
}

void TFrmMain::ApplyVolume(quint8 volume)
{
    BASS_SetVolume(volume);
}

int TFrmMain::GetPositionSeconds()
{
    const DWORD stream = selectedStream(ListBox3, Streams);
    return wholeSeconds(BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream)));
}

// Neither call is checked: a target before the start or past the end is the engine's to refuse, silently.
void TFrmMain::SeekToSeconds(int seconds)
{
    const DWORD stream = selectedStream(ListBox3, Streams);
    BASS_ChannelSetPosition(stream, BASS_ChannelSeconds2Bytes(stream, static_cast<float>(seconds)));
}
