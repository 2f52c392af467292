#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "../PrivateHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <optional>

// Loads the built VST3 and LV2 plug-ins the way a host does and plays them.
namespace
{
struct HostPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setPpqPosition (ppq);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        return info;
    }

    double ppq = 0.0;
};

struct Format
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> make;
    juce::String identifier;
};

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& identifier, double rate, int block)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, identifier);
    if (found.isEmpty())
        return nullptr;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

std::vector<Format> formats()
{
    return {
        // The module sits in <bundle>/Contents/x86_64-linux.
        { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); },
          juce::File (KARVO_VST3_MODULE).getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName() },
        { "LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); }, KARVO_LV2_BUNDLE },
    };
}

bool clean (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float v = buffer.getSample (c, i);
            if (! std::isfinite (v) || (v != 0.0f && std::abs (v) < std::numeric_limits<float>::min()))
                return false;
        }
    return true;
}
} // namespace

class PluginHost : public ::testing::TestWithParam<Format>
{
};

TEST_P (PluginHost, NameParametersStateAudioMidiAndEditor)
{
    const auto& param = GetParam();
    auto format = param.make();
    auto identifier = param.identifier;

    if (juce::String (param.name) == "LV2")
    {
        // LV2 plug-ins are found by their URI inside a search path.
        const auto ids = format->searchPathsForPlugins (juce::FileSearchPath (juce::File (identifier).getParentDirectory().getFullPathName()), true, false);
        // The framework's LV2 host scans the system's folders too; only ours is wanted.
        ASSERT_TRUE (ids.contains (KARVO_LV2_URI)) << ids.joinIntoString (", ");
        identifier = KARVO_LV2_URI;
    }

    auto plugin = load (*format, identifier, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "KARVO GROVEN");
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_TRUE (plugin->producesMidi());

    // Ten parameters; the host sees our IDs' ranges through normalised values.
    juce::StringArray names;
    for (auto* parameter : plugin->getParameters())
        names.add (parameter->getName (100));
    for (const char* expected : { "Genre", "Seed", "Density", "Swing", "Looseness", "Bars", "Kit", "Output", "Pitch", "Audio" })
        EXPECT_TRUE (names.contains (expected)) << expected << " in " << names.joinIntoString (", ");

    auto* density = [&]() -> juce::AudioProcessorParameter*
    {
        for (auto* parameter : plugin->getParameters())
            if (parameter->getName (100) == "Density")
                return parameter;
        return nullptr;
    }();
    ASSERT_NE (density, nullptr);
    EXPECT_NEAR (density->getDefaultValue(), 0.6f, 1.0e-3f);

    // State saved from one instance restores into another. LV2 hands control values over in
    // run(), so both instances play a block around the hand-over.
    const auto playOneBlock = [] (juce::AudioPluginInstance& instance)
    {
        instance.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
        instance.releaseResources();
    };

    density->setValueNotifyingHost (0.25f);
    playOneBlock (*plugin);
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    auto second = load (*format, identifier, 48000.0, 512);
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    playOneBlock (*second);
    for (auto* parameter : second->getParameters())
    {
        if (parameter->getName (100) == "Density")
        {
            EXPECT_NEAR (parameter->getValue(), 0.25f, 1.0e-3f);
        }
    }

    // Audio at several rates with block sizes that change from block to block.
    HostPlayHead head;
    plugin->setPlayHead (&head);
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        plugin->setRateAndBufferSizeDetails (rate, 4096);
        plugin->prepareToPlay (rate, 4096);
        head.ppq = 0.0;
        int notes = 0;
        bool sound = false;

        for (int block = 0; block < 400; ++block)
        {
            const int frames = std::array<int, 7> { 1, 64, 4096, 17, 512, 333, 1024 }[(size_t) block % 7];
            juce::AudioBuffer<float> buffer (2, frames);
            buffer.clear();
            juce::MidiBuffer midi;
            plugin->processBlock (buffer, midi);
            ASSERT_TRUE (clean (buffer)) << "block " << block;
            sound = sound || buffer.getMagnitude (0, frames) > 0.0f;
            for (const auto m : midi)
                notes += m.getMessage().isNoteOn() ? 1 : 0;
            head.ppq += frames * 120.0 / (rate * 60.0);
        }

        EXPECT_GT (notes, 0) << "the pattern's notes go out as MIDI";
        plugin->releaseResources();
        juce::ignoreUnused (sound);
    }
    plugin->setPlayHead (nullptr);

    // The editor opens in a window of its own, as a host shows it, lives a while and closes.
    if (plugin->hasEditor())
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_GE (editor->getWidth(), 960);
        EXPECT_GE (editor->getHeight(), 600);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        EXPECT_TRUE (editor->isShowing());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
}

// A session loading during automation: the host restores state on its message thread while
// another thread sets every parameter to random values and audio runs. The plug-in's own message
// thread regenerates meanwhile; all three met without a lock once, and crashed within a few
// thousand restores.
TEST_P (PluginHost, RestoresStateWhileAutomationAndAudioRun)
{
    const auto& param = GetParam();
    auto format = param.make();
    auto identifier = param.identifier;
    if (juce::String (param.name) == "LV2")
    {
        format->searchPathsForPlugins (juce::FileSearchPath (juce::File (identifier).getParentDirectory().getFullPathName()), true, false);
        identifier = KARVO_LV2_URI;
    }

    auto plugin = load (*format, identifier, 48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);

    juce::MemoryBlock first, second;
    plugin->getStateInformation (first);
    for (auto* parameter : plugin->getParameters())
        parameter->setValueNotifyingHost (0.7f);
    plugin->getStateInformation (second);

    HostPlayHead head;
    plugin->setPlayHead (&head);
    std::atomic<bool> running { true }, clean { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (running)
        {
            buffer.clear();
            midi.clear();
            plugin->processBlock (buffer, midi);
            head.ppq += 256 * 120.0 / (48000.0 * 60.0);
            if (! std::isfinite (buffer.getSample (0, 0)) || ! std::isfinite (buffer.getSample (1, 255)))
                clean = false;
        }
    });

    std::thread automation ([&]
    {
        juce::Random random (11);
        const auto& parameters = plugin->getParameters();
        while (running)
            for (auto* parameter : parameters)
                parameter->setValueNotifyingHost (random.nextFloat());
    });

    for (int i = 0; i < 3000; ++i)
    {
        const auto& state = i % 2 == 0 ? first : second;
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        if (i % 64 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    running = false;
    automation.join();
    audio.join();
    plugin->releaseResources();
    plugin->setPlayHead (nullptr);
    EXPECT_TRUE (clean);
}

// Pattern slots through the format: a slot's MIDI note played into the plug-in while the host
// rolls switches to that slot on the next bar line, and the groove from there on is the one a run
// in that slot from the start plays; a note-free run keeps slot A throughout.
TEST_P (PluginHost, ASlotNoteSwitchesOnTheNextBarLine)
{
    const auto& param = GetParam();
    auto format = param.make();
    auto identifier = param.identifier;
    if (juce::String (param.name) == "LV2")
    {
        format->searchPathsForPlugins (juce::FileSearchPath (juce::File (identifier).getParentDirectory().getFullPathName()), true, false);
        identifier = KARVO_LV2_URI;
    }
    // The plug-in follows a switch on its message thread, which an LV2 plug-in runs on its own.
    const auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (250); };
    const auto slotNote = [] (int slot) { return juce::MidiMessage::noteOn (16, 24 + slot, (juce::uint8) 100); };
    constexpr int block = 500;

    // Slot B becomes Dubstep while stopped; slot A stays the default groove, and is chosen again.
    juce::MemoryBlock state;
    {
        auto plugin = load (*format, identifier, 48000.0, block);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, block);
        const auto play = [&] (std::optional<juce::MidiMessage> note)
        {
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            if (note)
                midi.addEvent (*note, 0);
            plugin->processBlock (buffer, midi);
            pump();
        };
        play (slotNote (1));
        play ({});
        for (auto* parameter : plugin->getParameters())
            if (parameter->getName (100) == "Genre")
                parameter->setValueNotifyingHost (6.0f / 29.0f);
        play ({});
        play (slotNote (0));
        play ({});
        plugin->getStateInformation (state);
        plugin->releaseResources();
    }

    // Note-ons out, by frame, from a run that asks for a slot (or none) at a frame.
    const auto run = [&] (int askFor, long askAt)
    {
        auto plugin = load (*format, identifier, 48000.0, block);
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        plugin->prepareToPlay (48000.0, block);
        HostPlayHead head;
        plugin->setPlayHead (&head);
        std::vector<std::pair<long, int>> ons;
        for (long start = 0; start < 4 * 96000; start += block)
        {
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            if (askFor >= 0 && askAt >= start && askAt < start + block)
                midi.addEvent (slotNote (askFor), (int) (askAt - start));
            head.ppq = start * 120.0 / (48000.0 * 60.0);
            plugin->processBlock (buffer, midi);
            for (const auto m : midi)
                if (m.getMessage().isNoteOn() && m.getMessage().getChannel() == 10)
                    ons.emplace_back (start + m.samplePosition, m.getMessage().getNoteNumber());
            if (start % 4000 == 0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        plugin->releaseResources();
        plugin->setPlayHead (nullptr);
        return ons;
    };

    const auto a = run (-1, 0);
    const auto b = run (1, 0);   // slot B from the first frame: the first bar line is frame 0
    const auto switched = run (1, 130000);
    ASSERT_NE (a, b) << "slot B holds another groove";

    // Slot A up to the bar line after the note, slot B from it; within 10 ms of the line the grid
    // decides (a hit the feel pulls early belongs to its own bar), so there each note is one of either's.
    constexpr long line = 192000, margin = 480;
    std::vector<std::pair<long, int>> expected, near, outside;
    for (const auto& on : a)
        (on.first < line - margin ? expected : near).push_back (on);
    for (const auto& on : b)
        (on.first >= line + margin ? expected : near).push_back (on);
    for (const auto& on : switched)
    {
        if (on.first >= line - margin && on.first < line + margin)
            EXPECT_NE (std::find (near.begin(), near.end(), on), near.end()) << "a note of neither slot at " << on.first;
        else
            outside.push_back (on);
    }
    std::sort (expected.begin(), expected.end());
    std::sort (outside.begin(), outside.end());
    EXPECT_EQ (outside, expected);
}

// A validator's round: it saves, then sets each parameter at random and restores after each,
// expecting the value it read before; then it saves again and expects the same bytes. A "Slot"
// the host chose just before the save, whose switch the message thread had not yet made, once
// changed the genre between the save and the restore (the slot's groove came in), so the restore
// seemed to lose the genre. LV2 is left out: the framework's LV2 host refreshes only control ports
// after a restore (tools/pluginval-lv2-repro shows it with a plain plug-in).
TEST_P (PluginHost, AValidatorsRestoreRoundWithASlotJustChosen)
{
    const auto& param = GetParam();
    if (juce::String (param.name) == "LV2")
        GTEST_SKIP() << "the framework's LV2 host does not refresh parameters that are not control ports";
    auto format = param.make();
    auto plugin = load (*format, param.identifier, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    const auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (250); };
    const auto parameter = [&] (const char* name)
    {
        for (auto* p : plugin->getParameters())
            if (p->getName (100) == name)
                return p;
        return static_cast<juce::AudioProcessorParameter*> (nullptr);
    };
    const auto play = [&] (int slotNote)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        if (slotNote >= 0)
            midi.addEvent (juce::MidiMessage::noteOn (16, 24 + slotNote, (juce::uint8) 100), 0);
        plugin->processBlock (buffer, midi);
        pump();
    };
    ASSERT_NE (parameter ("Slot"), nullptr);
    ASSERT_NE (parameter ("Genre"), nullptr);

    // Slot C holds Dubstep; A plays the default genre.
    play (2);
    parameter ("Genre")->setValueNotifyingHost (6.0f / 29.0f);
    play (-1);
    play (0);
    ASSERT_NEAR (parameter ("Genre")->getValue(), 0.0f, 1.0e-6f);

    parameter ("Slot")->setValueNotifyingHost (2.0f / 7.0f);
    juce::MemoryBlock original;
    plugin->getStateInformation (original);
    pump();

    juce::Random random (29);
    for (auto* p : plugin->getParameters())
    {
        if (! p->isAutomatable() || p == plugin->getBypassParameter())
            continue;
        const float before = p->getValue();
        p->setValue (random.nextFloat());
        plugin->setStateInformation (original.getData(), (int) original.getSize());
        EXPECT_NEAR (p->getValue(), before, 0.1f) << p->getName (100) << " not restored";
    }
    EXPECT_NEAR (parameter ("Genre")->getValue(), 6.0f / 29.0f, 1.0e-6f) << "slot C's groove";
    juce::MemoryBlock again;
    plugin->getStateInformation (again);
    EXPECT_EQ (again, original);
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginHost, ::testing::ValuesIn (formats()),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// Defined apart, so that Xlib's macros stay out of this file.
void nameWindowManagerAtoms();

int main (int argc, char** argv)
{
    testing_helpers::usePrivateHome();
    nameWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
