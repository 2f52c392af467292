#include "PlaybackScheduler.h"
#include "Regeneration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

// The block scheduler alone, driven the way hosts drive it.
namespace
{
using Scheduler = PlaybackScheduler;

struct Heard
{
    int64_t frame;
    int note;
    bool on;
    bool operator< (const Heard& other) const { return std::tie (frame, note, on) < std::tie (other.frame, other.note, other.on); }
    bool operator== (const Heard& other) const = default;
};

GroovePattern everyStep (int bars, double tempo)
{
    GroovePattern pattern;
    pattern.bars = bars;
    pattern.tempo = tempo;
    for (int bar = 0; bar < bars; ++bar)
        for (int step = 0; step < 16; ++step)
        {
            PatternHit hit;
            hit.bar = bar;
            hit.step = step;
            hit.velocity = 100;
            hit.note = 36;
            pattern.hits[DrumElement::Kick].push_back (hit);
        }
    return pattern;
}

GroovePattern humanized (int genre, int seed)
{
    GrooveSettings settings;
    settings.genreIndex = genre;
    settings.seed = seed;
    settings.looseness = 1.0f;
    return regenerateGroove (settings).pattern;
}

// Every note-on of `passes` loops as an offline render lays them out: the first pass exactly as
// a render of the pattern (early hits at its first frame), each later one a loop length on.
std::vector<Heard> expectedOns (const GroovePattern& pattern, double tempo, double rate, int passes)
{
    const double step = 60.0 / tempo * 0.25 * rate;
    const double loop = pattern.bars * 16.0 * step;
    std::vector<Heard> heard;
    for (const auto& [voice, hits] : pattern.hits)
        for (const auto& hit : hits)
            for (int pass = 0; pass < passes; ++pass)
            {
                const double exact = (hit.bar * 16.0 + hit.step) * step + hit.offsetMs / 1000.0 * rate;
                const auto frame = pass == 0 ? (int64_t) std::max (0.0, std::trunc (exact)) : (int64_t) std::floor (pass * loop + exact);
                heard.push_back ({ frame, hit.note & 0x7f, true });
            }
    std::sort (heard.begin(), heard.end());
    return heard;
}

enum class Host
{
    standalone,
    everyBlock,      // a host that reports its beat position with every block
    onChangeOnly     // an LV2 host: bar, frame and tempo when the transport changes, nothing between
};

std::vector<Heard> play (const GroovePattern& pattern, double tempo, double rate, int64_t totalFrames, Host host, std::mt19937& random)
{
    Scheduler scheduler;
    scheduler.setSampleRate (rate);
    Scheduler::Standalone standalone { host == Host::standalone, 1, tempo };
    std::uniform_int_distribution<int> blockSize (1, 4096);
    std::vector<Heard> heard;

    for (int64_t done = 0; done < totalFrames;)
    {
        const int n = (int) std::min<int64_t> (blockSize (random), totalFrames - done);
        Scheduler::HostPosition position;
        if (host == Host::everyBlock)
        {
            position.present = true;
            position.playing = true;
            position.bpm = tempo;
            position.ppq = (double) done * tempo / (60.0 * rate);
        }
        else if (host == Host::onChangeOnly && done == 0)
        {
            position.present = true;
            position.playing = true;
            position.bpm = tempo;
            position.bar = 0;
            position.timeInSamples = 0;
            position.numerator = 4;
            position.denominator = 4;
        }

        scheduler.processBlock (position, standalone, &pattern, n, [&] (const Scheduler::NoteEvent& e)
        {
            EXPECT_GE (e.frame, 0);
            EXPECT_LT (e.frame, n);
            heard.push_back ({ done + e.frame, e.note, e.on });
        });
        done += n;
    }

    std::sort (heard.begin(), heard.end());
    return heard;
}

struct PropertyCase
{
    const char* name;
    Host host;
    double tempo, rate;
    bool human;
};

void PrintTo (const PropertyCase& c, std::ostream* os) { *os << c.name; }
} // namespace

class SchedulerProperty : public ::testing::TestWithParam<PropertyCase>
{
};

// Random block sizes from 1 to 4096, a different one every block: every hit sounds once a loop,
// at its render frame, and every note lasts its full length.
TEST_P (SchedulerProperty, EveryHitOnceAtItsRenderFrame)
{
    const auto& c = GetParam();
    const auto pattern = c.human ? humanized (3, 55555) : everyStep (1, c.tempo);
    const double tempo = c.human ? pattern.tempo : c.tempo;
    const double loop = Scheduler::loopFrames (pattern, tempo, c.rate);
    const int passes = 6;
    const auto total = (int64_t) std::floor (passes * loop) - 2000;   // the last pass partly

    for (unsigned seed = 1; seed <= 4; ++seed)
    {
        SCOPED_TRACE (seed);
        std::mt19937 random (seed);
        const auto heard = play (pattern, tempo, c.rate, total, c.host, random);

        std::vector<Heard> ons, offs;
        for (const auto& h : heard)
            (h.on ? ons : offs).push_back (h);

        auto expected = expectedOns (pattern, tempo, c.rate, passes);
        expected.erase (std::remove_if (expected.begin(), expected.end(), [&] (const Heard& h) { return h.frame >= total; }), expected.end());
        ASSERT_EQ (ons.size(), expected.size());
        EXPECT_EQ (ons, expected);

        // Each note-off 0.04 beats after its note-on (those still due at the end are pending).
        const auto length = (int64_t) (0.04 / (tempo / (60.0 * c.rate)));
        std::multiset<int64_t> dueOffs;
        for (const auto& on : ons)
            if (on.frame + length < total)
                dueOffs.insert (on.frame + length);
        std::multiset<int64_t> gotOffs;
        for (const auto& off : offs)
            gotOffs.insert (off.frame);
        EXPECT_EQ (gotOffs, dueOffs);
    }
}

INSTANTIATE_TEST_SUITE_P (Hosts, SchedulerProperty,
                          ::testing::Values (PropertyCase { "StandaloneOnTheGrid", Host::standalone, 120.0, 48000.0, false },
                                             PropertyCase { "StandaloneHumanized", Host::standalone, 0.0, 44100.0, true },
                                             PropertyCase { "HostOnTheGrid", Host::everyBlock, 120.0, 48000.0, false },
                                             PropertyCase { "HostOnTheGrid174", Host::everyBlock, 174.0, 44100.0, false },
                                             PropertyCase { "HostHumanized", Host::everyBlock, 0.0, 96000.0, true },
                                             PropertyCase { "Lv2HostOnTheGrid", Host::onChangeOnly, 124.0, 48000.0, false },
                                             PropertyCase { "Lv2HostHumanized", Host::onChangeOnly, 0.0, 48000.0, true }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// A host that says where it is only when the transport changes: bar and frame, no beat.
TEST (Scheduler, BeatFromBarAndFrameWhenTheHostGivesNoBeat)
{
    Scheduler scheduler;
    scheduler.setSampleRate (48000.0);
    const auto pattern = everyStep (1, 120.0);
    Scheduler::HostPosition position;
    position.present = true;
    position.playing = true;
    position.bpm = 120.0;
    position.numerator = 3;
    position.denominator = 4;

    const struct
    {
        int64_t bar, frame;
        double beat;
    } cases[] {
        { 2, 6 * 24000, 6.0 },              // the start of bar 2 in 3/4
        { 2, 6 * 24000 + 12000, 6.5 },      // half a beat into it: the frame tells
        { 5, 6 * 24000 + 12000, 15.0 },     // the frame disagrees (a tempo change earlier): the bar's start
    };

    for (const auto& c : cases)
    {
        position.bar = c.bar;
        position.timeInSamples = c.frame;
        position.playing = false;
        scheduler.processBlock (position, {}, &pattern, 64, [] (const auto&) {});
        position.playing = true;
        scheduler.processBlock (position, {}, &pattern, 64, [] (const auto&) {});
        EXPECT_NEAR (scheduler.getBeatPosition(), c.beat + 64.0 / 24000.0, 1.0e-9) << c.bar << " " << c.frame;
    }

    // No position in the next blocks: the clock runs on.
    scheduler.processBlock ({}, {}, &pattern, 1000, [] (const auto&) {});
    EXPECT_NEAR (scheduler.getBeatPosition(), 15.0 + 1064.0 / 24000.0, 1.0e-9);
    EXPECT_TRUE (scheduler.isPlaying());
}

// Stop and jump end the held notes at once; so does a request (release, audio off).
TEST (Scheduler, StopJumpAndRequestEndHeldNotes)
{
    const auto pattern = everyStep (1, 120.0);
    const auto run = [&] (Scheduler& scheduler, const Scheduler::HostPosition& position, int n)
    {
        std::vector<Scheduler::NoteEvent> events;
        scheduler.processBlock (position, {}, &pattern, n, [&] (const auto& e) { events.push_back (e); });
        return events;
    };

    Scheduler::HostPosition rolling;
    rolling.present = true;
    rolling.playing = true;
    rolling.bpm = 120.0;
    rolling.ppq = 0.0;

    for (int what = 0; what < 3; ++what)
    {
        SCOPED_TRACE (what);
        Scheduler scheduler;
        scheduler.setSampleRate (48000.0);
        auto events = run (scheduler, rolling, 100);
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (scheduler.pendingNoteOffCount(), 1);

        auto next = rolling;
        if (what == 0)
            next.playing = false;
        else if (what == 1)
            next.ppq = 2.1;   // a jump away from the hit
        else
        {
            next.ppq = 100.0 / 24000.0;
            scheduler.endPendingNotes();
        }

        events = run (scheduler, next, 100);
        ASSERT_FALSE (events.empty());
        EXPECT_FALSE (events[0].on);
        EXPECT_EQ (events[0].frame, 0);
        EXPECT_EQ (scheduler.pendingNoteOffCount(), 0);
    }
}

// Tempos a host should never send stay harmless: clamped, or ignored when not a number.
TEST (Scheduler, AbsurdTemposAreGuarded)
{
    const auto pattern = everyStep (1, 120.0);
    for (double bpm : { 1.0e-300, 1.0e-6, -5.0, 1.0e300, std::nan (""), std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE (bpm);
        Scheduler scheduler;
        scheduler.setSampleRate (44100.0);
        Scheduler::HostPosition position;
        position.present = true;
        position.playing = true;
        position.bpm = bpm;
        position.ppq = 0.0;
        int events = 0;
        for (int block = 0; block < 50; ++block)
        {
            scheduler.processBlock (position, {}, &pattern, 512, [&] (const auto& e)
            {
                ++events;
                EXPECT_GE (e.frame, 0);
                EXPECT_LT (e.frame, 512);
            });
            position.ppq = *position.ppq + 512.0 * Scheduler::clampTempo (std::isfinite (bpm) ? bpm : 120.0) / (60.0 * 44100.0);
        }
        EXPECT_LT (events, 50 * 512);
    }
}
