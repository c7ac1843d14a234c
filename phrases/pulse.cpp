// The pulse cycle's rule as plain arithmetic on the window's four cycle fields.
#include "phrases/pulse.h"

namespace {

// The fields are 32-bit counters that wrap rather than overflow, so no state, however odd, is undefined.
int wrapAdd(int a, int b)
{
    return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
}

// The next phrase, or the first after the last (or when the list is empty).
int nextPhrase(int index, int phraseCount)
{
    const int next = wrapAdd(index, 1);
    return next < phraseCount ? next : 0;
}

} // namespace

PulseTick pulseTick(PulseState &s, int phraseCount)
{
    PulseTick t{};
    // Strictly greater: at tickCount == maxRepetitions the phrase still grows, so a cycle grows
    // maxRepetitions + 1 times, shrinks maxRepetitions - 1 times and ends two points above its start.
    const int direction = s.tickCount > s.maxRepetitions ? -1 : 1;

    // An index outside the list (a shorter list was loaded) keeps whatever caption the label has.
    t.setCaption = s.phraseIndex >= 0 && s.phraseIndex < phraseCount;
    t.captionIndex = s.phraseIndex;

    s.fontSize = wrapAdd(s.fontSize, direction);
    t.sizeAfterStep = s.fontSize;

    s.tickCount = wrapAdd(s.tickCount, 1);
    // An equality test: the cycle ends exactly when the count reaches two half cycles.
    t.cycleEnded = s.tickCount == wrapAdd(s.maxRepetitions, s.maxRepetitions);
    if (t.cycleEnded) {
        s.tickCount = 0;
        s.fontSize = pulseResetFontSize;
        s.phraseIndex = nextPhrase(s.phraseIndex, phraseCount);
    }
    return t;
}

void pulseMouseStep(PulseState &s, Qt::MouseButton button, int phraseCount)
{
    s.tickCount = 0;
    s.fontSize = pulseResetFontSize;
    if (button == Qt::LeftButton)
        s.phraseIndex = nextPhrase(s.phraseIndex, phraseCount);
    else if ((button == Qt::RightButton || button == Qt::MiddleButton) && s.phraseIndex > 0)
        s.phraseIndex -= 1;
    // Other buttons only restart the cycle; on the first phrase a backward step stays there.
}

void pulseSetMaxRepetitions(PulseState &s, int position)
{
    s.maxRepetitions = position;
    s.tickCount = position;
}
