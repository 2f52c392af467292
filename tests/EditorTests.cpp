/*
 * Checks the plug-in editor through JUCE without a host: each editor test builds a processor,
 * opens an editor on it and then compares layout rectangles, control states or pixels of a
 * rendered snapshot. Clicks and exports travel through the message loop, so those tests pump
 * messages before they look. State that the editor collects on its timer is fetched by calling
 * timerCallback directly, which makes the outcome independent of real time. The editor refers to
 * its processor, so the processor is declared first and destroyed last. Knob drawing is also
 * tested on bare sliders, with a look and feel that records what was asked of it.
 */
#include "KarvoLookAndFeel.h"
#include "Palette.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <thread>

using testing_helpers::TempFolder;

namespace
{
// Runs JUCE's message loop on the calling thread for the given time. triggerClick only posts a
// message, so a check made straight after a click, without this call, would still see the old
// state.
void pumpMessages (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// A tiny library so the editor sees loaded kits.
void loadSmallKit (KarvoGrovenProcessor& processor, const TempFolder& temp)
{
    // The path supplies the names: the top folder becomes the kit ("House") and the one below it
    // the kind of drum. The kit menu test relies on that name.
    testing_helpers::writeConstantWav (temp.folder.getChildFile ("House/Kick/k.wav"), 64, 0.3f);
    processor.getKitEngine().loadLibrary (temp.folder);
}

// Renders at scale 1, so a pixel of the image has the same coordinates as the component's own
// local point. The pixel positions used by the tests depend on this.
juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

// Compares channel by channel, so the tolerance is the largest difference allowed in one channel,
// not a sum. Alpha is ignored. The channels widen to int before the subtraction, so a negative
// difference does not wrap around.
bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// The margin of red over blue is what rejects greys and white: (200, 200, 200) is bright enough in
// red and green but fails because red does not exceed blue by more than 80.
bool isAmberish (juce::Colour c)
{
    return c.getRed() > 150 && c.getGreen() > 100 && c.getRed() > c.getBlue() + 80;
}

// The width and height are window pixels, while the rectangles are layout coordinates before
// scaling. That is why the largest window still expects a grid 856 wide.
struct LayoutCase
{
    int width, height;
    juce::Rectangle<int> laneGrid, morphPad, knobPanel, buttonPanel, genreBox, kitBox, toneBox, firstKnob, playButton, exportKitButton, loadPresetButton;
};
} // namespace

TEST (EditorLayout, RectanglesAtDefaultMinimumAndMaximumSizes)
{
    // Between the default and the smallest window the grid takes up the whole loss: 260 pixels
    // less width and 160 less height give 856 - 260 = 596 and 484 - 160 = 324. The knob panel
    // keeps its 568 x 132 and only moves up by 160, from 608 to 448.
    const std::vector<LayoutCase> cases {
        { 1220, 760, { 344, 108, 856, 484 }, { 20, 218, 306, 278 }, { 20, 608, 568, 132 }, { 604, 608, 596, 132 },
          { 20, 88, 306, 34 }, { 20, 154, 177, 34 }, { 207, 154, 119, 34 }, { 39, 623, 83, 87 }, { 622, 631, 134, 36 }, { 810, 681, 86, 36 }, { 1092, 681, 86, 36 } },
        { 960, 600, { 344, 108, 596, 324 }, { 20, 218, 306, 118 }, { 20, 448, 568, 132 }, { 604, 448, 336, 132 },
          { 20, 88, 306, 34 }, { 20, 154, 177, 34 }, { 207, 154, 119, 34 }, { 39, 463, 83, 87 }, { 620, 459, 48, 32 }, { 776, 497, 69, 32 }, { 776, 535, 146, 32 } },
        // Above the default size the layout of a 1220 x 762 window, scaled by 1.967 (2400 / 1220).
        { 2400, 1500, { 344, 108, 856, 486 }, { 20, 218, 306, 280 }, { 20, 610, 568, 132 }, { 604, 610, 596, 132 },
          { 20, 88, 306, 34 }, { 20, 154, 177, 34 }, { 207, 154, 119, 34 }, { 39, 625, 83, 87 }, { 622, 633, 134, 36 }, { 810, 683, 86, 36 }, { 1092, 683, 86, 36 } },
    };

    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);
    // Read before the first setSize, so this is the size the constructor chose.
    EXPECT_EQ (editor.getWidth(), 1220);
    EXPECT_EQ (editor.getHeight(), 760);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        // One editor passes through all the sizes in turn, so a layout that depended on the
        // previous size would show up here. setSize calls resized before it returns, and no
        // pumping is needed.
        editor.setSize (c.width, c.height);
        EXPECT_EQ (editor.getLaneGrid().getBounds(), c.laneGrid);
        EXPECT_EQ (editor.getSlotStrip().getBounds(), c.laneGrid.withY (68).withHeight (30)) << "the slot strip over the grid";
        EXPECT_EQ (editor.getMorphPad().getBounds(), c.morphPad);
        EXPECT_EQ (editor.getKnobPanelArea(), c.knobPanel);
        EXPECT_EQ (editor.getButtonPanelArea(), c.buttonPanel);
        EXPECT_EQ (editor.getGenreBox().getBounds(), c.genreBox);
        EXPECT_EQ (editor.getKitBox().getBounds(), c.kitBox);
        EXPECT_EQ (editor.getToneBox().getBounds(), c.toneBox);
        EXPECT_EQ (editor.getKnob (0).getBounds(), c.firstKnob);
        EXPECT_EQ (editor.getPlayButton().getBounds(), c.playButton);
        EXPECT_EQ (editor.getExportKitButton().getBounds(), c.exportKitButton);
        EXPECT_EQ (editor.getLoadPresetButton().getBounds(), c.loadPresetButton);
        // The tighter direction decides the scale: 2400 / 1220 = 1.967 is less than 1500 / 760 =
        // 1.974, so the width wins. At 960 x 600 the scale stays 1 and the layout shrinks instead.
        const float scale = KarvoGrovenEditor::scaleForSize (c.width, c.height);
        EXPECT_FLOAT_EQ (editor.getLayoutScale(), scale);
        // The band spans the window in layout units, so its width is divided by the scale: 2400 /
        // 1.967 gives 1220 again.
        EXPECT_EQ (editor.getLibraryWarning().getBounds(), juce::Rectangle<int> (0, 68, juce::roundToInt ((float) c.width / scale), 26));

        // Knobs keep their place in the layout at every window size; columns of 89 pixels, vary
        // (knob 5) beside density. On screen they grow with the layout.
        for (int k = 0; k < KarvoGrovenEditor::numKnobs; ++k)
        {
            // Knob 5 takes the second column and pushes knobs 1 to 4 one place right. Knob 4
            // therefore sits in column 5, at 39 + 5 * 89 = 484.
            const int column = k == 0 ? 0 : (k == 5 ? 1 : k + 1);
            auto& knob = editor.getKnob (k);
            EXPECT_EQ (knob.getBounds(), c.firstKnob.translated (89 * column, 0)) << k;
            // The caption fills its 89 pixel column, while the knob is 83 wide and centred in it,
            // which puts the caption 3 pixels further left (36 against 39). It begins 3 pixels
            // below the knob: 608 + 105 = 713, and the knob ends at 623 + 87 = 710.
            EXPECT_EQ (editor.getKnobCaption (k).getBounds(), juce::Rectangle<int> (36 + 89 * column, c.knobPanel.getY() + 105, 89, 15)) << k;
            // getBounds leaves out a component's transform and getLocalArea applies it, so this
            // ties the editor's own toWindow to the place where JUCE really draws the knob and
            // takes its mouse events.
            EXPECT_EQ (editor.getLocalArea (&knob, knob.getLocalBounds()), editor.toWindow (knob.getBounds())) << k;
            // The tolerance covers rounding to whole pixels; at the largest size 83 * 1.967 is
            // about 163.3.
            EXPECT_NEAR (editor.getLocalArea (&knob, knob.getLocalBounds()).getWidth(), 83.0f * scale, 2.0f) << k;
        }

        // The status line never overlaps the controls below the header.
        EXPECT_LE (editor.getStatusLabel().getBottom(), 68);

        // Every button's label reads at its full width, the smallest window's included, and no
        // two buttons overlap.
        std::vector<juce::Rectangle<int>> placed;
        for (auto* child : editor.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->isVisible())
            {
                // A horizontal scale of 1 is unsqueezed text, so the font may narrow a label by a
                // tenth at most.
                EXPECT_GE (KarvoLookAndFeel::buttonFont (*button).getHorizontalScale(), 0.9f) << button->getButtonText();
                EXPECT_GE (button->getHeight(), 28) << button->getButtonText();
                // Each button is compared with those placed before it, which meets every pair
                // once. Rectangles that merely touch do not count as intersecting. The list starts
                // empty for each window size.
                for (const auto& other : placed)
                    EXPECT_FALSE (other.intersects (button->getBounds())) << button->getButtonText();
                placed.push_back (button->getBounds());
            }
        // Without this, the loop would pass with nothing checked if the buttons were hidden or no
        // longer direct children of the editor.
        EXPECT_GE (placed.size(), 10u);
    }

    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The limits are the smallest and largest cases of the table above, so a change to either
    // belongs in both places.
    EXPECT_EQ (constrainer->getMinimumWidth(), 960);
    EXPECT_EQ (constrainer->getMinimumHeight(), 600);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2400);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1500);
}

TEST (EditorControls, TextsItemsAndKnobSettings)
{
    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);

    // Grouped by family, each genre keeps the id of its parameter index plus one.
    auto& genres = editor.getGenreBox();
    EXPECT_EQ (genres.getNumItems(), 30);
    // The menu order differs from the parameter order, so an item has to be found by its id and
    // not by its position. Ids start at 1 because a ComboBox reserves 0 for "nothing selected".
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ (genres.getItemText (genres.indexOfItemId (i + 1)), juce::String::fromUTF8 (genreNames()[(size_t) i].c_str())) << i;
    EXPECT_EQ (genres.getSelectedId(), 1);
    EXPECT_EQ (editor.getToneBox().getNumItems(), 4);
    EXPECT_EQ (editor.getToneBox().getItemText (3), "Lo-fi");

    const char* captions[] { "DENSITY", "SWING", "LOOSENESS", "PITCH", "OUTPUT" };
    const double values[] { 0.6, 54.0, 0.4, 0.0, 0.0 };
    // Goes by knob index, not by column, and stops before knob 5.
    for (int k = 0; k < 5; ++k)
    {
        SCOPED_TRACE (captions[k]);
        auto& knob = editor.getKnob (k);
        EXPECT_EQ (editor.getKnobCaption (k).getText(), captions[k]);
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (knob.getMouseDragSensitivity(), 220);
        // JUCE measures these angles clockwise from the top, so the knob sweeps from 1.2 pi to 2.8
        // pi, which is 1.6 pi or 288 degrees, with the gap at the bottom.
        EXPECT_NEAR (knob.getRotaryParameters().startAngleRadians, juce::MathConstants<float>::pi * 1.2f, 1.0e-6f);
        EXPECT_NEAR (knob.getRotaryParameters().endAngleRadians, juce::MathConstants<float>::pi * 2.8f, 1.0e-6f);
        // The parameters hold floats and the slider doubles, so the comparison needs a tolerance:
        // 0.6f is off from 0.6 by about 2.4e-8.
        EXPECT_NEAR (knob.getValue(), values[k], 1.0e-6);
        EXPECT_TRUE (knob.getTooltip().endsWith ("double-click to type a value; Alt-click resets.")) << knob.getTooltip();
    }

    EXPECT_EQ (editor.getPlayButton().getButtonText(), "Play");
    EXPECT_EQ (editor.getDragModeButton().getButtonText(), "DRAG: MIDI");
    EXPECT_EQ (editor.getAudioButton().getButtonText(), "AUDIO ON");
    EXPECT_TRUE (editor.getLibraryWarning().getText().startsWith ("Drum library not found."));
    EXPECT_TRUE (editor.getLibraryWarning().getText().contains (KarvoGrovenEditor::makerWebsite));
}

TEST (EditorControls, ButtonsDriveTransportSeedAudioAndDragMode)
{
    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);

    auto& play = editor.getPlayButton();
    // The same button starts and stops, so its text and the processor's transport state are
    // checked together after each click.
    play.triggerClick();
    pumpMessages (5);
    EXPECT_EQ (play.getButtonText(), "Stop");
    EXPECT_TRUE (processor.isTransportPlaying());
    play.triggerClick();
    pumpMessages (5);
    EXPECT_EQ (play.getButtonText(), "Play");
    EXPECT_FALSE (processor.isTransportPlaying());

    // Regenerate: a new random seed, and through it a new pattern of the same genre.
    const auto before = processor.copyCurrentPattern();
    // A random seed may happen to equal the old one, so three draws are made and one that differs
    // from the first pattern is enough.
    int changed = 0;
    for (int i = 0; i < 3; ++i)
    {
        editor.getRegenerateButton().triggerClick();
        pumpMessages (40);
        changed += processor.copyCurrentPattern().seed != before.seed ? 1 : 0;
    }
    EXPECT_GT (changed, 0);
    EXPECT_EQ (processor.copyCurrentPattern().genre, before.genre);
    // The pattern must have been built from the seed now in the settings; a pattern that lagged
    // behind the last click would fail here.
    EXPECT_EQ (processor.copyCurrentPattern().seed, processor.currentGrooveSettings().seed);

    // AUDIO follows both its own clicks and the host's automation.
    auto& audio = editor.getAudioButton();
    audio.triggerClick();
    pumpMessages (5);
    EXPECT_EQ (audio.getButtonText(), "AUDIO OFF");
    EXPECT_EQ (processor.getParameters().getRawParameterValue ("audioOn")->load(), 0.0f);
    // The value is the normalised one, where 1 means on. No click is involved, so the text can
    // only change if the button listens to the parameter.
    processor.getParameters().getParameter ("audioOn")->setValueNotifyingHost (1.0f);
    pumpMessages (5);
    EXPECT_EQ (audio.getButtonText(), "AUDIO ON");

    auto& drag = editor.getDragModeButton();
    drag.triggerClick();
    pumpMessages (5);
    EXPECT_EQ (drag.getButtonText(), "DRAG: WAV");
    // The label and the grid's flag have to switch together, or a drag would deliver another
    // format than the button announces.
    EXPECT_TRUE (editor.getLaneGrid().dragAsWav);
    drag.triggerClick();
    pumpMessages (5);
    EXPECT_EQ (drag.getButtonText(), "DRAG: MIDI");
    EXPECT_FALSE (editor.getLaneGrid().dragAsWav);
}

TEST (EditorControls, KnobDragCoversTheRangeIn220Pixels)
{
    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);
    auto& knob = editor.getKnob (0);
    knob.setValue (0.0);

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    // Builds the mouse events by hand, in the knob's local coordinates. The press position is
    // fixed at the centre, so the drag distance is measured from there.
    const auto event = [&] (juce::Point<float> at)
    {
        return juce::MouseEvent (source, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &knob, &knob,
                                 juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1, false);
    };

    knob.mouseDown (event (centre));
    // The y axis points down, so -220 is a drag upwards. It is exactly the drag sensitivity and
    // carries the knob from 0 to the end of its range.
    knob.mouseDrag (event (centre.translated (0.0f, -220.0f)));
    knob.mouseUp (event (centre.translated (0.0f, -220.0f)));
    EXPECT_NEAR (knob.getValue(), 1.0, 1.0e-9);
    // No messages are pumped in between, so the parameter has to be updated within the mouse calls
    // themselves.
    EXPECT_NEAR (processor.getParameters().getRawParameterValue ("density")->load(), 1.0f, 1.0e-6f);

    knob.mouseDown (event (centre));
    // The second drag starts from the value the first one left: 110 of 220 pixels downwards takes
    // half the range off, 1.0 - 0.5 = 0.5.
    knob.mouseDrag (event (centre.translated (0.0f, 110.0f)));
    knob.mouseUp (event (centre.translated (0.0f, 110.0f)));
    EXPECT_NEAR (knob.getValue(), 0.5, 0.01);
}

TEST (EditorControls, LibraryNoticeFollowsTheKitList)
{
    TempFolder temp;
    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);
    EXPECT_TRUE (editor.getLibraryWarning().isVisible());

    loadSmallKit (processor, temp);
    // Loading does not change the notice by itself here; the editor compares the kit list when its
    // timer ticks.
    editor.timerCallback();
    EXPECT_FALSE (editor.getLibraryWarning().isVisible());

    // This folder was never created. Loading it must empty the kit list rather than keep the
    // earlier kit, or the notice would not return.
    processor.getKitEngine().loadLibrary (temp / "gone");
    editor.timerCallback();
    EXPECT_TRUE (editor.getLibraryWarning().isVisible());
}

TEST (EditorControls, StatusShowsForAboutFourSeconds)
{
    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);
    const auto gridBefore = editor.getLaneGrid().getBounds();

    editor.showStatus ("Could not write the file", true);
    EXPECT_TRUE (editor.getStatusLabel().isVisible());
    EXPECT_EQ (editor.getStatusLabel().findColour (juce::Label::backgroundColourId), Palette::warningRed);
    EXPECT_EQ (editor.getLaneGrid().getBounds(), gridBefore) << "nothing moves";

    // The message survives 79 ticks and goes at the 80th, so four seconds correspond to ticks of
    // about 50 ms. Messages are not pumped in this test, so the real timer cannot add ticks of its
    // own.
    for (int tick = 0; tick < 79; ++tick)
        editor.timerCallback();
    EXPECT_TRUE (editor.getStatusLabel().isVisible());
    editor.timerCallback();
    EXPECT_FALSE (editor.getStatusLabel().isVisible());

    // What the stand-alone says of its device: a problem in red, a device back not.
    processor.reportDeviceProblem ("The JACK server stopped.");
    editor.timerCallback();
    EXPECT_EQ (editor.getStatusLabel().getText(), "The JACK server stopped.");
    EXPECT_EQ (editor.getStatusLabel().findColour (juce::Label::backgroundColourId), Palette::warningRed);
    // Arrives while the first message is still showing and must replace both its text and its red
    // colour at once.
    processor.reportDeviceProblem ("The JACK server is back.", false);
    editor.timerCallback();
    EXPECT_EQ (editor.getStatusLabel().getText(), "The JACK server is back.");
    EXPECT_NE (editor.getStatusLabel().findColour (juce::Label::backgroundColourId), Palette::warningRed);
}

TEST (EditorControls, ExportsReportWhereTheyWrote)
{
    TempFolder temp;
    // Exports go to Desktop in the home folder, so HOME points into the temporary folder for the
    // length of the test. The variable belongs to the whole process, so the old value is kept for
    // the end.
    const juce::String previousHome (getenv ("HOME"));
    setenv ("HOME", temp.folder.getFullPathName().toRawUTF8(), 1);

    {
        // The checks in this block are all EXPECT. An ASSERT that failed would return from the
        // test and skip the line that puts HOME back.
        KarvoGrovenProcessor processor;
        KarvoGrovenEditor editor (processor);
        editor.revealExportedKit = false;

        editor.getExportMidiButton().triggerClick();
        // Delivers the click first. If isExportRunning were asked earlier, it could answer false
        // before the export had begun and the wait would end at once.
        pumpMessages (5);
        // Waits for at most 500 * 10 ms, about five seconds, so an export that hangs fails the
        // checks below instead of blocking the run.
        for (int i = 0; i < 500 && editor.isExportRunning(); ++i)
            pumpMessages (10);
        const auto name = exportFileStem (processor.copyCurrentPattern()) + ".mid";
        // The stem comes from the pattern; the literal fixes its form of genre, tempo and seed,
        // which a comparison with exportFileStem alone would not notice changing.
        EXPECT_EQ (name, "KARVO-GROVEN Amapiano 113bpm seed1.mid");
        EXPECT_TRUE (temp.folder.getChildFile ("Desktop/" + name).existsAsFile());
        EXPECT_TRUE (editor.getStatusLabel().getText().contains (name));
        EXPECT_NE (editor.getStatusLabel().findColour (juce::Label::backgroundColourId), Palette::warningRed);

        // A desktop that is a file cannot take the export: the status says so, in red.
        temp.folder.getChildFile ("Desktop").deleteRecursively();
        // The folder from the first export has to go before a plain file can take its name. With a
        // file there, no folder can be created and the export must fail.
        temp.folder.getChildFile ("Desktop").replaceWithText ("in the way");
        editor.getExportAudioButton().triggerClick();
        pumpMessages (5);
        for (int i = 0; i < 500 && editor.isExportRunning(); ++i)
            pumpMessages (10);
        EXPECT_TRUE (editor.getStatusLabel().getText().contains ("failed"));
        EXPECT_EQ (editor.getStatusLabel().findColour (juce::Label::backgroundColourId), Palette::warningRed);
    }

    // Runs after the block has destroyed the editor and processor, so both lived entirely with the
    // temporary home.
    setenv ("HOME", previousHome.toRawUTF8(), 1);
}

TEST (EditorPaint, SnapshotShowsHeaderWarningAndKnobArc)
{
    TempFolder temp;
    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);

    for (const auto size : { juce::Point<int> (1220, 760), juce::Point<int> (960, 600) })
    {
        SCOPED_TRACE (size.toString());
        editor.setSize (size.x, size.y);
        const auto image = snapshot (editor);
        ASSERT_EQ (image.getWidth(), size.x);

        // Header band: the bronze rule under it and the lighter header above the dark body.
        EXPECT_TRUE (near (image.getPixelAt (size.x / 2, 67), Palette::bronze, 40)) << image.getPixelAt (size.x / 2, 67).toDisplayString (true);
        EXPECT_GT (image.getPixelAt (size.x / 2, 30).getBrightness(), image.getPixelAt (size.x / 2, size.y - 5).getBrightness());

        // No kit loaded: the red warning band right under the header.
        EXPECT_TRUE (near (image.getPixelAt (3, 80), Palette::warningRed)) << image.getPixelAt (3, 80).toDisplayString (true);

        // The density knob's arc: amber from the start to its value (0.6), dark beyond.
        auto& densityKnob = editor.getKnob (0);
        // sliderBounds is the rotary part without the value text, relative to the knob; adding the
        // position gives editor coordinates. That holds only while the layout scale is 1, as it is
        // at both sizes here.
        const auto knob = densityKnob.getLookAndFeel().getSliderLayout (densityKnob).sliderBounds + densityKnob.getPosition();
        const float cx = (float) knob.getX() + 4 + (float) (knob.getWidth() - 8) / 2;
        const float cy = (float) knob.getY() + 4 + (float) (knob.getHeight() - 8) / 2;
        // Follows the drawing: 4 pixels of margin on each side, then 2 more inside the radius. A
        // 72 x 72 area would give (72 - 8) / 2 - 2 = 30.
        const float arc = (float) juce::jmin (knob.getWidth() - 8, knob.getHeight() - 8) / 2 - 2;
        // Takes clockwise turns from the top, hence sine for x and minus cosine for y. 0.625 lies
        // at the lower left, and 1.375 is one full turn past 0.375, at the lower right.
        const auto at = [&] (float turns)
        {
            const float angle = juce::MathConstants<float>::twoPi * turns;
            return image.getPixelAt (juce::roundToInt (cx + arc * std::sin (angle)), juce::roundToInt (cy - arc * std::cos (angle)));
        };
        // At 0.6 the arc ends at 1.2 pi + 0.6 * 1.6 pi = 2.16 pi, so the point at 1.25 pi is lit
        // and the one at 2.75 pi is not.
        EXPECT_TRUE (isAmberish (at (0.625f))) << at (0.625f).toDisplayString (true);     // just past the start, 1.25 pi
        EXPECT_FALSE (isAmberish (at (1.375f))) << at (1.375f).toDisplayString (true);    // near the end, 2.75 pi
    }

    loadSmallKit (processor, temp);
    editor.timerCallback();
    const auto image = snapshot (editor);
    // In a negative check a wider tolerance is stricter: at least one channel must differ from the
    // warning red by more than 30.
    EXPECT_FALSE (near (image.getPixelAt (3, 80), Palette::warningRed, 30)) << "the band is gone with kits loaded";
}

namespace
{
// Records which filmstrip a knob asked for and can pretend that it does not decode.
struct ProbeLookAndFeel : KarvoLookAndFeel
{
    // Called while a knob is being painted. It records the request even when breakImages is set,
    // and the method is const, so the records are mutable.
    const juce::Image& filmstripForRadius (float radius) const override
    {
        lastRadius = radius;
        // Compares addresses, not contents, which works because the base class returns a reference
        // to one of its two cached strips.
        usedLarge = &KarvoLookAndFeel::filmstripForRadius (radius) == &knobFilmstripLarge();
        // Static because the method returns a reference, which must outlive the call. A
        // default-constructed Image is not valid, which is what triggers the fallback drawing.
        static const juce::Image invalid;
        return breakImages ? invalid : KarvoLookAndFeel::filmstripForRadius (radius);
    }

    // Holds only the latest drawing's value, so a test has to read it before the next drawKnob.
    mutable float lastRadius = 0.0f;
    mutable bool usedLarge = false;
    bool breakImages = false;
};

juce::Image drawKnob (ProbeLookAndFeel& lookAndFeel, int width, int height, double value, bool enabled)
{
    // Without a text box the rotary area is the whole component, so the width and height passed in
    // determine the radius directly.
    juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange (0.0, 1.0);
    knob.setValue (value);
    knob.setRotaryParameters (juce::MathConstants<float>::pi * 1.2f, juce::MathConstants<float>::pi * 2.8f, true);
    knob.setLookAndFeel (&lookAndFeel);
    knob.setEnabled (enabled);
    knob.setSize (width, height);
    auto image = snapshot (knob);
    // JUCE asserts when a LookAndFeel is destroyed while a component still uses it, so the slider
    // lets go of it here.
    knob.setLookAndFeel (nullptr);
    return image;
}
} // namespace

TEST (KnobLook, FramesFilmstripsOpacityAndFallback)
{
    // The ends of the range map to the first and last of 128 frames. Proportions outside 0 to 1
    // are clamped, so that no area beyond the strip is ever requested.
    EXPECT_EQ (KarvoLookAndFeel::filmstripFrameIndex (0.0f), 0);
    EXPECT_EQ (KarvoLookAndFeel::filmstripFrameIndex (0.5f), 64);
    EXPECT_EQ (KarvoLookAndFeel::filmstripFrameIndex (1.0f), 127);
    EXPECT_EQ (KarvoLookAndFeel::filmstripFrameIndex (1.7f), 127);
    EXPECT_EQ (KarvoLookAndFeel::filmstripFrameIndex (-0.2f), 0);

    const auto& large = KarvoLookAndFeel::knobFilmstripLarge();
    const auto& small = KarvoLookAndFeel::knobFilmstripSmall();
    ASSERT_TRUE (large.isValid());
    ASSERT_TRUE (small.isValid());
    EXPECT_EQ (large.getWidth(), 300);
    // The frames are square and stacked from top to bottom, so the height is the width times the
    // frame count.
    EXPECT_EQ (large.getHeight(), 300 * 128);
    EXPECT_EQ (small.getWidth(), 180);
    EXPECT_EQ (small.getHeight(), 180 * 128);
    EXPECT_EQ (&KarvoLookAndFeel::knobFilmstripLarge(), &large) << "decoded once";

    ProbeLookAndFeel lookAndFeel;
    drawKnob (lookAndFeel, 101, 87, 0.3, true);   // the editor's knob: R = 39.5, k = 37.13
    EXPECT_NEAR (lookAndFeel.lastRadius, 0.94f * 39.5f, 1.0e-4f);
    EXPECT_TRUE (lookAndFeel.usedLarge);
    drawKnob (lookAndFeel, 72, 72, 0.3, true);    // R = 32, k = 30.08
    EXPECT_TRUE (lookAndFeel.usedLarge);
    // Two pixels less in size cross the limit: the switch between strips lies above 29.14 and no
    // higher than 30.08.
    drawKnob (lookAndFeel, 70, 70, 0.3, true);    // R = 31, k = 29.14
    EXPECT_FALSE (lookAndFeel.usedLarge);

    // Disabled: no value arc, and the image at reduced opacity.
    const auto enabled = drawKnob (lookAndFeel, 101, 87, 1.0, true);
    // At value 1.0 the arc would cover its full sweep, so a missing arc can only come from the
    // disabled state.
    const auto disabled = drawKnob (lookAndFeel, 101, 87, 1.0, false);
    // The centre is (50, 43) and 37.5 * sin 45 degrees is about 26.5, so 26 pixels left and down
    // lands on the arc.
    const auto arcPoint = juce::Point<int> (50 - 26, 43 + 26);   // 1.25 pi on the arc radius 37.5
    EXPECT_TRUE (isAmberish (enabled.getPixelAt (arcPoint.x, arcPoint.y)));
    EXPECT_FALSE (isAmberish (disabled.getPixelAt (arcPoint.x, arcPoint.y)));
    EXPECT_NE (enabled.getPixelAt (50, 43), disabled.getPixelAt (50, 43));

    // Without a valid filmstrip the knob is a grey disc with an amber pointer; the arc is unchanged.
    lookAndFeel.breakImages = true;
    const auto fallback = drawKnob (lookAndFeel, 101, 87, 0.0, true);
    const auto centre = fallback.getPixelAt (50, 43);
    // An unpainted pixel of the snapshot would have brightness 0, so this shows that a disc was
    // really drawn.
    EXPECT_GT (centre.getBrightness(), 0.2f) << centre.toDisplayString (true);
    EXPECT_LT (std::abs (centre.getRed() - centre.getBlue()), 40) << "grey, not amber";
}

TEST (EditorLifetime, OpeningAndClosingWhileAudioRunsLeaksNothing)
{
    TempFolder temp;
    KarvoGrovenProcessor processor;
    loadSmallKit (processor, temp);
    // Has to come before the audio thread starts, and its block size matches the 256 samples of
    // the thread's buffer.
    processor.prepareToPlay (48000.0, 256);
    processor.startTransport();

    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        // Reserves room before the loop, and clear keeps it, so events added by the blocks rarely
        // need to grow the buffer while the heap is being measured.
        midi.ensureSize (8192);
        // Runs blocks back to back without sleeping, so editors open and close against far more
        // callbacks than real playback would bring.
        while (running)
        {
            midi.clear();
            processor.processBlock (buffer, midi);
        }
    });

    const auto openAndClose = [&]
    {
        // Goes through createEditor as a host would. The pointer destroys the editor at the end of
        // the lambda, after its messages have had a moment to run.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        // Widths vary from 1000 to 1199, so repeated openings do not all meet the same layout.
        editor->setSize (1000 + juce::Random::getSystemRandom().nextInt (200), 700);
        snapshot (*editor);
        pumpMessages (2);
    };

    openAndClose();   // first use fills the caches (images, fonts)
    // uordblks is the number of heap bytes in use according to glibc. The audio thread runs during
    // both readings, so the test allows a margin instead of demanding equality.
    const auto before = mallinfo2().uordblks;
    for (int i = 0; i < 50; ++i)
        openAndClose();
    const auto after = mallinfo2().uordblks;

    // The thread works on locals by reference, so it must be joined before this function returns
    // and destroys them.
    running = false;
    audio.join();
    // The cast to signed comes first, because the heap may have shrunk and unsigned values would
    // wrap. 2 MiB over 50 openings allows about 42 KB for each.
    EXPECT_LT ((long) after - (long) before, 2L * 1024 * 1024) << "heap grew by " << ((long) after - (long) before) << " bytes";
}

void nameWindowManagerAtoms();
// Takes the window handle as a plain integer, so this file needs no header of the window system.
long windowIconWidth (unsigned long window);

// Before any window of this process: the framework looks these atoms up once.
static const bool windowManagerAtomsNamed = (nameWindowManagerAtoms(), true);

// Task bars and window switchers show the stand-alone's window with its icon.
TEST (EditorWindow, StandaloneWindowCarriesTheIcon)
{
    ASSERT_TRUE (windowManagerAtomsNamed);
    // The AudioProcessor constructor picks up this type, so it must be set just before the
    // processor is made. It is reset right after, or processors made later would also count as
    // stand-alone.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    KarvoGrovenProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (processor.wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    juce::DocumentWindow window ("KARVO GROVEN", juce::Colours::black, juce::DocumentWindow::allButtons);
    // The window takes ownership through setContentOwned. It is declared after the processor, so
    // it and the editor are destroyed first.
    auto* editor = new KarvoGrovenEditor (processor);
    window.setContentOwned (editor, true);
    window.addToDesktop();
    window.setVisible (true);
    editor->timerCallback();
    pumpMessages (150);
    // A component has a peer only once it is on the desktop, and the next line dereferences it.
    ASSERT_NE (window.getPeer(), nullptr);
    EXPECT_EQ (windowIconWidth ((unsigned long) (juce::pointer_sized_int) window.getPeer()->getNativeHandle()), 256);
}

// A reopened project whose user samples are gone says which, in the status line.
TEST (EditorControls, MissingUserSamplesShowInTheStatusLine)
{
    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);
    // A tick without any restored state must leave the status line hidden; otherwise the check at
    // the end would prove nothing.
    editor.timerCallback();
    EXPECT_FALSE (editor.getStatusLabel().isVisible());

    const juce::String xml = "<PARAMETERS><userSamples e0=\"/gone/kick.wav\"/></PARAMETERS>";
    juce::MemoryOutputStream bytes;
    // The state is a binary block: a leading number, the length of the text in bytes, the UTF-8
    // text and a closing zero. The length does not include that zero.
    bytes.writeInt (0x21324356);
    bytes.writeInt ((int) xml.getNumBytesAsUTF8());
    bytes << xml;
    bytes.writeByte (0);
    processor.setStateInformation (bytes.getData(), (int) bytes.getDataSize());

    editor.timerCallback();
    EXPECT_TRUE (editor.getStatusLabel().isVisible());
    // The attribute e0 stands for the first lane, so the message has to name it as Kick beside the
    // lost path.
    EXPECT_TRUE (editor.getStatusLabel().getText().contains ("Kick (/gone/kick.wav)")) << editor.getStatusLabel().getText();
}

namespace
{
// The filmstrip frame a knob of this size shows at position p, drawn alone and opaque where the
// knob draws its face: what the face must look like whatever the state around it.
juce::Image expectedFace (juce::Rectangle<int> knobBounds, float p)
{
    const float bw = (float) (knobBounds.getWidth() - 8), bh = (float) (knobBounds.getHeight() - 8);
    const float cx = 4 + bw / 2, cy = 4 + bh / 2, k = 0.94f * juce::jmin (bw, bh) / 2;
    // Must choose the strip by the same limit as the look and feel. The other strip has a
    // different resolution, and the pixel comparison would then fail for the wrong reason.
    const auto& strip = k >= KarvoLookAndFeel::largeFilmstripMinRadius ? KarvoLookAndFeel::knobFilmstripLarge()
                                                                        : KarvoLookAndFeel::knobFilmstripSmall();
    const int frameHeight = strip.getHeight() / KarvoLookAndFeel::filmstripFrames;
    const auto frame = strip.getClippedImage ({ 0, KarvoLookAndFeel::filmstripFrameIndex (p) * frameHeight, strip.getWidth(), frameHeight });

    juce::Image face (juce::Image::ARGB, knobBounds.getWidth(), knobBounds.getHeight(), true);
    juce::Graphics g (face);
    g.drawImage (frame, { cx - k, cy - k, 2 * k, 2 * k }, juce::RectanglePlacement::stretchToFit);
    return face;
}
} // namespace

// Hover and drag used to leave the face at the halo's alpha (almost invisible), and at rest at the
// arc's (60 to 85 %): the face is opaque in every state and at every value.
TEST (KnobLook, FaceIsOpaqueAtRestHoveredAndDragged)
{
    enum class State { rest, hovered, dragged };
    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);
    testing_helpers::OnScreen screen (editor);
    auto& knob = editor.getKnob (0);
    const auto centre = screen.centreOf (knob);
    // A point in the header, far above the knob panel, so that the knob counts as not hovered.
    const auto away = juce::Point<float> (600.0f, 30.0f);

    for (const double value : { 0.0, 0.25, 0.6, 1.0 })
        for (const auto state : { State::rest, State::hovered, State::dragged })
        {
            SCOPED_TRACE ("value " + juce::String (value) + (state == State::rest ? ", at rest" : state == State::hovered ? ", hovered" : ", dragged"));
            knob.setValue (value, juce::sendNotificationSync);
            screen.mouseTo (state == State::rest ? away : centre);
            if (state == State::dragged)
                screen.press (centre);

            // Confirms that the simulated mouse really produced the state; a missed hover would
            // otherwise pass as a knob at rest.
            EXPECT_EQ (knob.isMouseOverOrDragging() || knob.isMouseButtonDown(), state != State::rest);
            const auto drawn = snapshot (knob);
            // The face sits in the knob's rotary area, above its value.
            const auto rotary = knob.getLookAndFeel().getSliderLayout (knob).sliderBounds;
            // Uses the value the knob now holds, not the loop's, so rounding to the slider's step
            // cannot select a different frame.
            const auto face = expectedFace (rotary, (float) knob.valueToProportionOfLength (knob.getValue()));

            // Released before the comparison, so the next round starts with the button up whatever
            // the checks find.
            if (state == State::dragged)
                screen.release (centre);

            int compared = 0, wrong = 0;
            for (int y = 0; y < face.getHeight(); ++y)
                for (int x = 0; x < face.getWidth(); ++x)
                    if (face.getPixelAt (x, y).getAlpha() == 255)
                    {
                        ++compared;
                        wrong += near (drawn.getPixelAt (rotary.getX() + x, rotary.getY() + y), face.getPixelAt (x, y), 3) ? 0 : 1;
                    }

            // Guards against an empty or tiny face, for which zero wrong pixels would mean
            // nothing.
            EXPECT_GT (compared, 2000);
            const auto middle = rotary.getCentre();
            EXPECT_EQ (wrong, 0) << "of " << compared << " face pixels; centre " << drawn.getPixelAt (middle.x, middle.y).toDisplayString (true)
                                 << " should be " << face.getPixelAt (middle.x - rotary.getX(), middle.y - rotary.getY()).toDisplayString (true);
        }
}

// At every window size the AUDIO switch's text keeps clear of its lamp and fits its button.
TEST (EditorPaint, ToggleTextKeepsClearOfItsLamp)
{
    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);
    auto& audio = editor.getAudioButton();

    for (const auto size : { juce::Point<int> (960, 600), juce::Point<int> (1220, 760) })
        for (const bool on : { true, false })
        {
            SCOPED_TRACE (size.toString() + (on ? " on" : " off"));
            editor.setSize (size.x, size.y);
            audio.setToggleState (on, juce::sendNotificationSync);
            const auto withText = snapshot (audio);
            const auto text = audio.getButtonText();
            // Two snapshots that differ only in the text show which pixels the text touches,
            // without having to know how the lamp is drawn.
            audio.setButtonText ({});
            const auto withoutText = snapshot (audio);
            // The text has to be back before buttonFont is asked below, since that receives the
            // button and not the string.
            audio.setButtonText (text);

            // Nothing of the text in the lamp's columns, and the text within its button.
            int touched = 0;
            for (int y = 0; y < audio.getHeight(); ++y)
                for (int x = 0; x <= KarvoLookAndFeel::lampRight; ++x)
                    touched += withText.getPixelAt (x, y) != withoutText.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (touched, 0);
            EXPECT_LE (KarvoLookAndFeel::buttonFont (audio).getStringWidthFloat (text), (float) KarvoLookAndFeel::buttonTextArea (audio).getWidth());
        }
}

// Above the default size the whole picture grows: the window at 1.5 and 1.967 times the default
// size, shrunk back, looks like the default window (text and edges blur, the layout stays), and
// the grid's lanes fill as much of it as at the default size.
TEST (EditorPaint, LargerWindowsScaleTheWholeLayout)
{
    TempFolder temp;
    KarvoGrovenProcessor processor;
    loadSmallKit (processor, temp);
    KarvoGrovenEditor editor (processor);
    // Takes the library notice away before the reference picture, so neither it nor its red band
    // enters the comparison.
    editor.timerCallback();
    const auto base = snapshot (editor);

    for (const auto size : { juce::Point<int> (1830, 1140), juce::Point<int> (2400, 1500) })
    {
        SCOPED_TRACE (size.toString());
        editor.setSize (size.x, size.y);
        const auto large = snapshot (editor);
        const float scale = editor.getLayoutScale();
        ASSERT_GT (scale, 1.4f);

        // Every 10th layout pixel, compared with the same point of the default window; areas of one
        // colour match closely, edges and text may not.
        int compared = 0, matching = 0;
        // Samples 75 rows of 121 points, 9075 in all, of which more than 8167 must match. The last
        // point, (1205, 745), still falls inside the largest window.
        for (int y = 5; y < 755; y += 10)
            for (int x = 5; x < 1215; x += 10)
            {
                const auto a = base.getPixelAt (x, y);
                const auto b = large.getPixelAt (juce::roundToInt ((float) x * scale), juce::roundToInt ((float) y * scale));
                ++compared;
                matching += near (a, b, 24) ? 1 : 0;
            }
        EXPECT_GT (matching, compared * 9 / 10) << matching << " of " << compared;

        // The knob arc where the scaled knob draws it.
        auto& densityKnob = editor.getKnob (0);
        const auto rotary = densityKnob.getLookAndFeel().getSliderLayout (densityKnob).sliderBounds + densityKnob.getPosition();
        // toWindow turns layout coordinates into window pixels; the radius below is worked out in
        // layout units and then multiplied by the scale for the same reason.
        const auto knob = editor.toWindow (rotary);
        const float cx = (float) knob.getCentreX(), cy = (float) knob.getCentreY();
        const float arc = ((float) (juce::jmin (rotary.getWidth(), rotary.getHeight()) - 8) / 2.0f - 2.0f) * scale;
        const float angle = juce::MathConstants<float>::twoPi * 0.625f;
        const auto arcPixel = large.getPixelAt (juce::roundToInt (cx + arc * std::sin (angle)), juce::roundToInt (cy - arc * std::cos (angle)));
        EXPECT_TRUE (isAmberish (arcPixel)) << arcPixel.toDisplayString (true);

        // The grid fills with lanes as at the default size: its last lane ends as low, in proportion.
        const auto geometry = editor.getLaneGrid().currentGeometry();
        // laneTop of the lane count is the top of the lane after the last, which is the last
        // lane's lower edge.
        EXPECT_GT (geometry.laneTop (geometry.laneCount()), 0.8f * (float) editor.getLaneGrid().getHeight());
    }

    // A tall window at the default width keeps the controls' size, and the lanes grow into the height.
    editor.setSize (1220, 1500);
    // The width ratio is 1 and the height ratio 1500 / 760 about 1.97; the smaller one sets the
    // scale, so the extra height goes to the lanes.
    EXPECT_FLOAT_EQ (editor.getLayoutScale(), 1.0f);
    const auto geometry = editor.getLaneGrid().currentGeometry();
    EXPECT_GT (geometry.laneTop (geometry.laneCount()), 0.8f * (float) editor.getLaneGrid().getHeight());
}

// The kit menu lists "By genre" and the library's kits, chooses the kit, and follows a restore.
TEST (Editor, KitMenuChoosesTheKitThatPlays)
{
    TempFolder temp;
    // Written before loadSmallKit, which loads the whole folder, so both kits arrive in one load.
    testing_helpers::writeConstantWav (temp.folder.getChildFile ("Dubstep/Kick/k.wav"), 64, 0.3f);
    KarvoGrovenProcessor processor;
    loadSmallKit (processor, temp);
    KarvoGrovenEditor editor (processor);
    auto& box = editor.getKitBox();
    const auto& kits = processor.getKitEngine().kitNames();
    ASSERT_EQ (kits, (juce::StringArray { "Dubstep", "House" }));
    ASSERT_EQ (box.getNumItems(), kits.size() + 1);
    EXPECT_EQ (box.getText(), "By genre");

    // With three items the last id is 3, which is "House" at index 1: the kit index is the id
    // minus 2, because "By genre" occupies id 1.
    box.setSelectedId (box.getNumItems(), juce::sendNotificationSync);
    EXPECT_EQ (processor.getKitChoice(), kits[kits.size() - 1]);
    EXPECT_EQ (processor.getKitEngine().getSelectedKit(), kits.size() - 1);

    // Clearing the choice from the processor's side stands for a restore; the box catches up at
    // the next tick.
    processor.setKitChoice ({});
    editor.timerCallback();
    EXPECT_EQ (box.getText(), "By genre");
}
