/*
 * Declares the pass that moves a pattern's hits in time and velocity, in place.
 */
#pragma once

#include "GrooveTypes.h"

struct HumanizeSettings
{
    float looseness = 0.4f;
    float swing = -1.0f;   // negative: the template's defaultSwing
    bool flams = true;
};

void humanizePattern (GroovePattern& pattern, const GenreTemplate& genre, const HumanizeSettings& settings, int32_t seed);
