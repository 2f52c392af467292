#include "KitEngine.h"
#include "PluginProcessor.h"

#include <cstdint>
#include <unistd.h>

// Any file that might sit in a drum library or be dropped on a lane, decoded the way both do.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Made once and never destroyed: the process ends without tearing JUCE down mid-run.
    static auto* juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    static auto& processor = *new KarvoGrovenProcessor();
    juce::ignoreUnused (juceRuntime);
    static juce::AudioFormatManager& formats = []() -> juce::AudioFormatManager&
    {
        static juce::AudioFormatManager manager;
        manager.registerBasicFormats();
        return manager;
    }();

    // The first byte picks the extension, so every format's reader is tried first in turn.
    static const char* extensions[] { ".wav", ".aif", ".flac", ".ogg" };
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("karvo-fuzz-" + juce::String ((int) getpid()))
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
