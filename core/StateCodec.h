#pragma once

#include "PatternEdits.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the plug-in's saved state is written and read back, apart from the processor that fills
// it: the numbers, the records of the edits, and the checks that keep hostile bytes away from the
// framework's XML parser. Every reader takes anything and gives a value in range.
namespace state_codec
{
// The attribute a voice's value is kept under: "e0" .. "e19".
juce::Identifier voiceKey (int voice);

// A number as saved state holds it: optional spaces around a plain decimal or exponent form that
// fits a double. Nothing else counts; the framework's own reading is never asked.
std::optional<double> parseNumber (const juce::String& text);
// A number as the framework writes it into state, so a restored state saves the same bytes again.
juce::String plainNumber (double value);
// A whole number read from state, clamped, or the fallback when the text is not a number.
int readInt (const juce::var& value, int low, int high, int fallback);
// The shortest text that reads back as the same double.
std::string exactNumber (double value);
// Space-separated numbers of one record; nothing when any is not a number.
std::optional<std::vector<double>> readRecord (std::string_view record);

// The locks, kept lanes and step edits as an "edits" tree, and back; bad records are skipped and
// everything read comes back in range.
juce::ValueTree saveEdits (const PatternEdits& edits);
PatternEdits readEdits (const juce::ValueTree& tree);

// True for the plain XML that state is made of: an optional declaration, then elements with
// quoted attributes, and comments.
bool isPlainXml (const char* text, int length);
// The XML inside saved state bytes, or nothing when the bytes are not well-formed state.
std::unique_ptr<juce::XmlElement> decode (const void* data, int sizeInBytes);
} // namespace state_codec
