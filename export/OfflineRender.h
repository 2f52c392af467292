#pragma once

#include "GrooveTypes.h"
#include "KitEngine.h"
#include "MidiExport.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <array>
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
    NoteMap notes;                                           // the voices' MIDI notes, for the MIDI files
    // The decoded library that plays (the live engine's); null: the library folder a render is given.
    std::shared_ptr<const KitEngine::DecodedLibrary> library;
};

// One performance of a pattern by a fresh engine, as playback sounds it, rendered a block at a
// time. It lasts the pattern (times its passes) plus one second, longer while a voice still
// sounds, at most ten seconds more, and fades out over its last 10 ms only if a voice sounds then.
class PatternRenderer
{
public:
    PatternRenderer (const GroovePattern& pattern,
                     double sampleRate,
                     std::shared_ptr<const KitEngine::DecodedLibrary> library,
                     const RenderSettings& settings,
                     const std::optional<std::set<DrumElement>>& voiceFilter = std::nullopt);
    ~PatternRenderer();

    // The mix's channels: one while no voice is panned (both sides the same), else two.
    int mixChannels() const noexcept { return channels; }
    int minimumLength() const noexcept { return length; }
    int maximumLength() const noexcept { return limit; }

    // Renders the next frames, at most maxFrames, into the mix (mixChannels channels) and, for
    // each voice with a stem pointer, its own signal before its level, pan and the soft clip,
    // from frame destination on (cleared first). Returns the frames rendered; 0 once it has ended.
    int renderNext (juce::AudioBuffer<float>& mix, float* const* stems, int destination, int maxFrames);

private:
    struct Event
    {
        float level;
        int note;
        DrumElement voice;
        int position;
    };

    std::unique_ptr<KitEngine> engine;
    std::vector<Event> events;
    size_t nextEvent = 0;
    int channels = 1, length = 0, limit = 0, fadeLength = 1, cursor = 0, tailChunkEnd = 0;
    float outputGain = 1.0f;
    bool finished = false;
};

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

// A voice's stem as it plays within the mix (chokes and steals included), from a block of its
// signal as PatternRenderer gives it: its level and pan, the soft clip and the output level, into
// left and right (room for frames each). Returns the two sides, the left one twice for a centred voice.
std::array<const float*, 2> finishStemBlock (const float* signal, int frames, const VoiceMix& mix, float outputGainDb, float* left, float* right);

// The two sides of a render as the encoder takes them: a one-channel render gives its channel
// twice, which the encoder converts once.
std::array<const float*, 2> channelsToWrite (const juce::AudioBuffer<float>& stereo);

// 24-bit WAV from channel pointers straight into a file, replaced in one move.
ExportResult writeWavFileAtomically (const juce::File& target, const float* const* channels, int numChannels, int numFrames, double sampleRate);

// A 24-bit stereo WAV file written a block at a time into a hidden temporary file beside the
// target (whose folder must exist), moved into place when finished: a failed write never leaves
// half a file.
class WavFileStream
{
public:
    WavFileStream (const juce::File& target, double sampleRate);
    ~WavFileStream();

    // Appends frames after any silence still owed; a side given twice is converted once, a null
    // side is silence. False once anything failed.
    bool write (const float* left, const float* right, int frames);
    // Silence owed: the file moves past it (leaving a gap that reads as zeros) when sound
    // follows it, or when finish needs it.
    void writeSilenceLater (juce::int64 frames) noexcept { pendingSilence += std::max<juce::int64> (0, frames); }
    // Owed silence up to minimumFrames, then the completed file moved into place.
    ExportResult finish (juce::int64 minimumFrames);

private:
    bool writeFrames (const float* left, const float* right, int frames);

    juce::File target;
    std::unique_ptr<juce::TemporaryFile> temporary;
    std::unique_ptr<juce::FileOutputStream> out;
    std::unique_ptr<class Wav24Writer> writer;
    juce::int64 pendingSilence = 0;
    juce::String error;
};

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

// The library a render with these settings plays: theirs, else libraryRoot decoded.
std::shared_ptr<const KitEngine::DecodedLibrary> renderLibraryFor (const juce::File& libraryRoot, const RenderSettings& settings);

// The library folder a render of libraryRoot uses, decoded (shared while its files are unchanged).
std::shared_ptr<const KitEngine::DecodedLibrary> decodeRenderLibrary (const juce::File& libraryRoot);

// Only what a render of this pattern with these settings plays, for one render: the kit it
// selects and, of that kit, the samples its voices play (their choices, and what they fall back
// to), read without the rest of the library. Renders as the whole library decoded would.
std::shared_ptr<const KitEngine::DecodedLibrary> decodeRenderLibrary (const juce::File& libraryRoot, const GroovePattern& pattern,
                                                                     const RenderSettings& settings);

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
