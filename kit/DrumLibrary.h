#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Fixed names of the drum library's places on disk.
namespace DrumLibraryNames
{
inline constexpr const char* company = "KARVO Audio";
inline constexpr const char* product = "KARVO GROVEN";
inline constexpr const char* overrideFile = "samples-path.txt";
inline constexpr const char* libraryFolder = "Drum Samples";
inline constexpr const char* bundleLibraryFolder = "KARVO GROVEN DRUMS";
} // namespace DrumLibraryNames

// The places the search tries, in order.
struct DrumLibraryLocations
{
    juce::File overrideFile;                 // samples-path.txt
    std::vector<juce::File> walkStarts;      // bundle resource folders are looked for upward from these
    juce::File commonLibrary;                // all users' application data
    juce::File userLibrary;                  // this user's application data

    // The system's own places: the program's module and the two application data folders.
    static DrumLibraryLocations system();
};

// The first qualifying candidate: the override file, the bundle resource folders walking up from the
// program's module, then the common and the user application data folders. Empty when none qualifies.
juce::File findDrumLibrary (const DrumLibraryLocations& locations = DrumLibraryLocations::system());

// A library holds at least one kit folder that holds a "Kick" folder.
bool isDrumLibraryFolder (const juce::File& folder);

// user application data / "KARVO Audio" / "KARVO GROVEN" / "samples-path.txt"
juce::File samplesPathFile();

// Where the library sits inside a bundle or beside an executable: <folder>/Contents/Resources/KARVO GROVEN DRUMS
juce::File bundleLibraryFolder (const juce::File& bundleRoot);

// <application data folder>/KARVO Audio/KARVO GROVEN/Drum Samples
juce::File applicationDataLibraryFolder (juce::File::SpecialLocationType location);
