#pragma once

#include "GrooveTypes.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <set>

// Standard MIDI File, format 0, 480 ticks per quarter note: every voice on its note of the map
// (General MIDI by default), on channel 10. The track ends with the pattern (bars of 1920 ticks),
// or with the last note-off when that is later. Muted voices are left out, as the audio exports
// leave them out.
juce::MemoryBlock buildFullKitMidi (const GroovePattern& pattern, const NoteMap& notes = {}, const std::set<DrumElement>& muted = {});

// One voice, every note on 60, the voice's name as track name.
juce::MemoryBlock buildElementMidi (const GroovePattern& pattern, DrumElement voice);

// What an export wrote, or why it wrote nothing.
struct ExportResult
{
    bool written = false;
    juce::File file;
    juce::String error;

    static ExportResult success (const juce::File& f) { return { true, f, {} }; }
    static ExportResult failure (const juce::File& f, const juce::String& why) { return { false, f, why }; }
};

// Replaces folder/fileName in one move of a finished temporary file, so a failed write never
// leaves half a file. Creates the folder when it is missing.
ExportResult writeFileAtomically (const juce::File& target, const juce::MemoryBlock& bytes);

// The same for content written straight to the file: the writer gets the open stream of a hidden
// temporary file beside the target, must close it (by destroying it) before returning, and says
// whether everything was written completely.
using StreamWriter = std::function<bool (std::unique_ptr<juce::FileOutputStream>)>;
ExportResult writeStreamAtomically (const juce::File& target, const StreamWriter& write);

// What an export's file is called before its extension: "KARVO-GROVEN Trap 140bpm seed42". Only
// letters, digits, spaces and hyphens ("&" becomes "and"), so every file system and host takes it.
juce::String exportFileStem (const GroovePattern& pattern);

// The user's desktop; an empty File when the system reports none.
juce::File desktopFolder();

// wanted itself when nothing has its name, else the first free of "name 2.ext", "name 3.ext", ...
// beside it (a folder "name" gives "name 2"). Empty when wanted is, or no number is free.
juce::File nextFreeName (const juce::File& wanted);

// Writes into the desktop folder only; never anywhere else when the desktop is unknown. An
// existing file is never replaced: the export takes the next free numbered name (nextFreeName),
// even when another file appears under that name while it is written.
ExportResult saveToDesktop (const juce::MemoryBlock& bytes, const juce::String& fileName);
