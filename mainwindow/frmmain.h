// The main window TFrmMain: every control, menu and timer, the program's state, and all event handlers.
//
// How the pieces talk: the stored layout (frmmain.ui) creates the controls as fields of this class; the
// constructor runs the start-up sequence and wires each control's event to its handler in one table.
// Handlers meet only through the fields below: the phrase lists fill MessageList, the pulse cycle reads it on
// every Timer2 tick and sets LblMessage's text and size, the blink sets LblMessage's colour, the screen modes
// set its width and top, and the track list keeps the engine's stream handles in Streams.
#pragma once

#include "audio/engine/audioengine.h"
#include "mainwindow/desktop.h"
#include "phrases/phrasefile.h"
#include "ui_frmmain.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <memory>
#include <vector>

class QAbstractNativeEventFilter;

class TFrmMain : public QMainWindow, private Ui::TFrmMain
{
    Q_OBJECT
public:
    // appFolder: the folder the data folders lie in, ending in '/'. When empty, the executable's folder, or
    // the user's own folder when the program is installed where the user cannot write (programfolder.h).
    explicit TFrmMain(Desktop &desktop, const QByteArray &appFolder = {}, QWidget *parent = nullptr);
    ~TFrmMain() override;

    // False when start-up found a wrong audio library version: the program must end without showing
    // the window.
    bool startupSucceeded() const { return m_startupSucceeded; }

    // Shows an exception that no handler caught in the standard error box; the program runs on.
    void showException(const QString &message);

    // --- start-up and commands (mainwindow/frmmain.cpp)
    void FormCreate();
    void BtnHelpClick();
    void About1Click();
    void Donationtoauthor1Click();
    void Exit1Click();

    // --- full-screen and hide modes (mainwindow/screenmodes.cpp)
    void FormKeyUp(QKeyEvent *event);
    void FormResize();
    void FullScreen1Click();
    void Button2Click();
    void HideAll1Click();
    void Button1Click();
    void MaximizeForm();
    void RestoreForm();
    void SaveFormSize();
    void RestoreFormSize();

    // --- phrase lists (phrases/phraselists.cpp)
    void LoadFirstMessageList();
    void FileListBox1Click();
    void FileListBox1DblClick();
    void Edit1Click();
    void OpenFolder2Click();

    // --- pulse cycle (phrases/pulsecycle.cpp)
    void Timer2Timer();
    void LblMessageMouseDown(Qt::MouseButton button);
    void TrackBar1Change();
    void TrackBar2Change();
    void Start1Click();
    void Stop1Click();

    // --- blink and text colour (phrases/blink.cpp)
    void TmrBlinkTimer();
    void CheckBox1Click();
    void ColorListBox1Click();

    // --- backdrop pictures (backdrop/backdrop.cpp)
    void FlbImagesClick();
    void FlbImagesDblClick();
    void OpenFolder1Click();

    // --- audio start-up and error report (audio/audiostartup.cpp)
    void AudioStartup(); // the version check, which can end start-up, then starting the output
    void ShowAudioError(const QString &text);

    // --- track list and transport (audio/tracklist.cpp)
    void Button15Click();
    void Button3Click();
    void Button12Click();
    void UpDown1Click(TUDBtnType button);
    void UpDown2Click(TUDBtnType button);
    void AggiungiBrano();

    // The program's state, after the controls. Tests read it; only handlers change it.
    std::vector<DWORD> Streams; // one stream per line of ListBox3; grows with the list
    int StreamCount = 0;
    PhraseList MessageList;        // the phrases of the current list, bytes as read from the file
    QByteArray AppFolder;          // the folder of messages/, images/ and sounds/, ending in '/'
    int TickCount = 0;
    int PhraseIndex = 0;
    int MaxRepetitions = 15;
    int FontSize = 10;
    bool IsFullScreen = false;
    int SavedTop = 0;
    int SavedLeft = 0;
    int SavedHeight = 0;
    int SavedWidth = 0;

    Desktop &desktop() const { return m_desktop; }

protected:
    void keyReleaseEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void connectEvents();
    // --- screenmodes.cpp
    void followFrame();         // the frame became known or changed
    void watchFrame();          // calls followFrame when the window manager may have changed the frame
    void windowStateReported(); // the desktop reported the window's state (full screen, maximised, normal)
    bool holdsSavedBounds() const; // the window lies where SaveFormSize found it
    QMargins returnFrame() const;
    QRect savedScreenClient() const;
    void openInDesktop(const QByteArray &path);

    void ApplyVolume(quint8 volume);
    int GetPositionSeconds();
    void SeekToSeconds(int seconds);

    Desktop &m_desktop;
    bool m_startupSucceeded = true;
    QString m_folderProblem;  // why the user's own folder could not be had; shown at start-up
    QMargins m_savedFrame;     // the frame the window had on entering full screen (screenmodes.cpp)
    QRect m_savedScreenBounds; // its bounds with that frame then, in the screen's own pixels
    QMargins m_savedScreenFrame;
    bool m_savedMaximised = false; // the window manager had maximised it then
    QMargins m_appliedFrame;   // the frame RestoreFormSize last allowed for
    // The way back from full screen: the desktop has yet to report the window out of its full-screen state,
    // then the frame has yet to come back; at each the saved bounds are given again.
    enum class Return { Done, AwaitingState, AwaitingFrame };
    Return m_return = Return::Done;
    int m_unmaximiseAsks = 0;
    std::unique_ptr<QAbstractNativeEventFilter> m_frameWatch; // the X server's word on the window (screenmodes.cpp)
};
