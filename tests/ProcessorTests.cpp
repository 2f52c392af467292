/*
 * These tests drive a whole KarvoGrovenProcessor through the calls a host or editor makes and
 * check what comes back: buses, parameters, patterns, kits, saved state and the audio switch.
 * Parameter changes go in through setRaw or straight into the raw atomics. Pattern regeneration
 * then waits for the message loop, so a test calls pumpMessages before it reads the new pattern
 * with copyCurrentPattern. The kit tests write a small library into a temporary folder and hand it
 * over through samplesPathFile or the constructor. Both the path file and the decoded library
 * outlive a single processor, so tests clear them at set points.
 */
#include "DrumLibrary.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <string_view>

#include <juce_audio_devices/juce_audio_devices.h>

namespace
{
// Runs the JUCE message loop on the calling thread for the given time, so that deferred work such
// as regeneration gets done. It waits out the time rather than any particular result, so slow work
// needs a longer wait or a polling loop.
void pumpMessages (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Takes the value in the parameter's own units and converts it, since setValueNotifyingHost
// expects 0 to 1: kit 2 in a range of 0 to 3 goes in as 2/3.
void setRaw (KarvoGrovenProcessor& p, const char* id, float rawValue)
{
    auto* parameter = p.getParameters().getParameter (id);
    // A failed ASSERT returns from this helper only, which avoids the null dereference below. The
    // calling test is marked failed but carries on.
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (rawValue));
}

// One expected parameter. The limits, step and default are in the parameter's own units, not in
// the host's 0 to 1.
struct ParameterRow
{
    const char* id;
    const char* name;
    float low, high, step, defaultValue;
};
} // namespace

TEST (Processor, IdentityAndBuses)
{
    KarvoGrovenProcessor p;
    EXPECT_EQ (p.getName(), "KARVO GROVEN");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (3), "Default");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    // No input bus at all: the processor is an instrument that only makes sound.
    EXPECT_EQ (p.getBusCount (true), 0);
    // The main output, on, then a stereo bus per voice group that the host turns on.
    const juce::StringArray names { "Output", "Kick", "Snare/Clap", "Hats", "Toms", "Percussion", "Cymbals" };
    ASSERT_EQ (p.getBusCount (false), names.size());
    for (int bus = 0; bus < names.size(); ++bus)
    {
        EXPECT_EQ (p.getBus (false, bus)->getName(), names[bus]);
        EXPECT_EQ (p.getBus (false, bus)->getDefaultLayout(), juce::AudioChannelSet::stereo());
        EXPECT_EQ (p.getBus (false, bus)->isEnabledByDefault(), bus == 0);
    }
    // Two channels in total, because only the main bus starts enabled; the six group buses add
    // none until they are turned on.
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);

    // Starts from the current layout, replaces the main bus and gives all the group buses the same
    // set. Layouts where some groups are on and others off are not tried here.
    const auto withMain = [&] (juce::AudioChannelSet main, juce::AudioChannelSet group)
    {
        auto layout = p.getBusesLayout();
        layout.outputBuses.getReference (0) = main;
        for (int bus = 1; bus < names.size(); ++bus)
            layout.outputBuses.getReference (bus) = group;
        return p.checkBusesLayoutSupported (layout);
    };
    EXPECT_TRUE (withMain (juce::AudioChannelSet::mono(), juce::AudioChannelSet::disabled()));
    EXPECT_TRUE (withMain (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()));
    EXPECT_TRUE (withMain (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo()));
    // Each refused layout has one fault: a main bus wider than stereo, group buses in mono, or no
    // main bus.
    EXPECT_FALSE (withMain (juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::disabled()));
    EXPECT_FALSE (withMain (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono()));
    EXPECT_FALSE (withMain (juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo()));
}

// Rows are matched to the processor's list by position, so moving, inserting or removing a
// parameter fails here even if its own settings are right.
TEST (Processor, ParametersInOrderWithRangesAndDefaults)
{
    const std::vector<ParameterRow> expected {
        { "genre", "Genre", 0, 29, 1, 0 },        { "seed", "Seed", 1, 999999, 1, 1 },
        { "density", "Density", 0, 1, 0.001f, 0.6f }, { "swing", "Swing", 50, 65, 0.1f, 54 },
        { "looseness", "Looseness", 0, 1, 0.001f, 0.4f }, { "bars", "Bars", 1, 8, 1, 2 },
        { "kit", "Kit", 0, 3, 1, 0 },             { "outGain", "Output", -24, 24, 0.1f, 0 },
        { "kitPitch", "Pitch", -24, 24, 1, 0 },   { "audioOn", "Audio", 0, 1, 1, 1 },
        { "vary", "Vary", 0, 1, 0.001f, defaultVary }, { "slot", "Slot", 0, 7, 1, 0 },
    };

    KarvoGrovenProcessor p;
    const auto& list = p.getParameters().processor.getParameters();
    // Has to stop the test on a mismatch, because the loop below indexes the list by the expected
    // count.
    ASSERT_EQ (list.size(), (int) expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& row = expected[i];
        SCOPED_TRACE (row.id);
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (list[(int) i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), row.id);
        EXPECT_EQ (parameter->getName (100), row.name);
        const std::string_view id (row.id);
        EXPECT_EQ (parameter->getVersionHint(), id == "vary" ? 2 : id == "slot" ? 3 : 1) << "the release that added it";
        EXPECT_EQ (parameter->getLabel(), "");

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.low);
        EXPECT_FLOAT_EQ (range.end, row.high);
        EXPECT_FLOAT_EQ (range.interval, row.step);
        // getDefaultValue is in 0 to 1, so it is converted back before the comparison. The raw
        // atomic on the next line already holds the parameter's own units.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ (p.getParameters().getRawParameterValue (row.id)->load(), row.defaultValue);
    }

    auto* genre = dynamic_cast<juce::AudioParameterChoice*> (p.getParameters().getParameter ("genre"));
    ASSERT_NE (genre, nullptr);
    EXPECT_EQ (genre->choices[0], "Amapiano");
    // Index 29 is the last genre, matching the upper limit of 29 in the table above.
    EXPECT_EQ (genre->choices[29], "Gqom");
    auto* kit = dynamic_cast<juce::AudioParameterChoice*> (p.getParameters().getParameter ("kit"));
    ASSERT_NE (kit, nullptr);
    EXPECT_EQ (kit->choices, (juce::StringArray { "Clean", "Punchy", "Warm", "Lo-fi" }));
}

// Hosts read each continuous parameter with its unit and read typed text back in that unit; text
// with no number in it gives the default.
TEST (Processor, ContinuousParametersReadAndTakeTextWithTheirUnits)
{
    // Each row tests both directions: value must be shown as text, and typed must be read back as
    // typedValue. Both numbers are in the parameter's own units, so 62 % is 0.62 for density,
    // while swing holds the percentage itself, 57.5.
    struct Row
    {
        const char* id;
        float value;
        const char* text;
        const char* typed;
        float typedValue;
    };
    // The bytes e2 88 92 are the UTF-8 minus sign, not the ASCII hyphen, though a typed hyphen is
    // accepted as well. The literals are split after them because a hex escape takes in every hex
    // digit that follows, and would swallow the 3 or the 6. "nothing" holds no number, so
    // looseness falls back to its default of 0.4.
    const Row rows[] {
        { "density", 0.62f, "62 %", "45 %", 0.45f },
        { "looseness", 0.0f, "0 %", "nothing", 0.4f },
        { "vary", 1.0f, "100 %", " 12.5", 0.125f },
        { "swing", 57.5f, "57.5 %", "61%", 61.0f },
        { "outGain", -3.0f, "\xe2\x88\x92" "3.0 dB", "\xe2\x88\x92" "6 dB", -6.0f },
        { "outGain", 0.04f, "0.0 dB", "+1.5", 1.5f },
        { "kitPitch", 2.0f, "+2 st", "-12 st", -12.0f },
        { "kitPitch", -0.0f, "0 st", "", 0.0f },
    };

    KarvoGrovenProcessor p;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.id) + " " + juce::String::fromUTF8 (row.text));
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p.getParameters().getParameter (row.id));
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getText (parameter->convertTo0to1 (row.value), 100), juce::String::fromUTF8 (row.text));
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValueForText (juce::String::fromUTF8 (row.typed))), row.typedValue, 1.0e-4f);
    }
}

TEST (Processor, FreshProcessorHasTheDefaultPattern)
{
    KarvoGrovenProcessor p;
    const auto pattern = p.copyCurrentPattern();
    EXPECT_EQ (pattern.genre, "Amapiano");
    EXPECT_EQ (pattern.seed, 1);
    EXPECT_EQ (pattern.bars, 2);
    EXPECT_EQ (pattern.tempo, 113.0);
    EXPECT_FALSE (pattern.hits.empty());
    // Construction alone regenerates once, so a pattern is there before any message loop or
    // prepareToPlay has run.
    EXPECT_EQ (p.getRegenerationCount(), 1);
    EXPECT_EQ (pattern, regenerateGroove (GrooveSettings {}).pattern) << "the processor plays what the tool prints";
}

TEST (Processor, BurstOfChangesRegeneratesOnce)
{
    KarvoGrovenProcessor p;
    // Lets anything left pending by construction finish first, so the count read next is a steady
    // starting point.
    pumpMessages();
    const int before = p.getRegenerationCount();

    setRaw (p, "seed", 42);
    setRaw (p, "density", 0.9f);
    setRaw (p, "swing", 60);
    setRaw (p, "looseness", 0.1f);
    setRaw (p, "bars", 4);
    setRaw (p, "genre", 1);
    EXPECT_EQ (p.getRegenerationCount(), before) << "regeneration is deferred to the message loop";

    pumpMessages();
    // Six changes, one regeneration: the changes are gathered until the loop runs, and the single
    // pass sees all the new values.
    EXPECT_EQ (p.getRegenerationCount(), before + 1);

    const auto pattern = p.copyCurrentPattern();
    EXPECT_EQ (pattern.genre, "UK Garage");
    EXPECT_EQ (pattern.seed, 42);
    EXPECT_EQ (pattern.bars, 4);

    // Tone, gain and pitch do not regenerate.
    setRaw (p, "kit", 2);
    setRaw (p, "outGain", -6);
    setRaw (p, "kitPitch", 3);
    setRaw (p, "audioOn", 0);
    pumpMessages();
    EXPECT_EQ (p.getRegenerationCount(), before + 1);
    EXPECT_EQ (p.getKitEngine().getPlannedPitch(), 3.0f) << "the tuned notes are transposed ahead for the new pitch";
}

TEST (Processor, MorphModeFollowsPadAndGenre)
{
    KarvoGrovenProcessor p;
    setRaw (p, "genre", 6);
    pumpMessages();
    EXPECT_EQ (p.copyCurrentPattern().genre, "Dubstep");
    EXPECT_EQ (std::string (kitFamilyForGenre (p.copyCurrentPattern().genre)), "Dubstep");

    // Both coordinates lie outside the pad and are clamped to 0 to 1, so (-3, 2) becomes the
    // corner (0, 1).
    p.setMorphPosition (-3.0f, 2.0f);
    EXPECT_TRUE (p.isMorphActive());
    EXPECT_EQ (p.getMorphX(), 0.0f);
    EXPECT_EQ (p.getMorphY(), 1.0f);
    pumpMessages();
    EXPECT_EQ (p.copyCurrentPattern().genre, "Baile Funk morph");

    // A density change regenerates within morph mode; only picking a genre leaves it.
    setRaw (p, "density", 0.3f);
    pumpMessages();
    EXPECT_TRUE (p.isMorphActive());
    EXPECT_EQ (p.copyCurrentPattern().genre, "Baile Funk morph");

    setRaw (p, "genre", 7);
    // Morph ends as soon as the genre is set, before the loop runs. The pattern follows at the
    // next regeneration.
    EXPECT_FALSE (p.isMorphActive());
    pumpMessages();
    EXPECT_EQ (p.copyCurrentPattern().genre, "Drum & Bass");
}

TEST (Processor, RawValuesOutsideTheRangesAreTruncatedAndRaised)
{
    KarvoGrovenProcessor p;
    // Bypass the parameters' ranges, as a hostile host or a corrupt state could.
    p.getParameters().getRawParameterValue ("seed")->store (0.0f);
    // Truncation comes before the lower limit: 0.7 becomes 0 and is then raised to 1, as the seed
    // of 0 is.
    p.getParameters().getRawParameterValue ("bars")->store (0.7f);
    p.getParameters().getRawParameterValue ("genre")->store (31.0f);

    const auto settings = p.currentGrooveSettings();
    EXPECT_EQ (settings.seed, 1);
    EXPECT_EQ (settings.bars, 1);

    // Storing into the atomics notifies no listener, so nothing is scheduled and the regeneration
    // is asked for directly.
    p.regenerate();
    const auto pattern = p.copyCurrentPattern();
    EXPECT_EQ (pattern.seed, 1);
    EXPECT_EQ (pattern.bars, 1);
    EXPECT_EQ (pattern.genre, "Amapiano") << "an index outside the list falls back to the first genre";
}

TEST (Processor, RegenerationWithoutKitsLeavesSelectionAlone)
{
    KarvoGrovenProcessor p;
    p.prepareToPlay (48000.0, 512);
    EXPECT_TRUE (p.getKitEngine().kitNames().isEmpty());
    // With an empty library the selected index is still 0, so a 0 does not prove that a kit
    // exists. Check kitNames before using it as an index.
    EXPECT_EQ (p.getKitEngine().getSelectedKit(), 0);
    EXPECT_FALSE (p.copyCurrentPattern().hits.empty());
}

// A window whose audio device never starts still has its kits: they load with the processor,
// and starting the device only sets the rate.
TEST (Processor, KitsLoadWithTheProcessorNotTheAudioDevice)
{
    testing_helpers::TempFolder library;
    testing_helpers::writeConstantKit (library / "House", 64, 0.25f, 44100.0);
    testing_helpers::writeConstantKit (library / "Amapiano", 64, 0.25f, 44100.0);
    ASSERT_TRUE (samplesPathFile().getParentDirectory().createDirectory());
    // The path has to be on disk before the processor is built, since the library is read during
    // construction.
    ASSERT_TRUE (samplesPathFile().replaceWithText (library.folder.getFullPathName()));

    KarvoGrovenProcessor p;
    // The file is shared by the whole test process. Left in place, it would point processors built
    // in later tests at this temporary library.
    samplesPathFile().deleteFile();

    ASSERT_EQ (p.getKitEngine().kitNames().size(), 2);
    EXPECT_EQ (p.getKitEngine().getSelectedKit(), p.getKitEngine().indexOfKit ("Amapiano"));

    const auto regenerations = p.getRegenerationCount();
    const auto generation = p.getPatternGeneration();
    // House differs from the kit the Amapiano genre picks, so a prepareToPlay that chose the kit
    // again would show up below.
    p.getKitEngine().selectKit (p.getKitEngine().indexOfKit ("House"));
    p.prepareToPlay (96000.0, 64);
    EXPECT_EQ (p.getKitEngine().getSampleRate(), 96000.0);
    EXPECT_EQ (p.getRegenerationCount(), regenerations);
    EXPECT_EQ (p.getPatternGeneration(), generation);
    EXPECT_EQ (p.getKitEngine().getSelectedKit(), p.getKitEngine().indexOfKit ("House"));
}

// The kit menu: by genre at first; a chosen kit plays whatever the genre and comes back with the
// state; a name the library lacks is kept while the genre's kit plays.
TEST (Processor, AChosenKitPlaysWhateverTheGenre)
{
    testing_helpers::TempFolder library;
    for (const char* kit : { "House", "Amapiano", "Dubstep" })
        testing_helpers::writeConstantKit (library / kit, 64, 0.25f, 44100.0);
    ASSERT_TRUE (samplesPathFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (samplesPathFile().replaceWithText (library.folder.getFullPathName()));
    // Both processors are built while the path file exists, so both know the same three kits.
    KarvoGrovenProcessor p, restored;
    samplesPathFile().deleteFile();

    const auto playing = [] (KarvoGrovenProcessor& processor)
    { return processor.getKitEngine().kitNames()[processor.getKitEngine().getSelectedKit()]; };
    EXPECT_EQ (p.getKitChoice(), "");
    EXPECT_EQ (playing (p), "Amapiano");

    p.setKitChoice ("Dubstep");
    EXPECT_EQ (playing (p), "Dubstep");
    setRaw (p, "genre", 1);   // UK Garage, whose own kit this library lacks
    pumpMessages();
    ASSERT_EQ (p.copyCurrentPattern().genre, "UK Garage");
    EXPECT_EQ (playing (p), "Dubstep");
    EXPECT_EQ (p.currentRenderSettings().kitFamily, "Dubstep") << "exports play it too";

    juce::MemoryBlock bytes;
    p.getStateInformation (bytes);
    restored.setStateInformation (bytes.getData(), (int) bytes.getSize());
    EXPECT_EQ (restored.getKitChoice(), "Dubstep");
    EXPECT_EQ (playing (restored), "Dubstep");

    // The library has no Bassline. The name is kept as the choice while the genre decides what
    // plays; UK Garage has no kit here either, so it ends at House.
    p.setKitChoice ("Bassline");
    EXPECT_EQ (playing (p), "House") << "the genre's kit, else House";
    p.getStateInformation (bytes);
    restored.setStateInformation (bytes.getData(), (int) bytes.getSize());
    EXPECT_EQ (restored.getKitChoice(), "Bassline");

    p.setKitChoice ({});
    // With the choice cleared the genre decides again. It is still UK Garage, hence House and not
    // Dubstep.
    EXPECT_EQ (playing (p), "House");
}

// A host that switches genres with the window closed: the kits it left are let go all the same,
// as they are while the editor is open, and the session holds two kits, not every one it met.
TEST (Processor, KitsLeftAreFreedWithTheEditorClosed)
{
    testing_helpers::TempFolder library;
    for (const char* kit : { "Amapiano", "UK Garage", "Baile Funk", "Dubstep" })
        testing_helpers::writeConstantKit (library / kit, 64, 0.25f, 44100.0);
    // Drops sets decoded by earlier tests, so the count below starts from this library alone.
    KitEngine::forgetDecodedLibrary();
    KarvoGrovenProcessor p (library.folder);
    p.prepareToPlay (48000.0, 256);
    for (const float genre : { 1.0f, 2.0f, 6.0f })   // UK Garage, Baile Funk, Dubstep: a kit each
    {
        setRaw (p, "genre", genre);
        pumpMessages();
    }
    const auto& engine = p.getKitEngine();
    ASSERT_EQ (engine.kitNames()[engine.getSelectedKit()], "Dubstep");

    const auto decoded = KitEngine::decodeLibrary (library.folder);
    // Kits are let go some time after a switch, so this polls for up to about 5 seconds (100 times
    // 50 ms) and stops as soon as two are left.
    for (int tries = 0; tries < 100 && decoded->decodedKitCount() > 2; ++tries)
        pumpMessages (50);
    EXPECT_EQ (decoded->decodedKitCount(), 2) << "Dubstep, which plays, and Baile Funk, left last";
    // The count alone could be met by the wrong pair; this checks that the kit kept beside the
    // playing one is the latest one left.
    EXPECT_NE (decoded->decodedKit (engine.indexOfKit ("Baile Funk")), nullptr);
}

TEST (Processor, MidiAccessorsBuildFromTheCurrentPattern)
{
    KarvoGrovenProcessor p;
    const auto pattern = p.copyCurrentPattern();
    EXPECT_EQ (p.buildPatternMidi(), buildFullKitMidi (pattern));
    EXPECT_EQ (p.buildVoiceMidi (DrumElement::Rim), buildElementMidi (pattern, DrumElement::Rim));
}

// Most Linux producers run JACK or PipeWire's JACK; ALSA stays the stand-alone's first choice.
TEST (Processor, StandaloneOffersJackAfterAlsa)
{
    juce::AudioDeviceManager devices;
    juce::StringArray names;
    for (auto* type : devices.getAvailableDeviceTypes())
        names.add (type->getTypeName());

    ASSERT_FALSE (names.isEmpty());
    // The first type is the one that must be ALSA; JACK may come anywhere after it.
    EXPECT_EQ (names[0], "ALSA");
    EXPECT_TRUE (names.contains ("JACK")) << names.joinIntoString (", ").toStdString();
}

// A host may set the switch anywhere between 0 and 1, from any thread: it reads back at once as
// the on or off it acts as (a host compares right after a restore), and a save and restore keeps it.
TEST (Processor, AudioSwitchSnapsToOnOrOff)
{
    KarvoGrovenProcessor p;
    auto* audio = p.getParameters().getParameter ("audioOn");
    ASSERT_NE (audio, nullptr);

    const struct
    {
        // Each case starts at from, sets set and expects expected. 0.5 counts as on. The case from
        // 0 to 0.28 matters because the switch stays off, yet must read back as 0 and not 0.28.
        float from, set, expected;
    } cases[] { { 1.0f, 0.28f, 0.0f }, { 0.0f, 0.28f, 0.0f }, { 0.0f, 0.6f, 1.0f }, { 1.0f, 0.5f, 1.0f }, { 1.0f, 1.0f, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.set);
        audio->setValueNotifyingHost (c.from);
        pumpMessages();
        audio->setValueNotifyingHost (c.set);
        EXPECT_EQ (audio->getValue(), c.expected);
        // The same value again by the plain setter, which does not notify the host. Neither route
        // is followed by a pump, so the snapped value must be readable at once.
        audio->setValue (c.set);
        EXPECT_EQ (audio->getValue(), c.expected);
        EXPECT_EQ (p.getParameters().getRawParameterValue ("audioOn")->load(), c.expected);

        juce::MemoryBlock state;
        p.getStateInformation (state);
        // A new processor has the switch on by default, so the off cases can pass only if the
        // state really carries the value.
        KarvoGrovenProcessor other;
        other.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (other.getParameters().getParameter ("audioOn")->getValue(), c.expected);
    }
}
