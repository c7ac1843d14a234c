// The pulse cycle: each phrase swells and shrinks on the phrase timer, then gives way to the next.
#include "mainwindow/frmmain.h"

#include "controls/ansitext.h"
#include "phrases/pulse.h"

namespace {

PulseState pulseStateOf(const TFrmMain &w)
{
    return {w.TickCount, w.PhraseIndex, w.MaxRepetitions, w.FontSize};
}

// The text of the phrase last shown, kept with the phrase it came from: the caption is written on every
// tick, and decoding a long phrase again each time would cost every tick its length. Holding the phrase
// (a shared reference) keeps its bytes alive, so the same data pointer always means the same phrase.
struct ShownPhrase
{
    QByteArray bytes;
    QString text;
};

const QString &displayText(const QByteArray &phrase)
{
    static ShownPhrase shown;
    if (shown.bytes.constData() != phrase.constData() || shown.bytes.size() != phrase.size()
        || shown.bytes.isNull() != phrase.isNull()) {
        shown.text = ansiToDisplay(phrase);
        shown.bytes = phrase;
    }
    return shown.text;
}

} // namespace

void TFrmMain::Timer2Timer()
{
    // Nothing in a tick is ever reported: a failure ends the tick and the timer runs on.
    try {
        PulseState s = pulseStateOf(*this);
        const PulseTick t = pulseTick(s, static_cast<int>(MessageList.size()));
        if (t.setCaption) {
            // A caption that cannot be set leaves the old one, and the tick goes on.
            try {
                LblMessage->setCaption(displayText(MessageList.at(t.captionIndex)));
            } catch (...) {
            }
        }
        FontSize = t.sizeAfterStep;
        LblMessage->setFontSize(FontSize); // zero or below is drawn as the label draws such sizes
        TickCount = s.tickCount;
        if (t.cycleEnded) {
            LblMessage->setFontSize(pulseResetFontSize);
            FontSize = s.fontSize;
            PhraseIndex = s.phraseIndex;
        }
    } catch (...) {
    }
}

void TFrmMain::LblMessageMouseDown(Qt::MouseButton button)
{
    PulseState s = pulseStateOf(*this);
    pulseMouseStep(s, button, static_cast<int>(MessageList.size()));
    TickCount = s.tickCount;
    LblMessage->setFontSize(s.fontSize);
    FontSize = s.fontSize;
    PhraseIndex = s.phraseIndex;
    // The caption stays: the new phrase shows on the next tick.
}

void TFrmMain::TrackBar1Change()
{
    // A new interval restarts a running timer: the next tick comes one full interval later. The same
    // interval again, as a notification that moved nothing brings, leaves the timer as it runs.
    Timer2->setInterval(TrackBar1->value());
}

void TFrmMain::TrackBar2Change()
{
    PulseState s = pulseStateOf(*this);
    pulseSetMaxRepetitions(s, TrackBar2->value());
    MaxRepetitions = s.maxRepetitions;
    TickCount = s.tickCount;
}

void TFrmMain::Start1Click()
{
    // A stopped timer starts a full interval afresh; a running one goes on as it was.
    Timer2->setEnabled(true);
}

void TFrmMain::Stop1Click()
{
    // The text keeps its size and phrase until the timer runs again.
    Timer2->setEnabled(false);
}
