#pragma once

#include <cstddef>
#include <optional>
#include <vector>

// The seeds the pattern has had since the plug-in was loaded, in order, and where the user stands
// among them: going back and forward is undo and redo of Regenerate. A new seed after going back
// drops the seeds ahead, as an undo list does. Message thread only.
class SeedHistory
{
public:
    static constexpr std::size_t maxSeeds = 1000;

    // Starts the list with the seed that plays, unless it has begun already.
    void begin (int seed)
    {
        if (seeds.empty())
            seeds.push_back (seed);
    }

    // A seed the user chose (Regenerate or typed): it follows the one that plays now.
    void add (int seed)
    {
        if (! seeds.empty() && seeds[position] == seed)
            return;

        if (! seeds.empty())
            seeds.resize (position + 1);
        seeds.push_back (seed);

        if (seeds.size() > maxSeeds)
            seeds.erase (seeds.begin());
        position = seeds.size() - 1;
    }

    bool canGoBack() const noexcept { return position > 0; }
    bool canGoForward() const noexcept { return position + 1 < seeds.size(); }

    std::optional<int> back()
    {
        if (! canGoBack())
            return std::nullopt;
        return seeds[--position];
    }

    std::optional<int> forward()
    {
        if (! canGoForward())
            return std::nullopt;
        return seeds[++position];
    }

    std::size_t size() const noexcept { return seeds.size(); }
    std::size_t index() const noexcept { return position; }

private:
    std::vector<int> seeds;
    std::size_t position = 0;
};
