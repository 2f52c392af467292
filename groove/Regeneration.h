#pragma once

#include "GrooveTypes.h"
#include "PatternEdits.h"

// Where a new instance and the command-line tool start "vary": far enough from the recipe that
// Regenerate gives a new groove of the genre, near enough that it stays the genre.
constexpr float defaultVary = 0.5f;

// The groove parameters plus the morph pad, as regeneration reads them; the defaults are a new
// instance's. Vary 0 is the recipe exactly as it always was (what states saved before vary
// existed restore to).
struct GrooveSettings
{
    int genreIndex = 0;
    int32_t seed = 1;
    float density = 0.6f;
    float swing = 54.0f;
    float looseness = 0.4f;
    int32_t bars = 2;
    float vary = defaultVary;
    bool morphActive = false;
    float morphX = 0.5f;
    float morphY = 0.5f;
    // The genres (indices into genreNames()) in the pad's corners, 0 top-left to 3 bottom-right;
    // an index that names no genre keeps that corner's default.
    std::array<int32_t, 4> morphCorners = defaultMorphCorners;

    bool operator== (const GrooveSettings&) const = default;
};

struct RegenerationResult
{
    GroovePattern pattern;
    std::string kitFamily;   // the family whose kit should play the pattern
    PatternFeel feel;        // how a hit added by hand sits in each lane
};

// The whole pipeline shared by the processor and the command-line tool, so both produce the same pattern.
RegenerationResult regenerateGroove (const GrooveSettings& settings);

// Whether moving one control of the settings down to `low` or up to `high` changes the pattern at
// all: a recipe can leave a control nothing to do (no voice that swings, density at vary 0).
struct ControlReach
{
    bool lower = false, higher = false;
};
ControlReach reachOf (const GrooveSettings& settings, float GrooveSettings::*control, float low, float high);
