#include "AllocationCounter.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"
#include "PlaybackRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <tuple>

using testing_helpers::TempFolder;
using testing_helpers::writeConstantWav;

using namespace playback_rig;

namespace
{
bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}
} // namespace

TEST (Playback, HostTimingPlacesNotesAtTheirFrames)
{
    Rig rig;
    FakePlayHead head;
    rig.processor.setPlayHead (&head);
    rig.usePattern ({ { DrumElement::Kick, { hit (0, 0) } } });

    // 120 BPM at 48000 Hz: 24000 frames a beat; the note lasts 0.04 beats = 960 frames, past the block.
    auto events = rig.process (512);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_TRUE (events[0].on);
    EXPECT_EQ (events[0].frame, 0);
    EXPECT_EQ (events[0].note, 36);
    EXPECT_EQ (events[0].velocity, 100);
    EXPECT_GT (rig.buffer.getMagnitude (0, 0, 512), 0.0f) << "the trigger sounds from frame 0";
    EXPECT_EQ (rig.buffer.getSample (0, 0), rig.buffer.getSample (1, 0));

    head.ppq = 512.0 / 24000.0;
    events = rig.process (512, 512);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_FALSE (events[0].on);
    EXPECT_EQ (events[0].frame, 960) << "the note-off waits for the block it falls in";

    // A hit on step 1 (0.25 beats = 6000 frames) fires in the block holding frame 6000.
    rig.usePattern ({ { DrumElement::Snare, { hit (0, 1) } } });
    std::vector<NoteEvent> all;
    for (long start = 1024; start < 8192; start += 512)
    {
        head.ppq = (double) start / 24000.0;
        for (const auto& e : rig.process (512, start))
            all.push_back (e);
    }
    ASSERT_EQ (all.size(), 2u);
    EXPECT_EQ (all[0].frame, 6000);
    EXPECT_EQ (all[1].frame, 6960);
}

// At 32768 Hz and 120 BPM a frame is exactly 2^-14 beats, so these positions carry no rounding.
TEST (Playback, NoteLengthsDoNotDependOnTheBlockSize)
{
    for (int block : { 1, 7, 128, 511, 512, 4096 })
    {
        SCOPED_TRACE (block);
        Rig rig (32768.0);
        FakePlayHead head;
        rig.processor.setPlayHead (&head);
        rig.usePattern ({ { DrumElement::Snare, { hit (0, 1) } } });

        // The hit on the last frame of a block as well: its note lasts 0.04 beats = 655 frames.
        std::vector<NoteEvent> all;
        const long first = 4096 - block + 1;
        for (long start = first; start < 4096 + 2048; start += block)
        {
            head.ppq = (double) start / 16384.0;
            for (const auto& e : rig.process (block, start))
                all.push_back (e);
        }
        ASSERT_EQ (all.size(), 2u);
        EXPECT_TRUE (all[0].on);
        EXPECT_EQ (all[0].frame, 4096);
        EXPECT_FALSE (all[1].on);
        EXPECT_EQ (all[1].frame, 4096 + 655);
    }
}

TEST (Playback, NegativeOffsetWrapsToTheLoopEnd)
{
    Rig rig (32768.0);
    FakePlayHead head;
    rig.processor.setPlayHead (&head);
    rig.usePattern ({ { DrumElement::Kick, { hit (0, 0, 100, -7.8125) } } }, 2);

    // -7.8125 ms at 120 BPM = -1/64 beat: it sounds 256 frames before the 8-beat loop ends.
    head.ppq = 8.0 - 1024.0 / 16384.0;
    const auto events = rig.process (1024);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].frame, 1024 - 256);
}

// A downbeat pulled early still plays when the transport starts on it, at the first frame.
TEST (Playback, StartPlaysADownbeatPulledEarly)
{
    Rig rig (32768.0);
    FakePlayHead head;
    rig.processor.setPlayHead (&head);
    rig.usePattern ({ { DrumElement::Kick, { hit (0, 0, 100, -1.61), hit (0, 8) } } }, 1);

    auto events = rig.process (512);
    ASSERT_FALSE (events.empty());
    EXPECT_TRUE (events[0].on);
    EXPECT_EQ (events[0].frame, 0);

    // A jump to the middle of the loop is a start as well; the downbeat then comes a loop later.
    head.ppq = 2.0;
    int ons = 0;
    for (long start = 0; start < 32768 + 4096; start += 512)
    {
        for (const auto& e : rig.process (512, start))
            if (e.on && e.note == 36)
                ++ons;
        head.ppq = *head.ppq + 512.0 / 16384.0;
    }
    EXPECT_EQ (ons, 2) << "the hit at beat 2 (start) and the early downbeat at the next loop's top";
}

TEST (Playback, StandaloneTransportRunsAtThePatternTempo)
{
    Rig rig;
    rig.usePattern ({ { DrumElement::Kick, { hit (0, 4, 100, 10.0) } } }, 1, 170.0);
    EXPECT_TRUE (rig.process (512).empty()) << "stopped transport plays nothing";

    rig.processor.startTransport();
    EXPECT_EQ (rig.processor.getTransportPosition(), 0.0);

    // Step 4 = 1 beat = 48000 x 60 / 170 frames; the 10 ms offset is 480 frames.
    const long expectedFrame = (long) std::floor (48000.0 * 60.0 / 170.0 + 480.0);
    std::vector<NoteEvent> ons;
    for (long start = 0; start < 48000; start += 480)
        for (const auto& e : rig.process (480, start))
            if (e.on)
                ons.push_back (e);

    ASSERT_EQ (ons.size(), 1u);
    EXPECT_EQ (ons[0].frame, expectedFrame);
    EXPECT_NEAR (rig.processor.getTransportPosition(), 170.0 / 60.0, 1.0e-9);

    rig.processor.stopTransport();
    for (const auto& e : rig.process (512))
        EXPECT_FALSE (e.on);
    EXPECT_NEAR (rig.processor.getTransportPosition(), 170.0 / 60.0, 1.0e-9) << "stopping keeps the position";
    rig.processor.startTransport();
    EXPECT_EQ (rig.processor.getTransportPosition(), 0.0) << "starting rewinds";
}

// A host that rolls without a tempo or a bar position still gets the groove: at the groove's
// tempo, bar 1 where the rolling began, with the host reporting every block or only the first
// (as LV2 hosts do), following a locate of its frames, and the host's own position once it has one.
TEST (Playback, HostRollingWithoutAPositionPlaysAtTheGroovesTempo)
{
    for (const bool reportsEveryBlock : { true, false })
        for (const int blockSize : { 64, 500, 4096 })
        {
            SCOPED_TRACE (juce::String (reportsEveryBlock ? "every block" : "first block only") + ", blocks of " + juce::String (blockSize));
            Rig rig;
            FakePlayHead head;
            head.bpm.reset();
            head.ppq.reset();
            head.frame = 1000000;   // rolling began somewhere in the session
            rig.processor.setPlayHead (&head);
            // A kick on every beat at 120 BPM: every 24000 frames at 48 kHz.
            rig.usePattern ({ { DrumElement::Kick, { hit (0, 0), hit (0, 4), hit (0, 8), hit (0, 12) } } }, 1, 120.0);

            std::vector<long> ons;
            for (long start = 0; start < 6 * 48000; start += blockSize)
            {
                head.hasPosition = reportsEveryBlock || start == 0;
                *head.frame = 1000000 + start;
                for (const auto& e : rig.process (blockSize, start))
                    if (e.on && e.frame < 6 * 48000)
                        ons.push_back (e.frame);
            }

            ASSERT_EQ (ons.size(), 12u) << "a beat every half second for six seconds";
            for (size_t i = 0; i < ons.size(); ++i)
                EXPECT_EQ (ons[i], (long) i * 24000) << i;
        }

    // A locate moves the groove with the host's frames; a position from the host then leads.
    Rig rig;
    FakePlayHead head;
    head.bpm.reset();
    head.ppq.reset();
    head.frame = 0;
    rig.processor.setPlayHead (&head);
    rig.usePattern ({ { DrumElement::Kick, { hit (0, 0) } } }, 1, 120.0);
    EXPECT_EQ (rig.process (512).size(), 1u);
    head.frame = 96000 - 100;   // two seconds in: 100 frames before the next bar
    const auto located = rig.process (512);
    ASSERT_FALSE (located.empty());
    EXPECT_EQ (located.back().frame, 100);
    EXPECT_TRUE (located.back().on);

    head.ppq = 3.0;   // the host now says beat 3 at 120 BPM: the bar's kick is a beat away
    head.bpm = 120.0;
    head.frame.reset();
    for (const auto& e : rig.process (512))
        EXPECT_FALSE (e.on) << "no kick at beat 3";
    EXPECT_TRUE (rig.processor.isPlayingNow());
    EXPECT_NEAR (rig.processor.getTransportPosition(), 3.0 + 512.0 / 24000.0, 1.0e-9);

    // Stopped, it plays nothing and ends the held note.
    head.playing = false;
    rig.process (512);
    EXPECT_FALSE (rig.processor.isPlayingNow());
}

TEST (Playback, AudioOffAndMutesKeepTheMidi)
{
    Rig rig;
    FakePlayHead head;
    rig.processor.setPlayHead (&head);
    rig.usePattern ({ { DrumElement::Kick, { hit (0, 0) } }, { DrumElement::Snare, { hit (0, 0) } } });
    const auto countOns = [] (const std::vector<NoteEvent>& events)
    {
        return std::count_if (events.begin(), events.end(), [] (const NoteEvent& e) { return e.on; });
    };

    rig.processor.setMuted (DrumElement::Kick, true);
    rig.processor.setMuted (DrumElement::Snare, true);
    EXPECT_EQ (countOns (rig.process (512)), 2);
    EXPECT_EQ (rig.buffer.getMagnitude (0, 512), 0.0f) << "muted voices send MIDI without sound";

    rig.processor.setMuted (DrumElement::Kick, false);
    rig.processor.setMuted (DrumElement::Snare, false);
    rig.process (512);   // the host repeats position 0: a jump back, so the hits play again
    EXPECT_GT (rig.processor.getKitEngine().activeVoiceCount(), 0);

    *rig.processor.getParameters().getRawParameterValue ("audioOn") = 0.0f;
    EXPECT_EQ (countOns (rig.process (512)), 2);
    EXPECT_EQ (rig.buffer.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (rig.processor.getKitEngine().activeVoiceCount(), 0) << "audio off cuts ringing voices";
}

TEST (Playback, OutputGainRampsLinearlyOver20Milliseconds)
{
    Rig steady (48000.0, 96000), ramped (48000.0, 96000);
    FakePlayHead head;
    for (auto* rig : { &steady, &ramped })
    {
        rig->processor.setPlayHead (&head);
        rig->usePattern ({ { DrumElement::Kick, { hit (0, 0) } } }, 8);
    }

    head.ppq = 0.0;
    steady.process (256);
    ramped.process (256);
    *ramped.processor.getParameters().getRawParameterValue ("outGain") = -6.0f;

    const float target = juce::Decibels::decibelsToGain (-6.0f);
    std::vector<float> gains;
    for (int block = 1; block <= 5; ++block)
    {
        head.ppq = block * 256.0 / 24000.0;
        steady.process (256);
        ramped.process (256);
        for (int i = 0; i < 256; ++i)
            gains.push_back (ramped.buffer.getSample (0, i) / steady.buffer.getSample (0, i));
    }

    for (size_t i = 0; i < gains.size(); ++i)
    {
        const float expected = i < 960 ? 1.0f + (target - 1.0f) * (float) (i + 1) / 960.0f : target;
        EXPECT_NEAR (gains[i], expected, 2.0e-4f) << "frame " << i;
    }
}

TEST (Playback, GainSetWhileStoppedAppliesAtOnce)
{
    Rig steady (48000.0, 96000), quiet (48000.0, 96000);
    *quiet.processor.getParameters().getRawParameterValue ("outGain") = -12.0f;
    quiet.processor.prepareToPlay (48000.0, 512);
    FakePlayHead head;
    for (auto* rig : { &steady, &quiet })
    {
        rig->processor.setPlayHead (&head);
        rig->usePattern ({ { DrumElement::Kick, { hit (0, 0) } } }, 8);
        rig->process (64);
    }

    EXPECT_NEAR (quiet.buffer.getSample (0, 0) / steady.buffer.getSample (0, 0), juce::Decibels::decibelsToGain (-12.0f), 1.0e-5f);
}

TEST (Playback, OddBlocksAndRatesStayFinite)
{
    {
        KarvoGrovenProcessor unprepared;
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        unprepared.startTransport();
        unprepared.processBlock (buffer, midi);
        EXPECT_TRUE (allFinite (buffer));
    }

    for (double rate : { 8000.0, 22050.0, 44100.0, 96000.0, 192000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        Rig rig (rate);
        rig.processor.startTransport();
        *rig.processor.getParameters().getRawParameterValue ("kitPitch") = 24.0f;
        *rig.processor.getParameters().getRawParameterValue ("outGain") = 24.0f;

        for (int frames : { 0, 1, 8192, 7, 4096, 1 })
        {
            rig.process (frames);
            EXPECT_TRUE (allFinite (rig.buffer)) << frames;
        }
    }
}

TEST (Playback, AudioThreadNeverAllocatesOrFrees)
{
    if (! allocation_counter::available())
        GTEST_SKIP() << "sanitizer builds own the allocator";

    Rig rig (48000.0, 48000);
    FakePlayHead head;
    rig.processor.regenerate();

    // Forty kicks on one frame: more than the pool holds, so voices are stolen.
    std::vector<PatternHit> crowd (40, hit (0, 0));
    GroovePattern crowded = rig.processor.copyCurrentPattern();
    for (auto& h : crowd)
        h.note = 36;
    crowded.hits[DrumElement::Kick].insert (crowded.hits[DrumElement::Kick].end(), crowd.begin(), crowd.end());
    rig.processor.publishPattern (crowded);

    struct Mode
    {
        const char* name;
        bool host;
        bool audioOn;
        bool mute;
        bool jumps = false;      // the host's position moves about, ending held notes
        bool freshMidi = false;  // a host buffer that has never held an event
        bool panned = false;     // voices at their own levels and pans, changed while they sound
        bool played = false;     // notes come in from a keyboard or a sequencer
        bool buses = false;      // every group bus on, voices routed to them
        bool slots = false;      // notes switch between two pattern slots
        bool song = false;       // a song of the two slots takes over, too long to keep sorted
    };

    for (const auto& mode : { Mode { "host", true, true, false }, Mode { "standalone", false, true, false },
                              Mode { "audio off", true, false, false }, Mode { "muted", false, true, true },
                              Mode { "jumping host", true, true, false, true }, Mode { "fresh MIDI buffer", false, true, false, false, true },
                              Mode { "panned mix", true, true, false, false, false, true },
                              Mode { "MIDI input", true, true, false, false, false, false, true },
                              Mode { "group buses", true, true, false, false, false, true, true, true },
                              Mode { "slot switches", true, true, false, false, false, false, false, false, true },
                              Mode { "song", true, true, false, true, false, false, false, false, false, true } })
    {
        SCOPED_TRACE (mode.name);
        rig.processor.setPlayHead (mode.host ? &head : nullptr);
        rig.processor.startTransport();
        *rig.processor.getParameters().getRawParameterValue ("audioOn") = mode.audioOn ? 1.0f : 0.0f;
        rig.processor.setMuted (DrumElement::Closed_Hat, mode.mute);
        rig.processor.setMuted (DrumElement::Kick, mode.mute);
        *rig.processor.getParameters().getRawParameterValue ("outGain") = mode.mute ? -3.0f : 0.0f;

        rig.processor.setVoiceMix (DrumElement::Kick, mode.panned ? VoiceMix { -3.0f, -0.7f } : VoiceMix {});

        if (mode.buses)
        {
            rig.processor.enableAllBuses();
            rig.processor.prepareToPlay (48000.0, 512);
            rig.buffer.setSize (rig.processor.getTotalNumOutputChannels(), 333);
            for (int v = 0; v < numDrumElements; ++v)
                rig.processor.setOutputBus (toElement (v), v % 7);
        }

        if (mode.slots)
        {
            // Slot B gets its groove on this side before the count starts; the switches are the audio thread's own.
            rig.processor.selectSlot (1);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            ASSERT_TRUE (rig.processor.slotHasContent (1));
        }

        if (mode.song)
        {
            std::string error;
            rig.processor.setSong (*song::parse ("A64 B64", error));
            rig.processor.setSongMode (true);
            ASSERT_TRUE (rig.processor.getSongProblem().isEmpty()) << rig.processor.getSongProblem();
        }

        juce::MidiBuffer fresh;
        auto& midi = mode.freshMidi ? fresh : rig.midi;
        // Played notes come from the stand-alone's JACK MIDI too, and the output goes back there.
        auto& jackMidi = *rig.processor.getExternalMidi();
        jackMidi.setInUse (mode.played);
        int jackMidiOut = 0;
        allocation_counter::Scope counting;
        for (long start = 0; start < 200000; start += 333)
        {
            if (mode.panned && start % 9990 == 0)
                rig.processor.setVoiceMix (DrumElement::Kick, { (float) (start % 7) - 4.0f, (float) (start % 3) - 1.0f });
            head.ppq = (mode.jumps ? start % 7919 : start) / 24000.0;
            midi.clear();
            if (mode.played)
            {
                midi.addEvent (juce::MidiMessage::noteOn (1, 38 + (int) (start % 5), (juce::uint8) 90), (int) (start % 300));
                rig.processor.auditionVoice (toElement ((int) (start % numDrumElements)));
            }
            if (mode.slots && start % (333 * 37) == 0)
                midi.addEvent (juce::MidiMessage::noteOn (16, 24 + (int) (start / (333 * 37)) % 2, (juce::uint8) 100), 5);
            if (mode.played)
            {
                const std::uint8_t noteOn[] { 0x99, 36, 100 };
                jackMidi.beginCycle();
                jackMidi.add (noteOn, sizeof (noteOn), (int) (start % 333));
            }
            rig.processor.processBlock (rig.buffer, midi);
            jackMidi.forEachOutput ([&] (const std::uint8_t*, std::size_t, int) { ++jackMidiOut; });
        }
        allocation_counter::stop();
        EXPECT_EQ (allocation_counter::allocations(), 0u);
        EXPECT_EQ (allocation_counter::frees(), 0u);
        if (mode.slots)
        {
            EXPECT_NE (rig.processor.getSoundingSlot(), rig.processor.getActiveSlot()) << "switched on the audio thread alone";
        }
        if (mode.song)
        {
            EXPECT_TRUE (rig.processor.isSongSounding());
        }
        if (mode.played)
        {
            EXPECT_GE (jackMidiOut, 200000 / 333) << "every JACK note went on out";
        }
        jackMidi.setInUse (false);
    }

    EXPECT_GT (rig.processor.getKitEngine().activeVoiceCount(), 0);
    rig.processor.setPlayHead (nullptr);
}

// Notes that come in play the kit: each at its frame in the block and at its velocity, with the
// groove stopped and whatever the block size; a note no voice is mapped to plays nothing.
TEST (Playback, MidiInputPlaysTheVoiceOfEachNote)
{
    for (const int blockSize : { 64, 100, 512, 1000 })
    {
        SCOPED_TRACE (blockSize);
        Rig rig (48000.0, 48000);
        rig.usePattern ({});
        // Kick at 700 (velocity 127), snare at 1234 (velocity 64), then an unmapped note.
        const std::vector<std::tuple<int, int, int>> played { { 700, 36, 127 }, { 1234, 38, 64 }, { 1500, 1, 127 } };

        std::vector<float> out;
        for (int start = 0; start < 2048; start += blockSize)
        {
            const int frames = std::min (blockSize, 2048 - start);
            rig.buffer.setSize (2, frames, false, false, true);
            rig.midi.clear();
            for (const auto& [frame, note, velocity] : played)
                if (frame >= start && frame < start + frames)
                    rig.midi.addEvent (juce::MidiMessage::noteOn (10, note, (juce::uint8) velocity), frame - start);
            rig.processor.processBlock (rig.buffer, rig.midi);
            out.insert (out.end(), rig.buffer.getReadPointer (0), rig.buffer.getReadPointer (0) + frames);
        }

        // The constant samples sound at 0.25 times the velocity, through the soft clip.
        const auto firstSound = std::find_if (out.begin(), out.end(), [] (float v) { return v != 0.0f; }) - out.begin();
        EXPECT_EQ (firstSound, 700);
        EXPECT_NEAR (out[700], std::tanh (0.25f), 1.0e-5f);
        EXPECT_NEAR (out[1233], std::tanh (0.25f * std::pow (1.0f - 1.0f / 192000.0f, 533.0f)), 1.0e-3f);
        EXPECT_NEAR (out[1234] - out[1233], 0.25f * 64.0f / 127.0f, 0.02f) << "the snare joins at its frame and velocity";
        EXPECT_EQ (rig.processor.getKitEngine().activeVoiceCount(), 2) << "note 1 plays no voice";
    }
}

// A lane's voice heard on its own (a click on its name): at the next block's first frame, at the
// audition velocity, stopped or playing, on the bus it is routed to; the pattern, the MIDI output
// and the other voices stay as they were, and each click plays once.
TEST (Playback, AnAuditionPlaysTheVoiceOnceWithoutTouchingThePattern)
{
    Rig rig (48000.0, 48000);
    rig.usePattern ({ { DrumElement::Kick, { hit (0, 8) } } });
    const auto pattern = rig.processor.copyCurrentPattern();
    const auto generation = rig.processor.getPatternGeneration();

    rig.processor.auditionVoice (DrumElement::Snare);
    auto events = rig.process (256);
    EXPECT_TRUE (events.empty()) << "no MIDI for an audition";
    EXPECT_NEAR (rig.buffer.getSample (0, 0), std::tanh (0.25f * KarvoGrovenProcessor::auditionVelocity / 127.0f), 1.0e-4f);
    EXPECT_EQ (rig.processor.getKitEngine().activeVoiceCount(), 1);
    EXPECT_FALSE (rig.processor.isTransportPlaying());
    EXPECT_EQ (rig.processor.copyCurrentPattern(), pattern);
    EXPECT_EQ (rig.processor.getPatternGeneration(), generation);

    rig.process (256);
    EXPECT_EQ (rig.processor.getKitEngine().activeVoiceCount(), 1) << "one click, one hit";

    // Routed to the Snare/Clap bus, it plays there and not on the main output.
    rig.processor.enableAllBuses();
    rig.processor.prepareToPlay (48000.0, 512);
    rig.processor.setOutputBus (DrumElement::Snare, 2);
    rig.processor.auditionVoice (DrumElement::Snare);
    rig.buffer.setSize (rig.processor.getTotalNumOutputChannels(), 256, false, false, true);
    rig.midi.clear();
    rig.processor.processBlock (rig.buffer, rig.midi);
    const int snareBus = rig.processor.getChannelIndexInProcessBlockBuffer (false, 2, 0);
    EXPECT_GT (std::abs (rig.buffer.getSample (snareBus, 0)), 0.1f);
    EXPECT_EQ (rig.buffer.getSample (0, 0), 0.0f);
}

// A voice routed to a group bus plays there alone, through the bus's own output stage; with the
// bus off in the host the main output carries the full mix, exactly as without routing.
TEST (Playback, RoutedVoicesPlayOnlyOnTheirBus)
{
    // Kick at 100, snare at 200, closed hat at 300, all by MIDI input at full velocity.
    const std::vector<std::pair<int, int>> played { { 100, 36 }, { 200, 38 }, { 300, 42 } };
    const auto render = [&] (Rig& rig, int blockSize)
    {
        const int channels = rig.processor.getTotalNumOutputChannels();
        juce::AudioBuffer<float> out (channels, 1024);
        for (int start = 0; start < 1024; start += blockSize)
        {
            const int frames = std::min (blockSize, 1024 - start);
            rig.buffer.setSize (channels, frames, false, false, true);
            rig.midi.clear();
            for (const auto& [frame, note] : played)
                if (frame >= start && frame < start + frames)
                    rig.midi.addEvent (juce::MidiMessage::noteOn (10, note, (juce::uint8) 127), frame - start);
            rig.processor.processBlock (rig.buffer, rig.midi);
            for (int c = 0; c < channels; ++c)
                out.copyFrom (c, start, rig.buffer, c, 0, frames);
        }
        return out;
    };

    Rig plain;
    plain.usePattern ({});
    const auto unrouted = render (plain, 512);

    for (const int blockSize : { 100, 512 })
    {
        SCOPED_TRACE (blockSize);
        Rig rig;
        rig.usePattern ({});
        rig.processor.setOutputBus (DrumElement::Snare, 2);        // Snare/Clap
        rig.processor.setOutputBus (DrumElement::Closed_Hat, 3);   // Hats

        // Off in the host: everything on the main output, as if unrouted.
        const auto mainOnly = render (rig, blockSize);
        ASSERT_EQ (mainOnly.getNumChannels(), 2);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (mainOnly.getReadPointer (c), unrouted.getReadPointer (c), 1024 * sizeof (float)), 0);

        rig.processor.getKitEngine().stopAllVoices();
        rig.processor.enableAllBuses();
        rig.processor.prepareToPlay (48000.0, 512);
        ASSERT_EQ (rig.processor.getTotalNumOutputChannels(), 14);
        EXPECT_TRUE (rig.processor.isOutputBusActive (2));
        const auto out = render (rig, blockSize);

        const auto firstSound = [&] (int bus)
        {
            const auto* data = out.getReadPointer (rig.processor.getChannelIndexInProcessBlockBuffer (false, bus, 0));
            return (int) (std::find_if (data, data + 1024, [] (float v) { return v != 0.0f; }) - data);
        };
        EXPECT_EQ (firstSound (0), 100);
        EXPECT_EQ (firstSound (2), 200);
        EXPECT_EQ (firstSound (3), 300);
        for (const int bus : { 1, 4, 5, 6 })
            EXPECT_EQ (firstSound (bus), 1024) << "bus " << bus << " carries nothing";
        for (const int bus : { 0, 2, 3 })
            EXPECT_EQ (std::memcmp (out.getReadPointer (2 * bus), out.getReadPointer (2 * bus + 1), 1024 * sizeof (float)), 0);

        // Each bus's output stage sees its own voice alone: the kick stays as it was once the snare comes in.
        EXPECT_NEAR (out.getSample (0, 250), std::tanh (0.25f * std::pow (1.0f - 1.0f / 192000.0f, 150.0f)), 1.0e-3f);
        EXPECT_NEAR (out.getSample (4, 250), std::tanh (0.25f * std::pow (1.0f - 1.0f / 192000.0f, 50.0f)), 1.0e-3f);
    }

    // The routing is kept with the state.
    Rig routed;
    routed.processor.setOutputBus (DrumElement::Ride, 6);
    juce::MemoryBlock state;
    routed.processor.getStateInformation (state);
    KarvoGrovenProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    for (int v = 0; v < numDrumElements; ++v)
        EXPECT_EQ (restored.getOutputBus (toElement (v)), toElement (v) == DrumElement::Ride ? 6 : 0);
}

// The note map: a voice moved to another note plays from it, sends it and keeps it in the state.
TEST (Playback, TheNoteMapMovesAVoice)
{
    Rig rig;
    rig.usePattern ({ { DrumElement::Kick, { hit (0, 0) } } });
    EXPECT_EQ (rig.processor.getNoteMap().noteFor (DrumElement::Log_Drum), 43) << "Log_Drum has a note of its own";
    rig.processor.setMidiNote (DrumElement::Kick, 35);

    FakePlayHead head;
    rig.processor.setPlayHead (&head);
    const auto events = rig.process (512);
    ASSERT_FALSE (events.empty());
    EXPECT_EQ (events.front().note, 35) << "the pattern's kick goes out on its mapped note";
    rig.processor.setPlayHead (nullptr);

    rig.processor.stopTransport();
    rig.processor.getKitEngine().stopAllVoices();
    rig.midi.clear();
    rig.midi.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100), 0);
    rig.buffer.setSize (2, 64, false, false, true);
    rig.processor.processBlock (rig.buffer, rig.midi);
    EXPECT_EQ (rig.processor.getKitEngine().activeVoiceCount(), 0) << "36 no longer plays the kick";
    rig.midi.clear();
    rig.midi.addEvent (juce::MidiMessage::noteOn (10, 35, (juce::uint8) 100), 0);
    rig.processor.processBlock (rig.buffer, rig.midi);
    EXPECT_EQ (rig.processor.getKitEngine().activeVoiceCount(), 1);

    rig.processor.setSwitchAtOnce (true);
    juce::MemoryBlock state;
    rig.processor.getStateInformation (state);
    KarvoGrovenProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.getNoteMap(), rig.processor.getNoteMap());
    EXPECT_TRUE (restored.getSwitchAtOnce()) << "the switch comes back with the state too";
    EXPECT_EQ (restored.buildPatternMidi(), buildFullKitMidi (restored.copyCurrentPattern(), rig.processor.getNoteMap()));
}

// A new groove published while the pattern plays takes over on the next bar line, whatever the
// block size; at once when the switch says so.
TEST (Playback, ANewGrooveTakesOverOnTheNextBarLine)
{
    const auto everyBeat = [] { return std::vector<PatternHit> { hit (0, 0), hit (0, 4), hit (0, 8), hit (0, 12) }; };

    for (const bool atOnce : { false, true })
        for (const int blockSize : { 64, 333, 512, 4096 })
        {
            SCOPED_TRACE (juce::String (atOnce ? "at once" : "next bar") + ", blocks of " + juce::String (blockSize));
            Rig rig;
            FakePlayHead head;   // 120 BPM: a beat every 24000 frames
            rig.processor.setPlayHead (&head);
            rig.processor.setSwitchAtOnce (atOnce);
            rig.usePattern ({ { DrumElement::Kick, everyBeat() } });

            GroovePattern snares;
            snares.tempo = 120.0;
            snares.hits[DrumElement::Snare] = everyBeat();
            for (auto& h : snares.hits[DrumElement::Snare])
                h.note = 38;

            const long publishAt = 31200;   // beat 1.3 of bar 1
            long published = -1;
            std::vector<std::pair<long, int>> ons;
            for (long start = 0; start < 4 * 96000; start += blockSize)
            {
                if (published < 0 && start >= publishAt)
                {
                    rig.processor.publishPattern (snares, true);
                    published = start;
                }
                head.ppq = start / 24000.0;
                for (const auto& e : rig.process (blockSize, start))
                    if (e.on)
                        ons.emplace_back (e.frame, e.note);
            }

            // Kicks up to the switch, snares from it: at the bar line (frame 96000), or at the
            // first beat after the publish.
            const long switchFrame = atOnce ? (published + 23999) / 24000 * 24000 : 96000;
            for (const auto& [frame, note] : ons)
                EXPECT_EQ (note, frame < switchFrame ? 36 : 38) << "at frame " << frame;
            EXPECT_EQ (std::count_if (ons.begin(), ons.end(), [] (const auto& o) { return o.second == 38; }),
                       (long) std::count_if (ons.begin(), ons.end(), [&] (const auto& o) { return o.first >= switchFrame; }));
            ASSERT_FALSE (ons.empty());
            EXPECT_EQ (ons.back().second, 38);
            EXPECT_EQ (rig.processor.copyCurrentPattern(), snares) << "the window shows the new groove at once";
        }
}

// A downbeat the feel pulls early belongs to its bar: at a switch on the next bar line the new
// groove's early downbeat sounds, at its own time just before the line, and the old groove's
// (its next pass's) does not. Once the line split hits by their time and the downbeat was lost or
// doubled at every switch.
TEST (Playback, AnEarlyDownbeatAtASwitchComesFromTheNewGroove)
{
    const auto everyBeat = [] (int note)
    {
        std::vector<PatternHit> hits { hit (0, 0, 100, -5.0), hit (0, 4), hit (0, 8), hit (0, 12) };
        for (auto& h : hits)
            h.note = note;
        return hits;
    };

    for (const int blockSize : { 64, 240, 333, 4096 })
    {
        SCOPED_TRACE (blockSize);
        Rig rig;
        FakePlayHead head;   // 120 BPM at 48 kHz: a bar is 96000 frames, 5 ms is 240
        rig.processor.setPlayHead (&head);
        rig.usePattern ({ { DrumElement::Kick, everyBeat (36) } });
        GroovePattern snares;
        snares.tempo = 120.0;
        snares.hits[DrumElement::Snare] = everyBeat (38);

        std::vector<std::pair<long, int>> ons;
        bool published = false;
        for (long start = 0; start < 2 * 96000; start += blockSize)
        {
            if (! published && start >= 30000)
            {
                rig.processor.publishPattern (snares, true);
                published = true;
            }
            head.ppq = start / 24000.0;
            for (const auto& e : rig.process (blockSize, start))
                if (e.on)
                    ons.emplace_back (e.frame, e.note);
        }

        std::vector<std::pair<long, int>> around;
        for (const auto& on : ons)
            if (on.first > 90000 && on.first < 100000)
                around.push_back (on);
        EXPECT_EQ (around, (std::vector<std::pair<long, int>> { { 95760, 38 } })) << "once, from the new groove";
        EXPECT_EQ (std::count (ons.begin(), ons.end(), std::pair<long, int> { 72000, 36 }), 1) << "the old groove up to the line";
        EXPECT_EQ (std::count (ons.begin(), ons.end(), std::pair<long, int> { 120000, 38 }), 1) << "the new groove after it";
    }
}
