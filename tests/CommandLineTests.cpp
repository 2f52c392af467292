#include "CommandLine.h"
#include "Regeneration.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <sstream>

namespace
{
struct Run
{
    int exitCode;
    std::string out, err;
};

Run runTool (const juce::StringArray& args)
{
    std::ostringstream out, err;
    const int code = cli::run (args, out, err);
    return { code, out.str(), err.str() };
}

// A fresh folder for one test, removed afterwards.
struct TempFolder
{
    TempFolder() : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("karvo-cli", "")) { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File folder;
};
} // namespace

TEST (CommandLine, GenresPrintsTheThirtyNamesInOrder)
{
    const auto run = runTool ({ "genres" });
    EXPECT_EQ (run.exitCode, 0);

    std::string expected;
    for (const auto& name : genreNames())
        expected += name + "\n";
    EXPECT_EQ (run.out, expected);
}

TEST (CommandLine, PatternPrintsCompactJsonOfThePipeline)
{
    const auto run = runTool ({ "pattern" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.err.empty());
    EXPECT_EQ (run.out.rfind (R"({"genre":"Amapiano","seed":1,"tempo":113.0,"bars":2,"kitFamily":"Amapiano","voices":[{"element":0,"name":"Kick","hits":[{"bar":0,"step":0,"velocity":)", 0), 0u)
        << run.out.substr (0, 200);

    const auto json = juce::JSON::parse (juce::String (run.out));
    const auto expected = regenerateGroove (GrooveSettings {}).pattern;
    const auto* voices = json["voices"].getArray();
    ASSERT_NE (voices, nullptr);
    ASSERT_EQ ((size_t) voices->size(), expected.hits.size());

    int v = 0;
    for (const auto& [element, hits] : expected.hits)
    {
        const auto& voice = voices->getReference (v++);
        EXPECT_EQ ((int) voice["element"], toIndex (element));
        EXPECT_EQ (voice["name"].toString(), elementName (element));
        const auto* hitList = voice["hits"].getArray();
        ASSERT_NE (hitList, nullptr);
        ASSERT_EQ ((size_t) hitList->size(), hits.size());

        for (size_t i = 0; i < hits.size(); ++i)
        {
            const auto& h = hitList->getReference ((int) i);
            EXPECT_EQ ((int) h["bar"], hits[i].bar);
            EXPECT_EQ ((int) h["step"], hits[i].step);
            EXPECT_EQ ((int) h["velocity"], hits[i].velocity);
            EXPECT_EQ ((int) h["note"], hits[i].note);
            EXPECT_EQ ((bool) h["choked"], hits[i].choked);
            EXPECT_EQ ((int) h["flamIndex"], hits[i].flamIndex);
        }
    }
}

TEST (CommandLine, OffsetsReadBackToTheSameDouble)
{
    const auto run = runTool ({ "pattern", "--genre", "UK Garage", "--seed", "42", "--bars", "4", "--looseness", "0.93" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (run.out, runTool ({ "pattern", "--genre", "UK Garage", "--seed", "42", "--bars", "4", "--looseness", "0.93" }).out);

    GrooveSettings settings;
    settings.genreIndex = 1;
    settings.seed = 42;
    settings.bars = 4;
    settings.looseness = 0.93f;
    const auto expected = regenerateGroove (settings).pattern;

    // Scan every "offsetMs": value with strtod, which reads the shortest round-trip form exactly.
    std::vector<double> printed;
    for (size_t at = run.out.find ("\"offsetMs\":"); at != std::string::npos; at = run.out.find ("\"offsetMs\":", at + 1))
        printed.push_back (std::strtod (run.out.c_str() + at + 11, nullptr));

    std::vector<double> offsets;
    for (const auto& [element, hits] : expected.hits)
        for (const auto& hit : hits)
            offsets.push_back (hit.offsetMs);

    EXPECT_EQ (printed, offsets);
}

TEST (CommandLine, OptionsAreUsedAsGiven)
{
    const auto viaName = runTool ({ "pattern", "--genre=Neurofunk", "--seed", "999999", "--density", "0.0123", "--swing", "61.37", "--looseness=1", "--bars", "8" });
    const auto viaIndex = runTool ({ "pattern", "--genre", "16", "--seed", "999999", "--density", "0.0123", "--swing", "61.37", "--looseness", "1", "--bars", "8" });
    ASSERT_EQ (viaName.exitCode, 0) << viaName.err;
    EXPECT_EQ (viaName.out, viaIndex.out);

    const auto json = juce::JSON::parse (juce::String (viaName.out));
    EXPECT_EQ (json["genre"].toString(), "Neurofunk");
    EXPECT_EQ ((int) json["seed"], 999999);
    EXPECT_EQ ((int) json["bars"], 8);
    EXPECT_EQ (json["kitFamily"].toString(), "DnB");

    const auto morph = runTool ({ "pattern", "--morph", "1,0.5" });
    ASSERT_EQ (morph.exitCode, 0) << morph.err;
    const auto morphJson = juce::JSON::parse (juce::String (morph.out));
    EXPECT_EQ (morphJson["genre"].toString(), "UK Garage morph");
    EXPECT_EQ (morphJson["kitFamily"].toString(), "UK Garage");
}

TEST (CommandLine, BadInputIsOneLineOnStderrAndExitTwo)
{
    const std::vector<std::pair<juce::StringArray, const char*>> cases {
        { { "pattern", "--genre", "Polka" }, "--genre" },
        { { "pattern", "--genre", "30" }, "--genre" },
        { { "pattern", "--density", "1.5" }, "--density" },
        { { "pattern", "--density", "abc" }, "--density" },
        { { "pattern", "--density", "0.5x" }, "--density" },
        { { "pattern", "--density", "nan" }, "--density" },
        { { "pattern", "--swing", "49.9" }, "--swing" },
        { { "pattern", "--looseness", "-0.1" }, "--looseness" },
        { { "pattern", "--seed", "0" }, "--seed" },
        { { "pattern", "--seed", "1000000" }, "--seed" },
        { { "pattern", "--seed", "12.5" }, "--seed" },
        { { "pattern", "--bars", "9" }, "--bars" },
        { { "pattern", "--bars" }, "--bars" },
        { { "pattern", "--morph", "0.5" }, "--morph" },
        { { "pattern", "--morph", "0.5,1.2" }, "--morph" },
        { { "pattern", "--voice", "Kick" }, "--voice" },
        { { "pattern", "--frobnicate", "1" }, "--frobnicate" },
        { { "pattern", "stray" }, "stray" },
        { { "midi", "--voice", "Bongo", "-o", "x.mid" }, "--voice" },
        { { "midi", "--genre", "Dubstep" }, "-o" },
        { { "genres", "--seed", "1" }, "genres" },
        { { "dance" }, "dance" },
        { {}, "command" },
    };

    for (const auto& [args, mentioned] : cases)
    {
        SCOPED_TRACE (args.joinIntoString (" "));
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (run.out.empty());
        ASSERT_FALSE (run.err.empty());
        EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE (run.err.find (mentioned), std::string::npos) << run.err;
    }
}

TEST (CommandLine, HelpDocumentsEveryCommand)
{
    const auto run = runTool ({ "--help" });
    EXPECT_EQ (run.exitCode, 0);
    for (const char* word : { "genres", "pattern", "midi", "--genre", "--seed", "--density", "--swing", "--looseness", "--bars", "--morph", "--voice", "-o" })
        EXPECT_NE (run.out.find (word), std::string::npos) << word;
}

TEST (CommandLine, MidiWritesTheFullKitOrOneVoice)
{
    TempFolder temp;
    const auto full = temp.folder.getChildFile ("groove.mid");
    const auto kick = temp.folder.getChildFile ("kick.mid");

    ASSERT_EQ (runTool ({ "midi", "--genre", "Dubstep", "--seed", "7", "-o", full.getFullPathName() }).exitCode, 0);
    ASSERT_EQ (runTool ({ "midi", "--genre", "Dubstep", "--seed", "7", "--voice", "Kick", "--output", kick.getFullPathName() }).exitCode, 0);

    juce::MidiFile fullFile, kickFile;
    juce::FileInputStream fullStream (full), kickStream (kick);
    ASSERT_TRUE (fullFile.readFrom (fullStream));
    ASSERT_TRUE (kickFile.readFrom (kickStream));
    EXPECT_EQ (fullFile.getNumTracks(), 1);
    ASSERT_EQ (kickFile.getNumTracks(), 1);

    const auto& kickTrack = *kickFile.getTrack (0);
    int notes = 0;
    juce::String trackName;
    for (const auto* event : kickTrack)
    {
        if (event->message.isTrackNameEvent())
            trackName = event->message.getTextFromTextMetaEvent();
        if (event->message.isNoteOn())
        {
            ++notes;
            EXPECT_EQ (event->message.getNoteNumber(), 60);
        }
    }
    EXPECT_EQ (trackName, "Kick");
    GrooveSettings dubstep;
    dubstep.genreIndex = 6;
    dubstep.seed = 7;
    EXPECT_EQ ((size_t) notes, regenerateGroove (dubstep).pattern.hits.at (DrumElement::Kick).size());
}

TEST (CommandLine, MidiToAFolderOrUnwritablePathFailsWithoutAFile)
{
    TempFolder temp;
    const auto blocker = temp.folder.getChildFile ("plain-file");
    blocker.replaceWithText ("x");

    for (const auto& target : { temp.folder.getFullPathName(), blocker.getChildFile ("sub/groove.mid").getFullPathName() })
    {
        SCOPED_TRACE (target);
        const auto run = runTool ({ "midi", "-o", target });
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }

    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "nothing was left behind";
}

TEST (CommandLine, PatternOutputIsPinnedAcrossBuilds)
{
    // FNV-1a of the JSON: any change of build type, optimiser or machine that moved a single hit,
    // velocity or offset bit would change these.
    const auto fnv1a = [] (const std::string& text)
    {
        uint64_t hash = 14695981039346656037ull;
        for (unsigned char c : text)
            hash = (hash ^ c) * 1099511628211ull;
        return hash;
    };

    const std::vector<std::pair<juce::StringArray, uint64_t>> cases {
        { { "pattern" }, 0xbf080e73cae38642ull },
        { { "pattern", "--genre", "UK Garage", "--seed", "42", "--bars", "4" }, 0x7a15540f1f10892bull },
        { { "pattern", "--genre", "Neurofunk", "--seed", "999", "--bars", "8", "--density", "1", "--swing", "65", "--looseness", "1" }, 0x26a925f238d81cf2ull },
        { { "pattern", "--morph", "0.37,0.81", "--seed", "7", "--bars", "8" }, 0xa720bca08784e160ull },
    };

    for (const auto& [args, expected] : cases)
    {
        SCOPED_TRACE (args.joinIntoString (" "));
        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0);
        EXPECT_EQ (fnv1a (run.out), expected) << std::hex << fnv1a (run.out);
    }
}

TEST (CommandLine, ArgumentsMustBeValidUtf8)
{
    // Found by fuzzing: the framework's string code read past malformed UTF-8.
    const std::vector<std::pair<std::vector<std::string>, int>> cases {
        { { "pattern", "--genre", "Amapiano" }, -1 },
        { { "pattern", "--genre", "Caf\xc3\xa9" }, -1 },
        { { "pattern", "--genre", "bad\xff" }, 2 },
        { { "render", "-o", "x\xe2\x82" }, 2 },
        { { "midi\xc3", "-o", "x.mid" }, 0 },
        { { "pattern", std::string ("a\0b", 3) }, 1 },
    };

    for (const auto& [raw, bad] : cases)
    {
        juce::StringArray arguments;
        int index = -1;
        EXPECT_EQ (cli::argumentsFromUtf8 (raw, arguments, index), bad < 0);
        if (bad >= 0)
            EXPECT_EQ (index, bad);
        else
            EXPECT_EQ (arguments.size(), (int) raw.size());
    }
}
