#include "Palette.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

using testing_helpers::buttonNamed;
using testing_helpers::findInside;
using testing_helpers::OnScreen;
using testing_helpers::pumpMessages;

namespace
{
int playingSeed (KarvoGrovenProcessor& processor)
{
    pumpMessages (20);   // the pattern follows its parameters asynchronously
    EXPECT_EQ (processor.copyCurrentPattern().seed, processor.currentGrooveSettings().seed);
    return processor.currentGrooveSettings().seed;
}

void click (juce::Button& button)
{
    button.triggerClick();
    pumpMessages (10);
}

// Types into the seed field as a user does: a click opens it, keys go to its editor, Return ends.
void typeSeed (OnScreen& screen, KarvoGrovenEditor& editor, const juce::String& text)
{
    auto& field = editor.getSeedField();
    screen.click (screen.centreOf (field));
    pumpMessages (10);
    auto* textEditor = field.getCurrentTextEditor();
    ASSERT_NE (textEditor, nullptr) << "one click opens the seed for typing";
    textEditor->selectAll();
    screen.key (juce::KeyPress (juce::KeyPress::deleteKey));

    for (auto character : text)
        screen.key (juce::KeyPress (0, juce::ModifierKeys(), character));
    screen.key (juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessages (10);
    editor.timerCallback();
}

struct HostHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setPpqPosition (1.0);
        info.setBpm (bpm);
        return info;
    }

    double bpm = 128.5;
    bool playing = true;
};

bool isAmberish (juce::Colour c)
{
    return c.getRed() > 150 && c.getGreen() > 100 && c.getRed() > c.getBlue() + 80;
}
} // namespace

// A typed seed regenerates with it; anything but a whole number from 1 to 999999 is refused in red
// and the field shows the seed that plays again.
TEST (EditorPattern, ATypedSeedRegeneratesWithIt)
{
    struct Case
    {
        const char* typed;
        int seed;   // 0: refused
    };
    const Case cases[] = { { "4242", 4242 }, { "999999", 999999 }, { "1", 1 }, { "0", 0 }, { "1000000", 0 }, { "12a", 0 }, { "-5", 0 }, { "", 0 } };

    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);
    OnScreen screen (editor);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("typed \"") + c.typed + "\"");
        const int before = playingSeed (processor);
        editor.getStatusLabel().setVisible (false);

        typeSeed (screen, editor, c.typed);

        const int expected = c.seed != 0 ? c.seed : before;
        EXPECT_EQ (playingSeed (processor), expected);
        EXPECT_EQ (editor.getSeedField().getText(), juce::String (expected));
        EXPECT_EQ (editor.getStatusLabel().isVisible(), c.seed == 0);
        if (c.seed == 0)
        {
            EXPECT_EQ (editor.getStatusLabel().findColour (juce::Label::backgroundColourId), Palette::warningRed);
        }
    }
}

// Back and forward walk the seeds since the plug-in was loaded, across editors: Regenerate is undone
// and redone, and a new seed after going back drops the ones ahead.
TEST (EditorPattern, BackAndForwardWalkTheSeedsSinceLoading)
{
    KarvoGrovenProcessor processor;
    std::vector<int> seeds { playingSeed (processor) };

    {
        KarvoGrovenEditor editor (processor);
        auto& back = editor.getSeedBackButton();
        auto& forward = editor.getSeedForwardButton();
        EXPECT_FALSE (back.isEnabled());
        EXPECT_FALSE (forward.isEnabled());

        for (int i = 0; i < 3; ++i)
        {
            click (editor.getRegenerateButton());
            seeds.push_back (playingSeed (processor));
            EXPECT_NE (seeds.back(), seeds[seeds.size() - 2]) << "Regenerate always changes the seed";
        }
        EXPECT_TRUE (back.isEnabled());
        EXPECT_FALSE (forward.isEnabled());

        const std::pair<juce::Button*, int> steps[] = { { &back, 2 }, { &back, 1 }, { &back, 0 }, { &back, 0 }, { &forward, 1 }, { &forward, 2 } };
        for (const auto& [button, index] : steps)
        {
            click (*button);
            EXPECT_EQ (playingSeed (processor), seeds[(size_t) index]);
            EXPECT_EQ (editor.getSeedField().getText(), juce::String (seeds[(size_t) index]));
        }
        EXPECT_TRUE (forward.isEnabled());
    }

    // A new editor keeps the list; a seed chosen now drops seeds[3].
    KarvoGrovenEditor editor (processor);
    EXPECT_TRUE (editor.getSeedForwardButton().isEnabled());
    click (editor.getRegenerateButton());
    const int fresh = playingSeed (processor);
    EXPECT_FALSE (editor.getSeedForwardButton().isEnabled());
    click (editor.getSeedBackButton());
    EXPECT_EQ (playingSeed (processor), seeds[2]);
    click (editor.getSeedForwardButton());
    EXPECT_EQ (playingSeed (processor), fresh);
}

// Bars sets the loop's length in both directions: the box drives the parameter, automation the box.
TEST (EditorPattern, BarsSetTheLoopLength)
{
    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);
    auto& bars = editor.getBarsBox();
    ASSERT_EQ (bars.getNumItems(), 8);
    EXPECT_EQ (bars.getText(), "2");

    for (const int count : { 4, 1, 8 })
    {
        SCOPED_TRACE (count);
        bars.setSelectedId (count, juce::sendNotificationSync);
        pumpMessages (20);
        EXPECT_EQ (processor.currentGrooveSettings().bars, count);
        EXPECT_EQ (processor.copyCurrentPattern().bars, count);
        EXPECT_EQ (editor.getLaneGrid().currentGeometry().stepCount, 16 * count);
    }

    auto* parameter = processor.getParameters().getParameter ("bars");
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (3.0f));
    pumpMessages (20);
    EXPECT_EQ (bars.getText(), "3");
}

// The tempo readout shows the pattern's tempo, or the host's while the host plays the pattern.
TEST (EditorPattern, TempoShowsThePatternsOrTheHosts)
{
    KarvoGrovenProcessor processor;
    processor.prepareToPlay (48000.0, 480);
    KarvoGrovenEditor editor (processor);
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;

    const auto patternTempo = juce::String (juce::roundToInt (processor.copyCurrentPattern().tempo)) + " BPM";
    editor.timerCallback();
    EXPECT_EQ (editor.getTempoReadout().getText(), patternTempo);
    EXPECT_EQ (editor.getTempoCaption().getText(), "TEMPO");

    processor.startTransport();
    processor.processBlock (buffer, midi);
    editor.timerCallback();
    EXPECT_TRUE (processor.isPlayingNow());
    EXPECT_EQ (editor.getTempoReadout().getText(), patternTempo) << "the Play button plays at the pattern's tempo";
    EXPECT_EQ (editor.getTempoCaption().getText(), "TEMPO");
    processor.stopTransport();

    HostHead head;
    processor.setPlayHead (&head);
    processor.processBlock (buffer, midi);
    editor.timerCallback();
    EXPECT_EQ (editor.getTempoReadout().getText(), "128.5 BPM");
    EXPECT_EQ (editor.getTempoCaption().getText(), "TEMPO (HOST)");

    // The host stops; another genre brings another tempo.
    head.playing = false;
    auto* genre = processor.getParameters().getParameter ("genre");
    genre->setValueNotifyingHost (genre->convertTo0to1 (7.0f));   // Drum & Bass
    processor.regenerate();
    processor.processBlock (buffer, midi);
    editor.timerCallback();
    EXPECT_EQ (editor.getTempoReadout().getText(), juce::String (juce::roundToInt (processor.copyCurrentPattern().tempo)) + " BPM");
    EXPECT_EQ (editor.getTempoCaption().getText(), "TEMPO");
    EXPECT_NE (editor.getTempoReadout().getText(), patternTempo);
}

// A lamp marks whichever of genre and morph plays; the one that does not is dimmed.
TEST (EditorPattern, GenreOrMorphShowsWhichPlays)
{
    // With a kit, so that no warning band covers the genre's caption.
    testing_helpers::TempFolder temp;
    testing_helpers::writeConstantWav (temp / "House/Kick/k.wav", 64, 0.3f);
    KarvoGrovenProcessor processor;
    processor.getKitEngine().loadLibrary (temp.folder);
    KarvoGrovenEditor editor (processor);
    OnScreen screen (editor);

    const auto lampLit = [&] (juce::Rectangle<int> area)
    {
        const auto image = testing_helpers::snapshotOf (editor);
        return isAmberish (image.getPixelAt (area.getX() + 8, area.getCentreY()));
    };
    const auto expectPlaying = [&] (bool morph)
    {
        editor.timerCallback();
        EXPECT_EQ (editor.showsMorphPlaying(), morph);
        EXPECT_EQ (editor.getMorphPad().isActive(), morph);
        EXPECT_EQ (lampLit (editor.getMorphPlayingArea()), morph);
        EXPECT_EQ (lampLit (editor.getGenrePlayingArea()), ! morph);
        EXPECT_EQ (editor.getGenreBox().findColour (juce::ComboBox::textColourId) == Palette::textLight, ! morph);
    };

    expectPlaying (false);

    screen.click (screen.centreOf (editor.getMorphPad()));
    pumpMessages (20);
    EXPECT_TRUE (processor.isMorphActive());
    expectPlaying (true);

    editor.getGenreBox().setSelectedId (5, juce::sendNotificationSync);
    pumpMessages (20);
    EXPECT_FALSE (processor.isMorphActive());
    EXPECT_EQ (processor.currentGrooveSettings().genreIndex, 4);
    expectPlaying (false);

    // The host's automation reaches the grouped menu by the genre's index.
    auto* genre = processor.getParameters().getParameter ("genre");
    genre->setValueNotifyingHost (genre->convertTo0to1 (29.0f));
    pumpMessages (20);
    EXPECT_EQ (editor.getGenreBox().getText(), "Gqom");
}

// A click on a corner's name offers the genres, the corner's own ticked; the genre chosen goes to
// that corner (the pad shows it, the morph plays it), the puck stays, and undo brings the old
// corner back.
TEST (EditorPattern, AMorphCornerTakesTheGenreChosenForIt)
{
    struct CornerEditor : KarvoGrovenEditor
    {
        using KarvoGrovenEditor::KarvoGrovenEditor;
        void launchCornerMenu (juce::PopupMenu menu, int corner) override
        {
            offered.clear();
            ticked = -1;
            for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
                if (const auto& item = it.getItem(); item.itemID > 0)
                {
                    offered.push_back (item.itemID);
                    if (item.isTicked)
                        ticked = item.itemID;
                }
            askedFor = corner;
        }
        std::vector<int> offered;
        int ticked = -1, askedFor = -1;
    };

    KarvoGrovenProcessor processor;
    CornerEditor editor (processor);
    auto& pad = editor.getMorphPad();
    processor.setMorphPosition (0.0f, 1.0f);
    pumpMessages (20);
    editor.timerCallback();
    processor.recordUndoPoint();

    const auto at = pad.cornerLabelArea (3).getCentre();
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier,
                                  juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                  juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                                  &pad, &pad, juce::Time(), at, juce::Time(), 1, false);
    pad.mouseDown (click);
    pad.mouseUp (click);
    EXPECT_EQ (editor.askedFor, 3);
    EXPECT_EQ (editor.offered.size(), genreNames().size());
    EXPECT_EQ (editor.ticked, defaultMorphCorners[3] + 1);
    EXPECT_EQ (processor.getMorphY(), 1.0f) << "the puck stays";

    const auto& names = genreNames();
    const int trap = (int) (std::find (names.begin(), names.end(), "Trap") - names.begin());
    const int gqom = (int) (std::find (names.begin(), names.end(), "Gqom") - names.begin());
    editor.morphCornerChosen (3, trap);
    editor.morphCornerChosen (2, gqom);   // the corner the puck stands on
    pumpMessages (20);
    EXPECT_EQ (processor.getMorphCorner (3), trap);
    EXPECT_EQ (pad.getCornerNames()[3], "Trap");
    EXPECT_EQ (pad.getCornerNames()[2], "Gqom");
    EXPECT_EQ (pad.readoutText(), "100%  Gqom");
    auto alone = processor.currentGrooveSettings();
    alone.morphActive = false;
    alone.genreIndex = gqom;
    EXPECT_EQ (processor.copyCurrentPattern().hits, regenerateGroove (alone).pattern.hits);

    ASSERT_TRUE (processor.undo());
    pumpMessages (20);
    editor.timerCallback();
    EXPECT_EQ (processor.getMorphCorner (2), defaultMorphCorners[2]);
    EXPECT_EQ (pad.getCornerNames()[2], juce::String (morphCornerGenres()[2]));
}

// The slot strip: a click on a slot switches to it (at once while stopped) and the editor shows
// that slot's groove; the strip marks the slot in use and the ones that hold a groove, and its
// menus copy, paste and clear, never the slot in use.
TEST (EditorPattern, TheSlotStripSwitchesSlotsAndOffersTheirMenus)
{
    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);
    OnScreen screen (editor);
    auto& strip = editor.getSlotStrip();
    const auto clickSlot = [&] (int slot)
    {
        screen.click (editor.getLocalPoint (&strip, strip.slotArea (slot).getCentre()).toFloat());
        pumpMessages (30);
        editor.timerCallback();
    };

    clickSlot (2);
    ASSERT_EQ (processor.getActiveSlot(), 2);
    EXPECT_EQ (strip.getState().active, 2);
    EXPECT_TRUE (strip.getState().filled[2]) << "an empty slot starts as a copy of the slot left";
    EXPECT_FALSE (strip.getState().filled[5]);

    editor.getGenreBox().setSelectedId (7);   // Dubstep, in slot C only
    pumpMessages (30);
    clickSlot (0);
    EXPECT_EQ (processor.getActiveSlot(), 0);
    EXPECT_EQ (editor.getGenreBox().getSelectedId(), 1) << "slot A's genre again";
    clickSlot (2);
    EXPECT_EQ (editor.getGenreBox().getSelectedId(), 7);

    const auto enabled = [] (const juce::PopupMenu& menu, int id)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == id)
                return it.getItem().isEnabled;
        return false;
    };
    EXPECT_FALSE (enabled (strip.slotMenu (2), SlotStrip::clearItem)) << "the slot in use";
    EXPECT_TRUE (enabled (strip.slotMenu (0), SlotStrip::clearItem));
    EXPECT_FALSE (enabled (strip.slotMenu (0), SlotStrip::pasteItem)) << "nothing copied yet";

    strip.onSlotMenuItem (2, SlotStrip::copyItem);
    strip.onSlotMenuItem (5, SlotStrip::pasteItem);
    EXPECT_TRUE (strip.getState().filled[5]);
    EXPECT_EQ (processor.getSlotContent (5), processor.getSlotContent (2));
    strip.onSlotMenuItem (0, SlotStrip::clearItem);
    EXPECT_FALSE (strip.getState().filled[0]);

    strip.onSettingsItem (SlotStrip::patternEndItem);
    strip.onSettingsItem (SlotStrip::channelItems + 3);
    strip.onSettingsItem (SlotStrip::firstNoteItems + 36);
    EXPECT_TRUE (processor.getSlotSwitchAtPatternEnd());
    EXPECT_EQ (processor.getSlotMidiMap(), (pattern_slots::MidiMap { 3, 36 }));
    EXPECT_EQ (strip.settingsText(), juce::String::fromUTF8 ("pattern end \xc2\xb7 MIDI 3: C1\xe2\x80\x93G1"));

    // The SONG pad: without a song a click asks for one, and the song typed then plays; it shows
    // where the song is; its menu sets the fills; a click turns it off.
    const auto clickSong = [&]
    {
        screen.click (editor.getLocalPoint (&strip, strip.songArea().getCentre()).toFloat());
        pumpMessages (30);
        editor.timerCallback();
    };
    clickSong();
    EXPECT_FALSE (processor.isSongMode()) << "no song yet";
    auto* dialog = findInside<juce::AlertWindow> (editor);
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("field")->setText ("C1 F2");
    buttonNamed (*dialog, "OK")->triggerClick();
    pumpMessages (50);
    editor.timerCallback();
    EXPECT_TRUE (processor.isSongMode());
    EXPECT_TRUE (strip.getState().songMode);
    EXPECT_EQ (strip.getState().songText, "C 1/1");
    EXPECT_TRUE (strip.accessibleValue().contains ("song C 1/1")) << strip.accessibleValue();
    strip.onSettingsItem (SlotStrip::songFillsItem);
    EXPECT_TRUE (processor.getSong().fills);
    editor.timerCallback();
    const auto songMenu = strip.songMenu();
    for (juce::PopupMenu::MenuItemIterator it (songMenu); it.next();)
    {
        if (it.getItem().itemID == SlotStrip::songFillsItem || it.getItem().itemID == SlotStrip::songModeItem)
        {
            EXPECT_TRUE (it.getItem().isTicked) << it.getItem().text;
        }
    }
    clickSong();
    EXPECT_FALSE (processor.isSongMode());
    EXPECT_EQ (song::toText (processor.getSong()), "C1 F2") << "the song stays";
}
