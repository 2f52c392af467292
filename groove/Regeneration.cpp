/*
 * Builds a finished groove from its settings: pick one genre or blend four, generate hits, add
 * fills, humanize, then record the lane feel and the kit family. Above vary 0 the first generated
 * pattern still supplies the tempo and genre name, while its hits give way to varied ones. The
 * reach test runs this whole pipeline again with one control moved and compares patterns, so it
 * relies on equal settings giving equal results.
 */
#include "Regeneration.h"

#include "DrumFills.h"
#include "GrooveMorph.h"
#include "Humanizer.h"
#include "PatternGenerator.h"
#include "VariedGenerator.h"

#include <algorithm>

namespace
{
// Pairs the recipe's plain velocity with the swing delay for each voice. Voices outside the
// element range are skipped, as they would index past the feel array.
PatternFeel feelOf (const GenreTemplate& recipe, const GroovePattern& pattern, float swing)
{
    // A tempo below 1 counts as 1, which keeps the division finite. At 120 BPM a sixteenth lasts
    // 125 ms.
    const double sixteenthMs = 60000.0 / std::max (pattern.tempo, 1.0) * 0.25;
    // Swing 50 is straight and 100 delays by a whole sixteenth. At 120 BPM, swing 54 gives 4 / 50
    // * 125 = 10 ms.
    const double swingMs = (static_cast<double> (swing) - 50.0) / 50.0 * sixteenthMs;

    PatternFeel feel;
    for (const auto& [voice, spec] : recipe.elements)
        if (toIndex (voice) >= 0 && toIndex (voice) < numDrumElements)
            feel[(size_t) toIndex (voice)] = { spec.velocity, spec.followsSwing ? swingMs : 0.0 };
    return feel;
}
} // namespace

// Costs three full regenerations. A limit equal to the current value reports no reach on that
// side.
ControlReach reachOf (const GrooveSettings& settings, float GrooveSettings::*control, float low, float high)
{
    const auto now = regenerateGroove (settings).pattern;
    const auto at = [&] (float value)
    {
        auto moved = settings;
        moved.*control = value;
        return regenerateGroove (moved).pattern;
    };
    return { at (low) != now, at (high) != now };
}

RegenerationResult regenerateGroove (const GrooveSettings& settings)
{
    const auto& library = GenreLibrary::instance();
    // Seeds of 0 and below all give the groove of seed 1.
    const int32_t seed = std::max<int32_t> (1, settings.seed);
    const int32_t bars = std::max<int32_t> (1, settings.bars);

    HumanizeSettings feel;
    feel.looseness = settings.looseness;
    feel.swing = settings.swing;
    feel.flams = true;

    RegenerationResult result;
    const float vary = std::clamp (settings.vary, 0.0f, 1.0f);

    if (settings.morphActive)
    {
        const auto& names = genreNames();
        std::array<std::string, 4> cornerNames;
        for (size_t i = 0; i < cornerNames.size(); ++i)
        {
            const int32_t chosen = settings.morphCorners[i];
            cornerNames[i] = chosen >= 0 && chosen < (int32_t) names.size() ? names[(size_t) chosen] : morphCornerGenres()[i];
        }
        // The order is that of the pad's weights below, so the two must change together.
        const std::array<const GenreTemplate*, 4> corners { &library.templateFor (cornerNames[0]),
                                                            &library.templateFor (cornerNames[1]),
                                                            &library.templateFor (cornerNames[2]),
                                                            &library.templateFor (cornerNames[3]) };
        MorphSettings morph;
        morph.x = settings.morphX;
        morph.y = settings.morphY;
        morph.density = settings.density;
        morph.seed = seed;
        morph.bars = bars;

        // Needed at any vary: the blended recipe drives the humanizing and the feel, and the
        // dominant corner chooses fills and kit.
        auto morphed = morphPatterns (corners, morph);

        if (vary > 0.0f)
        {
            // Each corner's bars weighted by the pad, so the groove glides as the puck moves and
            // a corner plays exactly its genre.
            const double x = std::clamp (morph.x, 0.0f, 1.0f), y = std::clamp (morph.y, 0.0f, 1.0f);
            // The weights add up to 1. At x 0.25 and y 0.5 they are 0.375, 0.125, 0.375 and 0.125.
            const std::array<double, 4> weights { (1.0 - y) * (1.0 - x), (1.0 - y) * x, (1.0 - x) * y, x * y };
            std::vector<VarySource> sources;
            for (size_t i = 0; i < corners.size(); ++i)
                sources.push_back ({ corners[i], &vocabularyFor (cornerNames[i]), weights[i] });

            const auto& dominant = cornerNames[(size_t) std::clamp (morphed.dominantCorner, 0, 3)];
            auto varied = generateVariedPattern (sources, { seed, settings.density, vary, bars, morphed.pattern.tempo });
            // The varied generator leaves the genre unset, so it is copied before the morphed
            // pattern is overwritten.
            varied.genre = morphed.pattern.genre;
            addVariedFills (varied, vocabularyFor (dominant), seed);
            morphed.pattern = std::move (varied);
        }
        else
        {
            addFills (morphed.pattern, morphed.blended, seed);
        }
        // Runs after the fills, so their hits pass through it too.
        humanizePattern (morphed.pattern, morphed.blended, feel, seed);

        result.pattern = std::move (morphed.pattern);
        // Reads the tempo from the result, because the morphed pattern has just been moved from.
        result.feel = feelOf (morphed.blended, result.pattern, settings.swing);
        result.kitFamily = kitFamilyForGenre (cornerNames[(size_t) std::clamp (morphed.dominantCorner, 0, 3)]);
        return result;
    }

    const auto& names = genreNames();
    // An index outside the list falls back to the first genre, which requires a list that is not
    // empty.
    const auto& genreName = (settings.genreIndex >= 0 && settings.genreIndex < (int) names.size())
                                ? names[(size_t) settings.genreIndex]
                                : names.front();
    const auto& genre = library.templateFor (genreName);

    GeneratorSettings generator;
    generator.seed = seed;
    generator.density = settings.density;
    generator.bars = bars;
    generator.tempo = 0.0;
    generator.forceAll = false;

    result.pattern = generatePattern (genre, generator);
    if (vary > 0.0f)
    {
        // Passing on the generated tempo keeps the millisecond offsets inside rolls in step with
        // the pattern.
        auto varied = generateVariedPattern ({ { &genre, &vocabularyFor (genreName), 1.0 } },
                                             { seed, settings.density, vary, bars, result.pattern.tempo });
        varied.genre = result.pattern.genre;
        result.pattern = std::move (varied);
        addVariedFills (result.pattern, vocabularyFor (genreName), seed);
    }
    else
    {
        addFills (result.pattern, genre, seed);
    }
    humanizePattern (result.pattern, genre, feel, seed);
    result.feel = feelOf (genre, result.pattern, settings.swing);
    result.kitFamily = kitFamilyForGenre (genreName);
    return result;
}
