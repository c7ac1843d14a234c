// The track transport's arithmetic: a track's position in whole seconds and where a ten-second step lands.
#pragma once

// One press of the position up-down moves the selected track by this much.
constexpr int positionStepSeconds = 10;

// The nearest whole second to an engine position in seconds, halves to the even neighbour (2.5 gives 2,
// 3.5 gives 4). Never undefined: a failed conversion's nonsense (not a number) gives 0, and a value beyond
// what an int holds gives the nearest end of that range.
int wholeSeconds(double seconds);

// Where a press of the position up-down sends a track that is at `seconds`: ten seconds on for the next
// (right) arrow, ten back for the previous (left) one. Nothing is clamped to the track: a target before its
// start or past its end is asked of the engine as it is, and only int overflow is kept off.
int positionTarget(int seconds, bool nextButton);
