#include "LaneGrid.h"
#include "SoundBrowser.h"
#include "Palette.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace
{
// The grid with the lane menu and the system drag replaced by recorders.
struct EditGrid : LaneGrid
{
    using LaneGrid::LaneGrid;

    void launchLaneMenu (juce::PopupMenu menu, DrumElement voice, juce::Rectangle<int>) override
    {
        menus.push_back ({ voice, std::move (menu) });
    }

    bool startExternalDrag (const juce::File& file, std::function<void()>) override
    {
        draggedFiles.push_back (file);
        return false;
    }

    std::vector<std::pair<DrumElement, juce::PopupMenu>> menus;
    std::vector<juce::File> draggedFiles;
};

// The processor's own pattern (Amapiano, seed 1: nine lanes of 46 pixels at this size).
struct EditRig
{
    EditRig()
    {
        grid.dragFolder = temp.folder;
        grid.setSize (856, 524);
        grid.onStatus = [this] (const juce::String& message, bool) { statuses.add (message); };
    }

    int laneOf (DrumElement voice) const
    {
        const auto geometry = grid.currentGeometry();
        for (int lane = 0; lane < geometry.laneCount(); ++lane)
            if (geometry.visibleLanes[(size_t) lane] == voice)
                return lane;
        return -1;
    }

    juce::Point<float> cellCentre (DrumElement voice, int step) const
    {
        const auto geometry = grid.currentGeometry();
        const int lane = laneOf (voice);
        return { geometry.stepX (step) + geometry.stepWidth / 2, geometry.laneTop (lane) + geometry.laneHeight / 2 };
    }

    std::vector<PatternHit> hitsOn (DrumElement voice, int step) const
    {
        std::vector<PatternHit> found;
        const auto pattern = processor.copyCurrentPattern();
        if (const auto lane = pattern.hits.find (voice); lane != pattern.hits.end())
            for (const auto& hit : lane->second)
                if (hit.bar * 16 + hit.step == step)
                    found.push_back (hit);
        return found;
    }

    // The first step of the lane with (or without) a hit.
    int firstStep (DrumElement voice, bool withHit) const
    {
        for (int s = 0; s < grid.currentGeometry().stepCount; ++s)
            if (hitsOn (voice, s).empty() != withHit)
                return s;
        return -1;
    }

    std::vector<PatternHit> laneHits (DrumElement voice) const
    {
        const auto pattern = processor.copyCurrentPattern();
        const auto lane = pattern.hits.find (voice);
        return lane != pattern.hits.end() ? lane->second : std::vector<PatternHit>();
    }

    testing_helpers::TempFolder temp { "karvo-edits" };
    KarvoGrovenProcessor processor;
    EditGrid grid { processor };
    juce::StringArray statuses;
};

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position, juce::Point<float> down, juce::ModifierKeys mods = {}, int clicks = 1)
{
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &c, &c, juce::Time(), down, juce::Time(), clicks, position != down };
}

// A press, moves through the given points, and the release at the last.
void gesture (LaneGrid& grid, juce::Point<float> from, std::vector<juce::Point<float>> moves = {})
{
    grid.mouseDown (mouseAt (grid, from, from, juce::ModifierKeys::leftButtonModifier));
    auto at = from;
    for (const auto& to : moves)
    {
        at = to;
        grid.mouseDrag (mouseAt (grid, at, from, juce::ModifierKeys::leftButtonModifier));
    }
    grid.mouseUp (mouseAt (grid, at, from));
}

bool isAmberish (juce::Colour c)
{
    return c.getRed() > 150 && c.getGreen() > 100 && c.getRed() > c.getBlue() + 80;
}

// Where and how loud each hit is.
std::vector<std::tuple<int, int, int>> placesOf (const std::vector<PatternHit>& hits)
{
    std::vector<std::tuple<int, int, int>> places;
    for (const auto& hit : hits)
        places.emplace_back (hit.bar, hit.step, hit.velocity);
    return places;
}

void waitForGeneration (const KarvoGrovenProcessor& processor, uint32_t before)
{
    for (int i = 0; i < 200 && processor.getPatternGeneration() == before; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

void setSeed (KarvoGrovenProcessor& processor, int seed)
{
    const auto before = processor.getPatternGeneration();
    auto* parameter = processor.getParameters().getParameter ("seed");
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) seed));
    waitForGeneration (processor, before);
}
} // namespace

//==============================================================================
// A click on a step toggles it: an empty step gets a hit at the lane's recipe velocity, a hit
// goes; a second click undoes the first. A press that wanders off is no click.
TEST (LaneEditSteps, AClickAddsAHitAtTheRecipeVelocityOrRemovesOneAndASecondUndoesIt)
{
    struct Case
    {
        const char* name;
        bool onHit;
        juce::Point<float> wander;
        bool toggles;
    };
    const Case cases[] = {
        { "an empty step", false, {}, true },
        { "a hit", true, {}, true },
        { "a click that shakes a little", false, { 3.0f, 2.0f }, true },
        { "a press that wanders off up or down (along the lane it paints)", false, { 2.0f, 12.0f }, false },
        { "a hit, shaken a little", true, { 2.0f, -3.0f }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditRig rig;
        const auto voice = DrumElement::Snare;
        const int step = rig.firstStep (voice, c.onHit);
        ASSERT_GE (step, 0);
        const auto before = rig.hitsOn (voice, step);
        const auto at = rig.cellCentre (voice, step);

        gesture (rig.grid, at, { at + c.wander });

        const auto after = rig.hitsOn (voice, step);
        if (! c.toggles)
        {
            EXPECT_EQ (after.size(), before.size());
            EXPECT_FALSE (rig.processor.laneHasEdits (voice));
            continue;
        }

        EXPECT_TRUE (rig.processor.laneHasEdits (voice));
        if (c.onHit)
        {
            EXPECT_TRUE (after.empty());
        }
        else
        {
            ASSERT_EQ (after.size(), 1u);
            EXPECT_EQ (after[0].velocity, rig.processor.recipeVelocity (voice));
        }

        gesture (rig.grid, at);
        const auto again = rig.hitsOn (voice, step);
        ASSERT_EQ (again.size(), before.size());
        if (! before.empty())
        {
            EXPECT_EQ (again[0].velocity, before[0].velocity) << "the generated hit comes back as it was";
        }
        EXPECT_FALSE (rig.processor.laneHasEdits (voice));
    }
}

// Dragging a hit up makes it louder, down softer, a velocity per pixel from where the press
// started, within 1..127; the pattern and the bar follow while the button is down, the release
// keeps the hit, and nothing is dragged out. An empty step has nothing to drag.
TEST (LaneEditSteps, AVerticalDragOnAHitSetsItsVelocityLive)
{
    EditRig rig;
    const auto voice = DrumElement::Kick;
    const int step = rig.firstStep (voice, true);
    ASSERT_GE (step, 0);
    const int start = rig.hitsOn (voice, step)[0].velocity;
    const auto at = rig.cellCentre (voice, step);

    // The topmost pixel of the cell's column that the bar colours, below the edited step's outline.
    const auto barTop = [&]
    {
        const auto image = rig.grid.createComponentSnapshot (rig.grid.getLocalBounds());
        const auto geometry = rig.grid.currentGeometry();
        const int lane = rig.laneOf (voice);
        for (int y = (int) geometry.laneTop (lane) + 5; y < (int) (geometry.laneTop (lane) + geometry.laneHeight); ++y)
            if (image.getPixelAt ((int) at.x, y).getSaturation() > 0.4f)
                return y;
        return -1;
    };

    rig.grid.mouseDown (mouseAt (rig.grid, at, at, juce::ModifierKeys::leftButtonModifier));
    const std::pair<float, int> drags[] = { { -10.0f, juce::jmin (127, start + 10) }, { 15.0f, juce::jmax (1, start - 15) },
                                            { -400.0f, 127 } };
    for (const auto& [dy, expected] : drags)
    {
        rig.grid.mouseDrag (mouseAt (rig.grid, at.translated (0.0f, dy), at, juce::ModifierKeys::leftButtonModifier));
        ASSERT_EQ (rig.hitsOn (voice, step).size(), 1u);
        EXPECT_EQ (rig.hitsOn (voice, step)[0].velocity, expected) << "dragged " << dy;
    }
    const int loudTop = barTop();

    rig.grid.mouseDrag (mouseAt (rig.grid, at.translated (0.0f, 400.0f), at, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (rig.hitsOn (voice, step)[0].velocity, 1);
    EXPECT_GT (barTop(), loudTop + 15) << "the bar follows the velocity";

    rig.grid.mouseUp (mouseAt (rig.grid, at.translated (0.0f, 400.0f), at));
    EXPECT_EQ (rig.hitsOn (voice, step).size(), 1u) << "the release after a drag is no click";
    EXPECT_TRUE (rig.grid.draggedFiles.empty());
    EXPECT_TRUE (rig.processor.laneHasEdits (voice));

    const int empty = rig.firstStep (voice, false);
    const auto emptyAt = rig.cellCentre (voice, empty);
    gesture (rig.grid, emptyAt, { emptyAt.translated (0.0f, -30.0f) });
    EXPECT_TRUE (rig.hitsOn (voice, empty).empty());
}

// A press on a step that moves along the lane paints: from an empty step it adds a hit on every
// step it passes (a fast move skips none), from a hit it removes them; the pointer may wander into
// other lanes, the pressed lane is the one painted. One undo takes the whole stroke back.
TEST (LaneEditSteps, AStrokeAlongALanePaintsHitsInOrOutAndUndoesAsOne)
{
    EditRig rig;
    const auto voice = DrumElement::Snare;
    const auto other = rig.laneHits (DrumElement::Kick);

    for (const bool adding : { true, false })
    {
        SCOPED_TRACE (adding ? "adding" : "removing");
        const auto before = rig.laneHits (voice);
        const int from = rig.firstStep (voice, ! adding);
        ASSERT_GE (from, 0);
        const int to = juce::jmin (from + 6, rig.grid.currentGeometry().stepCount - 1);
        const auto start = rig.cellCentre (voice, from);
        const auto end = rig.cellCentre (voice, to);
        // Along, then a jump over several steps, with the pointer drifting into the lane above.
        gesture (rig.grid, start, { start.translated (8.0f, 1.0f), rig.cellCentre (voice, from + 1), end.translated (0.0f, -30.0f) });

        for (int s = from; s <= to; ++s)
            EXPECT_EQ (rig.hitsOn (voice, s).size(), adding ? 1u : 0u) << "step " << s;
        EXPECT_EQ (placesOf (rig.laneHits (DrumElement::Kick)), placesOf (other));
        EXPECT_TRUE (rig.grid.draggedFiles.empty());

        ASSERT_TRUE (rig.processor.undo());
        EXPECT_EQ (placesOf (rig.laneHits (voice)), placesOf (before)) << "one undo takes the stroke back";
        ASSERT_TRUE (rig.processor.redo());
        ASSERT_TRUE (rig.processor.undo());
    }
}

// The velocity lane under the lanes shows the lane clicked last. A press there sets the velocity
// of the hit under it from its height; a sweep draws every hit it passes, a ramp for a slanted
// one; empty steps stay empty, other lanes keep theirs, and each stroke undoes as one.
TEST (LaneEditSteps, TheVelocityLaneDrawsTheChosenLanesVelocities)
{
    EditRig rig;
    const auto geometry = rig.grid.currentGeometry();
    const auto area = geometry.velocityRect();
    ASSERT_FALSE (area.isEmpty()) << "room for it at this size";
    EXPECT_GE (area.getY(), geometry.laneTop (geometry.laneCount()));
    EXPECT_EQ (rig.grid.velocityVoice (geometry), geometry.visibleLanes.front());

    const auto voice = DrumElement::Closed_Hat;
    gesture (rig.grid, geometry.nameRect (rig.laneOf (voice)).getCentre());
    ASSERT_EQ (rig.grid.velocityVoice (geometry), voice);
    const auto snares = rig.laneHits (DrumElement::Snare);
    const auto before = rig.laneHits (voice);
    const auto stepsOf = [] (const std::vector<PatternHit>& hits)
    {
        std::vector<std::pair<int, int>> steps;   // step, velocity of the main hits, in step order
        for (const auto& hit : hits)
            if (hit.flamIndex == 0)
                steps.emplace_back (hit.bar * 16 + hit.step, hit.velocity);
        std::sort (steps.begin(), steps.end());
        return steps;
    };
    const auto original = stepsOf (before);
    ASSERT_GE (original.size(), 6u);

    const int first = original.front().first;
    gesture (rig.grid, { geometry.stepX (first) + geometry.stepWidth / 2, area.getBottom() - 0.75f * area.getHeight() });
    auto pressed = stepsOf (rig.laneHits (voice));
    EXPECT_EQ (pressed.front().second, 95) << "three quarters of 127";
    EXPECT_EQ (std::vector (pressed.begin() + 1, pressed.end()), std::vector (original.begin() + 1, original.end()));

    // Low at the left, high at the right, in two moves.
    gesture (rig.grid, { area.getX() + 1.0f, area.getBottom() - 1.0f },
             { area.getCentre(), { area.getRight() - 1.0f, area.getY() + 1.0f } });
    const auto swept = stepsOf (rig.laneHits (voice));
    ASSERT_EQ (swept.size(), original.size());
    for (size_t i = 0; i < swept.size(); ++i)
    {
        EXPECT_EQ (swept[i].first, original[i].first) << "no hit added or moved";
        if (i > 0)
        {
            EXPECT_GE (swept[i].second, swept[i - 1].second) << "a ramp";
        }
    }
    EXPECT_LT (swept.front().second, 20);
    EXPECT_GT (swept.back().second, 105);
    EXPECT_EQ (placesOf (rig.laneHits (DrumElement::Snare)), placesOf (snares));

    ASSERT_TRUE (rig.processor.undo());
    EXPECT_EQ (stepsOf (rig.laneHits (voice)), pressed) << "the sweep undoes as one";
    ASSERT_TRUE (rig.processor.undo());
    EXPECT_EQ (stepsOf (rig.laneHits (voice)), original);
}

// A click on a lane's name plays its voice through the plug-in's output, stopped as it is; a
// press that drags takes the lane out instead and plays nothing. Picking a sample plays it too.
TEST (LaneEditSteps, AClickOnALanesNamePlaysItsVoice)
{
    EditRig rig;
    testing_helpers::writeConstantKit (rig.temp / "House", 48000, 0.25f, 48000.0);
    rig.processor.getKitEngine().loadLibrary (rig.temp.folder);
    rig.processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    const auto voicesAfterABlock = [&]
    {
        midi.clear();
        rig.processor.processBlock (buffer, midi);
        return rig.processor.getKitEngine().activeVoiceCount();
    };
    ASSERT_EQ (voicesAfterABlock(), 0);

    const auto pattern = rig.processor.copyCurrentPattern();
    const auto name = rig.grid.currentGeometry().nameRect (rig.laneOf (DrumElement::Clap)).getCentre();
    gesture (rig.grid, name);
    EXPECT_EQ (voicesAfterABlock(), 1);
    EXPECT_GT (std::abs (buffer.getSample (0, 0)), 0.1f);
    EXPECT_EQ (rig.processor.copyCurrentPattern(), pattern);
    EXPECT_TRUE (rig.grid.draggedFiles.empty());

    rig.processor.getKitEngine().stopAllVoices();
    gesture (rig.grid, name, { name.translated (30.0f, 20.0f) });
    EXPECT_EQ (rig.grid.draggedFiles.size(), 1u);
    EXPECT_EQ (voicesAfterABlock(), 0);

    // A sample picked, by the keys or on the picker, is heard as it is picked.
    rig.processor.getKitEngine().stopAllVoices();
    EXPECT_TRUE (rig.grid.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));   // the Clap lane has the focus since its click
    EXPECT_EQ (voicesAfterABlock(), 1);
}

// Each of a lane's kit samples is heard as the pointer comes onto it on the picker, before it is
// picked: that sample, not the one chosen, once per arrival; the choice stays as it was.
TEST (LaneEditSteps, APickersSamplesAreHeardOnHover)
{
    EditRig rig;
    testing_helpers::writeConstantKit (rig.temp / "House", 48000, 0.1f, 48000.0);
    testing_helpers::writeConstantWav (rig.temp / "House/Clap/b.wav", 48000, 0.2f, 48000.0);
    testing_helpers::writeConstantWav (rig.temp / "House/Clap/c.wav", 48000, 0.4f, 48000.0);
    rig.processor.getKitEngine().loadLibrary (rig.temp.folder);
    rig.processor.prepareToPlay (48000.0, 256);
    auto& kit = rig.processor.getKitEngine();
    ASSERT_EQ (kit.variationCount (DrumElement::Clap), 3);
    kit.setVariation (DrumElement::Clap, 1);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    const auto heard = [&] (juce::Point<float> at)
    {
        kit.stopAllVoices();
        rig.grid.mouseMove (mouseAt (rig.grid, at, at));
        midi.clear();
        rig.processor.processBlock (buffer, midi);
        return kit.activeVoiceCount() == 0 ? 0.0f : std::atanh (buffer.getSample (0, 0)) * 127.0f / 100.0f;
    };

    const auto geometry = rig.grid.currentGeometry();
    const auto picker = geometry.variationRect (rig.laneOf (DrumElement::Clap));
    ASSERT_FALSE (picker.isEmpty());
    const auto chip = [&] (int n) { return juce::Point<float> (picker.getX() + picker.getWidth() * ((float) n + 0.5f) / 3.0f, picker.getCentreY()); };
    EXPECT_NEAR (heard (chip (2)), 0.4f, 1.0e-3f);
    EXPECT_EQ (heard (chip (2).translated (1.0f, 0.0f)), 0.0f) << "once per arrival";
    EXPECT_NEAR (heard (chip (0)), 0.1f, 1.0e-3f);
    EXPECT_EQ (heard (rig.cellCentre (DrumElement::Clap, 3)), 0.0f) << "the steps play nothing";
    EXPECT_NEAR (heard (chip (0)), 0.1f, 1.0e-3f) << "back onto it, heard again";
    EXPECT_EQ (kit.getVariation (DrumElement::Clap), 1) << "the choice stays";
}

//==============================================================================
// The library's sounds for a voice, kit by kit (a kit without the voice's folder offers the one
// the voice plays there): each is heard on hover and as the keys select it, without becoming
// the voice's or touching the pattern; Enter makes the selected one the voice's sample, Escape
// leaves everything as it was.
TEST (LaneEditSteps, TheSoundBrowserPlaysEachSoundBeforeOneIsChosen)
{
    EditRig rig;
    testing_helpers::writeConstantKit (rig.temp / "House", 48000, 0.1f, 48000.0);
    testing_helpers::writeConstantWav (rig.temp / "Techno/Kick/k.wav", 48000, 0.2f, 48000.0);
    testing_helpers::writeConstantWav (rig.temp / "Techno/Rim/r1.wav", 48000, 0.3f, 48000.0);
    testing_helpers::writeConstantWav (rig.temp / "Techno/Rim/r2.wav", 48000, 0.5f, 48000.0);
    auto& kit = rig.processor.getKitEngine();
    kit.loadLibrary (rig.temp.folder);
    rig.processor.prepareToPlay (48000.0, 256);
    const auto voice = DrumElement::Rim;

    rig.grid.laneMenuChosen (voice, LaneGrid::browseItem);
    auto* browser = rig.grid.getSoundBrowser();
    ASSERT_NE (browser, nullptr);
    EXPECT_TRUE (browser->isVisible());
    EXPECT_TRUE (rig.grid.getLocalBounds().contains (browser->getBounds()));
    const auto sounds = browser->getSounds();   // a copy: the browser goes once a sound is chosen
    ASSERT_EQ (sounds.size(), 3u);
    EXPECT_EQ (sounds[0].kit + "/" + sounds[0].file.getParentDirectory().getFileName(), "House/Perc") << "no Rim folder there";
    EXPECT_EQ (sounds[1].kit + "/" + sounds[1].file.getFileName(), "Techno/r1.wav");
    EXPECT_EQ (sounds[2].kit + "/" + sounds[2].file.getFileName(), "Techno/r2.wav");

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    const auto played = [&]
    {
        midi.clear();
        rig.processor.processBlock (buffer, midi);
        const float level = kit.activeVoiceCount() == 0 ? 0.0f : std::atanh (buffer.getSample (0, 0)) * 127.0f / 100.0f;
        kit.stopAllVoices();
        return level;
    };
    const auto before = rig.processor.copyCurrentPattern();
    auto& list = browser->getList();
    list.setSize (list.getWidth(), 3 * list.getRowHeight() + 2);
    const auto overRow = [&] (int row) { return juce::Point<float> (40.0f, ((float) row + 0.5f) * (float) list.getRowHeight()); };

    browser->mouseMove (mouseAt (list, overRow (1), overRow (1)));
    EXPECT_NEAR (played(), 0.3f, 1.0e-3f) << "heard on hover";
    browser->mouseMove (mouseAt (list, overRow (1).translated (5.0f, 1.0f), overRow (1)));
    EXPECT_EQ (played(), 0.0f) << "once per arrival";
    list.selectRow (2);
    EXPECT_NEAR (played(), 0.5f, 1.0e-3f) << "heard as the keys select it";
    list.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_NEAR (played(), 0.3f, 1.0e-3f);
    EXPECT_FALSE (kit.hasUserSample (voice));
    EXPECT_EQ (rig.processor.copyCurrentPattern().hits, before.hits);

    list.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (rig.processor.getUserSamplePath (voice), sounds[1].file.getFullPathName());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (rig.grid.getSoundBrowser(), nullptr) << "closed once chosen";

    // Escape closes it and nothing changes; a grid without a library offers nothing.
    rig.grid.openSoundBrowser (voice);
    ASSERT_NE (rig.grid.getSoundBrowser(), nullptr);
    rig.grid.getSoundBrowser()->getList().selectRow (0);
    EXPECT_FALSE (rig.grid.getSoundBrowser()->getList().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "the list passes it on";
    rig.grid.getSoundBrowser()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (rig.grid.getSoundBrowser(), nullptr);
    EXPECT_EQ (rig.processor.getUserSamplePath (voice), sounds[1].file.getFullPathName());
    EXPECT_TRUE (SoundBrowser::soundsFor (KitEngine::DecodedLibrary(), voice).empty());
}

// The browser opens on the kit that plays, however far down the list it is.
TEST (LaneEditSteps, TheSoundBrowserOpensOnThePlayingKit)
{
    EditRig rig;
    for (int i = 0; i < 30; ++i)
        testing_helpers::writeConstantWav (rig.temp.folder.getChildFile ("Alpha/Rim/r" + juce::String (i + 10) + ".wav"), 480, 0.1f, 48000.0);
    for (int i = 0; i < 20; ++i)
        testing_helpers::writeConstantWav (rig.temp.folder.getChildFile ("Techno/Rim/r" + juce::String (i + 10) + ".wav"), 480, 0.3f, 48000.0);
    auto& kit = rig.processor.getKitEngine();
    kit.loadLibrary (rig.temp.folder);
    kit.selectKit (kit.kitNames().indexOf ("Techno"));

    rig.grid.openSoundBrowser (DrumElement::Rim);
    auto* browser = rig.grid.getSoundBrowser();
    ASSERT_NE (browser, nullptr);
    auto& list = browser->getList();
    ASSERT_EQ (browser->getSounds().size(), 50u);
    EXPECT_EQ (list.getRowContainingPosition (10, 1), 30) << "the first Techno rim at the top";
}

//==============================================================================
// The padlock locks the lane: through a new seed it keeps its hits and its edits, while the
// lanes left unlocked take new hits and lose theirs. The lock is lit while locked.
TEST (LaneEditLock, ALockedLaneKeepsItsHitsAndEditsThroughANewSeed)
{
    EditRig rig;
    const auto kept = DrumElement::Kick, loose = DrumElement::Snare;
    const auto geometry = rig.grid.currentGeometry();
    const auto lock = geometry.lockRect (rig.laneOf (kept));
    const auto litPixel = [&] { return rig.grid.createComponentSnapshot (rig.grid.getLocalBounds()).getPixelAt ((int) lock.getX() + 3, (int) lock.getBottom() - 4); };

    EXPECT_FALSE (isAmberish (litPixel()));
    EXPECT_EQ (rig.grid.tooltipAt (lock.getCentre()), "Lock: keep this lane's hits when the groove regenerates");
    gesture (rig.grid, lock.getCentre());
    ASSERT_TRUE (rig.processor.isLaneLocked (kept));
    EXPECT_TRUE (isAmberish (litPixel())) << litPixel().toDisplayString (true);

    gesture (rig.grid, rig.cellCentre (kept, rig.firstStep (kept, false)));
    gesture (rig.grid, rig.cellCentre (loose, rig.firstStep (loose, false)));
    const auto keptHits = placesOf (rig.laneHits (kept));
    std::map<DrumElement, std::vector<PatternHit>> others;
    for (const auto& [voice, hits] : rig.processor.copyCurrentPattern().hits)
        if (voice != kept)
            others[voice] = hits;

    setSeed (rig.processor, 2);

    EXPECT_EQ (placesOf (rig.laneHits (kept)), keptHits);
    EXPECT_TRUE (rig.processor.laneHasEdits (kept));
    EXPECT_FALSE (rig.processor.laneHasEdits (loose));
    int changed = 0;
    for (const auto& [voice, hits] : rig.processor.copyCurrentPattern().hits)
        changed += voice != kept && others[voice] != hits ? 1 : 0;
    EXPECT_GT (changed, 0) << "the unlocked lanes follow the new seed";

    gesture (rig.grid, lock.getCentre());
    EXPECT_FALSE (rig.processor.isLaneLocked (kept));
    EXPECT_FALSE (isAmberish (litPixel()));
}

//==============================================================================
// The level and pan sliders: right or up raises, left or down lowers, the whole range in 150
// pixels; the level runs from silent to +6 dB, the pan from left to right; a double-click puts
// either back; the tooltip and the status line say the value.
TEST (LaneEditMix, TheSlidersSetLevelAndPanAndADoubleClickResets)
{
    struct Case
    {
        const char* name;
        bool level;
        juce::Point<float> drag;
        VoiceMix expected;
        const char* tooltip;
    };
    const auto minus = juce::String::fromUTF8 ("\xe2\x88\x92");
    const Case cases[] = {
        { "level far left is silent", true, { -300.0f, 0.0f }, { VoiceMix::minimumLevelDb, 0.0f }, "Level \xe2\x88\x92inf dB" },
        { "level far up is the top", true, { 0.0f, -300.0f }, { VoiceMix::maximumLevelDb, 0.0f }, "Level +6.0 dB" },
        { "pan 30 pixels left", false, { -30.0f, 0.0f }, { 0.0f, -0.4f }, "Pan 40 L" },
        { "pan far right", false, { 200.0f, 0.0f }, { 0.0f, 1.0f }, "Pan 100 R" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditRig rig;
        const auto voice = DrumElement::Clap;
        const auto geometry = rig.grid.currentGeometry();
        const int lane = rig.laneOf (voice);
        const auto slider = (c.level ? geometry.levelRect (lane) : geometry.panRect (lane)).getCentre();

        gesture (rig.grid, slider, { slider + c.drag * 0.5f, slider + c.drag });
        const auto mix = rig.processor.getVoiceMix (voice);
        EXPECT_NEAR (mix.levelDb, c.expected.levelDb, 1.0e-4f);
        EXPECT_NEAR (mix.pan, c.expected.pan, 1.0e-4f);
        EXPECT_TRUE (rig.grid.tooltipAt (slider).startsWith (juce::String::fromUTF8 (c.tooltip))) << rig.grid.tooltipAt (slider);
        ASSERT_FALSE (rig.statuses.isEmpty());
        EXPECT_TRUE (rig.statuses.strings.getLast().endsWith (juce::String::fromUTF8 (c.tooltip).fromFirstOccurrenceOf (" ", false, false)))
            << rig.statuses.strings.getLast();
        EXPECT_TRUE (rig.grid.draggedFiles.empty());
        EXPECT_EQ (rig.processor.getVoiceMix (DrumElement::Kick), VoiceMix {}) << "only the lane's own voice";

        rig.grid.mouseDoubleClick (mouseAt (rig.grid, slider, slider, {}, 2));
        EXPECT_EQ (rig.processor.getVoiceMix (voice), VoiceMix {});
    }

    // A small drag moves a little: 15 pixels right from 0 dB stays below +6, above 0.
    EditRig rig;
    const auto level = rig.grid.currentGeometry().levelRect (0).getCentre();
    gesture (rig.grid, level, { level.translated (15.0f, 0.0f) });
    EXPECT_GT (rig.processor.getVoiceMix (DrumElement::Kick).levelDb, 0.5f);
    EXPECT_LT (rig.processor.getVoiceMix (DrumElement::Kick).levelDb, 4.0f);
    EXPECT_EQ (LaneGrid::levelText (-3.0f), minus + "3.0 dB");
    EXPECT_EQ (LaneGrid::levelText (0.0f), "0.0 dB");
    EXPECT_EQ (LaneGrid::panText (0.004f), "centre");
}

//==============================================================================
// A right-click opens the lane's menu; its items lock, clear the edits and reset the mix, and
// are offered only when they would change something.
TEST (LaneEditMenu, TheMenuLocksClearsEditsAndResetsTheMix)
{
    EditRig rig;
    const auto voice = DrumElement::Rim;
    const int lane = rig.laneOf (voice);
    const auto generated = rig.laneHits (voice);

    const auto openMenu = [&] (juce::Point<float> at)
    {
        rig.grid.menus.clear();
        rig.grid.mouseDown (mouseAt (rig.grid, at, at, juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::popupMenuClickModifier));
        rig.grid.mouseUp (mouseAt (rig.grid, at, at));
        EXPECT_EQ (rig.grid.menus.size(), 1u);
        std::map<juce::String, bool> items;   // text -> enabled
        if (! rig.grid.menus.empty())
        {
            EXPECT_EQ (rig.grid.menus[0].first, voice);
            for (juce::PopupMenu::MenuItemIterator it (rig.grid.menus[0].second); it.next();)
                if (! it.getItem().isSectionHeader)
                    items[it.getItem().text] = it.getItem().isEnabled;
        }
        return items;
    };

    EXPECT_EQ (openMenu (rig.cellCentre (voice, 3)),
               (std::map<juce::String, bool> { { "Lock lane", true }, { "Clear edits", false }, { "Reset level and pan", false },
                                               { "New pattern for this lane", true }, { "Browse library sounds...", true }, { "MIDI note: 37 C#1", true },
                                               { "Output: Main", true } }));
    EXPECT_TRUE (rig.laneHits (voice) == generated) << "a right-click on a step is no click";

    gesture (rig.grid, rig.cellCentre (voice, rig.firstStep (voice, false)));
    rig.processor.setVoiceMix (voice, VoiceMix::clamped (-6.0f, 0.5f));
    rig.grid.laneMenuChosen (voice, LaneGrid::lockItem);
    const auto name = juce::Point<float> (60.0f, rig.grid.currentGeometry().laneTop (lane) + 12.0f);
    EXPECT_EQ (openMenu (name), (std::map<juce::String, bool> { { "Unlock lane", true }, { "Clear edits", true }, { "Reset level and pan", true },
                                                                { "New pattern for this lane", true }, { "Browse library sounds...", true }, { "MIDI note: 37 C#1", true },
                                               { "Output: Main", true } }));

    rig.grid.laneMenuChosen (voice, LaneGrid::clearEditsItem);
    EXPECT_FALSE (rig.processor.laneHasEdits (voice));
    EXPECT_TRUE (rig.laneHits (voice) == generated);
    rig.grid.laneMenuChosen (voice, LaneGrid::resetMixItem);
    EXPECT_EQ (rig.processor.getVoiceMix (voice), VoiceMix {});
    rig.grid.laneMenuChosen (voice, LaneGrid::lockItem);
    EXPECT_FALSE (rig.processor.isLaneLocked (voice));
    rig.grid.laneMenuChosen (voice, LaneGrid::newPatternItem);
    EXPECT_TRUE (rig.processor.getPatternEdits().lanes[(size_t) toIndex (voice)].kept) << "the lane plays its new hits";

    // The MIDI note submenu moves the voice, and Default brings its note back.
    rig.grid.laneMenuChosen (voice, LaneGrid::firstNoteItem + 40);
    EXPECT_EQ (rig.processor.getNoteMap().noteFor (voice), 40);
    EXPECT_EQ (openMenu (name).count ("MIDI note: 40 E1"), 1u);
    rig.grid.laneMenuChosen (voice, LaneGrid::defaultNoteItem);
    EXPECT_EQ (rig.processor.getNoteMap().noteFor (voice), 37);

    // The Output submenu routes the voice; a bus the host has off says where the voice plays.
    rig.grid.laneMenuChosen (voice, LaneGrid::firstOutputItem + 2);
    EXPECT_EQ (rig.processor.getOutputBus (voice), 2);
    EXPECT_EQ (openMenu (name).count ("Output: Snare/Clap"), 1u);
    const auto menu = rig.grid.laneMenu (voice);
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        if (it.getItem().itemID == LaneGrid::firstOutputItem + 2)
        {
            EXPECT_EQ (it.getItem().text, "Snare/Clap  (off in the host: plays on Main)");
        }
    }
}

//==============================================================================
// The keys act on the chosen lane: K locks, Shift+Delete clears the edits (Delete alone gives a
// user sample back and keeps them), Shift with Up and Down sets the level by 1 dB, with Left and
// Right the pan by 10 %; screen readers hear each.
TEST (LaneEditKeys, TheKeysLockClearEditsAndSetTheMixOfTheChosenLane)
{
    EditRig rig;
    auto& grid = rig.grid;
    const auto voice = DrumElement::Snare;
    const auto shift = juce::ModifierKeys::shiftModifier;
    grid.focusGained (juce::Component::focusChangedDirectly);
    grid.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    ASSERT_EQ (grid.getFocusLane(), rig.laneOf (voice));
    const auto plain = grid.describeLane (grid.getFocusLane());

    gesture (grid, rig.cellCentre (voice, rig.firstStep (voice, false)));
    EXPECT_TRUE (grid.keyPressed (juce::KeyPress ('k', {}, 'k')));
    EXPECT_TRUE (rig.processor.isLaneLocked (voice));
    EXPECT_TRUE (grid.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_TRUE (rig.processor.laneHasEdits (voice)) << "Delete alone is for the sample";

    for (const auto key : { juce::KeyPress::upKey, juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::rightKey })
        EXPECT_TRUE (grid.keyPressed (juce::KeyPress (key, shift, 0)));
    EXPECT_EQ (grid.getFocusLane(), rig.laneOf (voice)) << "Shift with the arrows keeps the lane";
    EXPECT_EQ (rig.processor.getVoiceMix (voice), VoiceMix::clamped (1.0f, 0.1f));
    EXPECT_EQ (grid.describeLane (grid.getFocusLane()), plain + ", locked, edited, level +1.0 dB, pan 10 R");

    EXPECT_TRUE (grid.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, shift, 0)));
    EXPECT_FALSE (rig.processor.laneHasEdits (voice));
    EXPECT_TRUE (grid.keyPressed (juce::KeyPress ('K', shift, 'K')));
    EXPECT_FALSE (rig.processor.isLaneLocked (voice));
    EXPECT_EQ (grid.describeLane (grid.getFocusLane()), plain + ", level +1.0 dB, pan 10 R");
}

// A lane changed by hand shows an amber mark at the start of its steps and an outline on each
// step it changed, a removed hit's empty step too; clearing the edits takes both away.
TEST (LaneEditPaint, EditedLanesAndStepsAreMarked)
{
    EditRig rig;
    const auto voice = DrumElement::Clap;
    const auto geometry = rig.grid.currentGeometry();
    const int lane = rig.laneOf (voice);
    const int removed = rig.firstStep (voice, true);
    const auto snapshot = [&] { return rig.grid.createComponentSnapshot (rig.grid.getLocalBounds()); };
    const auto mark = juce::Point<int> ((int) LaneGrid::Geometry::stepsLeft - 3, (int) (geometry.laneTop (lane) + geometry.laneHeight / 2));
    const auto outline = juce::Point<int> ((int) (geometry.stepX (removed) + geometry.stepWidth / 2), (int) geometry.laneTop (lane) + 3);

    const auto clean = snapshot();
    EXPECT_FALSE (isAmberish (clean.getPixelAt (mark.x, mark.y)));
    EXPECT_FALSE (isAmberish (clean.getPixelAt (outline.x, outline.y)));

    gesture (rig.grid, rig.cellCentre (voice, removed));
    const auto edited = snapshot();
    EXPECT_TRUE (isAmberish (edited.getPixelAt (mark.x, mark.y))) << edited.getPixelAt (mark.x, mark.y).toDisplayString (true);
    EXPECT_TRUE (isAmberish (edited.getPixelAt (outline.x, outline.y))) << edited.getPixelAt (outline.x, outline.y).toDisplayString (true);

    rig.grid.clearEdits (voice);
    const auto cleared = snapshot();
    EXPECT_EQ (cleared.getPixelAt (mark.x, mark.y), clean.getPixelAt (mark.x, mark.y));
    EXPECT_EQ (cleared.getPixelAt (outline.x, outline.y), clean.getPixelAt (outline.x, outline.y));
}

// At every length a line runs through the lanes before each bar but the first, where a beat's
// gap shows none: an 8-bar pattern reads as bars.
TEST (LaneEditPaint, BarLinesMarkEveryBar)
{
    for (const int bars : { 1, 2, 8 })
    {
        SCOPED_TRACE (bars);
        EditRig rig;
        auto* parameter = rig.processor.getParameters().getParameter ("bars");
        const auto before = rig.processor.getPatternGeneration();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) bars));
        waitForGeneration (rig.processor, before);
        const auto geometry = rig.grid.currentGeometry();
        ASSERT_EQ (geometry.stepCount, bars * 16);

        const auto image = rig.grid.createComponentSnapshot (rig.grid.getLocalBounds());
        const int y = (int) (geometry.laneTop (0) + geometry.laneHeight / 2);
        const auto brightnessBefore = [&] (int step) { return image.getPixelAt ((int) geometry.stepX (step) - 1, y).getBrightness(); };
        for (int bar = 1; bar < bars; ++bar)
            EXPECT_GT (brightnessBefore (bar * 16), brightnessBefore (bar * 16 - 4) + 0.1f) << "bar " << bar + 1;
    }
}
