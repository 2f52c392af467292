/*
 * Holds one groove and its undo history as whole snapshots. regenerate comes first, because lane
 * draws and added hits read the length and feel it stored. lastRecorded is the present, with
 * undoHistory and redoHistory on either side; stepBack shifts a snapshot across and arrived
 * completes the move.
 */
#include "GrooveModel.h"

#include <algorithm>

const std::string& GrooveModel::regenerate (const GrooveSettings& settings, bool keepEdits)
{
    auto result = regenerateGroove (settings);
    generated = std::move (result.pattern);
    feel = result.feel;
    kitFamily = std::move (result.kitFamily);
    if (! keepEdits)
        edits.regenerated();
    return kitFamily;
}

int GrooveModel::recipeVelocity (DrumElement voice) const noexcept
{
    return toIndex (voice) >= 0 && toIndex (voice) < numDrumElements ? feel[(size_t) toIndex (voice)].velocity : 90;
}

void GrooveModel::newPatternForLane (DrumElement voice, GrooveSettings settings)
{
    if (toIndex (voice) < 0 || toIndex (voice) >= numDrumElements)
        return;

    // At least the default vary: the recipe alone hardly changes with the seed.
    const auto mixed = (uint32_t) settings.seed * 2654435761u + (uint32_t) (toIndex (voice) + 1) * 40503u + ++laneDraws * 2246822519u;
    // The remainder is 0 to 999998, so the seed lies between 1 and 999999 and is never 0.
    settings.seed = 1 + (int32_t) (mixed % 999999u);
    settings.vary = std::max (settings.vary, defaultVary);
    const auto drawn = regenerateGroove (settings).pattern;

    auto& lane = edits.lanes[(size_t) toIndex (voice)];
    lane.kept = true;
    lane.keptBars = generated.bars;
    const auto hits = drawn.hits.find (voice);
    // A voice missing from the draw is kept as an empty lane, so it falls silent instead of
    // following the generated pattern.
    lane.keptHits = hits != drawn.hits.end() ? hits->second : std::vector<PatternHit>();
    lane.steps.clear();
}

void GrooveModel::startHistory (const Snapshot& now)
{
    undoHistory.clear();
    redoHistory.clear();
    lastRecorded = now;
    lastDragCell = -1;
}

void GrooveModel::record (const Snapshot& now)
{
    if (now == lastRecorded)
        return;

    undoHistory.push_back (std::move (lastRecorded));
    if (undoHistory.size() > historyLimit)
        undoHistory.erase (undoHistory.begin());
    redoHistory.clear();
    lastRecorded = now;
    lastDragCell = -1;
}

void GrooveModel::recordDrag (const Snapshot& now, int cell)
{
    if (cell == lastDragCell)
    {
        lastRecorded = now;
        return;
    }
    record (now);
    // Set after record, which resets the cell when it takes a step; otherwise the next move on
    // this cell would become another step.
    lastDragCell = cell;
}

const GrooveModel::Snapshot* GrooveModel::stepBack (std::vector<Snapshot>& from, std::vector<Snapshot>& to)
{
    if (from.empty())
        return nullptr;

    // lastRecorded is moved from here, so it holds nothing usable until arrived refills it.
    to.push_back (std::move (lastRecorded));
    target = std::move (from.back());
    from.pop_back();
    return &target;
}

void GrooveModel::arrived (const Snapshot& now)
{
    lastRecorded = now;
    lastDragCell = -1;
}
