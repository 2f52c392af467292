#pragma once

#include "GrooveTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

// What the step grid's parts (its layout, painting, velocity lane and mouse handling, each in a
// file of its own) share: the lane header's measures and a few small helpers.
namespace lane_grid
{
inline constexpr int stepsPerBar = 16;
inline constexpr float muteSize = 13.0f;
inline constexpr float muteLeft = 16.0f;
inline constexpr float loadLeft = 116.0f, loadWidth = 40.0f, loadHeight = 17.0f;
inline constexpr float pickerGap = 9.0f;          // between the lamp and the name or picker
// The variation pills: 12 pixels tall (11-pixel digits) in lanes of the default size and up, down
// to 8 in the lowest lanes that still show them; they end 3 pixels above the lane's bottom.
inline float pickerHeight (float laneHeight) noexcept { return juce::jlimit (8.0f, 12.0f, std::round (laneHeight * 0.29f)); }
inline float pickerBottomInset (float laneHeight) noexcept { return pickerHeight (laneHeight) + 3.0f; }
inline constexpr float hitMargin = 3.0f;          // every button also takes presses this close to it
inline constexpr float pickerClickSlack = 4.0f;   // small pills are hard to hit; take presses above and below
inline constexpr float clearSize = 12.0f;
inline constexpr float lockLeft = 164.0f, lockWidth = 12.0f, lockHeight = 14.0f;
inline constexpr float mixLeft = 184.0f, mixWidth = 42.0f;
inline constexpr float mixRowHeight = 8.0f, mixRowGap = 6.0f;   // between the level's row and the pan's
inline constexpr int dragThreshold = 10;
inline constexpr double dragSampleRate = 44100.0;

// Copies made in each file, after the framework's own there: an inline variable could be made
// before them, from a file whose copies were not yet made.
const juce::Colour white = juce::Colours::white;
const juce::Colour black = juce::Colours::black;

inline juce::Font plainFont (float height) { return juce::Font (height); }
inline juce::Font boldFont (float height) { return juce::Font (height, juce::Font::bold); }

inline juce::String displayName (DrumElement voice)
{
    return juce::String (elementName (voice)).replaceCharacter ('_', ' ');
}

inline bool isVoice (DrumElement e) noexcept
{
    return toIndex (e) >= 0 && toIndex (e) < numDrumElements;
}

inline juce::String minusSign() { return juce::String::fromUTF8 ("\xe2\x88\x92"); }

// The velocity of the hit on a step (its main hit's, not a flam's), or 0 when the step is empty.
inline int velocityOnStep (const GroovePattern& pattern, DrumElement voice, int bar, int step)
{
    const auto found = pattern.hits.find (voice);
    if (found == pattern.hits.end())
        return 0;

    int velocity = 0;
    for (const auto& hit : found->second)
        if (hit.bar == bar && hit.step == step)
        {
            if (hit.flamIndex == 0)
                return juce::jlimit (1, 127, (int) hit.velocity);
            velocity = juce::jmax (velocity, juce::jlimit (1, 127, (int) hit.velocity));
        }
    return velocity;
}
} // namespace lane_grid
