/*
 * Replaces the end of chosen bars with short rolls that grow louder, working directly on the
 * pattern's hit lanes. addFills takes its voice from the genre template and hands each bar to
 * writeFill, while addPartEndFill reads the voices from the pattern itself and can move from one
 * voice to the toms. Both leave a pattern without hits alone. Old hits in the fill's range go
 * first, and the new ones are appended, so a lane is not left in bar order.
 */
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

constexpr int32_t partEndSeedMix = 0x50F7;
constexpr int partEndStartStep = 8;
constexpr int partEndLength = 8;
constexpr int partEndTomsFrom = 4;   // the last four steps go to the toms
constexpr int partEndBaseVelocity = 70;
constexpr int partEndVelocitySpan = 50;

// The fills rise from this velocity by up to this span.
constexpr int fillBaseVelocity = 74;
constexpr int fillVelocitySpan = 46;

// Only the template decides the voice, so a fill lands on a lane the genre knows even where it has no hits yet.
DrumElement fillVoiceFor (const GenreTemplate& genre)
{
    // The order is the preference. Tech House has neither snare nor low tom and gets its clap,
    // while Guaracha has both low tom and clap and gets the low tom.
    for (auto voice : { DrumElement::Snare, DrumElement::Low_Tom, DrumElement::Clap, DrumElement::Rim })
        if (genre.elements.count (voice) != 0)
            return voice;

    return DrumElement::Snare;
}

bool hasAnyHit (const GroovePattern& pattern)
{
    return std::any_of (pattern.hits.begin(), pattern.hits.end(), [] (const auto& entry) { return ! entry.second.empty(); });
}

bool playsVoice (const GroovePattern& pattern, DrumElement voice)
{
    // Uses find because operator[] would add an empty lane, which a const pattern does not allow.
    const auto lane = pattern.hits.find (voice);
    return lane != pattern.hits.end() && ! lane->second.empty();
}
} // namespace

void addFills (GroovePattern& pattern, const GenreTemplate& genre, int32_t seed)
{
    if (pattern.bars < 2 || ! hasAnyHit (pattern))
        return;

    const auto voice = fillVoiceFor (genre);

    // Bars count from 0 and the last bar is left to the longer fill below: 8 bars give a pickup in
    // bar 3 only, 9 bars in bars 3 and 7, and 4 bars none.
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
    // At least 1, so a fill of one hit does not divide by zero.
    const int divisor = std::max (1, length - 1);

    XorShift32 random (static_cast<uint32_t> (seed));

    for (int i = 0; i < length; ++i)
    {
        const float jitter = random.signedDraw() * 4.0f;
        // Before jitter, four hits rise 74, 89, 104, 120 and two hits go 74, 120. The product
        // comes before the integer division, otherwise the steps between would be lost.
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

void addPartEndFill (GroovePattern& pattern, int bar, int32_t seed)
{
    if (! hasAnyHit (pattern))
        return;

    // From the pattern, not a genre: a song part may come from a morph or be edited by hand.
    auto roll = DrumElement::Snare;
    // The roll voice and the toms are chosen before anything is cleared, since a voice whose only
    // hits lie in the fill's range would no longer count as playing afterwards.
    for (auto voice : { DrumElement::Snare, DrumElement::Clap, DrumElement::Rim, DrumElement::Low_Tom })
        if (playsVoice (pattern, voice))
        {
            roll = voice;
            break;
        }
    std::vector<DrumElement> toms;
    for (auto voice : { DrumElement::High_Tom, DrumElement::Mid_Tom, DrumElement::Low_Tom })
        if (playsVoice (pattern, voice))
            toms.push_back (voice);

    for (auto voice : { roll, DrumElement::High_Tom, DrumElement::Mid_Tom, DrumElement::Low_Tom })
    {
        auto& hits = pattern.hits[voice];
        hits.erase (std::remove_if (hits.begin(), hits.end(), [bar] (const PatternHit& hit) { return hit.bar == bar && hit.step >= partEndStartStep; }),
                    hits.end());
        // operator[] above creates missing lanes, so a lane left empty is removed again. The
        // reference to it must not be used after this.
        if (hits.empty())
            pattern.hits.erase (voice);
    }

    XorShift32 random (static_cast<uint32_t> (seed ^ partEndSeedMix));
    for (int i = 0; i < partEndLength; ++i)
    {
        const int tom = i - partEndTomsFrom;
        // Spreads the last four steps over the toms from high to low: three toms give indices 0,
        // 0, 1, 2 and two give 0, 0, 1, 1. Without toms the roll voice plays on.
        const auto voice = tom >= 0 && ! toms.empty() ? toms[(size_t) (tom * (int) toms.size() / (partEndLength - partEndTomsFrom))] : roll;
        const float jitter = random.signedDraw() * 4.0f;

        PatternHit hit;
        hit.step = partEndStartStep + i;
        hit.bar = bar;
        // Without jitter the eight hits run 70, 77, 84, 91, 98, 105, 112, 120.
        hit.velocity = std::clamp (partEndBaseVelocity + partEndVelocitySpan * i / (partEndLength - 1) + static_cast<int> (jitter), 1, 127);
        hit.note = gmNoteFor (voice);
        pattern.hits[voice].push_back (hit);
    }
}
