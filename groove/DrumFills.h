#pragma once

#include "GrooveTypes.h"

void addFills (GroovePattern& pattern, const GenreTemplate& genre, int32_t seed);
void writeFill (GroovePattern& pattern, DrumElement voice, int bar, int count, int32_t seed, int startStep);

// A half-bar fill that closes a song part in the given bar: the groove's backbeat voice rolls in
// sixteenths from the bar's middle, rising, and runs down the toms the groove has, if any.
void addPartEndFill (GroovePattern& pattern, int bar, int32_t seed);
