/*
 * Declares the settings and the function that turn a genre template into a repeatable, seeded
 * pattern.
 */
#pragma once

#include "GrooveTypes.h"

struct GeneratorSettings
{
    int32_t seed = 1;
    float density = 0.6f;
    int32_t bars = 1;
    double tempo = 0.0;   // 0 or less: the template's defaultTempo
    bool forceAll = false;
};

GroovePattern generatePattern (const GenreTemplate& genre, const GeneratorSettings& settings);
