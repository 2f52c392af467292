#include "KitEngine.h"
#include "PluginProcessor.h"

#include <cstdint>

// Any file that might sit in a drum library or be dropped on a lane, decoded the way both do.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static juce::ScopedJuceInitialiser_GUI juce;
    static KarvoGrovenProcessor processor;
    static juce::AudioFormatManager& formats = []() -> juce::AudioFormatManager&
    {
        static juce::AudioFormatManager manager;
        manager.registerBasicFormats();
        return manager;
    }();

    // The first byte picks the extension, so every format's reader is tried first in turn.
    static const char* extensions[] { ".wav", ".aif", ".flac", ".ogg" };
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("karvo-fuzz-" + juce::String (juce::Process::getCurrentProcessId()))
                          .withFileExtension (size > 0 ? extensions[data[0] % 4] : ".wav");
    file.replaceWithData (data, size);

    if (auto sample = KitEngine::loadKitSample (formats, file))
        if (sample->getLength() > 0)
            juce::ignoreUnused (sample->getData()[sample->getLength() - 1]);

    processor.loadUserSample (DrumElement::Snare, file);
    processor.releaseUnusedSamples();
    file.deleteFile();
    return 0;
}
