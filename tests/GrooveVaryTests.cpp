#include "GrooveVocabulary.h"
#include "MidiExport.h"
#include "Regeneration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

// Vary: the recipe exactly at 0; above it, a new groove of the same genre for every seed, with
// its backbone, a density that works, phrases and fills, and a morph that glides.
namespace
{
using Hit = std::tuple<int, int, int>;   // voice, bar, step

GrooveSettings settingsFor (int genre, int seed, float vary, float density = 0.6f, int bars = 4)
{
    GrooveSettings s;
    s.genreIndex = genre;
    s.seed = seed;
    s.vary = vary;
    s.density = density;
    s.bars = bars;
    return s;
}

// Where hits sound, clap flams aside (they copy a hit).
std::set<Hit> hitSet (const GroovePattern& pattern)
{
    std::set<Hit> set;
    for (const auto& [voice, hits] : pattern.hits)
        for (const auto& hit : hits)
            if (hit.flamIndex == 0)
                set.insert ({ toIndex (voice), hit.bar, hit.step });
    return set;
}

size_t hitCount (const GroovePattern& pattern)
{
    size_t count = 0;
    for (const auto& [voice, hits] : pattern.hits)
        count += (size_t) std::count_if (hits.begin(), hits.end(), [] (const PatternHit& h) { return h.flamIndex == 0; });
    return count;
}

double jaccardDistance (const std::set<Hit>& a, const std::set<Hit>& b)
{
    std::set<Hit> both;
    std::set_intersection (a.begin(), a.end(), b.begin(), b.end(), std::inserter (both, both.begin()));
    const auto either = a.size() + b.size() - both.size();
    return either == 0 ? 0.0 : 1.0 - (double) both.size() / (double) either;
}

// A 64-bit digest of every field of every hit, and of the MIDI file made from the pattern.
uint64_t digest (const GroovePattern& pattern)
{
    uint64_t h = 1469598103934665603ull;
    const auto add = [&h] (uint64_t value)
    {
        for (int i = 0; i < 8; ++i)
        {
            h ^= (value >> (i * 8)) & 0xffu;
            h *= 1099511628211ull;
        }
    };
    add ((uint64_t) pattern.bars);
    add ((uint64_t) (pattern.tempo * 1000.0));
    for (const auto& [voice, hits] : pattern.hits)
        for (const auto& hit : hits)
        {
            add ((uint64_t) toIndex (voice));
            add ((uint64_t) hit.bar * 131 + (uint64_t) hit.step);
            add ((uint64_t) hit.velocity * 7 + (uint64_t) hit.note);
            add ((uint64_t) std::llround (hit.offsetMs * 1.0e6));
            add ((uint64_t) hit.choked * 3 + (uint64_t) hit.flamIndex);
        }
    // Under the map of those builds, Log_Drum on the kick's note.
    NoteMap earlierNotes;
    earlierNotes.setNote (DrumElement::Log_Drum, 36);
    const auto midi = buildFullKitMidi (pattern, earlierNotes);
    for (size_t i = 0; i < midi.getSize(); ++i)
        add (static_cast<const uint8_t*> (midi.getData())[i]);
    return h;
}
} // namespace

// The patterns (and their MIDI files) of vary 0 are those every earlier build made: saved
// sessions and presets made before vary existed play as they did.
TEST (GrooveVary, VaryZeroIsTheRecipeAsItWas)
{
    const struct
    {
        int genre, seed, bars;
        float density;
        bool morph;
        float x, y;
        uint64_t expected;
    } cases[] {
        { 0, 1, 2, 0.6f, false, 0, 0, 0x5d9917395a1099f5ull },
        { 7, 42, 8, 0.6f, false, 0, 0, 0xeea3b2a18e9676c8ull },
        { 19, 7, 4, 0.3f, false, 0, 0, 0x779abd9bb4e4b5b8ull },
        { 20, 999, 1, 0.9f, false, 0, 0, 0xc9cc2121e603b35eull },
        { 6, 12, 4, 0.1f, false, 0, 0, 0x11678d203dd51be9ull },
        { 0, 3, 4, 0.6f, true, 0.3f, 0.7f, 0xbf15b580060bcac0ull },
        { 0, 5, 8, 0.5f, true, 0.95f, 0.05f, 0x41c01cb63f710b7full },
    };

    for (const auto& c : cases)
    {
        auto s = settingsFor (c.genre, c.seed, 0.0f, c.density, c.bars);
        s.morphActive = c.morph;
        s.morphX = c.x;
        s.morphY = c.y;
        const auto pattern = regenerateGroove (s).pattern;
        EXPECT_EQ (digest (pattern), c.expected) << "genre " << c.genre << " seed " << c.seed << " morph " << c.morph << std::hex
                                                 << " digest 0x" << digest (pattern);
    }
}

TEST (GrooveVary, SameSettingsGiveTheSameGroove)
{
    for (const float vary : { 0.2f, 0.5f, 1.0f })
        for (const bool morph : { false, true })
        {
            auto s = settingsFor (20, 77, vary, 0.6f, 8);
            s.morphActive = morph;
            s.morphX = 0.4f;
            EXPECT_EQ (regenerateGroove (s).pattern, regenerateGroove (s).pattern);
        }
}

// Over seeds 1..20 at the default vary, every genre gives grooves that differ (a mean Jaccard
// distance to seed 1 of at least 0.25) and stay the genre (at most 0.7, and the main kick,
// snare or clap and anchor hits of the recipe in at least 80 % of the bars without a fill).
TEST (GrooveVary, EverySeedIsANewGrooveOfTheSameGenre)
{
    const auto& names = genreNames();
    for (int genre = 0; genre < (int) names.size(); ++genre)
    {
        SCOPED_TRACE (names[(size_t) genre]);
        const auto& recipe = GenreLibrary::instance().templateFor (names[(size_t) genre]);

        std::vector<Hit> backbone;
        for (const auto& [voice, spec] : recipe.elements)
            if (voice == DrumElement::Kick || voice == DrumElement::Snare || voice == DrumElement::Clap || voice == recipe.anchorElement)
                for (int step = 0; step < 16; ++step)
                    if (spec.stepWeights[(size_t) step] >= 0.99f)
                        backbone.push_back ({ toIndex (voice), 0, step });

        const auto first = hitSet (regenerateGroove (settingsFor (genre, 1, defaultVary)).pattern);
        double distance = 0.0;
        size_t kept = 0, wanted = 0;
        std::set<std::set<Hit>> distinct;

        for (int seed = 1; seed <= 20; ++seed)
        {
            const auto hits = hitSet (regenerateGroove (settingsFor (genre, seed, defaultVary)).pattern);
            distance += jaccardDistance (first, hits);
            distinct.insert (hits);
            for (int bar = 0; bar < 3; ++bar)   // bar 4 holds the fill
                for (const auto& [voice, unused, step] : backbone)
                {
                    ++wanted;
                    kept += hits.count ({ voice, bar, step });
                }
        }

        const double meanDistance = distance / 19.0;
        EXPECT_GE (meanDistance, 0.25);
        EXPECT_LE (meanDistance, 0.7);
        EXPECT_GE ((double) kept / (double) wanted, 0.8);
        EXPECT_GE (distinct.size(), 15u);
    }
}

// Density adds hits steadily at any vary above 0: never fewer for more, 0.9 has at least half
// as many again as 0.1, and 0.5 and 0.9 are different grooves.
TEST (GrooveVary, DensityAddsHitsSteadily)
{
    const auto& names = genreNames();
    for (int genre = 0; genre < (int) names.size(); ++genre)
        for (const float vary : { 0.1f, defaultVary, 1.0f })
        {
            SCOPED_TRACE (names[(size_t) genre] + " vary " + std::to_string (vary));
            size_t low = 0, high = 0;
            int differ = 0;
            for (int seed = 1; seed <= 10; ++seed)
            {
                size_t previous = 0;
                for (int tenth = 1; tenth <= 9; ++tenth)
                {
                    const auto count = hitCount (regenerateGroove (settingsFor (genre, seed, vary, (float) tenth / 10.0f)).pattern);
                    EXPECT_GE (count, previous) << "seed " << seed << " density 0." << tenth;
                    previous = count;
                    low += tenth == 1 ? count : 0;
                    high += tenth == 9 ? count : 0;
                }
                differ += hitSet (regenerateGroove (settingsFor (genre, seed, vary, 0.5f)).pattern)
                          != hitSet (regenerateGroove (settingsFor (genre, seed, vary, 0.9f)).pattern);
            }
            EXPECT_GE ((double) high, 1.5 * (double) low);
            EXPECT_GE (differ, 5) << "of 10 seeds, density 0.5 against 0.9";
        }
}

// Bars phrase: not every bar repeats the first, and fills differ between seeds.
TEST (GrooveVary, BarsPhraseAndFillsDifferBySeed)
{
    const auto& names = genreNames();
    for (int genre = 0; genre < (int) names.size(); ++genre)
    {
        SCOPED_TRACE (names[(size_t) genre]);
        int phrased = 0;
        std::set<std::set<std::tuple<int, int>>> fills;
        for (int seed = 1; seed <= 10; ++seed)
        {
            const auto pattern = regenerateGroove (settingsFor (genre, seed, defaultVary, 0.6f, 8)).pattern;
            std::array<std::set<std::tuple<int, int>>, 8> bars;
            for (const auto& [voice, hits] : pattern.hits)
                for (const auto& hit : hits)
                    if (hit.flamIndex == 0)
                        bars[(size_t) hit.bar].insert ({ toIndex (voice), hit.step });
            phrased += bars[1] != bars[0] || bars[2] != bars[0] || bars[5] != bars[4] ? 1 : 0;

            std::set<std::tuple<int, int>> fill;
            for (const auto& [voice, step] : bars[7])
                if (step >= 8)
                    fill.insert ({ voice, step });
            fills.insert (fill);
        }
        EXPECT_GE (phrased, 7);
        EXPECT_GE (fills.size(), 3u);
    }
}

// Above vary 0 the morph glides: a nudge of the puck moves few hits, and a corner plays its genre.
TEST (GrooveVary, MorphGlidesAndItsCornersAreTheirGenres)
{
    const auto& corners = morphCornerGenres();
    const auto& names = genreNames();
    const std::pair<float, float> cornerPositions[] { { 0.0f, 0.0f }, { 1.0f, 0.0f }, { 0.0f, 1.0f }, { 1.0f, 1.0f } };

    for (int seed : { 1, 9, 42 })
        for (size_t i = 0; i < corners.size(); ++i)
        {
            auto s = settingsFor (0, seed, defaultVary);
            s.morphActive = true;
            s.morphX = cornerPositions[i].first;
            s.morphY = cornerPositions[i].second;
            const auto corner = regenerateGroove (s).pattern;

            const auto genre = (int) (std::find (names.begin(), names.end(), corners[i]) - names.begin());
            const auto alone = regenerateGroove (settingsFor (genre, seed, defaultVary)).pattern;
            EXPECT_EQ (corner.hits, alone.hits) << corners[i] << " seed " << seed;
        }

    double changed = 0.0;
    int moves = 0;
    for (int seed = 1; seed <= 5; ++seed)
        for (float x = 0.0f; x <= 0.951f; x += 0.05f)
            for (const float y : { 0.0f, 0.3f, 0.5f, 0.8f })
            {
                auto s = settingsFor (0, seed, defaultVary);
                s.morphActive = true;
                s.morphX = x;
                s.morphY = y;
                const auto before = hitSet (regenerateGroove (s).pattern);
                s.morphX = x + 0.05f;
                const auto after = hitSet (regenerateGroove (s).pattern);
                const auto distance = jaccardDistance (before, after);
                EXPECT_LE (distance, 0.35) << "x " << x << " y " << y << " seed " << seed;
                changed += distance;
                ++moves;
            }
    EXPECT_LE (changed / moves, 0.1);
}

// Every vocabulary figure and fill names steps inside the bar.
TEST (GrooveVary, VocabulariesStayInsideTheBar)
{
    for (const auto& name : genreNames())
    {
        SCOPED_TRACE (name);
        const auto& vocabulary = vocabularyFor (name);
        EXPECT_FALSE (vocabulary.figures.empty());
        EXPECT_FALSE (vocabulary.fills.empty());
        for (const auto& figure : vocabulary.figures)
        {
            for (const auto step : figure.steps)
                EXPECT_TRUE (step >= 0 && step < 16);
            for (const auto step : figure.ghosts)
                EXPECT_TRUE (step >= 0 && step < 16);
            for (const auto& roll : figure.rolls)
                EXPECT_TRUE (roll.step >= 0 && roll.step + roll.span <= 16 && roll.hits >= 2);
        }
        for (const auto& fill : vocabulary.fills)
            for (const auto& note : fill.notes)
                EXPECT_TRUE (note.step >= 0 && note.step < 16 && note.hits >= 1);
    }
}

// A control the recipe leaves nothing to do says so: no voice of Dubstep swings, and at vary 0
// density only takes ghost notes away below 40 %; above vary 0 density works both ways.
TEST (GrooveVary, ReachTellsWhereAControlCanChangeNothing)
{
    const auto dubstep = (int) (std::find (genreNames().begin(), genreNames().end(), "Dubstep") - genreNames().begin());
    const struct
    {
        int genre;
        float vary;
        float GrooveSettings::*control;
        float low, high;
        bool lower, higher;
    } cases[] {
        { dubstep, 0.0f, &GrooveSettings::swing, 50.0f, 65.0f, false, false },
        { 0, 0.0f, &GrooveSettings::swing, 50.0f, 65.0f, true, true },
        { 0, 0.0f, &GrooveSettings::density, 0.0f, 1.0f, true, false },
        { 0, defaultVary, &GrooveSettings::density, 0.0f, 1.0f, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (genreNames()[(size_t) c.genre] + " vary " + std::to_string (c.vary));
        const auto reach = reachOf (settingsFor (c.genre, 3, c.vary), c.control, c.low, c.high);
        EXPECT_EQ (reach.lower, c.lower);
        EXPECT_EQ (reach.higher, c.higher);
    }
}
