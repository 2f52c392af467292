#include "CommandLine.h"

#include "DrumLibrary.h"
#include "KitExport.h"
#include "LibraryWriter.h"
#include "MidiExport.h"
#include "OfflineRender.h"
#include "Regeneration.h"

#include <charconv>
#include <functional>
#include <set>
#include <cmath>
#include <optional>
#include <ostream>

namespace cli
{
namespace
{
const char* const helpText = R"(karvo-groven - deterministic drum grooves from the command line

Usage:
  karvo-groven genres
      Print the thirty genre names in order, one per line.
  karvo-groven pattern [groove options]
      Print the generated pattern as JSON on stdout.
  karvo-groven midi [groove options] [--voice NAME] -o FILE
      Write the pattern as a Standard MIDI File: the full kit, or with --voice
      one voice (every note on 60, the voice's name as track name).
  karvo-groven render [groove options] [--voice NAME] [--library DIR] -o FILE.wav
      Render the pattern (or one voice) to a 44100 Hz 24-bit stereo WAV file,
      the pattern's length plus one second, with the kit of the genre's family.
  karvo-groven kit [groove options] [--library DIR] -o DIR
      Write MIX.wav, pattern.mid and one WAV file per sounding voice into DIR.
  karvo-groven library -o DIR
      Write the default drum library (twelve kits, synthesized) into DIR.
  karvo-groven help | --help
      Print this text.

Groove options (defaults are the plug-in's defaults; values are used as given):
  --genre NAME|INDEX   one of the names printed by 'genres', or its index 0..29 (Amapiano)
  --seed N             integer 1..999999 (1)
  --density F          0..1 (0.6)
  --swing F            percent, 50..65 (54)
  --looseness F        0..1 (0.4)
  --bars N             integer 1..8 (2)
  --morph X,Y          blend the corners Amapiano, UK Garage, Baile Funk and Dubstep
                       at pad position X,Y, each 0..1, instead of using --genre

Other options:
  --voice NAME         Kick, Snare, Clap, Rim, Closed_Hat, Open_Hat, Low_Tom, Mid_Tom,
                       High_Tom, Shaker, Conga, Cowbell, Tambourine, Timbale, Cuica,
                       Crash, Ride, Log_Drum, Perc_1 or Perc_2
  --library DIR        the drum library to render with; without it the tool
                       searches where the plug-in does
  -o, --output PATH    where to write

Exit status: 0 on success, 1 when a file cannot be written, 2 on bad input.
)";

struct Invocation
{
    GrooveSettings groove;
    std::optional<DrumElement> voice;
    juce::String output;
    juce::String library;
};

// Collects the first error; every parse step after it is a no-op.
class Parser
{
public:
    explicit Parser (std::ostream& errorStream) : err (errorStream) {}

    bool failed() const noexcept { return hasFailed; }

    void fail (const juce::String& message)
    {
        if (! hasFailed)
            err << "karvo-groven: " << message.toStdString() << '\n';

        hasFailed = true;
    }

    std::optional<double> number (const juce::String& option, const juce::String& text, double low, double high, bool integer)
    {
        const auto accepted = (integer ? "an integer from " : "a number from ") + juce::String ((int) low) + " to " + juce::String ((int) high);
        const auto utf8 = text.trim().toStdString();
        double value = 0.0;
        const auto* begin = utf8.data();
        const auto* end = begin + utf8.size();
        const auto [rest, error] = std::from_chars (begin, end, value);

        if (utf8.empty() || error != std::errc() || rest != end || ! std::isfinite (value) || (integer && value != std::floor (value)))
        {
            fail (option + " takes " + accepted + ", not \"" + text + "\"");
            return std::nullopt;
        }

        if (value < low || value > high)
        {
            fail (option + " takes " + accepted + ", not " + text);
            return std::nullopt;
        }

        return value;
    }

private:
    std::ostream& err;
    bool hasFailed = false;
};

juce::File resolvePath (const juce::String& path)
{
    return path.isEmpty() ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

std::optional<int> findGenre (const juce::String& text)
{
    const auto& names = genreNames();

    for (size_t i = 0; i < names.size(); ++i)
        if (text == juce::String::fromUTF8 (names[i].c_str()))
            return (int) i;

    for (size_t i = 0; i < names.size(); ++i)
        if (text.equalsIgnoreCase (juce::String::fromUTF8 (names[i].c_str())))
            return (int) i;

    if (text.containsOnly ("0123456789") && text.length() > 0 && text.length() < 4)
        if (const auto index = text.getIntValue(); index < (int) names.size())
            return index;

    return std::nullopt;
}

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

// Parses "--name value", "--name=value" and "-o value" for the options a command accepts.
std::optional<Invocation> parseOptions (const juce::ArgumentList& args, const juce::StringArray& allowed, Parser& parser)
{
    Invocation invocation;

    for (int i = 0; i < args.size() && ! parser.failed(); ++i)
    {
        const auto& argument = args[i];

        if (! argument.isOption() || argument.text == "-" || argument.text == "--")
        {
            parser.fail ("unexpected argument \"" + argument.text + "\"; see karvo-groven --help");
            break;
        }

        auto name = argument.text.upToFirstOccurrenceOf ("=", false, false);
        if (name == "--output")
            name = "-o";

        if (! allowed.contains (name))
        {
            parser.fail ("unknown option " + name + " for this command; accepted: " + allowed.joinIntoString (" ") + " (see --help)");
            break;
        }

        juce::String value;
        if (argument.text.containsChar ('='))
        {
            value = argument.text.fromFirstOccurrenceOf ("=", false, false);
        }
        else if (i + 1 < args.size())
        {
            value = args[++i].text;
        }
        else
        {
            parser.fail (name + " needs a value; see karvo-groven --help");
            break;
        }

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
            if (const auto v = parser.number (name, value, 1, 999999, true))
                groove.seed = (int32_t) *v;
        }
        else if (name == "--density")
        {
            if (const auto v = parser.number (name, value, 0, 1, false))
                groove.density = (float) *v;
        }
        else if (name == "--swing")
        {
            if (const auto v = parser.number (name, value, 50, 65, false))
                groove.swing = (float) *v;
        }
        else if (name == "--looseness")
        {
            if (const auto v = parser.number (name, value, 0, 1, false))
                groove.looseness = (float) *v;
        }
        else if (name == "--bars")
        {
            if (const auto v = parser.number (name, value, 1, 8, true))
                groove.bars = (int32_t) *v;
        }
        else if (name == "--morph")
        {
            const auto parts = juce::StringArray::fromTokens (value, ",", "");

            if (parts.size() != 2)
            {
                parser.fail ("--morph takes X,Y with each from 0 to 1, not \"" + value + "\"");
            }
            else
            {
                const auto x = parser.number ("--morph X", parts[0], 0, 1, false);
                const auto y = parser.number ("--morph Y", parts[1], 0, 1, false);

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
            if (value.isEmpty())
                parser.fail ("-o needs a path");
            invocation.output = value;
        }
        else if (name == "--library")
        {
            invocation.library = value;
            if (! isDrumLibraryFolder (resolvePath (value)))
                parser.fail ("--library takes a drum library folder (kit folders holding a Kick folder), not \"" + value + "\"");
        }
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
        const auto [end, error] = std::to_chars (buffer, buffer + sizeof (buffer), d);
        juce::ignoreUnused (error);
        std::string text (buffer, end);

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
        out << juce::JSON::toString (value, true).toStdString();
    }
}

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
            hitList.add (juce::var (h.release()));
        }

        voice->setProperty ("hits", hitList);
        voices.add (juce::var (voice.release()));
    }

    root->setProperty ("voices", voices);
    return juce::var (root.release());
}

const juce::StringArray grooveOptions { "--genre", "--seed", "--density", "--swing", "--looseness", "--bars", "--morph" };

int runPattern (const juce::ArgumentList& args, std::ostream& out, std::ostream& err)
{
    Parser parser (err);
    const auto invocation = parseOptions (args, grooveOptions, parser);

    if (! invocation)
        return badInput;

    writeJson (out, patternToVar (regenerateGroove (invocation->groove)));
    out << '\n';
    return ok;
}

// Reports long work on a terminal; silent otherwise.
std::function<void (int, int)> progressReporter (std::ostream& err, bool show, const char* what)
{
    if (! show)
        return {};

    return [&err, what] (int done, int total)
    {
        err << '\r' << what << ' ' << done << '/' << total << (done == total ? "\n" : "") << std::flush;
    };
}

juce::File libraryFor (const Invocation& invocation, std::ostream& err)
{
    if (invocation.library.isNotEmpty())
        return resolvePath (invocation.library);

    const auto found = findDrumLibrary();
    if (found == juce::File())
        err << "karvo-groven: warning: no drum library found, the audio is silent (see --library)\n";
    return found;
}

std::optional<Invocation> parseWithOutput (const juce::ArgumentList& args, juce::StringArray allowed, const char* command, Parser& parser)
{
    allowed.add ("-o");
    auto invocation = parseOptions (args, allowed, parser);

    if (invocation && invocation->output.isEmpty())
    {
        parser.fail (juce::String (command) + " needs -o PATH");
        return std::nullopt;
    }

    return invocation;
}

int runMidi (const juce::ArgumentList& args, std::ostream& err)
{
    auto allowed = grooveOptions;
    allowed.add ("--voice");
    Parser parser (err);
    const auto invocation = parseWithOutput (args, allowed, "midi", parser);

    if (! invocation)
        return badInput;

    const auto pattern = regenerateGroove (invocation->groove).pattern;
    const auto bytes = invocation->voice ? buildElementMidi (pattern, *invocation->voice) : buildFullKitMidi (pattern);
    const auto target = resolvePath (invocation->output);
    const auto written = writeFileAtomically (target, bytes);

    if (! written.written)
    {
        err << "karvo-groven: " << written.error.toStdString() << '\n';
        return writeFailed;
    }

    return ok;
}

int runRender (const juce::ArgumentList& args, std::ostream& err)
{
    auto allowed = grooveOptions;
    allowed.addArray ({ "--voice", "--library" });
    Parser parser (err);
    const auto invocation = parseWithOutput (args, allowed, "render", parser);

    if (! invocation)
        return badInput;

    const auto pattern = regenerateGroove (invocation->groove).pattern;
    const auto library = libraryFor (*invocation, err);
    constexpr double rate = 44100.0;

    std::optional<std::set<DrumElement>> filter;
    if (invocation->voice)
        filter = std::set<DrumElement> { *invocation->voice };

    const auto written = writeFileAtomically (resolvePath (invocation->output), renderPatternToWav (pattern, rate, filter, library));
    if (! written.written)
    {
        err << "karvo-groven: " << written.error.toStdString() << '\n';
        return writeFailed;
    }

    return ok;
}

int runKit (const juce::ArgumentList& args, std::ostream& err, bool showProgress)
{
    auto allowed = grooveOptions;
    allowed.add ("--library");
    Parser parser (err);
    const auto invocation = parseWithOutput (args, allowed, "kit", parser);

    if (! invocation)
        return badInput;

    const auto folder = resolvePath (invocation->output);
    if (folder.existsAsFile())
    {
        err << "karvo-groven: " << folder.getFullPathName().toStdString() << " is a file, not a folder\n";
        return writeFailed;
    }

    const auto pattern = regenerateGroove (invocation->groove).pattern;
    const auto written = exportKitToFolder (pattern, buildFullKitMidi (pattern), folder, libraryFor (*invocation, err),
                                            progressReporter (err, showProgress, "kit"));
    if (! written.written)
    {
        err << "karvo-groven: " << written.error.toStdString() << '\n';
        return writeFailed;
    }

    return ok;
}

int runLibrary (const juce::ArgumentList& args, std::ostream& err, bool showProgress)
{
    Parser parser (err);
    const auto invocation = parseWithOutput (args, {}, "library", parser);

    if (! invocation)
        return badInput;

    const auto written = writeDefaultDrumLibrary (resolvePath (invocation->output), progressReporter (err, showProgress, "library"));
    if (! written.written)
    {
        err << "karvo-groven: " << written.error.toStdString() << '\n';
        return writeFailed;
    }

    return ok;
}
} // namespace

bool argumentsFromUtf8 (const std::vector<std::string>& raw, juce::StringArray& arguments, int& badIndex)
{
    arguments.clear();

    for (size_t i = 0; i < raw.size(); ++i)
    {
        const auto& bytes = raw[i];

        if (bytes.find ('\0') != std::string::npos || ! juce::CharPointer_UTF8::isValidString (bytes.c_str(), (int) bytes.size()))
        {
            badIndex = (int) i;
            return false;
        }

        arguments.add (juce::String::fromUTF8 (bytes.c_str(), (int) bytes.size()));
    }

    return true;
}

int run (const juce::StringArray& arguments, std::ostream& out, std::ostream& err, bool showProgress)
{
    if (arguments.isEmpty())
    {
        err << "karvo-groven: missing command (genres, pattern, midi, render, kit, library); see karvo-groven --help\n";
        return badInput;
    }

    const auto command = arguments[0];
    juce::StringArray rest (arguments);
    rest.remove (0);
    const juce::ArgumentList args ("karvo-groven", rest);

    if (command == "help" || command == "--help" || command == "-h")
    {
        out << helpText;
        return ok;
    }

    if (command == "genres")
    {
        if (! rest.isEmpty())
        {
            err << "karvo-groven: genres takes no options\n";
            return badInput;
        }

        for (const auto& name : genreNames())
            out << name << '\n';
        return ok;
    }

    if (command == "pattern")
        return runPattern (args, out, err);

    if (command == "midi")
        return runMidi (args, err);

    if (command == "render")
        return runRender (args, err);

    if (command == "kit")
        return runKit (args, err, showProgress);

    if (command == "library")
        return runLibrary (args, err, showProgress);

    err << "karvo-groven: unknown command \"" << command.toStdString() << "\"; accepted: genres, pattern, midi, render, kit, library, help\n";
    return badInput;
}
} // namespace cli
