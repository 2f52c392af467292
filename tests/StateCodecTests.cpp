/*
 * Exercises the text layer under saved state: strict number parsing, records of numbers, pattern
 * edits as XML, and the gate that XML passes before it is decoded. The checks are mostly round
 * trips compared with exact equality, so a lost digit fails. Refusal shows as an empty optional or
 * a null pointer.
 */
#include "StateCodec.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The numbers of saved state: plain decimal or exponent forms that fit a double, nothing else;
// whole numbers clamp, and what is written reads back as the same double.
TEST (StateCodec, NumbersReadStrictlyAndRoundTrip)
{
    const struct
    {
        const char* text;
        std::optional<double> value;
    } cases[] {
        { "5", 5.0 },      { " 6 ", 6.0 },  { "+3", 3.0 },     { "-2.5", -2.5 },  { "4e0", 4.0 }, { "1e309", std::nullopt },
        { "nan", std::nullopt }, { "inf", std::nullopt }, { "0x10", std::nullopt }, { "5abc", std::nullopt }, { "", std::nullopt }, { "+", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (state_codec::parseNumber (c.text), c.value) << c.text;

    // The arguments are text, lowest, highest and fallback. 7.9 loses its fraction and gives 7,
    // 1e30 clamps to 10, and text that is no number gives -1, which lies outside the range and so
    // can't be mistaken for a clamped result.
    EXPECT_EQ (state_codec::readInt ("7.9", 0, 10, -1), 7);
    EXPECT_EQ (state_codec::readInt ("1e30", 0, 10, -1), 10);
    EXPECT_EQ (state_codec::readInt ("-1e30", 0, 10, -1), 0);
    EXPECT_EQ (state_codec::readInt ("seven", 0, 10, -1), -1);

    // The largest finite double and the smallest denormal sit at the ends of the range, where a
    // writer with too few digits or a parser that rounds to infinity or zero would break equality.
    for (const double value : { 0.1, -1234.5678e-10, 1.0 / 3.0, std::numeric_limits<double>::max(), 5e-324 })
        EXPECT_EQ (state_codec::parseNumber (state_codec::exactNumber (value)), value);

    EXPECT_EQ (state_codec::readRecord ("1 2  3"), (std::vector<double> { 1, 2, 3 }));
    EXPECT_EQ (state_codec::readRecord ("1 x 3"), std::nullopt);
    EXPECT_EQ (state_codec::readRecord (""), std::vector<double> {});
}

// Edits written and read back are the same edits.
TEST (StateCodec, EditsRoundTrip)
{
    PatternEdits edits;
    auto& kick = edits.lanes[0];
    kick.locked = true;
    kick.kept = true;
    kick.keptBars = 2;
    PatternHit hit;
    hit.bar = 1;
    hit.step = 15;
    hit.velocity = 99;
    // A fraction with no finite decimal form, so the edits compare equal only if the offset is
    // written with full precision.
    hit.offsetMs = -3.0 / 7.0;
    hit.note = 36;
    hit.choked = true;
    hit.flamIndex = 2;
    PatternHit quiet;
    quiet.velocity = 1;
    kick.keptHits = { hit, quiet };
    edits.lanes[19].steps = { { 0, 0 }, { 127, 127 } };

    EXPECT_EQ (state_codec::readEdits (state_codec::saveEdits (edits)), edits);
    EXPECT_EQ (state_codec::readEdits (state_codec::saveEdits ({})), PatternEdits {});
}

// Only plain state XML reaches the framework's parser.
TEST (StateCodec, OnlyPlainXmlIsDecoded)
{
    const struct
    {
        std::string text;
        bool plain;
    } cases[] {
        { R"(<?xml version="1.0"?><A b="1"><!-- c --><D/></A>)", true },
        { "<A>text</A>", false },
        { "<!DOCTYPE a><A/>", false },
        { "<A><?pi x?></A>", false },
        { "<A b=1/>", false },
        { "<A><!-- a -- b --></A>", false },
        { "<A><!-- open", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (state_codec::isPlainXml (c.text.data(), (int) c.text.size()), c.plain) << c.text;

    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("PARAMETERS"), bytes);
    EXPECT_NE (state_codec::decode (bytes.getData(), (int) bytes.getSize()), nullptr);
    // One changed byte in the magic is enough for a refusal, though the XML behind it is intact.
    bytes[0] = 'X';
    EXPECT_EQ (state_codec::decode (bytes.getData(), (int) bytes.getSize()), nullptr);
    EXPECT_EQ (state_codec::decode (nullptr, 100), nullptr);
}
