#include "PluginProcessor.h"

// The entry point that every plug-in wrapper calls once.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KarvoGrovenProcessor();
}
