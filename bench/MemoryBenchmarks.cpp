// Resident memory of the plug-in in use: the first instance, each further one of sixteen in one
// process (they share the decoded library), and the growth over 1000 regenerations, 100 user-sample
// loads, 100 preset loads and 100 kit pitches, as the system counts it and with the allocator's
// free memory given back (malloc_trim). One pass; the figures are the counters, in MB.
#include "BenchLibrary.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <malloc.h>
#include <unistd.h>

namespace
{
// What the allocator holds free is resident too; trimmed, what remains is what is in use.
double residentMb (bool trimmed = false)
{
    if (trimmed)
        malloc_trim (0);
    long pages = 0, resident = 0;
    std::ifstream ("/proc/self/statm") >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

// Plays a few blocks, so that the kit's samples are decoded and brought to the rate.
void play (KarvoGrovenProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    p.startTransport();
    for (int i = 0; i < 20; ++i)
    {
        midi.clear();
        p.processBlock (buffer, midi);
    }
    p.stopTransport();
}
} // namespace

static void BM_MemoryInUse (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto& library = benchmarkLibrary();
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("karvo-bench-memory", "");
    temp.createDirectory();

    // A user sample of two seconds, and a preset.
    const auto sample = temp.getChildFile ("user.wav");
    {
        juce::AudioBuffer<float> noise (1, 88200);
        juce::Random random (5);
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (0, i, (random.nextFloat() - 0.5f) * 0.5f);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (sample.createOutputStream().release(), 44100.0, 1, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples());
    }

    for (auto _ : state)
    {
        const double before = residentMb();
        std::vector<std::unique_ptr<KarvoGrovenProcessor>> instances;
        const auto add = [&]
        {
            instances.push_back (std::make_unique<KarvoGrovenProcessor> (library));
            instances.back()->prepareToPlay (48000.0, 512);
            play (*instances.back());
        };
        add();
        const double one = residentMb();
        while (instances.size() < 16)
            add();
        const double sixteen = residentMb();

        auto& p = *instances.front();
        auto* seed = p.getParameters().getParameter ("seed");
        // Each kind first fills what it keeps (a sample on every voice, the undo history), then
        // the count of further changes must leave memory where it was.
        const auto changes = [&] (int warmUp, int count, const std::function<void (int)>& change)
        {
            for (int i = 0; i < warmUp; ++i)
                change (i);
            play (p);
            const double start = residentMb(), startTrimmed = residentMb (true);
            for (int i = warmUp; i < warmUp + count; ++i)
                change (i);
            play (p);
            p.releaseUnusedSamples();
            const double end = residentMb();
            return std::pair (end - start, residentMb (true) - startTrimmed);
        };
        const auto regenerations = changes ((int) KarvoGrovenProcessor::undoLimit, 1000, [&] (int i)
        {
            seed->setValueNotifyingHost (seed->convertTo0to1 ((float) (1 + i % 5000)));
            p.regenerate();
        });
        const auto samples = changes (numDrumElements, 100, [&] (int i)
        {
            p.loadUserSample (toElement (i % numDrumElements), sample);
            p.releaseUnusedSamples();
        });
        const auto preset = temp.getChildFile ("bench.kgpreset");
        p.savePreset (preset);
        const auto presets = changes ((int) KarvoGrovenProcessor::undoLimit, 100, [&] (int)
        {
            juce::String error;
            p.loadPreset (preset, error);
        });

        // The kit's pitch swept up and down in a genre whose log drum plays tuned notes: each
        // pitch transposes them ahead, and the versions of pitches left must go.
        auto* genre = p.getParameters().getParameter ("genre");
        auto* pitch = p.getParameters().getParameter ("kitPitch");
        genre->setValueNotifyingHost (genre->convertTo0to1 (0.0f));
        p.regenerate();
        const auto pitches = changes (1, 100, [&] (int i)
        {
            pitch->setValueNotifyingHost (pitch->convertTo0to1 ((float) (i % 25 - 12)));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
            p.releaseUnusedSamples();
        });

        state.counters["first_MB"] = one - before;
        state.counters["each_further_MB"] = (sixteen - one) / 15.0;
        state.counters["regenerations_growth_MB"] = regenerations.first;
        state.counters["user_samples_growth_MB"] = samples.first;
        state.counters["presets_growth_MB"] = presets.first;
        state.counters["regenerations_growth_trimmed_MB"] = regenerations.second;
        state.counters["user_samples_growth_trimmed_MB"] = samples.second;
        state.counters["presets_growth_trimmed_MB"] = presets.second;
        state.counters["kit_pitches_growth_MB"] = pitches.first;
        state.counters["kit_pitches_growth_trimmed_MB"] = pitches.second;
        state.counters["resident_MB"] = residentMb();
    }
    temp.deleteRecursively();
}
BENCHMARK (BM_MemoryInUse)->Iterations (1)->Unit (benchmark::kMillisecond);
