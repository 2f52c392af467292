// The smallest plug-in that saves and restores its parameters the framework's way.

#include <juce_audio_utils/juce_audio_utils.h>

// The audio path applies one gain to the whole buffer, while "tone" and "mix" are stored and
// restored without touching the sound. Saving turns the parameter tree into XML inside a binary
// block, and loading accepts a block only if its root tag is the tree's own type, so both
// directions depend on "STATE" staying the same.
class StateReproProcessor final : public juce::AudioProcessor
{
public:
    StateReproProcessor()
        : AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo())
                                           .withOutput ("Output", juce::AudioChannelSet::stereo())),
          parameters (*this, nullptr, "STATE", layout())
    {
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // The value is an atomic in decibels, so the audio thread reads it without a lock: 0 dB
        // multiplies by 1, 24 dB by about 15.8. An id that layout() does not declare would give a
        // null pointer here.
        buffer.applyGain (juce::Decibels::decibelsToGain (parameters.getRawParameterValue ("gain")->load()));
    }

    juce::AudioProcessorEditor* createEditor() override { return new juce::GenericAudioProcessorEditor (*this); }
    bool hasEditor() const override { return true; }
    const juce::String getName() const override { return "LV2 State Repro"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& data) override
    {
        if (const auto xml = parameters.copyState().createXml())
            copyXmlToBinary (*xml, data);
    }

    void setStateInformation (const void* data, int size) override
    {
        // Data that does not unpack to XML gives null, and then the current state stays as it is.
        if (const auto xml = getXmlFromBinary (data, size); xml != nullptr && xml->hasTagName (parameters.state.getType()))
            parameters.replaceState (juce::ValueTree::fromXml (*xml));
    }

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        return { std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain", -24.0f, 24.0f, 0.0f),
                 std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "tone", 1 }, "Tone", 0.0f, 1.0f, 0.5f),
                 std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "mix", 1 }, "Mix", 0.0f, 100.0f, 100.0f) };
    }

    // layout() is static because it runs while this member is still being built.
    juce::AudioProcessorValueTreeState parameters;
};

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new StateReproProcessor();
}
