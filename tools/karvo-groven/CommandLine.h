#pragma once

#include <juce_core/juce_core.h>

#include <iosfwd>

namespace cli
{
enum ExitCode
{
    ok = 0,
    writeFailed = 1,
    badInput = 2
};

// Runs one invocation of the tool (arguments without the program name). Normal output goes to
// out, every error as one line to err; nothing reaches out when the input is bad. With
// showProgress, long renders report their progress on err.
int run (const juce::StringArray& arguments, std::ostream& out, std::ostream& err, bool showProgress = false);
} // namespace cli
