#include "DrumFills.h"

#include "XorShift.h"

#include <algorithm>
#include <initializer_list>

namespace
{
// Each fill mixes its own constant into the seed so its stream differs from the generator's and the humanizer's.
constexpr int32_t pickupSeedMix = 0xA5A5;
constexpr int32_t lastBarSeedMix = 0xF117;

constexpr int pickupEveryBars = 4;
constexpr int pickupLength = 2;
constexpr int pickupStartStep = 14;
constexpr int lastBarFillLength = 4;
constexpr int lastBarStartStep = 12;
constexpr int maxFillLength = 4;

// The fills rise from this velocity by up to this span.
constexpr int fillBaseVelocity = 74;
constexpr int fillVelocitySpan = 46;

// Only the template decides the voice, so a fill lands on a lane the genre knows even where it has no hits yet.
DrumElement fillVoiceFor (const GenreTemplate& genre)
{
    for (auto voice : { DrumElement::Snare, DrumElement::Low_Tom, DrumElement::Clap, DrumElement::Rim })
        if (genre.elements.count (voice) != 0)
            return voice;

    return DrumElement::Snare;
}

bool hasAnyHit (const GroovePattern& pattern)
{
    return std::any_of (pattern.hits.begin(), pattern.hits.end(), [] (const auto& entry) { return ! entry.second.empty(); });
}
} // namespace

void addFills (GroovePattern& pattern, const GenreTemplate& genre, int32_t seed)
{
    if (pattern.bars < 2 || ! hasAnyHit (pattern))
        return;

    const auto voice = fillVoiceFor (genre);

    for (int bar = pickupEveryBars - 1; bar < pattern.bars - 1; bar += pickupEveryBars)
        writeFill (pattern, voice, bar, pickupLength, seed ^ (bar + pickupSeedMix), pickupStartStep);

    writeFill (pattern, voice, pattern.bars - 1, lastBarFillLength, seed ^ lastBarSeedMix, lastBarStartStep);
}

void writeFill (GroovePattern& pattern, DrumElement voice, int bar, int count, int32_t seed, int startStep)
{
    auto& hits = pattern.hits[voice];

    hits.erase (std::remove_if (hits.begin(), hits.end(),
                                [bar, startStep] (const PatternHit& hit) { return hit.bar == bar && hit.step >= startStep; }),
                hits.end());

    const int length = std::clamp (count, 1, maxFillLength);
    const int divisor = std::max (1, length - 1);

    XorShift32 random (static_cast<uint32_t> (seed));

    for (int i = 0; i < length; ++i)
    {
        const float jitter = random.signedDraw() * 4.0f;
        const int velocity = fillBaseVelocity + fillVelocitySpan * i / divisor + static_cast<int> (jitter);

        PatternHit hit;
        hit.step = startStep + i;
        hit.bar = bar;
        hit.velocity = std::clamp (velocity, 1, 127);
        hit.offsetMs = 0.0;
        hit.note = gmNoteFor (voice);
        hit.choked = false;
        hit.flamIndex = 0;
        hits.push_back (hit);
    }
}
