#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// The editor's fixed colours.
namespace Palette
{
inline const juce::Colour background { 0xff060709 };
inline const juce::Colour backgroundTop { 0xff0a0b0e };
inline const juce::Colour wellTop { 0xff0c0e12 };
inline const juce::Colour ink { 0xff05060a };
inline const juce::Colour panel { 0xff111316 };
inline const juce::Colour panelRaised { 0xff181b20 };
inline const juce::Colour bronze { 0xff7a531f };
inline const juce::Colour amber { 0xffffc857 };
inline const juce::Colour amberGlow { 0xffffbe5a };
inline const juce::Colour amberDeep { 0xffd9a441 };
inline const juce::Colour titleGold { 0xfff0c45a };
inline const juce::Colour sand { 0xff9a8d72 };
inline const juce::Colour cream { 0xfffff0c2 };
inline const juce::Colour textLight { 0xfff3ead8 };
inline const juce::Colour warningRed { 0xffb03030 };
// One colour per voice, in voice order, so that a voice looks the same in every genre whichever
// lane it takes.
inline const std::array<juce::Colour, 20> voiceColours {
    juce::Colour (0xffb65cff), // Kick
    juce::Colour (0xff4da6ff), // Snare
    juce::Colour (0xffff5f5f), // Clap
    juce::Colour (0xffff8fb1), // Rim
    juce::Colour (0xff62e76f), // Closed Hat
    juce::Colour (0xff3fd8c8), // Open Hat
    juce::Colour (0xffff9a3c), // Low Tom
    juce::Colour (0xffffb870), // Mid Tom
    juce::Colour (0xffffd9a6), // High Tom
    juce::Colour (0xffd8e05a), // Shaker
    juce::Colour (0xffc9875a), // Conga
    juce::Colour (0xfff0e08c), // Cowbell
    juce::Colour (0xffa6e36b), // Tambourine
    juce::Colour (0xffe0704a), // Timbale
    juce::Colour (0xff9a8cff), // Cuica
    juce::Colour (0xff7fd4ff), // Crash
    juce::Colour (0xff5f8fe0), // Ride
    juce::Colour (0xffe05a9a), // Log Drum
    juce::Colour (0xfff06ad0), // Perc 1
    juce::Colour (0xff8ee0c0), // Perc 2
};

// The colour of a voice by its index; grey outside the voices.
inline juce::Colour voiceColour (int voiceIndex)
{
    return voiceIndex >= 0 && voiceIndex < (int) voiceColours.size() ? voiceColours[(size_t) voiceIndex] : sand;
}

// The colour with its alpha byte replaced; alphas in the drawing code are bytes (0.7 is 178).
inline juce::Colour alpha (juce::Colour c, int alphaByte) { return c.withAlpha ((juce::uint8) alphaByte); }
} // namespace Palette
