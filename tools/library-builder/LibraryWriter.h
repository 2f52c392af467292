#pragma once

#include "DrumSynth.h"

#include <juce_core/juce_core.h>

#include <functional>

struct LibraryWriteResult
{
    bool written = false;
    int files = 0;
    juce::String error;
};

// Synthesizes the default drum library and writes it under root as <kit>/<sound>/<name>.wav,
// 24-bit mono. The same bytes on every run. progress (done, total) is called per sound folder.
LibraryWriteResult writeDefaultDrumLibrary (const juce::File& root, const std::function<void (int, int)>& progress = {});

// Writes an already synthesized library the same way.
LibraryWriteResult writeDrumLibrary (const juce::File& root, const std::vector<drumlib::SoundFolder>& library,
                                     const std::function<void (int, int)>& progress = {});
