/*
 * Tests the morph pad by calling its mouse handlers directly and reading back its position,
 * callback, readout and drawn pixels. A position is a pair from 0 to 1, with y growing downwards.
 * A press or drag turns component pixels into that pair and passes it to onPositionChanged, which
 * one test forwards to a processor. The other way round, the editor takes the morph from the
 * processor when it opens and on its timer, and that must not regenerate the pattern.
 */
#include "MorphPad.h"
#include "Palette.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// The order fixes the places: top left, top right, bottom left, bottom right. The readout test
// relies on it.
const juce::StringArray corners { "Amapiano", "UK Garage", "Baile Funk", "Dubstep" };

// Builds an event with the component as both target and origin, so a handler can be called without
// a window or a message loop. The press position equals the current one.
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position)
{
    return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(),
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &component, &component, juce::Time(),
             position, juce::Time(), 1, false };
}
} // namespace

TEST (MorphPad, PointerSetsTheClampedPositionAndReportsIt)
{
    // Pixels are divided by the pad's full size, not by the inset area the puck is drawn in: 76.5
    // / 306 = 0.25 and 208.5 / 278 = 0.75. Points outside clamp to the nearest edge.
    struct Case
    {
        juce::Point<float> at;
        float x, y;
    };
    // The pad at its default size, 306 x 278.
    const Case cases[] = {
        { { 306, 0 }, 1.0f, 0.0f },
        { { 0, 278 }, 0.0f, 1.0f },
        { { 153, 139 }, 0.5f, 0.5f },
        { { 76.5f, 208.5f }, 0.25f, 0.75f },
        { { -50, 400 }, 0.0f, 1.0f },
        { { 400, -3 }, 1.0f, 0.0f },
    };

    for (bool dragging : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (dragging ? "drag to " : "press at ") + c.at.toString());
            MorphPad pad (corners, 0.5f, 0.5f);
            pad.setSize (306, 278);
            // Empty until the callback runs. The case in the middle starts at 0.5, 0.5 already, so
            // it shows that the pad reports even when the position stays the same.
            std::optional<juce::Point<float>> reported;
            pad.onPositionChanged = [&] (float x, float y) { reported = { x, y }; };

            if (dragging)
                pad.mouseDrag (mouseAt (pad, c.at));
            else
                pad.mouseDown (mouseAt (pad, c.at));

            EXPECT_FLOAT_EQ (pad.getMorphX(), c.x);
            EXPECT_FLOAT_EQ (pad.getMorphY(), c.y);
            ASSERT_TRUE (reported.has_value());
            EXPECT_FLOAT_EQ (reported->x, c.x);
            EXPECT_FLOAT_EQ (reported->y, c.y);
        }
}

TEST (MorphPad, PadWithoutCallbackOrSizeStillMovesWithinTheSquare)
{
    MorphPad pad (corners, 3.0f, -1.0f);
    EXPECT_EQ (pad.getMorphX(), 1.0f);
    EXPECT_EQ (pad.getMorphY(), 0.0f);

    // The pad has no size yet, so dividing by it would give infinity for x and NaN for y. NaN
    // fails both comparisons below, so it cannot slip through the range check.
    pad.mouseDown (mouseAt (pad, { 10, 0 }));
    for (float v : { pad.getMorphX(), pad.getMorphY() })
        EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << v;
}

TEST (MorphPad, ReadoutNamesTheHeaviestCornerWithTruncatedPercent)
{
    struct Case
    {
        float x, y;
        const char* text;
    };
    // A corner's weight is the product of its two distances: at 0.25, 0.75 the bottom left has
    // 0.75 * 0.75 = 0.5625, cut to 56. On a tie the earlier name wins, as in the centre, where all
    // four have 25.
    const Case cases[] = {
        { 0.5f, 0.5f, "25%  Amapiano" },
        { 1.0f, 0.0f, "100%  UK Garage" },
        { 1.0f, 1.0f, "100%  Dubstep" },
        { 0.0f, 1.0f, "100%  Baile Funk" },
        { 1.0f, 0.5f, "50%  UK Garage" },
        { 0.25f, 0.75f, "56%  Baile Funk" },
        { 0.0f, 0.0f, "100%  Amapiano" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MorphPad::readoutText (c.x, c.y, corners), c.text) << c.x << ", " << c.y;

    EXPECT_EQ (MorphPad::readoutText (1.0f, 1.0f, { "A", "B" }), "100%  ") << "a missing name reads empty";

    MorphPad pad (corners, 0.5f, 0.5f);
    pad.setSize (306, 278);
    pad.mouseDown (mouseAt (pad, { 306, 0 }));
    EXPECT_EQ (pad.readoutText(), "100%  UK Garage");
}

TEST (MorphPad, ClickingACornerMorphsTheProcessor)
{
    KarvoGrovenProcessor processor;
    MorphPad pad (corners, 0.5f, 0.5f);
    pad.setSize (306, 278);
    pad.onPositionChanged = [&] (float x, float y) { processor.setMorphPosition (x, y); };

    // 305.9 / 306 is about 0.9997, hence the tolerance on x below, while y is exactly 0.
    pad.mouseDown (mouseAt (pad, { 305.9f, 0.0f }));
    EXPECT_TRUE (processor.isMorphActive());
    EXPECT_NEAR (processor.getMorphX(), 1.0f, 0.001f);
    EXPECT_EQ (processor.getMorphY(), 0.0f);
}

TEST (MorphPad, PuckIsDrawnWhereThePositionPutsIt)
{
    // Inner area 294 x 266 from (6, 6): the centre puts the puck at (153, 139), the top-right corner at (300, 6).
    MorphPad pad (corners, 0.5f, 0.5f);
    pad.setSize (306, 278);

    const auto puck = [] (const juce::Image& image, int x, int y)
    {
        // Below the highlight the puck is its amber gradient, well away from the dark body.
        const auto p = image.getPixelAt (x, y + 4);
        return p.getRed() > 0xd0 && p.getGreen() > 0x90 && p.getBlue() < 0x90;
    };

    const auto centred = pad.createComponentSnapshot (pad.getLocalBounds());
    EXPECT_TRUE (puck (centred, 153, 139));
    // Both spots are checked in both pictures, so a colour test that matched everywhere, or a puck
    // that stayed behind, would fail.
    EXPECT_FALSE (puck (centred, 300, 6));

    pad.mouseDown (mouseAt (pad, { 306, 0 }));
    const auto moved = pad.createComponentSnapshot (pad.getLocalBounds());
    EXPECT_TRUE (puck (moved, 300, 6));
    EXPECT_FALSE (puck (moved, 153, 139));

    // The body's gradient runs from wellTop to ink; the glow brightens it near the puck only.
    const auto far = moved.getPixelAt (40, 240);
    EXPECT_LE (juce::jmax (far.getRed(), far.getGreen(), far.getBlue()), 0x14);
}

// A window opened on a project, or one whose project or preset changes under it, shows the puck
// where the restored morph stands, and showing it regenerates nothing.
TEST (MorphPad, PuckFollowsTheProcessorsMorph)
{
    // Saves the state from a separate processor, so the one under test learns the morph from the
    // restored bytes alone.
    const auto stateWithMorph = [] (float x, float y)
    {
        KarvoGrovenProcessor source;
        source.setMorphPosition (x, y);
        juce::MemoryBlock bytes;
        source.getStateInformation (bytes);
        return bytes;
    };

    KarvoGrovenProcessor processor;
    const auto first = stateWithMorph (0.2f, 0.9f);
    processor.setStateInformation (first.getData(), (int) first.getSize());
    KarvoGrovenEditor editor (processor);
    EXPECT_EQ (editor.getMorphPad().getMorphX(), 0.2f);
    EXPECT_EQ (editor.getMorphPad().getMorphY(), 0.9f);

    const auto second = stateWithMorph (0.7f, 0.1f);
    processor.setStateInformation (second.getData(), (int) second.getSize());
    // Read after the restore, so that the comparison below covers the timer callback and not what
    // restoring did. The callback is called by hand because no message loop runs here.
    const int regenerations = processor.getRegenerationCount();
    editor.timerCallback();
    EXPECT_EQ (editor.getMorphPad().getMorphX(), 0.7f);
    EXPECT_EQ (editor.getMorphPad().getMorphY(), 0.1f);
    EXPECT_EQ (processor.getRegenerationCount(), regenerations);
}
