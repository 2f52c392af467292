#include "PluginProcessor.h"

namespace
{
constexpr int parameterVersion = 1;
const juce::Identifier stateType { "PARAMETERS" };
const juce::Identifier variationsType { "elementVariations" };

juce::ParameterID pid (const char* id)
{
    return { id, parameterVersion };
}

juce::StringArray genreChoices()
{
    juce::StringArray choices;
    for (const auto& name : genreNames())
        choices.add (juce::String::fromUTF8 (name.c_str()));
    return choices;
}

juce::Identifier variationKey (int voice)
{
    return juce::Identifier ("e" + juce::String (voice));
}
} // namespace

KarvoGrovenProcessor::KarvoGrovenProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, stateType, createParameterLayout())
{
    for (const auto& id : grooveParameterIds())
        parameters.addParameterListener (id, this);

    // A pattern exists before any editor or audio callback.
    regenerate();
}

KarvoGrovenProcessor::~KarvoGrovenProcessor()
{
    for (const auto& id : grooveParameterIds())
        parameters.removeParameterListener (id, this);

    cancelPendingUpdate();
}

const juce::StringArray& KarvoGrovenProcessor::grooveParameterIds()
{
    static const juce::StringArray ids { "genre", "seed", "density", "swing", "looseness", "bars" };
    return ids;
}

juce::AudioProcessorValueTreeState::ParameterLayout KarvoGrovenProcessor::createParameterLayout()
{
    using namespace juce;
    AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<AudioParameterChoice> (pid ("genre"), "Genre", genreChoices(), 0));
    layout.add (std::make_unique<AudioParameterInt> (pid ("seed"), "Seed", 1, 999999, 1));
    layout.add (std::make_unique<AudioParameterFloat> (pid ("density"), "Density", NormalisableRange<float> (0.0f, 1.0f, 0.001f), 0.6f));
    layout.add (std::make_unique<AudioParameterFloat> (pid ("swing"), "Swing", NormalisableRange<float> (50.0f, 65.0f, 0.1f), 54.0f));
    layout.add (std::make_unique<AudioParameterFloat> (pid ("looseness"), "Looseness", NormalisableRange<float> (0.0f, 1.0f, 0.001f), 0.4f));
    layout.add (std::make_unique<AudioParameterInt> (pid ("bars"), "Bars", 1, 8, 2));
    layout.add (std::make_unique<AudioParameterChoice> (pid ("kit"), "Kit", StringArray { "Clean", "Punchy", "Warm", "Lo-fi" }, 0));
    layout.add (std::make_unique<AudioParameterFloat> (pid ("outGain"), "Output", NormalisableRange<float> (-24.0f, 24.0f, 0.1f), 0.0f));
    layout.add (std::make_unique<AudioParameterFloat> (pid ("kitPitch"), "Pitch", NormalisableRange<float> (-24.0f, 24.0f, 1.0f), 0.0f));
    layout.add (std::make_unique<AudioParameterBool> (pid ("audioOn"), "Audio", true));
    return layout;
}

juce::AudioProcessorEditor* KarvoGrovenProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool KarvoGrovenProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

void KarvoGrovenProcessor::prepareToPlay (double, int)
{
    regenerate();
}

void KarvoGrovenProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
}

//==============================================================================
float KarvoGrovenProcessor::rawValue (const char* parameterID) const
{
    if (auto* value = parameters.getRawParameterValue (parameterID))
        return value->load();

    jassertfalse;
    return 0.0f;
}

GrooveSettings KarvoGrovenProcessor::currentGrooveSettings() const
{
    GrooveSettings settings;
    settings.genreIndex = (int) rawValue ("genre");
    settings.seed = juce::jmax (1, (int) rawValue ("seed"));
    settings.density = rawValue ("density");
    settings.swing = rawValue ("swing");
    settings.looseness = rawValue ("looseness");
    settings.bars = juce::jmax (1, (int) rawValue ("bars"));
    settings.morphActive = morphActive.load();
    settings.morphX = morphX;
    settings.morphY = morphY;
    return settings;
}

void KarvoGrovenProcessor::regenerate()
{
    auto result = regenerateGroove (currentGrooveSettings());

    {
        const juce::SpinLock::ScopedLockType lock (patternLock);
        currentPattern = std::move (result.pattern);
    }

    auto index = kitEngine.indexOfKit (juce::String::fromUTF8 (result.kitFamily.c_str()));

    if (index < 0)
        index = kitEngine.indexOfKit ("House");

    if (index >= 0)
        kitEngine.selectKit (index);

    ++regenerationCount;
}

void KarvoGrovenProcessor::setMorphPosition (float x, float y)
{
    morphX = juce::jlimit (0.0f, 1.0f, x);
    morphY = juce::jlimit (0.0f, 1.0f, y);
    morphActive = true;
    triggerAsyncUpdate();
}

GroovePattern KarvoGrovenProcessor::copyCurrentPattern() const
{
    const juce::SpinLock::ScopedLockType lock (patternLock);
    return currentPattern;
}

juce::MemoryBlock KarvoGrovenProcessor::buildPatternMidi() const
{
    const juce::SpinLock::ScopedLockType lock (patternLock);
    return buildFullKitMidi (currentPattern);
}

juce::MemoryBlock KarvoGrovenProcessor::buildVoiceMidi (DrumElement voice) const
{
    const juce::SpinLock::ScopedLockType lock (patternLock);
    return buildElementMidi (currentPattern, voice);
}

ExportResult KarvoGrovenProcessor::exportMidiToDesktop() const
{
    // The lock is released before the file is written.
    return saveToDesktop (buildPatternMidi(), "KARVO-GROVEN-pattern.mid");
}

void KarvoGrovenProcessor::parameterChanged (const juce::String& parameterID, float)
{
    if (parameterID == "genre")
        morphActive = false;

    triggerAsyncUpdate();
}

void KarvoGrovenProcessor::handleAsyncUpdate()
{
    regenerate();
}

//==============================================================================
void KarvoGrovenProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    auto state = parameters.copyState();

    if (! state.isValid())
        return;

    juce::ValueTree variations (variationsType);
    for (int i = 0; i < numDrumElements; ++i)
        variations.setProperty (variationKey (i), kitEngine.getVariation (toElement (i)), nullptr);

    state.removeChild (state.getChildWithName (variationsType), nullptr);
    state.appendChild (variations, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destination);
}

void KarvoGrovenProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data != nullptr && sizeInBytes > 0)
    {
        if (auto xml = getXmlFromBinary (data, sizeInBytes); xml != nullptr && xml->getTagName().equalsIgnoreCase (stateType.toString()))
        {
            parameters.replaceState (juce::ValueTree::fromXml (*xml));

            auto variations = parameters.state.getChildWithName (variationsType);

            if (variations.isValid())
                for (int i = 0; i < numDrumElements; ++i)
                    kitEngine.setVariation (toElement (i), (int) variations.getProperty (variationKey (i), 0));
        }
    }

    // Even rejected bytes end with a fresh pattern from the current parameters.
    regenerate();
}
