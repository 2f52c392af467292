#include "PluginProcessor.h"

#include <cstdint>

// Any bytes a host might hand back as saved state: restored, regenerated, saved again.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static juce::ScopedJuceInitialiser_GUI juce;
    static KarvoGrovenProcessor processor;

    processor.setStateInformation (data, (int) std::min<size_t> (size, 1 << 20));

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    return 0;
}
