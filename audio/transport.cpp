// The track transport's arithmetic: whole seconds of a position, rounded halves to even, and the ten-second step.
#include "audio/transport.h"

#include <climits>
#include <cmath>

int wholeSeconds(double seconds)
{
    if (std::isnan(seconds))
        return 0;
    if (seconds >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (seconds <= static_cast<double>(INT_MIN))
        return INT_MIN;
    // Spelled out rather than left to the floating-point rounding mode, which a library could have changed.
    const double below = std::floor(seconds);
    const double fraction = seconds - below; // exact for every double in int's range
    double rounded = below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0))
        rounded = below + 1.0;
    return static_cast<int>(rounded);
}

int positionTarget(int seconds, bool nextButton)
{
    const long long step = nextButton ? positionStepSeconds : -positionStepSeconds;
    const long long target = static_cast<long long>(seconds) + step;
    if (target > INT_MAX)
        return INT_MAX;
    if (target < INT_MIN)
        return INT_MIN;
    return static_cast<int>(target);
}
