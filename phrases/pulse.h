// The pulse cycle's rule: each tick grows or shrinks the phrase by one point; a cycle ends on the next phrase.
#pragma once

#include <Qt>

// The reset size: at the end of every cycle and on every mouse step.
constexpr int pulseResetFontSize = 12;
// The size the very first phrase starts from, so that it peaks two points lower than the ones after it.
constexpr int pulseStartFontSize = 10;

// The window's cycle fields, copied in and out by the handlers.
struct PulseState
{
    int tickCount = 0;       // ticks spent in the current phrase's cycle
    int phraseIndex = 0;     // the phrase shown
    int maxRepetitions = 15; // half a cycle, in ticks
    int fontSize = pulseStartFontSize;
};

// What one tick asks of the phrase label, in this order: the caption (only when setCaption), then the size
// sizeAfterStep, then, when cycleEnded, the reset size.
struct PulseTick
{
    bool setCaption;   // the index was a phrase of the list
    int captionIndex;  // the phrase whose text the label shows
    int sizeAfterStep; // the size after this tick's one-point step
    bool cycleEnded;   // the cycle ended: the label goes back to the reset size and the next phrase follows
};

// One tick of the cycle over a list of phraseCount phrases.
PulseTick pulseTick(PulseState &s, int phraseCount);

// A mouse press on the phrase: the cycle restarts at the reset size, the left button steps to the next phrase
// (from the last to the first), the right and middle buttons to the previous one (staying on the first).
void pulseMouseStep(PulseState &s, Qt::MouseButton button, int phraseCount);

// "Max Repetitions" moved to position: the cycle's half length and the tick count both become position, and
// the size stays, so the phrase grows once more and then shrinks for position - 1 ticks.
void pulseSetMaxRepetitions(PulseState &s, int position);
