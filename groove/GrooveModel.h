#pragma once

#include "PatternEdits.h"
#include "Regeneration.h"

#include <array>
#include <vector>

// The user's groove as plain data: what the last regeneration made, what the user keeps of it
// (locked lanes, step edits, lanes drawn anew) and the history of it all for undo. It knows no
// plug-in and no thread: its owner serialises every call (the processor, under its lock).
class GrooveModel
{
public:
    // One step of history: the settings, the edits, and the kit's mutes and sample choices,
    // which belong to the groove the user hears.
    struct Snapshot
    {
        GrooveSettings settings;
        PatternEdits edits;
        std::array<bool, numDrumElements> muted {};
        std::array<int, numDrumElements> variations {};

        bool operator== (const Snapshot&) const = default;
    };

    static constexpr size_t historyLimit = 200;

    //==============================================================================
    // Makes the settings' pattern; unlocked lanes follow it and lose their edits unless they are
    // kept (a restore or an undo brings its own edits). Returns the kit family that should play.
    const std::string& regenerate (const GrooveSettings& settings, bool keepEdits);

    // What plays: the generated pattern with the kept lanes and the edits in place.
    GroovePattern playingPattern() const { return edits.apply (generated, feel); }

    const GroovePattern& generatedPattern() const noexcept { return generated; }
    const PatternEdits& patternEdits() const noexcept { return edits; }
    void setPatternEdits (PatternEdits restored) { edits = std::move (restored); }
    // The velocity a hit added by hand gets in the lane.
    int recipeVelocity (DrumElement voice) const noexcept;

    void toggleStep (DrumElement voice, int bar, int step) { edits.toggleStep (voice, bar, step, generated, feel); }
    void setStepVelocity (DrumElement voice, int bar, int step, int velocity)
    {
        edits.setStepVelocity (voice, bar, step, velocity, generated, feel);
    }
    void setLocked (DrumElement voice, bool shouldBeLocked) { edits.setLocked (voice, shouldBeLocked, generated); }
    void clearEdits (DrumElement voice) { edits.clearEdits (voice); }

    // Draws only this lane anew from a seed of its own, new on every call, and keeps the rest;
    // the lane plays it until the next regeneration (for good while it is locked).
    void newPatternForLane (DrumElement voice, GrooveSettings settings);

    //==============================================================================
    // History. `now` is the groove as it stands; each call compares it with the last step taken.
    void startHistory (const Snapshot& now);
    // Takes a step when the groove changed since the last one.
    void record (const Snapshot& now);
    // A velocity drag on one cell is one step, however many moves it makes.
    void recordDrag (const Snapshot& now, int cell);
    // The step to go back (or forward) to, or nullptr; the caller records the present first,
    // applies the step, then calls arrived.
    const Snapshot* undoTarget() { return stepBack (undoHistory, redoHistory); }
    const Snapshot* redoTarget() { return stepBack (redoHistory, undoHistory); }
    void arrived (const Snapshot& now);
    bool canUndo (const Snapshot& now) const { return ! undoHistory.empty() || now != lastRecorded; }
    bool canRedo() const noexcept { return ! redoHistory.empty(); }

private:
    const Snapshot* stepBack (std::vector<Snapshot>& from, std::vector<Snapshot>& to);

    GroovePattern generated;
    PatternFeel feel;
    std::string kitFamily;
    PatternEdits edits;
    uint32_t laneDraws = 0;

    std::vector<Snapshot> undoHistory, redoHistory;
    Snapshot lastRecorded, target;
    int lastDragCell = -1;
};
