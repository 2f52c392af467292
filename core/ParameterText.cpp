/*
 * Turns parameter values into text with a unit and reads a number back from typed text. The
 * formatters all go through signedNumber, and leadingNumber undoes its typographic minus before
 * parsing.
 */
#include "ParameterText.h"

#include <cmath>

namespace parameter_text
{
namespace
{
const juce::String minus = juce::String::fromUTF8 ("\xe2\x88\x92");

// A signed number with a typographic minus, and a plus where asked; never "-0".
juce::String signedNumber (double value, int decimals, bool plus)
{
    // Rounds first and takes the sign from the result: -0.04 to one decimal becomes zero, which is
    // not below 0.0, so it reads "0.0".
    const double scale = std::pow (10.0, decimals);
    const double rounded = std::round (value * scale) / scale;
    const auto digits = juce::String (std::abs (rounded), decimals);
    if (rounded < 0.0)
        return minus + digits;
    return (plus && rounded > 0.0 ? "+" : "") + digits;
}
} // namespace

juce::String percent (float fraction)
{
    return signedNumber (fraction * 100.0, 0, false) + " %";
}

juce::String swingPercent (float percentage)
{
    return signedNumber (percentage, 1, false) + " %";
}

juce::String decibels (float db)
{
    return signedNumber (db, 1, true) + " dB";
}

juce::String semitones (float st)
{
    return signedNumber (st, 0, true) + " st";
}

std::optional<double> leadingNumber (const juce::String& text)
{
    const auto t = text.replace (minus, "-").trim();
    int end = 0;
    if (end < t.length() && (t[end] == '-' || t[end] == '+'))
        ++end;
    // The sign must touch the number: "- 3" gives none, and so does a lone ".".
    const int firstDigit = end;
    bool digits = false;
    for (; end < t.length() && (juce::CharacterFunctions::isDigit (t[end]) || t[end] == '.'); ++end)
        digits = digits || juce::CharacterFunctions::isDigit (t[end]);
    if (! digits || end == firstDigit)
        return std::nullopt;

    const double value = t.substring (0, end).getDoubleValue();
    // Enough digits overflow to infinity, which counts as no number.
    return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
}
} // namespace parameter_text
