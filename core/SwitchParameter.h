#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// An on/off parameter that stores only on or off. A host may write any value between 0 and 1;
// it reads back at once as the switch position it acts as, so a host that compares what it set
// after a state restore, on any thread, never sees a value the switch cannot hold.
class SwitchParameter : public juce::RangedAudioParameter
{
public:
    SwitchParameter (const juce::ParameterID& parameterId, const juce::String& parameterName, bool defaultOn)
        : RangedAudioParameter (parameterId, parameterName), value (defaultOn ? 1.0f : 0.0f), defaultValue (defaultOn ? 1.0f : 0.0f)
    {
    }

    bool get() const noexcept { return value.load() >= 0.5f; }

    float getValue() const override { return value.load(); }
    void setValue (float newValue) override { value.store (newValue >= 0.5f ? 1.0f : 0.0f); }
    float getDefaultValue() const override { return defaultValue; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }
    juce::String getText (float v, int) const override { return v >= 0.5f ? "On" : "Off"; }

    float getValueForText (const juce::String& text) const override
    {
        const auto lower = text.trim().toLowerCase();
        if (lower == "on" || lower == "yes" || lower == "true")
            return 1.0f;
        if (lower == "off" || lower == "no" || lower == "false")
            return 0.0f;
        return lower.getIntValue() != 0 ? 1.0f : 0.0f;
    }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

private:
    std::atomic<float> value;
    const float defaultValue;
    const juce::NormalisableRange<float> range { 0.0f, 1.0f, 1.0f };
};
