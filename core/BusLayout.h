#pragma once

#include "GrooveTypes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The plug-in's outputs: the main stereo "Output", which carries every voice unless routed
// elsewhere, and a stereo bus per voice group for hosts that take more than the main one.
namespace outputs
{
constexpr int numBuses = 7;   // Main, then the six groups
constexpr int main = 0;

// The bus's name as hosts show it ("Output" for the main one).
const char* busName (int bus) noexcept;
// The name the lane menu gives it ("Main" for the main one).
const char* menuName (int bus) noexcept;

// Main stereo, on; the group buses stereo, off until the host (or the stand-alone) turns them on.
// The processor passes its BusesProperties, which only a processor may name.
template <typename BusesProperties>
BusesProperties busesProperties()
{
    auto properties = BusesProperties().withOutput (busName (main), juce::AudioChannelSet::stereo(), true);
    for (int bus = main + 1; bus < numBuses; ++bus)
        properties = properties.withOutput (busName (bus), juce::AudioChannelSet::stereo(), false);
    return properties;
}

// The main output mono or stereo; every group bus stereo or off. With wideMain (the stand-alone,
// whose player gives a processor one bus only) also one main bus of every bus's pair in turn,
// the group buses off: main, kick, snare/clap, ... as channels 0-1, 2-3, 4-5, ...
bool isSupported (const juce::AudioProcessor::BusesLayout& layout, bool wideMain = false);
constexpr int wideMainChannels = 2 * numBuses;

// Per bus, the first channel it has in the process buffer, or -1 while the host leaves it off.
using ChannelTable = std::array<int, numBuses>;
ChannelTable channelTable (const juce::AudioProcessor& processor);

// Per voice, the channel its bus starts at: a voice routed to a bus the host leaves off
// plays on the main output, so a host that takes one bus hears the full mix there.
inline std::array<int, numDrumElements> voiceChannels (const std::array<int, numDrumElements>& routes, const ChannelTable& table) noexcept
{
    std::array<int, numDrumElements> channels {};
    for (size_t v = 0; v < channels.size(); ++v)
    {
        const int bus = routes[v];
        channels[v] = bus > main && bus < numBuses && table[(size_t) bus] >= 0 ? table[(size_t) bus] : 0;
    }
    return channels;
}
} // namespace outputs
