#include "BandLimited.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// A kit of four-second samples and a pattern that strikes on every step, so all 32 voices sound.
struct BusyProcessor
{
    explicit BusyProcessor (double rate, double fileRate = 0.0, float pitch = 0.0f)
    {
        if (fileRate <= 0.0)
            fileRate = rate;
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("karvo-bench", "");
        for (const char* sound : { "Kick", "Snare", "Clap", "Closed Hat", "Open Hat", "Perc" })
        {
            const auto file = folder.getChildFile ("House").getChildFile (sound).getChildFile ("long.wav");
            file.getParentDirectory().createDirectory();
            juce::AudioBuffer<float> noise (1, (int) (fileRate * 4.0));
            juce::Random random (7);
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (0, i, random.nextFloat() * 0.5f - 0.25f);
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), fileRate, 1, 24, {}, 0));
            writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples());
        }

        processor.getKitEngine().loadLibrary (folder);
        if (auto* kitPitch = processor.getParameters().getParameter ("kitPitch"))
            kitPitch->setValueNotifyingHost (kitPitch->convertTo0to1 (pitch));
        processor.prepareToPlay (rate, 512);

        GroovePattern pattern;
        pattern.tempo = 174.0;
        for (auto voice : { DrumElement::Kick, DrumElement::Snare, DrumElement::Closed_Hat, DrumElement::Conga })
            for (int step = 0; step < 16; ++step)
            {
                PatternHit hit;
                hit.step = step;
                hit.velocity = 100;
                hit.note = gmNoteFor (voice);
                pattern.hits[voice].push_back (hit);
            }
        processor.publishPattern (pattern);
        processor.startTransport();
        midi.ensureSize (1 << 16);
    }

    ~BusyProcessor() { folder.deleteRecursively(); }

    juce::File folder;
    KarvoGrovenProcessor processor;
    juce::MidiBuffer midi;
};
} // namespace

// Real-time factor: seconds of audio produced per second of CPU time, 32 voices at 48000 Hz.
// Arguments: block size, the files' rate, and the kit's pitch in semitones (a pitched kit reads
// every voice through the band-limited interpolator), and whether every group bus is on with the
// voices spread over all seven outputs.
static void BM_ProcessBlock32Voices (benchmark::State& state)
{
    const double rate = 48000.0;
    BusyProcessor busy (rate, (double) state.range (1), (float) state.range (2));
    const int blockSize = (int) state.range (0);
    if (state.range (3) != 0)
    {
        busy.processor.enableAllBuses();
        busy.processor.prepareToPlay (rate, blockSize);
        for (int v = 0; v < numDrumElements; ++v)
            busy.processor.setOutputBus (toElement (v), v % 7);
    }
    juce::AudioBuffer<float> buffer (busy.processor.getTotalNumOutputChannels(), blockSize);

    for (int i = 0; i < 200; ++i)   // fill the pool
    {
        busy.midi.clear();
        busy.processor.processBlock (buffer, busy.midi);
    }

    for (auto _ : state)
    {
        busy.midi.clear();
        busy.processor.processBlock (buffer, busy.midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["voices"] = busy.processor.getKitEngine().activeVoiceCount();
    state.counters["realtime_x"] = benchmark::Counter ((double) blockSize / rate * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_ProcessBlock32Voices)
    ->ArgNames ({ "block", "fileRate", "pitch", "buses" })
    ->Args ({ 512, 48000, 0, 0 })
    ->Args ({ 64, 48000, 0, 0 })
    ->Args ({ 512, 44100, 0, 0 })
    ->Args ({ 512, 44100, 7, 0 })
    ->Args ({ 512, 48000, 0, 1 })
    ->Args ({ 64, 48000, 0, 1 });

// One voice reading through the band-limited interpolator, per output frame; the argument is the
// speed in semitones (0: the full-band kernel, 12: an octave up).
static void BM_BandLimitedRead (benchmark::State& state)
{
    std::vector<float> x (1 << 16);
    juce::Random random (3);
    for (auto& v : x)
        v = random.nextFloat() - 0.5f;

    const auto& sinc = bandlimited::SincInterpolator::get();
    const double increment = std::pow (2.0, (double) state.range (0) / 12.0) * 0.999;
    const int kernel = bandlimited::SincInterpolator::kernelFor (increment);
    double position = 100.0;
    float sum = 0.0f;

    for (auto _ : state)
    {
        sum += sinc.at (x.data(), (int) x.size(), position, kernel, increment);
        position += increment;
        if (position > (double) x.size() - 200.0)
            position = 100.0;
    }
    benchmark::DoNotOptimize (sum);
}
BENCHMARK (BM_BandLimitedRead)->Arg (-12)->Arg (2)->Arg (12)->Arg (24);
