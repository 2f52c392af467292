#pragma once

#include "GrooveTypes.h"
#include "GrooveVocabulary.h"

#include <vector>

// The generator above vary 0: the recipe plus the alternatives of its vocabulary, drawn by the
// seed and phrased over the bars, with a density that thins or fills every voice but the
// backbone. Several weighted sources blend (the morph pad); one source of weight 1 is a genre.
struct VarySource
{
    const GenreTemplate* recipe = nullptr;
    const GenreVocabulary* vocabulary = nullptr;
    double weight = 1.0;
};

struct VariedSettings
{
    int32_t seed = 1;
    float density = 0.6f;
    float vary = 0.5f;
    int32_t bars = 1;
    double tempo = 120.0;
};

// Hits sorted by bar, step and offset in each lane; the name and tempo are the caller's.
GroovePattern generateVariedPattern (const std::vector<VarySource>& sources, const VariedSettings& settings);

// The vocabulary's fills: a pickup at the end of every fourth bar and a fill in the last bar,
// shapes drawn by the seed. Nothing for a single bar or an empty pattern.
void addVariedFills (GroovePattern& pattern, const GenreVocabulary& vocabulary, int32_t seed);
