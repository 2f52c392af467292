/*
 * Runs the command-line tool inside the test process through cli::run, with string streams for
 * stdout and stderr, and checks exit codes, messages and written files. Many expectations come
 * from calling the generator and renderer directly, with settings filled in by hand, and comparing
 * the bytes with the tool's. Tests that need real drum sounds share one library synthesized on
 * first use, and files are written to temporary folders that vanish with the test. One test starts
 * the built program as a child process, because it is about how the program locates its own file.
 */
#include "CommandLine.h"
#include "DrumSynth.h"
#include "LibraryWriter.h"
#include "MidiExport.h"
#include "OfflineRender.h"
#include "PluginProcessor.h"
#include "Regeneration.h"
#include "TestHelpers.h"
#include "VoiceReference.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace
{
struct Run
{
    int exitCode;
    std::string out, err;
};

// The default environment is for commands that need no library search. Tests in which the tool has
// to find a library by itself pass withLibrary().
Run runTool (const juce::StringArray& args, const cli::Environment& environment = {})
{
    std::ostringstream out, err;
    const int code = cli::run (args, out, err, environment);
    return { code, out.str(), err.str() };
}

// Counts newline characters, so an unfinished last line does not count: "a\nb" gives 1. A message
// that must count as one line therefore has to end in a newline.
int lineCount (const std::string& text)
{
    return (int) std::count (text.begin(), text.end(), '\n');
}

// A fresh folder for one test, removed afterwards.
struct TempFolder
{
    // getNonexistentChildFile picks a name that is not taken, so leftovers of an interrupted run
    // are not mixed into this one.
    TempFolder() : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("karvo-cli", "")) { folder.createDirectory(); }
    // Runs as well when an ASSERT leaves the test early, so failed tests clean up too.
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File folder;
};

// The default library, synthesized once for this test program.
const juce::File& defaultLibrary()
{
    // Both statics are set up once, on the first call and in this order, since the library is
    // written into the folder. The expectation below runs on every call, so a failed synthesis is
    // reported in each test that uses the library.
    static const TempFolder temp;
    static const auto written = writeDefaultDrumLibrary (temp.folder);
    EXPECT_TRUE (written.written) << written.error;
    return temp.folder;
}

// A file that cannot be read gives an empty block, which then fails the comparison with rendered
// bytes.
juce::MemoryBlock contentsOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

double sampleRateOf (const juce::File& wav)
{
    juce::WavAudioFormat format;
    // The format takes over the released stream, and the true makes it delete the stream even when
    // no reader can be made. The 0.0 returned in that case equals no rate the tests ask for.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
    return reader != nullptr ? reader->sampleRate : 0.0;
}

// The lambda holds its own copy of the file, so the environment may outlive the argument. An empty
// File stands for a search that found nothing.
cli::Environment withLibrary (const juce::File& library)
{
    cli::Environment environment;
    environment.findLibrary = [library] { return library; };
    return environment;
}
} // namespace

TEST (CommandLine, GenresPrintsTheThirtyNamesInOrder)
{
    const auto run = runTool ({ "genres" });
    EXPECT_EQ (run.exitCode, 0);

    // The whole output is compared, so the order, the newline after each name and the lack of any
    // heading are all checked.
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
    // rfind with position 0 can match only at the start, which makes this a "starts with" test. It
    // pins the key order, the spacing and the form of 113.0, which are lost once the JSON is
    // parsed below.
    EXPECT_EQ (run.out.rfind (R"({"genre":"Amapiano","seed":1,"tempo":113.0,"bars":2,"kitFamily":"Amapiano","voices":[{"element":0,"name":"Kick","hits":[{"bar":0,"step":0,"velocity":)", 0), 0u)
        << run.out.substr (0, 200);

    const auto json = juce::JSON::parse (juce::String (run.out));
    const auto expected = regenerateGroove (GrooveSettings {}).pattern;
    const auto* voices = json["voices"].getArray();
    ASSERT_NE (voices, nullptr);
    ASSERT_EQ ((size_t) voices->size(), expected.hits.size());

    int v = 0;
    // Both sides are walked in step, so the JSON must list the voices in the pattern's own
    // iteration order. The size check above means that a voice with an empty hit list needs an
    // entry too.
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
            // offsetMs is left to the next test, which reads its printed digits directly.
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
    // A second run with the same arguments must print the same text, so nothing random or
    // time-dependent may leak into the pattern.
    EXPECT_EQ (run.out, runTool ({ "pattern", "--genre", "UK Garage", "--seed", "42", "--bars", "4", "--looseness", "0.93" }).out);

    GrooveSettings settings;
    // The tool is given the genre by name and the settings by index: 1 is UK Garage.
    settings.genreIndex = 1;
    settings.seed = 42;
    settings.bars = 4;
    // The f matters: 0.93 as a float is not the same number as 0.93 as a double, and the offsets
    // below are compared exactly.
    settings.looseness = 0.93f;
    const auto expected = regenerateGroove (settings).pattern;

    // Scan every "offsetMs": value with strtod, which reads the shortest round-trip form exactly.
    std::vector<double> printed;
    // The key with its quotes and colon is 11 characters long, so at + 11 is where the number
    // begins. The next search starts at at + 1 so that it does not find the same key again.
    for (size_t at = run.out.find ("\"offsetMs\":"); at != std::string::npos; at = run.out.find ("\"offsetMs\":", at + 1))
        printed.push_back (std::strtod (run.out.c_str() + at + 11, nullptr));

    std::vector<double> offsets;
    for (const auto& [element, hits] : expected.hits)
        for (const auto& hit : hits)
            offsets.push_back (hit.offsetMs);

    // Exact equality on purpose, with no tolerance. It also fails when a value is left out, added
    // or printed in another order.
    EXPECT_EQ (printed, offsets);
}

TEST (CommandLine, OptionsAreUsedAsGiven)
{
    // The two calls differ only in spelling: genre by name or by index 16, and "--option=value" or
    // "--option value". 999999 is the highest seed accepted, as 1000000 is refused in the bad
    // input test.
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
    // A morph is labelled with a genre name plus "morph", while the kit family stays a plain
    // family name that can be looked up in a library.
    EXPECT_EQ (morphJson["genre"].toString(), "UK Garage morph");
    EXPECT_EQ (morphJson["kitFamily"].toString(), "UK Garage");
}

TEST (CommandLine, BadInputIsOneLineOnStderrAndExitTwo)
{
    // Each case pairs the arguments with a word the message must contain, so that the user learns
    // what was refused. Many values lie just outside a range, such as 49.9 for the swing or 65 for
    // the loops. Others are numbers in a form the option does not take, such as 1e3 for a seed or
    // 2.0 for the bars.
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
        { { "pattern", "--seed", "99999999999999999999" }, "--seed" },
        { { "pattern", "--seed", "1e3" }, "--seed" },
        { { "pattern", "--bars", "2.0" }, "--bars" },
        { { "pattern", "--tone", "Warm" }, "--tone" },
        { { "midi", "--kit", "House", "-o", "x.mid" }, "--kit" },
        { { "render", "--rate", "44000" }, "--rate" },
        { { "render", "--rate", "48000.0" }, "--rate" },
        { { "kit", "--rate", "" }, "--rate" },
        { { "render", "--pitch", "25" }, "--pitch" },
        { { "render", "--loops", "0" }, "--loops" },
        { { "kit", "--loops", "65" }, "--loops" },
        { { "render", "--pitch", "1.5" }, "--pitch" },
        { { "render", "--pitch", "-99999999999999999999" }, "--pitch" },
        { { "render", "--gain", "24.5" }, "--gain" },
        { { "render", "--gain", "inf" }, "--gain" },
        { { "kit", "--gain", "-1e400" }, "--gain" },
        { { "render", "--tone", "Loud" }, "--tone" },
        { { "kit", "--kit", "Polka" }, "--kit" },
        { { "render", "--variation", "Kick=6" }, "--variation" },
        { { "render", "--variation", "Kick=0" }, "--variation" },
        { { "render", "--variation", "Kick" }, "--variation" },
        { { "kit", "--variation", "Bongo=1" }, "Bongo" },
        { { "render", "--mute", "Bongo" }, "--mute" },
        { { "render", "--voice", "Kick", "--mute", "kick" }, "--mute" },
        { { "kit", "--voice", "Kick" }, "--voice" },
        { { "library" }, "-o" },
        { { "library", "--report=yes" }, "--report" },
        { { "library", "--spectrogram", "grid.txt" }, "--spectrogram" },
        { { "library", "--spectrogram" }, "--spectrogram" },
        { { "help", "dance" }, "dance" },
        { { "dance" }, "dance" },
        { {}, "command" },
    };

    TempFolder temp;
    // The case is copied because the loop appends an output path to it. The last case has no
    // arguments at all, and StringArray then gives an empty string for args[0] instead of reading
    // past its end.
    for (auto [args, mentioned] : cases)
    {
        // Render and kit get a place to write, which must stay empty.
        if (args[0] == "render" || args[0] == "kit")
            args.addArray ({ "-o", temp.folder.getChildFile ("out").getFullPathName() });

        SCOPED_TRACE (args.joinIntoString (" "));
        // A working library is supplied, so a refusal can only come from the arguments and not
        // from a failed library search.
        const auto run = runTool (args, withLibrary (defaultLibrary()));
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (run.out.empty());
        ASSERT_FALSE (run.err.empty());
        EXPECT_EQ (lineCount (run.err), 1) << run.err;
        EXPECT_NE (run.err.find (mentioned), std::string::npos) << run.err;
    }

    // Looked at once after all cases: arguments must be refused before the tool creates any file
    // or folder.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (CommandLine, HelpDocumentsEveryCommand)
{
    const auto run = runTool ({ "--help" });
    EXPECT_EQ (run.exitCode, 0);
    // The words are looked for anywhere in the text, so the help may be laid out or reworded
    // freely as long as each command, option and listed value is still named.
    for (const char* word : { "genres", "pattern", "midi", "render", "kit", "library", "--genre", "--seed", "--density", "--swing", "--looseness",
                              "--bars", "--morph", "--voice", "--library", "-o", "--kit", "--tone", "--pitch", "--gain", "--variation", "--mute",
                              "--rate", "Lo-fi", "44100, 48000 or 96000", "drum-library" })
        EXPECT_NE (run.out.find (word), std::string::npos) << word;

    // Every kit family of the default library is named.
    for (const auto& family : { "House", "Pop", "Guaracha", "Afro House", "Afrobeats", "Amapiano", "UK Garage", "Bassline", "Baile Funk",
                                "Reggaeton", "DnB", "Dubstep" })
        EXPECT_NE (run.out.find (family), std::string::npos) << family;
}

TEST (CommandLine, EveryCommandTakesHelp)
{
    struct Case
    {
        juce::StringArray args;
        const char* startsWith;
        std::vector<const char*> mentions;
    };

    // Asking for help wins over whatever else is wrong: the render case also has an unknown option
    // and a rate of 12, and still must exit with 0 and print the usage. "help" on its own, "help
    // --help" and "-h" all lead to the general page.
    const std::vector<Case> cases {
        { { "genres", "--help" }, "Usage: karvo-groven genres", {} },
        { { "pattern", "--help" }, "Usage: karvo-groven pattern", { "--genre", "--morph" } },
        { { "midi", "-h" }, "Usage: karvo-groven midi", { "--voice", "-o", "channel 10" } },
        { { "render", "--help" }, "Usage: karvo-groven render", { "--kit", "--tone", "--pitch", "--gain", "--variation", "--mute", "--rate", "--library" } },
        { { "kit", "--help" }, "Usage: karvo-groven kit", { "--kit", "--mute", "--rate", "--library" } },
        { { "library", "--help" }, "Usage: karvo-groven library", { "-o", "--report", "--spectrogram" } },
        { { "render", "--frobnicate", "--rate", "12", "--help" }, "Usage: karvo-groven render", {} },
        { { "help", "render" }, "Usage: karvo-groven render", { "--variation" } },
        { { "help", "--help" }, "karvo-groven - ", { "Usage:" } },
        { { "help" }, "karvo-groven - ", { "Usage:" } },
        { { "-h" }, "karvo-groven - ", { "Usage:" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        // No library is supplied here, since help has to work on a machine that has none.
        const auto run = runTool (c.args);
        EXPECT_EQ (run.exitCode, 0);
        EXPECT_TRUE (run.err.empty()) << run.err;
        EXPECT_EQ (run.out.rfind (c.startsWith, 0), 0u) << run.out.substr (0, 80);
        for (const char* word : c.mentions)
            EXPECT_NE (run.out.find (word), std::string::npos) << word;
    }

    // Two ways to the same page: the texts must be identical, so neither can drift from the other.
    EXPECT_EQ (runTool ({ "help", "kit" }).out, runTool ({ "kit", "--help" }).out);
    // The two blanks and the NAME pick out the line that lists the option, so the word --voice in
    // running text would not trip this.
    EXPECT_EQ (runTool ({ "kit", "--help" }).out.find ("  --voice NAME"), std::string::npos) << "kit shows only its own options";
}

TEST (CommandLine, MidiWritesTheFullKitOrOneVoice)
{
    TempFolder temp;
    const auto full = temp.folder.getChildFile ("groove.mid");
    const auto kick = temp.folder.getChildFile ("kick.mid");

    ASSERT_EQ (runTool ({ "midi", "--genre", "Dubstep", "--seed", "7", "-o", full.getFullPathName() }).exitCode, 0);
    // Uses --output where the call above uses -o, so both spellings are covered.
    ASSERT_EQ (runTool ({ "midi", "--genre", "Dubstep", "--seed", "7", "--voice", "Kick", "--output", kick.getFullPathName() }).exitCode, 0);

    juce::MidiFile fullFile, kickFile;
    juce::FileInputStream fullStream (full), kickStream (kick);
    ASSERT_TRUE (fullFile.readFrom (fullStream));
    ASSERT_TRUE (kickFile.readFrom (kickStream));
    EXPECT_EQ (fullFile.getNumTracks(), 1);
    // Has to be an ASSERT: the track is dereferenced next, and getTrack returns null for an index
    // that does not exist.
    ASSERT_EQ (kickFile.getNumTracks(), 1);

    const auto& kickTrack = *kickFile.getTrack (0);
    int notes = 0;
    juce::String trackName;
    for (const auto* event : kickTrack)
    {
        if (event->message.isTrackNameEvent())
            trackName = event->message.getTextFromTextMetaEvent();
        // isNoteOn is false for a note-on with velocity 0, which MIDI treats as a note-off, so
        // each hit is counted once.
        if (event->message.isNoteOn())
        {
            ++notes;
            // A voice exported alone is written at note 60 whatever its note in the full kit is.
            EXPECT_EQ (event->message.getNoteNumber(), 60);
        }
    }
    EXPECT_EQ (trackName, "Kick");
    GrooveSettings dubstep;
    // Index 6 is Dubstep, the genre named in the two calls above.
    dubstep.genreIndex = 6;
    dubstep.seed = 7;
    // Generating the groove again with the same genre and seed gives the number of kicks to
    // expect, with the remaining settings at their defaults on both sides.
    EXPECT_EQ ((size_t) notes, regenerateGroove (dubstep).pattern.hits.at (DrumElement::Kick).size());
}

TEST (CommandLine, MidiToAFolderOrUnwritablePathFailsWithoutAFile)
{
    TempFolder temp;
    // A plain file in the place of a parent folder makes the path unwritable for every user.
    // Removing permissions would not stop a test that runs as root.
    const auto blocker = temp.folder.getChildFile ("plain-file");
    blocker.replaceWithText ("x");

    for (const auto& target : { temp.folder.getFullPathName(), blocker.getChildFile ("sub/groove.mid").getFullPathName() })
    {
        SCOPED_TRACE (target);
        const auto run = runTool ({ "midi", "-o", target });
        // The arguments are well formed and only the writing fails, hence 1 here and not the 2
        // that bad input gives.
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }

    // The one entry counted is the blocker itself.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "nothing was left behind";
}

TEST (CommandLine, PatternOutputIsPinnedAcrossBuilds)
{
    // FNV-1a of the JSON: any change of build type, optimiser or machine that moved a single hit,
    // velocity or offset bit would change these.
    const auto fnv1a = [] (const std::string& text)
    {
        // The starting value and the multiplier are the standard 64-bit FNV constants. Each byte
        // is XORed in before the multiplication, which is the order that makes it FNV-1a, and the
        // product wraps modulo 2^64 as unsigned arithmetic does.
        uint64_t hash = 14695981039346656037ull;
        // Read as unsigned char, because a plain char may be signed and a byte above 127 would
        // then be extended with ones and change the hash from one platform to another.
        for (unsigned char c : text)
            hash = (hash ^ c) * 1099511628211ull;
        return hash;
    };

    // At vary 0 the hashes are those of the builds before vary existed.
    const std::vector<std::pair<juce::StringArray, uint64_t>> cases {
        { { "pattern", "--vary", "0" }, 0xbf080e73cae38642ull },
        { { "pattern", "--vary", "0", "--genre", "UK Garage", "--seed", "42", "--bars", "4" }, 0x7a15540f1f10892bull },
        { { "pattern", "--vary", "0", "--genre", "Neurofunk", "--seed", "999", "--bars", "8", "--density", "1", "--swing", "65", "--looseness", "1" },
          0x26a925f238d81cf2ull },
        { { "pattern", "--vary", "0", "--morph", "0.37,0.81", "--seed", "7", "--bars", "8" }, 0xa720bca08784e160ull },
        { { "pattern" }, 0x6303a10bd90cc6ffull },
        { { "pattern", "--genre", "Trap", "--seed", "42", "--bars", "8", "--vary", "1" }, 0x100e24b2ec0e565aull },
        { { "pattern", "--morph", "0.37,0.81", "--seed", "7", "--bars", "8", "--vary", "0.3" }, 0x8167aa0639612b6cull },
    };

    // The cases with --vary 0 pin the generator with that option out of play. The bare "pattern"
    // case pins the defaults as well, so changing a default setting breaks its hash even if the
    // generator stays the same.
    for (const auto& [args, expected] : cases)
    {
        SCOPED_TRACE (args.joinIntoString (" "));
        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0);
        // On a mismatch the new hash is printed in hexadecimal, the form the table uses.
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

    // The number is the index of the argument that must be refused, or -1 when all are accepted.
    // c3 a9 is a complete two-byte sequence, e2 82 is cut short of its third byte, and ff cannot
    // occur in UTF-8 at all. The last case is refused for its zero byte, and needs the explicit
    // length 3 because a plain literal would end at that byte.
    for (const auto& [raw, bad] : cases)
    {
        juce::StringArray arguments;
        int index = -1;
        EXPECT_EQ (cli::argumentsFromUtf8 (raw, arguments, index), bad < 0);
        // The index has a meaning only after a refusal. After success the converted list must hold
        // as many arguments as went in.
        if (bad >= 0)
            EXPECT_EQ (index, bad);
        else
            EXPECT_EQ (arguments.size(), (int) raw.size());
    }
}

TEST (CommandLine, SoundOptionsRenderWhatTheSameRenderSettingsDo)
{
    TempFolder temp;
    const auto& library = defaultLibrary();
    // These arguments and the GrooveSettings below describe the same groove and have to be changed
    // together, or every comparison in this test fails.
    const juce::StringArray groove { "--genre", "Dubstep", "--seed", "5", "--bars", "1", "--library", library.getFullPathName() };

    GrooveSettings dubstep;
    dubstep.genreIndex = 6;
    dubstep.seed = 5;
    dubstep.bars = 1;
    const auto pattern = regenerateGroove (dubstep).pattern;
    // Without kicks and snares in the groove, muting them or choosing another variation would
    // change nothing, and the "changes the sound" check below would fail for a reason that has
    // nothing to do with the options.
    ASSERT_FALSE (pattern.hits.at (DrumElement::Kick).empty());
    ASSERT_FALSE (pattern.hits.at (DrumElement::Snare).empty());
    const auto plain = renderPatternToWav (pattern, 44100.0, std::nullopt, library);

    // One set of options and what they should mean to the renderer.
    struct Case
    {
        juce::StringArray options;
        // Applied to default RenderSettings. Written out by hand, so the expected sound does not
        // depend on the tool's own parsing.
        std::function<void (RenderSettings&)> settings;
        double rate = 44100.0;
        std::optional<std::set<DrumElement>> voices = std::nullopt;
    };

    const auto kick = (size_t) toIndex (DrumElement::Kick);
    const auto snare = (size_t) toIndex (DrumElement::Snare);
    // The options count variations from 1 and the settings from 0, so Kick=3 becomes 2 and Kick=5
    // becomes 4. Tones map to an index: Punchy 1, Warm 2, Lo-fi 3. Lower-case spellings such as
    // "punchy" and "afro house" are mixed in because names are matched without regard to case.
    const std::vector<Case> cases {
        { {}, [] (RenderSettings&) {} },
        { { "--mute", "Kick" }, [] (RenderSettings& s) { s.muted = { DrumElement::Kick }; } },
        { { "--mute", "kick", "--mute=Snare" }, [] (RenderSettings& s) { s.muted = { DrumElement::Kick, DrumElement::Snare }; } },
        { { "--variation", "Kick=3" }, [=] (RenderSettings& s) { s.variations[kick] = 2; } },
        { { "--variation", "Kick=2", "--variation=snare=3" }, [=] (RenderSettings& s) { s.variations[kick] = 1; s.variations[snare] = 2; } },
        { { "--tone", "Lo-fi" }, [] (RenderSettings& s) { s.tone = 3; } },
        { { "--tone", "punchy" }, [] (RenderSettings& s) { s.tone = 1; } },
        { { "--pitch", "-5" }, [] (RenderSettings& s) { s.pitch = -5.0f; } },
        { { "--pitch", "24" }, [] (RenderSettings& s) { s.pitch = 24.0f; } },
        { { "--gain", "-6.5" }, [] (RenderSettings& s) { s.outputGainDb = -6.5f; } },
        { { "--gain", "24" }, [] (RenderSettings& s) { s.outputGainDb = 24.0f; } },
        { { "--kit", "DnB" }, [] (RenderSettings& s) { s.kitFamily = "DnB"; } },
        { { "--kit", "afro house" }, [] (RenderSettings& s) { s.kitFamily = "Afro House"; } },
        { { "--rate", "48000" }, [] (RenderSettings&) {}, 48000.0 },
        { { "--loops", "3" }, [] (RenderSettings& s) { s.loops = 3; } },
        { { "--rate", "96000", "--voice", "Snare", "--tone", "Warm" }, [] (RenderSettings& s) { s.tone = 2; }, 96000.0, std::set { DrumElement::Snare } },
        { { "--kit", "UK Garage", "--tone", "Punchy", "--pitch", "3", "--gain", "-3", "--variation", "Kick=5", "--mute", "Closed_Hat", "--rate", "48000" },
          [=] (RenderSettings& s)
          {
              s.kitFamily = "UK Garage";
              s.tone = 1;
              s.pitch = 3.0f;
              s.outputGainDb = -3.0f;
              s.variations[kick] = 4;
              s.muted = { DrumElement::Closed_Hat };
          },
          48000.0 },
    };

    // The index goes into the file name, so each case writes a file of its own and cannot pass on
    // the output of an earlier one.
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.options.joinIntoString (" "));
        const auto target = temp.folder.getChildFile ("render " + juce::String ((int) i) + ".wav");

        juce::StringArray args { "render" };
        args.addArray (groove);
        args.addArray (c.options);
        args.addArray ({ "-o", target.getFullPathName() });
        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_TRUE (run.err.empty()) << run.err;

        RenderSettings settings;
        c.settings (settings);
        const auto expected = renderPatternToWav (pattern, c.rate, c.voices, library, settings);
        EXPECT_TRUE (contentsOf (target) == expected) << "the file is what the settings render";
        EXPECT_EQ (sampleRateOf (target), c.rate);
        // The first case has no options and must equal the plain render, so it is left out here.
        // For the others this shows that the option had an effect: an option ignored by both the
        // tool and the renderer would still pass the comparison above.
        if (! c.options.isEmpty())
        {
            EXPECT_FALSE (expected == plain) << "the option changes the sound";
        }
    }
}

TEST (CommandLine, MorphRendersWithTheKitThePluginSelects)
{
    TempFolder temp;
    const auto& library = defaultLibrary();
    const auto target = temp.folder.getChildFile ("morph.wav");
    const auto run = runTool ({ "render", "--morph", "1,0", "--bars", "1", "--library", library.getFullPathName(), "-o", target.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    GrooveSettings morph;
    morph.morphActive = true;
    morph.morphX = 1.0f;
    morph.morphY = 0.0f;
    morph.bars = 1;
    const auto result = regenerateGroove (morph);
    // Guards the test itself: if both ways led to the same kit, the comparison below would pass
    // even for a tool that went by the genre's name.
    ASSERT_STRNE (kitFamilyForGenre (result.pattern.genre), result.kitFamily.c_str()) << "the genre's name alone would pick another kit";

    RenderSettings settings;
    // The family comes from the generator's result, which knows about the morph, and not from the
    // pattern's genre.
    settings.kitFamily = result.kitFamily;
    EXPECT_TRUE (contentsOf (target) == renderPatternToWav (result.pattern, 44100.0, std::nullopt, library, settings));
}

TEST (CommandLine, KitHonoursTheSoundOptionsAndTheRate)
{
    TempFolder temp;
    const auto& library = defaultLibrary();
    const auto folder = temp.folder.getChildFile ("kit");
    const auto run = runTool ({ "kit", "--genre", "Dubstep", "--seed", "5", "--bars", "1", "--library", library.getFullPathName(), "--mute", "Kick",
                                "--tone", "Warm", "--variation", "Snare=2", "--rate", "48000", "-o", folder.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    GrooveSettings dubstep;
    dubstep.genreIndex = 6;
    dubstep.seed = 5;
    dubstep.bars = 1;
    const auto pattern = regenerateGroove (dubstep).pattern;
    ASSERT_FALSE (pattern.hits.at (DrumElement::Kick).empty());

    RenderSettings settings;
    settings.muted = { DrumElement::Kick };
    settings.tone = 2;
    // Index 1 is the second variation, which the command line calls Snare=2.
    settings.variations[(size_t) toIndex (DrumElement::Snare)] = 1;

    // The mix and the MIDI file are expected in every case. Each voice that has hits and is not
    // muted adds one WAV named after it.
    juce::StringArray expected { "MIX.wav", "pattern.mid" };
    for (const auto& [voice, hits] : pattern.hits)
        if (! hits.empty() && voice != DrumElement::Kick)
            expected.add (juce::String (elementName (voice)) + ".wav");

    juce::StringArray written;
    // Folders are listed too, so anything extra the tool leaves at the top of the kit folder makes
    // the lists differ.
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        written.add (file.getFileName());
    // A directory listing comes in no fixed order, so both lists are sorted the same way before
    // they are compared.
    expected.sort (false);
    written.sort (false);
    EXPECT_EQ (written, expected) << "no file for the muted kick";

    EXPECT_TRUE (contentsOf (folder.getChildFile ("MIX.wav")) == renderPatternToWav (pattern, 48000.0, std::nullopt, library, settings));
    // A single voice goes through the same settings as the mix, with only the set of voices
    // narrowed, so the tone and the variation must be heard in it as well.
    EXPECT_TRUE (contentsOf (folder.getChildFile ("Snare.wav")) == renderPatternToWav (pattern, 48000.0, std::set { DrumElement::Snare }, library, settings));
    EXPECT_TRUE (contentsOf (folder.getChildFile ("pattern.mid")) == buildFullKitMidi (pattern, {}, settings.muted)) << "no kick in the MIDI either";
    for (const auto& name : expected)
        if (name.endsWith (".wav"))
        {
            // Covers the WAV files that are not compared byte for byte above: the rate applies to
            // every voice's file.
            EXPECT_EQ (sampleRateOf (folder.getChildFile (name)), 48000.0) << name;
        }
}

TEST (CommandLine, WithoutAPlayableLibraryNothingIsWritten)
{
    TempFolder temp;
    // A library whose only kit holds no readable sample, and one with only an Afrobeats kit.
    const auto unreadable = temp.folder.getChildFile ("unreadable");
    // create() also makes the folders above the file, which gives the kit, sound and sample layout
    // a library has. Only the content is wrong.
    ASSERT_TRUE (unreadable.getChildFile ("House/Kick/a.wav").create().wasOk());
    ASSERT_TRUE (unreadable.getChildFile ("House/Kick/a.wav").replaceWithText ("not audio"));
    const auto afrobeats = temp.folder.getChildFile ("afrobeats");
    testing_helpers::writeConstantKit (afrobeats.getChildFile ("Afrobeats"), 64, 0.5f, 44100.0);

    // Only named here and not created, so the check in the loop also catches a tool that makes the
    // output folder before it knows that it can render.
    const auto out = temp.folder.getChildFile ("out");
    const auto wav = out.getChildFile ("x.wav").getFullPathName();
    const auto kit = out.getChildFile ("kit").getFullPathName();

    struct Case
    {
        juce::StringArray args;
        cli::Environment environment;
        const char* mentions;
    };

    // In the sixth case --library names the unreadable folder although the search would find a
    // playable one: a library given by hand is used or refused, with no falling back. The last
    // case types "house" and expects "House", so the message uses the family's proper spelling.
    const std::vector<Case> cases {
        { { "render", "-o", wav }, withLibrary ({}), "no drum library" },
        { { "kit", "-o", kit }, withLibrary ({}), "no drum library" },
        { { "render", "--voice", "Kick", "-o", wav }, withLibrary ({}), "no drum library" },
        { { "render", "-o", wav }, withLibrary (unreadable), "no kit" },
        { { "kit", "-o", kit }, withLibrary (unreadable), "no kit" },
        { { "render", "--library", unreadable.getFullPathName(), "-o", wav }, withLibrary (afrobeats), "no kit" },
        { { "render", "--library", afrobeats.getFullPathName(), "--kit", "DnB", "-o", wav }, withLibrary ({}), "no kit \"DnB\"" },
        { { "kit", "--kit", "house", "-o", kit }, withLibrary (afrobeats), "no kit \"House\"" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = runTool (c.args, c.environment);
        // The options themselves are valid, so this is a failed run, 1, and not bad input, 2.
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.out.empty());
        EXPECT_EQ (lineCount (run.err), 1) << run.err;
        EXPECT_NE (run.err.find (c.mentions), std::string::npos) << run.err;
        EXPECT_FALSE (out.exists()) << "nothing was written";
    }

    // The library found without --library plays as the same one named with it.
    const auto found = runTool ({ "render", "--genre", "Afrobeats", "--bars", "1", "-o", wav }, withLibrary (afrobeats));
    // Comes after the loop because it writes into the folder whose absence the loop checks.
    ASSERT_EQ (found.exitCode, 0) << found.err;
    // The search finds nothing this time, so the sound can only come from --library. The appended
    // "2" gives the second render a file of its own.
    const auto given = runTool ({ "render", "--genre", "Afrobeats", "--bars", "1", "--library", afrobeats.getFullPathName(), "-o", wav + "2" },
                                withLibrary ({}));
    ASSERT_EQ (given.exitCode, 0) << given.err;
    // Both exit codes are asserted before this, since two files that could not be read would also
    // compare equal, as empty blocks.
    EXPECT_TRUE (contentsOf (juce::File (wav)) == contentsOf (juce::File (wav + "2")));
}

TEST (CommandLine, LibraryReportsWhatItMeasuresAndDrawsItsSpectrograms)
{
    TempFolder temp;
    const auto written = temp.folder.getChildFile ("library");
    const auto grid = temp.folder.getChildFile ("grid.png");

    const auto run = runTool ({ "library", "--report", "--spectrogram", grid.getFullPathName(), "-o", written.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    // A table per kit, a row per folder, with each measure named in the header.
    for (const auto& kit : drumlib::kitFamilies())
        EXPECT_NE (run.out.find ("\n" + kit + "\n"), std::string::npos) << kit;
    // The blanks on both sides tie the name to the start of a table row and keep it from matching
    // as part of a longer name.
    for (const auto& sound : drumlib::soundFolders())
        EXPECT_NE (run.out.find ("  " + sound + " "), std::string::npos) << sound;
    for (const char* measure : { "peak dBFS", "true dBTP", "loudness LUFS", "decay -40 dB ms", "centroid Hz", "between kits", "Synthesized in",
                                 "Against recordings", "Kit colour", "Closest" })
        EXPECT_NE (run.out.find (measure), std::string::npos) << measure;
    // Then each kind of sound against recordings (a title, a header and a row per measure) and
    // the kits' colour distances (a title, a header and a row per kit).
    const int comparison = 3 + (int) drumlib::reference::voiceKinds().size() * (3 + (int) drumlib::reference::kFeatureCount);
    // Four fixed lines around one row per kit.
    const int distances = 4 + (int) drumlib::kitFamilies().size();
    // Checks the size of the whole report, so a dropped row or a stray line shows up even where
    // every name is present. One more sound folder adds a line per kit, and one more measure adds
    // a line per kind of voice.
    EXPECT_EQ (lineCount (run.out), 2 + (int) drumlib::kitFamilies().size() * (3 + (int) drumlib::soundFolders().size()) + 4 + comparison + distances)
        << run.out;

    // The library it measured is the one it wrote.
    const int files = written.getNumberOfChildFiles (juce::File::findFiles, "*.wav");
    // The count before this looks at the top folder only, where no WAV may lie. The loop below
    // goes into the subfolders.
    EXPECT_EQ (files, 0) << "the files lie in kit and sound folders";
    int wavs = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (written, true, "*.wav"))
        wavs += entry.getFile().existsAsFile() ? 1 : 0;
    // The number printed in the report must be the number of WAV files found on disk.
    EXPECT_NE (run.out.find (std::to_string (wavs) + " files"), std::string::npos) << wavs;

    // A grid of a kit a row and a folder a column.
    const auto image = juce::ImageFileFormat::loadFrom (grid);
    ASSERT_TRUE (image.isValid());
    // Lower bounds only: more than 20 pixels for each column and row, which leaves the exact cell
    // size and margins free to change.
    EXPECT_GT (image.getWidth(), 20 * (int) drumlib::soundFolders().size());
    EXPECT_GT (image.getHeight(), 20 * (int) drumlib::kitFamilies().size());

    // Drawing alone writes no library: the same picture and nothing else.
    TempFolder other;
    const auto again = other.folder.getChildFile ("again.png");
    const auto alone = runTool ({ "library", "--spectrogram", again.getFullPathName() });
    EXPECT_EQ (alone.exitCode, 0) << alone.err;
    // Without --report there is nothing to print.
    EXPECT_TRUE (alone.out.empty());
    // The picture is the one entry, so no library was written beside it.
    EXPECT_EQ (other.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    // This picture was drawn without an output library and the first one along with it. Equal
    // bytes show that the drawing does not depend on that and repeats exactly.
    EXPECT_TRUE (contentsOf (again) == contentsOf (grid));
}

TEST (CommandLine, LibrarySearchTriesBesideTheProgramFirst)
{
    TempFolder temp;
    // One small kit is enough for a folder to count as a library in the search.
    const auto writeLibrary = [] (const juce::File& root) { testing_helpers::writeConstantKit (root.getChildFile ("House"), 64, 0.5f, 44100.0); };

    const auto withBeside = temp.folder.getChildFile ("build");
    writeLibrary (withBeside.getChildFile ("drum-library"));
    const auto notALibrary = temp.folder.getChildFile ("other");
    // The folders have the right names but hold no samples. The search must look inside and pass
    // over them instead of stopping at the first drum-library it meets.
    ASSERT_TRUE (notALibrary.getChildFile ("drum-library/House").createDirectory().wasOk());
    const auto userLibrary = temp.folder.getChildFile ("user library");
    writeLibrary (userLibrary);

    // Left at its defaults, so the plug-in's places offer nothing.
    DrumLibraryLocations nothing;
    DrumLibraryLocations user;
    user.userLibrary = userLibrary;

    struct Case
    {
        const char* name;
        juce::File executable;
        DrumLibraryLocations locations;
        juce::File expected;
    };

    // None of these program files is created, as only the folder each would lie in matters. In the
    // first case both places hold a library, which is what shows the order. An empty expected file
    // means that no library was found.
    const std::vector<Case> cases {
        { "beside the program, before the plug-in's places", withBeside.getChildFile ("karvo-groven"), user, withBeside.getChildFile ("drum-library") },
        { "beside the program alone", withBeside.getChildFile ("karvo-groven"), nothing, withBeside.getChildFile ("drum-library") },
        { "a drum-library folder without kits", notALibrary.getChildFile ("karvo-groven"), user, userLibrary },
        { "nothing beside the program", temp.folder.getChildFile ("bin/karvo-groven"), user, userLibrary },
        { "no program file", {}, user, userLibrary },
        { "nowhere", notALibrary.getChildFile ("karvo-groven"), nothing, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (cli::findToolLibrary (c.executable, c.locations), c.expected);
    }
}

TEST (CommandLine, ProgramFindsTheLibraryBesideItsRealFile)
{
    // The program copied into a folder of its own with a library beside it, started through a
    // link from another folder: it must look beside the real file, not beside the link.
    TempFolder temp;
    const auto bin = temp.folder.getChildFile ("bin");
    const auto program = bin.getChildFile ("karvo-groven");
    ASSERT_TRUE (bin.createDirectory().wasOk());
    ASSERT_TRUE (juce::File (KARVO_TOOL).copyFileTo (program));
    ASSERT_TRUE (program.setExecutePermission (true));
    const auto library = bin.getChildFile ("drum-library");
    testing_helpers::writeConstantKit (library.getChildFile ("House"), 64, 0.5f, 44100.0);

    const auto link = temp.folder.getChildFile ("elsewhere/kg");
    ASSERT_TRUE (link.getParentDirectory().createDirectory().wasOk());
    // Called on the target, with the link to be created as the argument. The link has another name
    // and another folder, and no library lies beside it.
    ASSERT_TRUE (program.createSymbolicLink (link, true));

    const auto target = temp.folder.getChildFile ("found.wav");
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { link.getFullPathName(), "render", "--genre", "House", "--bars", "1", "-o", target.getFullPathName() }));
    // The output is read to its end before waiting, because a child that fills the pipe would
    // block and never finish. The -1 then waits without a time limit.
    const auto output = process.readAllProcessOutput();
    ASSERT_TRUE (process.waitForProcessToFinish (-1));
    ASSERT_EQ (process.getExitCode(), 0u) << output;

    GrooveSettings house;
    // Index 24 is House, the genre named on the command line above and the one kit in this
    // library.
    house.genreIndex = 24;
    house.bars = 1;
    const auto expected = renderPatternToWav (regenerateGroove (house).pattern, 44100.0, std::nullopt, library);
    EXPECT_TRUE (contentsOf (target) == expected);
    // Rendering with a folder that does not exist must give something else. Otherwise the
    // comparison above could pass although the program had found no library.
    EXPECT_FALSE (expected == renderPatternToWav (regenerateGroove (house).pattern, 44100.0, std::nullopt, temp.folder.getChildFile ("none")))
        << "the library is heard";
}

// A preset plays in the tool exactly what the plug-in plays with it: the same pattern (locks and
// edits included) and the same sound (mix, mutes, tone), byte for byte; and the tool's own
// presets load in the plug-in.
TEST (CommandLine, PresetPlaysWhatThePluginPlays)
{
    TempFolder temp;
    const auto& library = defaultLibrary();
    const auto preset = temp.folder.getChildFile ("mine.kgpreset");

    KarvoGrovenProcessor plugin (library);
    const auto set = [&plugin] (const char* id, float value)
    {
        // A host passes parameter values scaled to 0 to 1, so a plain value such as seed 808 is
        // converted through the parameter's own range first.
        auto* parameter = plugin.getParameters().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };
    set ("genre", 1.0f);
    set ("kit", 2.0f);
    plugin.regenerate();
    // The order matters: the kick is locked after the first groove and before the seed changes, so
    // the pattern mixes two generations. With the edited step below it cannot be made again from
    // the seed alone, and the preset has to carry the hits themselves.
    plugin.setLaneLocked (DrumElement::Kick, true);
    set ("seed", 808.0f);
    plugin.regenerate();
    plugin.toggleStep (DrumElement::Snare, 1, 5);
    // The first number is what the tool calls --level and the second is the pan. At -1 the right
    // channel must be silent, which is checked on Snare.wav below.
    plugin.setVoiceMix (DrumElement::Snare, { -4.0f, -1.0f });
    plugin.setVoiceMix (DrumElement::Closed_Hat, { 2.0f, 0.4f });
    plugin.setMuted (DrumElement::Clap, true);
    plugin.setKitChoice ("Pop");   // not the genre's: the preset carries the choice
    ASSERT_TRUE (plugin.savePreset (preset).written);
    ASSERT_EQ (plugin.currentRenderSettings().kitFamily, "Pop");

    // Taken after the last edit and the save, so pattern and settings are the state the preset
    // file holds.
    const auto pattern = plugin.copyCurrentPattern();
    const auto settings = plugin.currentRenderSettings();
    const auto expectedWav = renderPatternToWav (pattern, 44100.0, std::nullopt, library, settings);

    // Only the preset and the library are named. Genre, seed, mix, mutes and kit must all come out
    // of the preset for the bytes to match.
    const auto render = runTool ({ "render", "--preset", preset.getFullPathName(), "--library", library.getFullPathName(), "-o",
                                   temp.folder.getChildFile ("out.wav").getFullPathName() });
    ASSERT_EQ (render.exitCode, 0) << render.err;
    EXPECT_EQ (contentsOf (temp.folder.getChildFile ("out.wav")), expectedWav);

    const auto midi = runTool ({ "midi", "--preset", preset.getFullPathName(), "-o", temp.folder.getChildFile ("out.mid").getFullPathName() });
    ASSERT_EQ (midi.exitCode, 0) << midi.err;
    // The clap's mute is written out by hand here, so the test does not depend on the plug-in's
    // settings for it.
    EXPECT_EQ (contentsOf (temp.folder.getChildFile ("out.mid")), buildFullKitMidi (pattern, {}, { DrumElement::Clap })) << "muted in the preset";

    const auto kit = runTool ({ "kit", "--preset", preset.getFullPathName(), "--library", library.getFullPathName(), "-o",
                                temp.folder.getChildFile ("kit").getFullPathName() });
    ASSERT_EQ (kit.exitCode, 0) << kit.err;
    EXPECT_EQ (contentsOf (temp.folder.getChildFile ("kit/MIX.wav")), expectedWav);
    EXPECT_FALSE (temp.folder.getChildFile ("kit/Clap.wav").exists()) << "muted in the preset";
    const auto snare = testing_helpers::readWavFile (temp.folder.getChildFile ("kit/Snare.wav"));
    ASSERT_EQ (snare.getNumChannels(), 2);
    // The left channel has to be heard. Otherwise a silent file would also pass the check on the
    // right channel.
    EXPECT_GT (snare.getMagnitude (0, 0, snare.getNumSamples()), 0.01f);
    EXPECT_EQ (snare.getMagnitude (1, 0, snare.getNumSamples()), 0.0f) << "panned hard left";

    // The tool's preset, loaded by the plug-in, plays what the tool plays with it.
    const auto made = temp.folder.getChildFile ("made.kgpreset");
    const auto write = runTool ({ "preset", "--genre", "Dubstep", "--seed", "77", "--tone", "Warm", "--level", "Snare=-6", "--pan",
                                  "Clap=0.5", "--mute", "Rim", "--variation", "Kick=2", "--kit", "Bassline", "-o", made.getFullPathName() });
    ASSERT_EQ (write.exitCode, 0) << write.err;
    // A new processor, so nothing set on the first one can make these checks pass.
    KarvoGrovenProcessor loaded (library);
    juce::String error;
    ASSERT_TRUE (loaded.loadPreset (made, error)) << error;
    EXPECT_EQ (genreNames()[(size_t) loaded.currentGrooveSettings().genreIndex], "Dubstep");
    EXPECT_EQ (loaded.currentGrooveSettings().seed, 77);
    // Naming only a level leaves the pan at 0, and naming only a pan leaves the level at 0, as the
    // clap shows.
    EXPECT_EQ (loaded.getVoiceMix (DrumElement::Snare), (VoiceMix { -6.0f, 0.0f }));
    EXPECT_EQ (loaded.getVoiceMix (DrumElement::Clap), (VoiceMix { 0.0f, 0.5f }));
    EXPECT_TRUE (loaded.isMuted (DrumElement::Rim));
    // Variations count from 1 on the command line and from 0 in the engine, so Kick=2 is read back
    // as 1.
    EXPECT_EQ (loaded.getKitEngine().getVariation (DrumElement::Kick), 1);
    EXPECT_EQ (loaded.currentRenderSettings().tone, 2);
    EXPECT_EQ (loaded.getKitChoice(), "Bassline");
    EXPECT_EQ (loaded.currentRenderSettings().kitFamily, "Bassline");
    // Closes the circle: the tool renders its own preset, and the expectation is taken from the
    // plug-in that loaded it.
    const auto madeRender = runTool ({ "render", "--preset", made.getFullPathName(), "--library", library.getFullPathName(), "-o",
                                       temp.folder.getChildFile ("made.wav").getFullPathName() });
    ASSERT_EQ (madeRender.exitCode, 0) << madeRender.err;
    EXPECT_EQ (contentsOf (temp.folder.getChildFile ("made.wav")),
               renderPatternToWav (loaded.copyCurrentPattern(), 44100.0, std::nullopt, library, loaded.currentRenderSettings()));

    // What a preset cannot take, and files that are no preset: exit 2 and nothing written.
    const auto junk = temp.folder.getChildFile ("junk.kgpreset");
    junk.replaceWithText ("not a preset");
    // The first two cases name a valid preset together with an option for something it already
    // holds, a seed or a level. The other two name a file that is no preset and one that does not
    // exist.
    for (const auto& args : { juce::StringArray { "render", "--preset", preset.getFullPathName(), "--seed", "3" },
                              juce::StringArray { "kit", "--preset", preset.getFullPathName(), "--level", "Kick=-3" },
                              juce::StringArray { "render", "--preset", junk.getFullPathName() },
                              juce::StringArray { "pattern", "--preset", temp.folder.getChildFile ("absent.kgpreset").getFullPathName() } })
    {
        SCOPED_TRACE (args.joinIntoString (" ").toStdString());
        auto withOutput = args;
        // pattern prints its result instead of writing a file, so it is given neither a library
        // nor an output path.
        if (args[0] != "pattern")
            withOutput.addArray ({ "--library", library.getFullPathName(), "-o", temp.folder.getChildFile ("refused.wav").getFullPathName() });
        const auto refused = runTool (withOutput);
        EXPECT_EQ (refused.exitCode, 2);
        EXPECT_EQ (lineCount (refused.err), 1) << refused.err;
        EXPECT_TRUE (refused.out.empty());
        EXPECT_FALSE (temp.folder.getChildFile ("refused.wav").exists());
    }
}

// A song plays in the tool what the plug-in's slots play in that order: from a preset the slots
// as the plug-in holds them (each with its own mutes), from slot lines the grooves those options
// make; the example song renders; a bad song file is one line on stderr.
TEST (CommandLine, SongRendersTheSlotsInTheirOrder)
{
    TempFolder temp;
    const auto& library = defaultLibrary();
    const auto environment = withLibrary (library);
    // Returns the full path, ready to be used as an argument. Writing the same name again replaces
    // the file.
    const auto write = [&temp] (const char* name, const char* text)
    {
        const auto file = temp.folder.getChildFile (name);
        file.replaceWithText (text);
        return file.getFullPathName();
    };

    {
        // Sets up JUCE's message manager, which the slot change below needs. Declared before the
        // plug-in so that it is destroyed after it.
        const juce::ScopedJuceInitialiser_GUI framework;
        KarvoGrovenProcessor plugin (library);
        plugin.setLaneLocked (DrumElement::Kick, true);
        plugin.toggleStep (DrumElement::Snare, 1, 5);
        plugin.selectSlot (1);
        // Lets the message loop run for 5 ms, so that the slot change can take effect. The edits
        // after the check must land in slot B and leave slot A as it is.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        ASSERT_EQ (plugin.getActiveSlot(), 1);
        auto* seed = plugin.getParameters().getParameter ("seed");
        seed->setValueNotifyingHost (seed->convertTo0to1 (808.0f));
        plugin.regenerate();
        // Muted in slot B only, while slot A keeps its hats. A song that used one set of mutes for
        // all its slots would get one of the two wrong.
        plugin.setMuted (DrumElement::Closed_Hat, true);
        ASSERT_TRUE (plugin.savePreset (temp.folder.getChildFile ("slots.kgpreset")).written);

        std::string error;
        const auto parts = song::parse ("A2 B1 A1", error);
        const auto pattern = plugin.buildSongPattern (*parts, error);
        ASSERT_TRUE (pattern.has_value()) << error;
        // A twice, B once and A once more are four passes of two bars each, the default length: 4
        // * 2 = 8.
        EXPECT_EQ (pattern->bars, 8);
        EXPECT_EQ (pattern->hits.count (DrumElement::Closed_Hat) > 0, true) << "slot A's hats play";
        auto settings = plugin.currentRenderSettings();
        // The song's pattern already leaves out what each slot mutes. Keeping the mutes of the
        // active slot B would silence slot A's hats as well.
        settings.muted.clear();

        // The preset is named without a folder and lies beside the song, so it has to be looked up
        // from the song file's folder and not from the working directory. The commas in the play
        // line are separators like blanks.
        const auto song = write ("from-preset.song", "# slots from the plug-in\npreset slots.kgpreset\nplay A2, B1, A1\n");
        const auto render = runTool ({ "render", "--song", song, "-o", temp.folder.getChildFile ("song.wav").getFullPathName() }, environment);
        ASSERT_EQ (render.exitCode, 0) << render.err;
        EXPECT_EQ (contentsOf (temp.folder.getChildFile ("song.wav")), renderPatternToWav (*pattern, 44100.0, std::nullopt, library, settings));
        // Runs without a library, since MIDI needs no samples.
        const auto midi = runTool ({ "midi", "--song", song, "-o", temp.folder.getChildFile ("song.mid").getFullPathName() });
        ASSERT_EQ (midi.exitCode, 0) << midi.err;
        EXPECT_EQ (contentsOf (temp.folder.getChildFile ("song.mid")), buildFullKitMidi (*pattern, settings.notes, {}));
    }

    {
        // One file that tries the syntax: a quoted name, a comment after a slot, an empty line,
        // lower-case slot letters and "c*2", which means the same as C2.
        const auto song = write ("lines.song", "slot A --genre \"UK Garage\" --seed 4 --bars 2\nslot C --genre Dubstep --seed 9 --bars 1 # a break\n\nplay a c*2 A\n");
        const auto render = runTool ({ "render", "--song", song, "--tone", "Warm", "-o", temp.folder.getChildFile ("lines.wav").getFullPathName() }, environment);
        ASSERT_EQ (render.exitCode, 0) << render.err;
        GrooveSettings garage, dubstep;
        garage.genreIndex = 1;
        garage.seed = 4;
        garage.bars = 2;
        dubstep.genreIndex = 6;
        dubstep.seed = 9;
        dubstep.bars = 1;
        const auto a = regenerateGroove (garage), c = regenerateGroove (dubstep);
        std::string error;
        // Slots are numbered from 0 for A, so C is 2, and every slot other than 0 gets the Dubstep
        // groove. The play order gives 2 + 2 * 1 + 2 = 6 bars.
        const auto pattern = song::assemble (*song::parse ("A1 C2 A1", error), [&] (int slot) { return slot == 0 ? &a.pattern : &c.pattern; }, error);
        RenderSettings sound;
        sound.tone = 2;
        // A song is rendered with one kit throughout, that of its first part, even though slot C's
        // genre has a family of its own.
        sound.kitFamily = a.kitFamily;
        EXPECT_EQ (contentsOf (temp.folder.getChildFile ("lines.wav")), renderPatternToWav (*pattern, 44100.0, std::nullopt, library, sound));

        // "fills" ends each part with a fill.
        const auto filled = write ("fills.song", "slot A --genre \"UK Garage\" --seed 4 --bars 2\nslot C --genre Dubstep --seed 9 --bars 1\nplay a c*2 A\nfills\n");
        ASSERT_EQ (runTool ({ "midi", "--song", filled, "-o", temp.folder.getChildFile ("fills.mid").getFullPathName() }).exitCode, 0);
        auto withFills = *song::parse ("A1 C2 A1", error);
        withFills.fills = true;
        const auto fillPattern = song::assemble (withFills, [&] (int slot) { return slot == 0 ? &a.pattern : &c.pattern; }, error);
        EXPECT_EQ (contentsOf (temp.folder.getChildFile ("fills.mid")), buildFullKitMidi (*fillPattern, NoteMap {}, {}));
        // Shows that the fills change the pattern. Without this, a "fills" that did nothing on
        // either side would pass the comparison above.
        EXPECT_NE (fillPattern, pattern);
    }

    // Only checks that the example is accepted and renders, so its music can be edited without
    // touching this test.
    const auto example = runTool ({ "render", "--song", juce::File (KARVO_SOURCE_DIR).getChildFile ("examples/tech-house.song").getFullPathName(),
                                    "-o", temp.folder.getChildFile ("example.wav").getFullPathName() }, environment);
    EXPECT_EQ (example.exitCode, 0) << example.err;

    struct Bad
    {
        const char* text;
        const char* says;
    };
    // Each text comes with a part of the message it must cause, and line numbers in messages count
    // from 1. /dev/zero never ends, so it must be refused before it is read. The last case uses
    // the slots.kgpreset saved in the first block above and therefore has to come after it.
    for (const auto& bad : { Bad { "slot A --seed 3\n", "no \"play\" line" }, Bad { "slot A --seed 3\nplay A B\n", "slot B holds no groove" },
                             Bad { "slot A --seed x\nplay A\n", "line 1: --seed" }, Bad { "slot J --seed 3\nplay A\n", "line 1: \"slot\" takes" },
                             Bad { "play A\nrepeat 4\n", "line 2: a line starts with" }, Bad { "preset none.kgpreset\nplay A\n", "no preset file" },
                             Bad { "preset x.kgpreset\nslot A --seed 2\nplay A\n", "one of the two" }, Bad { "slot A --preset p\nplay A\n", "line 1: unknown option" },
                             Bad { "preset /dev/zero\nplay A\n", "not a regular file" }, Bad { "slot A --seed 3\nplay A\nfills on\n", "line 3: \"fills\" stands alone" },
                             Bad { "preset slots.kgpreset\n", "the preset keeps no song" } })
    {
        SCOPED_TRACE (bad.text);
        // bad.song is overwritten for each case, while bad.wav must not appear in any of them.
        const auto run = runTool ({ "render", "--song", write ("bad.song", bad.text), "-o", temp.folder.getChildFile ("bad.wav").getFullPathName() }, environment);
        EXPECT_EQ (run.exitCode, cli::badInput);
        EXPECT_EQ (lineCount (run.err), 1);
        EXPECT_NE (run.err.find (bad.says), std::string::npos) << run.err;
        EXPECT_FALSE (temp.folder.getChildFile ("bad.wav").exists());
    }
    // Options that shape the groove belong in the slot lines and are refused beside --song. Sound
    // options such as the --tone used above are accepted there.
    EXPECT_NE (runTool ({ "render", "--song", write ("ok.song", "slot A\nplay A\n"), "--seed", "3", "-o", "x.wav" }).err.find ("cannot go with --song"),
               std::string::npos);
    // A device as the song or the preset never hangs the tool: it is refused.
    EXPECT_NE (runTool ({ "midi", "--song", "/dev/zero", "-o", "x.mid" }).err.find ("not a regular file"), std::string::npos);
    EXPECT_NE (runTool ({ "midi", "--preset", "/dev/zero", "-o", "x.mid" }).err.find ("not a regular file"), std::string::npos);
}
