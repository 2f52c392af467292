#include "KitExport.h"

#include "OfflineRender.h"

namespace
{
constexpr double kitSampleRate = 44100.0;
} // namespace

KitExportResult exportKitToFolder (const GroovePattern& pattern,
                                   const juce::MemoryBlock& patternMidi,
                                   const juce::File& folder,
                                   const juce::File& libraryRoot,
                                   const std::function<void (int, int)>& progress)
{
    KitExportResult result;
    result.folder = folder;

    if (folder == juce::File())
    {
        result.error = "no folder to write the kit into";
        return result;
    }

    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
    {
        result.error = "cannot create the folder " + folder.getFullPathName();
        return result;
    }

    std::vector<DrumElement> voices;
    for (const auto& [voice, hits] : pattern.hits)
        if (! hits.empty())
            voices.push_back (voice);

    const int total = 2 + (int) voices.size();
    int done = 0;

    const auto write = [&] (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto written = writeFileAtomically (folder.getChildFile (name), bytes);

        if (written.written)
            result.files.add (name);
        else if (result.error.isEmpty())
            result.error = written.error;

        if (progress)
            progress (++done, total);
    };

    juce::AudioBuffer<float> mix;
    renderPattern (pattern, kitSampleRate, mix, std::nullopt, libraryRoot);
    write ("MIX.wav", encodeWav (mix, kitSampleRate));
    write ("pattern.mid", patternMidi);

    for (auto voice : voices)
        write (juce::String (elementName (voice)) + ".wav", renderElementToWav (pattern, voice, kitSampleRate, libraryRoot));

    result.written = result.error.isEmpty();
    return result;
}
