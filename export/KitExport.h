#pragma once

#include "MidiExport.h"
#include "OfflineRender.h"

#include <functional>

struct KitExportResult
{
    bool written = false;          // every file was written
    juce::File folder;
    juce::StringArray files;       // names written, in order
    juce::String error;            // the first failure
};

// Writes MIX.wav, pattern.mid and one WAV per unmuted voice with hits into folder (created when
// missing): one performance with the settings at sampleRate, the mix and each voice as it
// sounds in it (its level and pan, chokes and steals), every file as long as the mix. A failed
// file does not stop the others. progress (done, total) follows each file.
KitExportResult exportKitToFolder (const GroovePattern& pattern,
                                   const juce::MemoryBlock& patternMidi,
                                   const juce::File& folder,
                                   const juce::File& libraryRoot = {},
                                   const std::function<void (int, int)>& progress = {},
                                   const RenderSettings& settings = {},
                                   double sampleRate = 44100.0);
