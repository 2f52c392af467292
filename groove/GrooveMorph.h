#pragma once

#include "GrooveTypes.h"

struct MorphSettings
{
    float x = 0.5f;
    float y = 0.5f;
    float density = 0.6f;
    int32_t seed = 1;
    int32_t bars = 1;
};

struct MorphResult
{
    GroovePattern pattern;
    GenreTemplate blended;
    int32_t dominantCorner = 0;
};

// Corner i sits at (i & 1, i >> 1); a null corner is absent. Needs at least one corner.
MorphResult morphPatterns (const std::array<const GenreTemplate*, 4>& corners, const MorphSettings& settings);
