#pragma once

#include "GrooveTypes.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// A song: the pattern slots in the order they play, each a number of times ("A4 B8 C1 B8").
namespace song
{
constexpr int numSlots = 8;
constexpr int maximumRepeats = 64;
constexpr int maximumParts = 256;
// Some 70 minutes at 120 BPM: more would only fill memory.
constexpr int maximumBars = 2048;

struct Part
{
    int slot = 0;      // 0 for A .. 7 for H
    int repeats = 1;   // passes of the slot's pattern

    bool operator== (const Part&) const = default;
};

struct Song
{
    std::vector<Part> parts;
    bool fills = false;   // a fill ends each part's last pass

    bool operator== (const Song&) const = default;
};

// "A4 B8 C B8": a slot letter, then its passes (one when left out), separated by spaces or commas;
// "A*4" and "Ax4" read the same. Nothing, and the reason, for anything else.
std::optional<Song> parse (const std::string& text, std::string& error);
// The same text back: "A4 B8 C1 B8".
std::string toText (const Song& song);

// The whole song as one pattern: each part's slot pattern, its passes one after another, the bars
// counted on from the song's start; hits keep their offsets, so a hit pulled early sounds just
// before its part. It plays at the first part's tempo. With fills, each part's last bar ends in a
// fill. Each lane's hits are in bar order. Nothing, and the reason, when a part names a slot
// without a pattern (patternOf gives null) or the song runs past maximumBars.
std::optional<GroovePattern> assemble (const Song& song, const std::function<const GroovePattern* (int slot)>& patternOf, std::string& error);

// Bars from the song's start to each part's start, and the song's length in bars at the end.
std::vector<int> partStarts (const Song& song, const std::function<const GroovePattern* (int slot)>& patternOf);

// Where a bar of the song falls (bars past its end count on from its start again, as it loops):
// the part, the pass of its slot's pattern, the passes in all. Nothing for a song without bars.
struct Place
{
    int part = 0, pass = 0, passes = 1;
    bool operator== (const Place&) const = default;
};
std::optional<Place> locate (const Song& song, const std::vector<int>& starts, int64_t bar);
} // namespace song
