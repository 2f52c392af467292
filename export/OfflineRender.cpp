#include "OfflineRender.h"

#include "DrumLibrary.h"
#include "KitEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>

namespace
{
constexpr double defaultRenderRate = 44100.0;
constexpr int wavBitDepth = 24;

struct RenderEvent
{
    float level;
    int note;
    DrumElement voice;
    int position;
};

double samplesPerStep (const GroovePattern& pattern, double rate)
{
    return 60.0 / std::max (pattern.tempo, 1.0) * 0.25 * rate;
}

int clampToInt (double value)
{
    return (int) std::clamp (value, 0.0, (double) std::numeric_limits<int>::max() / 2);
}
} // namespace

juce::File defaultRenderLibrary()
{
    return findDrumLibrary();
}

int renderLength (const GroovePattern& pattern, double sampleRate)
{
    const double rate = sampleRate > 0.0 ? sampleRate : defaultRenderRate;
    const double bars = std::max (1, pattern.bars);
    return std::max (1, clampToInt (std::trunc (bars * 16.0 * samplesPerStep (pattern, rate)) + std::trunc (rate)));
}

std::shared_ptr<const KitEngine::DecodedLibrary> decodeRenderLibrary (const juce::File& libraryRoot)
{
    return KitEngine::decodeLibrary (libraryRoot == juce::File() ? defaultRenderLibrary() : libraryRoot);
}

void renderPattern (const GroovePattern& pattern,
                    double sampleRate,
                    juce::AudioBuffer<float>& output,
                    const std::optional<std::set<DrumElement>>& voiceFilter,
                    const juce::File& libraryRoot)
{
    renderPattern (pattern, sampleRate, output, voiceFilter, decodeRenderLibrary (libraryRoot));
}

void renderPattern (const GroovePattern& pattern,
                    double sampleRate,
                    juce::AudioBuffer<float>& output,
                    const std::optional<std::set<DrumElement>>& voiceFilter,
                    std::shared_ptr<const KitEngine::DecodedLibrary> library)
{
    const double rate = sampleRate > 0.0 ? sampleRate : defaultRenderRate;

    // A fresh engine for every render: Clean tone, no pitch, first variations, no user samples.
    auto engine = std::make_unique<KitEngine>();
    engine->setSampleRate (rate);

    if (engine->useLibrary (std::move (library)) > 0)
    {
        auto index = engine->indexOfKit (kitFamilyForGenre (pattern.genre));
        if (index < 0)
            index = engine->indexOfKit ("House");
        if (index >= 0)
            engine->selectKit (index);
    }

    const double step = samplesPerStep (pattern, rate);
    const int length = renderLength (pattern, rate);
    output.setSize (2, length);
    output.clear();

    std::vector<RenderEvent> events;
    for (const auto& [voice, hits] : pattern.hits)
    {
        if (voiceFilter && voiceFilter->count (voice) == 0)
            continue;

        for (const auto& hit : hits)
        {
            const double at = std::trunc ((hit.bar * 16.0 + hit.step) * step + hit.offsetMs / 1000.0 * rate);
            events.push_back ({ (float) hit.velocity / 127.0f, hit.note, voice, at > 0.0 ? clampToInt (at) : 0 });
        }
    }

    // Stable, so equal positions start in pattern order and two renders are identical.
    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.position < b.position; });

    int cursor = 0;
    for (const auto& event : events)
    {
        if (cursor < event.position && event.position < length)
        {
            engine->renderVoices (output, cursor, event.position - cursor);
            cursor = event.position;
        }

        engine->trigger (event.voice, event.note, event.level);
    }

    if (cursor < length)
        engine->renderVoices (output, cursor, length - cursor);
}

bool encodeWavInto (const juce::AudioBuffer<float>& buffer, double sampleRate, juce::MemoryBlock& bytes)
{
    // Sized up front: a growing block would copy megabytes several times.
    bytes.ensureSize (64 + (size_t) buffer.getNumSamples() * (size_t) buffer.getNumChannels() * (wavBitDepth / 8));

    auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned) buffer.getNumChannels(),
                                                                          wavBitDepth, {}, 0));
    if (writer == nullptr)
    {
        bytes.reset();
        return false;
    }

    stream.release();   // the writer owns it now
    const bool written = writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    writer.reset();     // completes the header

    if (! written)
        bytes.reset();

    return written;
}

juce::MemoryBlock encodeWav (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    juce::MemoryBlock bytes;
    encodeWavInto (buffer, sampleRate, bytes);
    return bytes;
}

juce::MemoryBlock renderElementToWav (const GroovePattern& pattern, DrumElement voice, double sampleRate, const juce::File& libraryRoot)
{
    juce::AudioBuffer<float> buffer;
    renderPattern (pattern, sampleRate, buffer, std::set<DrumElement> { voice }, libraryRoot);
    return encodeWav (buffer, sampleRate);
}
