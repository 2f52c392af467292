#include "OfflineRender.h"

#include "MidiExport.h"

#include "DrumLibrary.h"
#include "KitEngine.h"
#include "SoftClip.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
constexpr double defaultRenderRate = 44100.0;
constexpr int wavBitDepth = 24;
// A render's tail: one second at least, more while voices sound, ten at most, then a short fade.
constexpr double maximumTailSeconds = 10.0;
constexpr double endFadeSeconds = 0.01;
constexpr int tailChunk = 4096;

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

// The settings' kit, else the pattern's genre family, else "House", else the library's first.
void selectRenderKit (KitEngine& engine, const GroovePattern& pattern, const RenderSettings& settings)
{
    auto index = engine.indexOfKit (juce::String::fromUTF8 (settings.kitFamily.empty() ? kitFamilyForGenre (pattern.genre)
                                                                                        : settings.kitFamily.c_str()));
    if (index < 0)
        index = engine.indexOfKit ("House");
    engine.selectKit (std::max (0, index));
}
} // namespace

std::array<const float*, 2> channelsToWrite (const juce::AudioBuffer<float>& stereo)
{
    const float* left = stereo.getReadPointer (0);
    return { left, stereo.getNumChannels() > 1 ? stereo.getReadPointer (1) : left };
}

RenderKit renderKitFor (const GroovePattern& pattern, std::shared_ptr<const KitEngine::DecodedLibrary> library, const RenderSettings& settings)
{
    const auto engine = std::make_unique<KitEngine>();
    if (engine->useLibrary (std::move (library), false) <= 0)
        return {};

    selectRenderKit (*engine, pattern, settings);

    RenderKit kit;
    kit.name = engine->kitNames()[engine->getSelectedKit()];
    for (int v = 0; v < numDrumElements && ! kit.playsSamples; ++v)
        kit.playsSamples = engine->variationCount (toElement (v)) > 0;
    return kit;
}

juce::File defaultRenderLibrary()
{
    return findDrumLibrary();
}

int renderLength (const GroovePattern& pattern, double sampleRate, int loops)
{
    const double rate = sampleRate > 0.0 ? sampleRate : defaultRenderRate;
    const double bars = std::max (1, pattern.bars);
    return std::max (1, clampToInt (std::trunc (std::max (1, loops) * bars * 16.0 * samplesPerStep (pattern, rate)) + std::trunc (rate)));
}

std::shared_ptr<const KitEngine::DecodedLibrary> decodeRenderLibrary (const juce::File& libraryRoot)
{
    return KitEngine::decodeLibrary (libraryRoot == juce::File() ? defaultRenderLibrary() : libraryRoot);
}

void renderPattern (const GroovePattern& pattern,
                    double sampleRate,
                    juce::AudioBuffer<float>& output,
                    const std::optional<std::set<DrumElement>>& voiceFilter,
                    const juce::File& libraryRoot,
                    const RenderSettings& settings)
{
    renderPattern (pattern, sampleRate, output, voiceFilter, decodeRenderLibrary (libraryRoot), settings);
}

int renderPatternPass (const GroovePattern& pattern,
                       double sampleRate,
                       std::shared_ptr<const KitEngine::DecodedLibrary> library,
                       const RenderSettings& settings,
                       const RenderPass& pass)
{
    const double rate = sampleRate > 0.0 ? sampleRate : defaultRenderRate;

    // A fresh engine for every render, set up as the live one plays.
    auto engine = std::make_unique<KitEngine>();
    engine->setSampleRate (rate);

    if (engine->useLibrary (std::move (library), false) > 0)
        selectRenderKit (*engine, pattern, settings);

    engine->setTone (settings.tone);
    engine->setPitch (settings.pitch);
    for (int v = 0; v < numDrumElements; ++v)
    {
        engine->setVariation (toElement (v), settings.variations[(size_t) v]);
        engine->setVoiceMix (toElement (v), settings.mix[(size_t) v]);
        if (settings.userSamples[(size_t) v] != nullptr)
            engine->shareUserSample (toElement (v), settings.userSamples[(size_t) v]);
    }
    engine->prepareEnvelopeCurve();

    const double step = samplesPerStep (pattern, rate);
    const int loops = std::max (1, settings.loops);
    const int length = renderLength (pattern, rate, loops);
    const int limit = std::max (length, length + clampToInt (std::trunc ((maximumTailSeconds - 1.0) * rate)));

    // Room for the longest tail at once (growing a buffer copies it); cut to what sounded at
    // the end, which keeps the memory.
    // Without a panned voice both sides are the same, so one channel carries them.
    const bool panned = std::any_of (settings.mix.begin(), settings.mix.end(), [] (const VoiceMix& m) { return m.leftGain() != m.rightGain(); });
    juce::AudioBuffer<float> scratch;
    auto& output = pass.mix != nullptr ? *pass.mix : scratch;
    output.setSize (pass.mix != nullptr ? (panned ? 2 : 1) : 0, pass.mix != nullptr ? limit : 0, false, false, true);
    output.clear();

    std::array<float*, numDrumElements> stems {};
    bool anyStem = false;
    for (int v = 0; v < numDrumElements; ++v)
        if (auto* stem = pass.stems[(size_t) v])
        {
            stem->reset ((size_t) limit);
            stems[(size_t) v] = stem->data();
            anyStem = true;
        }
    float* const* stemOutputs = anyStem ? stems.data() : nullptr;

    // Later passes fall where playback puts them: a loop length on, from the exact frame.
    const double loopLength = std::max (1, pattern.bars) * 16.0 * step;
    std::vector<RenderEvent> events;
    for (int round = 0; round < loops; ++round)
        for (const auto& [voice, hits] : pattern.hits)
        {
            if ((pass.voiceFilter && pass.voiceFilter->count (voice) == 0) || settings.muted.count (voice) > 0)
                continue;

            for (const auto& hit : hits)
            {
                const double exact = (hit.bar * 16.0 + hit.step) * step + hit.offsetMs / 1000.0 * rate;
                const double at = round == 0 ? std::trunc (exact) : std::floor (round * loopLength + exact);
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
            engine->renderVoices (output, cursor, event.position - cursor, stemOutputs);
            cursor = event.position;
        }

        engine->trigger (event.voice, event.note, event.level);
    }

    if (cursor < length)
        engine->renderVoices (output, cursor, length - cursor, stemOutputs);

    // Voices still sounding keep the render going, so it never ends on a cut; past ten seconds
    // of tail whatever still sounds fades out.
    int rendered = length;
    while (engine->activeVoiceCount() > 0 && rendered < limit)
    {
        const int more = std::min (tailChunk, limit - rendered);
        engine->renderVoices (output, rendered, more, stemOutputs);
        rendered += more;
    }

    if (engine->activeVoiceCount() > 0)
    {
        const int fade = std::min (rendered, std::max (1, clampToInt (std::trunc (endFadeSeconds * rate))));
        output.applyGainRamp (rendered - fade, fade, 1.0f, 0.0f);
        for (auto* stem : stems)
            if (stem != nullptr)
                for (int i = 0; i < fade; ++i)
                    stem[rendered - fade + i] *= 1.0f - (float) i / (float) fade;
    }

    if (pass.mix != nullptr)
        output.setSize (output.getNumChannels(), rendered, true, false, true);

    // The output stage after the soft clip, as in playback.
    const float gain = juce::Decibels::decibelsToGain (settings.outputGainDb, -100.0f);
    if (std::abs (gain - 1.0f) > 1.0e-6f)
        output.applyGain (gain);

    return rendered;
}

namespace
{
// Soft clip and output level, skipping the silent stretches that most of a stem is.
void finishSide (const float* signal, float* out, int length, float sideGain, float outputGain)
{
    constexpr int stretch = 1024;
    for (int start = 0; start < length; start += stretch)
    {
        const int count = std::min (stretch, length - start);
        const float* in = signal + start;
        float* to = out + start;
        if (std::all_of (in, in + count, [] (float x) { return x == 0.0f; }))
        {
            if (to != in)
                std::fill (to, to + count, 0.0f);
            continue;
        }
        for (int i = 0; i < count; ++i)
            to[i] = in[i] * sideGain;
        softClipInPlace (to, count);
        if (std::abs (outputGain - 1.0f) > 1.0e-6f)
            juce::FloatVectorOperations::multiply (to, outputGain, count);
    }
}
} // namespace

void StemSignal::reset (size_t count)
{
    samples.reset (count > 0 ? static_cast<float*> (std::calloc (count, sizeof (float))) : nullptr);
    if (samples == nullptr && count > 0)
        throw std::bad_alloc();
    frames = count;
}

StemSides finishStem (StemSignal& signal, int renderedLength, int minimumLength, const VoiceMix& mix, float outputGainDb,
                      std::vector<float>& rightSide)
{
    const int available = std::min ((int) signal.size(), renderedLength);
    int last = available;
    while (last > 0 && signal.data()[last - 1] == 0.0f)
        --last;
    const int length = std::min (available, std::max (std::min (minimumLength, renderedLength), last));

    const float gain = juce::Decibels::decibelsToGain (outputGainDb, -100.0f);
    const float leftGain = mix.leftGain(), rightGain = mix.rightGain();

    // The right side first, while the signal is still whole; the left then takes its place.
    const float* right = signal.data();
    if (rightGain != leftGain)
    {
        rightSide.resize ((size_t) length);
        finishSide (signal.data(), rightSide.data(), length, rightGain, gain);
        right = rightSide.data();
    }
    finishSide (signal.data(), signal.data(), length, leftGain, gain);
    return { length, signal.data(), right };
}

void renderPatternMono (const GroovePattern& pattern,
                        double sampleRate,
                        juce::AudioBuffer<float>& output,
                        const std::optional<std::set<DrumElement>>& voiceFilter,
                        std::shared_ptr<const KitEngine::DecodedLibrary> library,
                        const RenderSettings& settings)
{
    RenderPass pass;
    pass.mix = &output;
    pass.voiceFilter = voiceFilter;
    const int length = renderPatternPass (pattern, sampleRate, std::move (library), settings, pass);

    if (output.getNumChannels() > 1)
    {
        float* left = output.getWritePointer (0);
        const float* right = output.getReadPointer (1);
        for (int i = 0; i < length; ++i)
            left[i] = 0.5f * (left[i] + right[i]);
        output.setSize (1, length, true, false, true);
    }
}

void renderPattern (const GroovePattern& pattern,
                    double sampleRate,
                    juce::AudioBuffer<float>& output,
                    const std::optional<std::set<DrumElement>>& voiceFilter,
                    std::shared_ptr<const KitEngine::DecodedLibrary> library,
                    const RenderSettings& settings)
{
    RenderPass pass;
    pass.mix = &output;
    pass.voiceFilter = voiceFilter;
    const int length = renderPatternPass (pattern, sampleRate, std::move (library), settings, pass);

    if (output.getNumChannels() == 1)
    {
        output.setSize (2, length, true, false, true);
        output.copyFrom (1, 0, output, 0, 0, length);
    }
}

namespace
{
// The integers JUCE's float path hands its WAV writer (clamp to full scale, scale by 2^31 - 1,
// round half to even), four at a time. Only their top 24 bits reach the file, where -1 gives
// the same bytes as JUCE's INT_MIN.
void toFullScaleIntegers (const float* source, int* destination, int count) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    const __m128d low = _mm_set1_pd (-1.0), high = _mm_set1_pd (1.0), scale = _mm_set1_pd (2147483647.0);
    for (; i + 4 <= count; i += 4)
    {
        const __m128 four = _mm_loadu_ps (source + i);
        const __m128d first = _mm_mul_pd (_mm_max_pd (_mm_min_pd (_mm_cvtps_pd (four), high), low), scale);
        const __m128d second = _mm_mul_pd (_mm_max_pd (_mm_min_pd (_mm_cvtps_pd (_mm_movehl_ps (four, four)), high), low), scale);
        _mm_storeu_si128 ((__m128i*) (destination + i), _mm_unpacklo_epi64 (_mm_cvtpd_epi32 (first), _mm_cvtpd_epi32 (second)));
    }
#endif
    for (; i < count; ++i)
    {
        const double value = source[i];
        const double clamped = value < 1.0 ? (value > -1.0 ? value : -1.0) : 1.0;   // NaN becomes 1, as above
        destination[i] = (int) std::nearbyint (clamped * 2147483647.0);
    }
}

// A channel given twice (a mono render written as stereo) is converted once.
bool writeSamples (juce::AudioFormatWriter& writer, const float* const* channels, int numChannels, int numFrames)
{
    constexpr int block = 32768;   // few, large writes: each one is a system call when streaming to a file
    std::vector<int> integers ((size_t) numChannels * block);
    std::vector<const int*> pointers ((size_t) numChannels + 1, nullptr);

    for (int start = 0; start < numFrames; start += block)
    {
        const int count = std::min (block, numFrames - start);
        for (int c = 0; c < numChannels; ++c)
        {
            const int same = (int) (std::find (channels, channels + c, channels[c]) - channels);
            if (same < c)
            {
                pointers[(size_t) c] = pointers[(size_t) same];
                continue;
            }
            int* destination = integers.data() + (size_t) c * block;
            toFullScaleIntegers (channels[c] + start, destination, count);
            pointers[(size_t) c] = destination;
        }

        if (! writer.write (pointers.data(), count))
            return false;
    }

    return true;
}

std::unique_ptr<juce::AudioFormatWriter> createWavWriter (std::unique_ptr<juce::OutputStream>& stream, double sampleRate, int numChannels)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned) numChannels, wavBitDepth, {}, 0));
    if (writer != nullptr)
        stream.release();   // the writer owns it now
    return writer;
}
} // namespace

bool encodeWavInto (const float* const* channels, int numChannels, int numFrames, double sampleRate, juce::MemoryBlock& bytes)
{
    if (numChannels <= 0 || numFrames < 0)
    {
        bytes.reset();
        return false;
    }

    // Sized up front: a growing block would copy megabytes several times.
    bytes.ensureSize (64 + (size_t) numFrames * (size_t) numChannels * (wavBitDepth / 8));

    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
    auto writer = createWavWriter (stream, sampleRate, numChannels);
    if (writer == nullptr)
    {
        bytes.reset();
        return false;
    }

    const bool written = writeSamples (*writer, channels, numChannels, numFrames);
    writer.reset();     // completes the header

    if (! written)
        bytes.reset();

    return written;
}

ExportResult writeWavFileAtomically (const juce::File& target, const float* const* channels, int numChannels, int numFrames, double sampleRate)
{
    if (numChannels <= 0 || numFrames < 0)
        return ExportResult::failure (target, "nothing to write");

    return writeStreamAtomically (target, [&] (std::unique_ptr<juce::FileOutputStream> file)
    {
        auto* out = file.get();
        const auto written = out->getFile();
        std::unique_ptr<juce::OutputStream> stream (std::move (file));
        auto writer = createWavWriter (stream, sampleRate, numChannels);
        if (writer == nullptr)
            return false;

        // The header is complete after flush; the file must end where the data did.
        const bool complete = writeSamples (*writer, channels, numChannels, numFrames) && writer->flush() && out->getStatus().wasOk();
        const auto length = out->getPosition();
        writer.reset();
        return complete && written.getSize() == length;
    });
}

bool encodeWavInto (const juce::AudioBuffer<float>& buffer, double sampleRate, juce::MemoryBlock& bytes)
{
    return encodeWavInto (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), buffer.getNumSamples(), sampleRate, bytes);
}

ExportResult renderPatternToWavFile (const juce::File& target,
                                     const GroovePattern& pattern,
                                     double sampleRate,
                                     const std::optional<std::set<DrumElement>>& voiceFilter,
                                     std::shared_ptr<const KitEngine::DecodedLibrary> library,
                                     juce::AudioBuffer<float>& scratch,
                                     const RenderSettings& settings)
{
    const double rate = sampleRate > 0.0 ? sampleRate : defaultRenderRate;
    RenderPass pass;
    pass.mix = &scratch;
    pass.voiceFilter = voiceFilter;
    renderPatternPass (pattern, rate, std::move (library), settings, pass);
    return writeWavFileAtomically (target, channelsToWrite (scratch).data(), 2, scratch.getNumSamples(), rate);
}

juce::MemoryBlock renderPatternToWav (const GroovePattern& pattern,
                                      double sampleRate,
                                      const std::optional<std::set<DrumElement>>& voiceFilter,
                                      const juce::File& libraryRoot,
                                      const RenderSettings& settings)
{
    const double rate = sampleRate > 0.0 ? sampleRate : defaultRenderRate;
    juce::AudioBuffer<float> stereo;
    RenderPass pass;
    pass.mix = &stereo;
    pass.voiceFilter = voiceFilter;
    renderPatternPass (pattern, rate, decodeRenderLibrary (libraryRoot), settings, pass);
    juce::MemoryBlock bytes;
    encodeWavInto (channelsToWrite (stereo).data(), 2, stereo.getNumSamples(), rate, bytes);
    return bytes;
}

juce::MemoryBlock encodeWav (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    juce::MemoryBlock bytes;
    encodeWavInto (buffer, sampleRate, bytes);
    return bytes;
}

juce::MemoryBlock renderElementToWav (const GroovePattern& pattern, DrumElement voice, double sampleRate, const juce::File& libraryRoot,
                                      const RenderSettings& settings)
{
    const double rate = sampleRate > 0.0 ? sampleRate : defaultRenderRate;
    if (toIndex (voice) < 0 || toIndex (voice) >= numDrumElements)
        return {};

    auto playing = settings;
    playing.muted.erase (voice);

    StemSignal signal;
    std::vector<float> right;
    RenderPass pass;
    pass.stems[(size_t) toIndex (voice)] = &signal;
    const int rendered = renderPatternPass (pattern, rate, decodeRenderLibrary (libraryRoot), playing, pass);

    const auto stem = finishStem (signal, rendered, renderLength (pattern, rate, playing.loops), playing.mix[(size_t) toIndex (voice)],
                                  playing.outputGainDb, right);
    const float* const sides[] { stem.left, stem.right };
    juce::MemoryBlock bytes;
    encodeWavInto (sides, 2, stem.length, rate, bytes);
    return bytes;
}
