#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Sample-rate conversion and pitch that keep drums free of aliasing: a whole sample is brought to
// the session's rate once, off the audio thread, and a voice that still has to change speed
// (pitch, tuned voices) reads its sample through a windowed-sinc interpolator.
namespace bandlimited
{

// The whole signal at another rate, by libsoxr at its very-high-quality, linear-phase setting:
// the filter's delay is compensated, so an onset stays on its frame. Empty when the ratio is out
// of reach or the result would hold more than maximumFrames.
std::vector<float> resample (const float* input, int length, double fromRate, double toRate, juce::int64 maximumFrames);

// A Kaiser-windowed sinc, tabulated once. Passes up to 0.82 of the source's Nyquist frequency
// and holds everything from Nyquist up at least 90 dB down; played faster than its rate, the
// kernel widens with the speed so that nothing above the new Nyquist frequency folds back.
class SincInterpolator
{
public:
    static constexpr int halfWidth = 32;        // zero crossings either side at full band
    static constexpr int pointsPerUnit = 512;   // table resolution, between taps
    // Faster than this, the kernel stops widening: only absurd rate ratios get there.
    static constexpr double maximumSpeed = 8.0;

    // The one shared table; made on first use, so call it before any audio thread does.
    static const SincInterpolator& get();

    // How much the kernel is narrowed in frequency for a voice moving `increment` source frames
    // per output frame.
    static float scaleFor (double increment) noexcept;

    // The band-limited value of x at a fractional position; frames outside 0..length-1 are silent.
    float at (const float* x, int length, double position, float scale) const noexcept;

private:
    SincInterpolator();
    std::vector<float> table;   // h(t) for t = -halfWidth .. +halfWidth, pointsPerUnit a unit
};

} // namespace bandlimited
