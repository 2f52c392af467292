/*
 * A short shell script checks that xdg-open exists and starts it in the background, and the
 * script's exit code becomes the returned text.
 */
#include "FolderOpener.h"

namespace
{
constexpr int shellMilliseconds = 5000;
constexpr int notFound = 127;   // the shell's own code for a command it cannot find
}

juce::String showFolderInFileManager (const juce::File& folder)
{
    if (! folder.isDirectory())
        return "the folder " + folder.getFullPathName() + " does not exist";

    // The folder's name travels as an argument, never inside the script's text.
    const juce::StringArray command { "/bin/sh", "-c",
                                      "command -v xdg-open >/dev/null 2>&1 || exit 127\n"
                                      "xdg-open \"$1\" </dev/null >/dev/null 2>&1 &",
                                      "karvo-open-folder", folder.getFullPathName() };

    // The flags of 0 ask for no output pipes.
    juce::ChildProcess shell;
    if (! shell.start (command, 0))
        return "no shell could be started to open it";

    if (! shell.waitForProcessToFinish (shellMilliseconds))
    {
        shell.kill();
        // The second wait collects the killed shell.
        shell.waitForProcessToFinish (shellMilliseconds);
        return "the file manager did not start";
    }

    // Code 0 means that xdg-open was launched; its own result is not known, because the shell does
    // not wait for it.
    switch (shell.getExitCode())
    {
        case 0: return {};
        case notFound: return "xdg-open was not found";
        default: return "the file manager did not start";
    }
}
