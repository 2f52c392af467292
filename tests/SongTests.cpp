#include "OfflineRender.h"
#include "Song.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
PatternHit hitAt (int bar, int step, int note)
{
    PatternHit hit;
    hit.bar = bar;
    hit.step = step;
    hit.velocity = 100;
    hit.note = note;
    return hit;
}

GroovePattern onePattern (DrumElement voice, std::vector<int> steps, int bars = 1)
{
    GroovePattern pattern;
    pattern.tempo = 120.0;
    pattern.bars = bars;
    for (const int step : steps)
        pattern.hits[voice].push_back (hitAt (step / 16, step % 16, gmNoteFor (voice)));
    return pattern;
}
} // namespace

TEST (Song, TextReadsPartsAndRefusesAnythingElse)
{
    struct Row
    {
        const char* text;
        std::optional<std::vector<song::Part>> parts;
    };
    const Row rows[] {
        { "A4 B8 C1 B8", std::vector<song::Part> { { 0, 4 }, { 1, 8 }, { 2, 1 }, { 1, 8 } } },
        { " a*2, h x3 ,C ", std::nullopt },   // "h x3": a letter then a space ends the part, and "x3" is no slot
        { "a*2, hx3 ,C", std::vector<song::Part> { { 0, 2 }, { 7, 3 }, { 2, 1 } } },
        { "H64", std::vector<song::Part> { { 7, 64 } } },
        { "A65", std::nullopt },
        { "A0", std::nullopt },
        { "A99999999999999999999", std::nullopt },
        { "I2", std::nullopt },
        { "A2B", std::nullopt },
        { "", std::nullopt },
        { " , ", std::nullopt },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        std::string error;
        const auto parsed = song::parse (row.text, error);
        ASSERT_EQ (parsed.has_value(), row.parts.has_value()) << error;
        if (parsed)
        {
            EXPECT_EQ (parsed->parts, *row.parts);
            EXPECT_EQ (song::parse (song::toText (*parsed), error), parsed) << "its text reads back the same";
        }
        else
        {
            EXPECT_FALSE (error.empty());
        }
    }
}

// The song is its parts' patterns bar after bar, each pass where it falls; a part naming an empty
// slot is refused.
TEST (Song, AssemblyPlacesEveryPassAfterTheLast)
{
    auto a = onePattern (DrumElement::Kick, { 0, 20 }, 2);
    a.hits[DrumElement::Kick][1].offsetMs = -3.5;
    a.tempo = 124.0;
    const auto b = onePattern (DrumElement::Snare, { 4 });
    const auto patternOf = [&] (int slot) -> const GroovePattern* { return slot == 0 ? &a : slot == 1 ? &b : nullptr; };

    std::string error;
    const auto song = song::parse ("A2 B3 A1", error);
    const auto made = song::assemble (*song, patternOf, error);
    ASSERT_TRUE (made.has_value()) << error;
    EXPECT_EQ (made->bars, 2 * 2 + 3 + 2);
    EXPECT_EQ (made->tempo, 124.0) << "the first part's tempo";
    EXPECT_EQ (song::partStarts (*song, patternOf), (std::vector<int> { 0, 4, 7, 9 }));

    std::vector<std::pair<int, double>> kicks, snares;
    for (const auto& hit : made->hits.at (DrumElement::Kick))
        kicks.emplace_back (hit.bar * 16 + hit.step, hit.offsetMs);
    for (const auto& hit : made->hits.at (DrumElement::Snare))
        snares.emplace_back (hit.bar * 16 + hit.step, hit.offsetMs);
    EXPECT_EQ (kicks, (std::vector<std::pair<int, double>> { { 0, 0.0 }, { 20, -3.5 }, { 32, 0.0 }, { 52, -3.5 }, { 112, 0.0 }, { 132, -3.5 } }));
    EXPECT_EQ (snares, (std::vector<std::pair<int, double>> { { 68, 0.0 }, { 84, 0.0 }, { 100, 0.0 } }));

    EXPECT_FALSE (song::assemble (*song::parse ("A1 C1", error), patternOf, error).has_value());
    EXPECT_NE (error.find ("slot C"), std::string::npos) << error;
}

// A song renders as its parts rendered one after another where no sound rings over a part's end;
// where one does, it rings on into the next part, over it, as playback would sound it.
TEST (Song, RenderIsThePartsInARowAndRingsOnAcrossTheirEnds)
{
    constexpr double rate = 48000.0;
    constexpr int bar = 96000;   // 120 BPM
    for (const int sampleFrames : { 200, 48000 })
    {
        SCOPED_TRACE (sampleFrames);
        testing_helpers::TempFolder temp;
        testing_helpers::writeConstantKit (temp / "House", sampleFrames, 0.05f, rate);

        const auto a = onePattern (DrumElement::Kick, { 0, 4, 8, 15 });
        const auto b = onePattern (DrumElement::Snare, { 2, 10 });
        std::string error;
        const auto made = song::assemble (*song::parse ("A1 B2", error), [&] (int slot) { return slot == 0 ? &a : &b; }, error);
        ASSERT_TRUE (made.has_value());

        juce::AudioBuffer<float> whole, first, second;
        renderPattern (*made, rate, whole, std::nullopt, temp.folder);
        renderPattern (a, rate, first, std::nullopt, temp.folder);
        RenderSettings twice;
        twice.loops = 2;
        renderPattern (b, rate, second, std::nullopt, temp.folder, twice);
        ASSERT_GE (whole.getNumSamples(), 3 * bar);

        for (int i = 0; i < 3 * bar; i += 7)
        {
            const float fromA = i < first.getNumSamples() ? first.getSample (0, i) : 0.0f;
            const float fromB = i >= bar ? second.getSample (0, i - bar) : 0.0f;
            if (sampleFrames == 200 || i < bar)
            {
                ASSERT_EQ (whole.getSample (0, i), i < bar ? fromA : fromB) << "frame " << i;
            }
            else
            {
                // The output stage is tanh: the two sounds add before it.
                ASSERT_NEAR (std::atanh (whole.getSample (0, i)), std::atanh (fromA) + std::atanh (fromB), 1.0e-5) << "frame " << i;
            }
        }
        if (sampleFrames == 48000)
        {
            EXPECT_GT (std::abs (first.getSample (0, bar + 100)), 0.01f) << "the last kick of A rings into B";
        }
    }
}
