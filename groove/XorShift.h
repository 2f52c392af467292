#pragma once

#include <cstdint>

// The groove engine's only source of randomness: equal seeds give equal patterns everywhere.
class XorShift32
{
public:
    static constexpr uint32_t zeroSeedReplacement = 0x9E3779B9u;

    explicit XorShift32 (uint32_t seed) noexcept : state (seed == 0 ? zeroSeedReplacement : seed) {}

    uint32_t next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }

    // Advances the stream; 24 bits in [0, 1).
    float draw() noexcept
    {
        next();
        return static_cast<float> (state >> 8) * (1.0f / 16777216.0f);
    }

    // Advances the stream; in [-1, 1).
    float signedDraw() noexcept { return 2.0f * draw() - 1.0f; }

    uint32_t current() const noexcept { return state; }

private:
    uint32_t state;
};
