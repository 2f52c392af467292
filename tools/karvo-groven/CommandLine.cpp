/*
 * Turns a command line into a groove, MIDI, audio, a preset or a drum library, and the outcome
 * into an exit status. run() looks the command up in a table, parses the remaining arguments into
 * an Invocation against the options that command accepts, and hands it to a runner. For patterns,
 * MIDI, renders and kits the runner first builds a Performance from groove options, a preset or a
 * song, so the writing code need not know which it was. Parser reports the first error in the
 * options and stops there; failures after parsing mostly go through reportFailure.
 */
#include "CommandLine.h"

#include "DrumLibrary.h"
#include "DrumSynth.h"
#include "KitExport.h"
#include "LibraryReport.h"
#include "LibraryWriter.h"
#include "MidiExport.h"
#include "OfflineRender.h"
#include "PluginProcessor.h"
#include "Regeneration.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>

namespace cli
{
namespace
{
const char* const title = "karvo-groven - deterministic drum grooves from the command line\n";

// Each option's lines of help, as the full help and each command's help show them.
const std::vector<std::pair<juce::String, const char*>> optionHelp {
    { "--genre", "  --genre NAME|INDEX   one of the names printed by 'genres', or its index 0..29 (Amapiano)\n" },
    { "--seed", "  --seed N             integer 1..999999 (1)\n" },
    { "--density", "  --density F          0..1 (0.6)\n" },
    { "--swing", "  --swing F            percent, 50..65 (54)\n" },
    { "--vary", "  --vary F             how far the groove strays from the genre's recipe, 0..1 (0.5);\n"
                "                       0 plays the recipe exactly, and the seed changes little\n" },
    { "--looseness", "  --looseness F        0..1 (0.4)\n" },
    { "--bars", "  --bars N             integer 1..8 (2)\n" },
    { "--morph", "  --morph X,Y          blend the corners Amapiano, UK Garage, Baile Funk and Dubstep\n"
                 "                       at pad position X,Y, each 0..1, instead of using --genre\n" },
    { "--kit", "  --kit FAMILY         the kit to play: House, Pop, Guaracha, Afro House, Afrobeats,\n"
               "                       Amapiano, UK Garage, Bassline, Baile Funk, Reggaeton, DnB or\n"
               "                       Dubstep (the family of the genre, or of the morph's nearest corner)\n" },
    { "--tone", "  --tone NAME          Clean, Punchy, Warm or Lo-fi (Clean)\n" },
    { "--pitch", "  --pitch SEMITONES    integer -24..24 (0)\n" },
    { "--gain", "  --gain DB            output level, -24..24 (0)\n" },
    { "--variation", "  --variation VOICE=N  the voice's sample, 1..5 as the editor numbers them (1); a kit\n"
                     "                       with fewer plays its last one. Repeatable\n" },
    { "--mute", "  --mute VOICE         leave the voice out (kit writes no file for it). Repeatable\n" },
    { "--level", "  --level VOICE=DB     the voice's level, -60 (silent) .. 6 dB (0). Repeatable\n" },
    { "--pan", "  --pan VOICE=P        the voice's pan, -1 (left) .. 1 (right) (0). Repeatable\n" },
    { "--rate", "  --rate HZ            sample rate: 44100, 48000 or 96000 (44100)\n" },
    { "--loops", "  --loops N            play the pattern N times in a row, 1..64, as playback repeats it (1)\n" },
    { "--voice", "  --voice NAME         Kick, Snare, Clap, Rim, Closed_Hat, Open_Hat, Low_Tom, Mid_Tom,\n"
                 "                       High_Tom, Shaker, Conga, Cowbell, Tambourine, Timbale, Cuica,\n"
                 "                       Crash, Ride, Log_Drum, Perc_1 or Perc_2\n" },
    { "--library", "  --library DIR        the drum library to play; without it a \"drum-library\" folder\n"
                   "                       beside the program (as the build lays it out), else the\n"
                   "                       library the plug-in finds\n" },
    { "-o", "  -o, --output PATH    where to write\n" },
    { "--preset", "  --preset FILE        play what the plug-in plays with this preset (a .kgpreset file\n"
                  "                       its Save preset wrote, or 'karvo-groven preset'): its groove,\n"
                  "                       locked lanes, edited steps, mix and sound; only --voice,\n"
                  "                       --rate, --loops, --library and -o go with it\n" },
    { "--song", "  --song FILE          play a song: the slots' grooves (from a preset, or a line\n"
                "                       per slot) in the order the file gives; see the README. Sound\n"
                "                       options apply to a song of slot lines\n" },
    { "--report", "  --report             print a table per kit and folder: peak, true peak, loudness,\n"
                  "                       decay to -40 dB and spectral centroid, and how far apart the kits\n"
                  "                       and variations sound\n" },
    { "--spectrogram", "  --spectrogram FILE.png  draw a grid of the library's spectrograms, a kit a row\n" },
};

// Options that take no value.
const juce::StringArray flagOptions { "--report" };

// The option lists decide what a command accepts, what its help prints and what clashes with
// --preset or --song. This one is also what a song's slot line accepts, so an option added here
// becomes valid there too. It needs a branch in parseOptions as well, since an accepted name
// without one would be read and dropped.
const juce::StringArray grooveOptions { "--genre", "--seed", "--density", "--vary", "--swing", "--looseness", "--bars", "--morph" };
const juce::StringArray soundOptions { "--kit", "--tone", "--pitch", "--gain", "--variation", "--mute", "--level", "--pan", "--rate", "--loops" };
// Used by the full help alone, for the options outside the two groups above. What a command
// accepts is set in its own row of the table.
const juce::StringArray otherOptions { "--voice", "--library", "-o", "--preset", "--song", "--report", "--spectrogram" };
// What a preset holds of the sound options (without --kit the kit follows the groove, as the
// plug-in's "By genre" does).
const juce::StringArray presetSoundOptions { "--kit", "--tone", "--pitch", "--gain", "--variation", "--mute", "--level", "--pan" };
// What may go with --preset: the preset brings the rest.
const juce::StringArray withPreset { "--preset", "--voice", "--rate", "--loops", "--library", "-o" };

// A row of the command table. The help texts and the accepted options follow from it, but run()
// dispatches by name, so a new row also needs a branch there; without one the command would end up
// in runLibrary.
struct Command
{
    const char* name;
    const char* usage;     // after "karvo-groven "
    const char* summary;   // indented lines
    juce::StringArray options;
};

// Keeps the order given and does not drop duplicates. That order is the one in which a command's
// help and the "accepted" part of its error message name the options.
juce::StringArray join (std::initializer_list<juce::StringArray> lists)
{
    juce::StringArray all;
    for (const auto& list : lists)
        all.addArray (list);
    return all;
}

// The list is built on the first call and then kept, so the pointers that findCommand hands out
// stay valid until the program ends.
const std::vector<Command>& commands()
{
    static const std::vector<Command> list {
        { "genres", "genres", "      Print the thirty genre names in order, one per line.\n", {} },
        { "pattern", "pattern [groove options | --preset FILE]", "      Print the generated pattern as JSON on stdout.\n",
          join ({ grooveOptions, { "--preset" } }) },
        { "midi", "midi [groove options | --preset FILE | --song FILE] [--voice NAME] -o FILE",
          "      Write the pattern (or the song) as a Standard MIDI File (notes on channel 10): the\n"
          "      full kit, or with --voice one voice (every note on 60, the voice's name as track name).\n",
          join ({ grooveOptions, { "--voice", "-o", "--preset", "--song" } }) },
        { "render", "render [groove options] [sound options] [--voice NAME] [--library DIR] [--preset FILE | --song FILE] -o FILE.wav",
          "      Render the pattern or the song (or one voice, as it sounds in the mix) as the plug-in\n"
          "      plays it to a 24-bit stereo WAV file: its length plus one second, longer while a\n"
          "      sound rings on.\n",
          join ({ grooveOptions, soundOptions, { "--voice", "--library", "-o", "--preset", "--song" } }) },
        { "kit", "kit [groove options] [sound options] [--library DIR] [--preset FILE | --song FILE] -o DIR",
          "      Write MIX.wav, pattern.mid and one WAV file per sounding voice into DIR (of the\n"
          "      pattern or the song).\n",
          join ({ grooveOptions, soundOptions, { "--library", "-o", "--preset", "--song" } }) },
        { "preset", "preset [groove options] [--kit, --tone, --pitch, --gain, --variation, --mute, --level, --pan] -o FILE.kgpreset",
          "      Write a preset as the plug-in's Save preset does; its Load preset and --preset read it.\n",
          join ({ grooveOptions, presetSoundOptions, { "-o" } }) },
        { "library", "library [-o DIR] [--report] [--spectrogram FILE.png]",
          "      Write the default drum library (twelve kits, synthesized) into DIR, and or\n"
          "      measure it.\n",
          { "-o", "--report", "--spectrogram" } },
        { "help", "help [COMMAND] | --help",
          "      Print this text, or one command's; every command also takes --help.\n", {} },
    };
    return list;
}

// Matches the whole name, case included, and returns null for an unknown one. The pointer leads
// into the static table, so the caller must not free it.
const Command* findCommand (const juce::String& name)
{
    for (const auto& command : commands())
        if (name == command.name)
            return &command;

    return nullptr;
}

// Loops over the options on the outside, so the text follows the caller's order and not that of
// optionHelp. An option without an entry there adds nothing and gives no warning.
std::string optionLines (const juce::StringArray& options)
{
    std::string text;
    for (const auto& option : options)
        for (const auto& [name, lines] : optionHelp)
            if (name == option)
                text += lines;
    return text;
}

const char* const exitStatus = "Exit status: 0 on success; 1 when nothing usable can be written (a file that cannot be\n"
                               "written, no drum library, no kit to play); 2 on bad input.\n";

// Describes an option once however many commands accept it, because the text is built from the
// three option lists and not from the rows of the table.
std::string fullHelp()
{
    std::string text = std::string (title) + "\nUsage:\n";
    for (const auto& command : commands())
        text += std::string ("  karvo-groven ") + command.usage + "\n" + command.summary;

    text += "\nGroove options (defaults are the plug-in's defaults; values are used as given):\n" + optionLines (grooveOptions);
    text += "\nSound options, render and kit (defaults are a fresh plug-in's):\n" + optionLines (soundOptions);
    text += "\nOther options:\n" + optionLines (otherOptions);
    return text + "\n" + exitStatus;
}

// A command that accepts no options, such as genres, goes from its summary straight to the exit
// statuses.
std::string commandHelp (const Command& command)
{
    std::string text = std::string ("Usage: karvo-groven ") + command.usage + "\n" + command.summary;
    if (! command.options.isEmpty())
        text += "\nOptions:\n" + optionLines (command.options);
    return text + "\n" + exitStatus;
}

// The position is the value: --tone stores the index of the name, so "Warm" becomes 2, and
// runPreset passes that number on to the processor. Reordering the names would change what the
// numbers mean.
const juce::StringArray toneNames { "Clean", "Punchy", "Warm", "Lo-fi" };
constexpr int lowestPitch = -24, highestPitch = 24;
constexpr double lowestGainDb = -24.0, highestGainDb = 24.0;
constexpr int allowedRates[] { 44100, 48000, 96000 };
constexpr int maximumLoops = 64;   // eight bars 64 times is over ten minutes at 120 BPM

// What one command line asks for, starting from the defaults. Paths are kept as typed and go
// through resolvePath where they are used.
struct Invocation
{
    // Holds each name once, with --output recorded as -o. The checks on what may go with --preset
    // or --song read this list, because the values alone cannot tell a default from an option that
    // was typed.
    juce::StringArray given;     // the options on the line
    juce::String preset;
    juce::String song;
    GrooveSettings groove;
    // Empty means the full kit.
    std::optional<DrumElement> voice;
    juce::String output;
    juce::String library;
    RenderSettings sound;
    // Tells a kit named with --kit from one that follows the groove. A named kit must exist in the
    // library, while otherwise the builders of a Performance settle the family.
    bool kitGiven = false;
    int rate = 44100;
    bool report = false;
    juce::String spectrogram;
};

// Collects the first error; every parse step after it is a no-op.
class Parser
{
public:
    explicit Parser (std::ostream& errorStream) : err (errorStream) {}

    bool failed() const noexcept { return hasFailed; }

    // Prints the first message and swallows later ones, so code may go on for a few lines after an
    // error without piling up output. With "--morph 2,3" both numbers are out of range, but only X
    // is reported.
    void fail (const juce::String& message)
    {
        if (! hasFailed)
            err << "karvo-groven: " << message.toStdString() << '\n';

        hasFailed = true;
    }

    // The whole text must be the number: no overflow, nothing trailing, nothing infinite.
    std::optional<double> number (const juce::String& option, const juce::String& text, double low, double high)
    {
        // Trimmed because from_chars skips no leading white space: " 0.5" reads as 0.5. A leading
        // plus sign is not accepted, so "+5" is refused.
        const auto utf8 = text.trim().toStdString();
        double value = 0.0;
        // from_chars also reads "inf" and "nan" into a double. The finite test has to catch them
        // here, because a NaN would pass both range comparisons in checked().
        const bool read = parseWhole (utf8, value) && std::isfinite (value);
        return checked (option, text, read, value, low, high, "a number");
    }

    std::optional<int> integer (const juce::String& option, const juce::String& text, int low, int high)
    {
        const auto utf8 = text.trim().toStdString();
        // Read wider than int, so that 3000000000 arrives whole at the range check and gets the
        // range message. The cast back to int happens only after that check has passed.
        long long value = 0;
        const bool read = parseWhole (utf8, value);
        if (checked (option, text, read, (double) value, low, high, "an integer"))
            return (int) value;
        return std::nullopt;
    }

private:
    template <typename Number>
    static bool parseWhole (const std::string& text, Number& value)
    {
        const auto* begin = text.data();
        const auto* end = begin + text.size();
        const auto [rest, error] = std::from_chars (begin, end, value);
        // from_chars stops at the first character it cannot use, so "12x" leaves rest at the "x"
        // and fails the last test. In the same way "1.5" is no integer, because reading stops at
        // the point. A value too large for the type comes back as an error.
        return ! text.empty() && error == std::errc() && rest == end;
    }

    // The common end of number() and integer(). read says whether the text was a number at all and
    // so picks the message: text that is none is quoted, a number out of range is shown as it is.
    std::optional<double> checked (const juce::String& option, const juce::String& text, bool read, double value, double low, double high, const char* kind)
    {
        // The limits are printed as whole numbers, which suits the present ones. A fractional
        // limit such as 0.5 would appear here as 0.
        const auto accepted = juce::String (kind) + " from " + juce::String ((int) low) + " to " + juce::String ((int) high);

        if (! read)
        {
            fail (option + " takes " + accepted + ", not \"" + text + "\"");
            return std::nullopt;
        }

        // Both limits belong to the range: for --swing 65 is accepted and 65.1 is refused.
        if (value < low || value > high)
        {
            fail (option + " takes " + accepted + ", not " + text.trim());
            return std::nullopt;
        }

        return value;
    }

    std::ostream& err;
    bool hasFailed = false;
};

// An empty path stays a null File and does not become the working directory. An absolute path
// comes back unchanged, since getChildFile uses the base for relative paths only.
juce::File resolvePath (const juce::String& path)
{
    return path.isEmpty() ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Tries the exact spelling, then any case, then the index. The first pass would keep names apart
// that differ in case alone, and a name made of digits would win over an index.
std::optional<int> findGenre (const juce::String& text)
{
    const auto& names = genreNames();

    for (size_t i = 0; i < names.size(); ++i)
        if (text == juce::String::fromUTF8 (names[i].c_str()))
            return (int) i;

    for (size_t i = 0; i < names.size(); ++i)
        if (text.equalsIgnoreCase (juce::String::fromUTF8 (names[i].c_str())))
            return (int) i;

    // At most three digits, so the conversion cannot overflow. With thirty names "7" and "007"
    // both give genre 7, while "30" fails the size test and "0007" is too long.
    if (text.containsOnly ("0123456789") && text.length() > 0 && text.length() < 4)
        if (const auto index = text.getIntValue(); index < (int) names.size())
            return index;

    return std::nullopt;
}

// Compares with elementName, the source that voiceList() prints from, so a name listed in an error
// message can be typed back as it stands. Case does not matter.
std::optional<DrumElement> findVoice (const juce::String& text)
{
    for (int i = 0; i < numDrumElements; ++i)
        if (text.equalsIgnoreCase (elementName (toElement (i))))
            return toElement (i);

    return std::nullopt;
}

juce::String voiceList()
{
    juce::StringArray voices;
    for (int i = 0; i < numDrumElements; ++i)
        voices.add (elementName (toElement (i)));
    return voices.joinIntoString (", ");
}

juce::String kitFamilyList()
{
    juce::StringArray families;
    for (const auto& family : drumlib::kitFamilies())
        families.add (juce::String::fromUTF8 (family.c_str()));
    return families.joinIntoString (", ");
}

// One of the twelve kit families of the default library, in its spelling.
std::optional<std::string> findKitFamily (const juce::String& text)
{
    for (const auto& family : drumlib::kitFamilies())
        if (text.equalsIgnoreCase (juce::String::fromUTF8 (family.c_str())))
            return family;

    return std::nullopt;
}

// Parses "--name value", "--name=value" and "-o value" for the options a command accepts.
std::optional<Invocation> parseOptions (const juce::ArgumentList& args, const juce::StringArray& allowed, Parser& parser)
{
    Invocation invocation;

    // Parsing ends with the first failure. The index also moves on inside the body when an option
    // takes the following argument as its value.
    for (int i = 0; i < args.size() && ! parser.failed(); ++i)
    {
        const auto& argument = args[i];

        // A lone "-" or "--" starts like an option but names none, so it is refused in the same
        // way as a plain word.
        if (! argument.isOption() || argument.text == "-" || argument.text == "--")
        {
            parser.fail ("unexpected argument \"" + argument.text + "\"; see karvo-groven --help");
            break;
        }

        // Without a "=" the whole text comes back, so "--seed 5" and "--seed=5" both give "--seed"
        // here.
        auto name = argument.text.upToFirstOccurrenceOf ("=", false, false);
        // From here on the long spelling is gone. The option lists, the recorded names and the
        // messages know -o alone.
        if (name == "--output")
            name = "-o";

        if (! allowed.contains (name))
        {
            parser.fail ("unknown option " + name + " for this command; accepted: " + allowed.joinIntoString (" ") + " (see --help)");
            break;
        }
        invocation.given.addIfNotAlreadyThere (name);

        // Handled before any value is looked for, so a flag does not consume the argument after
        // it.
        if (flagOptions.contains (name))
        {
            if (argument.text.containsChar ('='))
                parser.fail (name + " takes no value");
            else if (name == "--report")
                invocation.report = true;
            continue;
        }

        juce::String value;
        // Splits at the first "=" only, which leaves later ones in the value: "--level=Kick=-3"
        // gives "Kick=-3".
        if (argument.text.containsChar ('='))
        {
            value = argument.text.fromFirstOccurrenceOf ("=", false, false);
        }
        else if (i + 1 < args.size())
        {
            // The next argument is taken even when it starts with a dash, which is what lets
            // "--pitch -3" and "--gain -6" work. The increment keeps the loop from reading it
            // again as an option.
            value = args[++i].text;
        }
        else
        {
            parser.fail (name + " needs a value; see karvo-groven --help");
            break;
        }

        // When an option is repeated the later value replaces the earlier one. The exceptions are
        // --mute, which adds up, and --variation, --level and --pan, which replace per voice.
        auto& groove = invocation.groove;

        if (name == "--genre")
        {
            if (const auto index = findGenre (value))
                groove.genreIndex = *index;
            else
                parser.fail ("--genre takes a genre name or index 0..29 (see karvo-groven genres), not \"" + value + "\"");
        }
        else if (name == "--seed")
        {
            if (const auto v = parser.integer (name, value, 1, 999999))
                groove.seed = (int32_t) *v;
        }
        else if (name == "--density")
        {
            if (const auto v = parser.number (name, value, 0, 1))
                groove.density = (float) *v;
        }
        else if (name == "--vary")
        {
            if (const auto v = parser.number (name, value, 0, 1))
                groove.vary = (float) *v;
        }
        else if (name == "--swing")
        {
            if (const auto v = parser.number (name, value, 50, 65))
                groove.swing = (float) *v;
        }
        else if (name == "--looseness")
        {
            if (const auto v = parser.number (name, value, 0, 1))
                groove.looseness = (float) *v;
        }
        else if (name == "--bars")
        {
            if (const auto v = parser.integer (name, value, 1, 8))
                groove.bars = (int32_t) *v;
        }
        else if (name == "--morph")
        {
            // "0.2,0.8" splits into two parts and goes on to the number checks. "0.2" gives one
            // part and is refused for its shape, before any range is looked at.
            const auto parts = juce::StringArray::fromTokens (value, ",", "");

            if (parts.size() != 2)
            {
                parser.fail ("--morph takes X,Y with each from 0 to 1, not \"" + value + "\"");
            }
            else
            {
                const auto x = parser.number ("--morph X", parts[0], 0, 1);
                const auto y = parser.number ("--morph Y", parts[1], 0, 1);

                // The flag and both coordinates are set together, so an active morph always has a
                // complete position.
                if (x && y)
                {
                    groove.morphActive = true;
                    groove.morphX = (float) *x;
                    groove.morphY = (float) *y;
                }
            }
        }
        else if (name == "--voice")
        {
            invocation.voice = findVoice (value);
            if (! invocation.voice)
                parser.fail ("--voice takes one of " + voiceList() + ", not \"" + value + "\"");
        }
        else if (name == "-o")
        {
            // An empty path has to fail here, because parseFor takes an empty output to mean that
            // -o was not given.
            if (value.isEmpty())
                parser.fail ("-o needs a path");
            invocation.output = value;
        }
        else if (name == "--spectrogram")
        {
            // The suffix test also refuses an empty value. Later code can therefore take an empty
            // spectrogram path to mean that the option was not given.
            if (! value.endsWithIgnoreCase (".png"))
                parser.fail ("--spectrogram takes a .png file, not \"" + value + "\"");
            invocation.spectrogram = value;
        }
        else if (name == "--library")
        {
            invocation.library = value;
            // The folder is checked while parsing, so a wrong one counts as bad input and not as a
            // failed render. The check works on the resolved path, while the typed text is what
            // gets stored.
            if (! isDrumLibraryFolder (resolvePath (value)))
                parser.fail ("--library takes a drum library folder (kit folders holding a Kick folder), not \"" + value + "\"");
        }
        else if (name == "--kit")
        {
            if (const auto family = findKitFamily (value))
            {
                invocation.sound.kitFamily = *family;
                invocation.kitGiven = true;
            }
            else
            {
                parser.fail ("--kit takes one of " + kitFamilyList() + ", not \"" + value + "\"");
            }
        }
        else if (name == "--tone")
        {
            // The lookup ignores case and gives -1 for an unknown name. That -1 goes no further,
            // because a failed parser makes this function return nothing.
            invocation.sound.tone = toneNames.indexOf (value, true);
            if (invocation.sound.tone < 0)
                parser.fail ("--tone takes " + toneNames.joinIntoString (", ") + ", not \"" + value + "\"");
        }
        else if (name == "--pitch")
        {
            if (const auto v = parser.integer (name, value, lowestPitch, highestPitch))
                invocation.sound.pitch = (float) *v;
        }
        else if (name == "--gain")
        {
            if (const auto v = parser.number (name, value, lowestGainDb, highestGainDb))
                invocation.sound.outputGainDb = (float) *v;
        }
        else if (name == "--variation")
        {
            // "Snare=3" gives the voice Snare and the number 3, stored as 2. Without a "=" the
            // whole text lands in voiceName, so the shape is tested first; otherwise "Snare" alone
            // would be reported as a missing number.
            const auto voiceName = value.upToFirstOccurrenceOf ("=", false, false);
            const auto voice = findVoice (voiceName);

            if (! value.containsChar ('='))
                parser.fail ("--variation takes VOICE=N, not \"" + value + "\"");
            else if (! voice)
                parser.fail ("--variation takes VOICE=N with VOICE one of " + voiceList() + ", not \"" + voiceName + "\"");
            else if (const auto n = parser.integer ("--variation " + voiceName, value.fromFirstOccurrenceOf ("=", false, false), 1, KitEngine::maxVariations))
                invocation.sound.variations[(size_t) toIndex (*voice)] = *n - 1;   // the editor numbers them from 1
        }
        else if (name == "--mute")
        {
            // The muted voices are a set, so naming one twice changes nothing.
            if (const auto voice = findVoice (value))
                invocation.sound.muted.insert (*voice);
            else
                parser.fail ("--mute takes one of " + voiceList() + ", not \"" + value + "\"");
        }
        else if (name == "--level" || name == "--pan")
        {
            const auto voiceName = value.upToFirstOccurrenceOf ("=", false, false);
            const auto voice = findVoice (voiceName);
            const bool level = name == "--level";

            if (! value.containsChar ('='))
                parser.fail (name + " takes VOICE=" + (level ? "DB" : "P") + ", not \"" + value + "\"");
            else if (! voice)
                parser.fail (name + " takes VOICE=" + (level ? "DB" : "P") + " with VOICE one of " + voiceList() + ", not \"" + voiceName + "\"");
            else if (const auto v = parser.number (name + " " + voiceName, value.fromFirstOccurrenceOf ("=", false, false),
                                                   level ? VoiceMix::minimumLevelDb : -1.0, level ? VoiceMix::maximumLevelDb : 1.0))
            {
                // The conditional yields a reference to the chosen field, so the assignment writes
                // into the mix itself. Both fields must keep the same type for this to compile.
                auto& mix = invocation.sound.mix[(size_t) toIndex (*voice)];
                (level ? mix.levelDb : mix.pan) = (float) *v;
            }
        }
        else if (name == "--preset")
        {
            if (value.isEmpty())
                parser.fail ("--preset needs a file");
            invocation.preset = value;
        }
        else if (name == "--song")
        {
            if (value.isEmpty())
                parser.fail ("--song needs a file");
            invocation.song = value;
        }
        else if (name == "--loops")
        {
            if (const auto v = parser.integer (name, value, 1, maximumLoops))
                invocation.sound.loops = (int) *v;
        }
        else if (name == "--rate")
        {
            // Compared as text, so only the plain spelling passes: "48000" is accepted, "48000.0"
            // and "048000" are not.
            const auto rate = std::find_if (std::begin (allowedRates), std::end (allowedRates),
                                            [&value] (int candidate) { return value.trim() == juce::String (candidate); });
            if (rate != std::end (allowedRates))
                invocation.rate = *rate;
            else
                parser.fail ("--rate takes 44100, 48000 or 96000, not \"" + value + "\"");
        }
    }

    // The rules between options wait until the whole line is read, since options may come in any
    // order: "--mute Kick --voice Kick" must fail just like the reverse.
    if (! parser.failed() && invocation.voice && invocation.sound.muted.count (*invocation.voice) > 0)
        parser.fail (juce::String ("--voice ") + elementName (*invocation.voice) + " is muted by --mute");

    // Goes by the names recorded in given, so an option is refused even when its value equals the
    // default. --song is not on the list either, so a preset and a song cannot be combined on one
    // line.
    if (! parser.failed() && invocation.preset.isNotEmpty())
        for (const auto& option : invocation.given)
            if (! withPreset.contains (option))
            {
                parser.fail (option + " cannot go with --preset, which sets the groove and the sound; with it only "
                             + withPreset.joinIntoString (", ") + " apply");
                break;
            }

    // A song's file brings its grooves.
    if (! parser.failed() && invocation.song.isNotEmpty())
        for (const auto& option : invocation.given)
            if (grooveOptions.contains (option) || option == "--preset")
            {
                parser.fail (option + " cannot go with --song, whose file sets the grooves");
                break;
            }

    if (parser.failed())
        return std::nullopt;

    return invocation;
}

//==============================================================================
// Compact JSON: JUCE escapes the strings; doubles print in their shortest form that reads back
// to the same value.
void writeJson (std::ostream& out, const juce::var& value)
{
    if (value.isDouble())
    {
        const auto d = static_cast<double> (value);
        char buffer[64];
        // Without a format argument to_chars picks the shortest text that reads back to the same
        // double. That takes far fewer than 64 characters, which is why the error value can be
        // ignored.
        const auto [end, error] = std::to_chars (buffer, buffer + sizeof (buffer), d);
        juce::ignoreUnused (error);
        std::string text (buffer, end);

        // A whole number prints without a point, so a tempo of 120.0 would come out as "120" and
        // read back as an integer. The suffix makes it "120.0"; text that already has a point or
        // an exponent is left alone.
        if (text.find_first_of (".eE") == std::string::npos)
            text += ".0";

        out << text;
    }
    else if (auto* array = value.getArray())
    {
        out << '[';
        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                out << ',';
            writeJson (out, array->getReference (i));
        }
        out << ']';
    }
    else if (auto* object = value.getDynamicObject())
    {
        out << '{';
        // Walks the properties in the order in which they were added, so the sequence of
        // setProperty calls in patternToVar is the order of the keys in the output.
        const auto& properties = object->getProperties();
        for (int i = 0; i < properties.size(); ++i)
        {
            if (i > 0)
                out << ',';
            out << juce::JSON::toString (properties.getName (i).toString()).toStdString() << ':';
            writeJson (out, properties.getValueAt (i));
        }
        out << '}';
    }
    else
    {
        // Integers, booleans, strings and null values end here. The true asks JUCE for its output
        // on a single line.
        out << juce::JSON::toString (value, true).toStdString();
    }
}

// Reads the pattern and the kit family of the result and nothing else, so a caller may leave its
// other fields empty. Renaming a property here changes the JSON that users of the pattern command
// read.
juce::var patternToVar (const RegenerationResult& result)
{
    const auto& pattern = result.pattern;
    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("genre", juce::String::fromUTF8 (pattern.genre.c_str()));
    root->setProperty ("seed", pattern.seed);
    root->setProperty ("tempo", pattern.tempo);
    root->setProperty ("bars", pattern.bars);
    root->setProperty ("kitFamily", juce::String::fromUTF8 (result.kitFamily.c_str()));

    juce::Array<juce::var> voices;
    for (const auto& [element, hits] : pattern.hits)
    {
        auto voice = std::make_unique<juce::DynamicObject>();
        voice->setProperty ("element", toIndex (element));
        voice->setProperty ("name", elementName (element));

        juce::Array<juce::var> hitList;
        for (const auto& hit : hits)
        {
            auto h = std::make_unique<juce::DynamicObject>();
            h->setProperty ("bar", hit.bar);
            h->setProperty ("step", hit.step);
            h->setProperty ("velocity", hit.velocity);
            h->setProperty ("offsetMs", hit.offsetMs);
            h->setProperty ("note", hit.note);
            h->setProperty ("choked", hit.choked);
            h->setProperty ("flamIndex", hit.flamIndex);
            // The var takes over the object and counts references to it from here on. release()
            // gives up the unique_ptr's claim, without which the object would be deleted twice.
            // The voices and the root are handed over in the same way.
            hitList.add (juce::var (h.release()));
        }

        voice->setProperty ("hits", hitList);
        voices.add (juce::var (voice.release()));
    }

    root->setProperty ("voices", voices);
    return juce::var (root.release());
}

// Parses the options the command accepts; -o PATH is required when the command takes it.
std::optional<Invocation> parseFor (const Command& command, const juce::ArgumentList& args, Parser& parser)
{
    // Empty when parsing failed, in which case the message is already out. The checks below test
    // for that before they look inside.
    auto invocation = parseOptions (args, command.options, parser);

    // The library command may only measure the library instead of writing it.
    const bool measures = invocation && (invocation->report || invocation->spectrogram.isNotEmpty());

    // "library --report" measures without writing and needs no path, while "library" alone has
    // nothing to do and fails.
    if (invocation && juce::String (command.name) == "library" && invocation->output.isEmpty() && ! measures)
    {
        parser.fail ("library needs -o DIR, --report or --spectrogram FILE.png");
        return std::nullopt;
    }

    // Goes by the command's own list, so pattern, which prints to stdout and does not accept -o,
    // passes without a path.
    if (invocation && juce::String (command.name) != "library" && command.options.contains ("-o") && invocation->output.isEmpty())
    {
        parser.fail (juce::String (command.name) + " needs -o PATH");
        return std::nullopt;
    }

    return invocation;
}

// Returns the exit status along with printing, so a caller can report and return in a single
// expression.
int reportFailure (std::ostream& err, const juce::String& message)
{
    err << "karvo-groven: " << message.toStdString() << '\n';
    return writeFailed;
}

// Reports long work on a terminal; silent otherwise.
std::function<void (int, int)> progressReporter (std::ostream& err, bool show, const char* what)
{
    // An empty function stands for no progress output, so code that receives it must test it
    // before calling.
    if (! show)
        return {};

    // The carriage return lets each report overwrite the last one, and the newline comes when done
    // reaches total. The stream is captured by reference and the text as a bare pointer, so both
    // must outlive the returned function.
    return [&err, what] (int done, int total)
    {
        err << '\r' << what << ' ' << done << '/' << total << (done == total ? "\n" : "") << std::flush;
    };
}

// What a render plays: the pattern, the library and the sound options.
struct Performance
{
    GroovePattern pattern;
    // The family the groove calls for, filled in whichever way the performance is built. With a
    // preset that follows the genre it is set while settings.kitFamily stays empty, so the two can
    // differ.
    std::string kitFamily;
    // This and decoded stay empty until preparePerformance fills them. The pattern and midi
    // commands work without either.
    juce::File library;
    std::shared_ptr<const KitEngine::DecodedLibrary> decoded;
    RenderSettings settings;
};

// The plug-in's processor, without a window, restoring the preset as its Load preset does: what
// it then plays is the performance. Nothing (with the reason on err) when the file is no preset.
std::optional<Performance> presetPerformance (const Invocation& invocation, const juce::File& library, std::ostream& err)
{
    // Declared ahead of the processor, so it is destroyed after it and JUCE's message system is
    // there for the processor's whole life.
    const juce::ScopedJuceInitialiser_GUI framework;
    KarvoGrovenProcessor processor (library);
    juce::String error;
    if (! processor.loadPreset (resolvePath (invocation.preset), error))
    {
        err << "karvo-groven: --preset: " << error.toStdString() << '\n';
        return std::nullopt;
    }

    Performance performance;
    performance.pattern = processor.copyCurrentPattern();
    performance.settings = processor.currentRenderSettings();
    // --loops may be given along with --preset, so the count from the command line replaces
    // whatever the processor reports.
    performance.settings.loops = invocation.sound.loops;
    performance.kitFamily = performance.settings.kitFamily;
    // An empty family means that the kit follows the groove. It is then found by regenerating from
    // the processor's own groove settings, and only the family of that result is used; the pattern
    // copied above stays, with its locked lanes and edited steps.
    if (performance.kitFamily.empty())
        performance.kitFamily = regenerateGroove (processor.currentGrooveSettings()).kitFamily;
    return performance;
}

// A song file: a "play" line with the parts, and the grooves of its slots, either from a preset
// ("preset FILE", beside the song file unless the path is absolute; without a "play" line, the
// song the preset keeps) or a "slot X" line each with groove options; "fills" ends each part with
// a fill. Blank lines and lines from "#" on are skipped.
std::optional<Performance> songPerformance (const Invocation& invocation, const juce::File& library, std::ostream& err)
{
    const auto file = resolvePath (invocation.song);
    const auto fail = [&err, &file] (int line, const juce::String& message)
    {
        err << "karvo-groven: " << file.getFileName().toStdString() << (line > 0 ? ", line " + std::to_string (line) : std::string()) << ": "
            << message.toStdString() << '\n';
        return std::optional<Performance>();
    };
    if (! file.existsAsFile())
        return fail (0, "no such song file");
    if (std::error_code code; ! std::filesystem::is_regular_file (file.getFullPathName().toStdString(), code))
        return fail (0, "not a regular file");   // a device or a pipe may never end
    // The file is loaded into memory as a whole next, so its size is limited to 1 MiB first. A
    // file of exactly 1048576 bytes still passes.
    if (file.getSize() > (1 << 20))
        return fail (0, "too large to be a song file");

    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    std::optional<song::Song> parts;
    bool fills = false;
    juce::String presetPath;
    // Slot A is at index 0. An empty entry means that the file has no line for that slot, which
    // differs from a slot line without options: that one holds the default groove.
    std::array<std::optional<GrooveSettings>, song::numSlots> grooves;

    // Counts from 1, so the number can go into a message as it is.
    for (int number = 1; number <= lines.size(); ++number)
    {
        // The cut applies anywhere in the line, so a preset path cannot contain a "#".
        const auto line = lines[number - 1].upToFirstOccurrenceOf ("#", false, false).trim();
        if (line.isEmpty())
            continue;
        const auto keyword = line.upToFirstOccurrenceOf (" ", false, false);
        // A line of a single word gives an empty rest, which is what "fills" must have.
        const auto rest = line.fromFirstOccurrenceOf (" ", false, false).trim();

        if (keyword == "play")
        {
            std::string error;
            // A second "play" line replaces the first. The preset path and the slots behave the
            // same way, with the last line winning.
            parts = song::parse (rest.toStdString(), error);
            if (! parts)
                return fail (number, juce::String::fromUTF8 (error.c_str()));
        }
        else if (keyword == "preset")
        {
            // Quotes around the path are optional, since everything after the keyword belongs to
            // it, spaces included.
            presetPath = rest.unquoted();
        }
        else if (keyword == "fills")
        {
            if (rest.isNotEmpty())
                return fail (number, "\"fills\" stands alone on its line");
            fills = true;
        }
        else if (keyword == "slot")
        {
            const auto letter = rest.substring (0, 1).toUpperCase();
            // "slot b --seed 5" gives the letter B and so index 1. A digit comes before "A" and
            // gives a negative index, and "slot AB" fails because the letter must be followed by
            // white space or by nothing.
            const int slot = letter.isEmpty() ? -1 : (int) (letter[0] - 'A');
            if (slot < 0 || slot >= song::numSlots || (rest.length() > 1 && ! juce::CharacterFunctions::isWhitespace (rest[1])))
                return fail (number, "\"slot\" takes a letter A to H, then the slot's groove options");
            juce::StringArray tokens;
            // Quoted text stays in one token with its quotes on, so --genre "UK Garage" makes two
            // tokens and the second is unquoted below. Empty tokens from repeated spaces are
            // removed before that, so an explicit "" still arrives as an empty value.
            tokens.addTokens (rest.substring (1), " \t", "\"");
            tokens.removeEmptyStrings();
            for (auto& token : tokens)
                token = token.unquoted();
            // The slot's options go through the same parser as the command line, limited to the
            // groove options. Its message is caught in this stream so that the program's prefix
            // can be cut off and the song file and line number put in front instead.
            std::ostringstream messages;
            Parser parser (messages);
            const auto options = parseOptions (juce::ArgumentList ("karvo-groven", tokens), grooveOptions, parser);
            if (! options)
                return fail (number, juce::String (messages.str()).fromFirstOccurrenceOf ("karvo-groven: ", false, false).trim());
            grooves[(size_t) slot] = options->groove;
        }
        else
        {
            return fail (number, "a line starts with \"play\", \"preset\", \"slot\" or \"fills\", not \"" + keyword + "\"");
        }
    }

    // A missing "play" line is accepted with a preset, which may bring a song of its own. Slot
    // lines alone give grooves but no order.
    if (! parts && presetPath.isEmpty())
        return fail (0, "no \"play\" line says which slots play");
    const bool slotLines = std::any_of (grooves.begin(), grooves.end(), [] (const auto& g) { return g.has_value(); });
    // The two sides are equal when the file has both sources or neither. Both would leave open
    // which groove a slot plays, and neither leaves the parts without grooves.
    if (presetPath.isNotEmpty() == slotLines)
        return fail (0, "a song takes its slots from a preset or from slot lines, one of the two");

    Performance performance;
    std::string error;
    if (presetPath.isNotEmpty())
    {
        // The command line may combine --song with sound options, which is right for slot lines.
        // Whether the song uses a preset is known only after reading the file, so the conflict is
        // checked here. --song itself has to be excepted, because withPreset does not list it.
        for (const auto& option : invocation.given)
            if (! withPreset.contains (option) && option != "--song")
                return fail (0, option + " cannot go with a song from a preset, which sets the sound");

        const juce::ScopedJuceInitialiser_GUI framework;
        KarvoGrovenProcessor processor (library);
        juce::String presetError;
        if (! processor.loadPreset (file.getParentDirectory().getChildFile (presetPath), presetError))
            return fail (0, presetError);
        // Without a "play" line, the song the preset keeps.
        if (! parts)
            parts = processor.getSong();
        // Tested after the fallback above, so it covers a preset without a song as well.
        if (parts->parts.empty())
            return fail (0, "no \"play\" line says which slots play, and the preset keeps no song");
        // The file can switch fills on but not off: if the preset's song already has them, they
        // stay even without a "fills" line.
        parts->fills = parts->fills || fills;
        auto pattern = processor.buildSongPattern (*parts, error);
        if (! pattern)
            return fail (0, juce::String::fromUTF8 (error.c_str()));
        performance.pattern = std::move (*pattern);
        performance.settings = processor.currentRenderSettings();
        performance.settings.muted.clear();   // each slot's own mutes are in its parts already
        performance.kitFamily = performance.settings.kitFamily;
        // Fills in the family the pattern's genre stands for, and leaves the settings' own family
        // empty, as presetPerformance does.
        if (performance.kitFamily.empty())
            performance.kitFamily = kitFamilyForGenre (performance.pattern.genre);
    }
    else
    {
        parts->fills = fills;
        // Each slot's groove is generated once, however often the parts play it. The results must
        // outlive the call to assemble, which receives pointers into this array, and a null
        // pointer for a slot without a line.
        std::array<std::optional<RegenerationResult>, song::numSlots> made;
        for (size_t slot = 0; slot < grooves.size(); ++slot)
            if (grooves[slot])
                made[slot] = regenerateGroove (*grooves[slot]);
        auto pattern = song::assemble (*parts, [&made] (int slot) { return made[(size_t) slot] ? &made[(size_t) slot]->pattern : nullptr; }, error);
        if (! pattern)
            return fail (0, juce::String::fromUTF8 (error.c_str()));
        performance.pattern = std::move (*pattern);
        // A performance has one kit, and the slot of the song's first part decides it. The part
        // list must not be empty and that slot's result must exist when this line is reached, so
        // it has to stay behind the check on the assembled pattern.
        performance.kitFamily = made[(size_t) parts->parts.front().slot]->kitFamily;
        performance.settings = invocation.sound;
        if (! invocation.kitGiven)
            performance.settings.kitFamily = performance.kitFamily;
    }
    // Outside the branches, so it also replaces the loop count that came with the preset's
    // settings.
    performance.settings.loops = invocation.sound.loops;
    return performance;
}

// The groove of the invocation: from its options, its preset or its song.
std::optional<Performance> groovePerformance (const Invocation& invocation, const juce::File& library, std::ostream& err)
{
    // At most one of the two is set, because parseOptions refuses --preset together with --song.
    // With neither, the groove comes from the options, and that path has no failure to report.
    if (invocation.preset.isNotEmpty())
        return presetPerformance (invocation, library, err);
    if (invocation.song.isNotEmpty())
        return songPerformance (invocation, library, err);

    auto result = regenerateGroove (invocation.groove);
    Performance performance;
    performance.pattern = std::move (result.pattern);
    performance.kitFamily = result.kitFamily;
    performance.settings = invocation.sound;

    // The kit the plug-in selects for this groove (a morph's nearest corner's family included).
    if (! invocation.kitGiven)
        performance.settings.kitFamily = result.kitFamily;
    return performance;
}

// Everything a render needs, or nothing (with the reason on err, and the exit status) when it
// would be silence: a render without a kit to play is never written.
std::optional<Performance> preparePerformance (const Invocation& invocation, const Environment& environment, std::ostream& err, int& status)
{
    // --library wins over the search. Without a search function the result is a null File, which
    // the next test treats like a search that found nothing.
    const auto library = invocation.library.isNotEmpty() ? resolvePath (invocation.library)
                                                         : (environment.findLibrary ? environment.findLibrary() : juce::File());
    if (library == juce::File())
    {
        // status is written on failure only, so callers must set it beforehand. A missing library
        // counts as nothing usable to write, while a groove that cannot be built counts as bad
        // input.
        status = reportFailure (err, "no drum library found beside the program or where the plug-in looks; name one with --library DIR");
        return std::nullopt;
    }

    auto performance = groovePerformance (invocation, library, err);
    if (! performance)
    {
        // The reason is already on err, so only the status is left to set.
        status = badInput;
        return std::nullopt;
    }

    performance->library = library;
    const auto where = library.getFullPathName();
    // Only what this render plays is read: the tool renders once and ends.
    performance->decoded = performance->settings.library != nullptr ? performance->settings.library
                                                                     : decodeRenderLibrary (library, performance->pattern, performance->settings);
    // The settings and the performance now share one decoded library, so the kit test below and
    // the render that follows work on the same samples. This has to come before renderKitFor,
    // which receives both.
    performance->settings.library = performance->decoded;
    const auto kit = renderKitFor (performance->pattern, performance->decoded, performance->settings);

    // Only a kit named with --kit has to be the one that is found. When the family came from the
    // groove or a preset, another kit of the library may stand in, as long as the next test finds
    // samples in it.
    if (invocation.kitGiven && ! kit.name.equalsIgnoreCase (juce::String::fromUTF8 (invocation.sound.kitFamily.c_str())))
    {
        status = reportFailure (err, "the drum library " + where + " has no kit \"" + juce::String::fromUTF8 (invocation.sound.kitFamily.c_str()) + "\"");
        return std::nullopt;
    }

    if (! kit.playsSamples)
    {
        status = reportFailure (err, "the drum library " + where + " has no kit with a sample that can be played");
        return std::nullopt;
    }

    return performance;
}

int runPattern (const Invocation& invocation, std::ostream& out, std::ostream& err)
{
    // Takes an empty library, since only the notes and the family are read here and no sound is
    // played.
    const auto performance = groovePerformance (invocation, {}, err);
    if (! performance)
        return badInput;

    // Packs the performance back into the form patternToVar takes. The last field is left empty
    // because it is not read there.
    writeJson (out, patternToVar ({ performance->pattern, performance->kitFamily, {} }));
    out << '\n';
    return ok;
}

int runMidi (const Invocation& invocation, std::ostream& err)
{
    const auto performance = groovePerformance (invocation, {}, err);
    if (! performance)
        return badInput;

    const auto& pattern = performance->pattern;
    const auto& sound = performance->settings;
    // The note assignments and the mutes go into the full kit only. A single voice is asked for by
    // name and gets neither, so it is written even when a preset has it muted.
    const auto bytes = invocation.voice ? buildElementMidi (pattern, *invocation.voice) : buildFullKitMidi (pattern, sound.notes, sound.muted);
    const auto written = writeFileAtomically (resolvePath (invocation.output), bytes);

    return written.written ? ok : reportFailure (err, written.error);
}

int runRender (const Invocation& invocation, std::ostream& err, const Environment& environment)
{
    int status = ok;
    const auto performance = preparePerformance (invocation, environment, err, status);
    if (! performance)
        return status;

    // One voice is its stem: the voice as it sounds in the mix, as the grid's drag-out gives it.
    if (invocation.voice)
    {
        const auto bytes = renderElementToWav (performance->pattern, *invocation.voice, invocation.rate, performance->library, performance->settings);
        const auto written = writeFileAtomically (resolvePath (invocation.output), bytes);
        return written.written ? ok : reportFailure (err, written.error);
    }

    juce::AudioBuffer<float> scratch;
    const auto written = renderPatternToWavFile (resolvePath (invocation.output), performance->pattern, invocation.rate, std::nullopt,
                                                 performance->decoded, scratch, performance->settings);

    return written.written ? ok : reportFailure (err, written.error);
}

int runKit (const Invocation& invocation, std::ostream& err, const Environment& environment)
{
    // Checked before the library is decoded, so a path that names an existing file fails without
    // that work. A folder that does not exist yet passes this test.
    const auto folder = resolvePath (invocation.output);
    if (folder.existsAsFile())
        return reportFailure (err, folder.getFullPathName() + " is a file, not a folder");

    int status = ok;
    const auto performance = preparePerformance (invocation, environment, err, status);
    if (! performance)
        return status;

    // The MIDI file gets the same notes and mutes as the settings passed for the audio, so both
    // leave out the same voices.
    const auto written = exportKitToFolder (performance->pattern, buildFullKitMidi (performance->pattern, performance->settings.notes, performance->settings.muted), folder, performance->library,
                                            progressReporter (err, environment.showProgress, "kit"), performance->settings, invocation.rate);

    return written.written ? ok : reportFailure (err, written.error);
}

// The options set on a fresh plug-in, whose state is then the preset.
int runPreset (const Invocation& invocation, std::ostream& err)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    KarvoGrovenProcessor processor (juce::File {});
    // JUCE takes parameter values scaled to 0..1, so the plain value is converted through the
    // parameter's own range first. The id must name an existing parameter, since getParameter
    // returns null for any other.
    const auto set = [&processor] (const char* id, float value)
    {
        auto* parameter = processor.getParameters().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    const auto& groove = invocation.groove;
    set ("genre", (float) groove.genreIndex);
    // A float holds whole numbers exactly up to 16777216, so even the largest seed, 999999, passes
    // through unchanged.
    set ("seed", (float) groove.seed);
    set ("density", groove.density);
    set ("vary", groove.vary);
    set ("swing", groove.swing);
    set ("looseness", groove.looseness);
    set ("bars", (float) groove.bars);
    if (groove.morphActive)
        processor.setMorphPosition (groove.morphX, groove.morphY);

    const auto& sound = invocation.sound;
    // Skipped without --kit, which leaves the kit following the groove in the saved preset too.
    if (invocation.kitGiven)
        processor.setKitChoice (juce::String::fromUTF8 (sound.kitFamily.c_str()));
    // The parameter called "kit" carries the tone; the kit family went in through setKitChoice
    // above.
    set ("kit", (float) sound.tone);
    set ("kitPitch", sound.pitch);
    set ("outGain", sound.outputGainDb);
    // Runs over the whole set of voices. The variations are counted from 0 here, because parsing
    // has already taken 1 off the number typed.
    for (int v = 0; v < numDrumElements; ++v)
    {
        const auto voice = toElement (v);
        processor.getKitEngine().setVariation (voice, sound.variations[(size_t) v]);
        processor.setMuted (voice, sound.muted.count (voice) > 0);
        processor.setVoiceMix (voice, sound.mix[(size_t) v]);
    }
    // Comes after the settings above and before saving, so the processor's groove is made from
    // them by the time its state is written.
    processor.regenerate();

    const auto written = processor.savePreset (resolvePath (invocation.output));
    return written.written ? ok : reportFailure (err, written.error);
}

int runLibrary (const Invocation& invocation, std::ostream& out, std::ostream& err, const Environment& environment)
{
    const auto progress = progressReporter (err, environment.showProgress, "library");

    // Without a measurement the default writer does the whole job. Otherwise the library is
    // synthesized once in memory and shared by the writing, the picture and the table, which saves
    // making it again for each.
    if (! invocation.report && invocation.spectrogram.isEmpty())
    {
        const auto written = writeDefaultDrumLibrary (resolvePath (invocation.output), progress);
        return written.written ? ok : reportFailure (err, written.error);
    }

    // Times the synthesis alone, not the writing or the measuring. The result is used only in the
    // report.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto library = drumlib::synthesizeLibrary();
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    // The files come before the table, so a failed write ends the command without printing a
    // report.
    if (invocation.output.isNotEmpty())
        if (const auto written = writeDrumLibrary (resolvePath (invocation.output), library, progress); ! written.written)
            return reportFailure (err, written.error);

    if (invocation.spectrogram.isNotEmpty())
    {
        // The image is encoded in memory first, so an encoding error is found before the target
        // path is touched.
        juce::MemoryOutputStream png;
        if (! juce::PNGImageFormat().writeImageToStream (drawLibrarySpectrogram (library), png))
            return reportFailure (err, "cannot encode the spectrogram");
        if (const auto written = writeFileAtomically (resolvePath (invocation.spectrogram), png.getMemoryBlock()); ! written.written)
            return reportFailure (err, written.error);
    }

    if (invocation.report)
        printLibraryReport (library, seconds, out);

    return ok;
}

// Looks at the whole list, including an argument meant as a value, so "-o --help" prints help as
// well. Only the exact spellings count.
bool asksForHelp (const juce::StringArray& arguments)
{
    return arguments.contains ("--help") || arguments.contains ("-h");
}
} // namespace

juce::File findToolLibrary (const juce::File& executable, const DrumLibraryLocations& locations)
{
    // A null File means that the program's own path is not known. The folder beside the program
    // wins only if it passes as a drum library; an unsuitable one does not stop the search.
    if (executable != juce::File())
        if (const auto beside = executable.getSiblingFile ("drum-library"); isDrumLibraryFolder (beside))
            return beside;

    return findDrumLibrary (locations);
}

bool argumentsFromUtf8 (const std::vector<std::string>& raw, juce::StringArray& arguments, int& badIndex)
{
    // On success arguments holds the whole list and badIndex is left as it was. On failure
    // badIndex is the position of the first bad entry, and arguments keeps those before it.
    arguments.clear();

    for (size_t i = 0; i < raw.size(); ++i)
    {
        const auto& bytes = raw[i];

        // The zero byte is looked for separately because text read through c_str() ends there, so
        // the rest of the argument would be lost without an error.
        if (bytes.find ('\0') != std::string::npos || ! juce::CharPointer_UTF8::isValidString (bytes.c_str(), (int) bytes.size()))
        {
            badIndex = (int) i;
            return false;
        }

        arguments.add (juce::String::fromUTF8 (bytes.c_str(), (int) bytes.size()));
    }

    return true;
}

int run (const juce::StringArray& arguments, std::ostream& out, std::ostream& err, const Environment& environment)
{
    if (arguments.isEmpty())
    {
        err << "karvo-groven: missing command (genres, pattern, midi, render, kit, preset, library); see karvo-groven --help\n";
        return badInput;
    }

    const auto name = arguments[0];
    // A copy, since the caller's list is constant. Element 0 is the command and not the program's
    // name, so the caller must have taken that off.
    juce::StringArray rest (arguments);
    rest.remove (0);

    if (name == "--help" || name == "-h")
    {
        out << fullHelp();
        return ok;
    }

    const auto* command = findCommand (name);

    if (command == nullptr)
    {
        err << "karvo-groven: unknown command \"" << name.toStdString() << "\"; accepted: genres, pattern, midi, render, kit, preset, library, help\n";
        return badInput;
    }

    if (name == "help")
    {
        // "help" and "help --help" print the full text, although elsewhere --help after a command
        // prints that command's part.
        if (rest.isEmpty() || asksForHelp (rest))
        {
            out << fullHelp();
            return ok;
        }

        // Exactly one word is accepted: "help render" prints the part for render, while "help
        // render kit" is refused in the same way as an unknown name.
        const auto* about = rest.size() == 1 ? findCommand (rest[0]) : nullptr;
        if (about == nullptr)
        {
            err << "karvo-groven: help takes one command (genres, pattern, midi, render, kit, preset, library), not \""
                << rest.joinIntoString (" ").toStdString() << "\"\n";
            return badInput;
        }

        out << commandHelp (*about);
        return ok;
    }

    // Asking for help wins over anything else on the line.
    if (asksForHelp (rest))
    {
        out << commandHelp (*command);
        return ok;
    }

    // Answered before the parser is set up, which lets it refuse extra arguments in words of its
    // own.
    if (name == "genres")
    {
        if (! rest.isEmpty())
        {
            err << "karvo-groven: genres takes no options\n";
            return badInput;
        }

        for (const auto& genre : genreNames())
            out << genre << '\n';
        return ok;
    }

    Parser parser (err);
    const auto invocation = parseFor (*command, juce::ArgumentList ("karvo-groven", rest), parser);
    // The parser has already written the reason to err.
    if (! invocation)
        return badInput;

    if (name == "pattern")
        return runPattern (*invocation, out, err);

    if (name == "preset")
        return runPreset (*invocation, err);

    if (name == "midi")
        return runMidi (*invocation, err);

    if (name == "render")
        return runRender (*invocation, err, environment);

    if (name == "kit")
        return runKit (*invocation, err, environment);

    // Only library is left at this point, since genres and help returned earlier. A command added
    // to the table needs its own branch above this line.
    return runLibrary (*invocation, out, err, environment);
}
} // namespace cli
