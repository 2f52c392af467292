#pragma once

#include "GrooveTypes.h"
#include "PatternEdits.h"

// The six groove parameters plus the morph pad, as regeneration reads them.
struct GrooveSettings
{
    int genreIndex = 0;
    int32_t seed = 1;
    float density = 0.6f;
    float swing = 54.0f;
    float looseness = 0.4f;
    int32_t bars = 2;
    bool morphActive = false;
    float morphX = 0.5f;
    float morphY = 0.5f;
};

struct RegenerationResult
{
    GroovePattern pattern;
    std::string kitFamily;   // the family whose kit should play the pattern
    PatternFeel feel;        // how a hit added by hand sits in each lane
};

// The whole pipeline shared by the processor and the command-line tool, so both produce the same pattern.
RegenerationResult regenerateGroove (const GrooveSettings& settings);
