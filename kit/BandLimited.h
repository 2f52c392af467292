#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

// Sample-rate conversion and pitch that keep drums free of aliasing: a whole sample is brought to
// the session's rate once, off the audio thread, and a voice that still has to change speed
// (pitch, tuned voices) reads its sample through a windowed-sinc interpolator.
namespace bandlimited
{

// The whole signal at another rate, by libsoxr at its very-high-quality, linear-phase setting:
// the filter's delay is compensated, so an onset stays on its frame. Empty when the ratio is out
// of reach or the result would hold more than maximumFrames.
std::vector<float> resample (const float* input, int length, double fromRate, double toRate, juce::int64 maximumFrames);

// A Kaiser-windowed sinc that holds everything from Nyquist up more than 85 dB down. Slower than
// its rate a sample reads through the full-band kernel; faster, through one narrowed to the new
// Nyquist frequency, so nothing folds back. Kernels for speeds up to an octave (a semitone apart,
// rounded towards the narrower, then every three semitones up to three octaves) are tabulated by
// phase and read eight taps at a time; faster speeds, which only absurd rate ratios reach, evaluate
// the kernel tap by tap.
class SincInterpolator
{
public:
    static constexpr int halfWidth = 16;    // zero crossings either side at full band
    static constexpr int phases = 256;      // tabulated fractional positions, interpolated between
    static constexpr int semitoneKernels = 13;    // 0 .. +12 semitones
    static constexpr int minorThirdKernels = 8;   // +15 .. +36
    static constexpr int numKernels = semitoneKernels + minorThirdKernels;
    // Faster than this the kernel stops widening.
    static constexpr double maximumSpeed = 8.0;

    // The one shared set of tables; made on first use, so call it before any audio thread does.
    static const SincInterpolator& get();

    // How a voice moving `increment` source frames per output frame reads: the tabulated kernel's
    // index, or -1 for the tap-by-tap kernel.
    static int kernelFor (double increment) noexcept;

    // The band-limited value of x at a fractional position; frames outside 0..length-1 are silent.
    float at (const float* x, int length, double position, int kernel, double increment) const noexcept;

private:
    SincInterpolator();

    struct Kernel
    {
        float scale = 1.0f;
        int reach = 0;               // taps before and after the position
        int taps = 0;                // 2 * reach, rounded up to eight
        std::vector<float> rows;     // (phases + 1) rows of taps values
    };

    float tabulated (const float* x, int length, double position, const Kernel& kernel) const noexcept;
    float tapByTap (const float* x, int length, double position, float scale) const noexcept;

    std::array<Kernel, numKernels> kernels;
    std::vector<float> prototype;   // the full-band kernel, finely sampled, for tapByTap
};

namespace detail
{
// Two dot products over the same frames, eight taps at a time in two chains of four lanes (so the
// additions need not wait for each other): the same sums in the same order on every machine.
inline void dot2 (const float* x, const float* a, const float* b, int taps, float& sumA, float& sumB) noexcept
{
#if defined(__SSE2__)
    __m128 a0 = _mm_setzero_ps(), a1 = a0, b0 = a0, b1 = a0;
    for (int j = 0; j < taps; j += 8)
    {
        const __m128 v0 = _mm_loadu_ps (x + j), v1 = _mm_loadu_ps (x + j + 4);
        a0 = _mm_add_ps (a0, _mm_mul_ps (v0, _mm_loadu_ps (a + j)));
        a1 = _mm_add_ps (a1, _mm_mul_ps (v1, _mm_loadu_ps (a + j + 4)));
        b0 = _mm_add_ps (b0, _mm_mul_ps (v0, _mm_loadu_ps (b + j)));
        b1 = _mm_add_ps (b1, _mm_mul_ps (v1, _mm_loadu_ps (b + j + 4)));
    }
    alignas (16) float la[4], lb[4];
    _mm_store_ps (la, _mm_add_ps (a0, a1));
    _mm_store_ps (lb, _mm_add_ps (b0, b1));
#else
    float l0[4] {}, l1[4] {}, m0[4] {}, m1[4] {}, la[4], lb[4];
    for (int j = 0; j < taps; j += 8)
        for (int l = 0; l < 4; ++l)
        {
            l0[l] = l0[l] + x[j + l] * a[j + l];
            l1[l] = l1[l] + x[j + 4 + l] * a[j + 4 + l];
            m0[l] = m0[l] + x[j + l] * b[j + l];
            m1[l] = m1[l] + x[j + 4 + l] * b[j + 4 + l];
        }
    for (int l = 0; l < 4; ++l)
    {
        la[l] = l0[l] + l1[l];
        lb[l] = m0[l] + m1[l];
    }
#endif
    sumA = (la[0] + la[2]) + (la[1] + la[3]);
    sumB = (lb[0] + lb[2]) + (lb[1] + lb[3]);
}
} // namespace detail

inline float SincInterpolator::at (const float* x, int length, double position, int kernel, double increment) const noexcept
{
    if (kernel >= 0 && kernel < numKernels)
        return tabulated (x, length, position, kernels[(size_t) kernel]);

    return tapByTap (x, length, position, (float) (1.0 / std::min (std::max (increment, 1.0), maximumSpeed)));
}

inline float SincInterpolator::tabulated (const float* x, int length, double position, const Kernel& kernel) const noexcept
{
    // Positions are never negative, so the cast is the floor (and no library call).
    const int whole = (int) position;
    const int start = whole - kernel.reach + 1;
    const double phase = (position - whole) * phases;
    const int row = std::min ((int) phase, phases - 1);
    const float between = (float) (phase - row);
    const float* a = kernel.rows.data() + row * kernel.taps;
    const float* b = a + kernel.taps;

    float sumA, sumB;
    if (start >= 0 && start + kernel.taps <= length)
    {
        detail::dot2 (x + start, a, b, kernel.taps, sumA, sumB);
    }
    else
    {
        // Near either end: the frames that exist, silence around them.
        float frames[2 * halfWidth * 8 + 8];
        for (int j = 0; j < kernel.taps; ++j)
            frames[j] = start + j >= 0 && start + j < length ? x[start + j] : 0.0f;
        detail::dot2 (frames, a, b, kernel.taps, sumA, sumB);
    }

    return sumA + (sumB - sumA) * between;
}

} // namespace bandlimited
