#include "OfflineRender.h"
#include "Song.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// With fills, the last bar of each part's last pass ends in a half-bar fill on the groove's own
// backbeat voice, running down the toms it has; every other bar, and every other lane, stays as
// the slot plays it; without fills nothing changes. A song longer than the cap is refused.
TEST (Song, FillsEndEachPartAndOnlyThere)
{
    auto a = onePattern (DrumElement::Kick, { 0, 4, 8, 12, 16, 20, 24, 28 }, 2);
    a.hits[DrumElement::Clap] = onePattern (DrumElement::Clap, { 4, 12, 20, 28 }, 2).hits[DrumElement::Clap];
    auto b = onePattern (DrumElement::Kick, { 0, 8 });
    b.hits[DrumElement::Snare] = onePattern (DrumElement::Snare, { 4, 12 }).hits[DrumElement::Snare];
    b.hits[DrumElement::Mid_Tom] = onePattern (DrumElement::Mid_Tom, { 6 }).hits[DrumElement::Mid_Tom];
    b.hits[DrumElement::Low_Tom] = onePattern (DrumElement::Low_Tom, { 14 }).hits[DrumElement::Low_Tom];
    const auto patternOf = [&] (int slot) -> const GroovePattern* { return slot == 0 ? &a : slot == 1 ? &b : nullptr; };

    std::string error;
    auto song = *song::parse ("A2 B1 A1", error);
    const auto plain = song::assemble (song, patternOf, error);
    song.fills = true;
    const auto filled = song::assemble (song, patternOf, error);
    ASSERT_TRUE (plain && filled) << error;
    EXPECT_EQ (filled->bars, plain->bars);

    // Steps of a lane from bar to bar + 1, as bar * 16 + step.
    const auto steps = [] (const GroovePattern& p, DrumElement voice, int fromBar, int toBar)
    {
        std::vector<int> found;
        if (const auto lane = p.hits.find (voice); lane != p.hits.end())
            for (const auto& hit : lane->second)
                if (hit.bar >= fromBar && hit.bar <= toBar)
                    found.push_back (hit.bar * 16 + hit.step);
        std::sort (found.begin(), found.end());
        return found;
    };

    // Bars: A 0-1 and 2-3 (its fill in bar 3), B 4 (fill), A 5-6 (fill in bar 6).
    EXPECT_EQ (steps (*filled, DrumElement::Kick, 0, 6), steps (*plain, DrumElement::Kick, 0, 6)) << "the kick never changes";
    EXPECT_EQ (steps (*filled, DrumElement::Clap, 0, 2), steps (*plain, DrumElement::Clap, 0, 2)) << "passes before the last keep the groove";
    EXPECT_EQ (steps (*filled, DrumElement::Clap, 3, 3), (std::vector<int> { 52, 56, 57, 58, 59, 60, 61, 62, 63 }))
        << "A's backbeat is its clap: the beat before the fill, then eight sixteenths";
    EXPECT_EQ (steps (*filled, DrumElement::Snare, 4, 4), (std::vector<int> { 68, 72, 73, 74, 75 })) << "B rolls on its snare...";
    EXPECT_EQ (steps (*filled, DrumElement::Mid_Tom, 4, 4), (std::vector<int> { 70, 76, 77 })) << "...then down its toms";
    EXPECT_EQ (steps (*filled, DrumElement::Low_Tom, 4, 4), (std::vector<int> { 78, 79 }));
    EXPECT_EQ (steps (*filled, DrumElement::Clap, 6, 6), (std::vector<int> { 100, 104, 105, 106, 107, 108, 109, 110, 111 }));

    // Louder through the fill, and the same again from the same song.
    std::vector<int> velocities;
    for (const auto& hit : filled->hits.at (DrumElement::Clap))
        if (hit.bar == 3 && hit.step >= 8)
            velocities.push_back (hit.velocity);
    EXPECT_GT (velocities.back(), velocities.front() + 30);
    EXPECT_EQ (song::assemble (song, patternOf, error), filled);

    // Every lane in bar order, for a player to find a bar's hits.
    for (const auto& [voice, lane] : filled->hits)
        EXPECT_TRUE (std::is_sorted (lane.begin(), lane.end(), [] (const PatternHit& x, const PatternHit& y) { return x.bar < y.bar; }));

    const auto tooLong = song::parse ("A64 A64 A64 A64 A64 A64 A64 A64 A64 A64 A64 A64 A64 A64 A64 A64 A1", error);
    EXPECT_FALSE (song::assemble (*tooLong, patternOf, error).has_value()) << "17 * 64 passes of 2 bars";
    EXPECT_NE (error.find ("2048 bars"), std::string::npos) << error;
}

// A bar of the song (from the transport's bar 1, looping at its end) falls in one part and pass.
TEST (Song, ABarFallsInItsPartAndPass)
{
    const auto a = onePattern (DrumElement::Kick, { 0 }, 2);
    const auto b = onePattern (DrumElement::Kick, { 0 });
    const auto patternOf = [&] (int slot) -> const GroovePattern* { return slot == 0 ? &a : &b; };
    std::string error;
    const auto song = *song::parse ("A2 B3 A1", error);   // bars 0-3, 4-6, 7-8
    const auto starts = song::partStarts (song, patternOf);

    const std::pair<int64_t, song::Place> rows[] {
        { 0, { 0, 0, 2 } }, { 1, { 0, 0, 2 } }, { 2, { 0, 1, 2 } }, { 3, { 0, 1, 2 } }, { 4, { 1, 0, 3 } },
        { 6, { 1, 2, 3 } }, { 7, { 2, 0, 1 } }, { 8, { 2, 0, 1 } }, { 9, { 0, 0, 2 } }, { 9 * 1000 + 5, { 1, 1, 3 } },
        { -1, { 2, 0, 1 } },
    };
    for (const auto& [bar, place] : rows)
        EXPECT_EQ (song::locate (song, starts, bar), place) << "bar " << bar;
    EXPECT_FALSE (song::locate (song::Song {}, { 0 }, 3).has_value());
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
