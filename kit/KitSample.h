#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

// One decoded mono sound. Immutable once made, shared by reference counting between the bank that
// loaded it, the voices playing it and a user override slot.
class KitSample : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<KitSample>;

    // Mixes every channel of the source into one: the plain average. Non-finite values become 0
    // and peaks are held to maximumMagnitude.
    KitSample (const juce::AudioBuffer<float>& source, int numFrames, double rate);
    // The same, taking a mono source's memory instead of copying it.
    KitSample (juce::AudioBuffer<float>&& source, int numFrames, double rate);

    const juce::AudioBuffer<float>& getBuffer() const noexcept { return buffer; }
    const float* getData() const noexcept { return buffer.getReadPointer (0); }
    int getLength() const noexcept { return buffer.getNumSamples(); }
    double getSampleRate() const noexcept { return sampleRate; }

    // The same sound at a session's rate, made once by a band-limited resampler and kept with this
    // sample for as long as it lives; this sample itself at its own rate. Null when the rate is out
    // of reach (the player then converts as it plays). Never on the audio thread.
    const KitSample* prepareAtRate (double rate) const;
    // The version at that rate if it has been prepared, else null; lock-free, for the audio thread.
    const KitSample* atRate (double rate) const noexcept;
    // A new version at that rate, by the same resampler, that the caller owns: a player's
    // transposed notes are its own. Null when the rate is out of reach. Never on the audio thread.
    Ptr resampledTo (double rate) const;

    // Far beyond any real recording (+60 dB over full scale), yet small enough that no sum of
    // voices can overflow.
    static constexpr float maximumMagnitude = 1000.0f;

    // A sample keeps versions for this many rates at once: the sessions' and the exports'.
    static constexpr int maximumRates = 12;

private:
    void sanitize() noexcept;

    juce::AudioBuffer<float> buffer;
    double sampleRate;

    mutable std::mutex conversionLock;
    mutable std::array<Ptr, maximumRates> conversions;
    mutable std::array<std::atomic<const KitSample*>, maximumRates> published {};

    JUCE_DECLARE_NON_COPYABLE (KitSample)
};
