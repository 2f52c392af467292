/*
 * Exercises a drum-pattern grid component without a window: synthetic mouse, wheel, key and
 * file-drop events go in, and geometry, processor and kit state, written files and snapshot pixels
 * are read back. Most tests build a rig that owns a processor and a grid bound to it, whose dialog
 * and system drag are replaced by recorders. Painting reads the processor's current state, while
 * the playhead and hover lane catch up in timerTick, which the tests call by hand. Pixel positions
 * are worked out from a grid of 856 by 524, so a change to the layout moves many of the expected
 * numbers together.
 */
#include "KarvoLookAndFeel.h"
#include "LaneGrid.h"
#include "OfflineRender.h"
#include "Palette.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using testing_helpers::TempFolder;
using testing_helpers::writeConstantWav;

namespace
{
// The grid with the system's dialog and drag replaced by recorders.
struct TestGrid : LaneGrid
{
    using LaneGrid::LaneGrid;

    // Swallows the dialog, so a press on LOAD returns at once and leaves just the voice it was
    // for. The user's answer is played afterwards by calling sampleChosen with a file, or with an
    // empty File for a cancelled dialog.
    void launchChooser (juce::FileChooser&, DrumElement voice) override { chooserVoices.push_back (voice); }

    // Keeps the completion callback instead of running it, so a test decides when the system drag
    // ends. The file and the callback are recorded on a refused drag too, which lets tests count
    // refused attempts.
    bool startExternalDrag (const juce::File& file, std::function<void()> onFinished) override
    {
        draggedFiles.push_back (file);
        finishDrag = std::move (onFinished);
        return acceptDrags;
    }

    // Forwards to the base after recording, so the grid still invalidates what it would without
    // the recorder.
    void repaintArea (juce::Rectangle<int> area) override
    {
        repaints.push_back (area);
        LaneGrid::repaintArea (area);
    }

    std::vector<DrumElement> chooserVoices;
    // In call order, which the playhead test relies on: the column left comes before the column
    // entered.
    std::vector<juce::Rectangle<int>> repaints;
    std::vector<juce::File> draggedFiles;
    // Empty until the first drag starts, and calling an empty std::function throws; tests
    // therefore check that a drag began before they call it.
    std::function<void()> finishDrag;
    bool acceptDrags = true;
};

// Bar and step both count from zero, and a bar has sixteen steps, so step 8 is the middle of its
// bar. Fields not set here keep the defaults of PatternHit.
PatternHit hitAt (int bar, int step, int velocity, bool choked = false)
{
    PatternHit hit;
    hit.bar = bar;
    hit.step = step;
    hit.velocity = velocity;
    hit.choked = choked;
    return hit;
}

GroovePattern patternOf (int bars, std::map<DrumElement, std::vector<PatternHit>> hits)
{
    GroovePattern pattern;
    pattern.bars = bars;
    pattern.tempo = 120.0;
    pattern.hits = std::move (hits);
    return pattern;
}

// Four lanes of 46 pixels at the default size: Kick 34..80, Snare 80..126, Closed_Hat 126..172, Open_Hat 172..218.
GroovePattern fourLanes (std::vector<PatternHit> kickHits = {})
{
    // Two bars make 32 steps, which share the 608 pixels right of the name column at 19 pixels a
    // step. Only the Kick takes hits, so lanes 1 to 3 stay bare for pixel probes.
    return patternOf (2, { { DrumElement::Kick, std::move (kickHits) },
                           { DrumElement::Snare, {} },
                           { DrumElement::Closed_Hat, {} },
                           { DrumElement::Open_Hat, {} } });
}

// One lane per drum element, none with hits: the most crowded grid there can be, used to push the
// lane height down.
GroovePattern allVoices()
{
    GroovePattern pattern = patternOf (1, {});
    for (int i = 0; i < numDrumElements; ++i)
        pattern.hits[toElement (i)] = {};
    return pattern;
}

// Two kits: House with two Snare variations, Techno with one.
void writeLibrary (const juce::File& root)
{
    // The folder order matters to callers: House is the kit in use after loading and index 1 is
    // Techno. Techno has one Snare where House has two and no hats, so switching kits changes the
    // variation counts. Folder names have a space where the element names have an underscore.
    for (const char* path : { "House/Kick/a.wav", "House/Snare/a.wav", "House/Snare/b.wav", "House/Closed Hat/a.wav",
                              "House/Open Hat/a.wav", "Techno/Kick/a.wav", "Techno/Snare/a.wav" })
        writeConstantWav (root.getChildFile (path), 2000, 0.5f);
}

// Declaration order is part of the design: members are destroyed in reverse, so the grid goes
// before the processor it refers to, and the temporary folder outlives both. The status callback
// captures this, so a rig has to stay where it was built.
struct GridRig
{
    // The defaults give four lanes and the two-kit library. Without kits the lanes keep their size
    // but have no sample picker to press.
    explicit GridRig (bool withKits = true, GroovePattern pattern = fourLanes())
    {
        if (withKits)
        {
            writeLibrary (temp / "lib");
            processor.getKitEngine().loadLibrary (temp / "lib");
        }

        processor.publishPattern (std::move (pattern));
        grid.dragFolder = temp / "drags";
        // The steps run from x 236 to 12 pixels before the right edge, so a width of 856 leaves
        // 608 for them: 19 a step for two bars, 4.75 for eight.
        grid.setSize (856, 524);
        // Keeps the error flag beside the text, so tests can tell a failure report from a success
        // without matching whole messages.
        grid.onStatus = [this] (const juce::String& message, bool isError) { statuses.push_back ({ message, isError }); };
    }

    // Renders the grid into an image whose pixel (x, y) is the component's own (x, y), so
    // positions from the geometry can be used to read pixels directly.
    juce::Image snapshot() { return grid.createComponentSnapshot (grid.getLocalBounds()); }

    TempFolder temp { "karvo-grid" };
    KarvoGrovenProcessor processor;
    TestGrid grid { processor };
    std::vector<std::pair<juce::String, bool>> statuses;
};

// Without downAt the press position equals the current one and the event counts as not dragged.
// With it, the event carries its own drag distance, so a single call can play a drag of any
// length.
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, std::optional<juce::Point<float>> downAt = {})
{
    const auto down = downAt.value_or (position);
    return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(),
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &component, &component, juce::Time(),
             down, juce::Time(), 1, position != down };
}

// Sends just the down half of a click. The lamp, LOAD, the picker and the zoom buttons respond to
// it already; a test that also needs the release sends mouseUp itself.
void press (LaneGrid& grid, juce::Point<float> at) { grid.mouseDown (mouseAt (grid, at)); }

// One jump from press to end point, with no moves between and no release. The distance comes from
// the positions inside the drag event, so one move is enough to cross the drag threshold.
void pressAndDrag (LaneGrid& grid, juce::Point<float> from, juce::Point<float> to)
{
    grid.mouseDown (mouseAt (grid, from));
    grid.mouseDrag (mouseAt (grid, to, from));
}

// How much of `over` was laid on `under` to give `drawn`, read from the channel where they differ most.
float coverage (juce::Colour drawn, juce::Colour under, juce::Colour over)
{
    // Solves drawn = under + a * (over - under) for a. With under 20, over 220 and drawn 120 in
    // the chosen channel, a is 100 / 200 = 0.5. The two colours must differ in some channel, or
    // the division is zero by zero.
    const int d[] = { drawn.getRed(), drawn.getGreen(), drawn.getBlue() };
    const int u[] = { under.getRed(), under.getGreen(), under.getBlue() };
    const int o[] = { over.getRed(), over.getGreen(), over.getBlue() };

    // The widest channel is taken because pixels are whole numbers: an error of one step matters
    // far less over a span of 200 than over a span of 10. On a tie the earlier channel stays.
    int best = 0;
    for (int i = 1; i < 3; ++i)
        if (std::abs (o[i] - u[i]) > std::abs (o[best] - u[best]))
            best = i;

    return (float) (d[best] - u[best]) / (float) (o[best] - u[best]);
}

// The tolerance holds for red, green and blue separately; alpha is not compared.
bool coloursNearOrEqual (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

juce::Colour blend (juce::Colour under, juce::Colour over, float amount)
{
    // An amount of 0 gives under and 1 gives over, which makes this the inverse of coverage.
    return under.interpolatedWith (over, amount);
}

// Three separate non-fatal checks, so a wrong colour reports each channel that is off, with both
// colours in hexadecimal, and the calling test goes on.
void expectColourNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << actual.toDisplayString (true) << " vs " << expected.toDisplayString (true);
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << actual.toDisplayString (true) << " vs " << expected.toDisplayString (true);
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << actual.toDisplayString (true) << " vs " << expected.toDisplayString (true);
}
} // namespace

//==============================================================================
TEST (LaneGridGeometry, LanesAreThePatternsVoicesInVoiceOrderEvenWithoutHits)
{
    // Perc_2 is written first and two of the voices have no hits; neither may affect the result,
    // which has to come out as Kick, Snare, Perc_2.
    const auto pattern = patternOf (1, { { DrumElement::Perc_2, {} }, { DrumElement::Snare, { hitAt (0, 0, 100) } }, { DrumElement::Kick, {} } });
    const auto geometry = LaneGrid::Geometry::of (pattern, 856, 524);
    EXPECT_EQ (geometry.visibleLanes, (std::vector<DrumElement> { DrumElement::Kick, DrumElement::Snare, DrumElement::Perc_2 }));
}

TEST (LaneGridGeometry, LaneHeightFollowsTheGridAndDecidesThePicker)
{
    struct Case
    {
        const char* name;
        GroovePattern pattern;
        // Total height of the grid, and the height one lane should get from it.
        float height, laneHeight;
        // Whether lane 0 has room for its sample picker. The row without lanes expects false
        // although its lane height is 46, since there is no lane 0.
        bool picker;
    };
    // Outside the lanes lie 46 pixels, 34 of them the header, and the velocity lane takes 62 more:
    // 54 and a gap of 8. So 562 gives (562 - 108) / 20 = 22.7 and 528 gives 21. Four lanes in 524
    // would get 104 each and are capped at 46. Heights of 46 and 30 leave nothing, and the result
    // stops at zero instead of going negative.
    const Case cases[] = {
        { "20 lanes in 562 pixels, the velocity lane under them", allVoices(), 562, 22.7f, true },
        { "21 pixels per lane is too low for pickers", allVoices(), 528, 21.0f, false },
        { "few lanes stop at 46", fourLanes(), 524, 46.0f, true },
        { "no lanes", patternOf (1, {}), 524, 46.0f, false },
        { "only the header fits", allVoices(), 46, 0.0f, false },
        { "not even the header fits", allVoices(), 30, 0.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto geometry = LaneGrid::Geometry::of (c.pattern, 856, c.height);
        EXPECT_NEAR (geometry.laneHeight, c.laneHeight, 1.0e-4f);
        EXPECT_EQ (! geometry.variationRect (0).isEmpty(), c.picker);

        // With lanes of no height a lookup that divided by the height would break down, so
        // positions in the header, at the first lane's top and far below must all answer -1.
        if (geometry.laneHeight <= 0.0f)
        {
            for (float y : { 0.0f, 34.0f, 40.0f, 1000.0f })
                EXPECT_EQ (geometry.laneAt (y), -1) << y;
        }
    }

    // The velocity lane sits under the last lane while the lanes keep their room, and not at all
    // in a grid too low for it.
    const auto withVelocity = LaneGrid::Geometry::of (fourLanes(), 856, 524);
    // Four lanes end at 34 + 184 = 218; after the gap of 8 the velocity lane starts at 226, is 54
    // high and spans the same 608 pixels as the steps.
    EXPECT_EQ (withVelocity.velocityRect(), (juce::Rectangle<float> (236.0f, 34.0f + 4 * 46.0f + 8.0f, 856.0f - 12.0f - 236.0f, 54.0f)));
    // Its centre, y 253, belongs to no lane, so code that asks laneAt does not mistake the
    // velocity lane for a fifth voice.
    EXPECT_EQ (withVelocity.laneAt (withVelocity.velocityRect().getCentreY()), -1);
    // Keeping the velocity lane here would leave (240 - 108) / 20 = 6.6 pixels a lane. It is
    // dropped, and the lanes get 194 / 20 = 9.7.
    EXPECT_TRUE (LaneGrid::Geometry::of (allVoices(), 856, 240).velocityRect().isEmpty());
    EXPECT_NEAR (LaneGrid::Geometry::of (allVoices(), 856, 240).laneHeight, (240.0f - 24.0f - 22.0f) / 20.0f, 1.0e-4f) << "the lanes keep it all";
}

TEST (LaneGridGeometry, LaneAtIsHalfOpenBelowTheHeader)
{
    // With lanes of 46 a lane owns its top edge and not its bottom one: 79.99 is lane 0, 80 is
    // lane 1, and 218 is past the end. At 33.99 the quotient is just below zero and a cast to int
    // would round it up to lane 0, so the header needs a check of its own. NAN fails every
    // ordinary comparison and still has to answer -1.
    const auto geometry = LaneGrid::Geometry::of (fourLanes(), 856, 524);
    const std::pair<float, int> cases[] = { { -1.0f, -1 }, { 20.0f, -1 }, { 33.99f, -1 }, { 34.0f, 0 }, { 79.99f, 0 },
                                            { 80.0f, 1 }, { 217.99f, 3 }, { 218.0f, -1 }, { 523.0f, -1 }, { NAN, -1 } };

    for (const auto& [y, lane] : cases)
        EXPECT_EQ (geometry.laneAt (y), lane) << "y " << y;

    // The lane height is 46 even without lanes, so here the lane count has to do the rejecting.
    EXPECT_EQ (LaneGrid::Geometry::of (patternOf (1, {}), 856, 524).laneAt (100.0f), -1) << "no lanes";
}

TEST (LaneGridGeometry, ButtonRectanglesSitInTheirLane)
{
    const auto geometry = LaneGrid::Geometry::of (fourLanes(), 856, 524);
    using R = juce::Rectangle<float>;
    // Lamp and LOAD are centred on the lane: lane 0 runs from 34 to 80 with its middle at 57,
    // hence 50.5 + 6.5 and 48.5 + 8.5. The picker ends 3 pixels above the lane's bottom, at 77.
    // Later lanes add 46 each.
    struct Case
    {
        int lane;
        R mute, load, variation;
    };
    const Case cases[] = {
        { 0, { 16, 50.5f, 13, 13 }, { 116, 48.5f, 40, 17 }, { 38, 65, 72, 12 } },
        { 1, { 16, 96.5f, 13, 13 }, { 116, 94.5f, 40, 17 }, { 38, 111, 72, 12 } },
        { 3, { 16, 188.5f, 13, 13 }, { 116, 186.5f, 40, 17 }, { 38, 203, 72, 12 } },
        { -1, {}, {}, {} },
        { 4, {}, {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lane);
        // Lanes -1 and 4 give empty rectangles, so the -1 that laneAt returns can be passed
        // straight on without a check in between.
        EXPECT_EQ (geometry.muteRect (c.lane), c.mute);
        EXPECT_EQ (geometry.loadRect (c.lane), c.load);
        EXPECT_EQ (geometry.variationRect (c.lane), c.variation);
    }
}

TEST (LaneGridGeometry, StepsShareTheAreaRightOfTheNameColumn)
{
    // The name column and the right margin take 248 pixels whatever the width, and the steps
    // divide the rest evenly.
    struct Case
    {
        int bars;
        float width;
        int steps;
        float stepWidth;
    };
    // Of 856 pixels 608 are left: 19 for 32 steps and 4.75 for 128. Zero bars count as one, giving
    // 16 steps of 38. A width of 100 is less than the fixed 248, so the step width stops at zero.
    const Case cases[] = { { 2, 856, 32, 19.0f }, { 8, 856, 128, 4.75f }, { 0, 856, 16, 38.0f }, { 1, 100, 16, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bars);
        const auto geometry = LaneGrid::Geometry::of (patternOf (c.bars, { { DrumElement::Kick, {} } }), c.width, 524);
        EXPECT_EQ (geometry.stepCount, c.steps);
        EXPECT_FLOAT_EQ (geometry.stepWidth, c.stepWidth);
        // With 19-pixel steps this is 236 + 95 = 331; with a step width of zero every step falls
        // on 236.
        EXPECT_FLOAT_EQ (geometry.stepX (5), 236.0f + 5 * c.stepWidth);
    }
}

//==============================================================================
TEST (LaneGridMouse, PressesHitTheButtonsWithinTheirMargins)
{
    // The outcomes a press can have here. Exactly one is expected per row, and the checks below
    // also prove that the others did not happen.
    enum class Effect { nothing, chooser, mute, variation0, variation1 };
    struct Case
    {
        const char* name;
        // Fractions matter: LOAD and the lamp grow by 3 pixels on each side and stay half open, so
        // LOAD takes 113 up to but not including 159. The picker grows only upwards, by 4 pixels,
        // to y 107. Its 72 pixels are split between two samples, so 38 to 74 picks the first and
        // 74 to 110 the second.
        juce::Point<float> at;
        Effect effect;
    };
    // Snare is lane 1 (80..126): lamp 16..29 x 96.5..109.5, LOAD 116..156 x 94.5..111.5, picker 38..110 x 111..123.
    const Case cases[] = {
        { "3 px left of LOAD", { 113, 100 }, Effect::chooser },
        { "beyond LOAD's margin", { 112.9f, 100 }, Effect::nothing },
        { "last pixel of LOAD's right margin", { 158.9f, 100 }, Effect::chooser },
        { "LOAD's margin ends before 159", { 159, 100 }, Effect::nothing },
        { "lamp", { 22, 103 }, Effect::mute },
        { "lamp's left margin", { 13, 100 }, Effect::mute },
        { "lamp's bottom margin", { 20, 112.4f }, Effect::mute },
        { "lamp's margin ends before 32", { 32, 100 }, Effect::nothing },
        { "left pill", { 40, 118 }, Effect::variation0 },
        { "right half of the picker", { 75, 118 }, Effect::variation1 },
        { "4 px above the picker", { 100, 107 }, Effect::variation1 },
        { "above that", { 100, 106.9f }, Effect::nothing },
        { "the picker ends before 110", { 110, 118 }, Effect::nothing },
        { "header row", { 60, 20 }, Effect::nothing },
        { "a step", { 400, 100 }, Effect::nothing },
    };

    GridRig rig;
    auto& kit = rig.processor.getKitEngine();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All rows share one rig, so mute, variation and recorded choosers are put back before
        // each press.
        rig.processor.setMuted (DrumElement::Snare, false);
        // House has two Snare samples, numbered 0 and 1. The engine keeps the 4 as given, so
        // picking either pill is visible as a change, and an untouched picker still reads 4.
        kit.setVariation (DrumElement::Snare, 4);
        rig.grid.chooserVoices.clear();

        press (rig.grid, c.at);

        // The three checks run for every row, so a press that did its job and something else
        // besides fails as well.
        EXPECT_EQ (rig.grid.chooserVoices, c.effect == Effect::chooser ? std::vector<DrumElement> { DrumElement::Snare } : std::vector<DrumElement> {});
        EXPECT_EQ (rig.processor.isMuted (DrumElement::Snare), c.effect == Effect::mute);
        EXPECT_EQ (kit.getVariation (DrumElement::Snare), c.effect == Effect::variation0 ? 0 : c.effect == Effect::variation1 ? 1 : 4);
    }

    // The chooser made by a LOAD press stays with the grid after the press returns; a dialog that
    // answers later needs it alive.
    EXPECT_NE (rig.grid.getChooser(), nullptr);

    rig.processor.setMuted (DrumElement::Snare, false);
    press (rig.grid, { 22, 103 });
    press (rig.grid, { 22, 103 });
    EXPECT_FALSE (rig.processor.isMuted (DrumElement::Snare)) << "a second press on the lamp restores the voice";
}

// A picker needs both a lane tall enough to draw it and a loaded kit to choose from; these rows
// take away one of the two at a time.
TEST (LaneGridMouse, PickersTakePressesOnlyInTallLanesWithAKit)
{
    struct Case
    {
        const char* name;
        bool withKits;
        GroovePattern pattern;
        int height;
        bool selects;
    };
    const Case cases[] = {
        { "22.7-pixel lanes", true, allVoices(), 562, true },
        { "21-pixel lanes", true, allVoices(), 528, false },
        { "no kit", false, fourLanes(), 524, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GridRig rig (c.withKits, c.pattern);
        rig.grid.setSize (856, c.height);
        // The out-of-range 4 marks a picker that took no press, as in the test above.
        rig.processor.getKitEngine().setVariation (DrumElement::Snare, 4);

        const auto geometry = rig.grid.currentGeometry();
        // The picker covers the stretch from 15 to 3 pixels above the lane's bottom, so 7 above it
        // is inside at any lane height. Taking the position from the geometry keeps that true for
        // 22.7-pixel lanes, and x 90 is in the right half, which means sample 1.
        press (rig.grid, { 90, geometry.laneTop (1) + geometry.laneHeight - 7 });

        EXPECT_EQ (rig.processor.getKitEngine().getVariation (DrumElement::Snare), c.selects ? 1 : 4);
        EXPECT_FALSE (rig.processor.isMuted (DrumElement::Snare));
    }
}

//==============================================================================
// A lane goes out by its name: the steps, the lock and the mix sliders have gestures of their own.
TEST (LaneGridDragOut, TheGestureNeedsTenPixelsAndAPressOnTheLanesName)
{
    // The distance is rounded to whole pixels before it is compared with 10, so 9.4 fails and 9.6
    // passes; 6 across and 8 down make exactly 10. The start point is rounded as well: 112.6
    // becomes 113, inside LOAD's margin, although a press there opens no chooser. A press on the
    // picker does let the lane go out.
    struct Case
    {
        const char* name;
        juce::Point<float> from, to;
        bool starts;
    };
    // Snare is lane 1 (80..126): its name at y 100, the lock at 164..176, the level above y 103, the pan below.
    const Case cases[] = {
        { "9 pixels", { 70, 100 }, { 79, 100 }, false },
        { "9.4 pixels round to 9", { 70, 100 }, { 79.4f, 100 }, false },
        { "9.6 pixels round to 10", { 70, 100 }, { 79.6f, 100 }, true },
        { "10 pixels diagonally", { 70, 100 }, { 76, 108 }, true },
        { "from the lamp", { 22, 103 }, { 60, 103 }, false },
        { "from LOAD", { 130, 100 }, { 200, 100 }, false },
        { "from a press that rounds into LOAD's margin", { 112.6f, 100 }, { 200, 100 }, false },
        { "from the picker", { 60, 118 }, { 80, 118 }, true },
        { "from the header row", { 70, 20 }, { 70, 60 }, false },
        { "from the lock", { 170, 103 }, { 170, 150 }, false },
        { "from the level", { 200, 96 }, { 150, 96 }, false },
        { "from the pan", { 200, 110 }, { 200, 150 }, false },
        { "from a step", { 400, 100 }, { 450, 100 }, false },
    };

    // One rig serves all rows, so a row that left a drag open would hold up the rows after it.
    GridRig rig;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rig.grid.draggedFiles.clear();

        pressAndDrag (rig.grid, c.from, c.to);

        // Fatal on purpose, because the lines below index the first file and call the callback.
        ASSERT_EQ (rig.grid.draggedFiles.size(), c.starts ? 1u : 0u);
        if (c.starts)
        {
            EXPECT_EQ (rig.grid.draggedFiles[0], rig.grid.dragFolder.getChildFile ("Snare.mid"));
            // The file must exist by the time the drag starts, since the receiving program reads
            // it from disk.
            EXPECT_TRUE (rig.grid.draggedFiles[0].existsAsFile());
            EXPECT_TRUE (rig.grid.isDragInProgress());
            // Ends the simulated system drag. Without it the grid would still count a drag as
            // running, and the next row that should start one could not.
            rig.grid.finishDrag();
        }
        EXPECT_FALSE (rig.grid.isDragInProgress());
    }
}

TEST (LaneGridDragOut, NoSecondDragWhileTheSystemDragRuns)
{
    GridRig rig;
    auto& grid = rig.grid;

    pressAndDrag (grid, { 70, 50 }, { 120, 50 });
    ASSERT_EQ (grid.draggedFiles.size(), 1u);
    EXPECT_TRUE (grid.isDragInProgress());

    // More movement in the same press, and then a new press in another lane; neither may start
    // anything while the first callback is outstanding.
    grid.mouseDrag (mouseAt (grid, { 150, 50 }, juce::Point<float> (70, 50)));
    pressAndDrag (grid, { 70, 150 }, { 120, 150 });
    EXPECT_EQ (grid.draggedFiles.size(), 1u) << "the first drag still runs";

    grid.finishDrag();
    EXPECT_FALSE (grid.isDragInProgress());

    // With the drag over, a fresh press works again; y 150 lies in lane 2, from 126 to 172.
    pressAndDrag (grid, { 70, 150 }, { 120, 150 });
    ASSERT_EQ (grid.draggedFiles.size(), 2u);
    EXPECT_EQ (grid.draggedFiles[1].getFileName(), "Closed_Hat.mid");

    grid.finishDrag();
    // The button is still down after the system drag returns, so further moves can arrive. They
    // belong to a press that has already given its drag, and a new mouseDown is needed for
    // another.
    grid.mouseDrag (mouseAt (grid, { 150, 150 }, juce::Point<float> (70, 150)));
    EXPECT_EQ (grid.draggedFiles.size(), 2u) << "one drag per press, also after the system drag ended";

    // For a refused drag no end is reported, so the grid has to drop its running state from the
    // return value alone. The next attempt reaching the recorder as the fourth file proves it did.
    grid.acceptDrags = false;
    pressAndDrag (grid, { 70, 50 }, { 120, 50 });
    EXPECT_EQ (grid.draggedFiles.size(), 3u);
    EXPECT_FALSE (grid.isDragInProgress()) << "a drag the system refused must not block the next one";
    pressAndDrag (grid, { 70, 50 }, { 120, 50 });
    EXPECT_EQ (grid.draggedFiles.size(), 4u);
}

// The system may report the end of a drag after the editor was closed, so the callback must cope
// with a grid that no longer exists.
TEST (LaneGridDragOut, TheEndOfADragMayOutliveTheGrid)
{
    TempFolder temp;
    KarvoGrovenProcessor processor;
    processor.publishPattern (fourLanes());
    auto grid = std::make_unique<TestGrid> (processor);
    grid->dragFolder = temp.folder;
    grid->setSize (856, 524);

    pressAndDrag (*grid, { 70, 50 }, { 120, 50 });
    // A copy, because the recorder's own member is destroyed with the grid on the next lines.
    auto finish = grid->finishDrag;
    ASSERT_NE (finish, nullptr);
    grid.reset();
    // Passing means this call returns without touching the destroyed grid; there is no state left
    // to check.
    finish();
}

TEST (LaneGridDragOut, TheDragModeChoosesTheFileAndAFailedWriteOffersNothing)
{
    GridRig rig;
    auto& grid = rig.grid;

    // The mode is read when the drag starts, so the same grid can switch between MIDI and WAV from
    // one press to the next.
    for (bool asWav : { false, true })
    {
        grid.dragAsWav = asWav;
        pressAndDrag (grid, { 70, 50 }, { 120, 50 });
        ASSERT_FALSE (grid.draggedFiles.empty());
        EXPECT_EQ (grid.draggedFiles.back(), grid.dragFolder.getChildFile (asWav ? "Kick.wav" : "Kick.mid"));
        EXPECT_TRUE (grid.draggedFiles.back().existsAsFile());
        grid.finishDrag();
    }

    (rig.temp / "blocker").replaceWithText ("a file where the folder should be");
    // A plain file stands where the folder should be, so nothing can be written below it. The loop
    // left the mode on WAV, so it is the WAV write that fails here.
    grid.dragFolder = rig.temp / "blocker";
    grid.draggedFiles.clear();
    pressAndDrag (grid, { 70, 50 }, { 120, 50 });
    EXPECT_TRUE (grid.draggedFiles.empty());
    EXPECT_FALSE (grid.isDragInProgress());
    // The list was not cleared, so a size of one also shows that the two successful drags before
    // it reported nothing.
    ASSERT_EQ (rig.statuses.size(), 1u);
    EXPECT_TRUE (rig.statuses[0].second);
}

//==============================================================================
TEST (DragOutFiles, MidiHoldsOnlyTheVoiceOnNoteSixty)
{
    TempFolder temp;
    KarvoGrovenProcessor processor;
    processor.publishPattern (patternOf (1, { { DrumElement::Kick, { hitAt (0, 0, 100), hitAt (0, 8, 90) } },
                                              { DrumElement::Snare, { hitAt (0, 4, 80) } },
                                              { DrumElement::Perc_2, {} } }));

    // Expected note counts per voice. Perc_2 has none and still gets a valid file, so dragging an
    // empty lane gives an empty clip and not an error.
    const std::pair<DrumElement, int> cases[] = { { DrumElement::Kick, 2 }, { DrumElement::Snare, 1 }, { DrumElement::Perc_2, 0 } };

    for (const auto& [voice, notes] : cases)
    {
        SCOPED_TRACE (elementName (voice));
        // Static and independent of a grid; the false asks for MIDI.
        const auto result = LaneGrid::writeDragFile (processor, voice, false, temp.folder);
        ASSERT_TRUE (result.written) << result.error;
        EXPECT_EQ (result.file, temp.folder.getChildFile (juce::String (elementName (voice)) + ".mid"));

        juce::FileInputStream stream (result.file);
        juce::MidiFile midi;
        int format = -1;
        ASSERT_TRUE (midi.readFrom (stream, true, &format));
        // Format 0 means one track that carries the tempo, the meter and the notes together.
        EXPECT_EQ (format, 0);
        ASSERT_EQ (midi.getNumTracks(), 1);

        int noteOns = 0;
        bool named = false, tempo = false, meter = false;
        for (const auto* event : *midi.getTrack (0))
        {
            const auto& m = event->message;
            if (m.isNoteOn())
            {
                ++noteOns;
                // The voice does not choose the pitch: Kick, Snare and the rest all land on 60,
                // and the track name and file name say which one it is.
                EXPECT_EQ (m.getNoteNumber(), 60);
            }
            // Each flag stays set once its event is seen, so the order of the events at the start
            // of the track does not matter.
            named = named || (m.isTrackNameEvent() && m.getTextFromTextMetaEvent() == elementName (voice));
            tempo = tempo || m.isTempoMetaEvent();
            meter = meter || m.isTimeSignatureMetaEvent();
        }
        EXPECT_EQ (noteOns, notes);
        EXPECT_TRUE (named && tempo && meter);
    }
}

TEST (DragOutFiles, WavHoldsOnlyTheVoiceAndASecondOfTail)
{
    TempFolder temp;
    for (const char* path : { "lib/House/Kick/a.wav", "lib/House/Snare/a.wav" })
        writeConstantWav (temp / path, 2000, 0.5f);

    // The processor has no library loaded. The render gets its samples from the folder passed to
    // writeDragFile below.
    KarvoGrovenProcessor processor;
    const auto pattern = patternOf (1, { { DrumElement::Kick, { hitAt (0, 0, 127), hitAt (0, 8, 127) } },
                                         { DrumElement::Snare, { hitAt (0, 4, 127) } },
                                         { DrumElement::Perc_2, {} } });
    processor.publishPattern (pattern);

    // At 120 BPM a step is 5512.5 frames: Kick at 0 and 44100, Snare at 22050.
    struct Case
    {
        // Each number is the start of a window of 1500 frames. The samples last 2000, so a window
        // at a hit is filled with sound. For the Kick, 22050 is where the Snare would be heard if
        // it leaked in, and 60000 is well after the last Kick has ended at 46100.
        DrumElement voice;
        std::vector<int> sounding, silent;
    };
    const Case cases[] = {
        { DrumElement::Kick, { 0, 44100 }, { 22050, 60000 } },
        { DrumElement::Snare, { 22050 }, { 0, 44100 } },
        { DrumElement::Perc_2, {}, { 0, 22050, 44100 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (elementName (c.voice));
        const auto result = LaneGrid::writeDragFile (processor, c.voice, true, temp / "out", temp / "lib");
        ASSERT_TRUE (result.written) << result.error;
        EXPECT_EQ (result.file.getFileName(), juce::String (elementName (c.voice)) + ".wav");

        juce::WavAudioFormat wav;
        // The reader takes over the stream, and the true has the stream deleted as well if no
        // reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (result.file), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        // One bar at 120 BPM is two seconds, 88200 frames, and the tail adds 44100, for 132300 in
        // total. Perc_2 has the same length, so files of different lanes line up.
        EXPECT_EQ (reader->lengthInSamples, 88200 + 44100);
        // The general render length must agree with the worked number above, so a change to either
        // one shows up.
        EXPECT_EQ (reader->lengthInSamples, renderLength (pattern, 44100.0));

        juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        for (int frame : c.sounding)
            EXPECT_GT (audio.getMagnitude (frame, 1500), 0.01f) << frame;
        // Exact zero, not merely quiet: other voices have to be left out of the render, not turned
        // down.
        for (int frame : c.silent)
            EXPECT_EQ (audio.getMagnitude (frame, 1500), 0.0f) << frame;
    }
}

//==============================================================================
TEST (LaneGridPaint, HitOpacityFollowsMuteAndChoke)
{
    // A full-velocity Kick hit at step 2 of lane 0 is 38 pixels high: 38..76 on x 276..291.
    struct Case
    {
        bool muted, choked;
        // Expected opacities out of 255 for the bar and for the light cap on its top edge. Choke
        // scales both by about 0.55: 255 to 140 and 89 to 49. Mute sets the bar to 64 and removes
        // the cap, and a choked hit looks no different then.
        int barAlpha, capAlpha;
    };
    const Case cases[] = { { false, false, 255, 89 }, { false, true, 140, 49 }, { true, false, 64, 0 }, { true, true, 64, 0 } };

    const auto c = Palette::voiceColour (toIndex (DrumElement::Kick));
    // Lane 0 runs from 34 to 80, and a hit of velocity 127 fills it up to 4 pixels from either
    // edge.
    const float top = 38.0f, bottom = 76.0f;
    // The same top-to-bottom gradient the bar should have, rebuilt here so the expected colour can
    // be computed for any row.
    const juce::ColourGradient bar (c.brighter (0.25f), 0.0f, top, c.darker (0.25f), 0.0f, bottom, false);
    // Step 2 covers x 274 to 293, so 283 is its middle. Row 57 sees the bar alone; row 38 is the
    // bar's first row, where the cap lies on top.
    const int x = 283, midRow = 57, capRow = 38;

    // Its hit is at step 6, so at step 2 this picture shows the bare cell, the background that the
    // opacity is measured against.
    GridRig empty (true, fourLanes ({ hitAt (0, 6, 127) }));
    const auto under = empty.snapshot();

    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.muted ? "muted" : "playing") + (k.choked ? ", choked" : ""));
        GridRig rig (true, fourLanes ({ hitAt (0, 2, 127, k.choked) }));
        rig.processor.setMuted (DrumElement::Kick, k.muted);
        const auto image = rig.snapshot();

        // The half moves from the row's upper edge to its centre: (57.5 - 38) / 38 is about 0.51
        // of the way down the gradient.
        const auto barColour = bar.getColourAtPosition ((midRow + 0.5 - top) / (bottom - top));
        EXPECT_NEAR (coverage (image.getPixelAt (x, midRow), under.getPixelAt (x, midRow), barColour), k.barAlpha / 255.0f, 0.02f);

        // Two layers meet at the cap row. The bar is first laid on the background by calculation,
        // and the cap's opacity is then measured against that mixture; measured against the bare
        // cell it would include the bar's share.
        const auto barAtCap = blend (under.getPixelAt (x, capRow), bar.getColourAtPosition (0.0), k.barAlpha / 255.0f);
        EXPECT_NEAR (coverage (image.getPixelAt (x, capRow), barAtCap, Palette::cream), k.capAlpha / 255.0f, 0.03f);
    }
}

TEST (LaneGridPaint, MutedLampIsHollow)
{
    // Kick's lamp is centred at (22.5, 57); x 34 is bare lane between the lamp's glow and the name.
    for (bool muted : { false, true })
    {
        SCOPED_TRACE (muted);
        GridRig rig;
        rig.processor.setMuted (DrumElement::Kick, muted);
        const auto image = rig.snapshot();
        // A hollow lamp lets the lane show through at its centre, so the muted lamp is compared
        // with bare lane from the same picture and not with a fixed colour.
        expectColourNear (image.getPixelAt (22, 57), muted ? image.getPixelAt (34, 57) : Palette::voiceColour (toIndex (DrumElement::Kick)), 2);
    }
}

TEST (LaneGridPaint, SelectedPillTakesTheLaneColour)
{
    // Snare's picker in lane 1: pill 0 at x 38..72, pill 1 at 74..108, y 115..123.
    struct Case
    {
        bool muted;
        // Which pill is chosen, and the opacity of the lane's colour on it, out of 255: 242 is
        // about 0.95, and 102 for a muted lane is 0.4.
        int chosen, alpha;
    };
    const Case cases[] = { { false, 1, 242 }, { true, 1, 102 }, { false, 0, 242 } };
    const auto c = Palette::voiceColour (toIndex (DrumElement::Snare));

    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.chosen) + (k.muted ? " muted" : ""));
        GridRig rig;
        rig.processor.setMuted (DrumElement::Snare, k.muted);
        rig.processor.getKitEngine().setVariation (DrumElement::Snare, k.chosen);
        const auto image = rig.snapshot();

        // Both probes lie 4 pixels inside the left edge of their pill, on the row through its
        // middle.
        const int selectedX = k.chosen == 0 ? 42 : 78, otherX = k.chosen == 0 ? 78 : 42;
        // x 36 is lane background just left of the picker, which is what the pill's colour is laid
        // on.
        EXPECT_NEAR (coverage (image.getPixelAt (selectedX, 119), image.getPixelAt (36, 119), c), k.alpha / 255.0f, 0.02f);
        // The pill that is not chosen keeps the plain panel colour, muted or not.
        expectColourNear (image.getPixelAt (otherX, 119), Palette::panel, 1);
    }
}

TEST (LaneGridPaint, HoverAndDropHighlightTheirLane)
{
    struct Case
    {
        const char* name;
        // Takes the y in the lane to light up, so both kinds of highlight go through the same
        // checks.
        std::function<void (LaneGrid&, float y)> enter;
        std::function<void (LaneGrid&)> leave;
        juce::Colour colour;
        int alpha;
        bool staysAfterLeaving;   // neither stays once the pointer or the file has left
    };
    // The path need not exist: a file that merely hovers is judged by its name.
    const juce::StringArray wav { "/tmp/a.wav" };
    const Case cases[] = {
        { "hover", [] (LaneGrid& g, float y) { g.mouseMove (mouseAt (g, { 400, y })); },
          [] (LaneGrid& g) { g.mouseExit (mouseAt (g, { 900, 600 })); }, Palette::amberGlow, 20, false },
        { "file drag", [&] (LaneGrid& g, float y) { g.fileDragEnter (wav, 400, (int) y); },
          [&] (LaneGrid& g) { g.fileDragExit (wav); }, Palette::amber, 41, false },
    };

    // x 158 lies between LOAD and the first step cell; Closed_Hat is lane 2 (126..172), Snare lane 1.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GridRig rig;
        const auto before = rig.snapshot();

        // y 149 is the middle of lane 2; the probe at y 103 below is the middle of lane 1.
        c.enter (rig.grid, 149.0f);
        const auto lit = rig.snapshot();
        EXPECT_NEAR (coverage (lit.getPixelAt (158, 149), before.getPixelAt (158, 149), c.colour), c.alpha / 255.0f, 0.01f);
        // The highlight must stop at the lane's edge, so the lane above has to be identical to the
        // picture taken before.
        EXPECT_EQ (lit.getPixelAt (158, 103), before.getPixelAt (158, 103));

        c.leave (rig.grid);
        const auto after = rig.snapshot();
        EXPECT_EQ (after.getPixelAt (158, 149) == lit.getPixelAt (158, 149), c.staysAfterLeaving);
        // Covers the state behind the pixels too: neither the hover lane nor the drop lane may
        // still point at lane 2.
        EXPECT_EQ (rig.grid.getHoverLane() == 2 || rig.grid.getDropLane() == 2, c.staysAfterLeaving);
    }
}

TEST (LaneGridPaint, TwoBarsShowThirtyTwoCellsWithEveryFourthLighter)
{
    GridRig rig;
    const auto image = rig.snapshot();
    const auto geometry = rig.grid.currentGeometry();
    ASSERT_EQ (geometry.stepCount, 32);

    // Probes the middle of each cell at y 103, in the Snare lane, which has no hits that could
    // cover the cell. Steps 0, 4, 8 and so on start a beat and use the raised colour.
    for (int s = 0; s < geometry.stepCount; ++s)
        EXPECT_EQ (image.getPixelAt ((int) (geometry.stepX (s) + geometry.stepWidth / 2), 103), s % 4 == 0 ? Palette::panelRaised : Palette::panel) << s;
}

TEST (LaneGridPaint, AnEmptyPatternShowsOnlyTheFrameAndIgnoresTheMouse)
{
    GridRig rig (true, patternOf (1, {}));
    const auto image = rig.snapshot();

    // Places where a lamp, a step cell and a LOAD button would be if there were lanes.
    for (const auto& at : { juce::Point<int> (22, 57), juce::Point<int> (400, 100), juce::Point<int> (130, 200) })
    {
        const auto p = image.getPixelAt (at.x, at.y);
        EXPECT_LE (juce::jmax (p.getRed(), p.getGreen(), p.getBlue()), 0x12) << "only the dark well at " << at.toString();
    }

    press (rig.grid, { 22, 57 });
    pressAndDrag (rig.grid, { 400, 57 }, { 450, 57 });
    // The drop finds no lane and ends there. The file does not exist, so trying to load it would
    // have shown up as an error status below.
    rig.grid.filesDropped ({ "/tmp/a.wav" }, 400, 57);
    for (int i = 0; i < numDrumElements; ++i)
        EXPECT_FALSE (rig.processor.isMuted (toElement (i)));
    EXPECT_TRUE (rig.grid.draggedFiles.empty());
    EXPECT_TRUE (rig.statuses.empty());
}

//==============================================================================
TEST (LaneGridRepaint, TheTimerRepaintsOnlyWhatChanged)
{
    struct Case
    {
        const char* name;
        // Changes one thing, either behind the grid's back or through the grid's own handlers.
        std::function<void (GridRig&)> change;
        // False also for the grid's own mute and hover: the grid deals with those as they happen,
        // so the next tick finds nothing new. Changes made elsewhere are found by comparing the
        // current state with the one last seen.
        bool tickRepaints;
    };
    const Case cases[] = {
        { "nothing", [] (GridRig&) {}, false },
        { "a new pattern", [] (GridRig& r) { r.processor.publishPattern (fourLanes ({ hitAt (0, 0, 100) })); }, true },
        { "a mute from elsewhere", [] (GridRig& r) { r.processor.setMuted (DrumElement::Kick, true); }, true },
        { "a variation from elsewhere", [] (GridRig& r) { r.processor.getKitEngine().setVariation (DrumElement::Snare, 1); }, true },
        { "a kit with other variation counts", [] (GridRig& r) { r.processor.getKitEngine().selectKit (1); }, true },
        { "the kits gone", [] (GridRig& r) { r.processor.getKitEngine().loadLibrary (r.temp / "missing"); }, true },
        { "the grid's own mute", [] (GridRig& r) { press (r.grid, { 22, 57 }); }, false },
        { "the grid's own hover", [] (GridRig& r) { r.grid.mouseMove (mouseAt (r.grid, { 400, 57 })); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GridRig rig;
        // needsRepaint only answers the question; it takes timerTick to record the present state
        // as seen, as the assertion after it shows.
        EXPECT_TRUE (rig.grid.needsRepaint()) << "the first tick always paints";
        rig.grid.timerTick();
        ASSERT_FALSE (rig.grid.needsRepaint());

        c.change (rig);
        EXPECT_EQ (rig.grid.needsRepaint(), c.tickRepaints);
        // One tick has to absorb the change, or the grid would go on repainting at the timer's
        // rate for nothing.
        rig.grid.timerTick();
        EXPECT_FALSE (rig.grid.needsRepaint());
    }
}

//==============================================================================
TEST (LaneGridFiles, OnlyAudioFileNamesAreAcceptedForDropping)
{
    // The last extension decides, in upper or lower case, so a.wav.txt is refused. One fitting
    // name among several is enough to accept the drag, although the drop itself goes by the first
    // file, as the next test shows.
    const std::pair<juce::StringArray, bool> cases[] = {
        { { "/s/kick.wav" }, true },      { { "/s/KICK.WAV" }, true },   { { "/s/a.aif" }, true },
        { { "/s/a.aiff" }, true },        { { "/s/a.Flac" }, true },     { { "/s/notes.txt", "/s/b.wav" }, true },
        { { "/s/notes.txt" }, false },    { { "/s/a.wav.txt" }, false }, { { "/s/a.ogg" }, false },
        { {}, false },
    };

    GridRig rig;
    for (const auto& [paths, interested] : cases)
        EXPECT_EQ (rig.grid.isInterestedInFileDrag (paths), interested) << paths.joinIntoString (", ");
}

TEST (LaneGridFiles, LoadAndDropGoThroughTheProcessorAndReport)
{
    enum class Via { chooser, drop };
    enum class Report { none, success, failure };
    struct Case
    {
        const char* name;
        Via via;
        // Names inside the rig's temporary folder; an empty list stands for a cancelled dialog.
        std::vector<const char*> files;
        // Used by drops alone: 100 is in the Snare lane and 20 in the header.
        int dropY;
        bool loads;
        // A cancelled dialog, a chosen folder and a drop outside the lanes are passed over in
        // silence. A file that turns out not to hold audio is reported, even if its name ends in
        // .wav.
        Report report;
    };
    // Snare is lane 1 (80..126).
    const Case cases[] = {
        { "chosen sample", Via::chooser, { "good.wav" }, 0, true, Report::success },
        { "chosen text file", Via::chooser, { "notes.wav" }, 0, false, Report::failure },
        { "cancelled chooser", Via::chooser, {}, 0, false, Report::none },
        { "chosen folder", Via::chooser, { "folder" }, 0, false, Report::none },
        { "dropped sample", Via::drop, { "good.wav" }, 100, true, Report::success },
        { "text first, sample second", Via::drop, { "notes.txt", "good.wav" }, 100, false, Report::failure },
        { "dropped on the header", Via::drop, { "good.wav" }, 20, false, Report::none },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GridRig rig;
        writeConstantWav (rig.temp / "good.wav", 1000, 0.4f);
        (rig.temp / "notes.wav").replaceWithText ("not audio");
        (rig.temp / "notes.txt").replaceWithText ("not audio");
        (rig.temp / "folder").createDirectory();

        juce::StringArray paths;
        for (const char* name : c.files)
            paths.add ((rig.temp / name).getFullPathName());

        if (c.via == Via::chooser)
        {
            press (rig.grid, { 130, 100 });
            ASSERT_EQ (rig.grid.chooserVoices, std::vector<DrumElement> { DrumElement::Snare });
            // Plays the dialog's answer for the voice the press recorded. A default File is what
            // the grid sees when nothing was chosen.
            rig.grid.sampleChosen (rig.grid.chooserVoices[0], paths.isEmpty() ? juce::File() : juce::File (paths[0]));
        }
        else
        {
            // Entering first sets the drop lane as a real drag would, so the check after the drop
            // proves it was cleared and not just unset.
            rig.grid.fileDragEnter (paths, 400, c.dropY);
            rig.grid.filesDropped (paths, 400, c.dropY);
            EXPECT_EQ (rig.grid.getDropLane(), -1);
        }

        EXPECT_EQ (rig.processor.getKitEngine().hasUserSample (DrumElement::Snare), c.loads);
        ASSERT_EQ (rig.statuses.size(), c.report == Report::none ? 0u : 1u);
        if (c.report != Report::none)
        {
            EXPECT_EQ (rig.statuses[0].second, c.report == Report::failure);
            // The message names the first path in both outcomes: with notes.txt before good.wav
            // the text file is tried and reported, and the sample behind it is not loaded.
            EXPECT_TRUE (rig.statuses[0].first.contains (juce::File (paths[0]).getFileName())) << rig.statuses[0].first;
            EXPECT_TRUE (rig.statuses[0].first.contains ("Snare")) << rig.statuses[0].first;
        }
    }

    // The title uses the element's name with its underscore, whereas the tooltips write Open Hat
    // with a space.
    EXPECT_EQ (LaneGrid::chooserTitle (DrumElement::Closed_Hat), "Load a sample for Closed_Hat");
}

//==============================================================================
namespace
{
// A host's transport: playing at a fixed beat position.
struct HostHead : juce::AudioPlayHead
{
    // The same position comes back for every block until a test changes it, so the step shown
    // depends on ppq alone and not on how much audio was run.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setPpqPosition (ppq);
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        return info;
    }

    bool playing = true;
    // Position in quarter notes from the start; one quarter is four steps.
    double ppq = 0.0, bpm = 120.0;
};

// Runs the processor's audio for the given number of frames, in blocks of 480 at 48 kHz.
void runAudio (KarvoGrovenProcessor& processor, int frames)
{
    // Frames are rounded up to whole blocks: 6000 becomes 13 blocks, or 6240 frames. prepareToPlay
    // with 48000 and 480 has to come first, and the buffer is reused from block to block.
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    for (int done = 0; done < frames; done += 480)
    {
        midi.clear();
        processor.processBlock (buffer, midi);
    }
}

bool isAmberish (juce::Colour c)
{
    // Clearly more red and green than blue. The margins of 30 and 15 keep the nearly grey panel
    // colours from counting.
    return c.getRed() > c.getBlue() + 30 && c.getGreen() > c.getBlue() + 15;
}
} // namespace

// The playhead shows the step that plays, whether the host's transport or the Play button runs
// the pattern; at 120 BPM a step of the two-bar loop lasts 6000 frames at 48 kHz.
TEST (LaneGridPlayhead, ShowsTheStepThatPlaysWithHostOrPlayButton)
{
    struct Case
    {
        const char* name;
        std::function<void (KarvoGrovenProcessor&, HostHead&)> play;
        // Own playback: 33120 / 6000 = 5.52, so step 5. Host: beat 3.3 times 4 is 13.2, so step
        // 13; beat 15.9 less the loop of 8 beats is 7.9, or 31.6, so step 31. A stopped host gives
        // -1 even though it reports a position.
        int step;
    };
    const Case cases[] = {
        { "Play, in the first step", [] (KarvoGrovenProcessor& p, HostHead&) { p.startTransport(); runAudio (p, 2400); }, 0 },
        { "Play, half-way into step 5", [] (KarvoGrovenProcessor& p, HostHead&) { p.startTransport(); runAudio (p, 33120); }, 5 },
        { "host at beat 3.3", [] (KarvoGrovenProcessor& p, HostHead& h) { h.ppq = 3.3; p.setPlayHead (&h); runAudio (p, 480); }, 13 },
        { "host in the second loop", [] (KarvoGrovenProcessor& p, HostHead& h) { h.ppq = 8.0 + 7.9; p.setPlayHead (&h); runAudio (p, 480); }, 31 },
        { "host stopped", [] (KarvoGrovenProcessor& p, HostHead& h) { h.playing = false; h.ppq = 3.3; p.setPlayHead (&h); runAudio (p, 480); }, -1 },
        { "nothing runs", [] (KarvoGrovenProcessor& p, HostHead&) { runAudio (p, 4800); }, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GridRig rig;
        HostHead head;
        rig.processor.prepareToPlay (48000.0, 480);
        // This tick takes care of the first full paint, and the check after it shows that no
        // playhead is there before anything plays.
        rig.grid.timerTick();
        EXPECT_EQ (rig.grid.getPlayheadStep(), -1);

        c.play (rig.processor, head);
        // playingStep asks the processor now, while getPlayheadStep is what the last tick stored;
        // the first moves before the tick and the second only with it.
        EXPECT_EQ (rig.grid.playingStep(), c.step);
        rig.grid.timerTick();
        EXPECT_EQ (rig.grid.getPlayheadStep(), c.step);
        // The head is declared after the rig and so destroyed before it. The processor must not be
        // left holding a pointer to it.
        rig.processor.setPlayHead (nullptr);
    }
}

// Each step repaints the column the playhead leaves and the one it enters, nothing else; stopping
// clears the last one.
TEST (LaneGridPlayhead, MovingRepaintsOnlyTheTwoColumns)
{
    GridRig rig;
    rig.processor.prepareToPlay (48000.0, 480);
    // Uses up the repaint of the first tick, which would otherwise be mixed with the column
    // repaints counted below.
    rig.grid.timerTick();
    rig.processor.startTransport();
    runAudio (rig.processor, 2400);
    // Clearing after the audio ran means that what is counted comes from the next tick.
    rig.grid.repaints.clear();

    const auto geometry = rig.grid.currentGeometry();
    rig.grid.timerTick();
    ASSERT_EQ (rig.grid.getPlayheadStep(), 0);
    // There was no column to leave, so coming from -1 costs one repaint and not two.
    ASSERT_EQ (rig.grid.repaints.size(), 1u);
    EXPECT_EQ (rig.grid.repaints[0], rig.grid.stepColumnArea (geometry, 0));

    rig.grid.repaints.clear();
    rig.grid.timerTick();
    EXPECT_TRUE (rig.grid.repaints.empty()) << "the same step repaints nothing";

    // Now 2400 + 6240 = 8640 frames have run, which is inside step 1, from 6000 to 12000.
    runAudio (rig.processor, 6000);
    rig.grid.timerTick();
    ASSERT_EQ (rig.grid.getPlayheadStep(), 1);
    ASSERT_EQ (rig.grid.repaints.size(), 2u);
    // The column left comes first. Skipping it would leave the old step lit on screen.
    EXPECT_EQ (rig.grid.repaints[0], rig.grid.stepColumnArea (geometry, 0));
    EXPECT_EQ (rig.grid.repaints[1], rig.grid.stepColumnArea (geometry, 1));
    for (const auto& area : rig.grid.repaints)
    {
        // Width 19 and at most 4 pixels to spare. The area ends one pixel below the last lane, at
        // 219, so the velocity lane at 226 is not repainted.
        EXPECT_LE (area.getWidth(), (int) geometry.stepWidth + 4);
        EXPECT_EQ (area.getBottom(), (int) std::ceil (geometry.laneTop (geometry.laneCount()) + 1.0f));
    }

    rig.grid.repaints.clear();
    rig.processor.stopTransport();
    // One more block after the stop, and then a tick, so the audio side has run in the stopped
    // state before the grid asks for the step.
    runAudio (rig.processor, 480);
    rig.grid.timerTick();
    EXPECT_EQ (rig.grid.getPlayheadStep(), -1);
    ASSERT_EQ (rig.grid.repaints.size(), 1u);
    EXPECT_EQ (rig.grid.repaints[0], rig.grid.stepColumnArea (geometry, 1));
}

// The playing column glows amber in every lane and under a marker in the header; its hits flash;
// other columns look as they do when nothing plays, and stopping restores the idle picture.
TEST (LaneGridPlayhead, TheColumnThatPlaysIsLit)
{
    GridRig rig (true, fourLanes ({ hitAt (0, 5, 127) }));
    rig.processor.prepareToPlay (48000.0, 480);
    rig.grid.timerTick();
    // Taken before playback starts; it is the reference for the untouched columns and for the full
    // comparison at the end.
    const auto idle = rig.snapshot();

    rig.processor.startTransport();
    runAudio (rig.processor, 33120);   // step 5
    rig.grid.timerTick();
    ASSERT_EQ (rig.grid.getPlayheadStep(), 5);
    const auto playing = rig.snapshot();

    const auto geometry = rig.grid.currentGeometry();
    // Centres of the playing column and of a quiet one: 236 + 5 * 19 + 9.5 gives 340 and 236 + 9 *
    // 19 + 9.5 gives 416 after the cast.
    const int x5 = (int) (geometry.stepX (5) + geometry.stepWidth / 2), x9 = (int) (geometry.stepX (9) + geometry.stepWidth / 2);

    // Starts at lane 1 because the Kick's hit covers the column's glow in lane 0; the hit is
    // checked separately below.
    for (int lane = 1; lane < 4; ++lane)
    {
        const int y = (int) (geometry.laneTop (lane) + geometry.laneHeight / 2);
        SCOPED_TRACE (lane);
        EXPECT_TRUE (isAmberish (playing.getPixelAt (x5, y))) << playing.getPixelAt (x5, y).toDisplayString (true);
        EXPECT_FALSE (isAmberish (idle.getPixelAt (x5, y))) << idle.getPixelAt (x5, y).toDisplayString (true);
        EXPECT_EQ (playing.getPixelAt (x9, y), idle.getPixelAt (x9, y));
    }

    // The header marker, and the Kick hit at step 5 brighter than at rest.
    EXPECT_TRUE (coloursNearOrEqual (playing.getPixelAt (x5, 29), Palette::amber, 12)) << playing.getPixelAt (x5, 29).toDisplayString (true);
    // y 70, inside the bar, which fills 38 to 76 at full velocity.
    const int hitY = (int) (geometry.laneTop (0) + geometry.laneHeight - 10);
    EXPECT_GT (playing.getPixelAt (x5, hitY).getPerceivedBrightness(), idle.getPixelAt (x5, hitY).getPerceivedBrightness() + 0.1f);

    rig.processor.stopTransport();
    runAudio (rig.processor, 480);
    rig.grid.timerTick();
    const auto stopped = rig.snapshot();
    // Counts pixels instead of stopping at the first, so a failure shows whether a speck or a
    // whole column was left lit.
    int differing = 0;
    for (int y = 0; y < stopped.getHeight(); ++y)
        for (int x = 0; x < stopped.getWidth(); ++x)
            differing += stopped.getPixelAt (x, y) != idle.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

//==============================================================================
// A voice keeps its colour whichever lane it takes: the lamps of the real genres' patterns.
TEST (LaneGridPaint, EachVoiceKeepsItsColourInEveryGenre)
{
    GridRig rig;
    // Remembers in which lanes a voice turned up, to show afterwards that the colour test had
    // something to prove.
    std::map<DrumElement, std::set<int>> lanesOfVoice;

    for (const int genre : { 0, 3, 6, 7, 10, 20, 29 })
    {
        SCOPED_TRACE (genreNames()[(size_t) genre]);
        auto* parameter = rig.processor.getParameters().getParameter ("genre");
        // Host parameters take values from 0 to 1, so the genre's index has to be converted first.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) genre));
        // The new pattern is in place when this returns, since the geometry is read right after it
        // without a tick.
        rig.processor.regenerate();

        const auto geometry = rig.grid.currentGeometry();
        ASSERT_GT (geometry.laneCount(), 2);
        const auto image = rig.snapshot();

        for (int lane = 0; lane < geometry.laneCount(); ++lane)
        {
            const auto voice = geometry.visibleLanes[(size_t) lane];
            // The lamp's centre at x 22.5 becomes pixel 22, well inside its 13 pixels.
            const auto lamp = geometry.muteRect (lane).getCentre().toInt();
            expectColourNear (image.getPixelAt (lamp.x, lamp.y), Palette::voiceColour (toIndex (voice)), 2);
            lanesOfVoice[voice].insert (lane);
        }
    }

    // If the hats kept to one lane, colours given out by lane number would pass the loop above
    // just as well.
    EXPECT_GT (lanesOfVoice[DrumElement::Closed_Hat].size(), 1u) << "the hats move between lanes across these genres";

    // Twenty colours that tell the voices apart.
    for (int a = 0; a < numDrumElements; ++a)
        for (int b = a + 1; b < numDrumElements; ++b)
        {
            const auto ca = Palette::voiceColour (a), cb = Palette::voiceColour (b);
            // The sum of the three channel differences. Each of the 190 pairs must exceed 40, so
            // two voices cannot share a colour or nearly so.
            const int distance = std::abs (ca.getRed() - cb.getRed()) + std::abs (ca.getGreen() - cb.getGreen()) + std::abs (ca.getBlue() - cb.getBlue());
            EXPECT_GT (distance, 40) << elementName (toElement (a)) << " and " << elementName (toElement (b));
        }
}

//==============================================================================
// A still pointer over the grid: when the lanes change under it, the highlight goes with the
// lane now under the pointer (20 lanes of 20.8 pixels put y 149 in lane 5, not lane 2).
TEST (LaneGridPaint, TheHoverFollowsThePointerWhenTheLanesChange)
{
    GridRig rig;
    rig.grid.timerTick();
    rig.grid.mouseMove (mouseAt (rig.grid, { 400, 149 }));
    // (149 - 34) / 46 is 2.5, so lane 2 while there are four lanes.
    ASSERT_EQ (rig.grid.getHoverLane(), 2);

    rig.processor.publishPattern (allVoices());
    // No mouse event arrives between the two patterns, so the tick has to work the lane out again
    // from the last pointer position: (149 - 34) / 20.8 is 5.5, hence lane 5.
    rig.grid.timerTick();
    EXPECT_EQ (rig.grid.getHoverLane(), rig.grid.currentGeometry().laneAt (149.0f));
    EXPECT_EQ (rig.grid.getHoverLane(), 5);
}

// The keys act on the lane they chose: Up and Down move, M mutes, L loads, Left and Right pick
// the kit's sample, Delete gives the voice its kit's sample back; the value read out follows.
TEST (LaneGridKeys, TheKeysActOnTheChosenLane)
{
    GridRig rig;
    auto& grid = rig.grid;
    auto& kit = rig.processor.getKitEngine();
    writeConstantWav (rig.temp / "mine.wav", 1000, 0.4f);

    // Gaining the focus chooses lane 0, so the keys have a lane to act on before an arrow is
    // pressed.
    grid.focusGained (juce::Component::focusChangedDirectly);
    EXPECT_EQ (grid.getFocusLane(), 0);
    EXPECT_TRUE (grid.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (grid.getFocusLane(), 1);
    // Lanes and samples are counted from 1 in the text and from 0 in the code, so lane 1 reads as
    // lane 2 of 4.
    EXPECT_EQ (grid.describeLane (1), "Snare, lane 2 of 4: playing, sample 1 of 2");

    EXPECT_TRUE (grid.keyPressed (juce::KeyPress ('m', {}, 'm')));
    EXPECT_TRUE (rig.processor.isMuted (DrumElement::Snare));
    EXPECT_TRUE (grid.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (kit.getVariation (DrumElement::Snare), 1);
    EXPECT_TRUE (grid.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (kit.getVariation (DrumElement::Snare), 1) << "the last sample stays the last";
    EXPECT_EQ (grid.describeLane (1), "Snare, lane 2 of 4: muted, sample 2 of 2");

    EXPECT_TRUE (grid.keyPressed (juce::KeyPress ('l', {}, 'l')));
    ASSERT_EQ (grid.chooserVoices, std::vector<DrumElement> { DrumElement::Snare });
    // The L key only opened the recorded chooser, so the answer is given here. From then on the
    // description names the file in place of the sample count, and the mute stays.
    grid.sampleChosen (DrumElement::Snare, rig.temp / "mine.wav");
    EXPECT_EQ (grid.describeLane (1), "Snare, lane 2 of 4: muted, plays mine.wav");

    EXPECT_TRUE (grid.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_FALSE (kit.hasUserSample (DrumElement::Snare));

    // Six presses from lane 1, far more than needed: the choice stops at the first lane and does
    // not wrap round to the last.
    for (int i = 0; i < 6; ++i)
        grid.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (grid.getFocusLane(), 0);
    // False for a key the grid has no use for, which lets JUCE offer it to the parent components.
    EXPECT_FALSE (grid.keyPressed (juce::KeyPress ('x', {}, 'x')));
}

// A lane that plays a sample of the user's shows the file's name instead of the picker and a
// button that gives the kit's sample back; the tooltip names the whole path.
TEST (LaneGridUserSample, TheLaneShowsItAndGoesBackToTheKit)
{
    GridRig rig;
    auto& grid = rig.grid;
    writeConstantWav (rig.temp / "my snare.wav", 1000, 0.4f);
    const auto geometry = grid.currentGeometry();
    // The picker's centre is (74, 117), the border between its two halves; 20 pixels to the left
    // is (54, 117), inside the first pill.
    const auto pill = geometry.variationRect (1).getCentre().translated (-20.0f, 0.0f).toInt();   // Snare's first pill
    // The rectangle exists before a sample is loaded, so whether the button is shown depends on
    // the voice's sample and not on the geometry.
    EXPECT_TRUE (geometry.clearRect (1).isEmpty() == false);

    const auto before = rig.snapshot();
    ASSERT_TRUE (grid.loadSample (DrumElement::Snare, rig.temp / "my snare.wav"));
    grid.timerTick();
    const auto withSample = rig.snapshot();

    // The picker's pill is gone; the clear button is drawn at its place in the row.
    EXPECT_NE (withSample.getPixelAt (pill.x, pill.y), before.getPixelAt (pill.x, pill.y));
    const auto clear = geometry.clearRect (1);
    // The two strokes of the cross meet at the button's centre, so this one pixel must be amber.
    const auto cross = withSample.getPixelAt ((int) clear.getCentreX(), (int) clear.getCentreY());
    EXPECT_TRUE (cross.getRed() > 150 && cross.getBlue() < 120) << "the amber cross " << cross.toDisplayString (true);
    int amberText = 0;
    // Counts amber pixels across the picker's area, stopping 3 short of the button so that the
    // cross is not counted as text.
    for (int x = (int) geometry.variationRect (1).getX(); x < (int) clear.getX() - 3; ++x)
        for (int y = (int) geometry.variationRect (1).getY(); y < (int) geometry.variationRect (1).getBottom(); ++y)
            amberText += withSample.getPixelAt (x, y).getRed() > 150 && withSample.getPixelAt (x, y).getBlue() < 120 ? 1 : 0;
    EXPECT_GT (amberText, 20) << "the file's name in amber";

    EXPECT_EQ (grid.tooltipAt (clear.getCentre()), "Back to the kit's sample for Snare");
    // Same row, left of the button: this spot shows the file's name, and the tooltip gives the
    // full path that may not fit there.
    EXPECT_EQ (grid.tooltipAt ({ 60.0f, clear.getCentreY() }), "Snare plays " + (rig.temp / "my snare.wav").getFullPathName());

    // Drops what loading the sample reported, so the single status expected below is the one for
    // going back.
    rig.statuses.clear();
    press (grid, clear.getCentre());
    // Two records have to be cleared together: the engine's sample, which is heard, and the
    // processor's path. If either stayed, the two would disagree about what the lane plays.
    EXPECT_FALSE (rig.processor.getKitEngine().hasUserSample (DrumElement::Snare));
    EXPECT_TRUE (rig.processor.getUserSamplePath (DrumElement::Snare).isEmpty());
    ASSERT_EQ (rig.statuses.size(), 1u);
    EXPECT_EQ (rig.statuses[0].first, "Snare plays the kit's sample again");
    grid.timerTick();
    EXPECT_EQ (rig.snapshot().getPixelAt (pill.x, pill.y), before.getPixelAt (pill.x, pill.y));
}

// Tooltips say what the control under the pointer does.
TEST (LaneGridTooltips, EachPartSaysWhatItDoes)
{
    GridRig rig;
    // In order: lamp, LOAD, picker, name, a Snare step, an Open Hat step and the header. The Open
    // Hat row checks both the article and the space in the name; the header has no tooltip at all.
    const std::pair<juce::Point<float>, const char*> cases[] = {
        { { 22, 103 }, "Mute Snare" },
        { { 130, 100 }, "Load a sample of your own for Snare (or drop a file on the lane)" },
        { { 60, 119 }, "Which of the kit's 2 Snare samples plays" },
        { { 70, 100 }, "Drag the lane out to drop Snare into your project as MIDI; right-click to lock it, clear its edits or reset its level and pan" },
        { { 400, 100 }, "Click to add a Snare hit" },
        { { 400, 190 }, "Click to add an Open Hat hit" },
        { { 400, 20 }, "" },
    };

    for (const auto& [at, tip] : cases)
        EXPECT_EQ (rig.grid.tooltipAt (at), tip) << at.toString();

    rig.processor.setMuted (DrumElement::Snare, true);
    // The text follows the state at the moment of asking, so it says what a press would do next.
    EXPECT_EQ (rig.grid.tooltipAt ({ 22, 103 }), "Unmute Snare");
}

// LOAD starts in the music folder, else the home folder, and then where the last sample came from,
// in a later session too; it opens inside the editor with the editor's look.
TEST (LaneGridFiles, LoadStartsInMusicOrHomeThenTheLastFolder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    LaneGrid::settingsFile().deleteFile();
    music.deleteRecursively();

    GridRig rig;
    // With neither a remembered folder nor a music folder on disk, the home folder is the last
    // resort.
    EXPECT_EQ (LaneGrid::sampleChooserFolder(), home);
    ASSERT_TRUE (music.createDirectory());
    EXPECT_EQ (LaneGrid::sampleChooserFolder(), music);

    writeConstantWav (rig.temp / "samples/kick.wav", 1000, 0.4f);
    // The folder remembered is the chosen file's parent, not the file itself.
    rig.grid.sampleChosen (DrumElement::Kick, rig.temp / "samples/kick.wav");
    EXPECT_EQ (LaneGrid::sampleChooserFolder(), rig.temp / "samples");
    EXPECT_TRUE (LaneGrid::settingsFile().existsAsFile()) << "kept for the next session";

    // An empty File is a cancelled dialog; it must not replace the remembered folder with an empty
    // path.
    rig.grid.sampleChosen (DrumElement::Kick, juce::File());
    EXPECT_EQ (LaneGrid::sampleChooserFolder(), rig.temp / "samples") << "a cancelled chooser changes nothing";

    (rig.temp / "samples").deleteRecursively();
    // Whether the remembered folder still exists is checked when it is asked for, so one that was
    // deleted or unplugged falls back to the music folder.
    EXPECT_EQ (LaneGrid::sampleChooserFolder(), music) << "a folder that is gone";

    LaneGrid::settingsFile().deleteFile();
    music.deleteRecursively();
}

TEST (LaneGridFiles, TheChooserOpensInsideTheEditorWithItsLook)
{
    KarvoGrovenProcessor processor;
    // createEditor hands over ownership. The processor is declared first, so the editor is
    // destroyed before it.
    auto editor = std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditor());
    auto* lookAndFeel = &editor->getLookAndFeel();
    ASSERT_NE (dynamic_cast<KarvoLookAndFeel*> (lookAndFeel), nullptr);

    juce::Component* grid = nullptr;
    // The editor offers no accessor used here, so the grid is found by its type among the
    // children. It is a real LaneGrid and not the recording one, so the dialog does open.
    for (auto* child : editor->getChildren())
        if (dynamic_cast<LaneGrid*> (child) != nullptr)
            grid = child;
    ASSERT_NE (grid, nullptr);

    static_cast<LaneGrid*> (grid)->openSampleChooser (DrumElement::Kick);
    // Gives the message loop 50 ms, because the dialog is put up through messages and not inside
    // the call above.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    juce::FileChooserDialogBox* dialog = nullptr;
    for (auto* child : editor->getChildren())
        if (auto* d = dynamic_cast<juce::FileChooserDialogBox*> (child))
            dialog = d;

    ASSERT_NE (dialog, nullptr) << "a child of the editor, not a window of the system's";
    EXPECT_EQ (&dialog->getLookAndFeel(), lookAndFeel);
    EXPECT_TRUE (editor->getLocalBounds().contains (dialog->getBounds())) << dialog->getBounds().toString();
    EXPECT_EQ (dialog->getName(), "Load a sample for Kick");

    // Beside the list, a file selected is heard before it is chosen; it does not become the kick's.
    auto* preview = static_cast<LaneGrid*> (grid)->getSamplePreview();
    ASSERT_NE (preview, nullptr);
    EXPECT_TRUE (dialog->isParentOf (preview));
    TempFolder temp { "karvo-preview" };
    const auto sound = temp.folder.getChildFile ("loud.wav");
    // Written at 48 kHz, the rate the processor is prepared with below, so the sample values come
    // through without resampling and the first one can be compared exactly.
    ASSERT_TRUE (testing_helpers::writeConstantWav (sound, 4800, 0.5f, 48000.0));
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // A folder and a missing file may be selected in the list as well; both have to stay silent.
    for (const auto& [file, heard] : { std::pair { temp.folder, false }, std::pair { sound, true }, std::pair { temp.folder.getChildFile ("none.wav"), false } })
    {
        SCOPED_TRACE (file.getFileName());
        // Voices from the previous selection would still be counted, so they are stopped first.
        processor.getKitEngine().stopAllVoices();
        preview->selectedFileChanged (file);
        processor.processBlock (buffer, midi);
        EXPECT_EQ (processor.getKitEngine().activeVoiceCount(), heard ? 1 : 0);
        if (heard)
        {
            // The constant 0.5 at velocity 100 is 0.5 * 100 / 127 = 0.394, and the output's tanh
            // turns it into about 0.374.
            EXPECT_NEAR (buffer.getSample (0, 0), std::tanh (0.5f * 100.0f / 127.0f), 1.0e-3f);
        }
    }
    EXPECT_FALSE (processor.getKitEngine().hasUserSample (DrumElement::Kick));
    EXPECT_TRUE (processor.getUserSamplePath (DrumElement::Kick).isEmpty());

    // Closes the modal dialog and lets the loop finish with it while the editor and the grid still
    // exist.
    dialog->exitModalState (0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

//==============================================================================
// A view of some of the bars: the steps in view share the width, a step before or after the view
// is not hit, and a view past the end slides back.
TEST (LaneGridGeometry, AViewOfTheBarsWidensItsSteps)
{
    const auto pattern = patternOf (8, { { DrumElement::Kick, {} } });
    struct Case
    {
        const char* name;
        // The bar to start at and the number to show, where 0 shown bars means all of them,
        // followed by the steps that should result.
        int firstBar, shownBars, firstStep, shownSteps;
        float stepWidth;
    };
    // Eight bars are 128 steps in 608 pixels. Four bars from bar index 6 would run to 10, so the
    // start moves back to 4, which is step 64, and 608 / 64 is 9.5. Asking for 20 bars shows the
    // whole pattern from its start and does not count as zoomed.
    const Case cases[] {
        { "all", 0, 0, 0, 128, 4.75f },          { "two bars from bar 3", 2, 2, 32, 32, 19.0f },
        { "the last bar", 7, 1, 112, 16, 38.0f }, { "four bars past the end slide back", 6, 4, 64, 64, 9.5f },
        { "more bars than there are", 3, 20, 0, 128, 4.75f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto g = LaneGrid::Geometry::of (pattern, 856, 524, c.firstBar, c.shownBars);
        EXPECT_EQ (g.firstStep, c.firstStep);
        EXPECT_EQ (g.shownSteps, c.shownSteps);
        EXPECT_FLOAT_EQ (g.stepWidth, c.stepWidth);
        EXPECT_EQ (g.isZoomed(), c.shownSteps < 128);
        // Positions are relative to the view while step numbers stay those of the whole pattern,
        // so the first step in view sits at the left edge whatever its number.
        EXPECT_FLOAT_EQ (g.stepX (c.firstStep), LaneGrid::Geometry::stepsLeft);
        EXPECT_EQ (g.stepAt (LaneGrid::Geometry::stepsLeft + 0.5f), c.firstStep);
        // Half a pixel inside and outside both edges: outside the view the answer is -1, not the
        // neighbouring step that is scrolled away.
        EXPECT_EQ (g.stepAt (g.stepsRight - 0.5f), c.firstStep + c.shownSteps - 1);
        EXPECT_EQ (g.stepAt (g.stepsRight + 0.5f), -1);
        EXPECT_EQ (g.stepAt (LaneGrid::Geometry::stepsLeft - 0.5f), -1);
        EXPECT_FALSE (g.shows (c.firstStep - 1));
        EXPECT_FALSE (g.shows (c.firstStep + c.shownSteps));
    }
}

// Ctrl with the wheel, or the ruler's buttons, halve and double the bars in view (a step is 19
// pixels wide at two bars of eight); the wheel then scrolls a bar at a time; a click lands on the
// step it shows; the view pages to where the playhead is.
TEST (LaneGridMouse, ZoomAndScrollKeepClicksOnTheirSteps)
{
    GridRig rig (true, patternOf (8, { { DrumElement::Kick, {} }, { DrumElement::Snare, {} } }));
    auto& grid = rig.grid;
    // Builds the wheel event by hand over the Kick lane. With ctrl a positive delta zooms in and a
    // negative one out; without it, positive goes to earlier bars and negative to later ones.
    const auto wheel = [&grid] (float deltaY, bool ctrl)
    {
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        const juce::Point<float> at { 500.0f, 60.0f };
        grid.mouseWheelMove ({ juce::Desktop::getInstance().getMainMouseSource(), at,
                               ctrl ? juce::ModifierKeys::ctrlModifier : juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                               juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &grid, &grid, juce::Time(), at,
                               juce::Time(), 0, false },
                             details);
    };

    // 0 stands for all bars, as in the geometry, so zooming in from here goes from 8 to 4.
    EXPECT_EQ (grid.getShownBars(), 0);
    wheel (0.2f, false);
    EXPECT_EQ (grid.getFirstShownBar(), 0) << "nothing to scroll while all bars show";
    wheel (0.2f, true);
    EXPECT_EQ (grid.getShownBars(), 4);
    press (grid, grid.currentGeometry().zoomInRect().getCentre());
    EXPECT_EQ (grid.getShownBars(), 2);
    // Two bars are 32 steps of 19 pixels, wide enough to aim at.
    EXPECT_GE (grid.currentGeometry().stepWidth, 12.0f);
    // The first turn goes from 2 bars to 1 and the other two must change nothing.
    for (int i = 0; i < 3; ++i)
        wheel (0.2f, true);
    EXPECT_EQ (grid.getShownBars(), 1) << "one bar at most";

    wheel (-0.2f, false);
    wheel (-0.2f, false);
    wheel (0.2f, false);
    // Two bars on and one back from the start.
    EXPECT_EQ (grid.getFirstShownBar(), 1);
    const auto geometry = grid.currentGeometry();
    // One bar in view makes a step 38 pixels wide, and step 21 is the sixth in it: 236 + 5 * 38 +
    // 19 = 445.
    press (grid, { geometry.stepX (16 + 5) + geometry.stepWidth / 2, geometry.laneTop (0) + 10.0f });
    grid.mouseUp (mouseAt (grid, { geometry.stepX (16 + 5) + geometry.stepWidth / 2, geometry.laneTop (0) + 10.0f }));
    const auto edited = rig.processor.getPatternEdits().lanes[(size_t) toIndex (DrumElement::Kick)].steps;
    ASSERT_EQ (edited.size(), 1u);
    // The edit is stored under the step's number in the whole pattern. Without the view's offset
    // it would have landed on step 5.
    EXPECT_EQ (edited.begin()->first, 16 + 5) << "bar 2, step 6: the step under the click";

    rig.processor.publishPattern (patternOf (8, { { DrumElement::Kick, {} } }));   // the edit brought the groove's own two bars
    // Step 115 divided by 16 is bar index 7, the last one, so the view pages there from bar 1.
    grid.showStep (7 * 16 + 3);
    EXPECT_EQ (grid.getFirstShownBar(), 7);
    // From 1 bar through 2 and 4 to 8, which is reported as 0 because it is the whole pattern.
    for (int i = 0; i < 3; ++i)
        wheel (-0.2f, true);
    EXPECT_EQ (grid.getShownBars(), 0) << "all bars again";
    press (grid, grid.currentGeometry().zoomOutRect().getCentre());
    EXPECT_EQ (grid.getShownBars(), 0);

    // The keys do the same.
    EXPECT_TRUE (grid.keyPressed (juce::KeyPress ('+', {}, '+')));
    EXPECT_EQ (grid.getShownBars(), 4);
    // The page keys move by one bar even though four are in view, the same amount as the wheel.
    EXPECT_TRUE (grid.keyPressed (juce::KeyPress (juce::KeyPress::pageDownKey)));
    EXPECT_EQ (grid.getFirstShownBar(), 1);
    EXPECT_TRUE (grid.keyPressed (juce::KeyPress ('-', {}, '-')));
    EXPECT_EQ (grid.getShownBars(), 0);
}
