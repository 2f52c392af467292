#pragma once

#include "GrooveTypes.h"

#include <array>
#include <map>
#include <vector>

// How a hit added by hand sits in a lane: the recipe's velocity, and for a lane that swings, the
// swing delay of the odd sixteenths (so an added hat lines up with its generated neighbours).
struct LaneFeel
{
    int32_t velocity = 90;
    double oddStepOffsetMs = 0.0;
};

using PatternFeel = std::array<LaneFeel, numDrumElements>;

// What the user keeps of a groove over regenerations: locked lanes and hand edits of steps.
// Each lane plays its base hits (the generated ones, or the ones it kept) with its step edits
// applied. A regeneration gives every unlocked lane the new hits and drops its edits; a locked
// lane keeps both. Plain data, so it can be saved and compared.
struct PatternEdits
{
    static constexpr int stepsPerBar = 16;
    static constexpr int maximumBars = 64;

    struct Lane
    {
        bool locked = false;
        // Set while the lane plays hits of its own instead of the generated ones: from the lock
        // until the first regeneration after an unlock, so unlocking changes nothing audible.
        bool kept = false;
        int32_t keptBars = 0;                 // the length the kept hits were made for
        std::vector<PatternHit> keptHits;
        // bar * 16 + step -> velocity 1..127 (a hit there, added or re-levelled), or 0 (its hits removed).
        std::map<int32_t, int32_t> steps;

        bool operator== (const Lane&) const = default;
    };

    std::array<Lane, numDrumElements> lanes;

    bool operator== (const PatternEdits&) const = default;

    // A regeneration produced this pattern: unlocked lanes follow it and lose their edits.
    void regenerated();

    // A lock keeps the lane's base hits as they are now (the generated pattern's, or those it
    // already kept); an unlock lets the next regeneration replace them.
    void setLocked (DrumElement voice, bool shouldBeLocked, const GroovePattern& generated);
    bool isLocked (DrumElement voice) const noexcept;
    bool isKept (DrumElement voice) const noexcept;

    // A click on a step: its hits go, or a hit comes where there was none (a step whose
    // generated hits were removed gets them back).
    void toggleStep (DrumElement voice, int bar, int step, const GroovePattern& generated, const PatternFeel& feel);
    // Sets the velocity of the hit on a step (1..127); nothing on a step without one.
    void setStepVelocity (DrumElement voice, int bar, int step, int velocity, const GroovePattern& generated, const PatternFeel& feel);
    void clearEdits (DrumElement voice);
    bool hasEdits (DrumElement voice) const noexcept;
    bool isEmpty() const noexcept;

    // What plays: the generated pattern with kept lanes and step edits in place. Kept hits made
    // for fewer bars repeat to fill the pattern; hits and edits beyond its length stay kept but
    // do not play.
    GroovePattern apply (const GroovePattern& generated, const PatternFeel& feel) const;

private:
    // The lane's hits before its edits, in the generated pattern's length.
    std::vector<PatternHit> baseHits (DrumElement voice, const GroovePattern& generated) const;
    std::vector<PatternHit> editedHits (DrumElement voice, const GroovePattern& generated, const PatternFeel& feel) const;
};
