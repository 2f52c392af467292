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
inline const std::array<juce::Colour, 5> laneColours { juce::Colour (0xffb65cff), juce::Colour (0xff4da6ff), juce::Colour (0xff62e76f),
                                                       juce::Colour (0xffffc857), juce::Colour (0xffff5f5f) };

// The colour with its alpha byte replaced; alphas in the drawing code are bytes (0.7 is 178).
inline juce::Colour alpha (juce::Colour c, int alphaByte) { return c.withAlpha ((juce::uint8) alphaByte); }
} // namespace Palette
