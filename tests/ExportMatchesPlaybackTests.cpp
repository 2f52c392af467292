#include "KitExport.h"
#include "OfflineRender.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using testing_helpers::TempFolder;
using testing_helpers::readWavFile;
using testing_helpers::writeWav;

namespace
{
// Decaying noise, different for every kit, sound and variation, so any wrong choice shows.
void writeNoiseLibrary (const juce::File& root)
{
    unsigned seed = 1;
    for (const char* kit : { "House", "Amapiano" })
        for (const char* sound : { "Kick", "Snare", "Clap", "Closed Hat", "Open Hat", "Perc" })
            for (const char* name : { "a.wav", "b.wav" })
            {
                std::mt19937 random (seed++);
                std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
                std::vector<float> frames (30000);
                for (size_t i = 0; i < frames.size(); ++i)
                    frames[i] = noise (random) * std::exp (-(float) i / 6000.0f);
                writeWav (root.getChildFile (kit).getChildFile (sound).getChildFile (name), { frames }, 44100.0, 32);
            }
}

PatternHit hitAt (int step, int velocity, DrumElement voice, double offsetMs = 0.0)
{
    PatternHit h;
    h.step = step;
    h.velocity = velocity;
    h.offsetMs = offsetMs;
    h.note = gmNoteFor (voice);
    return h;
}
} // namespace

// Export Audio sounds exactly like playback: the kit that plays (not the genre's), the chosen
// variations, tone, pitch, output level, a user sample, a muted voice, a choked open hat, and
// voices at their own levels and pans.
TEST (ExportMatchesPlayback, RenderEqualsARecordingOfPlayback)
{
    TempFolder temp;
    writeNoiseLibrary (temp / "lib");
    writeWav (temp / "mine.wav", { std::vector<float> (5000, 0.2f), std::vector<float> (5000, -0.1f) }, 48000.0, 24);

    const double rate = 44100.0;
    KarvoGrovenProcessor processor;
    processor.getKitEngine().loadLibrary (temp / "lib");
    *processor.getParameters().getRawParameterValue ("kit") = 1.0f;        // Punchy
    *processor.getParameters().getRawParameterValue ("kitPitch") = 2.0f;
    *processor.getParameters().getRawParameterValue ("outGain") = -4.5f;
    processor.prepareToPlay (rate, 512);

    GroovePattern pattern;
    pattern.genre = "Amapiano";
    pattern.tempo = 124.0;
    pattern.bars = 1;
    pattern.hits[DrumElement::Kick] = { hitAt (0, 120, DrumElement::Kick), hitAt (8, 100, DrumElement::Kick, 4.0) };
    pattern.hits[DrumElement::Snare] = { hitAt (4, 110, DrumElement::Snare, 2.5), hitAt (12, 90, DrumElement::Snare) };
    pattern.hits[DrumElement::Clap] = { hitAt (4, 100, DrumElement::Clap) };
    pattern.hits[DrumElement::Open_Hat] = { hitAt (2, 90, DrumElement::Open_Hat) };
    pattern.hits[DrumElement::Closed_Hat] = { hitAt (3, 70, DrumElement::Closed_Hat), hitAt (10, 60, DrumElement::Closed_Hat) };
    pattern.hits[DrumElement::Conga] = { hitAt (6, 80, DrumElement::Conga) };
    pattern.hits[DrumElement::Rim] = { hitAt (14, 100, DrumElement::Rim, 1.0) };
    processor.publishPattern (pattern);

    auto& engine = processor.getKitEngine();
    engine.selectKit (engine.indexOfKit ("House"));
    engine.setVariation (DrumElement::Kick, 1);
    engine.setVariation (DrumElement::Conga, 1);
    ASSERT_TRUE (processor.loadUserSample (DrumElement::Rim, temp / "mine.wav"));
    processor.setMuted (DrumElement::Clap, true);
    processor.setVoiceMix (DrumElement::Snare, { -6.0f, 0.6f });
    processor.setVoiceMix (DrumElement::Conga, { 0.0f, -1.0f });
    processor.setVoiceMix (DrumElement::Kick, { 3.0f, 0.0f });

    // Played from stopped, in blocks of odd sizes, for three passes of the loop, against a render
    // of three passes.
    const auto loop = (int) std::floor (3.0 * PlaybackScheduler::loopFrames (pattern, pattern.tempo, rate));
    std::vector<float> recorded, recordedRight;
    processor.startTransport();
    juce::MidiBuffer midi;
    for (int block = 0; (int) recorded.size() < loop; ++block)
    {
        juce::AudioBuffer<float> buffer (2, std::array<int, 4> { 333, 64, 1000, 7 }[(size_t) block % 4]);
        processor.processBlock (buffer, midi);
        midi.clear();
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            recorded.push_back (buffer.getSample (0, i));
            recordedRight.push_back (buffer.getSample (1, i));
        }
    }

    juce::AudioBuffer<float> rendered;
    auto settings = processor.currentRenderSettings();
    settings.loops = 3;
    renderPattern (processor.copyCurrentPattern(), rate, rendered, std::nullopt, temp / "lib", settings);
    ASSERT_GE (rendered.getNumSamples(), loop);

    ASSERT_EQ (rendered.getNumChannels(), 2);
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto& played = channel == 0 ? recorded : recordedRight;
        int mismatches = 0, first = -1;
        for (int i = 0; i < loop; ++i)
            if (rendered.getSample (channel, i) != played[(size_t) i] && mismatches++ == 0)
                first = i;
        EXPECT_EQ (mismatches, 0) << "channel " << channel << ", first at frame " << first;
        EXPECT_GT (rendered.getMagnitude (channel, 0, loop), 0.1f);
    }
    // The pans show: the sides differ.
    EXPECT_NE (std::memcmp (rendered.getReadPointer (0), rendered.getReadPointer (1), sizeof (float) * (size_t) loop), 0);

    // Every setting matters: without them the render differs.
    juce::AudioBuffer<float> plain;
    renderPattern (processor.copyCurrentPattern(), rate, plain, std::nullopt, temp / "lib");
    EXPECT_NE (std::memcmp (plain.getReadPointer (0), rendered.getReadPointer (0), sizeof (float) * (size_t) loop), 0);
}

// The tail runs while voices sound and never ends on a cut.
TEST (ExportMatchesPlayback, TailEndsInSilenceNotACut)
{
    TempFolder temp;
    const double rate = 44100.0;
    struct Case
    {
        const char* name;
        int sampleFrames;
        double expectedSeconds;   // after the pattern's end: the hit at 1.875 s rings for the sample's length
    };
    for (const auto& c : { Case { "short", 4410, 1.0 }, Case { "long", 44100 * 4, 3.9 }, Case { "endless", 44100 * 20, 10.0 } })
    {
        SCOPED_TRACE (c.name);
        const auto lib = temp / c.name;
        writeWav (lib.getChildFile ("House/Kick/k.wav"), { std::vector<float> ((size_t) c.sampleFrames, 0.5f) }, rate, 32);

        GroovePattern pattern;
        pattern.tempo = 120.0;
        pattern.bars = 1;
        pattern.hits[DrumElement::Kick] = { hitAt (15, 127, DrumElement::Kick) };   // the last step: it rings past the end

        juce::AudioBuffer<float> out;
        renderPattern (pattern, rate, out, std::nullopt, lib);
        const double tail = out.getNumSamples() / rate - 2.0;
        EXPECT_NEAR (tail, c.expectedSeconds, 0.1);
        EXPECT_LT (std::abs (out.getSample (0, out.getNumSamples() - 1)), 1.0e-3f) << "no click at the end";

        // Rendered a block at a time into files, the tail runs over many blocks: the same bytes.
        const auto whole = renderPatternToWav (pattern, rate, std::nullopt, lib);
        juce::AudioBuffer<float> scratch;
        ASSERT_TRUE (renderPatternToWavFile (temp / "streamed.wav", pattern, rate, std::nullopt, decodeRenderLibrary (lib), scratch).written);
        ASSERT_TRUE (exportKitToFolder (pattern, buildFullKitMidi (pattern), temp / "kit", lib).written);
        for (const char* file : { "streamed.wav", "kit/MIX.wav" })
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE ((temp / file).loadFileAsData (bytes));
            EXPECT_EQ (bytes, whole) << file;
        }
    }
}

// Export Kit's stems are the voices as they sound in the mix, at their levels and pans: a voice
// panned hard left is silent on the right, a choked open hat is choked in its stem too, and the
// mix is Export Audio's render.
TEST (ExportMatchesPlayback, KitStemsCarryEachVoiceAtItsLevelAndPan)
{
    TempFolder temp;
    writeNoiseLibrary (temp / "lib");
    const double rate = 44100.0;

    GroovePattern pattern;
    pattern.genre = "Amapiano";
    pattern.tempo = 120.0;
    pattern.bars = 1;
    pattern.hits[DrumElement::Kick] = { hitAt (0, 40, DrumElement::Kick) };
    pattern.hits[DrumElement::Snare] = { hitAt (4, 40, DrumElement::Snare) };
    pattern.hits[DrumElement::Open_Hat] = { hitAt (8, 40, DrumElement::Open_Hat) };
    pattern.hits[DrumElement::Closed_Hat] = { hitAt (9, 40, DrumElement::Closed_Hat) };

    RenderSettings plain;
    auto settings = plain;
    settings.mix[(size_t) toIndex (DrumElement::Snare)] = { 0.0f, -1.0f };
    settings.mix[(size_t) toIndex (DrumElement::Kick)] = { -6.0f, 0.0f };

    const auto folder = temp / "kit";
    const auto result = exportKitToFolder (pattern, buildFullKitMidi (pattern), folder, temp / "lib", {}, settings, rate);
    ASSERT_TRUE (result.written) << result.error;
    const auto plainResult = exportKitToFolder (pattern, buildFullKitMidi (pattern), temp / "plain", temp / "lib", {}, plain, rate);
    ASSERT_TRUE (plainResult.written) << plainResult.error;

    const auto snare = readWavFile (folder.getChildFile ("Snare.wav"));
    ASSERT_EQ (snare.getNumChannels(), 2);
    EXPECT_GT (snare.getMagnitude (0, 0, snare.getNumSamples()), 0.01f);
    EXPECT_EQ (snare.getMagnitude (1, 0, snare.getNumSamples()), 0.0f);

    // Quiet hits stay where the soft clip is nearly straight: -6 dB is half the level.
    const auto kick = readWavFile (folder.getChildFile ("Kick.wav"));
    const auto loudKick = readWavFile ((temp / "plain").getChildFile ("Kick.wav"));
    ASSERT_EQ (kick.getNumSamples(), loudKick.getNumSamples());
    EXPECT_NEAR (kick.getRMSLevel (0, 0, kick.getNumSamples()) / loudKick.getRMSLevel (0, 0, kick.getNumSamples()),
                 juce::Decibels::decibelsToGain (-6.0f), 0.01f);

    // The closed hat one step later (5512 frames) cuts the open hat within its 3 ms fade.
    const auto openHat = readWavFile (folder.getChildFile ("Open_Hat.wav"));
    const int choke = (int) (9 * 0.125 * rate) + (int) (0.003 * rate) + 1;
    EXPECT_GT (openHat.getMagnitude (0, (int) (8 * 0.125 * rate), 1000), 0.01f);
    EXPECT_EQ (openHat.getMagnitude (0, choke, openHat.getNumSamples() - choke), 0.0f);

    juce::MemoryBlock mix;
    ASSERT_TRUE (folder.getChildFile ("MIX.wav").loadFileAsData (mix));
    EXPECT_EQ (mix, renderPatternToWav (pattern, rate, std::nullopt, temp / "lib", settings));
}

// Export Kit moves past a stem's longer silences instead of writing them: every stem must still
// hold exactly the bytes of the voice's own render, through silences long and short, at the
// start, across block boundaries and at the end, on both sides of a panned voice.
TEST (ExportMatchesPlayback, KitStemsAreTheVoicesOwnRendersThroughTheirSilences)
{
    TempFolder temp;
    writeNoiseLibrary (temp / "lib");
    const double rate = 44100.0;

    GroovePattern pattern;
    pattern.genre = "Amapiano";
    pattern.tempo = 120.0;   // a step is 5512.5 frames; each sample rings for 30000
    pattern.bars = 2;
    pattern.hits[DrumElement::Kick] = { hitAt (0, 100, DrumElement::Kick), hitAt (8, 90, DrumElement::Kick), hitAt (31, 80, DrumElement::Kick) };
    // Silence first, then two hits 1000 frames of silence apart (written as it is), then a long gap.
    pattern.hits[DrumElement::Snare] = { hitAt (3, 100, DrumElement::Snare), hitAt (8, 100, DrumElement::Snare, (30000.0 + 1000.0 - 5.0 * 5512.5) / 44.1),
                                         hitAt (28, 70, DrumElement::Snare) };
    pattern.hits[DrumElement::Clap] = { hitAt (12, 127, DrumElement::Clap) };

    RenderSettings settings;
    settings.mix[(size_t) toIndex (DrumElement::Clap)] = { -3.0f, 0.4f };

    const auto result = exportKitToFolder (pattern, buildFullKitMidi (pattern), temp / "kit", temp / "lib", {}, settings, rate);
    ASSERT_TRUE (result.written) << result.error;
    for (auto voice : { DrumElement::Kick, DrumElement::Snare, DrumElement::Clap })
    {
        const juce::String name (elementName (voice));
        juce::MemoryBlock stem;
        ASSERT_TRUE ((temp / "kit").getChildFile (name + ".wav").loadFileAsData (stem)) << name;
        EXPECT_EQ (stem, renderElementToWav (pattern, voice, rate, temp / "lib", settings)) << name;
    }
}
