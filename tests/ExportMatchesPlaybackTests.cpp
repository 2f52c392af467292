#include "OfflineRender.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using testing_helpers::TempFolder;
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
// variations, tone, pitch, output level, a user sample, a muted voice and a choked open hat.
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

    // Played from stopped, in blocks of odd sizes, for three passes of the loop, against a render
    // of three passes.
    const auto loop = (int) std::floor (3.0 * PlaybackScheduler::loopFrames (pattern, pattern.tempo, rate));
    std::vector<float> recorded;
    processor.startTransport();
    juce::MidiBuffer midi;
    for (int block = 0; (int) recorded.size() < loop; ++block)
    {
        juce::AudioBuffer<float> buffer (2, std::array<int, 4> { 333, 64, 1000, 7 }[(size_t) block % 4]);
        processor.processBlock (buffer, midi);
        midi.clear();
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));
            recorded.push_back (buffer.getSample (0, i));
        }
    }

    juce::AudioBuffer<float> rendered;
    auto settings = processor.currentRenderSettings();
    settings.loops = 3;
    renderPattern (processor.copyCurrentPattern(), rate, rendered, std::nullopt, temp / "lib", settings);
    ASSERT_GE (rendered.getNumSamples(), loop);

    int mismatches = 0, first = -1;
    for (int i = 0; i < loop; ++i)
        if (rendered.getSample (0, i) != recorded[(size_t) i] && mismatches++ == 0)
            first = i;
    EXPECT_EQ (mismatches, 0) << "first at frame " << first;
    EXPECT_GT (rendered.getMagnitude (0, 0, loop), 0.1f);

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
    }
}
