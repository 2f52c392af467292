#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <thread>

using testing_helpers::TempFolder;
using testing_helpers::writeConstantWav;

#if KARVO_REALTIME_SANITIZER
// RealtimeSanitizer's own interface: between enter and exit it fails the run on any allocation,
// free, lock or system call, as it would inside a host's audio callback.
extern "C" void __rtsan_realtime_enter();
extern "C" void __rtsan_realtime_exit();

namespace
{
void processInRealTime (KarvoGrovenProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    __rtsan_realtime_enter();
    processor.processBlock (buffer, midi);
    __rtsan_realtime_exit();
}
} // namespace
#endif

// The audio path as a real-time thread runs it, checked by RealtimeSanitizer: host and stand-alone
// transport, audio off, mutes, voice stealing, a user sample replaced while it sounds, and
// regenerations racing the audio thread.
TEST (RealtimeSafety, AudioPathNeverBlocks)
{
#if ! KARVO_REALTIME_SANITIZER
    GTEST_SKIP() << "needs RealtimeSanitizer's runtime (Debian package libclang-rt-22-dev)";
#else
    TempFolder temp;
    testing_helpers::writeConstantKit (temp / "lib/House", 48000, 0.3f, 48000.0);
    writeConstantWav (temp / "one.wav", 48000, 0.5f, 48000.0);
    writeConstantWav (temp / "two.wav", 24000, 0.2f, 44100.0);

    KarvoGrovenProcessor processor;
    processor.getKitEngine().loadLibrary (temp / "lib");
    processor.prepareToPlay (48000.0, 512);

    // Forty kicks on one frame: more than the pool holds.
    auto crowded = processor.copyCurrentPattern();
    PatternHit kick;
    kick.velocity = 110;
    kick.note = 36;
    crowded.hits[DrumElement::Kick].insert (crowded.hits[DrumElement::Kick].end(), 40, kick);
    processor.publishPattern (crowded);

    struct HostHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (128.0);
            info.setPpqPosition (ppq);
            return info;
        }
        double ppq = 0.0;
    } head;

    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;   // never sized: the processor hands it storage of its own

        while (running)
        {
            midi.clear();
            head.ppq += 512 * 128.0 / (48000.0 * 60.0);
            processInRealTime (processor, buffer, midi);
        }
    });

    // The message thread changes everything the audio path reads while it plays.
    for (int round = 0; round < 40; ++round)
    {
        const int m = round % 4;
        processor.setPlayHead (m == 0 ? &head : nullptr);
        if (m == 1)
            processor.startTransport();
        *processor.getParameters().getRawParameterValue ("audioOn") = m == 2 ? 0.0f : 1.0f;
        processor.setMuted (DrumElement::Closed_Hat, m == 3);
        *processor.getParameters().getRawParameterValue ("outGain") = (float) (round % 7) - 3.0f;
        *processor.getParameters().getRawParameterValue ("kitPitch") = (float) (round % 5);
        processor.setVoiceMix (DrumElement::Kick, { (float) (round % 9) - 6.0f, (float) (round % 3) - 1.0f });
        processor.setLaneLocked (DrumElement::Snare, round % 3 == 0);
        processor.toggleStep (DrumElement::Snare, 0, round % 16);

        processor.loadUserSample (DrumElement::Kick, temp / (round % 2 == 0 ? "one.wav" : "two.wav"));
        processor.regenerate();
        processor.releaseUnusedSamples();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    running = false;
    audio.join();
    processor.setPlayHead (nullptr);
    processor.releaseUnusedSamples();
    SUCCEED();
#endif
}

// The check above proves nothing unless the runtime really intercepts calls in this build.
TEST (RealtimeSafety, SanitizerCatchesAnAllocation)
{
#if ! KARVO_REALTIME_SANITIZER
    GTEST_SKIP() << "needs RealtimeSanitizer's runtime (Debian package libclang-rt-22-dev)";
#else
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_DEATH (
        {
            __rtsan_realtime_enter();
            std::vector<float> grown (1000);
            grown[999] = 1.0f;
            __rtsan_realtime_exit();
            std::printf ("%f", (double) grown[999]);
        },
        "RealtimeSanitizer");
#endif
}
