/*
 * Drives the processor one block at a time and gathers the MIDI each block leaves behind. A test
 * hands the play head to the rig's processor, publishes a pattern, then alternates setting the
 * head's fields with calls to process. Nothing here advances the head, so two blocks without a
 * change report the same position twice.
 */
#pragma once

#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <map>
#include <optional>
#include <vector>

// A processor playing to a play head the test moves, and the notes it sends, for the playback tests.
namespace playback_rig
{
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        PositionInfo info;
        info.setIsPlaying (playing);
        // An empty optional leaves its field out of the report, so a test can act as a host that
        // gives no beat, tempo or frame.
        if (ppq)
            info.setPpqPosition (*ppq);
        if (bpm)
            info.setBpm (*bpm);
        if (frame)
            info.setTimeInSamples (*frame);
        return info;
    }

    bool hasPosition = true;
    bool playing = true;
    std::optional<double> ppq = 0.0;
    std::optional<double> bpm = 120.0;
    std::optional<juce::int64> frame;
};

struct NoteEvent
{
    long frame;
    int note;
    bool on;
    int velocity;
};

// A processor with a small library of constant samples, prepared at the given rate.
struct Rig
{
    explicit Rig (double rate = 48000.0, int sampleFrames = 4800)
    {
        testing_helpers::writeConstantKit (temp / "House", sampleFrames, 0.25f, rate);

        processor.getKitEngine().loadLibrary (temp.folder);
        processor.prepareToPlay (rate, 512);
        midi.ensureSize (1 << 16);
    }

    // Overwrites each hit's note with its voice's GM note, so a note set by the caller is lost.
    void usePattern (std::map<DrumElement, std::vector<PatternHit>> hits, int bars = 1, double tempo = 120.0)
    {
        GroovePattern pattern;
        pattern.bars = bars;
        pattern.tempo = tempo;
        for (auto& [voice, list] : hits)
            for (auto& hit : list)
                hit.note = gmNoteFor (voice);
        pattern.hits = std::move (hits);
        processor.publishPattern (pattern);
    }

    // Processes one block and returns its note events at absolute frames.
    std::vector<NoteEvent> process (int frames, long startFrame = 0)
    {
        buffer.setSize (2, frames, false, false, true);
        midi.clear();
        processor.processBlock (buffer, midi);

        std::vector<NoteEvent> events;
        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            // startFrame only shifts the reported frame and never reaches the processor: 512 plus
            // sample 448 gives 960.
            events.push_back ({ startFrame + metadata.samplePosition, message.getNoteNumber(), message.isNoteOn(), message.getVelocity() });
        }
        return events;
    }

    // Declared before the processor, so it is destroyed after it.
    testing_helpers::TempFolder temp;
    KarvoGrovenProcessor processor;
    juce::AudioBuffer<float> buffer { 2, 8192 };
    juce::MidiBuffer midi;
};

inline PatternHit hit (int bar, int step, int velocity = 100, double offsetMs = 0.0)
{
    PatternHit h;
    h.bar = bar;
    h.step = step;
    h.velocity = velocity;
    h.offsetMs = offsetMs;
    return h;
}

} // namespace playback_rig
