#include "CommandLine.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <unistd.h>
#include <sstream>

// Arguments are the input split at line breaks. Every output path is replaced by one file in a
// private folder, so no input can make the tool write elsewhere, and the slow library command is
// left out.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Presets are read by the plug-in's processor, which wants the framework running: made once
    // and never destroyed, so no run pays for starting it or tears it down mid-run.
    static auto* juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceRuntime);

    static const auto sandbox = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getChildFile ("karvo-fuzz-cli-" + juce::String ((int) getpid()));
    // Relative paths land in the sandbox too, whatever slips past the rewriting below.
    static const bool ready = sandbox.createDirectory().wasOk() && sandbox.setAsCurrentWorkingDirectory();
    if (! ready)
        return 0;

    // Split the raw bytes as a shell would hand them over; the tool's own check rejects bad UTF-8.
    std::vector<std::string> raw (1);
    for (size_t i = 0; i < std::min<size_t> (size, 4096); ++i)
    {
        if (data[i] == '\n')
            raw.emplace_back();
        else
            raw.back() += (char) data[i];
    }

    juce::StringArray arguments;
    int bad = 0;
    if (! cli::argumentsFromUtf8 (raw, arguments, bad))
        return 0;

    if (! arguments.isEmpty() && arguments[0] == "library")
        return 0;

    // The tool trims its arguments, so the options are recognised the same way here.
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto option = arguments[i].trim();

        if (option.startsWith ("--output=") || option.startsWith ("-o="))
            arguments.set (i, "-o=" + sandbox.getChildFile ("out").getFullPathName());
        else if ((option == "-o" || option == "--output") && i + 1 < arguments.size())
            arguments.set (++i, sandbox.getChildFile ("out").getFullPathName());
    }

    std::ostringstream out, err;
    const int code = cli::run (arguments, out, err);

    // The tool's promise: bad input is one line on stderr and nothing on stdout.
    if (code == 2 && (! out.str().empty() || err.str().empty()))
        __builtin_trap();

    for (const auto& entry : sandbox.findChildFiles (juce::File::findFilesAndDirectories, false))
        entry.deleteRecursively();
    return 0;
}
