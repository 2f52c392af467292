/*
 * Converts songs between text and part lists, lays the slots' patterns end to end as one long
 * pattern, and finds the part and pass a bar belongs to. Patterns come from a caller's lookup by
 * slot number. Locating needs the table of part starts made from the same song and patterns. That
 * table and the assembled pattern both count a pattern as at least one bar, so their positions
 * agree.
 */
#include "Song.h"

#include "DrumFills.h"

#include <algorithm>
#include <cctype>

namespace song
{
// Each turn of the loop reads one part. The error text is written only on failure, and parts
// already read are then dropped.
std::optional<Song> parse (const std::string& text, std::string& error)
{
    Song result;
    size_t i = 0;
    const auto skipSeparators = [&]
    {
        while (i < text.size() && (std::isspace ((unsigned char) text[i]) || text[i] == ','))
            ++i;
    };

    for (skipSeparators(); i < text.size(); skipSeparators())
    {
        const char letter = (char) std::toupper ((unsigned char) text[i]);
        if (letter < 'A' || letter >= 'A' + numSlots)
        {
            error = "a song part starts with a slot letter A to H, not \"" + text.substr (i, 8) + "\"";
            return std::nullopt;
        }
        ++i;
        // The sign is skipped without asking for a number, so "A*" reads as one pass.
        if (i < text.size() && (text[i] == '*' || text[i] == 'x' || text[i] == 'X'))
            ++i;

        int repeats = 1;
        if (i < text.size() && std::isdigit ((unsigned char) text[i]))
        {
            repeats = 0;
            // Stopping once the limit is passed keeps a long number from overflowing: "A9999"
            // stops at 99 and is refused. "A0" is refused as well, while "A04" means 4.
            while (i < text.size() && std::isdigit ((unsigned char) text[i]) && repeats <= maximumRepeats)
                repeats = repeats * 10 + (text[i++] - '0');
            if (repeats < 1 || repeats > maximumRepeats || (i < text.size() && std::isdigit ((unsigned char) text[i])))
            {
                error = std::string ("slot ") + letter + " repeats 1 to " + std::to_string (maximumRepeats) + " times";
                return std::nullopt;
            }
        }
        // Parts must be separated, so "A4B8" is refused at the B.
        if (i < text.size() && ! std::isspace ((unsigned char) text[i]) && text[i] != ',')
        {
            error = std::string ("after slot ") + letter + " comes its number of passes, then a space or a comma";
            return std::nullopt;
        }
        if ((int) result.parts.size() >= maximumParts)
        {
            error = "a song has at most " + std::to_string (maximumParts) + " parts";
            return std::nullopt;
        }
        result.parts.push_back ({ letter - 'A', repeats });
    }

    if (result.parts.empty())
    {
        error = "the song names no slot";
        return std::nullopt;
    }
    return result;
}

// The count is written even when it is 1, so "a, b2" comes back as "A1 B2". The fills setting has
// no place in the text.
std::string toText (const Song& song)
{
    std::string text;
    for (const auto& part : song.parts)
    {
        if (! text.empty())
            text += ' ';
        text += (char) ('A' + part.slot);
        text += std::to_string (part.repeats);
    }
    return text;
}

// A two-bar A four times, then a one-bar B eight times, gives 0, 8, 16. A slot without a pattern
// adds no bars, so the next part starts at the same bar.
std::vector<int> partStarts (const Song& song, const std::function<const GroovePattern* (int)>& patternOf)
{
    std::vector<int> starts { 0 };
    for (const auto& part : song.parts)
    {
        const auto* pattern = patternOf (part.slot);
        starts.push_back (starts.back() + (pattern != nullptr ? std::max (1, (int) pattern->bars) * part.repeats : 0));
    }
    return starts;
}

std::optional<GroovePattern> assemble (const Song& song, const std::function<const GroovePattern* (int)>& patternOf, std::string& error)
{
    GroovePattern result;
    int bar = 0;
    for (const auto& part : song.parts)
    {
        const auto* pattern = part.slot >= 0 && part.slot < numSlots ? patternOf (part.slot) : nullptr;
        if (pattern == nullptr)
        {
            error = std::string ("slot ") + (char) ('A' + std::clamp (part.slot, 0, numSlots - 1)) + " holds no groove";
            return std::nullopt;
        }
        // The bar count is still 0 until a pass has been laid down, so later parts do not replace
        // these values.
        if (bar == 0)
        {
            result.tempo = pattern->tempo;
            result.genre = pattern->genre;
            result.seed = pattern->seed;
        }

        const int bars = std::max (1, (int) pattern->bars);
        // Checked before the part's hits are copied, so an overlong song stops early.
        if (bar + bars * part.repeats > maximumBars)
        {
            error = "a song lasts at most " + std::to_string (maximumBars) + " bars";
            return std::nullopt;
        }
        for (int pass = 0; pass < part.repeats; ++pass, bar += bars)
        {
            // The fill goes into a copy, leaving the slot's own pattern and the earlier passes
            // unchanged.
            const bool fill = song.fills && pass == part.repeats - 1;
            auto filled = fill ? std::optional<GroovePattern> (*pattern) : std::nullopt;
            // Mixing in the part's index gives a slot used twice different fill seeds: seed 5
            // becomes 5 in part 0 and 4 in part 1.
            if (filled)
                addPartEndFill (*filled, bars - 1, pattern->seed ^ (int32_t) (&part - song.parts.data()));
            for (const auto& [voice, hits] : (filled ? *filled : *pattern).hits)
            {
                auto& lane = result.hits[voice];
                for (auto hit : hits)
                {
                    hit.bar += bar;
                    lane.push_back (hit);
                }
            }
        }
    }
    // Bar order lets a player find a bar's hits in a long song without looking at all of them.
    for (auto& [voice, lane] : result.hits)
        std::stable_sort (lane.begin(), lane.end(), [] (const PatternHit& a, const PatternHit& b) { return a.bar < b.bar; });
    result.bars = std::max (1, bar);
    return result;
}

std::optional<Place> locate (const Song& song, const std::vector<int>& starts, int64_t bar)
{
    // The table holds one entry more than the parts; a zero length would also divide by zero
    // below.
    if (starts.size() != song.parts.size() + 1 || starts.back() <= 0)
        return std::nullopt;
    const int64_t length = starts.back();
    // The remainder of a negative bar is negative in C++, hence the second step: in 16 bars, -1
    // becomes 15.
    const auto inSong = (int) (((bar % length) + length) % length);
    // The last start at or before the bar wins, which passes over parts of no length. With starts
    // 0, 8, 16, bar 21 wraps to 5 in part 0, and at two bars a pass that is pass 2.
    const auto part = (int) (std::upper_bound (starts.begin(), starts.end(), inSong) - starts.begin()) - 1;
    const int repeats = std::max (1, song.parts[(size_t) part].repeats);
    const int barsEach = std::max (1, (starts[(size_t) part + 1] - starts[(size_t) part]) / repeats);
    return Place { part, std::min (repeats - 1, (inSong - starts[(size_t) part]) / barsEach), repeats };
}
} // namespace song
