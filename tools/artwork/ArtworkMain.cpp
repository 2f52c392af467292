/*
 * Resolves the one folder argument against the working directory and has the images written there,
 * telling wrong usage (2) from failed writing (1).
 */
#include "Artwork.h"

#include <iostream>

// karvo-artwork FOLDER: draws the editor's images into FOLDER.
int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: karvo-artwork FOLDER\n";
        return 2;
    }

    // Set up before any drawing starts.
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));

    if (! artwork::writeAll (folder))
    {
        std::cerr << "karvo-artwork: cannot write into " << folder.getFullPathName() << '\n';
        return 1;
    }

    return 0;
}
