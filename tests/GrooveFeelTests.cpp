/*
 * Runs the fill writer, the humanizer and the four-corner morph on small hand-built patterns and
 * compares their output with values worked out here. The random parts are checked by replaying the
 * same XorShift32 stream in the test, so the expected results depend on the exact order and number
 * of draws, not just on value ranges. The fill tests rebuild each fill from its mixed seed. The
 * humanizer tests either replay the draws, cancel the jitter through a second run with the same
 * seed, or subtract the known jitter from the input in advance. The morph tests place
 * distinguishable templates at the pad's corners and read off which corner, or which weighted
 * mean, each blended field came from.
 */
#include "DrumFills.h"
#include "GrooveMorph.h"
#include "Humanizer.h"
#include "XorShift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
// The seed mixes the engine fixes for the fills and the humanizer.
constexpr int32_t pickupSeedMix = 42405;
// Used bare for the last bar, whereas a pickup adds its bar index to its own mix before the xor.
// Pickups in bars 3 and 7 therefore read different streams.
constexpr int32_t lastBarSeedMix = 61719;
constexpr uint32_t humanizerSeedMix = 0x5BD1E995u;

// Offset, choke flag and flam index keep their PatternHit defaults. The note defaults to 36
// whatever lane the hit goes into, so tests that compare notes on other voices pass one.
PatternHit hitAt (int bar, int step, int velocity, int note = 36)
{
    PatternHit hit;
    hit.bar = bar;
    hit.step = step;
    hit.velocity = velocity;
    hit.note = note;
    return hit;
}

// The three numbers are the normal, accent and ghost velocities. No accent steps are set, so a
// test that needs them calls makeElementSpec directly.
ElementSpec specOn (std::vector<int> steps, std::vector<int> ghostSteps = {}, bool followsSwing = false)
{
    return makeElementSpec (std::move (steps), {}, std::move (ghostSteps), 90, 118, 45, followsSwing);
}

// Gives each voice the same one-step spec, because the fill tests depend on which voices the
// template has and not on what they play.
GenreTemplate templateWith (std::vector<DrumElement> voices)
{
    GenreTemplate genre;
    for (auto voice : voices)
        genre.elements[voice] = specOn ({ 0 });
    return genre;
}

// Offsets get a tiny tolerance because both sides reach them by floating-point arithmetic; the
// other fields must match exactly, and so must the order of the hits.
void expectSameHits (const std::vector<PatternHit>& actual, const std::vector<PatternHit>& expected)
{
    // Guards the indexing below. ASSERT_EQ leaves only this helper on failure, so the calling test
    // carries on with its next check.
    ASSERT_EQ (actual.size(), expected.size());

    for (size_t i = 0; i < actual.size(); ++i)
    {
        SCOPED_TRACE ("hit " + std::to_string (i));
        EXPECT_EQ (actual[i].bar, expected[i].bar);
        EXPECT_EQ (actual[i].step, expected[i].step);
        EXPECT_EQ (actual[i].velocity, expected[i].velocity);
        EXPECT_NEAR (actual[i].offsetMs, expected[i].offsetMs, 1e-9);
        EXPECT_EQ (actual[i].note, expected[i].note);
        EXPECT_EQ (actual[i].choked, expected[i].choked);
        EXPECT_EQ (actual[i].flamIndex, expected[i].flamIndex);
    }
}

// A fill read off a stream of our own: 74 rising by 46 across the fill, each step with a jitter of about ±3.
std::vector<PatternHit> expectedFill (int bar, int startStep, int count, int32_t seed, int note)
{
    // The cast wraps negative seeds modulo 2^32, so they are valid stream seeds too.
    XorShift32 random (static_cast<uint32_t> (seed));
    // Keeps a one-hit fill from dividing by zero; its single hit then sits at the base velocity of
    // 74. Four hits use divisor 3 and integer division, giving 74, 89, 104 and 120 before jitter,
    // and two hits give 74 and 120.
    const int divisor = std::max (1, count - 1);
    std::vector<PatternHit> hits;

    for (int i = 0; i < count; ++i)
        hits.push_back (hitAt (bar, startStep + i, 74 + 46 * i / divisor + static_cast<int> (random.signedDraw() * 4.0f), note));

    return hits;
}

// The velocity jitter each hit receives, in the pattern's voice and list order, at looseness 0 (width 3);
// every hit takes one velocity draw and then one timing draw.
std::vector<int> velocityJitters (int32_t seed, size_t hitCount)
{
    // Must mix the seed exactly as the humanizer does, or the tests that subtract these jitters
    // from their inputs would miss their target velocities.
    XorShift32 random (static_cast<uint32_t> (seed) ^ humanizerSeedMix);
    std::vector<int> jitters;

    for (size_t i = 0; i < hitCount; ++i)
    {
        // Rounded to the nearest integer, unlike the fill jitter, which is truncated toward zero.
        jitters.push_back (static_cast<int> (std::round (random.signedDraw() * 3.0f)));
        // Throws away the timing draw so that the next round starts on the next hit's velocity
        // draw.
        random.next();
    }

    return jitters;
}

// Flams are on unless a test turns them off; that only matters for patterns with a Clap lane. A
// negative swing asks for the template's own swing.
HumanizeSettings feel (float looseness, float swing, bool flams = true)
{
    HumanizeSettings settings;
    settings.looseness = looseness;
    settings.swing = swing;
    settings.flams = flams;
    return settings;
}
} // namespace

// Bars count from 0, so a fourth bar has index 3, 7, 11 and so on. Where such a bar is also the
// last one, the last-bar fill replaces the pickup: 8 bars give a pickup in bar 3 and a full fill
// in bar 7. A single bar gets no fill.
TEST (DrumFills, PickupEveryFourthBarAndAFillInTheLastBar)
{
    enum class Kind { pickup, lastBar };
    struct Fill
    {
        int bar;
        Kind kind;
    };
    struct Case
    {
        int bars;
        std::vector<Fill> fills;
    };

    const std::vector<Case> cases {
        { 1, {} },
        { 2, { { 1, Kind::lastBar } } },
        { 4, { { 3, Kind::lastBar } } },
        { 5, { { 3, Kind::pickup }, { 4, Kind::lastBar } } },
        { 8, { { 3, Kind::pickup }, { 7, Kind::lastBar } } },
        { 9, { { 3, Kind::pickup }, { 7, Kind::pickup }, { 8, Kind::lastBar } } },
        { 12, { { 3, Kind::pickup }, { 7, Kind::pickup }, { 11, Kind::lastBar } } },
    };

    // 61719 makes the last bar's seed 0, which the stream replaces.
    for (const int32_t seed : { 1, 20260, -7, lastBarSeedMix })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("seed " + std::to_string (seed) + ", " + std::to_string (c.bars) + " bars");

            GroovePattern pattern;
            pattern.bars = c.bars;
            // One kick per bar makes the pattern non-empty, since a pattern without hits receives
            // no fills.
            for (int bar = 0; bar < c.bars; ++bar)
                pattern.hits[DrumElement::Kick].push_back (hitAt (bar, 0, 100));
            // Copied before the call so that the kick lane can be shown to come through unchanged.
            const auto kicks = pattern.hits[DrumElement::Kick];

            addFills (pattern, templateWith ({ DrumElement::Kick, DrumElement::Snare }), seed);

            EXPECT_EQ (pattern.hits[DrumElement::Kick], kicks);

            // The fill voice must not even appear as an empty lane. Looking it up with count
            // matters here, because indexing would create the lane.
            if (c.fills.empty())
            {
                EXPECT_EQ (pattern.hits.count (DrumElement::Snare), 0u);
                continue;
            }

            std::vector<PatternHit> expected;
            for (const auto& fill : c.fills)
            {
                // A pickup is two hits on steps 14 and 15, and the last bar gets four from step
                // 12. With seed 1 the pickup in bar 3 reads the stream seeded 1 ^ 42408.
                const auto hits = fill.kind == Kind::pickup
                                      ? expectedFill (fill.bar, 14, 2, seed ^ (fill.bar + pickupSeedMix), 38)
                                      : expectedFill (fill.bar, 12, 4, seed ^ lastBarSeedMix, 38);
                // Appended in bar order, which is the order in which the fills must stand in the
                // lane.
                expected.insert (expected.end(), hits.begin(), hits.end());
            }

            EXPECT_EQ (pattern.hits[DrumElement::Snare], expected);
        }
    }
}

// The order in which the template lists its voices does not count, only the fixed preference does.
// With none of the four present the fill goes to Snare anyway, although the template has no such
// voice.
TEST (DrumFills, VoiceIsTheTemplatesFirstOfSnareLowTomClapRim)
{
    struct Case
    {
        std::vector<DrumElement> templateVoices;
        DrumElement fillVoice;
        int note;
    };

    // Going down the rows, the preferred voice of the row before is missing, so the next candidate
    // wins. Mid_Tom is no candidate: beside Rim it is passed over, and alone with Kick it leads to
    // the Snare fallback.
    const std::vector<Case> cases {
        { { DrumElement::Kick, DrumElement::Snare, DrumElement::Clap, DrumElement::Rim, DrumElement::Low_Tom }, DrumElement::Snare, 38 },
        { { DrumElement::Kick, DrumElement::Clap, DrumElement::Rim, DrumElement::Low_Tom }, DrumElement::Low_Tom, 41 },
        { { DrumElement::Kick, DrumElement::Rim, DrumElement::Clap }, DrumElement::Clap, 39 },
        { { DrumElement::Kick, DrumElement::Rim, DrumElement::Mid_Tom }, DrumElement::Rim, 37 },
        { { DrumElement::Kick, DrumElement::Mid_Tom }, DrumElement::Snare, 38 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (elementName (c.fillVoice));

        // The pattern's own Low_Tom lane must not sway the choice: only the template counts.
        GroovePattern pattern;
        // Two bars are the shortest pattern that gets a fill, and bar 1 is then the last one.
        pattern.bars = 2;
        pattern.hits[DrumElement::Kick] = { hitAt (0, 0, 100), hitAt (1, 0, 100) };
        pattern.hits[DrumElement::Low_Tom] = { hitAt (0, 2, 80, 41) };
        // A copy of all lanes, to which the fill is added below. Comparing whole maps also catches
        // a fill that landed in a second lane or changed an existing hit.
        auto expected = pattern.hits;

        addFills (pattern, templateWith (c.templateVoices), 99);

        // The note belongs to the chosen voice, for example 41 for Low_Tom, and is not taken from
        // the kicks in the pattern.
        const auto fill = expectedFill (1, 12, 4, 99 ^ lastBarSeedMix, c.note);
        expected[c.fillVoice].insert (expected[c.fillVoice].end(), fill.begin(), fill.end());
        EXPECT_EQ (pattern.hits, expected);
    }
}

// Each hit has its own velocity from 101 to 108, so the comparison shows exactly which ones
// survived. The lane is deliberately out of step order to show that removal goes by step and not
// by list position.
TEST (DrumFills, ReplaceOnlyHitsOfTheirBarFromTheStartStepOn)
{
    GroovePattern pattern;
    pattern.bars = 2;
    pattern.hits[DrumElement::Snare] = { hitAt (0, 4, 101, 38), hitAt (0, 12, 102, 38), hitAt (0, 14, 103, 38),
                                         hitAt (1, 4, 104, 38), hitAt (1, 12, 105, 38), hitAt (1, 11, 106, 38),
                                         hitAt (1, 15, 107, 38), hitAt (1, 13, 108, 38) };

    addFills (pattern, templateWith ({ DrumElement::Snare }), 5);

    // Steps 12, 15 and 13 of bar 1 give way to the fill, while step 11 stays although it stood
    // between them. The same steps in bar 0 are untouched. Survivors keep their order and the fill
    // follows them.
    std::vector<PatternHit> expected { hitAt (0, 4, 101, 38), hitAt (0, 12, 102, 38), hitAt (0, 14, 103, 38),
                                       hitAt (1, 4, 104, 38), hitAt (1, 11, 106, 38) };
    const auto fill = expectedFill (1, 12, 4, 5 ^ lastBarSeedMix, 38);
    expected.insert (expected.end(), fill.begin(), fill.end());
    EXPECT_EQ (pattern.hits[DrumElement::Snare], expected);
}

// A lane that exists but is empty counts as no hits. Four bars would otherwise earn a last-bar
// fill, so the bar count is not what holds it back here.
TEST (DrumFills, LeaveAPatternWithoutHitsAlone)
{
    GroovePattern pattern;
    pattern.bars = 4;
    pattern.hits[DrumElement::Kick] = {};
    const auto before = pattern;

    addFills (pattern, templateWith ({ DrumElement::Kick, DrumElement::Snare }), 3);

    EXPECT_EQ (pattern, before);
}

// Counts below 1 become 1 and counts above 4 become 4. The velocity ramp spans the limited length,
// so a request for 9 hits still climbs from about 74 to about 120 over its four hits.
TEST (DrumFills, WriteFillLimitsItsLengthToOneToFour)
{
    struct Case
    {
        int count;
        int startStep;
        int length;
    };

    // Steps are not wrapped: a fill from step 14 runs on to 17.
    const std::vector<Case> cases { { 0, 12, 1 }, { -3, 12, 1 }, { 1, 12, 1 }, { 3, 6, 3 }, { 9, 12, 4 }, { 4, 14, 4 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("count " + std::to_string (c.count));

        GroovePattern pattern;
        pattern.bars = 3;

        // The seed goes to the stream as given. The mixing with the bar or last-bar constants
        // belongs to addFills, so the expected fill uses plain 4321.
        writeFill (pattern, DrumElement::Rim, 2, c.count, 4321, c.startStep);

        EXPECT_EQ (pattern.hits[DrumElement::Rim], expectedFill (2, c.startStep, c.length, 4321, 37));
    }
}

// Replays the humanizer's whole stream. All voices share one stream, so one draw too many or a
// changed order in an early lane shifts the values of every later hit and of the flams.
TEST (Humanizer, DrawsVelocityThenTimingPerHitInVoiceOrderThenFlams)
{
    // One input hit with the parts of its result that don't depend on the stream. The jitter is
    // added to these in the replay below.
    struct Row
    {
        DrumElement voice;
        int bar;
        int step;
        int velocity;
        int shapedVelocity;   // after the closed-hat accent
        double swingMs;       // 25 ms: swing 60 at 120 BPM on odd steps of swinging voices
        bool ghost;
        bool choked;
    };

    // In the pattern's voice order, each list in its own order. Conga is not in the template.
    const std::vector<Row> rows {
        { DrumElement::Kick, 0, 0, 110, 110, 0.0, false, false },
        { DrumElement::Kick, 0, 8, 70, 70, 0.0, false, false },
        { DrumElement::Kick, 1, 0, 110, 110, 0.0, false, false },
        { DrumElement::Snare, 0, 4, 100, 100, 0.0, false, false },
        { DrumElement::Snare, 0, 7, 40, 40, 25.0, true, false },
        { DrumElement::Snare, 1, 13, 95, 95, 25.0, false, false },
        { DrumElement::Clap, 0, 4, 100, 100, 0.0, false, false },
        { DrumElement::Clap, 1, 12, 80, 80, 0.0, false, false },
        { DrumElement::Closed_Hat, 0, 2, 100, 86, 0.0, false, false },
        { DrumElement::Closed_Hat, 0, 3, 60, 56, 25.0, true, false },
        { DrumElement::Closed_Hat, 1, 1, 100, 79, 25.0, false, false },
        { DrumElement::Open_Hat, 0, 1, 90, 90, 0.0, false, true },
        { DrumElement::Open_Hat, 1, 5, 90, 90, 0.0, false, false },
        { DrumElement::Conga, 0, 3, 70, 70, 0.0, false, false },
    };

    // The ghost flags and swing delays in the rows follow from this template: steps 7 and 3 are
    // ghosts of Snare and Closed_Hat, the two voices that follow swing. The open hat on step 1 of
    // bar 0 is choked by the closed hat on step 2.
    GenreTemplate genre;
    genre.elements[DrumElement::Kick] = specOn ({ 0, 8 });
    genre.elements[DrumElement::Snare] = specOn ({ 4, 13 }, { 7 }, true);
    genre.elements[DrumElement::Clap] = specOn ({ 4, 12 });
    genre.elements[DrumElement::Closed_Hat] = specOn ({ 1, 2 }, { 3 }, true);
    genre.elements[DrumElement::Open_Hat] = specOn ({ 1, 5 });

    // The widths grow linearly with looseness: velocity 3 to 6, ghost timing 3 to 12 ms, other
    // timing 1 to 5 ms. At 0.5 that gives 4.5, 7.5 and 3.
    struct Feel
    {
        int32_t seed;
        float looseness;
        float velocityWidth;
        float ghostTimingWidth;
        float timingWidth;
    };

    // 0x5BD1E995 cancels the seed mix, so the stream falls back to its zero replacement.
    const std::vector<Feel> feels { { 1, 0.5f, 4.5f, 7.5f, 3.0f },
                                    { 77, 0.0f, 3.0f, 3.0f, 1.0f },
                                    { -1, 1.0f, 6.0f, 12.0f, 5.0f },
                                    { 0x5BD1E995, 0.5f, 4.5f, 7.5f, 3.0f } };

    for (const auto& f : feels)
    {
        SCOPED_TRACE ("seed " + std::to_string (f.seed));

        // Within each bar of a voice the velocities lie too far apart for jitter of at most 6 to
        // make them meet, and far enough from 1 and 127. The replay can therefore leave out
        // clamping and the distinct-velocity step.
        GroovePattern pattern;
        pattern.tempo = 120.0;
        pattern.bars = 2;
        for (const auto& row : rows)
            pattern.hits[row.voice].push_back (hitAt (row.bar, row.step, row.velocity, gmNoteFor (row.voice)));

        humanizePattern (pattern, genre, feel (f.looseness, 60.0f), f.seed);

        // This one stream serves the hits and then the flams, so it must not be restarted between
        // the two loops.
        XorShift32 random (static_cast<uint32_t> (f.seed) ^ humanizerSeedMix);
        std::map<DrumElement, std::vector<PatternHit>> expected;

        for (const auto& row : rows)
        {
            auto hit = hitAt (row.bar, row.step, 0, gmNoteFor (row.voice));
            // The velocity draw has to come before the timing draw. Keeping them in separate
            // statements fixes that order.
            hit.velocity = row.shapedVelocity + static_cast<int> (std::round (random.signedDraw() * f.velocityWidth));
            // Swing shifts the centre of the timing jitter and does not scale it. Ghost notes are
            // allowed to drift further than the others.
            hit.offsetMs = row.swingMs + random.signedDraw() * (row.ghost ? f.ghostTimingWidth : f.timingWidth);
            hit.choked = row.choked;
            expected[row.voice].push_back (hit);
        }

        auto& claps = expected[DrumElement::Clap];
        // The loop below appends to the clap lane, which could invalidate its iterators and would
        // turn flam copies into sources. A copy of the original claps avoids both.
        const std::vector<PatternHit> sources = claps;
        for (const auto& source : sources)
        {
            // The lowest bit of one draw decides between one and two copies.
            const int copies = static_cast<int> (random.next() & 1u) + 1;
            for (int i = 1; i <= copies; ++i)
            {
                auto copy = source;
                // Each copy draws its offset first and its velocity drop second. The offset is
                // measured from the source's jittered position, so a second copy may land before
                // the first.
                copy.offsetMs = source.offsetMs + 5.0 + random.draw() * 10.0;
                // Three bits plus 8 make a drop of 8 to 15 below the source.
                copy.velocity = source.velocity - static_cast<int> (random.next() & 7u) - 8;
                copy.flamIndex = i;
                claps.push_back (copy);
            }
        }

        // Shows that no lane was added or lost, which the loop over the expected voices alone
        // would not notice.
        ASSERT_EQ (pattern.hits.size(), expected.size());
        for (const auto& [voice, hits] : expected)
        {
            SCOPED_TRACE (elementName (voice));
            expectSameHits (pattern.hits[voice], hits);
        }
    }
}

// Humanizes the same pattern twice with the same seed, once at swing 50 and once at the swing
// under test. Both runs make identical draws, so the difference in offset is the swing delay
// alone, even at full looseness.
TEST (Humanizer, SwingDelaysOddStepsOfSwingingVoicesOnly)
{
    struct Case
    {
        double tempo;
        float swing;
        float templateSwing;
        double swingMs;
    };

    // The delay is (swing - 50) / 100 of an eighth note. At 120 BPM an eighth lasts 250 ms, so
    // swing 65 gives 0.15 * 250 = 37.5 ms. At 1 BPM it lasts 30000 ms, so swing 55 gives 1500 ms.
    const std::vector<Case> cases {
        { 120.0, 65.0f, 52.0f, 37.5 },
        { 120.0, 50.0f, 52.0f, 0.0 },
        { 90.0, 55.0f, 52.0f, 50.0 / 3.0 },
        { 120.0, -1.0f, 58.0f, 20.0 },    // negative: the template's swing
        { 120.0, 45.0f, 52.0f, -12.5 },   // below straight pulls hits earlier
        { 0.0, 55.0f, 52.0f, 1500.0 },    // no tempo counts as 1 BPM
    };

    GenreTemplate genre;
    genre.elements[DrumElement::Kick] = specOn ({ 0 });
    // Snare plays only step 0 in the template, yet its hits on odd steps swing: the voice's flag
    // and the hit's step decide, not the template's step list.
    genre.elements[DrumElement::Snare] = specOn ({ 0 }, {}, true);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("swing " + std::to_string (c.swing) + " at " + std::to_string (c.tempo) + " BPM");

        // Conga is not in the template, so it cannot swing either.
        GroovePattern straight;
        straight.tempo = c.tempo;
        for (auto voice : { DrumElement::Kick, DrumElement::Snare, DrumElement::Conga })
            for (int step = 0; step < 16; ++step)
                straight.hits[voice].push_back (hitAt (0, step, 100));

        // Only the row with the negative swing reads this value; the others carry a different one
        // to show that an explicit swing wins.
        genre.defaultSwing = c.templateSwing;
        auto swung = straight;
        humanizePattern (straight, genre, feel (1.0f, 50.0f), 8);
        humanizePattern (swung, genre, feel (1.0f, c.swing), 8);

        for (auto voice : { DrumElement::Kick, DrumElement::Snare, DrumElement::Conga })
        {
            for (int step = 0; step < 16; ++step)
            {
                SCOPED_TRACE (std::string (elementName (voice)) + " step " + std::to_string (step));
                const bool swings = voice == DrumElement::Snare && step % 2 == 1;
                const auto& straightHit = straight.hits[voice][(size_t) step];
                const auto& swungHit = swung.hits[voice][(size_t) step];
                EXPECT_NEAR (swungHit.offsetMs - straightHit.offsetMs, swings ? c.swingMs : 0.0, 1e-9);
                // Swing must not use up a draw, or the velocities after it would differ between
                // the two runs.
                EXPECT_EQ (swungHit.velocity, straightHit.velocity);
            }
        }
    }
}

// The factor goes by the step modulo 4: 1, 0.79, 0.86 and 0.93. Step 13 counts as position 1 of
// its beat, so 100 becomes 79.
TEST (Humanizer, ClosedHatVelocityFollowsThePositionInTheBeat)
{
    struct Case
    {
        int step;
        int velocity;
        int shaped;
    };

    // Halves round away from zero: 46.5 -> 47 and 64.5 -> 65.
    const std::vector<Case> cases { { 0, 100, 100 }, { 1, 100, 79 }, { 2, 100, 86 }, { 3, 100, 93 }, { 4, 100, 100 },
                                    { 13, 100, 79 }, { 14, 75, 65 }, { 3, 50, 47 },  { 5, 50, 40 },  { 15, 120, 112 } };

    // The same hits on a Shaker lane receive the same jitter, since each pattern holds one voice; a bar per hit
    // keeps the distinct-velocity pass out of the way.
    GroovePattern hats;
    GroovePattern shakers;
    hats.bars = shakers.bars = (int) cases.size();
    for (size_t i = 0; i < cases.size(); ++i)
    {
        hats.hits[DrumElement::Closed_Hat].push_back (hitAt ((int) i, cases[i].step, cases[i].velocity));
        shakers.hits[DrumElement::Shaker].push_back (hitAt ((int) i, cases[i].step, cases[i].velocity));
    }

    // An empty template is enough: the accent depends on the voice being Closed_Hat and not on a
    // template entry.
    humanizePattern (hats, GenreTemplate {}, feel (0.0f, 50.0f), 31);
    humanizePattern (shakers, GenreTemplate {}, feel (0.0f, 50.0f), 31);

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE ("step " + std::to_string (cases[i].step) + " velocity " + std::to_string (cases[i].velocity));
        // Shaker velocities are not shaped, so what remains after subtracting the input is the
        // jitter alone.
        const int jitter = shakers.hits[DrumElement::Shaker][i].velocity - cases[i].velocity;
        // The jitter is added after the shaping and is not scaled by it. Adding it first would
        // give other results on the weaker steps.
        EXPECT_EQ (hats.hits[DrumElement::Closed_Hat][i].velocity, cases[i].shaped + jitter);
    }
}

// The following step wraps within the bar: an open hat on step 15 looks at step 0 of its own bar,
// and a closed hat at the start of the next bar has no effect. The same step, the step before and
// two steps later don't choke.
TEST (Humanizer, OpenHatIsChokedByAClosedHatOneStepLaterInItsBar)
{
    struct Case
    {
        int openBar;
        int openStep;
        int closedBar;
        int closedStep;
        bool choked;
    };

    const std::vector<Case> cases {
        { 0, 3, 0, 4, true },   { 1, 3, 1, 4, true },   { 0, 3, 1, 4, false }, { 0, 15, 0, 0, true },
        { 1, 15, 1, 0, true },  { 0, 15, 1, 0, false }, { 0, 4, 0, 4, false }, { 0, 5, 0, 4, false },
        { 0, 7, 0, 9, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("open hat " + std::to_string (c.openBar) + ":" + std::to_string (c.openStep) + ", closed hat "
                      + std::to_string (c.closedBar) + ":" + std::to_string (c.closedStep));

        GroovePattern pattern;
        pattern.bars = 2;
        pattern.hits[DrumElement::Closed_Hat] = { hitAt (c.closedBar, c.closedStep, 100, 42) };
        pattern.hits[DrumElement::Open_Hat] = { hitAt (c.openBar, c.openStep, 100, 46) };

        humanizePattern (pattern, GenreTemplate {}, feel (0.4f, 55.0f), 12);

        EXPECT_EQ (pattern.hits[DrumElement::Open_Hat][0].choked, c.choked);
        // The flag belongs to the open hat that is cut off; the closed hat that cuts it stays
        // unmarked.
        EXPECT_FALSE (pattern.hits[DrumElement::Closed_Hat][0].choked);
    }
}

// Runs one pattern with and without flams, then replays the stream for the copies. The velocities
// are set up so that a copy collides with another clap of its bar, which shows whether copies are
// kept out of the distinct-velocity step.
TEST (Humanizer, ClapFlamsTrailTheirSourceAndKeepTheirVelocity)
{
    for (const int32_t seed : { 1, 2, 3, 1000, -55 })
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));

        // Read the stream ahead: clap A ends at 100, clap B (same bar) at the velocity of A's first flam copy,
        // so a copy that took part in the distinct-velocity pass would be moved.
        const auto jitters = velocityJitters (seed, 2);
        XorShift32 ahead (static_cast<uint32_t> (seed) ^ humanizerSeedMix);
        for (int draw = 0; draw < 4; ++draw)   // velocity and timing of both claps
            ahead.next();
        ahead.next();   // A's copy count
        ahead.next();   // the offset of its first copy
        // The next draw is the drop of that copy, so this value lies between 85 and 92. The input
        // of the second clap is chosen to end up exactly there.
        const int firstCopyOfA = 100 - static_cast<int> (ahead.next() & 7u) - 8;

        GroovePattern pattern;
        pattern.bars = 1;
        // Subtracting each hit's known jitter makes the humanized velocities come out at 100 and
        // at the predicted value.
        pattern.hits[DrumElement::Clap] = { hitAt (0, 4, 100 - jitters[0], 39), hitAt (0, 12, firstCopyOfA - jitters[1], 39) };
        // Copies are compared with their source on this field too, so whatever the second clap
        // carries after the call must also be found on its flams.
        pattern.hits[DrumElement::Clap][1].choked = true;
        // Copied before either call, so both runs start from the same input.
        auto withoutFlams = pattern;

        humanizePattern (pattern, GenreTemplate {}, feel (0.0f, 50.0f), seed);
        humanizePattern (withoutFlams, GenreTemplate {}, feel (0.0f, 50.0f, false), seed);

        const auto& claps = pattern.hits[DrumElement::Clap];
        ASSERT_EQ (withoutFlams.hits[DrumElement::Clap].size(), 2u);
        // Each clap has at least one copy, so two claps give at least four hits. This also
        // protects the fixed indexes used below.
        ASSERT_GE (claps.size(), 4u);
        // The originals stay at the front of the lane and are the same with flams off, so turning
        // flams on does not disturb the draws made for the hits themselves.
        EXPECT_EQ (std::vector<PatternHit> (claps.begin(), claps.begin() + 2), withoutFlams.hits[DrumElement::Clap]);
        EXPECT_EQ (claps[0].velocity, 100);
        EXPECT_EQ (claps[1].velocity, firstCopyOfA);

        XorShift32 random (static_cast<uint32_t> (seed) ^ humanizerSeedMix);
        // Skips velocity and timing of the two claps, so the stream stands at the first copy
        // count.
        for (int draw = 0; draw < 4; ++draw)
            random.next();

        std::vector<PatternHit> expected (claps.begin(), claps.begin() + 2);
        for (size_t source = 0; source < 2; ++source)
        {
            const int copies = static_cast<int> (random.next() & 1u) + 1;
            for (int i = 1; i <= copies; ++i)
            {
                auto copy = claps[source];
                const float draw = random.draw();
                const int drop = static_cast<int> (random.next() & 7u) + 8;
                copy.offsetMs = claps[source].offsetMs + 5.0 + draw * 10.0;
                copy.velocity = claps[source].velocity - drop;
                copy.flamIndex = i;
                expected.push_back (copy);

                // Checked apart from the replay, so the 5 to 15 ms window holds as a rule of its
                // own and does not merely follow the same arithmetic.
                EXPECT_GE (copy.offsetMs - claps[source].offsetMs, 5.0);
                EXPECT_LT (copy.offsetMs - claps[source].offsetMs, 15.0);
                EXPECT_GE (drop, 8);
                EXPECT_LE (drop, 15);
            }
        }

        expectSameHits (claps, expected);
        // The first clap's first copy ends up with the same velocity as the second clap. Such a
        // duplicate can remain only because copies are added after velocities have been made
        // distinct.
        EXPECT_EQ (claps[2].velocity, claps[1].velocity);
    }
}

// The first hit with a given velocity keeps it, and a later one in the same bar and voice moves
// one by one to the nearest free value. Values from 64 up walk down and values up to 63 walk up,
// so the walk heads away from the limits 1 and 127.
TEST (Humanizer, VelocitiesBecomeDistinctWithinEachBarOfAVoice)
{
    struct Hit
    {
        DrumElement voice;
        int bar;
        int velocity;   // after jitter
    };
    struct Case
    {
        const char* name;
        std::vector<Hit> hits;   // in the pattern's voice and list order
        std::vector<int> expected;
    };

    const auto k = DrumElement::Kick;
    const auto s = DrumElement::Snare;
    // In the case with 100, 99 and 100, the third hit finds 99 taken as well and stops at 98. In
    // the clamping case 300 becomes 127 first, so the 127 after it must move to 126; likewise -40
    // becomes 1 and pushes the next hit to 2.
    const std::vector<Case> cases {
        { "top walks down", { { k, 0, 127 }, { k, 0, 127 }, { k, 0, 127 }, { k, 0, 127 } }, { 127, 126, 125, 124 } },
        { "bottom walks up", { { k, 0, 1 }, { k, 0, 1 }, { k, 0, 1 }, { k, 0, 1 } }, { 1, 2, 3, 4 } },
        { "64 walks down", { { k, 0, 64 }, { k, 0, 64 } }, { 64, 63 } },
        { "63 walks up", { { k, 0, 63 }, { k, 0, 63 } }, { 63, 64 } },
        { "walk skips taken values", { { k, 0, 100 }, { k, 0, 99 }, { k, 0, 100 } }, { 100, 99, 98 } },
        { "upward walk skips too", { { k, 0, 2 }, { k, 0, 3 }, { k, 0, 2 } }, { 2, 3, 4 } },
        { "bars are separate", { { k, 0, 127 }, { k, 0, 127 }, { k, 1, 127 }, { k, 1, 127 } }, { 127, 126, 127, 126 } },
        { "voices are separate", { { k, 0, 127 }, { s, 0, 127 } }, { 127, 127 } },
        { "clamped before the walk", { { k, 0, 300 }, { k, 0, 127 }, { k, 1, -40 }, { k, 1, 1 } }, { 127, 126, 1, 2 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Inputs are chosen so that the jitter lands each hit on the wanted velocity.
        const auto jitters = velocityJitters (17, c.hits.size());
        GroovePattern pattern;
        pattern.bars = 2;
        // The index doubles as the step, so no two hits share a position. It also picks the
        // jitter, which is right only because the cases list their hits in the order in which the
        // humanizer visits them.
        for (size_t i = 0; i < c.hits.size(); ++i)
            pattern.hits[c.hits[i].voice].push_back (hitAt (c.hits[i].bar, (int) i, c.hits[i].velocity - jitters[i]));

        humanizePattern (pattern, GenreTemplate {}, feel (0.0f, 50.0f), 17);

        std::vector<int> velocities;
        // Flattens the lanes in voice order, the same order in which the expected velocities are
        // listed.
        for (const auto& [voice, hits] : pattern.hits)
            for (const auto& hit : hits)
                velocities.push_back (hit.velocity);
        EXPECT_EQ (velocities, c.expected);
    }
}

// Compares a run at an out-of-range looseness with one at the nearest limit. Unclamped, 7 would
// widen the velocity jitter to 3 + 3 * 7 = 24 instead of 6, and -3 would make the width negative.
TEST (Humanizer, LoosenessIsClampedToZeroToOne)
{
    struct Case
    {
        float given;
        float within;
    };

    for (const auto& c : { Case { 7.0f, 1.0f }, Case { 1.5f, 1.0f }, Case { -3.0f, 0.0f } })
    {
        SCOPED_TRACE ("looseness " + std::to_string (c.given));

        GroovePattern pattern;
        pattern.hits[DrumElement::Kick] = { hitAt (0, 0, 100), hitAt (0, 6, 80) };
        pattern.hits[DrumElement::Snare] = { hitAt (0, 4, 100), hitAt (0, 7, 40) };
        GenreTemplate genre;
        // Step 7 becomes a ghost, so the wider ghost timing is covered by the comparison as well.
        genre.elements[DrumElement::Snare] = specOn ({ 4 }, { 7 });
        auto reference = pattern;

        humanizePattern (pattern, genre, feel (c.given, 55.0f), 4);
        humanizePattern (reference, genre, feel (c.within, 55.0f), 4);

        EXPECT_EQ (pattern, reference);
    }
}

namespace
{
// Name and tempo differ from corner to corner, so a result shows where it came from. The kick on
// steps 0 and 8 is shared and gives each corner a voice to anchor on.
GenreTemplate cornerTemplate (const std::string& name, int tempo, float swing = 52.0f)
{
    GenreTemplate genre;
    genre.name = name;
    genre.tempoLow = tempo - 10;
    genre.tempoHigh = tempo + 10;
    genre.defaultTempo = tempo;
    genre.defaultSwing = swing;
    genre.elements[DrumElement::Kick] = specOn ({ 0, 8 });
    return genre;
}

// Index 0 sits at pad position (0, 0), 1 at (1, 0), 2 at (0, 1) and 3 at (1, 1). The weights are
// (1 - x)(1 - y), x(1 - y), (1 - x)y and xy.
std::array<GenreTemplate, 4> fourCorners()
{
    return { cornerTemplate ("Zero", 110), cornerTemplate ("One", 130), cornerTemplate ("Two", 150), cornerTemplate ("Three", 170) };
}

MorphSettings padAt (float x, float y, float density = 0.6f, int bars = 1)
{
    MorphSettings settings;
    settings.x = x;
    settings.y = y;
    settings.density = density;
    settings.seed = 11;
    settings.bars = bars;
    return settings;
}

// The pointers refer into the caller's array, so it has to stay alive for as long as they are
// used.
std::array<const GenreTemplate*, 4> allOf (const std::array<GenreTemplate, 4>& corners)
{
    return { &corners[0], &corners[1], &corners[2], &corners[3] };
}

// Compares the weights exactly. The tests that use it expect values to be carried over, so there
// is no rounding to allow for.
void expectSameSpec (const ElementSpec& actual, const ElementSpec& expected)
{
    EXPECT_EQ (actual.stepWeights, expected.stepWeights);
    EXPECT_EQ (actual.accentSteps, expected.accentSteps);
    EXPECT_EQ (actual.ghostSteps, expected.ghostSteps);
    EXPECT_EQ (actual.velocity, expected.velocity);
    EXPECT_EQ (actual.accentVelocity, expected.accentVelocity);
    EXPECT_EQ (actual.ghostVelocity, expected.ghostVelocity);
    EXPECT_EQ (actual.followsSwing, expected.followsSwing);
}

// Returns the steps in lane order. A voice without a lane gives an empty list, the same as a lane
// with no hits in that bar.
std::vector<int> stepsIn (const GroovePattern& pattern, DrumElement voice, int bar)
{
    std::vector<int> steps;
    if (const auto entry = pattern.hits.find (voice); entry != pattern.hits.end())
        for (const auto& hit : entry->second)
            if (hit.bar == bar)
                steps.push_back (hit.step);
    return steps;
}
} // namespace

// The dominant corner supplies name, tempo range and default tempo whole; they are not blended. At
// (0.7, 0.2) the weights are 0.24, 0.56, 0.06 and 0.14, so corner 1 wins. If the present corners
// all weigh 0, the tie rule picks the lowest present index.
TEST (GrooveMorph, DominantCornerIsTheHeaviestPresentOneWithTiesToTheLower)
{
    struct Case
    {
        float x;
        float y;
        std::array<bool, 4> present;
        int dominant;
    };

    const std::array<bool, 4> all { true, true, true, true };
    const std::vector<Case> cases {
        { 0.0f, 0.0f, all, 0 },
        { 1.0f, 0.0f, all, 1 },
        { 0.0f, 1.0f, all, 2 },
        { 1.0f, 1.0f, all, 3 },
        { 0.5f, 0.5f, all, 0 },
        { 1.0f, 0.5f, all, 1 },
        { 0.5f, 1.0f, all, 2 },
        { 0.5f, 0.0f, all, 0 },
        { 0.7f, 0.2f, all, 1 },
        { 0.2f, 0.7f, all, 2 },
        { 0.6f, 0.6f, all, 3 },
        { -3.0f, 5.0f, all, 2 },   // clamped to (0, 1)
        { 0.0f, 0.0f, { false, true, true, true }, 1 },
        { 1.0f, 0.0f, { true, false, false, true }, 0 },
        { 0.3f, 0.9f, { true, true, false, true }, 3 },
    };

    const auto corners = fourCorners();
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("(" + std::to_string (c.x) + ", " + std::to_string (c.y) + ")");

        // A null pointer stands for a corner that is not filled.
        std::array<const GenreTemplate*, 4> given {};
        for (size_t i = 0; i < 4; ++i)
            given[i] = c.present[i] ? &corners[i] : nullptr;

        const auto result = morphPatterns (given, padAt (c.x, c.y));
        const auto& dominant = corners[(size_t) c.dominant];

        EXPECT_EQ (result.dominantCorner, c.dominant);
        EXPECT_EQ (result.blended.name, dominant.name + " morph");
        EXPECT_EQ (result.blended.tempoLow, dominant.tempoLow);
        EXPECT_EQ (result.blended.tempoHigh, dominant.tempoHigh);
        EXPECT_EQ (result.blended.defaultTempo, dominant.defaultTempo);
        EXPECT_EQ (result.pattern.tempo, (double) dominant.defaultTempo);
        EXPECT_EQ (result.pattern.genre, result.blended.name);
    }
}

// At (0, 0) corner 0 weighs 1 and the others 0, so its specs must come through unchanged, field by
// field.
TEST (GrooveMorph, PadCornerReproducesThatCornersVoices)
{
    auto corners = fourCorners();
    auto& zero = corners[0];
    zero.defaultSwing = 57.0f;
    zero.elements[DrumElement::Kick] = makeElementSpec ({ 0, 8 }, { 0 }, { 14 }, 100, 120, 50, true);
    zero.elements[DrumElement::Snare] = makeElementSpec ({ 4, 12 }, { 12 }, { 7, 9 }, 95, 110, 40, false);
    // A fractional weight shows that weights are carried over as they are and not raised to 1 or
    // dropped.
    zero.elements[DrumElement::Snare].stepWeights[3] = 0.3f;
    // This voice and the Ride below exist only in corners that weigh 0 here, so neither may turn
    // up in the result.
    corners[1].elements[DrumElement::Clap] = specOn ({ 4 });
    corners[3].elements[DrumElement::Ride] = specOn ({ 2 });

    const auto result = morphPatterns (allOf (corners), padAt (0.0f, 0.0f));

    EXPECT_EQ (result.blended.defaultSwing, 57.0f);
    EXPECT_EQ (result.blended.anchorElement, DrumElement::Kick);
    // The same size and the presence of each expected voice together mean that the two sets of
    // voices are equal.
    ASSERT_EQ (result.blended.elements.size(), zero.elements.size());
    for (const auto& [voice, spec] : zero.elements)
    {
        SCOPED_TRACE (elementName (voice));
        ASSERT_EQ (result.blended.elements.count (voice), 1u);
        expectSameSpec (result.blended.elements.at (voice), spec);
    }
    EXPECT_EQ (result.pattern.hits.count (DrumElement::Clap), 0u);
    EXPECT_EQ (result.pattern.hits.count (DrumElement::Ride), 0u);
}

// A corner that lacks the voice counts as weight 0 for its steps, so a voice of one corner gets
// quieter in the blend as the pad moves away. A step sounds once its weight reaches 1 - density:
// 0.25 does so at density 0.75, while 0.15 still misses at 0.8 and passes at 0.9.
TEST (GrooveMorph, VoiceOfOneCornerFadesWithThatCornersWeight)
{
    struct Case
    {
        float density;
        std::vector<int> steps;
    };

    // At the centre the blended weights are 0.25 and 0.15. Every bar is the same: no draw decides a step.
    const std::vector<Case> cases { { 0.6f, {} }, { 0.75f, { 6 } }, { 0.8f, { 6 } }, { 0.9f, { 6, 10 } }, { 1.0f, { 6, 10 } } };

    auto corners = fourCorners();
    // Indexing creates the voice with a default spec, so these two steps are the ones this test
    // gives a weight.
    corners[3].elements[DrumElement::Perc_1].stepWeights[6] = 1.0f;
    corners[3].elements[DrumElement::Perc_1].stepWeights[10] = 0.6f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("density " + std::to_string (c.density));

        const auto result = morphPatterns (allOf (corners), padAt (0.5f, 0.5f, c.density, 4));

        const auto& blended = result.blended.elements.at (DrumElement::Perc_1);
        // Multiplying by 0.25 changes only the exponent of a float, so 0.6f becomes exactly 0.15f
        // and an exact comparison holds.
        EXPECT_EQ (blended.stepWeights[6], 0.25f);
        EXPECT_EQ (blended.stepWeights[10], 0.15f);
        EXPECT_EQ (result.pattern.bars, 4);
        EXPECT_EQ (result.pattern.seed, 11);
        for (int bar = 0; bar < 4; ++bar)
            EXPECT_EQ (stepsIn (result.pattern, DrumElement::Perc_1, bar), c.steps) << "bar " << bar;
    }
}

// Unlike step weights, velocities are divided by the total weight of the corners that have the
// voice; a missing corner must not pull the loudness down. With 100 and 80 at a quarter each, the
// sum 45 over 0.5 gives 90.
TEST (GrooveMorph, VelocitiesAreRoundedWeightedMeans)
{
    struct Case
    {
        float x;
        float y;
        std::array<int, 4> velocities;   // 0: the corner lacks the voice
        int blended;
    };

    const std::vector<Case> cases {
        { 0.5f, 0.5f, { 100, 100, 100, 101 }, 100 },   // 100.25
        { 0.5f, 0.5f, { 100, 100, 101, 101 }, 101 },   // 100.5 rounds away from zero
        { 0.5f, 0.0f, { 90, 120, 60, 60 }, 105 },
        { 0.25f, 0.0f, { 60, 61, 1, 1 }, 60 },         // 60.25
        { 0.5f, 0.5f, { 100, 80, 0, 0 }, 90 },         // a mean over the corners that have the voice
        { 0.5f, 0.5f, { 0, 0, 0, 77 }, 77 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("(" + std::to_string (c.x) + ", " + std::to_string (c.y) + ") from " + std::to_string (c.velocities[0]));

        auto corners = fourCorners();
        // Accent and ghost velocities sit at a fixed distance from the normal one, so their means
        // have the same fraction and must round the same way.
        for (size_t i = 0; i < 4; ++i)
            if (c.velocities[i] != 0)
                corners[i].elements[DrumElement::Snare] =
                    makeElementSpec ({ 4 }, {}, {}, c.velocities[i], c.velocities[i] + 20, c.velocities[i] - 40, false);

        const auto result = morphPatterns (allOf (corners), padAt (c.x, c.y));

        const auto& snare = result.blended.elements.at (DrumElement::Snare);
        EXPECT_EQ (snare.velocity, c.blended);
        EXPECT_EQ (snare.accentVelocity, c.blended + 20);
        EXPECT_EQ (snare.ghostVelocity, c.blended - 40);
    }
}

// The share is taken over the corners that have the voice. At the centre one swinging and one
// straight corner make 0.25 of 0.5, exactly half, which is not enough. Corners that weigh 0 have
// no say, however many of them swing.
TEST (GrooveMorph, FollowsSwingNeedsMoreThanHalfTheWeight)
{
    enum Flag { lacks, straight, swings };
    struct Case
    {
        float x;
        float y;
        std::array<Flag, 4> corners;
        bool followsSwing;
    };

    const std::vector<Case> cases {
        { 0.5f, 0.5f, { swings, swings, straight, straight }, false },
        { 0.5f, 0.5f, { swings, swings, swings, straight }, true },
        { 0.5f, 0.0f, { swings, straight, swings, swings }, false },   // exactly half
        { 0.6f, 0.0f, { straight, swings, straight, straight }, true },
        { 0.5f, 0.5f, { swings, straight, lacks, lacks }, false },
        { 0.5f, 0.5f, { swings, lacks, lacks, straight }, false },
        { 0.5f, 0.5f, { lacks, swings, swings, lacks }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("(" + std::to_string (c.x) + ", " + std::to_string (c.y) + ")");

        auto corners = fourCorners();
        // Closed_Hat is not the anchor voice. An anchor takes its flag from the dominant corner,
        // so the vote would not show there.
        for (size_t i = 0; i < 4; ++i)
            if (c.corners[i] != lacks)
                corners[i].elements[DrumElement::Closed_Hat] = specOn ({ 2 }, {}, c.corners[i] == swings);

        const auto result = morphPatterns (allOf (corners), padAt (c.x, c.y));

        EXPECT_EQ (result.blended.elements.at (DrumElement::Closed_Hat).followsSwing, c.followsSwing);
    }
}

// The weights are scaled to the corners that are present: with two corners at 0.25 each, swings 50
// and 54 give 52. When nothing present has weight, dividing by the total would fail, so the
// dominant corner's swing is used.
TEST (GrooveMorph, SwingIsTheWeightedMeanOverPresentCorners)
{
    struct Case
    {
        float x;
        float y;
        std::array<bool, 4> present;
        float swing;
    };

    // Corner swings are 50, 54, 58 and 62.
    const std::vector<Case> cases {
        { 0.5f, 0.5f, { true, true, true, true }, 56.0f },
        { 0.25f, 0.0f, { true, true, true, true }, 51.0f },
        { 0.5f, 0.5f, { true, true, false, false }, 52.0f },
        { 2.0f, -1.0f, { true, true, true, true }, 54.0f },    // clamped to (1, 0)
        { 1.0f, 1.0f, { false, true, true, false }, 54.0f },   // no weight left: the dominant corner's swing
    };

    auto corners = fourCorners();
    for (size_t i = 0; i < 4; ++i)
        corners[i].defaultSwing = 50.0f + 4.0f * (float) i;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("(" + std::to_string (c.x) + ", " + std::to_string (c.y) + ")");

        std::array<const GenreTemplate*, 4> given {};
        for (size_t i = 0; i < 4; ++i)
            given[i] = c.present[i] ? &corners[i] : nullptr;

        // The weights used here are whole numbers, halves and quarters, so the means are exact in
        // float and need no tolerance.
        EXPECT_EQ (morphPatterns (given, padAt (c.x, c.y)).blended.defaultSwing, c.swing);
    }
}

// Accent and ghost lists are taken whole from one corner and never merged. At (0.3, 0.6) corner 1
// weighs 0.12 and corner 2 weighs 0.42, so corner 2 supplies both lists.
TEST (GrooveMorph, StepListsComeFromTheHeaviestCornerWithTheVoice)
{
    struct Case
    {
        float x;
        float y;
        std::array<bool, 4> hasVoice;
        int listsFrom;
    };

    const std::vector<Case> cases {
        { 0.5f, 0.5f, { false, true, true, false }, 1 },   // tie keeps the lower corner
        { 0.3f, 0.6f, { false, true, true, false }, 2 },
        { 0.5f, 0.5f, { true, false, false, true }, 0 },
        { 0.9f, 0.9f, { true, false, false, true }, 3 },
        { 1.0f, 0.0f, { true, false, true, true }, 0 },    // every weight 0 leaves the voice out
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("(" + std::to_string (c.x) + ", " + std::to_string (c.y) + ")");

        auto corners = fourCorners();
        for (size_t i = 0; i < 4; ++i)
        {
            // Makes the lists differ per corner, so they show their source: corner 1 has accent 11
            // and ghosts 12 and 13.
            const int tag = (int) i * 10;
            if (c.hasVoice[i])
                corners[i].elements[DrumElement::Conga] = makeElementSpec ({ 1 }, { tag + 1 }, { tag + 2, tag + 3 }, 90, 118, 45, false);
        }

        const auto result = morphPatterns (allOf (corners), padAt (c.x, c.y));

        // At (1, 0) the full weight lies on corner 1, the one corner without the voice in that
        // case, so the blend must leave the voice out.
        const bool anyWeight = c.x != 1.0f || c.y != 0.0f;
        ASSERT_EQ (result.blended.elements.count (DrumElement::Conga), anyWeight ? 1u : 0u);
        if (! anyWeight)
            continue;

        const auto& source = corners[(size_t) c.listsFrom].elements.at (DrumElement::Conga);
        EXPECT_EQ (result.blended.elements.at (DrumElement::Conga).accentSteps, source.accentSteps);
        EXPECT_EQ (result.blended.elements.at (DrumElement::Conga).ghostSteps, source.ghostSteps);
    }
}

// The anchor is the voice that holds the groove together, so blending must not thin it out. Its
// strong steps return to weight 1, its accent steps and swing flag come from the dominant corner,
// and its accent velocity may rise but not fall below that corner's.
TEST (GrooveMorph, DominantCornersAnchorIsReinforced)
{
    {
        SCOPED_TRACE ("two of four corners have the anchor");
        auto corners = fourCorners();
        corners[0].elements[DrumElement::Kick] = makeElementSpec ({ 0 }, { 0 }, { 4 }, 100, 110, 50, true);
        // Almost certain, but not 1, so this shows that the step need not weigh exactly 1 to be
        // reinforced. Its plain blend would be about 0.5.
        corners[0].elements[DrumElement::Kick].stepWeights[8] = 0.99f;
        corners[1].elements[DrumElement::Kick] = makeElementSpec ({ 0, 8 }, { 8 }, {}, 100, 127, 50, false);
        corners[2].elements.clear();
        corners[3].elements.clear();

        const auto result = morphPatterns (allOf (corners), padAt (0.5f, 0.5f));

        const auto& kick = result.blended.elements.at (DrumElement::Kick);
        EXPECT_EQ (kick.stepWeights[0], 1.0f);
        EXPECT_EQ (kick.stepWeights[8], 1.0f);
        // The ghost step is not strong enough to be reinforced and keeps its faded weight, a
        // quarter of 0.6.
        EXPECT_EQ (kick.stepWeights[4], 0.15f);
        EXPECT_EQ (kick.accentSteps, std::vector<int32_t> { 0 });
        EXPECT_EQ (kick.accentVelocity, 119);   // the blend (118.5) beats the anchor's 110
        EXPECT_TRUE (kick.followsSwing);        // the anchor's, though the vote is only half
    }
    {
        SCOPED_TRACE ("the anchor's accent velocity is the floor");
        auto corners = fourCorners();
        // The mean of 127 and 100 is 113.5, below the dominant corner's accent, so 127 must stand.
        corners[0].elements[DrumElement::Kick] = makeElementSpec ({ 0 }, { 0 }, {}, 100, 127, 50, false);
        corners[1].elements[DrumElement::Kick] = makeElementSpec ({ 0 }, { 0 }, {}, 100, 100, 50, false);

        const auto result = morphPatterns (allOf (corners), padAt (0.5f, 0.5f));

        EXPECT_EQ (result.blended.elements.at (DrumElement::Kick).accentVelocity, 127);
    }
    {
        SCOPED_TRACE ("every present corner weighs 0");
        const auto corners = fourCorners();
        auto anchor = makeElementSpec ({ 0, 12 }, { 12 }, {}, 100, 100, 50, true);
        // Too weak to count as a strong anchor step. With no blended weight to fall back on, it
        // disappears from the result.
        anchor.stepWeights[6] = 0.5f;
        auto zero = corners[0];
        zero.elements[DrumElement::Kick] = anchor;

        // The position belongs to corner 1, which is absent, so corners 0 and 3 both weigh 0 and
        // no voice survives the blend by itself. The anchor is then rebuilt from the dominant
        // corner.
        const auto result = morphPatterns ({ &zero, nullptr, nullptr, &corners[3] }, padAt (1.0f, 0.0f));

        ASSERT_EQ (result.dominantCorner, 0);
        // Starts from the default spec because no velocities were blended. The accent velocity
        // comes out at 118, not at the anchor's own lower 100.
        ElementSpec expected;
        expected.stepWeights[0] = expected.stepWeights[12] = 1.0f;
        expected.accentSteps = { 12 };
        expected.accentVelocity = 118;
        expected.followsSwing = true;
        ASSERT_EQ (result.blended.elements.size(), 1u);
        expectSameSpec (result.blended.elements.at (DrumElement::Kick), expected);
        EXPECT_EQ (stepsIn (result.pattern, DrumElement::Kick, 0), (std::vector<int> { 0, 12 }));
    }
    {
        SCOPED_TRACE ("a dominant corner without its anchor voice");
        auto corners = fourCorners();
        // The anchor's name is passed on, but no voice is made up for it when the dominant corner
        // has no spec to reinforce from.
        corners[0].anchorElement = DrumElement::Log_Drum;

        const auto result = morphPatterns (allOf (corners), padAt (0.0f, 0.0f));

        EXPECT_EQ (result.blended.anchorElement, DrumElement::Log_Drum);
        EXPECT_EQ (result.blended.elements.count (DrumElement::Log_Drum), 0u);
    }
}

// Four products of rounded floats need not add up to exactly 1. A sum even slightly below it would
// silence the step at density 0, so the blend has to yield exactly 1 when each corner gives the
// step full weight.
TEST (GrooveMorph, StepThatEveryCornerPlaysStaysCertainAnywhereOnThePad)
{
    // Snare is no anchor, so only its blended weight of exactly 1.0 lets it through density 0.
    auto corners = fourCorners();
    for (auto& corner : corners)
        corner.elements[DrumElement::Snare] = specOn ({ 4 });

    std::vector<std::pair<float, float>> positions { { 0.01f, 0.1f }, { 1.0f / 3.0f, 2.0f / 3.0f }, { 0.1f, 0.7f } };
    // Integer counters keep the grid points from gathering rounding error and make sure that the
    // edges at 1 are included.
    for (int i = 0; i <= 100; ++i)
        for (int j = 0; j <= 100; ++j)
            positions.emplace_back ((float) i / 100.0f, (float) j / 100.0f);

    for (const auto& [x, y] : positions)
    {
        const auto result = morphPatterns (allOf (corners), padAt (x, y, 0.0f));

        const auto& snare = result.blended.elements.at (DrumElement::Snare);
        // ASSERT ends the test at the first bad position; otherwise one rounding slip could report
        // thousands of failures.
        ASSERT_EQ (snare.stepWeights[4], 1.0f) << "at (" << x << ", " << y << ")";
        ASSERT_EQ (stepsIn (result.pattern, DrumElement::Snare, 0), std::vector<int> { 4 }) << "at (" << x << ", " << y << ")";
    }
}
