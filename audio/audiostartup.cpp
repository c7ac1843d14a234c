// Audio start-up: the engine's version check and output start, and the one audio error report.
#include "audio/audioerror.h"
#include "mainwindow/frmmain.h"

void TFrmMain::AudioStartup()
{
    // 1. The version check: any engine but 2.3 ends the program before the window is shown.
    if (!isAcceptedEngineVersion(BASS_GetVersion())) {
        m_desktop.message(nullptr, Desktop::Box::Version, QStringLiteral("An incorrect version of BASS.DLL was loaded"));
        m_startupSucceeded = false;
        return;
    }
    // 2. Start the output on the default device. Without it the program runs on silently; later audio
    //    calls report their own failures.
    //    The window goes as the owner handle; asking Qt for a native id here would create the platform
    //    window before the window is set up.
    if (!BASS_Init(-1, 44100, 0, static_cast<QWidget *>(this), nullptr))
        ShowAudioError(QStringLiteral("Error initializing audio!"));
}

void TFrmMain::ShowAudioError(const QString &text)
{
    const int code = BASS_ErrorGetCode();
    m_desktop.message(this, Desktop::Box::AudioError, audioErrorText(text, code));
}
