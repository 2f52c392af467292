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
    };

    static constexpr double minimumTempo = 1.0, maximumTempo = 1000.0;
    static constexpr double noteLengthBeats = 0.04;
    static constexpr int maxPendingNoteOffs = 1024;

    void setSampleRate (double rate) noexcept;
    double getSampleRate() const noexcept { return sampleRate; }

    // Plans one block of n frames. The pattern is null when it could not be read for this block
    // (its hits are skipped, the clock still runs). Calls emit (const NoteEvent&) in frame order
    // for note-offs that fall due, then for the block's hits; the caller decides what sounds.
    template <typename Emit>
    void processBlock (const HostPosition& host, const Standalone& standalone, const GroovePattern* pattern, int n, Emit&& emit) noexcept;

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

    template <typename Emit>
    void collectHits (const GroovePattern& pattern, int n, Emit& emit) noexcept;

    double sampleRate = 44100.0;

    bool playing = false;
    bool followingHost = false;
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
void PlaybackScheduler::processBlock (const HostPosition& host, const Standalone& standalone, const GroovePattern* pattern, int n, Emit&& emit) noexcept
{
    if (n <= 0)
        return;

    followTransport (host, standalone);

    // Note-offs first, so a note that ends and starts again on one frame ends before it starts.
    const int64_t blockEnd = blockClock + n;
    int kept = 0;
    for (int i = 0; i < numPending; ++i)
    {
        const auto& off = pending[(size_t) i];
        if (flushRequested || off.due < blockEnd)
            emit (NoteEvent { flushRequested ? 0 : (int) std::max<int64_t> (0, off.due - blockClock), off.note, 0, false, off.voice });
        else
            pending[(size_t) kept++] = off;
    }
    numPending = kept;
    flushRequested = false;

    if (playing && pattern != nullptr)
        collectHits (*pattern, n, emit);

    if (playing)
        framesSinceAnchor += n;
    restarted = false;
    blockClock = blockEnd;
}

template <typename Emit>
void PlaybackScheduler::collectHits (const GroovePattern& pattern, int n, Emit& emit) noexcept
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

    const int64_t first = framesSinceAnchor, end = first + n;
    const auto noteLength = (int64_t) std::max (1.0, std::min (noteLengthBeats / beatsPerFrame(), 1.0e9));

    // The first frame after the anchor at which the hit sounds in some pass of the loop, from the
    // pass before the block on: floor (pass * loop + frames), the sum an offline render makes.
    const auto occurrence = [&] (double frames, int64_t from, auto&& visit)
    {
        for (auto pass = (int64_t) std::floor ((double) (from - frames) / loopLength) - 1;; ++pass)
        {
            const auto at = (int64_t) std::floor ((double) pass * loopLength + frames);
            if (at >= end)
                break;
            if (at >= from)
                visit (pass, at);
        }
    };

    for (const auto& [voice, hits] : pattern.hits)
    {
        for (const auto& hit : hits)
        {
            const int note = hit.note & 0x7f;
            const int velocity = std::clamp ((int) hit.velocity, 0, 127);
            const auto sound = [&] (int64_t, int64_t at)
            {
                const int frame = (int) (at - first);
                emit (NoteEvent { frame, note, velocity, true, voice });

                const auto due = blockClock + frame + noteLength;
                if (due < blockClock + n)
                    emit (NoteEvent { (int) (due - blockClock), note, 0, false, voice });
                else if (numPending < maxPendingNoteOffs)
                    pending[(size_t) numPending++] = { due, note, voice };
                else
                    emit (NoteEvent { n - 1, note, 0, false, voice });
            };

            const double at = hitFrames (hit, tempo, sampleRate) - anchorFrames;
            occurrence (at, first, sound);

            // After a start or a jump, a hit pulled early out of the block's first pass still
            // plays, at the block's first frame, when its grid position lies in the block.
            if (restarted && hit.offsetMs < 0.0)
            {
                const double grid = hitFrames (hit, tempo, sampleRate, false) - anchorFrames;
                occurrence (grid, first, [&] (int64_t pass, int64_t)
                {
                    if ((int64_t) std::floor ((double) pass * loopLength + at) < first)
                        sound (pass, first);
                });
            }
        }
    }
}
