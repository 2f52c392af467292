/*
 * Pins down the groove data and the pattern generator with exact values rather than sound. The
 * lookup tests check how names, notes, genres and kit families resolve, including input that
 * matches nothing. The random stream is then fixed number by number, because the generator tests
 * replay it by hand and compare which bar and step each voice hits. Those tests build small
 * templates whose weights make the result predictable, or run the whole genre list when a rule
 * must hold everywhere. A change in the order or number of draws fails here, since it would alter
 * the groove that a given seed produces.
 */
#include "GrooveTypes.h"
#include "PatternGenerator.h"
#include "XorShift.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace
{
// The grid positions of one voice's hits.
std::set<std::pair<int, int>> positions (const GroovePattern& p, DrumElement e)
{
    std::set<std::pair<int, int>> result;
    // A voice without hits has no entry in the map, so it yields an empty set. Velocity and timing
    // are dropped, and two hits on one step count once.
    if (auto found = p.hits.find (e); found != p.hits.end())
        for (const auto& hit : found->second)
            result.insert ({ hit.bar, hit.step });
    return result;
}

// The anchor is a voice the template does not contain, so neither Kick nor Snare gets the anchor's
// exemption from the density cut.
GenreTemplate twoVoiceTemplate (float weight)
{
    GenreTemplate t;
    t.name = "Test";
    ElementSpec spec;
    spec.stepWeights.fill (weight);
    t.elements[DrumElement::Kick] = spec;
    t.elements[DrumElement::Snare] = spec;
    t.anchorElement = DrumElement::Ride;
    return t;
}
} // namespace

TEST (GrooveData, VoiceNamesAndNotes)
{
    EXPECT_STREQ (elementName (DrumElement::Closed_Hat), "Closed_Hat");
    EXPECT_STREQ (elementName (DrumElement::Log_Drum), "Log_Drum");
    EXPECT_STREQ (elementName (toElement (20)), "Unknown");
    EXPECT_STREQ (elementName (toElement (-1)), "Unknown");
    EXPECT_EQ (gmNoteFor (DrumElement::Kick), 36);
    EXPECT_EQ (gmNoteFor (DrumElement::Log_Drum), 36);
    EXPECT_EQ (gmNoteFor (DrumElement::Cuica), 78);
    // An unknown voice falls back to the kick's note instead of failing.
    EXPECT_EQ (gmNoteFor (toElement (20)), 36);
}

TEST (GrooveData, MakeElementSpecIgnoresOutOfRangeStepsAndGhostWins)
{
    // Of the main steps only 0 and 4 lie inside the 16-step bar; 16 and -1 are dropped without an
    // error. Step 4 is also a ghost step, and the ghost weight 0.6 replaces its 1.0.
    const auto spec = makeElementSpec ({ 0, 4, 16, -1 }, { 9, 9, 40 }, { 4, 7 }, 130, 0, 45, true);

    for (int step = 0; step < 16; ++step)
    {
        const float expected = step == 0 ? 1.0f : (step == 4 || step == 7 ? 0.6f : 0.0f);
        EXPECT_EQ (spec.stepWeights[(size_t) step], expected) << step;
    }

    EXPECT_EQ (spec.ghostSteps, (std::vector<int32_t> { 4, 7 }));
    // Accents are kept as given, duplicates and the out-of-range 40 included. They add no weight:
    // step 9 stays at 0, so an accent only colours a hit that another list places.
    EXPECT_EQ (spec.accentSteps, (std::vector<int32_t> { 9, 9, 40 }));
    EXPECT_EQ (spec.velocity, 130);   // stored unclamped
    EXPECT_TRUE (spec.followsSwing);

    const ElementSpec defaults;
    EXPECT_EQ (defaults.velocity, 90);
    EXPECT_EQ (defaults.accentVelocity, 118);
    EXPECT_EQ (defaults.ghostVelocity, 45);
}

TEST (GrooveData, TemplateLookupFallsBackToAmapiano)
{
    const auto& library = GenreLibrary::instance();
    for (const char* name : { "", "amapiano", "Polka", "UK Garage " })
        EXPECT_EQ (library.templateFor (name).name, "Amapiano") << '"' << name << '"';

    EXPECT_EQ (library.templateFor ("Drum & Bass").name, "Drum & Bass");
}

TEST (GrooveData, KitFamilies)
{
    // Matching is exact and case-sensitive: "Gqom" gives Amapiano, while "gqom" ends at House like
    // any unknown name.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "Gqom", "Amapiano" },      { "Latin Trap", "Reggaeton" }, { "Trap", "Pop" },
        { "Sgija", "Amapiano" },     { "UK Bass", "Bassline" },     { "Rasteirinha", "Baile Funk" },
        { "Jump-up DnB", "DnB" },    { "Dubstep", "Dubstep" },      { "Deep House", "House" },
        { "Polka", "House" },        { "", "House" },               { "gqom", "House" },
    };

    for (const auto& [genre, family] : cases)
        EXPECT_STREQ (kitFamilyForGenre (genre), family.c_str()) << genre;

    // Every genre maps to one of the twelve families.
    const std::set<std::string> families { "House", "Pop", "Guaracha", "Afro House", "Afrobeats", "Amapiano",
                                           "UK Garage", "Bassline", "Baile Funk", "Reggaeton", "DnB", "Dubstep" };
    std::set<std::string> used;
    for (const auto& genre : genreNames())
        used.insert (kitFamilyForGenre (genre));
    // Equality checks both directions: no genre lands outside the list, and no family is left
    // without a genre.
    EXPECT_EQ (used, families);
}

TEST (GrooveData, DefaultPattern)
{
    const GroovePattern p;
    EXPECT_EQ (p.tempo, 120.0);
    EXPECT_EQ (p.bars, 1);
    EXPECT_EQ (p.seed, 0);
    EXPECT_TRUE (p.hits.empty());
}

TEST (RandomStream, XorShiftSequenceAndDraws)
{
    // From state 1, shifts of 13 left, 17 right and 5 left give 1, 8193, 8193 and then 270369.
    XorShift32 random (1);
    for (uint32_t expected : { 270369u, 67634689u, 2647435461u, 307599695u, 2398689233u })
        EXPECT_EQ (random.next(), expected);

    XorShift32 first (1);
    // Dropping 8 bits leaves 24, which a float holds exactly, so a draw is at least 0 and below 1.
    // Here 270369 >> 8 is 1056, about 0.00006.
    EXPECT_EQ (first.draw(), (float) (270369u >> 8) / 16777216.0f);
    // Takes the next number of the same stream and stretches it to -1 up to 1: 264198 / 16777216
    // is about 0.0157, giving about -0.9685.
    EXPECT_EQ (first.signedDraw(), 2.0f * ((float) (67634689u >> 8) / 16777216.0f) - 1.0f);

    // Xorshift can never leave state 0, so a zero seed has to be swapped for another value.
    EXPECT_EQ (XorShift32 (0).current(), 0x9E3779B9u);
}

TEST (PatternGenerator, OneStreamRunsThroughVoicesBarsAndSteps)
{
    // Two voices at weight 0.5 everywhere: hit k of the pattern's walk (voice, bar, step) is decided by draw k.
    const auto t = twoVoiceTemplate (0.5f);
    GeneratorSettings settings;
    settings.seed = 12345;
    settings.density = 1.0f;
    settings.bars = 2;
    const auto pattern = generatePattern (t, settings);

    // Created once, outside the voice loop: Kick uses draws 1 to 32 and Snare 33 to 64. An extra
    // draw from this stream for a hit's velocity or timing would shift the later decisions.
    XorShift32 random (12345);
    for (auto voice : { DrumElement::Kick, DrumElement::Snare })
    {
        const auto actual = positions (pattern, voice);
        std::set<std::pair<int, int>> expected;
        for (int bar = 0; bar < 2; ++bar)
            for (int step = 0; step < 16; ++step)
                if (0.5f > random.draw())
                    expected.insert ({ bar, step });

        EXPECT_EQ (actual, expected) << elementName (voice);
    }
}

TEST (PatternGenerator, SilentVoicesConsumeNoDraws)
{
    auto withSilent = twoVoiceTemplate (0.5f);
    withSilent.elements[DrumElement::Clap] = ElementSpec {};   // all weights 0, sits between Kick and Snare

    GeneratorSettings settings;
    settings.seed = 777;
    settings.density = 1.0f;
    settings.bars = 3;

    const auto a = generatePattern (twoVoiceTemplate (0.5f), settings);
    const auto b = generatePattern (withSilent, settings);
    // If Clap used its 3 x 16 = 48 draws, Snare would start at draw 97 instead of 49 and its hits
    // would change.
    EXPECT_EQ (a.hits, b.hits);
    EXPECT_EQ (b.hits.count (DrumElement::Clap), 0u) << "a voice without hits gets no entry";
}

TEST (PatternGenerator, RaisingDensityOnlyAddsHits)
{
    for (size_t g = 0; g < genreNames().size(); ++g)
    {
        const auto& t = GenreLibrary::instance().templateFor (genreNames()[g]);
        SCOPED_TRACE (t.name);

        for (int seed : { 1, 2, 99, 424242 })
        {
            GeneratorSettings settings;
            settings.seed = seed;
            settings.bars = 4;
            // Starts empty for each seed, so the first density has nothing to compare with and
            // each later one is held against the step before it.
            GroovePattern previous;

            for (float density : { 0.0f, 0.2f, 0.4f, 0.5f, 0.7f, 1.0f })
            {
                settings.density = density;
                const auto current = generatePattern (t, settings);

                for (const auto& [voice, hits] : previous.hits)
                {
                    // Only the position must survive. As long as a step keeps the same draw, a
                    // higher weight can turn a miss into a hit but not the reverse.
                    const auto now = positions (current, voice);
                    for (const auto& hit : hits)
                        EXPECT_EQ (now.count ({ hit.bar, hit.step }), 1u) << elementName (voice) << " density " << density;
                }
                previous = current;
            }
        }
    }
}

TEST (PatternGenerator, DensityCutsWeightsButNeverTheAnchor)
{
    GenreTemplate t;
    t.name = "Cut";
    ElementSpec spec;
    spec.stepWeights.fill (0.6f);
    for (int s : { 0, 4, 8, 12 })
        spec.stepWeights[(size_t) s] = 1.0f;
    t.elements[DrumElement::Kick] = spec;   // anchor
    t.elements[DrumElement::Snare] = spec;
    t.anchorElement = DrumElement::Kick;

    GeneratorSettings settings;
    settings.seed = 5;
    settings.density = 0.0f;
    settings.bars = 4;
    const auto p = generatePattern (t, settings);

    std::set<std::pair<int, int>> quarters;
    for (int bar = 0; bar < 4; ++bar)
        for (int s : { 0, 4, 8, 12 })
            quarters.insert ({ bar, s });
    // At density 0 the 0.6 steps of a voice that is not the anchor vanish, while weight 1.0 always
    // plays because a draw stays below 1. That leaves 4 bars x 4 steps = 16 hits.
    EXPECT_EQ (positions (p, DrumElement::Snare), quarters);

    // The anchor keeps its 0.6 steps whose draw falls below 0.6.
    const auto anchor = positions (p, DrumElement::Kick);
    EXPECT_GT (anchor.size(), quarters.size());

    settings.forceAll = true;
    settings.density = 1.0f;
    // With forceAll each step with a weight plays whatever its draw: 4 bars x 16 steps = 64.
    EXPECT_EQ (positions (generatePattern (t, settings), DrumElement::Snare).size(), 64u);
}

TEST (PatternGenerator, HeaderVelocitiesAndSeedZero)
{
    GenreTemplate t;
    t.name = "Header";
    t.defaultTempo = 131;
    // Step 0 is an accent, step 1 a ghost and step 2 plain, so each velocity rule is met once.
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 1, 2 }, { 0 }, { 1 }, 0, 130, 64, false);

    GeneratorSettings settings;
    settings.seed = 0;
    settings.bars = 0;
    settings.tempo = -5.0;
    // The ghost step weighs only 0.6; forcing it keeps the three hits present, so the indices
    // below match steps 0, 1 and 2.
    settings.forceAll = true;
    auto p = generatePattern (t, settings);
    EXPECT_EQ (p.genre, "Header");
    EXPECT_EQ (p.seed, 0);
    // Zero bars are raised to one, and a tempo that is not positive gives way to the template's
    // 131.
    EXPECT_EQ (p.bars, 1);
    EXPECT_EQ (p.tempo, 131.0);

    const auto& kicks = p.hits.at (DrumElement::Kick);
    ASSERT_EQ (kicks.size(), 3u);
    EXPECT_EQ (kicks[0].velocity, 127) << "accent 130 clamps";
    EXPECT_EQ (kicks[1].velocity, 64) << "ghost velocity";
    // The floor is 1 because MIDI reads a note-on with velocity 0 as a note-off.
    EXPECT_EQ (kicks[2].velocity, 1) << "base velocity 0 clamps";

    settings.tempo = 98.5;
    EXPECT_EQ (generatePattern (t, settings).tempo, 98.5);

    // Seed 0 plays like the replacement seed; only the stored seed differs.
    auto amapiano = GenreLibrary::instance().templateFor ("Amapiano");
    // Draws must decide the hits again, otherwise both seeds could match without using the stream.
    settings.forceAll = false;
    settings.bars = 4;
    settings.density = 0.8f;
    auto zero = generatePattern (amapiano, settings);
    // The replacement 0x9E3779B9 exceeds the int32_t maximum, so the stored seed is negative;
    // converting it back to unsigned restores the same 32 bits.
    settings.seed = (int32_t) XorShift32::zeroSeedReplacement;
    auto replaced = generatePattern (amapiano, settings);
    EXPECT_EQ (zero.hits, replaced.hits);
    EXPECT_NE (zero.seed, replaced.seed);

    EXPECT_TRUE (generatePattern (GenreTemplate {}, settings).hits.empty());
}
