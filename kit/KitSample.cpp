/*
 * Turns decoded audio into one clean mono buffer and keeps copies of it at other sample rates.
 * Both constructors average the channels, then sanitize the result before anyone can read it.
 * prepareAtRate makes a version through resampledTo under a lock and publishes its pointer; atRate
 * finds it without locking, so a rate must be prepared before atRate can return it.
 */
#include "KitSample.h"

#include "BandLimited.h"

namespace
{
// The channels' mean, numFrames long; frames beyond the source's stay silent.
juce::AudioBuffer<float> mixedDown (const juce::AudioBuffer<float>& source, int numFrames)
{
    juce::AudioBuffer<float> mono (1, juce::jmax (0, numFrames));
    const int channels = source.getNumChannels();
    const int frames = juce::jmin (mono.getNumSamples(), source.getNumSamples());
    const float gain = 1.0f / (float) juce::jmax (1, channels);
    // A new buffer's memory is uninitialised, so it is cleared unless the first channel overwrites
    // all of it: 100 source frames asked for as 150 leave 50 silent.
    if (channels == 0 || frames < mono.getNumSamples())
        mono.clear();
    for (int c = 0; c < channels; ++c)
    {
        if (c == 0 && frames == mono.getNumSamples())
            mono.copyFrom (0, 0, source.getReadPointer (c), frames, gain);
        else
            mono.addFrom (0, 0, source, c, 0, frames, gain);
    }
    return mono;
}
} // namespace

KitSample::KitSample (const juce::AudioBuffer<float>& source, int numFrames, double rate)
    : buffer (mixedDown (source, numFrames)),
      sampleRate (rate)
{
    sanitize();
}

// The memory is taken only from a mono source exactly numFrames long; any other is mixed down into
// a new buffer.
KitSample::KitSample (juce::AudioBuffer<float>&& source, int numFrames, double rate)
    : buffer (source.getNumChannels() == 1 && numFrames == source.getNumSamples() ? std::move (source) : mixedDown (source, numFrames)),
      sampleRate (rate)
{
    sanitize();
}

void KitSample::sanitize() noexcept
{
    // A float file may hold NaN, infinities or absurd peaks; any of them would poison the mix
    // for every voice that sounds with it.
    auto* data = buffer.getWritePointer (0);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        data[i] = std::isfinite (data[i]) ? juce::jlimit (-maximumMagnitude, maximumMagnitude, data[i]) : 0.0f;
}

const KitSample* KitSample::atRate (double rate) const noexcept
{
    if (rate == sampleRate)
        return this;

    // Acquire pairs with the release store in prepareAtRate, so a pointer seen here leads to a
    // finished version.
    for (const auto& slot : published)
        if (const auto* version = slot.load (std::memory_order_acquire); version != nullptr && version->sampleRate == rate)
            return version;

    return nullptr;
}

const KitSample* KitSample::prepareAtRate (double rate) const
{
    if (const auto* ready = atRate (rate))
        return ready;

    const std::lock_guard<std::mutex> guard (conversionLock);
    // Another thread may have published this rate while this one waited for the lock.
    if (const auto* ready = atRate (rate))
        return ready;

    size_t free = 0;
    while (free < conversions.size() && conversions[free] != nullptr)
        ++free;
    if (free == conversions.size())
        return nullptr;

    // A failed conversion leaves the slot null, so a later call can use it.
    conversions[free] = resampledTo (rate);
    if (conversions[free] == nullptr)
        return nullptr;
    published[free].store (conversions[free].get(), std::memory_order_release);
    return conversions[free].get();
}

KitSample::Ptr KitSample::resampledTo (double rate) const
{
    if (getLength() < 1)
        return nullptr;
    // The same bound as a decoded file: a tiny session rate must not turn a sample into gigabytes.
    const auto converted = bandlimited::resample (getData(), getLength(), sampleRate, rate, (juce::int64) 1 << 26);
    if (converted.empty())
        return nullptr;

    const int frames = (int) converted.size();
    juce::AudioBuffer<float> wrapped (1, frames);
    wrapped.copyFrom (0, 0, converted.data(), frames);
    return new KitSample (std::move (wrapped), frames, rate);
}
