// audioerror.h: the audio start-up's rules with no widget: which engine version is accepted, and the audio error text.
#pragma once

#include "audio/engine/audioengine.h"

#include <QString>

// True when the engine's version has major.minor 2.3 in its high 16 bits; the revision below does not matter.
bool isAcceptedEngineVersion(DWORD version);

// The text of an audio error box: the text, CR LF, then "(Error code: " and the code as a signed decimal
// number, then ")".
QString audioErrorText(const QString &text, int code);
