#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// One decoded mono sound. Immutable once made, shared by reference counting between the bank that
// loaded it, the voices playing it and a user override slot.
class KitSample : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<KitSample>;

    // Mixes every channel of the source into one: the plain average. Non-finite values become 0
    // and peaks are held to maximumMagnitude.
    KitSample (const juce::AudioBuffer<float>& source, int numFrames, double rate);

    const juce::AudioBuffer<float>& getBuffer() const noexcept { return buffer; }
    const float* getData() const noexcept { return buffer.getReadPointer (0); }
    int getLength() const noexcept { return buffer.getNumSamples(); }
    double getSampleRate() const noexcept { return sampleRate; }

    // Far beyond any real recording (+60 dB over full scale), yet small enough that no sum of
    // voices can overflow.
    static constexpr float maximumMagnitude = 1000.0f;

private:
    juce::AudioBuffer<float> buffer;
    double sampleRate;

    JUCE_DECLARE_NON_COPYABLE (KitSample)
};
