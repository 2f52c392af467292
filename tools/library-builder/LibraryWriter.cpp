/*
 * Encodes each drum sample as a WAV in memory and hands the bytes to writeFileAtomically, one file
 * per sample. Both public functions refuse a root that is a file, then pass folders to
 * writeFolder, which keeps the file count and error text in the shared result. The default library
 * arrives folder by folder through a callback, the other from a vector. The first failed file ends
 * the writing in both, leaving written false and the earlier files in place.
 */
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

    // The writer owns the stream from here and will delete it. A failed creation takes no
    // ownership, so the release has to wait until after the null check.
    stream.release();
    if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
        return {};

    // Destroying the writer completes the WAV header and flushes the stream into bytes, so it must
    // happen before they are returned.
    writer.reset();
    return bytes;
}
} // namespace

namespace
{
LibraryWriteResult checkRoot (const juce::File& root)
{
    LibraryWriteResult result;
    if (root.existsAsFile())
        result.error = root.getFullPathName() + " is a file, not a folder";
    return result;
}

// Writes one folder's files; false (with the reason in result) when one cannot be written.
bool writeFolder (const juce::File& root, const drumlib::SoundFolder& sound, LibraryWriteResult& result)
{
    const auto folder = root.getChildFile (juce::String (sound.kit)).getChildFile (juce::String (sound.sound));

    for (const auto& sample : sound.samples)
    {
        const auto written = writeFileAtomically (folder.getChildFile (juce::String (sample.fileName)), encodeMono24 (sample));

        if (! written.written)
        {
            result.error = written.error;
            return false;
        }

        ++result.files;
    }

    return true;
}
} // namespace

LibraryWriteResult writeDefaultDrumLibrary (const juce::File& root, const std::function<void (int, int)>& progress)
{
    auto result = checkRoot (root);
    if (result.error.isNotEmpty())
        return result;

    const int total = (int) (drumlib::kitFamilies().size() * drumlib::soundFolders().size());
    int done = 0;
    bool failed = false;

    // Folders are written in library order as the synthesis hands them over, so the whole
    // library is never in memory at once.
    drumlib::synthesizeLibrary ([&] (drumlib::SoundFolder&& folder)
    {
        // The callback has no way to stop the synthesis, so after a failure the remaining folders
        // are dropped unwritten and the first error is kept.
        if (failed || ! writeFolder (root, folder, result))
        {
            failed = true;
            return;
        }

        if (progress)
            progress (++done, total);
    });

    result.written = ! failed;
    return result;
}

LibraryWriteResult writeDrumLibrary (const juce::File& root, const std::vector<drumlib::SoundFolder>& library,
                                     const std::function<void (int, int)>& progress)
{
    auto result = checkRoot (root);
    if (result.error.isNotEmpty())
        return result;

    int done = 0;
    for (const auto& folder : library)
    {
        if (! writeFolder (root, folder, result))
            return result;

        if (progress)
            progress (++done, (int) library.size());
    }

    result.written = true;
    return result;
}
