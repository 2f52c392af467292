#include "Humanizer.h"

#include "XorShift.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace
{
// Keeps the humanizer's stream apart from the generator's, which starts from the same seed.
constexpr uint32_t humanizerSeedMix = 0x5BD1E995u;

constexpr int stepsPerBar = 16;
constexpr int lowestVelocity = 1;
constexpr int highestVelocity = 127;

bool contains (const std::vector<int32_t>& steps, int step)
{
    return std::find (steps.begin(), steps.end(), step) != steps.end();
}

int clampVelocity (int velocity)
{
    return std::clamp (velocity, lowestVelocity, highestVelocity);
}

// 1.0 on the beat, then 0.79, 0.86 and 0.93 on the sixteenths leading to the next beat.
double closedHatFactor (int step)
{
    const int stepsToBeat = (4 - step % 4) % 4;
    return (1.0 - 0.25 * stepsToBeat) * 0.28 + 0.72;
}

int roundToInt (double value)
{
    return static_cast<int> (std::round (value));
}

// Walks away from the crowded end of the range, bouncing at 1 and 127, until the bar has no hit at that velocity.
int firstFreeVelocity (int velocity, const std::set<int>& used)
{
    // A full bar would never end the walk; generated bars hold at most sixteen hits per voice.
    if (used.size() >= static_cast<size_t> (highestVelocity))
        return velocity;

    int direction = velocity < 64 ? 1 : -1;

    while (used.count (velocity) != 0)
    {
        velocity += direction;

        if (velocity < lowestVelocity)
        {
            velocity = lowestVelocity;
            direction = 1;
        }

        if (velocity > highestVelocity)
        {
            velocity = highestVelocity;
            direction = -1;
        }
    }

    return velocity;
}

void addClapFlams (std::vector<PatternHit>& claps, XorShift32& random)
{
    std::vector<PatternHit> copies;

    for (const auto& source : claps)
    {
        const int copyCount = static_cast<int> (random.next() & 1u) + 1;

        for (int i = 1; i <= copyCount; ++i)
        {
            PatternHit copy = source;
            copy.offsetMs = source.offsetMs + 5.0 + random.draw() * 10.0;
            copy.velocity = clampVelocity (source.velocity - static_cast<int> (random.next() & 7u) - 8);
            copy.flamIndex = i;
            copies.push_back (copy);
        }
    }

    claps.insert (claps.end(), copies.begin(), copies.end());
}

void makeVelocitiesDistinct (GroovePattern& pattern)
{
    for (auto& [voice, hits] : pattern.hits)
    {
        std::map<int32_t, std::set<int>> usedByBar;

        for (auto& hit : hits)
        {
            // Flam copies sit right behind their source, so they may share a velocity with another hit.
            if (hit.flamIndex != 0)
                continue;

            auto& used = usedByBar[hit.bar];
            hit.velocity = firstFreeVelocity (hit.velocity, used);
            used.insert (hit.velocity);
        }
    }
}
} // namespace

void humanizePattern (GroovePattern& pattern, const GenreTemplate& genre, const HumanizeSettings& settings, int32_t seed)
{
    const float swing = settings.swing >= 0.0f ? settings.swing : genre.defaultSwing;
    const float looseness = std::clamp (settings.looseness, 0.0f, 1.0f);

    const double sixteenthMs = 60000.0 / std::max (pattern.tempo, 1.0) * 0.25;
    const double swingMs = (static_cast<double> (swing) - 50.0) / 50.0 * sixteenthMs;

    std::set<std::pair<int32_t, int32_t>> closedHatPositions;

    if (const auto closedHats = pattern.hits.find (DrumElement::Closed_Hat); closedHats != pattern.hits.end())
        for (const auto& hit : closedHats->second)
            closedHatPositions.insert ({ hit.bar, hit.step });

    const float velocityWidth = 3.0f * looseness + 3.0f;
    const float ghostTimingWidth = 9.0f * looseness + 3.0f;
    const float timingWidth = 4.0f * looseness + 1.0f;

    XorShift32 random (static_cast<uint32_t> (seed) ^ humanizerSeedMix);
    const ElementSpec defaultSpec;

    for (auto& [voice, hits] : pattern.hits)
    {
        const auto specEntry = genre.elements.find (voice);
        const ElementSpec& spec = specEntry != genre.elements.end() ? specEntry->second : defaultSpec;

        for (auto& hit : hits)
        {
            if (spec.followsSwing && hit.step % 2 != 0)
                hit.offsetMs += swingMs;

            if (voice == DrumElement::Closed_Hat)
                hit.velocity = roundToInt (hit.velocity * closedHatFactor (hit.step));

            hit.velocity += static_cast<int> (std::round (random.signedDraw() * velocityWidth));

            const float width = contains (spec.ghostSteps, hit.step) ? ghostTimingWidth : timingWidth;
            hit.offsetMs += random.signedDraw() * width;

            hit.velocity = clampVelocity (hit.velocity);
        }

        // A closed hat one step later cuts the open hat; the bar wraps, it does not run on into the next.
        if (voice == DrumElement::Open_Hat)
            for (auto& hit : hits)
                if (closedHatPositions.count ({ hit.bar, (hit.step + 1) % stepsPerBar }) != 0)
                    hit.choked = true;
    }

    if (settings.flams)
        if (const auto claps = pattern.hits.find (DrumElement::Clap); claps != pattern.hits.end())
            addClapFlams (claps->second, random);

    makeVelocitiesDistinct (pattern);
}
