#include "OfflineRender.h"

#include "MidiExport.h"

#include "DrumLibrary.h"
#include "KitEngine.h"
#include "SoftClip.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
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
// What a WAV file is written in at a time: fewer, larger writes cost the file system less.
constexpr size_t fileBufferBytes = 256 * 1024;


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
    const auto engine = std::make_unique<KitEngine> (KitEngine::Use::offline);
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

std::shared_ptr<const KitEngine::DecodedLibrary> renderLibraryFor (const juce::File& libraryRoot, const RenderSettings& settings)
{
    // Reading the library's folders again costs milliseconds; what plays is already decoded.
    return settings.library != nullptr ? settings.library : decodeRenderLibrary (libraryRoot);
}

std::shared_ptr<const KitEngine::DecodedLibrary> decodeRenderLibrary (const juce::File& libraryRoot)
{
    return KitEngine::decodeLibrary (libraryRoot == juce::File() ? defaultRenderLibrary() : libraryRoot);
}

std::shared_ptr<const KitEngine::DecodedLibrary> decodeRenderLibrary (const juce::File& libraryRoot, const GroovePattern& pattern,
                                                                     const RenderSettings& settings)
{
    // The voices that sound, each up to the sample it plays; a user's sample needs nothing of the kit.
    std::array<int, numDrumElements> places {};
    for (const auto& [voice, hits] : pattern.hits)
    {
        const int v = toIndex (voice);
        if (v < 0 || v >= numDrumElements || hits.empty() || settings.muted.count (voice) > 0 || settings.userSamples[(size_t) v] != nullptr)
            continue;
        places[(size_t) v] = juce::jlimit (0, KitEngine::maxVariations - 1, settings.variations[(size_t) v]) + 1;
    }

    const juce::StringArray candidates { juce::String::fromUTF8 (settings.kitFamily.empty() ? kitFamilyForGenre (pattern.genre)
                                                                                            : settings.kitFamily.c_str()),
                                         "House" };
    return KitEngine::decodeKitFor (libraryRoot == juce::File() ? defaultRenderLibrary() : libraryRoot, candidates, places);
}

void renderPattern (const GroovePattern& pattern,
                    double sampleRate,
                    juce::AudioBuffer<float>& output,
                    const std::optional<std::set<DrumElement>>& voiceFilter,
                    const juce::File& libraryRoot,
                    const RenderSettings& settings)
{
    renderPattern (pattern, sampleRate, output, voiceFilter, renderLibraryFor (libraryRoot, settings), settings);
}

PatternRenderer::PatternRenderer (const GroovePattern& pattern,
                                  double sampleRate,
                                  std::shared_ptr<const KitEngine::DecodedLibrary> library,
                                  const RenderSettings& settings,
                                  const std::optional<std::set<DrumElement>>& voiceFilter)
    : engine (std::make_unique<KitEngine> (KitEngine::Use::offline))
{
    const double rate = sampleRate > 0.0 ? sampleRate : defaultRenderRate;

    // A fresh engine for every render, set up as the live one plays.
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
    // The tuned notes transposed ahead, as the live engine has them.
    engine->planNotes (pattern, settings.pitch);
    engine->prepareEnvelopeCurve();

    channels = std::any_of (settings.mix.begin(), settings.mix.end(), [] (const VoiceMix& m) { return m.leftGain() != m.rightGain(); }) ? 2 : 1;
    outputGain = juce::Decibels::decibelsToGain (settings.outputGainDb, -100.0f);

    const double step = samplesPerStep (pattern, rate);
    const int loops = std::max (1, settings.loops);
    length = renderLength (pattern, rate, loops);
    limit = std::max (length, length + clampToInt (std::trunc ((maximumTailSeconds - 1.0) * rate)));
    fadeLength = std::min (limit, std::max (1, clampToInt (std::trunc (endFadeSeconds * rate))));
    tailChunkEnd = length;

    // Later passes fall where playback puts them: a loop length on, from the exact frame.
    const double loopLength = std::max (1, pattern.bars) * 16.0 * step;
    for (int round = 0; round < loops; ++round)
        for (const auto& [voice, hits] : pattern.hits)
        {
            if ((voiceFilter && voiceFilter->count (voice) == 0) || settings.muted.count (voice) > 0)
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
}

PatternRenderer::~PatternRenderer() = default;

int PatternRenderer::renderNext (juce::AudioBuffer<float>& mix, float* const* stems, int destination, int maxFrames)
{
    if (finished || maxFrames <= 0)
        return 0;

    const int blockStart = cursor;
    const int blockEnd = (int) std::min ((juce::int64) cursor + maxFrames, (juce::int64) limit);
    const auto into = [&] (int frame) { return destination + frame - blockStart; };
    // Renders up to a frame; never back.
    const auto render = [&] (int until)
    {
        if (until <= cursor)
            return;
        engine->renderVoices (mix, into (cursor), until - cursor, stems);
        cursor = until;
    };

    // Each channel and stem of the block starts silent: the engine adds to them.
    const int capacity = blockEnd - blockStart;
    for (int c = 0; c < mix.getNumChannels(); ++c)
        juce::FloatVectorOperations::clear (mix.getWritePointer (c, destination), capacity);
    if (stems != nullptr)
        for (int v = 0; v < numDrumElements; ++v)
            if (stems[v] != nullptr)
                std::fill (stems[v] + destination, stems[v] + destination + capacity, 0.0f);

    // Hits start at their frames; one past the pattern's end starts where the render stands, as
    // it always has.
    while (nextEvent < events.size())
    {
        const auto& event = events[nextEvent];
        const int at = event.position < length && event.position > cursor ? event.position : cursor;
        if (at >= blockEnd)
        {
            render (blockEnd);
            break;
        }
        render (at);
        engine->trigger (event.voice, event.note, event.level);
        ++nextEvent;
    }

    if (nextEvent >= events.size())
    {
        render (std::min (length, blockEnd));

        // Voices still sounding keep the render going, a chunk at a time, so it never ends on a
        // cut; whatever still sounds when the ten seconds of tail run out fades over the last
        // frames. A block that does not reach the end stops before them, so the fade is whole.
        const int fadeStart = limit - fadeLength;
        while (cursor >= length && cursor < blockEnd)
        {
            if (cursor == tailChunkEnd)
            {
                if (engine->activeVoiceCount() == 0)
                {
                    finished = true;
                    break;
                }
                tailChunkEnd = std::min (cursor + tailChunk, limit);
            }

            int until = std::min (tailChunkEnd, blockEnd);
            if (cursor < fadeStart && blockEnd < limit)
                until = std::min (until, fadeStart);
            if (until == cursor)
                break;   // the block ends where the fade starts
            render (until);
        }

        if (cursor >= limit && ! finished)
        {
            if (engine->activeVoiceCount() > 0 && fadeStart >= blockStart)
            {
                for (int c = 0; c < mix.getNumChannels(); ++c)
                    mix.applyGainRamp (c, into (fadeStart), fadeLength, 1.0f, 0.0f);
                if (stems != nullptr)
                    for (int v = 0; v < numDrumElements; ++v)
                        if (stems[v] != nullptr)
                            for (int i = 0; i < fadeLength; ++i)
                                stems[v][into (fadeStart) + i] *= 1.0f - (float) i / (float) fadeLength;
            }
            finished = true;
        }
    }

    const int rendered = cursor - blockStart;

    // The output stage after the soft clip, as in playback.
    if (std::abs (outputGain - 1.0f) > 1.0e-6f)
        for (int c = 0; c < mix.getNumChannels(); ++c)
            juce::FloatVectorOperations::multiply (mix.getWritePointer (c, destination), outputGain, rendered);

    return rendered;
}

namespace
{
// The whole mix of one performance at once: one channel while no voice is panned, else two.
// Room for the longest tail is made at once (growing a buffer copies it) and cut to what
// sounded at the end, which keeps the memory.
int renderMix (const GroovePattern& pattern,
               double sampleRate,
               juce::AudioBuffer<float>& output,
               const std::optional<std::set<DrumElement>>& voiceFilter,
               std::shared_ptr<const KitEngine::DecodedLibrary> library,
               const RenderSettings& settings)
{
    PatternRenderer renderer (pattern, sampleRate, std::move (library), settings, voiceFilter);
    const int limit = renderer.maximumLength();
    output.setSize (renderer.mixChannels(), limit, false, false, true);

    int rendered = 0;
    for (int more = 0; (more = renderer.renderNext (output, nullptr, rendered, limit - rendered)) > 0;)
        rendered += more;

    output.setSize (output.getNumChannels(), rendered, true, false, true);
    return rendered;
}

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

std::array<const float*, 2> finishStemBlock (const float* signal, int frames, const VoiceMix& mix, float outputGainDb, float* left, float* right)
{
    const float gain = juce::Decibels::decibelsToGain (outputGainDb, -100.0f);
    finishSide (signal, left, frames, mix.leftGain(), gain);
    if (mix.rightGain() == mix.leftGain())
        return { left, left };
    finishSide (signal, right, frames, mix.rightGain(), gain);
    return { left, right };
}

void renderPatternMono (const GroovePattern& pattern,
                        double sampleRate,
                        juce::AudioBuffer<float>& output,
                        const std::optional<std::set<DrumElement>>& voiceFilter,
                        std::shared_ptr<const KitEngine::DecodedLibrary> library,
                        const RenderSettings& settings)
{
    const int length = renderMix (pattern, sampleRate, output, voiceFilter, std::move (library), settings);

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
    const int length = renderMix (pattern, sampleRate, output, voiceFilter, std::move (library), settings);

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

#if KARVO_SOFT_CLIP_AVX2
// Frames of one or two channels straight from floats to packed 24-bit bytes, four at a time, with
// toFullScaleIntegers' arithmetic (so the same bytes): a stereo frame's left sample is converted
// once when both sides are the same signal, and a null side is silence. Each store writes four
// bytes past the frames it packs, which the next overwrites; returns the frames packed.
__attribute__ ((target ("avx2"))) int packFrames24Avx2 (const float* left, const float* right, int channels, uint8_t* to, int count) noexcept
{
    const __m256d low = _mm256_set1_pd (-1.0), high = _mm256_set1_pd (1.0), scale = _mm256_set1_pd (2147483647.0);
    const auto convert = [&] (const float* source) __attribute__ ((target ("avx2")))
    {
        if (source == nullptr)
            return _mm_setzero_si128();
        const __m256d values = _mm256_cvtps_pd (_mm_loadu_ps (source));
        return _mm256_cvtpd_epi32 (_mm256_mul_pd (_mm256_max_pd (_mm256_min_pd (values, high), low), scale));
    };
    // Bytes 1..3 of each 32-bit integer: its top 24 bits, little-endian.
    const __m128i top24 = _mm_setr_epi8 (1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);

    int i = 0;
    if (channels == 1)
    {
        for (; i + 4 <= count; i += 4, to += 12)
            _mm_storeu_si128 ((__m128i*) to, _mm_shuffle_epi8 (convert (left != nullptr ? left + i : nullptr), top24));
        return i;
    }

    for (; i + 4 <= count; i += 4, to += 24)
    {
        const __m128i l = convert (left != nullptr ? left + i : nullptr);
        const __m128i r = right == left ? l : convert (right != nullptr ? right + i : nullptr);
        _mm_storeu_si128 ((__m128i*) to, _mm_shuffle_epi8 (_mm_unpacklo_epi32 (l, r), top24));
        _mm_storeu_si128 ((__m128i*) (to + 12), _mm_shuffle_epi8 (_mm_unpackhi_epi32 (l, r), top24));
    }
    return i;
}
#endif

// The framework's WAV header for 24-bit PCM at this rate and channel count: what its writer puts
// before no samples. Its RIFF and data sizes are filled in for the samples that follow.
juce::MemoryBlock emptyWavHeader (double sampleRate, int numChannels)
{
    juce::MemoryBlock header;
    {
        juce::WavAudioFormat wav;
        auto* stream = new juce::MemoryOutputStream (header, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, sampleRate, (unsigned) numChannels, wavBitDepth, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            return {};
        }
    }
    return header;
}
} // namespace

// 24-bit WAV with the framework's own header and its sample layout (the top 24 bits of each
// full-scale integer, little-endian, frames interleaved), packed here: the framework's
// per-sample conversion was most of what writing a kit cost.
class Wav24Writer
{
public:
    // bufferBytes: how much is packed before it goes to the stream (a file takes a few large
    // writes for less than many small ones); a memory stream needs none.
    Wav24Writer (juce::OutputStream& stream, double sampleRate, int numChannels, size_t bufferBytes = 0)
        : out (stream), channels (numChannels), header (emptyWavHeader (sampleRate, numChannels)), start (stream.getPosition()),
          flushBytes (bufferBytes)
    {
        ok = channels > 0 && channels <= maximumChannels && header.getSize() >= 12 && out.write (header.getData(), header.getSize());
    }

    // A channel given twice is converted once; a null channel is silence.
    bool write (const float* const* sources, int numFrames)
    {
        if (numFrames <= 0)
            return ok;

        const bool silence = std::all_of (sources, sources + channels, [] (const float* p) { return p == nullptr; });
        for (int done = 0; ok && done < numFrames; done += chunk)
        {
            const int count = std::min (chunk, numFrames - done);
            if (silence)
            {
                const auto zeroBytes = (size_t) count * (size_t) channels * 3;
                std::fill (bytes.get() + filled, bytes.get() + filled + zeroBytes, (uint8_t) 0);
                filled += zeroBytes;
            }
            else
            {
                std::array<const float*, maximumChannels> from {};
                for (int c = 0; c < channels; ++c)
                    from[(size_t) c] = sources[c] != nullptr ? sources[c] + done : nullptr;
                filled += pack (from.data(), count, bytes.get() + filled);
            }
            frames += count;
            if (filled >= flushBytes)
                flush();
        }
        return ok;
    }

    // Fills in the sizes; the stream then stands at the end of the file.
    bool finish()
    {
        flush();
        const auto dataBytes = frames * channels * 3;
        if (! ok || dataBytes + (juce::int64) header.getSize() > (juce::int64) std::numeric_limits<uint32_t>::max())
            return false;

        // An odd data chunk is followed by a pad byte, which the RIFF size counts.
        const int pad = (int) (dataBytes & 1);
        if (pad != 0 && ! out.writeByte (0))
            return false;

        const auto end = out.getPosition();
        auto* sizes = static_cast<uint8_t*> (header.getData());
        const auto riffSize = (uint32_t) ((juce::int64) header.getSize() + dataBytes + pad - 8);
        const auto dataSize = (uint32_t) dataBytes;
        std::memcpy (sizes + 4, &riffSize, 4);
        std::memcpy (sizes + header.getSize() - 4, &dataSize, 4);
        return out.setPosition (start) && out.write (header.getData(), header.getSize()) && out.setPosition (end);
    }

    // Silence by moving past it: a file leaves the gap unwritten (no disk blocks where whole
    // ones are skipped), and it reads back as zeros. Only for streams that can seek past their end.
    bool skip (juce::int64 numFrames)
    {
        flush();
        if (ok && numFrames > 0)
        {
            ok = out.setPosition (out.getPosition() + numFrames * channels * 3);
            frames += numFrames;
        }
        return ok;
    }

    juce::int64 framesWritten() const noexcept { return frames; }

private:
    void flush()
    {
        ok = ok && (filled == 0 || out.write (bytes.get(), filled));
        filled = 0;
    }

    // Up to a chunk of frames into bytes; returns the bytes packed.
    size_t pack (const float* const* sources, int count, uint8_t* to)
    {
        int vectorFrames = 0;
#if KARVO_SOFT_CLIP_AVX2
        if (channels <= 2 && cpuHasAvx2)
            vectorFrames = packFrames24Avx2 (sources[0], sources[channels - 1], channels, to, count);
        if (vectorFrames == count)
            return (size_t) count * (size_t) channels * 3;
#endif
        const auto vectorBytes = (size_t) vectorFrames * (size_t) channels * 3;
        std::array<const float*, maximumChannels> rest {};
        for (int c = 0; c < channels; ++c)
            rest[(size_t) c] = sources[c] != nullptr ? sources[c] + vectorFrames : nullptr;
        return vectorBytes + packEach (rest.data(), count - vectorFrames, to + vectorBytes);
    }

    // Any channel count: each channel converted once, then interleaved.
    size_t packEach (const float* const* sources, int count, uint8_t* to)
    {
        std::array<const int*, maximumChannels> converted {};
        for (int c = 0; c < channels; ++c)
        {
            const int same = (int) (std::find (sources, sources + c, sources[c]) - sources);
            if (same < c)
            {
                converted[(size_t) c] = converted[(size_t) same];
                continue;
            }
            int* destination = integers.get() + (size_t) c * chunk;
            if (sources[c] == nullptr)
                std::fill (destination, destination + count, 0);
            else
                toFullScaleIntegers (sources[c], destination, count);
            converted[(size_t) c] = destination;
        }

        // More bytes stored than kept: each store's top bytes are overwritten by the next,
        // and the block has bytes to spare for the last.
        uint8_t* const first = to;
        if (channels == 2)
        {
            const int* left = converted[0];
            const int* right = converted[1];
            for (int i = 0; i < count; ++i)
            {
                const auto frame = (uint64_t) ((uint32_t) (left[i] >> 8) & 0xffffffu) | ((uint64_t) ((uint32_t) (right[i] >> 8) & 0xffffffu) << 24);
                std::memcpy (to, &frame, sizeof (frame));
                to += 6;
            }
        }
        else
        {
            for (int i = 0; i < count; ++i)
                for (int c = 0; c < channels; ++c)
                {
                    const auto packed = (uint32_t) (converted[(size_t) c][i] >> 8);
                    std::memcpy (to, &packed, sizeof (packed));
                    to += 3;
                }
        }
        return (size_t) (to - first);
    }

    static constexpr int chunk = 8192;
    static constexpr int maximumChannels = 8;

    juce::OutputStream& out;
    int channels;
    juce::MemoryBlock header;
    juce::int64 start, frames = 0;
    size_t flushBytes;
    bool ok = false;
    // Scratch for a chunk and the bytes not yet written, left uninitialised: a kit export holds a
    // dozen of these at once.
    std::unique_ptr<int[]> integers = std::make_unique_for_overwrite<int[]> ((size_t) std::clamp (channels, 1, maximumChannels) * chunk);
    std::unique_ptr<uint8_t[]> bytes = std::make_unique_for_overwrite<uint8_t[]> (flushBytes + (size_t) std::clamp (channels, 1, maximumChannels) * chunk * 3 + 8);
    size_t filled = 0;   // bytes packed and not yet handed to the stream
};

bool encodeWavInto (const float* const* channels, int numChannels, int numFrames, double sampleRate, juce::MemoryBlock& bytes)
{
    bytes.reset();
    if (numChannels <= 0 || numFrames < 0)
        return false;

    // Sized up front: a growing block would copy megabytes several times.
    bytes.ensureSize (128 + (size_t) numFrames * (size_t) numChannels * (wavBitDepth / 8));
    juce::MemoryOutputStream stream (bytes, false);
    Wav24Writer writer (stream, sampleRate, numChannels);
    const bool written = writer.write (channels, numFrames) && writer.finish();
    stream.flush();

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
        Wav24Writer writer (*file, sampleRate, numChannels, fileBufferBytes);
        // The file must end where the data did.
        const bool complete = writer.write (channels, numFrames) && writer.finish() && file->getStatus().wasOk();
        const auto length = file->getPosition();
        const auto written = file->getFile();
        file.reset();
        return complete && written.getSize() == length;
    });
}

WavFileStream::WavFileStream (const juce::File& targetFile, double sampleRate)
    : target (targetFile)
{
    if (target == juce::File() || target.isDirectory() || ! target.getParentDirectory().isDirectory())
    {
        error = "cannot write " + target.getFullPathName();
        return;
    }

    // The writer gathers the bytes, so the file stream itself is unbuffered and every write to it
    // reports a failure; into a hidden file that only a complete file leaves.
    temporary = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
    out = std::make_unique<juce::FileOutputStream> (temporary->getFile(), 0);
    if (out->openedOk())
        writer = std::make_unique<Wav24Writer> (*out, sampleRate, 2, fileBufferBytes);
    if (writer == nullptr || ! writer->write (nullptr, 0))
        error = "cannot write " + target.getFullPathName();
}

WavFileStream::~WavFileStream() = default;

bool WavFileStream::writeFrames (const float* left, const float* right, int frames)
{
    if (! error.isEmpty() || frames <= 0)
        return error.isEmpty();

    const float* const sides[] { left, right };
    if (! writer->write (sides, frames))
        error = "cannot write " + target.getFullPathName();
    return error.isEmpty();
}

bool WavFileStream::write (const float* left, const float* right, int frames)
{
    // The silence's last frame is written, so that the file reaches past the gap even when
    // nothing follows (truncating to extend it would flush the file to disk).
    if (pendingSilence > 0 && error.isEmpty())
    {
        if (! writer->skip (pendingSilence - 1))
            error = "cannot write " + target.getFullPathName();
        writeFrames (nullptr, nullptr, 1);
    }
    pendingSilence = 0;
    return writeFrames (left, right, frames);
}

ExportResult WavFileStream::finish (juce::int64 minimumFrames)
{
    if (error.isEmpty() && minimumFrames > writer->framesWritten())
    {
        pendingSilence = minimumFrames - writer->framesWritten();
        write (nullptr, nullptr, 0);
    }

    if (! error.isEmpty())
        return ExportResult::failure (target, error);

    // The file must end where the data did.
    const bool complete = writer->finish() && out->getStatus().wasOk();
    const auto length = out->getPosition();
    out.reset();
    if (! complete || temporary->getFile().getSize() != length)
        return ExportResult::failure (target, "cannot write " + target.getFullPathName());

    if (! temporary->overwriteTargetFileWithTemporary())
        return ExportResult::failure (target, "cannot replace " + target.getFullPathName());

    return ExportResult::success (target);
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
    if (target.isDirectory())
        return ExportResult::failure (target, target.getFullPathName() + " is a folder");
    if (! target.getParentDirectory().isDirectory() && ! target.getParentDirectory().createDirectory().wasOk())
        return ExportResult::failure (target, "cannot create the folder " + target.getParentDirectory().getFullPathName());

    // Rendered a block at a time straight into the file: however long the render, its memory
    // stays a block.
    constexpr int blockFrames = 16384;
    PatternRenderer renderer (pattern, rate, std::move (library), settings, voiceFilter);
    scratch.setSize (renderer.mixChannels(), blockFrames, false, false, true);
    WavFileStream stream (target, rate);
    juce::int64 frames = 0;
    for (int rendered = 0; (rendered = renderer.renderNext (scratch, nullptr, 0, blockFrames)) > 0;)
    {
        const auto sides = channelsToWrite (scratch);
        stream.write (sides[0], sides[1], rendered);
        frames += rendered;
    }
    return stream.finish (frames);
}

juce::MemoryBlock renderPatternToWav (const GroovePattern& pattern,
                                      double sampleRate,
                                      const std::optional<std::set<DrumElement>>& voiceFilter,
                                      const juce::File& libraryRoot,
                                      const RenderSettings& settings)
{
    const double rate = sampleRate > 0.0 ? sampleRate : defaultRenderRate;
    juce::AudioBuffer<float> stereo;
    renderMix (pattern, rate, stereo, voiceFilter, renderLibraryFor (libraryRoot, settings), settings);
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

    // Only the voice's own signal is wanted: the mix it plays in renders into no channel.
    constexpr int blockFrames = 16384;
    const auto index = (size_t) toIndex (voice);
    PatternRenderer renderer (pattern, rate, renderLibraryFor (libraryRoot, playing), playing);
    juce::AudioBuffer<float> noMix;
    std::vector<float> signal ((size_t) blockFrames), left ((size_t) blockFrames), right ((size_t) blockFrames);
    std::array<float*, numDrumElements> stems {};
    stems[index] = signal.data();

    juce::MemoryBlock bytes;
    juce::MemoryOutputStream stream (bytes, false);
    Wav24Writer writer (stream, rate, 2);
    for (int frames = 0; (frames = renderer.renderNext (noMix, stems.data(), 0, blockFrames)) > 0;)
        writer.write (finishStemBlock (signal.data(), frames, playing.mix[index], playing.outputGainDb, left.data(), right.data()).data(), frames);
    const bool written = writer.finish();
    stream.flush();
    if (! written)
        bytes.reset();
    return bytes;
}
