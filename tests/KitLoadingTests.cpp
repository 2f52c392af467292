/*
 * Builds small sample libraries on disk and checks how a folder tree becomes playable kits: which
 * root is chosen, which files a voice gets, what decoding does to them and how long decoded kits
 * stay in memory. Most tests write constant-level WAV files into a temporary folder and then read
 * the first frame of what an engine returns, so the level tells which file was picked. The usual
 * path is loadLibrary, then selectKit and setVariation, then sampleFor. Decoded kits are shared by
 * the engines of the process, so the tests that count them first call forgetDecodedLibrary and
 * then watch the shared library through decodeLibrary.
 */
#include "DrumLibrary.h"
#include "KitEngine.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using testing_helpers::TempFolder;
using testing_helpers::writeConstantWav;
using testing_helpers::writeWav;

namespace
{
// <root>/<kit>/Kick/kick.wav, enough to make the root a library.
juce::File makeLibrary (const juce::File& root, const char* kit = "House")
{
    writeConstantWav (root.getChildFile (kit).getChildFile ("Kick").getChildFile ("kick.wav"), 16);
    // The root is handed back so that a test can create a library and keep its path in one
    // expression.
    return root;
}

// Default locations for a test to fill in, in place of DrumLibraryLocations::system(), whose
// answers depend on the machine.
DrumLibraryLocations nowhere()
{
    return {};
}
} // namespace

// A root qualifies through a direct child folder that itself holds a folder named Kick, so
// House/Kick counts and a bare Kick does not. What lies inside Kick plays no part in the decision.
TEST (DrumLibrarySearch, QualificationNeedsAKickFolderOneLevelDown)
{
    TempFolder temp;
    const auto flat = temp / "flat";
    writeConstantWav (flat.getChildFile ("Kick/one.wav"), 16);
    EXPECT_FALSE (isDrumLibraryFolder (flat)) << "a Kick folder directly in the root is no kit";

    // The child without a Kick folder must not disqualify the root, whichever of the two children
    // is looked at first.
    const auto good = temp / "good";
    (good.getChildFile ("Empty")).createDirectory();
    good.getChildFile ("House/Kick").createDirectory();
    EXPECT_TRUE (isDrumLibraryFolder (good)) << "an empty Kick folder still marks a kit";

    const auto fileNamedKick = temp / "file";
    fileNamedKick.getChildFile ("House").createDirectory();
    // The name matches but the entry is a plain file, so a check for mere existence would wrongly
    // accept this root.
    fileNamedKick.getChildFile ("House/Kick").replaceWithText ("not a folder");
    EXPECT_FALSE (isDrumLibraryFolder (fileNamedKick));

    EXPECT_FALSE (isDrumLibraryFolder (temp / "missing"));
    EXPECT_FALSE (isDrumLibraryFolder ({}));
}

// The order is override file, walk upwards from the start points, common library, user library.
// The test sets up all four at once and then disables them from the front, so each step shows
// which candidate comes next.
TEST (DrumLibrarySearch, CandidatesInOrder)
{
    TempFolder temp;
    const auto overrideLibrary = makeLibrary (temp / "override lib");
    const auto common = makeLibrary (temp / "common");
    const auto user = makeLibrary (temp / "user");

    // A bundle X/Contents/Resources/KARVO GROVEN DRUMS with the module in X/Contents/x86_64-linux.
    const auto bundle = temp / "Plug.vst3";
    makeLibrary (bundleLibraryFolder (bundle));
    const auto module = bundle.getChildFile ("Contents/x86_64-linux/Plug.so");
    // The folder is made first because replaceWithText creates the file but not its parents.
    module.getParentDirectory().createDirectory();
    module.replaceWithText ("");

    const auto overrideFile = temp / "samples-path.txt";
    auto locations = nowhere();
    locations.overrideFile = overrideFile;
    // The walk starts at the module file itself and has to climb out of Contents/x86_64-linux
    // before the bundle's library comes within reach.
    locations.walkStarts = { module };
    locations.commonLibrary = common;
    locations.userLibrary = user;

    overrideFile.replaceWithText ("   " + overrideLibrary.getFullPathName() + "  \n");
    EXPECT_EQ (findDrumLibrary (locations), overrideLibrary) << "trimmed override wins";

    // The last entry is absolute and exists, yet is no library: its children are folders such as
    // common, which hold House and not Kick, so Kick lies one level too deep. A bad override must
    // fall through to the next candidate, not end the search.
    for (const auto& bad : juce::StringArray { juce::String(), (temp / "nothing here").getFullPathName(), juce::String ("relative/lib"), temp.folder.getFullPathName() })
    {
        overrideFile.replaceWithText (bad);
        EXPECT_EQ (findDrumLibrary (locations), bundleLibraryFolder (bundle)) << "override \"" << bad << "\" is ignored";
    }

    // This start point does not exist and has no bundle above it, so the walk finds nothing. The
    // override file still holds the last bad path from the loop, which leaves the common library
    // as the first usable candidate.
    locations.walkStarts = { temp / "elsewhere/app" };
    EXPECT_EQ (findDrumLibrary (locations), common) << "common before user";

    locations.commonLibrary = temp / "no common";
    EXPECT_EQ (findDrumLibrary (locations), user);

    // With the last candidate gone, the search reports failure as a default File, not as the last
    // path it tried.
    locations.userLibrary = juce::File();
    EXPECT_EQ (findDrumLibrary (locations), juce::File());
}

TEST (DrumLibrarySearch, SystemLocationsUseTheNamedFolders)
{
    // The leading part of these paths varies with the machine and the user, so the checks compare
    // just the endings.
    const auto system = DrumLibraryLocations::system();
    EXPECT_TRUE (system.overrideFile.getFullPathName().endsWith ("KARVO Audio/KARVO GROVEN/samples-path.txt"));
    EXPECT_TRUE (system.userLibrary.getFullPathName().endsWith ("KARVO Audio/KARVO GROVEN/Drum Samples"));
    EXPECT_TRUE (system.commonLibrary.getFullPathName().endsWith ("KARVO Audio/KARVO GROVEN/Drum Samples"));
    EXPECT_FALSE (system.walkStarts.empty());

    // Started by a bare name from the PATH, a program still searches up from where it really is.
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget();
    // On Linux /proc/self/exe links to the running executable, whatever name it was started by, so
    // its target is the path that must be among the start points.
    EXPECT_TRUE (std::find (system.walkStarts.begin(), system.walkStarts.end(), self) != system.walkStarts.end()) << self.getFullPathName();
}

TEST (KitLoading, KitsSortedAndFoundIgnoringCase)
{
    TempFolder temp;
    makeLibrary (temp.folder, "house");
    makeLibrary (temp.folder, "Amapiano");
    temp.folder.getChildFile ("Drafts/Notes").createDirectory();                // no sound folder
    temp.folder.getChildFile ("Broken/Kick").createDirectory();
    temp.folder.getChildFile ("Broken/Kick/bad.wav").replaceWithText ("RIFF but not really");

    // Kits are listed from their folders without decoding, so a kit of broken files is listed
    // too; it plays nothing.
    KitEngine engine;
    // The result counts sample files, not kits; here one Kick file in each of three kits makes 3.
    // The broken file is included because nothing has been decoded for the count.
    EXPECT_EQ (engine.loadLibrary (temp.folder), 3);
    EXPECT_EQ (engine.kitNames(), (juce::StringArray { "Amapiano", "Broken", "house" }));
    // The index is a place in the sorted list, and the folder house is found under the spelling
    // House.
    EXPECT_EQ (engine.indexOfKit ("House"), 2);
    // Kit 1 is Broken. Its file is listed but cannot be decoded, so the voice gets a null sample
    // and not an error.
    engine.selectKit (1);
    EXPECT_EQ (engine.sampleFor (DrumElement::Kick), nullptr);
    EXPECT_EQ (engine.indexOfKit ("Dubstep"), -1);

    // A load that finds nothing replaces the earlier library: the three kits are gone, not kept as
    // a fallback.
    EXPECT_EQ (engine.loadLibrary (temp / "missing"), 0);
    EXPECT_TRUE (engine.kitNames().isEmpty());
}

// Of the eight files, ._A.wav and d.aif are passed over, marked by the level 0.9 that must not
// turn up. The rest sort as A, b, c, e, f, g, and the limit of five drops g. The extension is
// matched without regard to case, so c.WAV stays in.
TEST (KitLoading, FirstFiveDecodableWavFilesInNameOrder)
{
    TempFolder temp;
    const auto kick = temp.folder.getChildFile ("House/Kick");
    const std::vector<std::pair<const char*, float>> files {
        { "b.wav", 0.2f }, { "A.wav", 0.1f }, { "._A.wav", 0.9f }, { "c.WAV", 0.3f },
        { "d.aif", 0.9f }, { "e.wav", 0.5f }, { "f.wav", 0.6f }, { "g.wav", 0.7f },
    };
    for (const auto& [name, level] : files)
        writeConstantWav (kick.getChildFile (name), 8, level);

    KitEngine engine;
    EXPECT_EQ (engine.loadLibrary (temp.folder), 5);
    EXPECT_EQ (engine.variationCount (DrumElement::Kick), 5);

    for (int place = 0; place < 5; ++place)
    {
        // The variation is a zero-based place in the sorted list of accepted files: place 3 gives
        // e.wav at 0.5, since d.aif takes up no place.
        engine.setVariation (DrumElement::Kick, place);
        const auto sample = engine.sampleFor (DrumElement::Kick);
        ASSERT_NE (sample, nullptr);
        EXPECT_NEAR (sample->getData()[0], (std::vector<float> { 0.1f, 0.2f, 0.3f, 0.5f, 0.6f })[(size_t) place], 1.0e-6f) << place;
    }
}

TEST (KitLoading, ChannelsAreAveragedAndRatesKept)
{
    TempFolder temp;
    // The channels cancel when averaged, (1.0 + -1.0) / 2 = 0, whereas taking one channel alone
    // would leave a magnitude of 1.0.
    writeWav (temp.folder.getChildFile ("Kit/Kick/cancel.wav"), { std::vector<float> (32, 1.0f), std::vector<float> (32, -1.0f) }, 48000.0, 32);
    writeWav (temp.folder.getChildFile ("Kit/Snare/mono.wav"), { { 0.5f, -0.25f, 0.125f } }, 44100.0);

    KitEngine engine;
    ASSERT_EQ (engine.loadLibrary (temp.folder), 2);

    const auto cancelled = engine.sampleFor (DrumElement::Kick);
    ASSERT_NE (cancelled, nullptr);
    EXPECT_EQ (cancelled->getBuffer().getNumChannels(), 1);
    EXPECT_EQ (cancelled->getBuffer().getMagnitude (0, cancelled->getLength()), 0.0f);

    // No session rate has been set, so the sample shows the file as decoded: its own 44100 Hz and
    // its own three frames.
    const auto mono = engine.sampleFor (DrumElement::Snare);
    ASSERT_NE (mono, nullptr);
    EXPECT_EQ (mono->getSampleRate(), 44100.0);
    ASSERT_EQ (mono->getLength(), 3);
    EXPECT_NEAR (mono->getData()[0], 0.5f, 1.0e-6f);
    EXPECT_NEAR (mono->getData()[1], -0.25f, 1.0e-6f);
    EXPECT_NEAR (mono->getData()[2], 0.125f, 1.0e-6f);
}

TEST (KitLoading, KitSelectionAndVariations)
{
    TempFolder temp;
    for (const char* kit : { "A", "B", "C" })
        makeLibrary (temp.folder, kit);
    const auto perc = temp.folder.getChildFile ("A/Perc");
    for (int i = 0; i < 3; ++i)
        writeConstantWav (perc.getChildFile ("p" + juce::String (i) + ".wav"), 8, 0.1f * (float) (i + 1));

    KitEngine engine;
    EXPECT_EQ (engine.sampleFor (DrumElement::Kick), nullptr) << "nothing loaded";
    engine.selectKit (2);
    EXPECT_EQ (engine.getSelectedKit(), 0) << "no kits: any index stores 0";

    engine.loadLibrary (temp.folder);
    // An index outside the list is clamped to the nearest end: with three kits, 7 becomes 2 and -3
    // becomes 0.
    engine.selectKit (7);
    EXPECT_EQ (engine.getSelectedKit(), 2);
    engine.selectKit (-3);
    EXPECT_EQ (engine.getSelectedKit(), 0);

    // Two limits apply in turn. The stored choice is clamped to 0..4 whatever the kit holds, so 9
    // becomes 4; sampleFor then falls back to the last sample present, here the single Kick file.
    // Keeping the stored choice apart from the kit's count lets it outlast a kit with fewer
    // samples.
    engine.setVariation (DrumElement::Kick, 9);
    EXPECT_EQ (engine.getVariation (DrumElement::Kick), 4);
    EXPECT_NE (engine.sampleFor (DrumElement::Kick), nullptr) << "a choice beyond the kit plays its last sample";
    engine.setVariation (DrumElement::Kick, -2);
    EXPECT_EQ (engine.getVariation (DrumElement::Kick), 0);
    // For this element the choice is not kept: 3 goes in and 0 comes back.
    engine.setVariation (toElement (20), 3);
    EXPECT_EQ (engine.getVariation (toElement (20)), 0);

    // Both voices read the folder A/Perc, yet each has a choice of its own: variation 2 plays
    // p2.wav at 0.1 * 3 = 0.3, while variation 0 plays p0.wav at 0.1.
    engine.setVariation (DrumElement::Low_Tom, 2);
    engine.setVariation (DrumElement::Perc_1, 0);
    ASSERT_NE (engine.sampleFor (DrumElement::Low_Tom), nullptr);
    EXPECT_NEAR (engine.sampleFor (DrumElement::Low_Tom)->getData()[0], 0.3f, 1.0e-6f);
    EXPECT_NEAR (engine.sampleFor (DrumElement::Perc_1)->getData()[0], 0.1f, 1.0e-6f);
    engine.setVariation (DrumElement::Low_Tom, 4);   // three samples in the folder: the third plays
    EXPECT_NEAR (engine.sampleFor (DrumElement::Low_Tom)->getData()[0], 0.3f, 1.0e-6f);

    // Rim and Perc_1 draw on the same Perc folder, so their counts agree in every kit: 3 in A, and
    // 0 in B and C, which have no such folder.
    for (int kit = 0; kit < 3; ++kit)
    {
        engine.selectKit (kit);
        EXPECT_EQ (engine.variationCount (DrumElement::Rim), engine.variationCount (DrumElement::Perc_1));
    }
    engine.selectKit (0);
    // Conga has no folder here and falls back to Perc. Clap has none either but gets no fallback,
    // so it stays without samples.
    EXPECT_EQ (engine.variationCount (DrumElement::Conga), 3);
    EXPECT_EQ (engine.variationCount (DrumElement::Clap), 0);
}

TEST (KitLoading, FolderNamesAndSlots)
{
    // Voices that share the Perc samples map to slot 18, and among them just Perc_1 carries the
    // folder name. An element such as toElement (25) gets the same slot and an empty name.
    const std::vector<std::tuple<DrumElement, const char*, int>> cases {
        { DrumElement::Kick, "Kick", 0 },       { DrumElement::Snare, "Snare", 1 },   { DrumElement::Clap, "Clap", 2 },
        { DrumElement::Rim, "", 18 },           { DrumElement::Closed_Hat, "Closed Hat", 4 }, { DrumElement::Open_Hat, "Open Hat", 5 },
        { DrumElement::Low_Tom, "", 18 },       { DrumElement::Log_Drum, "", 18 },    { DrumElement::Perc_1, "Perc", 18 },
        { DrumElement::Perc_2, "", 18 },        { toElement (25), "", 18 },
    };

    for (const auto& [voice, folder, slot] : cases)
    {
        EXPECT_STREQ (KitEngine::kitFolderName (voice), folder) << toIndex (voice);
        EXPECT_EQ (KitEngine::sampleSlotFor (voice), slot) << toIndex (voice);
    }
}

TEST (KitLoading, HostileHeadersAreRefusedWithoutHugeAllocations)
{
    TempFolder temp;

    // A 16-bit mono WAV whose data chunk claims far more than the file holds.
    const auto craft = [&] (const char* name, uint32_t claimedBytes, uint16_t channels)
    {
        // The body is built first so that the RIFF size can be taken from it. It comes to 52
        // bytes: 8 for the tags, 4 + 16 for the format chunk, 8 for the data header and 16 for the
        // samples. That outer size is true; the size in the data header is whatever the caller
        // claims.
        juce::MemoryOutputStream body;
        body.write ("WAVEfmt ", 8);
        body.writeInt (16);
        body.writeShort (1);
        body.writeShort ((short) channels);
        body.writeInt (44100);
        // Bytes per second and, next, bytes per frame follow from 2 bytes per sample, so the
        // format chunk agrees with itself and the file differs from a normal one in the claimed
        // size or the channel count.
        body.writeInt (44100 * 2 * channels);
        body.writeShort ((short) (2 * channels));
        body.writeShort (16);
        body.write ("data", 4);
        body.writeInt ((int) claimedBytes);
        for (int i = 0; i < 8; ++i)
            body.writeShort (1000);

        juce::MemoryOutputStream file;
        file.write ("RIFF", 4);
        file.writeInt ((int) body.getDataSize());
        file << body.getMemoryBlock();
        const auto target = temp.folder.getChildFile (name);
        target.replaceWithData (file.getData(), file.getDataSize());
        return target;
    };

    juce::AudioFormatManager formats;
    // Without registered formats no file could be opened, and the refusals below would prove
    // nothing.
    formats.registerBasicFormats();

    // The data present is 16 bytes in each case. At 2 bytes a frame, big.wav claims 30000000
    // frames; wide.wav claims just 4000 / 400 = 10 frames, but of 200 channels. The casts keep the
    // tuples of one type, which the braced list needs.
    for (const auto& [name, claimed, channels] : { std::make_tuple ("huge.wav", 0x7ffffff0u, (uint16_t) 1),
                                                   std::make_tuple ("big.wav", 60000000u, (uint16_t) 1),
                                                   std::make_tuple ("wide.wav", 4000u, (uint16_t) 200) })
    {
        SCOPED_TRACE (name);
        const auto file = craft (name, claimed, channels);
        EXPECT_EQ (KitEngine::loadKitSample (formats, file), nullptr);
    }

    // A plausible file still loads.
    const auto honest = craft ("honest.wav", 16, 1);
    // The same writer with a true claim, 16 bytes for 8 mono frames, must load; this ties the
    // refusals above to the claims and not to a flaw in the handmade header.
    const auto sample = KitEngine::loadKitSample (formats, honest);
    ASSERT_NE (sample, nullptr);
    EXPECT_EQ (sample->getLength(), 8);
}

TEST (KitLoading, NonFiniteAndAbsurdSampleValuesAreTamed)
{
    TempFolder temp;
    const auto file = temp / "odd.wav";
    // The file is written with 32 bits per sample because a 16-bit one could not carry NaN,
    // infinities or 1.0e30.
    ASSERT_TRUE (testing_helpers::writeWav (file, { { 0.5f, NAN, INFINITY, -INFINITY, 1.0e30f, -1.0e30f, -0.25f } }, 44100.0, 32));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto sample = KitEngine::loadKitSample (formats, file);
    ASSERT_NE (sample, nullptr);
    ASSERT_EQ (sample->getLength(), 7);

    const float limit = KitSample::maximumMagnitude;
    // Values that are not finite become 0, while finite ones are clamped to the limit. The order
    // matters: clamping first would turn INFINITY into the limit instead of silence. Frames are
    // replaced, not removed, so the length stays 7.
    const std::vector<float> expected { 0.5f, 0.0f, 0.0f, 0.0f, limit, -limit, -0.25f };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (sample->getData()[i], expected[(size_t) i]) << i;
}

// A kit may give any voice a folder of its own, named as the grid shows it; its samples are at
// pitch. Voices without one, and kits without one, play "Perc" at the voice's note as before.
TEST (KitLoading, VoicesPlayFoldersOfTheirOwn)
{
    TempFolder temp;
    for (const char* kit : { "A", "B" })
    {
        // The levels name the folder a voice reads: 0.1 is Perc, 0.3 is Low Tom and 0.2 is Shaker.
        // Kit B has just Kick and Perc, so it shows the fallback for the same voice.
        writeConstantWav (temp.folder.getChildFile (juce::String (kit) + "/Kick/k.wav"), 8, 0.5f, 48000.0);
        writeConstantWav (temp.folder.getChildFile (juce::String (kit) + "/Perc/p.wav"), 8, 0.1f, 48000.0);
    }
    for (const char* name : { "t1.wav", "t2.wav", "t3.wav" })
        writeConstantWav (temp.folder.getChildFile (juce::String ("A/Low Tom/") + name), 8, 0.3f, 48000.0);
    writeConstantWav (temp.folder.getChildFile ("A/Shaker/s.wav"), 8, 0.2f, 48000.0);

    KitEngine engine;
    engine.loadLibrary (temp.folder);
    // The session runs at the files' own rate, so an increment other than 1.0 can come from
    // transposition alone.
    engine.setSampleRate (48000.0);

    const struct
    {
        const char* kit;
        DrumElement voice;
        float level;
        int variations;
        bool own;
        // A Perc sample is moved by the note's distance from 60: note 41 gives 41 - 60 = -19
        // semitones, or 2^(-19/12), about 0.334 sample frames per output frame.
        double increment;   // at kit pitch 0
    } cases[] {
        { "A", DrumElement::Low_Tom, 0.3f, 3, true, 1.0 },                          // at pitch, not 19 semitones down
        { "A", DrumElement::Shaker, 0.2f, 1, true, 1.0 },
        { "A", DrumElement::Mid_Tom, 0.1f, 1, false, std::pow (2.0, -15.0 / 12.0) },  // note 45: Perc, transposed
        { "B", DrumElement::Low_Tom, 0.1f, 1, false, std::pow (2.0, -19.0 / 12.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.kit) + " " + elementName (c.voice));
        // Clearing the voices makes the next trigger land in slot 0, which is the one read below.
        engine.stopAllVoices();
        engine.selectKit (engine.indexOfKit (c.kit));
        ASSERT_NE (engine.sampleFor (c.voice), nullptr);
        EXPECT_NEAR (engine.sampleFor (c.voice)->getData()[0], c.level, 1.0e-6f);
        EXPECT_EQ (engine.variationCount (c.voice), c.variations);
        EXPECT_EQ (engine.playsOwnFolder (c.voice), c.own);
        engine.trigger (c.voice, gmNoteFor (c.voice), 1.0f);
        EXPECT_DOUBLE_EQ (engine.getVoiceState (0).increment, c.increment);
    }

    engine.selectKit (engine.indexOfKit ("A"));
    // Choice 4 lands on the last of the three Low Tom files, not on the Perc sample at 0.1.
    engine.setVariation (DrumElement::Low_Tom, 4);
    EXPECT_NEAR (engine.sampleFor (DrumElement::Low_Tom)->getData()[0], 0.3f, 1.0e-6f) << "variations count the voice's own folder";
    // This name differs from kitFolderName, which is empty for Log_Drum. Perc_2 has no folder name
    // in either.
    EXPECT_STREQ (KitEngine::voiceFolderName (DrumElement::Log_Drum), "Log Drum");
    EXPECT_STREQ (KitEngine::voiceFolderName (DrumElement::Perc_2), "");
}

// A library load reads the folders; a kit is decoded when it is first selected, once for every
// engine of the process.
TEST (KitLoading, KitsDecodeWhenFirstSelected)
{
    TempFolder temp;
    for (const char* kit : { "A", "B", "C" })
        testing_helpers::writeConstantKit (temp / kit, 16, 0.5f, 44100.0);

    // The decoded library belongs to the process, so what earlier tests decoded is dropped before
    // anything is counted.
    KitEngine::forgetDecodedLibrary();
    KitEngine first;
    first.loadLibrary (temp.folder);
    // Asking for the same folder gives the library the engine already uses; the call itself
    // decodes no further kits, as the count of 1 shows.
    const auto library = KitEngine::decodeLibrary (temp.folder);
    EXPECT_EQ (library->decodedKitCount(), 1) << "the selected kit only";
    EXPECT_NE (library->decodedKit (0), nullptr);
    EXPECT_EQ (library->decodedKit (2), nullptr);

    first.selectKit (2);
    ASSERT_NE (first.sampleFor (DrumElement::Snare), nullptr);

    KitEngine second;
    second.loadLibrary (temp.folder);
    second.selectKit (2);
    // The pointers are compared, not the contents: both engines must hold the very same sample.
    EXPECT_EQ (second.sampleFor (DrumElement::Snare), first.sampleFor (DrumElement::Snare)) << "decoded once, shared";

    // A kit no engine plays any more stays a while, so that going back to it costs nothing; then
    // it is let go, once no voice plays its samples: a session holds the kits it plays, not every
    // kit it has tried.
    first.releaseUnusedUserSamples();
    second.releaseUnusedUserSamples();
    EXPECT_EQ (library->decodedKitCount(), 2) << "kit A, left a moment ago";
    // With a while of 0 the next release lets kit A go at once, so the test need not wait.
    first.idleKitMilliseconds = second.idleKitMilliseconds = 0;
    first.releaseUnusedUserSamples();
    second.releaseUnusedUserSamples();
    EXPECT_EQ (library->decodedKitCount(), 1) << "kit A, left by both";
    EXPECT_NE (library->decodedKit (2), nullptr);

    // A voice still sounding from a kit left keeps it until the voice has ended.
    juce::AudioBuffer<float> buffer (2, 64);
    first.setSampleRate (44100.0);
    first.trigger (DrumElement::Snare, 38, 1.0f);
    // Rendering 8 of the 16 frames leaves the voice in the middle of its sample.
    first.renderVoices (buffer, 0, 8);
    first.selectKit (1);
    // The second engine has to leave kit C too; otherwise its selection would keep the kit, and
    // the check would not show that the voice does.
    second.selectKit (1);
    first.releaseUnusedUserSamples();
    second.releaseUnusedUserSamples();
    EXPECT_NE (library->decodedKit (2), nullptr) << "a voice still plays its snare";
    EXPECT_EQ (first.pendingReleaseCount() + second.pendingReleaseCount(), 2) << "each waits for the voice";
    first.stopAllVoices();
    first.releaseUnusedUserSamples();
    second.releaseUnusedUserSamples();
    EXPECT_EQ (library->decodedKit (2), nullptr);
    EXPECT_EQ (library->decodedKitCount(), 1);
    EXPECT_EQ (first.pendingReleaseCount() + second.pendingReleaseCount(), 0);
}

// Trying kit after kit keeps only the kit left last for the while, not every kit tried in it; and
// the while counts from when a kit was left, not from when it was chosen.
TEST (KitLoading, OnlyTheKitLeftLastStaysAWhile)
{
    TempFolder temp;
    for (const char* kit : { "A", "B", "C", "D" })
        testing_helpers::writeConstantKit (temp / kit, 16, 0.5f, 44100.0);

    KitEngine::forgetDecodedLibrary();
    KitEngine engine;
    engine.loadLibrary (temp.folder);
    const auto library = KitEngine::decodeLibrary (temp.folder);
    // The while is shorter than the sleep that follows, so a clock started when A was chosen would
    // already have run out by the time A is left.
    engine.idleKitMilliseconds = 400;

    // A is played for longer than the while, then left for B: it stays.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    // A release pass during use must not start A's clock.
    engine.releaseUnusedUserSamples();
    engine.selectKit (1);
    engine.releaseUnusedUserSamples();
    EXPECT_NE (library->decodedKit (0), nullptr) << "A, left a moment ago after a long while in use";

    // C and D tried at once after: only C, the kit left last, stays beside D.
    engine.selectKit (2);
    // B's while has not run out, but leaving C makes C the kit left last, and that alone ends B's
    // stay.
    engine.selectKit (3);
    engine.releaseUnusedUserSamples();
    EXPECT_EQ (library->decodedKit (0), nullptr);
    EXPECT_EQ (library->decodedKit (1), nullptr);
    EXPECT_NE (library->decodedKit (2), nullptr);
    EXPECT_EQ (library->decodedKitCount(), 2);

    // Going back to C costs nothing: the same samples.
    const auto* snare = library->decodedKit (2)->at ((size_t) toIndex (DrumElement::Snare))[0].get();
    // The raw pointer held from before owns nothing, so it matches afterwards because the library
    // kept C, not because the test did.
    engine.selectKit (2);
    EXPECT_EQ (engine.sampleFor (DrumElement::Snare).get(), snare);
    engine.releaseUnusedUserSamples();
    EXPECT_EQ (library->decodedKitCount(), 2) << "C plays, D was left last";
}
