#include "BandLimited.h"

#include <soxr.h>

#include <cmath>

namespace bandlimited
{
namespace
{
// Beyond this ratio either way a conversion is not worth the memory; the interpolator plays it.
constexpr double maximumRatio = 16.0;

// The kernel's shape: a cutoff between the passband's top and Nyquist, and a Kaiser window whose
// sidelobes lie past 90 dB.
constexpr double cutoff = 0.91;
constexpr double kaiserBeta = 9.0;
} // namespace

std::vector<float> resample (const float* input, int length, double fromRate, double toRate, juce::int64 maximumFrames)
{
    if (input == nullptr || length <= 0 || ! (fromRate > 0.0) || ! (toRate > 0.0))
        return {};

    const double ratio = toRate / fromRate;
    if (ratio > maximumRatio || ratio < 1.0 / maximumRatio)
        return {};

    const auto frames = (juce::int64) std::ceil ((double) length * ratio);
    if (frames <= 0 || frames > maximumFrames)
        return {};

    std::vector<float> output ((size_t) frames);
    const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const auto quality = soxr_quality_spec (SOXR_VHQ, SOXR_LINEAR_PHASE);
    const auto runtime = soxr_runtime_spec (1);
    size_t done = 0;

    if (soxr_oneshot (fromRate, toRate, 1, input, (size_t) length, nullptr, output.data(), output.size(), &done, &io, &quality, &runtime) != nullptr)
        return {};

    output.resize (done);
    return output;
}

//==============================================================================
const SincInterpolator& SincInterpolator::get()
{
    static const SincInterpolator interpolator;
    return interpolator;
}

SincInterpolator::SincInterpolator()
{
    const int points = 2 * halfWidth * pointsPerUnit + 1;
    table.resize ((size_t) points + 1, 0.0f);   // one more zero, so the interpolation may read past the end

    const double norm = std::cyl_bessel_i (0.0, kaiserBeta);
    for (int i = 0; i < points; ++i)
    {
        const double t = (double) (i - halfWidth * pointsPerUnit) / pointsPerUnit;
        const double x = juce::MathConstants<double>::pi * cutoff * t;
        const double sinc = t == 0.0 ? 1.0 : std::sin (x) / x;
        const double edge = t / halfWidth;
        const double window = std::cyl_bessel_i (0.0, kaiserBeta * std::sqrt (std::max (0.0, 1.0 - edge * edge))) / norm;
        table[(size_t) i] = (float) (cutoff * sinc * window);
    }
}

float SincInterpolator::scaleFor (double increment) noexcept
{
    return increment <= 1.0 ? 1.0f : (float) (1.0 / std::min (increment, maximumSpeed));
}

float SincInterpolator::at (const float* x, int length, double position, float scale) const noexcept
{
    // Taps k with |k - position| * scale < halfWidth.
    const double reach = halfWidth / (double) scale;
    const int first = std::max (0, (int) std::floor (position - reach) + 1);
    const int last = std::min (length - 1, (int) std::ceil (position + reach) - 1);
    if (first > last)
        return 0.0f;

    const float* h = table.data();
    const double origin = (double) halfWidth * pointsPerUnit;
    const double step = (double) scale * pointsPerUnit;
    const double start = origin + ((double) first - position) * step;
    float sum = 0.0f;

    if (scale == 1.0f)
    {
        // At full band every tap falls at the same point between two table entries.
        int index = (int) start;
        const float fraction = (float) (start - index);
        for (int k = first; k <= last; ++k, index += pointsPerUnit)
        {
            const float a = h[index], b = h[index + 1];
            sum += x[k] * (a + (b - a) * fraction);
        }
        return sum;
    }

    const int limit = 2 * halfWidth * pointsPerUnit;
    for (int k = first; k <= last; ++k)
    {
        const double place = start + (double) (k - first) * step;
        const int index = (int) place;
        if (index < 0 || index >= limit)
            continue;
        const float fraction = (float) (place - index);
        const float a = h[index], b = h[index + 1];
        sum += x[k] * (a + (b - a) * fraction);
    }
    return sum * scale;
}

} // namespace bandlimited
