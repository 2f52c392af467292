#include "OfflineRender.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using testing_helpers::TempFolder;
using testing_helpers::writeConstantWav;

// The message thread regenerates, morphs, renders, swaps user samples, restores state and paints
// the editor while the audio thread plays: nothing may race, and the audio must stay finite.
TEST (Concurrency, MessageThreadWorkWhileTheAudioThreadPlays)
{
    TempFolder temp;
    testing_helpers::writeConstantKit (temp / "lib/House", 2400, 0.3f, 48000.0);
    writeConstantWav (temp / "one.wav", 4800, 0.5f, 44100.0);
    writeConstantWav (temp / "two.wav", 9600, 0.2f, 48000.0);

    KarvoGrovenProcessor processor;
    processor.getKitEngine().loadLibrary (temp / "lib");
    processor.prepareToPlay (48000.0, 256);
    processor.startTransport();

    std::atomic<bool> running { true };
    std::atomic<bool> finite { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.ensureSize (1 << 14);

        while (running)
        {
            midi.clear();
            processor.processBlock (buffer, midi);
            for (int i = 0; i < buffer.getNumSamples(); i += 31)
                if (! std::isfinite (buffer.getSample (0, i)))
                    finite = false;
            ++blocks;
        }
    });

    {
        KarvoGrovenEditor editor (processor);
        juce::MemoryBlock state;
        processor.getStateInformation (state);

        for (int round = 0; round < 12; ++round)
        {
            processor.getParameters().getParameter ("seed")->setValueNotifyingHost ((float) round / 12.0f);
            processor.getParameters().getParameter ("density")->setValueNotifyingHost ((float) (round % 5) / 4.0f);
            processor.regenerate();
            processor.setMorphPosition ((float) (round % 3) / 2.0f, 0.3f);
            processor.regenerate();

            EXPECT_TRUE (processor.loadUserSample (DrumElement::Kick, temp / (round % 2 == 0 ? "one.wav" : "two.wav")));
            processor.getKitEngine().setVariation (DrumElement::Snare, round % 3);
            processor.setMuted (DrumElement::Closed_Hat, round % 2 == 1);

            juce::AudioBuffer<float> rendered;
            renderPattern (processor.copyCurrentPattern(), 44100.0, rendered, std::nullopt, temp / "lib");
            EXPECT_GT (rendered.getNumSamples(), 44100);

            if (round % 4 == 0)
                processor.setStateInformation (state.getData(), (int) state.getSize());

            editor.timerCallback();
            editor.createComponentSnapshot (editor.getLocalBounds());
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }
    }

    running = false;
    audio.join();
    processor.releaseUnusedSamples();

    EXPECT_TRUE (finite);
    EXPECT_GT (blocks.load(), 0);
}

// A host that loads a session during automation: one thread restores state over and over while
// another sets every parameter to random values, the audio thread plays and the message thread
// answers the regenerations those changes ask for and edits lanes as the editor does. Every
// change of the groove, the edits and the user samples must be serialised; a restore's edits
// must survive the updates queued before it.
TEST (Concurrency, RestoringStateWhileAHostAutomatesEveryParameter)
{
    TempFolder temp;
    testing_helpers::writeConstantKit (temp / "lib/House", 2400, 0.3f, 48000.0);
    writeConstantWav (temp / "one.wav", 4800, 0.5f, 44100.0);

    KarvoGrovenProcessor processor (temp / "lib");
    processor.prepareToPlay (48000.0, 128);
    processor.startTransport();

    // Two states to alternate: one with a lock, edits, a mix and a user sample, one plain. Slots switch
    // meanwhile, by notes, by the automated "slot" parameter and from the strip.
    juce::MemoryBlock edited, plain;
    processor.getStateInformation (plain);
    processor.setLaneLocked (DrumElement::Kick, true);
    processor.toggleStep (DrumElement::Snare, 0, 3);
    processor.setVoiceMix (DrumElement::Clap, VoiceMix::clamped (-4.0f, 0.5f));
    ASSERT_TRUE (processor.loadUserSample (DrumElement::Rim, temp / "one.wav"));
    processor.getStateInformation (edited);
    const auto editedEdits = processor.getPatternEdits();

    std::atomic<bool> running { true };
    std::atomic<bool> finite { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        midi.ensureSize (1 << 14);
        for (int block = 0; running; ++block)
        {
            midi.clear();
            if (block % 50 == 0)   // a slot's note now and then
                midi.addEvent (juce::MidiMessage::noteOn (16, 24 + (block / 50) % 8, (juce::uint8) 100), block % 128);
            processor.processBlock (buffer, midi);
            if (! std::isfinite (buffer.getSample (0, 0)) || ! std::isfinite (buffer.getSample (1, 127)))
                finite = false;
        }
    });

    std::thread automation ([&]
    {
        juce::Random random (7);
        const auto& all = processor.juce::AudioProcessor::getParameters();
        while (running)
            for (auto* parameter : all)
                parameter->setValueNotifyingHost (random.nextFloat());
    });

    constexpr int restores = 2000;
    std::atomic<int> restored { 0 };
    std::thread host ([&]
    {
        juce::MemoryBlock saved;
        for (int i = 0; i < restores; ++i)
        {
            const auto& state = i % 2 == 0 ? edited : plain;
            processor.setStateInformation (state.getData(), (int) state.getSize());
            if (i % 16 == 0)
                processor.getStateInformation (saved);
            ++restored;
        }
    });

    // The message thread: queued regenerations, and the editor's lane edits.
    for (int round = 0; restored.load() < restores; ++round)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        processor.toggleStep (DrumElement::Closed_Hat, 0, round % 16);
        processor.setLaneLocked (DrumElement::Shaker, round % 2 == 0);
        if (round % 8 == 0)
            processor.releaseUnusedSamples();
        // The slot strip's work, and the song's.
        if (round % 7 == 0)
        {
            std::string error;
            auto song = *song::parse (round % 14 == 0 ? "A2 B1 C3" : "B1 A4", error);
            song.fills = round % 3 == 0;
            processor.setSong (song);
            processor.setSongMode (round % 21 != 0);
            juce::ignoreUnused (processor.getSongPlace(), processor.getSongProblem());
        }
        switch (round % 5)
        {
            case 0: processor.selectSlot (round % 8); break;
            case 1: processor.copySlot (round % 8); break;
            case 2: processor.pasteSlot ((round + 3) % 8); break;
            case 3: processor.newVariationOfSlot ((round + 1) % 8); break;
            default: processor.clearSlot ((round + 5) % 8); break;
        }
        juce::ignoreUnused (processor.getPatternEdits(), processor.currentRenderSettings(), processor.copyCurrentPattern());
    }

    host.join();
    running = false;
    automation.join();
    audio.join();
    EXPECT_TRUE (finite);

    // Nothing automates now: a restore followed by the updates still queued keeps its edits.
    processor.getParameters().getParameter ("seed")->setValueNotifyingHost (0.5f);
    processor.setStateInformation (edited.getData(), (int) edited.getSize());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (processor.getPatternEdits(), editedEdits);
    processor.releaseUnusedSamples();
}

// A host that deletes the plug-in on its own thread while a regeneration it asked for is being
// delivered on the message thread (pluginval's LV2 host does): the delivery either finishes before
// the processor goes or never reaches it. Found by pluginval as a crash in the LV2 wrapper's
// message thread, on a processor already deleted.
TEST (Concurrency, DeletingOffTheMessageThreadWhileARegenerationIsDelivered)
{
    // Samples at another rate than the session's, so that each regeneration converts some and
    // takes a while.
    TempFolder temp;
    testing_helpers::writeConstantKit (temp / "House", 20000, 0.25f, 44100.0);

    for (int round = 0; round < 40; ++round)
    {
        auto processor = std::make_unique<KarvoGrovenProcessor> (temp.folder);
        processor->prepareToPlay (48000.0 + round, 512);
        auto* seed = processor->getParameters().getParameter ("seed");
        seed->setValueNotifyingHost (seed->convertTo0to1 ((float) (round + 2)));   // asks for a regeneration

        std::atomic<bool> deleted { false };
        std::thread host ([&]
        {
            std::this_thread::sleep_for (std::chrono::microseconds (100 * (round % 16)));
            processor.reset();
            deleted = true;
        });
        // The message thread delivers meanwhile, and after.
        while (! deleted)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        host.join();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
}

// The same host's deletion while the parameter tree flushes values into its state on the message
// thread (a timer of the framework's): the flush ends before the tree goes. Found by pluginval's
// LV2 host as a crash inside the flush, on a tree already freed. The flush is held inside a
// listener of the state until the deletion has begun.
TEST (Concurrency, DeletingOffTheMessageThreadWhileTheParameterTreeFlushes)
{
    struct HeldFlush : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
        {
            if (entered.exchange (true))
                return;
            reached.signal();
            release.wait (5000);
        }
        std::atomic<bool> entered { false };
        juce::WaitableEvent reached, release;
    };

    auto processor = std::make_unique<KarvoGrovenProcessor>();
    HeldFlush held;
    processor->getParameters().state.addListener (&held);
    auto* density = processor->getParameters().getParameter ("density");
    density->setValueNotifyingHost (0.123f);   // a value the next flush writes into the state

    std::atomic<bool> deleted { false };
    std::thread host ([&]
    {
        held.reached.wait (10000);
        std::thread releaser ([&]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
            held.release.signal();
        });
        processor.reset();
        deleted = true;
        releaser.join();
    });

    for (int i = 0; i < 1000 && ! deleted; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    host.join();
    EXPECT_TRUE (held.entered);
    EXPECT_TRUE (deleted);
}
