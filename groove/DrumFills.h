#pragma once

#include "GrooveTypes.h"

void addFills (GroovePattern& pattern, const GenreTemplate& genre, int32_t seed);
void writeFill (GroovePattern& pattern, DrumElement voice, int bar, int count, int32_t seed, int startStep);
