#pragma once

#include "DrumLibrary.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace cli
{
enum ExitCode
{
    ok = 0,
    writeFailed = 1,
    badInput = 2
};

// The drum library the tool plays without --library: a "drum-library" folder beside its real
// executable (where the build writes one), else what the plug-in's search finds. Empty when
// neither qualifies.
juce::File findToolLibrary (const juce::File& executable = juce::File::getSpecialLocation (juce::File::hostApplicationPath),
                            const DrumLibraryLocations& locations = DrumLibraryLocations::system());

// What an invocation takes from its surroundings besides the arguments.
struct Environment
{
    // With it, long renders report their progress on err.
    bool showProgress = false;
    // The library used without --library; an empty File when there is none.
    std::function<juce::File()> findLibrary = [] { return findToolLibrary(); };
};

// Runs one invocation of the tool (arguments without the program name). Normal output goes to
// out, every error as one line to err; nothing reaches out when the input is bad.
int run (const juce::StringArray& arguments, std::ostream& out, std::ostream& err, const Environment& environment);

inline int run (const juce::StringArray& arguments, std::ostream& out, std::ostream& err, bool showProgress = false)
{
    Environment environment;
    environment.showProgress = showProgress;
    return run (arguments, out, err, environment);
}

// The arguments as strings; false (and the index of the first bad one) when one is not valid
// UTF-8, which the framework's string code must never see.
bool argumentsFromUtf8 (const std::vector<std::string>& raw, juce::StringArray& arguments, int& badIndex);
} // namespace cli
