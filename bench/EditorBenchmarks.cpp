#include "LaneGrid.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <time.h>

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

//==============================================================================
// The editor in a real window for three seconds of its message loop, idle or while the pattern
// plays (eight bars, every voice): the message thread's CPU time as a share of one core. Needs an
// X display (run under xvfb-run); the audio runs on a thread of its own and is not counted.
void nameWindowManagerAtoms();

static void editorCpuShare (benchmark::State& state, bool playing)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        state.SkipWithError ("no X display: run under xvfb-run");
        return;
    }

    // A bare X server has no window manager to name the atoms that the framework's windows use.
    static const bool named = (nameWindowManagerAtoms(), true);
    juce::ignoreUnused (named);

    const juce::ScopedJuceInitialiser_GUI juce;
    KarvoGrovenProcessor processor;
    processor.getParameters().getParameter ("bars")->setValueNotifyingHost (1.0f);
    processor.getParameters().getParameter ("density")->setValueNotifyingHost (1.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    processor.prepareToPlay (48000.0, 480);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->setSize ((int) state.range (0), (int) state.range (1));
    editor->addToDesktop (0);
    editor->setVisible (true);

    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 480);
        juce::MidiBuffer midi;
        midi.ensureSize (8192);
        while (running)
        {
            midi.clear();
            processor.processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    });

    if (playing)
        processor.startTransport();

    const auto threadCpu = []
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    };

    // The first paints decode the knob images and fill the font caches: not counted.
    for (int i = 0; i < 100; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    // Counts the steps the playhead showed, to see that it moved.
    struct StepCounter : juce::Timer
    {
        explicit StepCounter (LaneGrid& g) : grid (g) { startTimer (20); }
        void timerCallback() override
        {
            if (const int step = grid.getPlayheadStep(); step != last)
            {
                last = step;
                changes += step >= 0 ? 1 : 0;
            }
        }
        LaneGrid& grid;
        int last = -1, changes = 0;
    } steps (dynamic_cast<KarvoGrovenEditor&> (*editor).getLaneGrid());

    for (auto _ : state)
    {
        const double cpuStart = threadCpu();
        const double wallStart = juce::Time::getMillisecondCounterHiRes();
        // The loop blocks between events, as an application's does (runDispatchLoopUntil would
        // poll every millisecond and count its own wake-ups).
        juce::Timer::callAfterDelay (3000, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
        juce::MessageManager::getInstance()->runDispatchLoop();
        const double cpu = threadCpu() - cpuStart;
        const double wall = (juce::Time::getMillisecondCounterHiRes() - wallStart) * 1.0e-3;
        state.SetIterationTime (wall);
        state.counters["message_thread_cpu_percent"] = 100.0 * cpu / wall;
        state.counters["playhead_steps"] = steps.changes;
    }

    running = false;
    audio.join();
    editor->removeFromDesktop();
}

static void BM_EditorIdleCpu (benchmark::State& state) { editorCpuShare (state, false); }
static void BM_EditorPlayingCpu (benchmark::State& state) { editorCpuShare (state, true); }
BENCHMARK (BM_EditorIdleCpu)->Args ({ 1220, 760 })->Args ({ 2400, 1500 })->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);
BENCHMARK (BM_EditorPlayingCpu)->Args ({ 1220, 760 })->Args ({ 2400, 1500 })->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);
