#pragma once

#include "GrooveTypes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

// Turns transport positions into sample-exact note events, block by block: position in, events
// out. Plain C++ with fixed storage, so the audio thread can run it and tests can drive it with
// any block partition.
//
// Time is an integer frame clock anchored at a beat position: the window of a block is
// [frame, frame + n) after the anchor, so consecutive blocks tile exactly and no hit is seen twice
// or never. A host's position re-anchors the clock only when it jumps or the tempo changes; a
// host that reports its position only when the transport changes (LV2 hosts) keeps the clock
// running on its own in between.
class PlaybackScheduler
{
public:
    // What a play head says for one block; every part may be missing.
    struct HostPosition
    {
        bool present = false;   // the host reported a position for this block
        bool playing = false;
        std::optional<double> ppq, bpm;
        std::optional<int64_t> bar, timeInSamples;
        std::optional<int> numerator, denominator;
    };

    // The program's own transport, run by the Play button at the pattern's tempo.
    struct Standalone
    {
        bool playing = false;
        uint32_t starts = 0;   // counts Play presses; a new count rewinds to the top
        double tempo = 120.0;
    };

    struct NoteEvent
    {
        int frame;             // in the block
        int note;              // 0..127
        int velocity;          // 1..127 for note-ons, 0 for note-offs
        bool on;
        DrumElement voice;
        int order;             // the hit's place in the pattern: same-frame starts keep this order
        bool fromNext = false; // a hit of the next pattern, which takes over at this block's bar line or the next
        int bar = 0;           // a note-on's bar in its pattern
    };

    static constexpr double minimumTempo = 1.0, maximumTempo = 1000.0;
    static constexpr double noteLengthBeats = 0.04;
    static constexpr int maxPendingNoteOffs = 1024;

    void setSampleRate (double rate) noexcept;
    double getSampleRate() const noexcept { return sampleRate; }

    // Plans one block of n frames. The pattern is null when it could not be read for this block
    // (its hits are skipped, the clock still runs). Calls emit (const NoteEvent&) in frame order
    // for note-offs that fall due, then for the block's hits; the caller decides what sounds.
    // The pattern's version tells a new pattern in the same place from the one seen before.
    //
    // A next pattern takes over at the next bar line while the groove plays (at once when asked,
    // or while stopped): hits placed on the grid before the line come from the pattern, those on
    // the line and after it from the next, each at its own time, so a downbeat the feel pulls early
    // sounds once, from the next pattern, just before the line. The line is the first at or after frame nextFrom of the block, and only one
    // every nextEveryBars bars counts (the pattern's length, for a switch at its end). Returns true
    // when the next pattern took over in this block.
    template <typename Emit>
    bool processBlock (const HostPosition& host, const Standalone& standalone, const GroovePattern* pattern, int n, Emit&& emit,
                       uint32_t patternVersion = 0, const GroovePattern* next = nullptr, uint32_t nextVersion = 0,
                       bool nextAtOnce = false, int nextFrom = 0, int nextEveryBars = 1) noexcept;

    // Ends every pending note at the start of the next block (stop, jump, release, audio off).
    void endPendingNotes() noexcept { flushRequested = true; }

    bool isPlaying() const noexcept { return playing; }
    bool isFollowingHost() const noexcept { return followingHost; }
    // The beat position at the end of the last block, and its tempo.
    double getBeatPosition() const noexcept { return anchorBeat + (double) framesSinceAnchor * beatsPerFrame(); }
    double getTempo() const noexcept { return tempo; }
    int pendingNoteOffCount() const noexcept { return numPending; }

    // Frames from the top of the loop to a hit at the given tempo, the same sum an offline render
    // makes; the grid position alone when withOffset is false.
    static double hitFrames (const PatternHit& hit, double tempo, double rate, bool withOffset = true) noexcept;
    static double loopFrames (const GroovePattern& pattern, double tempo, double rate) noexcept;
    static double clampTempo (double bpm) noexcept;

private:
    struct PendingOff
    {
        int64_t due;   // on the block counter
        int note;
        DrumElement voice;
    };

    // Decides this block's clock: whether it plays, at which tempo, and whether it restarted.
    void followTransport (const HostPosition& host, const Standalone& standalone) noexcept;
    void anchor (double beat, double bpm, bool restart) noexcept;
    double beatsPerFrame() const noexcept { return tempo / (sampleRate * 60.0); }
    static std::optional<double> hostBeat (const HostPosition& host, double bpm, double rate) noexcept;

    // The block's hits of the pattern whose grid places lie in [gridFrom, gridTo), in frames
    // after the anchor.
    template <typename Emit>
    void collectHits (const GroovePattern& pattern, uint32_t version, int n, Emit& emit, int64_t gridFrom = INT64_MIN,
                      int64_t gridTo = INT64_MAX) noexcept;
    // How far ahead of a bar line the next pattern's early hits are looked for.
    static constexpr double earlyReachSeconds = 0.1;

    // A hit and where it falls in the loop, for the pattern, tempo, rate and anchor in use.
    struct HitPlace
    {
        double place;   // frames from the top of the loop, 0 <= place < loop
        double at;      // frames after the anchor in the first pass, with the hit's offset
        double grid;    // the same without it
        const PatternHit* hit;
        DrumElement voice;
        int order;      // position in the pattern's own order
    };

    // The hits sorted by place, worked out again only when the pattern or the clock changes, so
    // a block looks only at the few hits that can fall in it.
    struct PlaceCache
    {
        static constexpr int capacity = 4096;

        bool matches (const GroovePattern* p, uint32_t v, double t, double r, double a) const noexcept
        {
            return p == pattern && v == version && t == tempo && r == rate && a == anchorFrames && count != unbuilt;
        }

        void build (const GroovePattern& p, uint32_t v, double t, double r, double a, double loopLength) noexcept
        {
            // A pattern too long to sort, met again at another tempo or anchor (a host's tempo
            // ramp re-anchors every block): what finding its hits by bar needs is known already.
            if (&p == pattern && v == version && count == -1)
            {
                tempo = t;
                rate = r;
                anchorFrames = a;
                reach = reachMs / 1000.0 * r + 1.0;
                return;
            }

            pattern = &p;
            version = v;
            tempo = t;
            rate = r;
            anchorFrames = a;
            count = 0;
            lanesByBar = true;
            reachMs = 0.0;
            bool seen = false;
            HitPlace last {};
            forEachHit (p, t, r, a, [&] (const HitPlace& h)
            {
                // For a pattern too long to sort here (a song), what finding hits by bar needs.
                if ((seen && last.voice == h.voice && h.hit->bar < last.hit->bar) || h.hit->bar < 0
                    || h.hit->bar >= std::max (1, (int) p.bars))
                    lanesByBar = false;
                last = h;
                seen = true;
                reachMs = std::max (reachMs, std::abs (h.hit->offsetMs));

                if (count < 0 || count >= capacity)
                {
                    count = -1;   // more hits than fit: found by bar, or all checked
                    return;
                }
                auto& place = places[(size_t) count++] = h;
                place.place = std::fmod (h.at, loopLength);
                if (place.place < 0.0)
                    place.place += loopLength;
                if (place.place >= loopLength)
                    place.place = 0.0;
            });
            reach = reachMs / 1000.0 * r + 1.0;
            if (count > 0)
                std::sort (places.begin(), places.begin() + count, [] (const HitPlace& x, const HitPlace& y)
                           { return x.place != y.place ? x.place < y.place : x.order < y.order; });
        }

        // The same sums as hitFrames, with the step length worked out once.
        static double stepFrames (double t, double r) noexcept { return 60.0 / std::max (t, 1.0) * 0.25 * r; }
        static HitPlace placeOf (const PatternHit& hit, DrumElement voice, int order, double step, double r, double a) noexcept
        {
            const double grid = (hit.bar * 16.0 + hit.step) * step;
            return HitPlace { 0.0, grid + hit.offsetMs / 1000.0 * r - a, grid - a, &hit, voice, order };
        }

        template <typename Visit>
        static void forEachHit (const GroovePattern& p, double t, double r, double a, Visit&& visit) noexcept
        {
            const double step = stepFrames (t, r);
            int order = 0;
            for (const auto& [voice, hits] : p.hits)
                for (const auto& hit : hits)
                    visit (placeOf (hit, voice, order++, step, r, a));
        }

        // The hits of bars firstBar to lastBar (each taken modulo the pattern's bars, fewer than
        // them in all), in the pattern's order; needs lanesByBar.
        template <typename Visit>
        void forBars (int64_t firstBar, int64_t lastBar, Visit&& visit) const noexcept
        {
            const int bars = std::max (1, (int) pattern->bars);
            const auto wrap = [bars] (int64_t bar) { return (int) (((bar % bars) + bars) % bars); };
            const int from = wrap (firstBar), to = wrap (lastBar);
            const double step = stepFrames (tempo, rate);
            int order = 0;
            for (const auto& [voice, hits] : pattern->hits)
            {
                const auto visitRange = [&] (int low, int high)
                {
                    auto it = std::lower_bound (hits.begin(), hits.end(), low, [] (const PatternHit& h, int b) { return h.bar < b; });
                    for (; it != hits.end() && it->bar <= high; ++it)
                        visit (placeOf (*it, voice, order + (int) (it - hits.begin()), step, rate, anchorFrames));
                };
                if (from <= to)
                {
                    visitRange (from, to);
                }
                else
                {
                    visitRange (0, to);
                    visitRange (from, bars - 1);
                }
                order += (int) hits.size();
            }
        }

        static constexpr int unbuilt = -2;
        const GroovePattern* pattern = nullptr;
        uint32_t version = 0;
        double tempo = 0.0, rate = 0.0, anchorFrames = 0.0;
        int count = unbuilt;
        bool lanesByBar = false;   // every lane's hits in bar order, every bar in the pattern
        double reach = 0.0;        // the furthest any hit sounds from its grid place, in frames (one to spare)
        double reachMs = 0.0;      // the same in milliseconds
        std::array<HitPlace, capacity> places {};
    };
    PlaceCache cache;

    double sampleRate = 44100.0;

    bool playing = false;
    bool followingHost = false;
    bool followingFrames = false;   // the host rolls without a musical position: its frames, the groove's tempo
    int64_t rollStartFrame = 0;     // the host's frame where that rolling began: bar 1
    bool restarted = false;
    double tempo = 120.0;
    double anchorBeat = 0.0;
    int64_t framesSinceAnchor = 0;   // where this block starts, after the anchor
    uint32_t standaloneStarts = 0;

    int64_t blockClock = 0;          // frames processed since the scheduler was made
    std::array<PendingOff, maxPendingNoteOffs> pending {};
    int numPending = 0;
    bool flushRequested = false;
};

//==============================================================================
template <typename Emit>
bool PlaybackScheduler::processBlock (const HostPosition& host, const Standalone& standalone, const GroovePattern* pattern, int n, Emit&& emit,
                                      uint32_t patternVersion, const GroovePattern* next, uint32_t nextVersion, bool nextAtOnce,
                                      int nextFrom, int nextEveryBars) noexcept
{
    if (n <= 0)
        return false;

    followTransport (host, standalone);

    // Note-offs first, so a note that ends and starts again on one frame ends before it starts.
    const int64_t blockEnd = blockClock + n;
    int kept = 0;
    for (int i = 0; i < numPending; ++i)
    {
        const auto& off = pending[(size_t) i];
        if (flushRequested || off.due < blockEnd)
            emit (NoteEvent { flushRequested ? 0 : (int) std::max<int64_t> (0, off.due - blockClock), off.note, 0, false, off.voice, -1 });
        else
            pending[(size_t) kept++] = off;
    }
    numPending = kept;
    flushRequested = false;

    // Where the next pattern takes over: -1 not in this block. A line close after the block
    // already splits it by the grid, for the next pattern's early hits.
    int switchFrame = -1;
    std::optional<int64_t> gridLine;
    if (next != nullptr)
    {
        if (! playing || nextAtOnce || pattern == nullptr)
        {
            switchFrame = 0;
        }
        else
        {
            // Bars of four beats, counted from the transport's beat 0.
            const double beat = getBeatPosition();
            const double from = beat + (double) std::clamp (nextFrom, 0, n) * beatsPerFrame();
            const double span = 4.0 * std::clamp (nextEveryBars, 1, 64);
            const double barLine = std::ceil (from / span - 1.0e-9) * span;
            const double frames = std::max (0.0, std::ceil ((barLine - beat) / beatsPerFrame() - 1.0e-6));
            if (frames < (double) n)
                switchFrame = (int) frames;
            if (frames < (double) n + earlyReachSeconds * sampleRate)
                gridLine = framesSinceAnchor + (int64_t) frames;
        }
    }

    if (playing && gridLine)
    {
        collectHits (*pattern, patternVersion, n, emit, INT64_MIN, *gridLine);
        auto marked = [&emit] (NoteEvent e) { e.fromNext = true; emit (e); };
        collectHits (*next, nextVersion, n, marked, *gridLine, INT64_MAX);
    }
    else if (playing)
    {
        const auto* sounding = switchFrame == 0 ? next : pattern;
        if (sounding != nullptr)
            collectHits (*sounding, switchFrame == 0 ? nextVersion : patternVersion, n, emit);
    }

    if (playing)
        framesSinceAnchor += n;
    restarted = false;
    blockClock = blockEnd;
    return switchFrame >= 0;
}

template <typename Emit>
void PlaybackScheduler::collectHits (const GroovePattern& pattern, uint32_t version, int n, Emit& emit, int64_t gridFrom, int64_t gridTo) noexcept
{
    const double loopBeats = std::max (1, pattern.bars) * 4.0;
    const double loopLength = loopFrames (pattern, tempo, sampleRate);
    if (! (loopLength >= 1.0) || ! std::isfinite (loopLength))
        return;

    // Where the anchor sits in the loop, in frames.
    double anchorInLoop = std::fmod (anchorBeat, loopBeats);
    if (anchorInLoop < 0.0)
        anchorInLoop += loopBeats;
    const double anchorFrames = anchorInLoop / loopBeats * loopLength;

    if (! cache.matches (&pattern, version, tempo, sampleRate, anchorFrames))
        cache.build (pattern, version, tempo, sampleRate, anchorFrames, loopLength);

    const int64_t first = framesSinceAnchor, end = first + n;
    const auto noteLength = (int64_t) std::max (1.0, std::min (noteLengthBeats / beatsPerFrame(), 1.0e9));

    // Every frame after the anchor at which the hit sounds inside the block, for any pass of the
    // loop: floor (pass * loop + frames), the sum an offline render makes.
    const auto occurrence = [&] (double frames, auto&& visit)
    {
        for (auto pass = (int64_t) std::floor ((double) (first - frames) / loopLength) - 1;; ++pass)
        {
            const auto at = (int64_t) std::floor ((double) pass * loopLength + frames);
            if (at >= end)
                break;
            if (at >= first)
                visit (pass, at);
        }
    };

    const auto play = [&] (const HitPlace& place)
    {
        const auto& hit = *place.hit;
        const int note = hit.note & 0x7f;
        const int velocity = std::clamp ((int) hit.velocity, 0, 127);
        const auto sound = [&] (int64_t pass, int64_t at)
        {
            if (const auto grid = (int64_t) std::floor ((double) pass * loopLength + place.grid); grid < gridFrom || grid >= gridTo)
                return;
            const int frame = (int) (at - first);
            emit (NoteEvent { frame, note, velocity, true, place.voice, place.order, false, hit.bar });

            const auto due = blockClock + frame + noteLength;
            if (due < blockClock + n)
                emit (NoteEvent { (int) (due - blockClock), note, 0, false, place.voice, place.order });
            else if (numPending < maxPendingNoteOffs)
                pending[(size_t) numPending++] = { due, note, place.voice };
            else
                emit (NoteEvent { n - 1, note, 0, false, place.voice, place.order });
        };

        occurrence (place.at, sound);

        // After a start or a jump, a hit pulled early out of the block's first pass still plays,
        // at the block's first frame, when its grid position lies in the block.
        if (restarted && hit.offsetMs < 0.0)
            occurrence (place.grid, [&] (int64_t pass, int64_t)
            {
                if ((int64_t) std::floor ((double) pass * loopLength + place.at) < first)
                    sound (pass, first);
            });
    };

    // Hits whose place in the loop lies in the block's stretch of it, a frame to spare on each
    // side; a start checks every hit, for the early ones.
    const double windowStart = std::fmod ((double) first, loopLength);
    const double low = windowStart - 1.0, high = windowStart + n + 1.0;

    if (cache.count < 0 && cache.lanesByBar && ! restarted && high - low < loopLength)
    {
        // Too many hits to keep sorted: the bars the block's stretch can reach, by their grid.
        const double barFrames = loopLength / std::max (1, (int) pattern.bars);
        const auto firstBar = (int64_t) std::floor ((low + anchorFrames - cache.reach) / barFrames);
        const auto lastBar = (int64_t) std::floor ((high + anchorFrames + cache.reach) / barFrames);
        if (lastBar - firstBar + 1 < std::max (1, (int) pattern.bars))
        {
            cache.forBars (firstBar, lastBar, play);
            return;
        }
    }

    if (restarted || high - low >= loopLength || cache.count < 0)
    {
        cache.forEachHit (pattern, tempo, sampleRate, anchorFrames, play);
        return;
    }

    const auto visitPlaces = [&] (double from, double to)
    {
        const auto* begin = cache.places.data();
        const auto* stop = begin + cache.count;
        for (auto* it = std::lower_bound (begin, stop, from, [] (const HitPlace& p, double v) { return p.place < v; });
             it != stop && it->place < to; ++it)
            play (*it);
    };

    visitPlaces (std::max (0.0, low), std::min (loopLength, high));
    if (low < 0.0)
        visitPlaces (low + loopLength, loopLength);
    if (high > loopLength)
        visitPlaces (0.0, high - loopLength);
}
