#pragma once

#include "LibraryWriter.h"

#include <juce_core/juce_core.h>

// The default library, synthesized once into a fresh temporary folder for the benchmarks that
// need it (a folder left by an earlier build could hold another library).
inline const juce::File& benchmarkLibrary()
{
    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("karvo-bench-library", "");
        writeDefaultDrumLibrary (f);
        return f;
    }();
    return folder;
}
