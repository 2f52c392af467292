/*
 * Turns a genre template into a pattern by testing each weighted step of each voice against a
 * density cut and then a random draw. Voices are visited in map order on one random stream, so the
 * same template, seed and bar count give the same draws. The hits come out on the grid, with no
 * time offset.
 */
#include "PatternGenerator.h"

#include "XorShift.h"

#include <algorithm>

namespace
{
bool contains (const std::vector<int32_t>& steps, int step)
{
    return std::find (steps.begin(), steps.end(), step) != steps.end();
}

int velocityFor (const ElementSpec& spec, int step)
{
    // Accents are tested first, so a step in both lists plays at the accent velocity.
    if (contains (spec.accentSteps, step))
        return spec.accentVelocity;

    if (contains (spec.ghostSteps, step))
        return spec.ghostVelocity;

    return spec.velocity;
}

// Weights at or above this always sound once they pass the density cut.
constexpr float certainWeight = 0.99f;
} // namespace

GroovePattern generatePattern (const GenreTemplate& genre, const GeneratorSettings& settings)
{
    GroovePattern pattern;
    pattern.genre = genre.name;
    pattern.seed = settings.seed;
    pattern.bars = std::max (1, settings.bars);
    pattern.tempo = settings.tempo > 0.0 ? settings.tempo : static_cast<double> (static_cast<float> (genre.defaultTempo));

    const float density = std::clamp (settings.density, 0.0f, 1.0f);
    const float threshold = 1.0f - density;

    // One stream runs through every voice, bar and step, so a step's draw is the same at any density.
    XorShift32 random (static_cast<uint32_t> (settings.seed));

    for (const auto& [element, spec] : genre.elements)
    {
        std::vector<PatternHit> hits;
        const bool isAnchor = element == genre.anchorElement;

        for (int bar = 0; bar < pattern.bars; ++bar)
        {
            for (int step = 0; step < 16; ++step)
            {
                const float weight = spec.stepWeights[(size_t) step];

                // A step without weight takes no draw, so adding or removing a weighted step
                // shifts the draws of all later ones.
                if (! (weight > 0.0f))
                    continue;

                const float draw = random.draw();

                // At density 0.75 the cut is 0.25, so a weight of 0.2 is dropped. The anchor voice
                // skips this cut but still faces the draw below.
                if (! isAnchor && threshold > weight)
                    continue;

                // forceAll overrides the draw only; steps already cut by density stay out.
                if (! (weight >= certainWeight || settings.forceAll || weight > draw))
                    continue;

                PatternHit hit;
                hit.step = step;
                hit.bar = bar;
                hit.velocity = std::clamp (velocityFor (spec, step), 1, 127);
                hit.offsetMs = 0.0;
                hit.note = gmNoteFor (element);
                hits.push_back (hit);
            }
        }

        // A voice that got no hits has no entry in the map.
        if (! hits.empty())
            pattern.hits[element] = std::move (hits);
    }

    return pattern;
}
