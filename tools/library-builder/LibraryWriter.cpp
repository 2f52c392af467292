#include "LibraryWriter.h"

#include "DrumSynth.h"
#include "MidiExport.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
juce::MemoryBlock encodeMono24 (const drumlib::DrumSample& sample)
{
    juce::AudioBuffer<float> buffer (1, (int) sample.samples.size());
    buffer.copyFrom (0, 0, sample.samples.data(), buffer.getNumSamples());

    juce::MemoryBlock bytes;
    auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sample.sampleRate, 1, 24, {}, 0));

    if (writer == nullptr)
        return {};

    stream.release();
    if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
        return {};

    writer.reset();
    return bytes;
}
} // namespace

LibraryWriteResult writeDefaultDrumLibrary (const juce::File& root, const std::function<void (int, int)>& progress)
{
    LibraryWriteResult result;

    if (root.existsAsFile())
    {
        result.error = root.getFullPathName() + " is a file, not a folder";
        return result;
    }

    const auto& kits = drumlib::kitFamilies();
    const auto& sounds = drumlib::soundFolders();
    const int total = (int) (kits.size() * sounds.size());
    int done = 0;

    for (const auto& kit : kits)
    {
        for (const auto& sound : sounds)
        {
            const auto folder = root.getChildFile (juce::String (kit)).getChildFile (juce::String (sound));

            for (const auto& sample : drumlib::synthesizeSoundFolder (kit, sound))
            {
                const auto written = writeFileAtomically (folder.getChildFile (juce::String (sample.fileName)), encodeMono24 (sample));

                if (! written.written)
                {
                    result.error = written.error;
                    return result;
                }

                ++result.files;
            }

            if (progress)
                progress (++done, total);
        }
    }

    result.written = true;
    return result;
}
