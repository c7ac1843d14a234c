// audioerror.cpp: the engine version test and the audio error text.
#include "audio/audioerror.h"

bool isAcceptedEngineVersion(DWORD version)
{
    return (version >> 16) == 0x0203;
}

QString audioErrorText(const QString &text, int code)
{
    return text + QStringLiteral("\r\n(Error code: ") + QString::number(code) + QLatin1Char(')');
}
