#pragma once

#include "GrooveTypes.h"
#include "KitEngine.h"
#include "MidiExport.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>

// Everything besides the pattern that shapes what plays. The defaults are a fresh engine: the
// pattern's genre family (or "House"), first variations, Clean tone, no pitch, 0 dB, no user
// samples, nothing muted.
struct RenderSettings
{
    std::string kitFamily;                                   // empty: the pattern's genre family
    std::array<int, numDrumElements> variations {};
    int tone = 0;                                            // Clean, Punchy, Warm, Lo-fi
    float pitch = 0.0f;                                      // semitones
    float outputGainDb = 0.0f;
    std::array<KitSample::Ptr, numDrumElements> userSamples {};
    std::set<DrumElement> muted;                             // left out of every render
    int loops = 1;                                           // passes of the pattern, as playback repeats it
    std::array<VoiceMix, numDrumElements> mix {};            // level and pan of each voice
};

// A voice's signal over a whole render. Its memory comes zeroed from the system, so the silence
// that most of a stem is costs no writes.
class StemSignal
{
public:
    void reset (size_t frames);
    float* data() noexcept { return samples.get(); }
    const float* data() const noexcept { return samples.get(); }
    size_t size() const noexcept { return frames; }

private:
    struct Free { void operator() (float* p) const noexcept { std::free (p); } };
    std::unique_ptr<float[], Free> samples;
    size_t frames = 0;
};

// What one pass of a fresh engine over a pattern gives: the mix in two channels and, for the
// voices asked for, each voice's own signal before its mix gains and the soft clip.
struct RenderPass
{
    juce::AudioBuffer<float>* mix = nullptr;    // one channel when no voice is panned, else two; null: not wanted
    std::array<StemSignal*, numDrumElements> stems {};              // null: not wanted
    std::optional<std::set<DrumElement>> voiceFilter;               // only these voices play
};

// Renders the pattern once: every output is sized to the whole render (the pattern's length plus
// one second, longer while a voice still sounds, at most ten seconds more) and filled. Returns
// that length in frames.
int renderPatternPass (const GroovePattern& pattern,
                       double sampleRate,
                       std::shared_ptr<const KitEngine::DecodedLibrary> library,
                       const RenderSettings& settings,
                       const RenderPass& pass);

// A voice's stem as it plays within the mix (chokes and steals included), made in place from its
// signal of a pass: its level and pan, the soft clip and the output level. It lasts at least
// minimumLength and reaches its last sound. The left side is the signal's memory, the right side
// the same (a centred voice) or rightSide's.
struct StemSides
{
    int length = 0;
    const float* left = nullptr;
    const float* right = nullptr;
};
StemSides finishStem (StemSignal& signal, int renderedLength, int minimumLength, const VoiceMix& mix, float outputGainDb,
                      std::vector<float>& rightSide);

// Renders the pattern with a fresh engine into two channels: the pattern's length plus one
// second, longer while a voice still sounds (at most ten seconds more).
void renderPattern (const GroovePattern& pattern,
                    double sampleRate,
                    juce::AudioBuffer<float>& output,
                    const std::optional<std::set<DrumElement>>& voiceFilter = std::nullopt,
                    const juce::File& libraryRoot = {},
                    const RenderSettings& settings = {});

// The same with a library decoded beforehand, for many renders of one export.
void renderPattern (const GroovePattern& pattern,
                    double sampleRate,
                    juce::AudioBuffer<float>& output,
                    const std::optional<std::set<DrumElement>>& voiceFilter,
                    std::shared_ptr<const KitEngine::DecodedLibrary> library,
                    const RenderSettings& settings = {});

// The same folded to one channel: the mean of the two.
void renderPatternMono (const GroovePattern& pattern,
                        double sampleRate,
                        juce::AudioBuffer<float>& output,
                        const std::optional<std::set<DrumElement>>& voiceFilter,
                        std::shared_ptr<const KitEngine::DecodedLibrary> library,
                        const RenderSettings& settings = {});

// A render as 24-bit stereo WAV bytes; the same bytes as encodeWav of renderPattern.
juce::MemoryBlock renderPatternToWav (const GroovePattern& pattern,
                                      double sampleRate,
                                      const std::optional<std::set<DrumElement>>& voiceFilter = std::nullopt,
                                      const juce::File& libraryRoot = {},
                                      const RenderSettings& settings = {});

// The same written straight into a file (a hidden temporary one, then moved into place), without
// the bytes in memory; the scratch buffer is reused from call to call.
ExportResult renderPatternToWavFile (const juce::File& target,
                                     const GroovePattern& pattern,
                                     double sampleRate,
                                     const std::optional<std::set<DrumElement>>& voiceFilter,
                                     std::shared_ptr<const KitEngine::DecodedLibrary> library,
                                     juce::AudioBuffer<float>& scratch,
                                     const RenderSettings& settings = {});

// The two sides of a render as the encoder takes them: a one-channel render gives its channel
// twice, which the encoder converts once.
std::array<const float*, 2> channelsToWrite (const juce::AudioBuffer<float>& stereo);

// 24-bit WAV from channel pointers straight into a file, replaced in one move.
ExportResult writeWavFileAtomically (const juce::File& target, const float* const* channels, int numChannels, int numFrames, double sampleRate);

// The library a render uses when it is given none: the same search as the processor's.
juce::File defaultRenderLibrary();

// 24-bit PCM WAV bytes; empty when no writer can be made.
juce::MemoryBlock encodeWav (const juce::AudioBuffer<float>& buffer, double sampleRate);

// The same into a block whose memory is reused from call to call; false when nothing was written.
bool encodeWavInto (const juce::AudioBuffer<float>& buffer, double sampleRate, juce::MemoryBlock& bytes);

// The same from channel pointers; a pointer given twice is converted once.
bool encodeWavInto (const float* const* channels, int numChannels, int numFrames, double sampleRate, juce::MemoryBlock& bytes);

// The voice's stem as WAV bytes: the voice as it sounds within the mix of the unmuted voices
// (even when it is muted itself), as Export Kit writes it.
juce::MemoryBlock renderElementToWav (const GroovePattern& pattern, DrumElement voice, double sampleRate, const juce::File& libraryRoot = {},
                                      const RenderSettings& settings = {});

// The library folder a render of libraryRoot uses, decoded (shared while its files are unchanged).
std::shared_ptr<const KitEngine::DecodedLibrary> decodeRenderLibrary (const juce::File& libraryRoot);

// The kit of the library that a render with these settings plays: its name (empty when the
// library holds no sample at all), and whether it has any sample, without which the render is silent.
struct RenderKit
{
    juce::String name;
    bool playsSamples = false;
};
RenderKit renderKitFor (const GroovePattern& pattern, std::shared_ptr<const KitEngine::DecodedLibrary> library, const RenderSettings& settings = {});

// Samples in the render of a pattern at least: the pattern (times its passes) plus one second of tail.
int renderLength (const GroovePattern& pattern, double sampleRate, int loops = 1);
