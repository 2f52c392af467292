#include "KitSample.h"

KitSample::KitSample (const juce::AudioBuffer<float>& source, int numFrames, double rate)
    : buffer (1, juce::jmax (0, numFrames)),
      sampleRate (rate)
{
    buffer.clear();
    const int channels = juce::jmax (1, source.getNumChannels());
    const int frames = juce::jmin (buffer.getNumSamples(), source.getNumSamples());

    for (int c = 0; c < source.getNumChannels(); ++c)
        buffer.addFrom (0, 0, source, c, 0, frames, 1.0f / (float) channels);

    // A float file may hold NaN, infinities or absurd peaks; any of them would poison the mix
    // for every voice that sounds with it.
    auto* data = buffer.getWritePointer (0);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        data[i] = std::isfinite (data[i]) ? juce::jlimit (-maximumMagnitude, maximumMagnitude, data[i]) : 0.0f;
}
