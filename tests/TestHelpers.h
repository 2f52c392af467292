#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <initializer_list>
#include <vector>

namespace testing_helpers
{
// A fresh folder under the temporary folder, removed with the object.
struct TempFolder
{
    explicit TempFolder (const char* prefix = "karvo-test")
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (prefix, ""))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    juce::File operator/ (const char* path) const { return folder.getChildFile (path); }

    juce::File folder;
};

// Writes a WAV file whose channels hold the given frames.
inline bool writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels, double rate = 44100.0, int bits = 24)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    const int numChannels = (int) channels.size();
    const int frames = numChannels > 0 ? (int) channels[0].size() : 0;
    juce::AudioBuffer<float> buffer (juce::jmax (1, numChannels), frames);
    buffer.clear();
    for (int c = 0; c < numChannels; ++c)
        buffer.copyFrom (c, 0, channels[(size_t) c].data(), frames);

    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned) juce::jmax (1, numChannels), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

// A WAV file's frames as floats; no channels when it cannot be read.
inline juce::AudioBuffer<float> readWavFile (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> buffer;
    if (reader != nullptr)
    {
        buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    }
    return buffer;
}

// A mono WAV of n frames, all at one level.
inline bool writeConstantWav (const juce::File& file, int frames, float level = 0.5f, double rate = 44100.0)
{
    return writeWav (file, { std::vector<float> ((size_t) frames, level) }, rate);
}
// A kit folder whose six sound folders each hold one constant sample.
inline void writeConstantKit (const juce::File& kitFolder, int frames, float level, double rate)
{
    for (const char* sound : { "Kick", "Snare", "Clap", "Closed Hat", "Open Hat", "Perc" })
        writeConstantWav (kitFolder.getChildFile (sound).getChildFile ("a.wav"), frames, level, rate);
}
} // namespace testing_helpers
