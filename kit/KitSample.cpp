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
}
