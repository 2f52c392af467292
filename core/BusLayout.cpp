/*
 * Names the plug-in's output buses, decides which channel layouts it accepts, and maps each bus to
 * its first channel in the process buffer. Two shapes are handled: separate buses, or one wide
 * main bus that carries every pair itself.
 */
#include "BusLayout.h"

namespace outputs
{
namespace
{
constexpr std::array<const char*, numBuses> busNames { "Output", "Kick", "Snare/Clap", "Hats", "Toms", "Percussion", "Cymbals" };
}

const char* busName (int bus) noexcept
{
    return bus >= 0 && bus < numBuses ? busNames[(size_t) bus] : "";
}

const char* menuName (int bus) noexcept
{
    return bus == main ? "Main" : busName (bus);
}

bool isSupported (const juce::AudioProcessor::BusesLayout& layout, bool wideMain)
{
    if (layout.inputBuses.size() != 0 || layout.outputBuses.size() != numBuses)
        return false;

    const auto mainSet = layout.getMainOutputChannelSet();
    // The wide main already holds the other buses' channels, so it is accepted only while all of
    // those are disabled.
    if (wideMain && mainSet == juce::AudioChannelSet::discreteChannels (wideMainChannels))
    {
        for (int bus = main + 1; bus < numBuses; ++bus)
            if (! layout.getChannelSet (false, bus).isDisabled())
                return false;
        return true;
    }
    if (mainSet != juce::AudioChannelSet::mono() && mainSet != juce::AudioChannelSet::stereo())
        return false;

    for (int bus = main + 1; bus < numBuses; ++bus)
    {
        const auto set = layout.getChannelSet (false, bus);
        if (! set.isDisabled() && set != juce::AudioChannelSet::stereo())
            return false;
    }
    return true;
}

// Entries stay at -1 for a bus without a stereo pair of its own; main always starts at channel 0.
ChannelTable channelTable (const juce::AudioProcessor& processor)
{
    ChannelTable table;
    table.fill (-1);
    table[main] = 0;
    if (processor.getMainBusNumOutputChannels() == wideMainChannels)
    {
        // Pairs lie in bus order inside the wide main, so bus 3 starts at channel 6.
        for (int bus = main + 1; bus < numBuses; ++bus)
            table[(size_t) bus] = 2 * bus;
        return table;
    }
    for (int bus = main + 1; bus < numBuses && bus < processor.getBusCount (false); ++bus)
        if (const auto* b = processor.getBus (false, bus); b != nullptr && b->isEnabled() && b->getNumberOfChannels() == 2)
            table[(size_t) bus] = processor.getChannelIndexInProcessBlockBuffer (false, bus, 0);
    return table;
}
} // namespace outputs
