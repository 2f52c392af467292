#include "PluginProcessor.h"

#include <cstdint>

// Any bytes a host might hand back as saved state: restored, regenerated, saved again.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Made once and never destroyed: the process ends without tearing JUCE down mid-run.
    static auto* juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    static auto& processor = *new KarvoGrovenProcessor();
    juce::ignoreUnused (juceRuntime);

    processor.setStateInformation (data, (int) std::min<size_t> (size, 1 << 20));

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    return 0;
}
