#include "BandLimited.h"

#include <soxr.h>

#include <cmath>


namespace bandlimited
{
namespace
{
// Beyond this ratio either way a conversion is not worth the memory; the interpolator plays it.
constexpr double maximumRatio = 16.0;

// The full-band kernel: its -6 dB point between the passband's top and Nyquist, and a Kaiser
// window for 85 dB, so the stopband starts at Nyquist.
constexpr double cutoff = 0.83;
constexpr double kaiserBeta = 8.4;
constexpr int prototypePointsPerUnit = 512;

// The modified Bessel function I0 by its power series: for the window's arguments (up to 8.4)
// it gives the library function's values to the last bit of a float, at a tiny fraction of its cost.
double besselI0 (double x)
{
    const double quarterSquare = x * x / 4.0;
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 100 && term > sum * 1.0e-17; ++k)
    {
        term *= quarterSquare / ((double) k * (double) k);
        sum += term;
    }
    return sum;
}

double fullBandKernel (double t)
{
    const int w = SincInterpolator::halfWidth;
    if (std::abs (t) >= w)
        return 0.0;

    const double x = juce::MathConstants<double>::pi * cutoff * t;
    const double sinc = t == 0.0 ? 1.0 : std::sin (x) / x;
    const double edge = t / w;
    static const double norm = besselI0 (kaiserBeta);
    return cutoff * sinc * besselI0 (kaiserBeta * std::sqrt (1.0 - edge * edge)) / norm;
}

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
    const int points = 2 * halfWidth * prototypePointsPerUnit + 1;
    prototype.resize ((size_t) points + 1, 0.0f);   // one more zero, so the interpolation may read past the end
    for (int i = 0; i < points; ++i)
        prototype[(size_t) i] = (float) fullBandKernel ((double) (i - halfWidth * prototypePointsPerUnit) / prototypePointsPerUnit);

    // The narrowed kernels from the finely sampled one, read between its points.
    const auto prototypeAt = [this] (double t)
    {
        const double place = (t + halfWidth) * prototypePointsPerUnit;
        if (place < 0.0 || place >= 2.0 * halfWidth * prototypePointsPerUnit)
            return 0.0;
        const int index = (int) place;
        return prototype[(size_t) index] + (prototype[(size_t) index + 1] - prototype[(size_t) index]) * (place - index);
    };

    for (int k = 0; k < numKernels; ++k)
    {
        auto& kernel = kernels[(size_t) k];
        const int semitones = k < semitoneKernels ? k : 12 + 3 * (k - semitoneKernels + 1);
        kernel.scale = (float) std::pow (2.0, -semitones / 12.0);
        kernel.reach = (int) std::ceil (halfWidth / (double) kernel.scale);
        kernel.taps = (2 * kernel.reach + 7) / 8 * 8;
        kernel.rows.assign ((size_t) ((phases + 1) * kernel.taps), 0.0f);

        // Tap j reads frame floor(position) - reach + 1 + j.
        for (int p = 0; p <= phases; ++p)
            for (int j = 0; j < 2 * kernel.reach; ++j)
            {
                const double t = (double) (j - kernel.reach + 1) - (double) p / phases;
                kernel.rows[(size_t) (p * kernel.taps + j)] = (float) (kernel.scale * prototypeAt (kernel.scale * t));
            }
    }
}

int SincInterpolator::kernelFor (double increment) noexcept
{
    if (! (increment > 1.0))
        return 0;
    // The narrowest step at or beyond the speed; a hair over a whole step is that step.
    const double semitones = 12.0 * std::log2 (increment) - 1.0e-9;
    if (semitones <= 12.0)
        return (int) std::ceil (semitones);
    const int k = semitoneKernels - 1 + (int) std::ceil ((semitones - 12.0) / 3.0);
    return k < numKernels ? k : -1;
}

float SincInterpolator::tapByTap (const float* x, int length, double position, float scale) const noexcept
{
    // Taps k with |k - position| * scale < halfWidth.
    const double reach = halfWidth / (double) scale;
    const int first = std::max (0, (int) std::floor (position - reach) + 1);
    const int last = std::min (length - 1, (int) std::ceil (position + reach) - 1);
    const float* h = prototype.data();
    const double origin = (double) halfWidth * prototypePointsPerUnit;
    const double step = (double) scale * prototypePointsPerUnit;
    const int limit = 2 * halfWidth * prototypePointsPerUnit;
    float sum = 0.0f;

    for (int k = first; k <= last; ++k)
    {
        const double place = origin + ((double) k - position) * step;
        const int index = (int) place;
        if (index < 0 || index >= limit)
            continue;
        const float fraction = (float) (place - index);
        sum += x[k] * (h[index] + (h[index + 1] - h[index]) * fraction);
    }
    return sum * scale;
}

} // namespace bandlimited
