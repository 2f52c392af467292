/*
 * Lays what the user locked or edited over a freshly generated pattern, without changing that
 * pattern. For each lane, baseHits picks the generated or the kept hits, editedHits applies the
 * step edits to them, and apply puts the result into a copy of the pattern. The click handlers run
 * the same two steps first, to see what sounds on a cell before they record an edit. After a new
 * pattern is generated, regenerated must be called so that unlocked lanes drop their old hits and
 * edits.
 */
#include "PatternEdits.h"

#include <algorithm>

namespace
{
bool validVoice (DrumElement voice) noexcept
{
    return toIndex (voice) >= 0 && toIndex (voice) < numDrumElements;
}

// The key of a step across the whole pattern, the same number the edit map uses: bar 2, step 5 is
// 2 * 16 + 5 = 37.
int32_t cellOf (const PatternHit& hit) noexcept
{
    return hit.bar * PatternEdits::stepsPerBar + hit.step;
}

bool validCell (int bar, int step) noexcept
{
    return bar >= 0 && bar < PatternEdits::maximumBars && step >= 0 && step < PatternEdits::stepsPerBar;
}

// Puts hits in playing order, with a step's main hit (flamIndex 0) ahead of its grace notes; hits
// equal in all three keys keep their order.
void sortHits (std::vector<PatternHit>& hits)
{
    std::stable_sort (hits.begin(), hits.end(), [] (const PatternHit& a, const PatternHit& b)
    {
        return std::tie (a.bar, a.step, a.flamIndex) < std::tie (b.bar, b.step, b.flamIndex);
    });
}
} // namespace

void PatternEdits::regenerated()
{
    // Only the lock decides here: a lane that is kept but already unlocked is released now, while
    // a locked lane is left whole.
    for (auto& lane : lanes)
        if (! lane.locked)
        {
            lane.kept = false;
            lane.keptBars = 0;
            lane.keptHits.clear();
            lane.steps.clear();
        }
}

void PatternEdits::setLocked (DrumElement voice, bool shouldBeLocked, const GroovePattern& generated)
{
    if (! validVoice (voice))
        return;

    auto& lane = lanes[(size_t) toIndex (voice)];
    // An already kept lane is not captured again, so unlocking and relocking before a regeneration
    // holds on to the same hits. The capture is of unedited hits; the edits stay in steps as a
    // separate layer.
    if (shouldBeLocked && ! lane.kept)
    {
        const auto found = generated.hits.find (voice);
        lane.keptHits = found != generated.hits.end() ? found->second : std::vector<PatternHit>();
        lane.keptBars = std::max (1, generated.bars);
        lane.kept = true;
    }
    // An unlock clears just this flag and leaves kept set, so the lane goes on playing its own
    // hits for now.
    lane.locked = shouldBeLocked;
}

bool PatternEdits::isLocked (DrumElement voice) const noexcept
{
    return validVoice (voice) && lanes[(size_t) toIndex (voice)].locked;
}

bool PatternEdits::isKept (DrumElement voice) const noexcept
{
    return validVoice (voice) && lanes[(size_t) toIndex (voice)].kept;
}

// The voice indexes the lanes directly, so callers must have checked it.
std::vector<PatternHit> PatternEdits::baseHits (DrumElement voice, const GroovePattern& generated) const
{
    const auto& lane = lanes[(size_t) toIndex (voice)];
    const int bars = std::max (1, generated.bars);

    if (! lane.kept)
    {
        const auto found = generated.hits.find (voice);
        return found != generated.hits.end() ? found->second : std::vector<PatternHit>();
    }

    // Kept bars repeat to fill a longer pattern; bars past a shorter one wait, unplayed.
    const int keptBars = std::max (1, lane.keptBars);
    std::vector<PatternHit> hits;
    // With 2 kept bars and a 3-bar pattern, the first pass fills bars 0 and 1 and the second fills
    // bar 2; its other bar would be 3 and is dropped.
    for (int first = 0; first < bars; first += keptBars)
        for (auto hit : lane.keptHits)
        {
            // A hit outside the kept length would land in another repeat's bars, so it is skipped.
            if (hit.bar < 0 || hit.bar >= keptBars)
                continue;
            hit.bar += first;
            if (hit.bar < bars)
                hits.push_back (hit);
        }
    sortHits (hits);
    return hits;
}

std::vector<PatternHit> PatternEdits::editedHits (DrumElement voice, const GroovePattern& generated, const PatternFeel& feel) const
{
    auto hits = baseHits (voice, generated);
    const auto& lane = lanes[(size_t) toIndex (voice)];
    if (lane.steps.empty())
        return hits;

    const int cells = std::max (1, generated.bars) * stepsPerBar;
    // An added hit takes the note of the lane's first hit, so it matches the lane's tuning; only
    // an empty lane falls back to the General MIDI note.
    const int32_t note = hits.empty() ? gmNoteFor (voice) : hits.front().note;
    const auto& laneFeel = feel[(size_t) toIndex (voice)];

    for (const auto& [cell, velocity] : lane.steps)
    {
        // An edit past the pattern's end is skipped but stays in the map, and plays again once the
        // pattern is long enough.
        if (cell < 0 || cell >= cells)
            continue;

        const auto onCell = [cell = cell] (const PatternHit& hit) { return cellOf (hit) == cell; };
        const auto main = std::find_if (hits.begin(), hits.end(), [&] (const PatternHit& hit) { return onCell (hit) && hit.flamIndex == 0; });

        // Zero removes everything on the cell, grace notes included.
        if (velocity <= 0)
        {
            hits.erase (std::remove_if (hits.begin(), hits.end(), onCell), hits.end());
        }
        else if (main != hits.end())
        {
            // The step's flam grace notes keep their level relative to the main hit.
            const int32_t before = std::max (1, main->velocity);
            // The old main velocity was copied first because this loop overwrites it. With a main
            // hit at 100, a grace note at 80 and an edit to 50, the grace note becomes 80 * 50 /
            // 100 = 40.
            for (auto& hit : hits)
                if (onCell (hit))
                    hit.velocity = hit.flamIndex == 0 ? velocity : std::clamp ((int32_t) ((int64_t) hit.velocity * velocity / before), 1, 127);
        }
        else if (std::none_of (hits.begin(), hits.end(), onCell))
        {
            PatternHit added;
            added.bar = cell / stepsPerBar;
            added.step = cell % stepsPerBar;
            added.velocity = std::clamp (velocity, 1, 127);
            // Only odd sixteenths get the swing delay; a hit on an even step sits exactly on the
            // grid.
            added.offsetMs = added.step % 2 != 0 ? laneFeel.oddStepOffsetMs : 0.0;
            added.note = note;
            hits.push_back (added);
        }
    }

    sortHits (hits);
    return hits;
}

void PatternEdits::toggleStep (DrumElement voice, int bar, int step, const GroovePattern& generated, const PatternFeel& feel)
{
    if (! validVoice (voice) || ! validCell (bar, step) || bar >= std::max (1, generated.bars))
        return;

    auto& lane = lanes[(size_t) toIndex (voice)];
    const int32_t cell = bar * stepsPerBar + step;
    const auto onCell = [cell] (const PatternHit& hit) { return cellOf (hit) == cell; };

    // Both views are needed: shown tells whether the click removes or adds, base tells whether
    // that takes an edit or the removal of one.
    const auto shown = editedHits (voice, generated, feel);
    const auto base = baseHits (voice, generated);
    const bool sounding = std::any_of (shown.begin(), shown.end(), onCell);
    const bool generatedHere = std::any_of (base.begin(), base.end(), onCell);

    // The fewest edits that give what was asked: a step back as it was generated needs none.
    if (sounding)
    {
        // This replaces any velocity edit on the cell, so toggling the step back on returns it at
        // its generated level.
        if (generatedHere)
            lane.steps[cell] = 0;
        else
            lane.steps.erase (cell);
    }
    else if (generatedHere)
    {
        // A generated hit can be silent only through a 0 edit, so dropping that edit brings it
        // back.
        lane.steps.erase (cell);
    }
    else
    {
        lane.steps[cell] = std::clamp (feel[(size_t) toIndex (voice)].velocity, 1, 127);
    }
}

void PatternEdits::setStepVelocity (DrumElement voice, int bar, int step, int velocity, const GroovePattern& generated, const PatternFeel& feel)
{
    if (! validVoice (voice) || ! validCell (bar, step) || bar >= std::max (1, generated.bars))
        return;

    const int32_t cell = bar * stepsPerBar + step;
    const auto shown = editedHits (voice, generated, feel);
    if (std::none_of (shown.begin(), shown.end(), [cell] (const PatternHit& hit) { return cellOf (hit) == cell; }))
        return;

    // The lower limit is 1 because a stored 0 means removal.
    lanes[(size_t) toIndex (voice)].steps[cell] = std::clamp (velocity, 1, 127);
}

void PatternEdits::clearEdits (DrumElement voice)
{
    if (validVoice (voice))
        lanes[(size_t) toIndex (voice)].steps.clear();
}

// Counts edits beyond the current pattern length too, though they do not play.
bool PatternEdits::hasEdits (DrumElement voice) const noexcept
{
    return validVoice (voice) && ! lanes[(size_t) toIndex (voice)].steps.empty();
}

bool PatternEdits::isEmpty() const noexcept
{
    return std::all_of (lanes.begin(), lanes.end(), [] (const Lane& lane) { return ! lane.kept && ! lane.locked && lane.steps.empty(); });
}

GroovePattern PatternEdits::apply (const GroovePattern& generated, const PatternFeel& feel) const
{
    if (isEmpty())
        return generated;

    GroovePattern result = generated;
    for (int v = 0; v < numDrumElements; ++v)
    {
        const auto voice = toElement (v);
        const auto& lane = lanes[(size_t) v];
        // Lanes with neither kept hits nor edits keep the generated hits already copied into
        // result.
        if (! lane.kept && lane.steps.empty())
            continue;

        // A lane the user keeps or edits stays in the pattern even when it has no hit left.
        result.hits[voice] = editedHits (voice, generated, feel);
    }
    return result;
}
