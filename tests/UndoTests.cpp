#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>
#include <vector>

// Undo and redo over every change of the groove, kept per instance.
namespace
{
void pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

juce::MemoryBlock stateOf (KarvoGrovenProcessor& p)
{
    juce::MemoryBlock state;
    p.getStateInformation (state);
    return state;
}

void setParameter (KarvoGrovenProcessor& p, const char* id, float value)
{
    auto* parameter = p.getParameters().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    pump();
}
} // namespace

// Each kind of change is one step: undo gives back the state and the pattern from before it,
// redo the ones after.
TEST (Undo, EveryChangeOfTheGrooveUndoesAndRedoes)
{
    const struct
    {
        const char* name;
        std::function<void (KarvoGrovenProcessor&)> change;
    } changes[] {
        { "regenerate", [] (KarvoGrovenProcessor& p) { setParameter (p, "seed", 4242.0f); } },
        { "genre", [] (KarvoGrovenProcessor& p) { setParameter (p, "genre", 20.0f); } },
        { "vary", [] (KarvoGrovenProcessor& p) { setParameter (p, "vary", 0.9f); } },
        { "morph", [] (KarvoGrovenProcessor& p) { p.setMorphPosition (0.2f, 0.7f); pump(); } },
        { "step", [] (KarvoGrovenProcessor& p) { p.toggleStep (DrumElement::Rim, 0, 5); } },
        { "lock", [] (KarvoGrovenProcessor& p) { p.setLaneLocked (DrumElement::Kick, true); } },
        { "clear", [] (KarvoGrovenProcessor& p) { p.clearLaneEdits (DrumElement::Snare); } },
        { "mute", [] (KarvoGrovenProcessor& p) { p.setMuted (DrumElement::Shaker, true); p.recordUndoPoint(); } },
        { "sample", [] (KarvoGrovenProcessor& p) { p.getKitEngine().setVariation (DrumElement::Clap, 2); p.recordUndoPoint(); } },
        { "lane", [] (KarvoGrovenProcessor& p) { p.newPatternForLane (DrumElement::Closed_Hat); } },
    };

    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.name);
        KarvoGrovenProcessor p;
        p.toggleStep (DrumElement::Snare, 1, 9);
        const auto stateBefore = stateOf (p);
        const auto patternBefore = p.copyCurrentPattern();

        c.change (p);
        const auto stateAfter = stateOf (p);
        const auto patternAfter = p.copyCurrentPattern();
        ASSERT_NE (stateAfter, stateBefore) << "the change changes something";

        ASSERT_TRUE (p.undo());
        pump();
        EXPECT_EQ (stateOf (p), stateBefore);
        EXPECT_EQ (p.copyCurrentPattern(), patternBefore);
        EXPECT_TRUE (p.canRedo());

        ASSERT_TRUE (p.redo());
        pump();
        EXPECT_EQ (stateOf (p), stateAfter);
        EXPECT_EQ (p.copyCurrentPattern(), patternAfter);
    }
}

// A Regenerate drops the unlocked lanes' edits; undoing it brings them back with the groove.
TEST (Undo, UndoneRegenerateBringsBackTheEditsItThrewAway)
{
    KarvoGrovenProcessor p;
    p.toggleStep (DrumElement::Closed_Hat, 0, 3);
    p.setStepVelocity (DrumElement::Kick, 0, 0, 33);
    const auto edits = p.getPatternEdits();
    ASSERT_TRUE (p.laneHasEdits (DrumElement::Closed_Hat));

    setParameter (p, "seed", 77.0f);
    EXPECT_FALSE (p.laneHasEdits (DrumElement::Closed_Hat));

    ASSERT_TRUE (p.undo());
    EXPECT_EQ (p.getPatternEdits(), edits);
    EXPECT_EQ (p.currentGrooveSettings().seed, 1);
}

// A velocity drag is one step however many moves it makes; a long session keeps at least a
// hundred steps; a new change after an undo clears what could be redone.
TEST (Undo, DragsAreOneStepAndHistoryIsLong)
{
    KarvoGrovenProcessor p;
    const auto start = stateOf (p);
    for (int velocity = 20; velocity <= 120; velocity += 5)
        p.setStepVelocity (DrumElement::Kick, 0, 0, velocity);
    ASSERT_TRUE (p.undo());
    EXPECT_EQ (stateOf (p), start);
    EXPECT_FALSE (p.undo());

    for (int i = 0; i < 120; ++i)
        p.toggleStep (DrumElement::Rim, i % 2, (i / 2) % 16);
    int undone = 0;
    while (p.undo())
        ++undone;
    EXPECT_EQ (undone, 120);
    EXPECT_EQ (stateOf (p), start);

    p.redo();
    p.toggleStep (DrumElement::Conga, 0, 1);
    EXPECT_FALSE (p.canRedo());
}

// The new lane keeps the rest of the groove and is new on every press.
TEST (Undo, NewPatternForALaneDrawsOnlyThatLane)
{
    KarvoGrovenProcessor p;
    setParameter (p, "genre", 20.0f);   // Trap: its hats have many figures
    const auto before = p.copyCurrentPattern();

    std::set<std::vector<std::pair<int, int>>> drawn;
    for (int press = 0; press < 6; ++press)
    {
        p.newPatternForLane (DrumElement::Closed_Hat);
        const auto after = p.copyCurrentPattern();
        std::vector<std::pair<int, int>> hats;
        for (const auto& [voice, hits] : after.hits)
        {
            if (voice != DrumElement::Closed_Hat)
            {
                EXPECT_EQ (hits, before.hits.at (voice)) << elementName (voice);
                continue;
            }
            for (const auto& hit : hits)
                hats.push_back ({ hit.bar, hit.step });
        }
        drawn.insert (hats);
    }
    EXPECT_GE (drawn.size(), 4u);
}

// In the editor Ctrl+Z undoes and Ctrl+Shift+Z or Ctrl+Y redoes, wherever the focus is.
TEST (Undo, EditorKeysUndoAndRedo)
{
    KarvoGrovenProcessor p;
    KarvoGrovenEditor editor (p);
    testing_helpers::OnScreen screen (editor);
    const auto before = stateOf (p);
    p.toggleStep (DrumElement::Rim, 0, 2);
    const auto after = stateOf (p);

    const auto press = [&] (int key, juce::ModifierKeys modifiers) { return screen.key (juce::KeyPress (key, modifiers, 0)); };
    EXPECT_TRUE (press ('z', juce::ModifierKeys::commandModifier));
    EXPECT_EQ (stateOf (p), before);
    EXPECT_TRUE (press ('z', juce::ModifierKeys (juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier)));
    EXPECT_EQ (stateOf (p), after);
    EXPECT_TRUE (press ('z', juce::ModifierKeys::commandModifier));
    EXPECT_TRUE (press ('y', juce::ModifierKeys::commandModifier));
    EXPECT_EQ (stateOf (p), after);
    EXPECT_FALSE (press ('z', juce::ModifierKeys()));
}

// The Undo and Redo buttons follow the history; moving a knob that can change nothing says so.
TEST (Undo, EditorButtonsAndHints)
{
    KarvoGrovenProcessor p;
    KarvoGrovenEditor editor (p);
    editor.timerCallback();
    EXPECT_FALSE (editor.getUndoButton().isEnabled());
    EXPECT_FALSE (editor.getRedoButton().isEnabled());

    const auto before = stateOf (p);
    p.toggleStep (DrumElement::Rim, 0, 2);
    editor.timerCallback();
    ASSERT_TRUE (editor.getUndoButton().isEnabled());
    editor.getUndoButton().triggerClick();
    pump();
    EXPECT_EQ (stateOf (p), before);
    editor.timerCallback();
    EXPECT_TRUE (editor.getRedoButton().isEnabled());

    setParameter (p, "vary", 0.0f);
    setParameter (p, "density", 0.8f);
    editor.getKnob (0).onDragEnd();
    EXPECT_TRUE (editor.getStatusLabel().isVisible());
    EXPECT_TRUE (editor.getStatusLabel().getText().contains ("Raise VARY")) << editor.getStatusLabel().getText();
}

// The model alone: history keeps its newest two hundred steps, and a step back and forth lands
// on the snapshots taken.
TEST (GrooveModelHistory, KeepsItsNewestStepsInOrder)
{
    GrooveModel model;
    GrooveModel::Snapshot now;
    model.startHistory (now);
    for (int seed = 2; seed <= 260; ++seed)
    {
        now.settings.seed = seed;
        model.record (now);
        model.record (now);   // no change, no step
    }

    int back = 0;
    for (const GrooveModel::Snapshot* target = model.undoTarget(); target != nullptr; target = model.undoTarget())
    {
        ++back;
        EXPECT_EQ (target->settings.seed, 259 - back + 1);
        model.arrived (*target);
    }
    EXPECT_EQ (back, (int) GrooveModel::historyLimit);

    const auto* forward = model.redoTarget();
    ASSERT_NE (forward, nullptr);
    EXPECT_EQ (forward->settings.seed, 260 - (int) GrooveModel::historyLimit + 1);
}
