#pragma once

#include <juce_core/juce_core.h>

// Shows a folder in the desktop's file manager through xdg-open. The opener is started by a shell
// that leaves it running on its own and is itself waited for, so no finished child is left
// behind. Blocks for as long as the shell runs (a moment): call it off the message thread.
// Returns an empty string when the opener started, else why the folder could not be shown.
juce::String showFolderInFileManager (const juce::File& folder);
