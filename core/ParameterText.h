#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// How the continuous parameters read as text, for hosts and the editor alike: a value with its unit
// ("62 %", "−3.0 dB", "+2 st"), and typed text read back in that unit.
namespace parameter_text
{
juce::String percent (float fraction);          // 0..1 as a whole percentage
juce::String swingPercent (float percentage);   // already a percentage, to a tenth
juce::String decibels (float db);
juce::String semitones (float st);

// The number a text starts with, whatever unit follows ("−3 dB", "62%", " +2 st"); none for text
// without one. The typographic minus counts as a minus.
std::optional<double> leadingNumber (const juce::String& text);
} // namespace parameter_text
