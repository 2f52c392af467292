#include "GrooveMorph.h"

#include "PatternGenerator.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace
{
constexpr int cornerCount = 4;

// Weights at or above this count as a certain hit of the dominant corner's anchor.
constexpr float certainWeight = 0.99f;

// Double precision keeps the four weights summing to 1, so a step that every corner plays stays at exactly 1.0
// and survives density 0.
using CornerWeights = std::array<double, cornerCount>;

CornerWeights cornerWeightsAt (float padX, float padY)
{
    const double x = std::clamp (padX, 0.0f, 1.0f);
    const double y = std::clamp (padY, 0.0f, 1.0f);
    return { (1.0 - y) * (1.0 - x), (1.0 - y) * x, (1.0 - x) * y, x * y };
}

int dominantCornerOf (const std::array<const GenreTemplate*, cornerCount>& corners, const CornerWeights& weights)
{
    // Strictly greater, so ties keep the lower corner (corner 0 at the pad centre).
    int dominant = 0;

    for (int i = 1; i < cornerCount; ++i)
        if (corners[(size_t) i] != nullptr && weights[(size_t) i] > weights[(size_t) dominant])
            dominant = i;

    if (corners[(size_t) dominant] == nullptr)
        for (int i = 0; i < cornerCount; ++i)
            if (corners[(size_t) i] != nullptr)
                return i;

    return dominant;
}

int roundedMean (double weightedSum, double total)
{
    return static_cast<int> (std::round (weightedSum / total));
}

void blendVoices (GenreTemplate& blended, const std::array<const GenreTemplate*, cornerCount>& corners, const CornerWeights& weights)
{
    std::set<DrumElement> voices;

    for (const auto* corner : corners)
        if (corner != nullptr)
            for (const auto& entry : corner->elements)
                voices.insert (entry.first);

    for (const auto voice : voices)
    {
        double total = 0.0;
        std::array<double, 16> stepSums {};
        double velocitySum = 0.0;
        double accentVelocitySum = 0.0;
        double ghostVelocitySum = 0.0;
        double swingVote = 0.0;
        const ElementSpec* heaviest = nullptr;
        double heaviestWeight = 0.0;

        for (size_t i = 0; i < corners.size(); ++i)
        {
            if (corners[i] == nullptr)
                continue;

            const auto entry = corners[i]->elements.find (voice);

            if (entry == corners[i]->elements.end())
                continue;

            const double weight = weights[i];
            const ElementSpec& spec = entry->second;

            total += weight;

            for (size_t k = 0; k < stepSums.size(); ++k)
                stepSums[k] += weight * static_cast<double> (spec.stepWeights[k]);

            velocitySum += weight * spec.velocity;
            accentVelocitySum += weight * spec.accentVelocity;
            ghostVelocitySum += weight * spec.ghostVelocity;

            if (spec.followsSwing)
                swingVote += weight;

            if (heaviest == nullptr || weight > heaviestWeight)
            {
                heaviest = &spec;
                heaviestWeight = weight;
            }
        }

        if (! (total > 0.0))
            continue;

        ElementSpec spec;

        // Not divided by the total: a voice that only some corners play fades with their share of the pad.
        for (size_t k = 0; k < stepSums.size(); ++k)
            spec.stepWeights[k] = static_cast<float> (stepSums[k]);

        spec.velocity = roundedMean (velocitySum, total);
        spec.accentVelocity = roundedMean (accentVelocitySum, total);
        spec.ghostVelocity = roundedMean (ghostVelocitySum, total);
        spec.followsSwing = swingVote > total * 0.5;
        spec.accentSteps = heaviest->accentSteps;
        spec.ghostSteps = heaviest->ghostSteps;

        blended.elements[voice] = std::move (spec);
    }
}

// The dominant genre's anchor keeps its certain hits, accents and feel, so the morph never loses its pulse.
void reinforceAnchor (GenreTemplate& blended, const GenreTemplate& dominant)
{
    const auto anchor = dominant.elements.find (dominant.anchorElement);

    if (anchor == dominant.elements.end())
        return;

    const ElementSpec& source = anchor->second;
    ElementSpec& spec = blended.elements[dominant.anchorElement];

    for (size_t k = 0; k < spec.stepWeights.size(); ++k)
        if (source.stepWeights[k] >= certainWeight)
            spec.stepWeights[k] = 1.0f;

    spec.accentSteps = source.accentSteps;
    spec.accentVelocity = std::max (spec.accentVelocity, source.accentVelocity);
    spec.followsSwing = source.followsSwing;
}
} // namespace

MorphResult morphPatterns (const std::array<const GenreTemplate*, 4>& corners, const MorphSettings& settings)
{
    MorphResult result;

    if (std::none_of (corners.begin(), corners.end(), [] (const GenreTemplate* corner) { return corner != nullptr; }))
        return result;

    const auto weights = cornerWeightsAt (settings.x, settings.y);
    result.dominantCorner = dominantCornerOf (corners, weights);
    const GenreTemplate& dominant = *corners[(size_t) result.dominantCorner];

    GenreTemplate& blended = result.blended;
    blended.name = dominant.name + " morph";
    blended.tempoLow = dominant.tempoLow;
    blended.tempoHigh = dominant.tempoHigh;
    blended.defaultTempo = dominant.defaultTempo;
    blended.anchorElement = dominant.anchorElement;

    double weightSum = 0.0;
    double swingSum = 0.0;

    for (size_t i = 0; i < corners.size(); ++i)
    {
        if (corners[i] != nullptr)
        {
            weightSum += weights[i];
            swingSum += weights[i] * static_cast<double> (corners[i]->defaultSwing);
        }
    }

    blended.defaultSwing = weightSum > 0.0 ? static_cast<float> (swingSum / weightSum) : dominant.defaultSwing;

    blendVoices (blended, corners, weights);
    reinforceAnchor (blended, dominant);

    // forceAll: a step sounds exactly when its blended weight clears the density cut, so the pad position alone
    // decides the groove and the seed only reaches it through fills and humanizing.
    GeneratorSettings generator;
    generator.seed = settings.seed;
    generator.density = settings.density;
    generator.bars = settings.bars;
    generator.tempo = static_cast<double> (blended.defaultTempo);
    generator.forceAll = true;

    result.pattern = generatePattern (blended, generator);
    return result;
}
