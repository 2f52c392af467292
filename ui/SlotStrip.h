#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// The pattern slots A–H as a row of pads, with how switches land and which MIDI notes choose
// them, and the song pad. A click asks for a slot; the context menu copies, pastes, varies or
// clears one. The strip only shows and asks: the processor decides, and the editor passes its
// state in.
class SlotStrip : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    static constexpr int numSlots = 8;

    struct State
    {
        int active = 0;                        // the slot the editor shows
        int sounding = 0;                      // the slot that plays
        int queued = -1;                       // asked for, waiting for its bar line
        std::array<bool, numSlots> filled {};  // holds a groove
        bool canPaste = false;
        bool atPatternEnd = false;             // switches wait for the end of the pattern
        int midiChannel = 16;                  // 0: any
        int midiFirstNote = 24;
        bool songMode = false;                 // the song plays instead of a slot
        bool songFills = false;
        juce::String songText;                 // where the song is ("B 3/8"), or why it cannot play

        bool operator== (const State&) const = default;
    };

    // The slot menu's items, and the settings menu's ranges of ids.
    enum MenuItem
    {
        copyItem = 1,
        pasteItem,
        varyItem,
        clearItem,
        nextBarItem = 10,
        patternEndItem,
        songModeItem = 20,
        songFillsItem,
        songEditItem,
        channelItems = 100,     // + channel 0..16
        firstNoteItems = 200,   // + note
    };

    SlotStrip();

    std::function<void (int)> onSelect;
    std::function<void (int slot, int item)> onSlotMenuItem;   // copy, paste, vary, clear
    std::function<void (int item)> onSettingsItem;             // switch mode, channel, notes, the song's items

    void setState (const State& newState);
    const State& getState() const noexcept { return state; }
    // The flash of a queued slot, driven by the editor's timer.
    void tick();

    // The menus as they are offered now, for the strip's clicks and for tests.
    juce::PopupMenu slotMenu (int slot) const;
    juce::PopupMenu settingsMenu() const;
    juce::PopupMenu songMenu() const;
    // What the settings area reads: "next bar · MIDI 16: C0–G0".
    juce::String settingsText() const;

    // What a screen reader says of it: "A in use", "A in use, C next".
    juce::String accessibleValue() const;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::Rectangle<int> slotArea (int slot) const;
    juce::Rectangle<int> settingsArea() const;
    // The song pad: a click turns song mode on or off, a right-click offers the song's menu.
    juce::Rectangle<int> songArea() const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }

private:
    int slotAt (juce::Point<int> position) const;

    State state;
    bool flashOn = false;
    int ticks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotStrip)
};
