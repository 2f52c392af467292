#pragma once

#include "GrooveModel.h"
#include "KitEngine.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <utility>

// Pattern slots A–H: each holds a whole groove as the user left it, so a track's intro, main
// groove, break and drop live in one instance and switch in time.
namespace pattern_slots
{
constexpr int count = 8;

// "A" .. "H"; empty outside the slots.
juce::String name (int slot);

// What a slot holds besides the groove's history: the settings, edits, mutes and sample choices,
// and the kit and per-voice mix it plays with.
struct Content
{
    GrooveModel::Snapshot groove;
    std::array<VoiceMix, numDrumElements> mix {};
    juce::String kitChoice;   // empty: the genre's kit

    bool operator== (const Content& other) const
    {
        return groove == other.groove && mix == other.mix && kitChoice == other.kitChoice;
    }
};

// The MIDI notes that switch slots: firstNote for A up to firstNote + 7 for H, on one channel
// (1..16) or on any (0).
struct MidiMap
{
    static constexpr int anyChannel = 0;
    int channel = 16;
    int firstNote = 24;

    // The slot a note-on asks for, or -1; channel counts from 1.
    int slotFor (int channel, int note) const noexcept;
    bool operator== (const MidiMap&) const = default;
};

// A slot as a "slot" tree and back. Reading takes anything: values come back in range, and a
// tree that names no slot gives nothing.
juce::ValueTree save (int slot, const Content& content);
std::optional<std::pair<int, Content>> read (const juce::ValueTree& tree);
} // namespace pattern_slots
