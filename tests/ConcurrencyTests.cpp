#include "OfflineRender.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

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
