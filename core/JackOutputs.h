#pragma once

#include "ExternalMidi.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <cstdint>
#include <memory>

// The stand-alone's JACK device: a JACK client with a port pair for the main output and for every
// voice group's bus, whatever the server's sound card has, so that a producer can patch the kick
// to its own channel. The main pair keeps the names "out_1" and "out_2" that earlier versions
// gave it, so saved patchbay connections still find it. libjack is opened at run time: without
// it the type lists no device. Its MIDI input port "midi_in" plays the kit as any MIDI input does,
// and "midi_out" sends what the plug-in sends (the groove's notes and the input's), frame for frame.
namespace jack_outputs
{
// Two channels a bus, in bus order: "Output L", "Output R", "Kick L", ...
juce::StringArray channelNames();
// The JACK port's own name for a channel: "out_1", "out_2", "Kick L", ...
juce::String portName (int channel);

// Is libjack there to be opened?
bool libraryAvailable();

class Device;

class DeviceType : public juce::AudioIODeviceType
{
public:
    // clientName is what the JACK graph shows for us.
    explicit DeviceType (juce::String clientName);

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    juce::String clientName;
    juce::StringArray outputNames, inputNames;
};

// What the device's JACK MIDI ports ("midi_in", "midi_out") meet, when the device is ours: each
// cycle's input lands there just before the cycle is played, and its output leaves from there
// after. Null for nothing.
void setMidiSink (juce::AudioIODevice* device, std::shared_ptr<ExternalMidi> sink);

// Whether the device is ours and its JACK server has stopped (the device then plays no more).
bool serverHasGone (juce::AudioIODevice* device);

// The groups whose ports something in the graph listens to, one bit a bus (bit 0 the main
// output); every bit while the current device is not ours.
std::uint32_t connectedBuses (juce::AudioIODevice* device);
} // namespace jack_outputs
