/*
 * Finds the folder of drum samples by testing candidate places in turn with isDrumLibraryFolder.
 * DrumLibraryLocations::system gathers the places and findDrumLibrary stops at the first that
 * passes. An empty juce::File means "no such place" throughout, so the helpers hand it on instead
 * of building a path on it. No result is kept: a new search reads the disk again.
 */
#include "DrumLibrary.h"

namespace
{
juce::File productFolder (juce::File::SpecialLocationType location)
{
    const auto base = juce::File::getSpecialLocation (location);

    // Names appended to an empty base would give a non-empty path, which the callers' empty check
    // could not catch.
    if (base == juce::File())
        return {};

    return base.getChildFile (DrumLibraryNames::company).getChildFile (DrumLibraryNames::product);
}

// Tests the start itself, then each parent. From /x/App/Contents/bin/App.so the fourth level tried
// is /x/App, which gives /x/App/Contents/Resources and the library folder in it.
juce::File searchUpwardFrom (juce::File level)
{
    while (level.getFullPathName().isNotEmpty() && level.exists())
    {
        const auto candidate = bundleLibraryFolder (level);

        if (isDrumLibraryFolder (candidate))
            return candidate;

        const auto parent = level.getParentDirectory();

        // The root is its own parent, so without this the loop would not end.
        if (parent == level)
            break;

        level = parent;
    }

    return {};
}
} // namespace

juce::File bundleLibraryFolder (const juce::File& bundleRoot)
{
    return bundleRoot.getChildFile ("Contents").getChildFile ("Resources").getChildFile (DrumLibraryNames::bundleLibraryFolder);
}

juce::File applicationDataLibraryFolder (juce::File::SpecialLocationType location)
{
    const auto product = productFolder (location);
    return product == juce::File() ? juce::File() : product.getChildFile (DrumLibraryNames::libraryFolder);
}

juce::File samplesPathFile()
{
    const auto product = productFolder (juce::File::userApplicationDataDirectory);
    return product == juce::File() ? juce::File() : product.getChildFile (DrumLibraryNames::overrideFile);
}

bool isDrumLibraryFolder (const juce::File& folder)
{
    if (folder == juce::File() || ! folder.isDirectory())
        return false;

    // Looks exactly two levels down: Library/KitA/Kick qualifies Library, while KitA itself, with
    // Kick directly inside, does not.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findDirectories))
        if (entry.getFile().getChildFile ("Kick").isDirectory())
            return true;

    return false;
}

DrumLibraryLocations DrumLibraryLocations::system()
{
    DrumLibraryLocations locations;
    locations.overrideFile = samplesPathFile();
    // The module's own file first (a plug-in's .so). For a program started by a bare name from
    // the PATH that file is reported relative to the working folder, so the process's real
    // executable follows.
    locations.walkStarts = { juce::File::getSpecialLocation (juce::File::currentExecutableFile),
                             juce::File::getSpecialLocation (juce::File::currentApplicationFile),
                             juce::File::getSpecialLocation (juce::File::hostApplicationPath) };
    locations.commonLibrary = applicationDataLibraryFolder (juce::File::commonApplicationDataDirectory);
    locations.userLibrary = applicationDataLibraryFolder (juce::File::userApplicationDataDirectory);
    return locations;
}

juce::File findDrumLibrary (const DrumLibraryLocations& locations)
{
    // An override that fails any check does not end the search; the places below are still tried.
    if (locations.overrideFile != juce::File() && locations.overrideFile.existsAsFile())
    {
        const auto path = locations.overrideFile.loadFileAsString().trim();

        // Only a full path counts; a relative one would depend on the host's working folder.
        if (juce::File::isAbsolutePath (path))
            if (const juce::File named (path); isDrumLibraryFolder (named))
                return named;
    }

    // One start is followed to the root before the next begins, so list order outweighs nearness.
    for (const auto& start : locations.walkStarts)
        if (const auto found = searchUpwardFrom (start); found != juce::File())
            return found;

    for (const auto& folder : { locations.commonLibrary, locations.userLibrary })
        if (isDrumLibraryFolder (folder))
            return folder;

    return {};
}
