#pragma once

#include <juce_core/juce_core.h>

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

// Runs one invocation of the tool (arguments without the program name). Normal output goes to
// out, every error as one line to err; nothing reaches out when the input is bad. With
// showProgress, long renders report their progress on err.
int run (const juce::StringArray& arguments, std::ostream& out, std::ostream& err, bool showProgress = false);

// The arguments as strings; false (and the index of the first bad one) when one is not valid
// UTF-8, which the framework's string code must never see.
bool argumentsFromUtf8 (const std::vector<std::string>& raw, juce::StringArray& arguments, int& badIndex);
} // namespace cli
