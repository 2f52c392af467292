/*
 * Draws the row of slot pads, the song pad and the settings area, and turns clicks and keys on
 * them into requests. State comes in through setState, and tick animates a waiting slot. Requests
 * go out through onSelect, onSlotMenuItem and onSettingsItem; no handler here alters state, so a
 * requested slot is not marked until the owner passes a new state back. Painting, hit testing and
 * menu placement read the same area methods, so a layout change made there reaches all three.
 */
#include "SlotStrip.h"

#include "Palette.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
constexpr int captionWidth = 64, settingsWidth = 190, songWidth = 92, gap = 4;

juce::String noteName (int note)
{
    // The last argument gives middle C octave number 3, so note 24 reads C0 and note 0 reads C-2.
    return juce::MidiMessage::getMidiNoteName (note, true, true, 3);
}
} // namespace

SlotStrip::SlotStrip()
{
    setWantsKeyboardFocus (true);
    setTitle ("Pattern slots");
    setTooltip ("Pattern slots: click to switch (on the next bar while playing); right-click to copy, paste, vary or clear");
}

void SlotStrip::setState (const State& newState)
{
    // Dropping equal states lets the owner call this as often as it likes without causing
    // repaints.
    if (state == newState)
        return;
    state = newState;
    repaint();
}

void SlotStrip::tick()
{
    // About three flashes a second at the editor's rate, only while a slot waits.
    if (state.queued < 0)
    {
        // The flash goes out with a single repaint once nothing waits; later ticks return without
        // drawing.
        if (flashOn)
        {
            flashOn = false;
            repaint();
        }
        return;
    }
    // The count runs on between waits, so the first change of a new wait comes after one to five
    // calls, and the next ones five calls apart.
    if (++ticks % 5 == 0)
    {
        flashOn = ! flashOn;
        repaint();
    }
}

juce::Rectangle<int> SlotStrip::slotArea (int slot) const
{
    // A strip 758 wide leaves 400 for the row, so each slot gets 50, its pad is 46 wide, and slot
    // 2 starts at x 164. The division drops its remainder, which stays empty at the right of the
    // last pad.
    auto row = getLocalBounds().withTrimmedLeft (captionWidth).withTrimmedRight (settingsWidth + songWidth + gap * 3);
    const int width = row.getWidth() / numSlots;
    return { row.getX() + slot * width, row.getY(), width - gap, row.getHeight() };
}

juce::Rectangle<int> SlotStrip::settingsArea() const
{
    return getLocalBounds().removeFromRight (settingsWidth);
}

juce::Rectangle<int> SlotStrip::songArea() const
{
    // Two gaps lie between this pad and the settings; the third one that slotArea subtracts keeps
    // the row clear of its left edge.
    return getLocalBounds().withTrimmedRight (settingsWidth + gap * 2).removeFromRight (songWidth);
}

int SlotStrip::slotAt (juce::Point<int> position) const
{
    // The gaps between pads belong to no slot, so a click there gives -1 and mouseDown ignores it.
    for (int slot = 0; slot < numSlots; ++slot)
        if (slotArea (slot).contains (position))
            return slot;
    return -1;
}

juce::String SlotStrip::settingsText() const
{
    const auto channel = state.midiChannel == 0 ? juce::String ("any") : juce::String (state.midiChannel);
    // Symbols outside ASCII go through fromUTF8, because String's plain char constructor expects
    // ASCII. The range ends on the last slot's note: a first note of 24 ends on 31.
    return juce::String (state.atPatternEnd ? "pattern end" : "next bar") + juce::String::fromUTF8 (" \xc2\xb7 MIDI ") + channel + ": "
           + noteName (state.midiFirstNote) + juce::String::fromUTF8 ("\xe2\x80\x93") + noteName (state.midiFirstNote + numSlots - 1);
}

juce::String SlotStrip::accessibleValue() const
{
    const auto letter = [] (int slot) { return juce::String::charToString ((juce::juce_wchar) ('A' + slot)); };
    auto text = letter (state.active) + " in use";
    if (state.queued >= 0)
        text << ", " << letter (state.queued) << " next";
    if (state.songMode)
        text << ", song " << state.songText;
    return text;
}

std::unique_ptr<juce::AccessibilityHandler> SlotStrip::createAccessibilityHandler()
{
    // The text is built when it is asked for, so setState need not push it here. The component
    // owns the handler and the handler owns Value, so the reference does not outlive the strip.
    struct Value : juce::AccessibilityTextValueInterface
    {
        explicit Value (SlotStrip& s) : strip (s) {}
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return strip.accessibleValue(); }
        void setValueAsString (const juce::String&) override {}
        SlotStrip& strip;
    };
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::group, juce::AccessibilityActions(),
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<Value> (*this) });
}

juce::PopupMenu SlotStrip::slotMenu (int slot) const
{
    // The range test must come first, as the array's index is unchecked. A slot outside the range
    // counts as empty.
    const bool filled = slot >= 0 && slot < numSlots && state.filled[(size_t) slot];
    juce::PopupMenu menu;
    const auto name = juce::String::charToString ((juce::juce_wchar) ('A' + slot));
    menu.addSectionHeader ("Slot " + name);
    menu.addItem (copyItem, "Copy", filled);
    // Paste does not depend on filled, so it is offered on empty and filled slots alike.
    menu.addItem (pasteItem, "Paste", state.canPaste);
    menu.addItem (varyItem, "New variation (same genre and locks, new seed)", filled);
    menu.addItem (clearItem, slot == state.active ? "Clear (not the slot in use)" : "Clear", filled && slot != state.active);
    return menu;
}

juce::PopupMenu SlotStrip::settingsMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("A switch while playing lands");
    menu.addItem (nextBarItem, "On the next bar", true, ! state.atPatternEnd);
    menu.addItem (patternEndItem, "At the end of the pattern", true, state.atPatternEnd);

    juce::PopupMenu channels;
    // PopupMenu reports 0 for a dismissed menu, so channel 0 needs the offset too. Channels take
    // ids 100 to 116, below the notes that start at 200.
    channels.addItem (channelItems, "Any channel", true, state.midiChannel == 0);
    for (int channel = 1; channel <= 16; ++channel)
        channels.addItem (channelItems + channel, "Channel " + juce::String (channel), true, state.midiChannel == channel);
    menu.addSubMenu ("MIDI channel for slot notes", channels);

    juce::PopupMenu notes;
    // The whole run of slots must fit in MIDI's 0 to 127: the last first note is 120, since 120 +
    // 7 is 127, with id 320. A first note that is not a multiple of 12 leaves every entry
    // unticked.
    for (int first = 0; first + numSlots - 1 <= 127; first += 12)
        notes.addItem (firstNoteItems + first, noteName (first) + juce::String::fromUTF8 ("\xe2\x80\x93") + noteName (first + numSlots - 1), true,
                       state.midiFirstNote == first);
    menu.addSubMenu ("MIDI notes for A" + juce::String::fromUTF8 ("\xe2\x80\x93") + "H", notes);
    return menu;
}

juce::PopupMenu SlotStrip::songMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Song");
    // These ids leave through onSettingsItem like those of settingsMenu, so the two sets must not
    // overlap.
    menu.addItem (songModeItem, "Play the song (from the next bar line)", true, state.songMode);
    menu.addItem (songFillsItem, "A fill at the end of each part", true, state.songFills);
    menu.addItem (songEditItem, juce::String::fromUTF8 ("Change the song\xe2\x80\xa6"));
    return menu;
}

void SlotStrip::mouseDown (const juce::MouseEvent& event)
{
    const auto position = event.getPosition();
    // The area the menu opens beside. Outside every pad slotAt gives -1, which jmax turns into a
    // valid index; such a click returns below before a menu uses it.
    const auto target = settingsArea().contains (position) ? settingsArea()
                        : songArea().contains (position) ? songArea()
                                                         : slotArea (juce::jmax (0, slotAt (position)));
    // The screen area is set after the component, because withTargetComponent sets it to the whole
    // strip.
    const auto options = juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (localAreaToGlobal (target));
    juce::Component::SafePointer<SlotStrip> safe (this);
    // The menu answers later, when the strip may be gone, so the handler holds a SafePointer
    // rather than this. Item 0 means nothing was picked.
    const auto chosen = [safe] (int item)
    {
        if (safe != nullptr && item > 0 && safe->onSettingsItem)
            safe->onSettingsItem (item);
    };

    if (settingsArea().contains (position))
    {
        settingsMenu().showMenuAsync (options, chosen);
        return;
    }
    if (songArea().contains (position))
    {
        // A plain click sends the same id as the menu's first item, so the owner handles the song
        // switch in one place.
        if (event.mods.isPopupMenu())
            songMenu().showMenuAsync (options, chosen);
        else
            chosen (songModeItem);
        return;
    }

    const int slot = slotAt (event.getPosition());
    if (slot < 0)
        return;
    if (event.mods.isPopupMenu())
    {
        slotMenu (slot).showMenuAsync (options, [safe, slot] (int item)
        {
            if (safe != nullptr && item > 0 && safe->onSlotMenuItem)
                safe->onSlotMenuItem (slot, item);
        });
        return;
    }
    if (onSelect)
        onSelect (slot);
}

bool SlotStrip::keyPressed (const juce::KeyPress& key)
{
    // Keys 1–8 and the arrows choose a slot while the strip has the focus.
    int slot = -1;
    // The range is written out as digits, so it has to follow numSlots if that changes.
    if (key.getTextCharacter() >= '1' && key.getTextCharacter() <= '8')
        slot = key.getTextCharacter() - '1';
    else if (key == juce::KeyPress::leftKey)
        slot = juce::jmax (0, state.active - 1);
    else if (key == juce::KeyPress::rightKey)
        slot = juce::jmin (numSlots - 1, state.active + 1);
    // Returning false lets the key travel on to the parent component.
    if (slot < 0 || ! onSelect)
        return false;
    onSelect (slot);
    return true;
}

void SlotStrip::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.setColour (Palette::sand);
    g.drawText ("PATTERN", bounds.withWidth (captionWidth - 6), juce::Justification::centredLeft);

    for (int slot = 0; slot < numSlots; ++slot)
    {
        // Half a pixel inwards puts the one-pixel outline on pixel centres, so it stays sharp.
        const auto area = slotArea (slot).toFloat().reduced (0.5f);
        const bool active = slot == state.active, sounding = slot == state.sounding, queued = slot == state.queued;
        const bool filled = state.filled[(size_t) slot];

        g.setColour (active ? Palette::amber : filled ? Palette::panelRaised : Palette::panel);
        g.fillRoundedRectangle (area, 4.0f);
        // One outline per pad, with waiting before sounding. The sounding outline is for a pad
        // that plays while another is shown; the active pad already has the amber fill.
        if (queued)
        {
            g.setColour (Palette::alpha (Palette::amber, flashOn ? 255 : 110));
            g.drawRoundedRectangle (area.reduced (1.0f), 4.0f, 2.0f);
        }
        else if (sounding && ! active)
        {
            g.setColour (Palette::amberGlow);
            g.drawRoundedRectangle (area.reduced (1.0f), 4.0f, 1.5f);
        }
        else
        {
            g.setColour (Palette::alpha (Palette::bronze, filled ? 200 : 90));
            g.drawRoundedRectangle (area, 4.0f, 1.0f);
        }

        g.setColour (active ? Palette::ink : filled ? Palette::textLight : Palette::sand);
        g.setFont (juce::Font (15.0f, juce::Font::bold));
        g.drawText (juce::String::charToString ((juce::juce_wchar) ('A' + slot)), area, juce::Justification::centred);
    }

    // The ring marks the slot the arrow keys step from. It reaches about 2 pixels out, within the
    // 4 pixel gap to the next pad.
    if (hasKeyboardFocus (false))
    {
        g.setColour (Palette::amberGlow);
        g.drawRoundedRectangle (slotArea (state.active).toFloat().expanded (1.5f), 5.0f, 1.5f);
    }

    const auto song = songArea().toFloat().reduced (0.5f);
    g.setColour (state.songMode ? Palette::amber : Palette::panel);
    g.fillRoundedRectangle (song, 4.0f);
    g.setColour (Palette::alpha (Palette::bronze, state.songMode ? 200 : 120));
    g.drawRoundedRectangle (song, 4.0f, 1.0f);
    g.setColour (state.songMode ? Palette::ink : Palette::sand);
    auto songText = song.reduced (6.0f, 2.0f).toNearestInt();
    // removeFromTop also shrinks songText, so the second text lands in the lower half. Without a
    // text to show, the title takes the whole pad.
    if (state.songMode && state.songText.isNotEmpty())
    {
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText ("SONG", songText.removeFromTop (songText.getHeight() / 2), juce::Justification::centredBottom);
        g.setFont (juce::Font (12.0f));
        g.drawFittedText (state.songText, songText, juce::Justification::centredTop, 1, 0.8f);
    }
    else
    {
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawText ("SONG", songText, juce::Justification::centred);
    }

    const auto settings = settingsArea().toFloat();
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (settings, 4.0f);
    g.setColour (Palette::textLight);
    g.setFont (juce::Font (13.0f));
    g.drawFittedText (settingsText(), settings.reduced (8.0f, 0.0f).toNearestInt(), juce::Justification::centredLeft, 1, 0.9f);
}
