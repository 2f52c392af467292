#include "LaneGrid.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

// One full paint of the step grid at its default size with twenty lanes over eight bars.
static void BM_PaintLaneGrid20Lanes8Bars (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    KarvoGrovenProcessor processor;

    GroovePattern pattern;
    pattern.bars = 8;
    pattern.tempo = 124.0;
    for (int voice = 0; voice < numDrumElements; ++voice)
        for (int step = 0; step < 8 * 16; step += 1 + voice % 3)
        {
            PatternHit hit;
            hit.bar = step / 16;
            hit.step = step % 16;
            hit.velocity = 40 + (step * 7 + voice * 13) % 88;
            hit.note = gmNoteFor (toElement (voice));
            hit.choked = voice == 5 && step % 4 == 0;
            pattern.hits[toElement (voice)].push_back (hit);
        }
    processor.publishPattern (pattern);

    LaneGrid grid (processor);
    grid.setSize (856, 524);
    juce::Image image (juce::Image::ARGB, 856, 524, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g (image);
        grid.paintEntireComponent (g, false);
    }
}
BENCHMARK (BM_PaintLaneGrid20Lanes8Bars)->Unit (benchmark::kMillisecond);
