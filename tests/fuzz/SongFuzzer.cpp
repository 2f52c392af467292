#include "CommandLine.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <sstream>
#include <unistd.h>

// The input is a song file, read by the tool's `midi --song`: its lines, slot options, parts and
// any preset it names, all inside a private folder.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // A song from a preset is read by the plug-in's processor, which wants the framework running.
    static auto* juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceRuntime);

    static const auto sandbox = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getChildFile ("karvo-fuzz-song-" + juce::String ((int) getpid()));
    static const bool ready = sandbox.createDirectory().wasOk() && sandbox.setAsCurrentWorkingDirectory();
    if (! ready)
        return 0;

    const auto song = sandbox.getChildFile ("in.song");
    if (! song.replaceWithData (data, std::min<size_t> (size, 1 << 16)))
        return 0;

    std::ostringstream out, err;
    const int code = cli::run ({ "midi", "--song", song.getFullPathName(), "-o", sandbox.getChildFile ("out.mid").getFullPathName() }, out, err);

    // Bad input is one line on stderr and nothing on stdout.
    if (code == 2 && (! out.str().empty() || err.str().empty()))
        __builtin_trap();
    return 0;
}
