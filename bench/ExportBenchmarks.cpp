#include "DrumSynth.h"
#include "KitEngine.h"
#include "KitExport.h"
#include "BenchLibrary.h"
#include "LibraryWriter.h"
#include "OfflineRender.h"
#include "Regeneration.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace
{
const juce::File& defaultLibrary() { return benchmarkLibrary(); }

// Eight bars at 174 BPM with ten sounding voices.
GroovePattern tenVoicePattern()
{
    GrooveSettings settings;
    settings.morphActive = true;
    settings.bars = 8;
    settings.density = 1.0f;
    auto pattern = regenerateGroove (settings).pattern;
    pattern.tempo = 174.0;
    while (pattern.hits.size() > 10)
        pattern.hits.erase (std::prev (pattern.hits.end()));
    return pattern;
}

double patternSeconds (const GroovePattern& pattern)
{
    return renderLength (pattern, 44100.0) / 44100.0;
}
} // namespace

static void BM_LoadDefaultLibrary (benchmark::State& state)
{
    const auto& library = defaultLibrary();
    size_t bytes = 0;

    for (auto _ : state)
    {
        KitEngine::forgetDecodedLibrary();
        KitEngine engine;
        benchmark::DoNotOptimize (engine.loadLibrary (library));
    }

    KitEngine engine;
    engine.loadLibrary (library);
    for (int kit = 0; kit < engine.kitNames().size(); ++kit)
    {
        engine.selectKit (kit);
        for (int voice = 0; voice < numDrumElements; ++voice)
        {
            const auto e = toElement (voice);
            for (int v = 0; v < engine.variationCount (e); ++v)
            {
                engine.setVariation (e, v);
                bytes += (size_t) engine.sampleFor (e)->getLength() * sizeof (float);
            }
        }
    }
    state.counters["decoded_MB"] = (double) bytes / (1024.0 * 1024.0);
}
BENCHMARK (BM_LoadDefaultLibrary)->Unit (benchmark::kMillisecond);

// What a new plug-in instance does before it can sound: read the library's folders and decode the
// genre's kit. The first instance of a process decodes (0); later ones share it (1).
static void BM_NewInstanceReadyToSound (benchmark::State& state)
{
    const bool shared = state.range (0) == 1;
    const auto& library = defaultLibrary();
    KitEngine::forgetDecodedLibrary();

    for (auto _ : state)
    {
        if (! shared)
            KitEngine::forgetDecodedLibrary();
        KitEngine engine;
        engine.useLibrary (KitEngine::decodeLibrary (library), false);
        engine.selectKit (engine.indexOfKit ("Amapiano"));
        benchmark::DoNotOptimize (engine.sampleFor (DrumElement::Kick));
    }

    state.counters["kits_decoded"] = KitEngine::decodeLibrary (library)->decodedKitCount();
}
BENCHMARK (BM_NewInstanceReadyToSound)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

// The whole default library made from code, on every core, as 'karvo-groven library' makes it
// (at most 2 s on the two-core build machine).
static void BM_SynthesizeDefaultLibrary (benchmark::State& state)
{
    size_t samples = 0;
    for (auto _ : state)
    {
        const auto library = drumlib::synthesizeLibrary();
        samples = 0;
        for (const auto& folder : library)
            for (const auto& sample : folder.samples)
                samples += sample.samples.size();
    }
    state.counters["audio_s"] = (double) samples / 44100.0;
}
BENCHMARK (BM_SynthesizeDefaultLibrary)->Unit (benchmark::kMillisecond)->UseRealTime();

// The same written to 24-bit files.
static void BM_WriteDefaultLibrary (benchmark::State& state)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("karvo-bench-write-library", "");

    for (auto _ : state)
        writeDefaultDrumLibrary (folder);

    folder.deleteRecursively();
}
BENCHMARK (BM_WriteDefaultLibrary)->Unit (benchmark::kMillisecond)->UseRealTime();

// One Export Audio with the library already decoded: render, encode, write a new file (the
// desktop export never replaces one). Earlier files are removed between runs, untimed.
static void BM_ExportAudioEightBars (benchmark::State& state)
{
    const auto pattern = tenVoicePattern();
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("karvo-bench-export", "");
    folder.createDirectory();
    RenderSettings settings;
    settings.library = decodeRenderLibrary (defaultLibrary());   // what plays, as the processor hands it over

    // What the Export Audio action does, but into a temporary folder instead of the desktop.
    int run = 0;
    for (auto _ : state)
    {
        writeFileAtomically (folder.getChildFile ("export " + juce::String (run++) + ".wav"),
                             renderPatternToWav (pattern, 44100.0, std::nullopt, {}, settings));
        if (run % 16 == 0)
        {
            state.PauseTiming();
            folder.deleteRecursively();
            folder.createDirectory();
            state.ResumeTiming();
        }
    }

    state.counters["realtime_x"] = benchmark::Counter (patternSeconds (pattern) * (double) state.iterations(), benchmark::Counter::kIsRate);
    folder.deleteRecursively();
}
BENCHMARK (BM_ExportAudioEightBars)->Unit (benchmark::kMillisecond);

static void BM_ExportKitTenVoices (benchmark::State& state)
{
    const auto pattern = tenVoicePattern();
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("karvo-bench-kit", "");
    const auto midi = buildFullKitMidi (pattern);
    RenderSettings settings;
    settings.library = decodeRenderLibrary (defaultLibrary());   // what plays, as the processor hands it over

    // A new folder each time, as the desktop export takes the next free name.
    int run = 0;
    for (auto _ : state)
    {
        exportKitToFolder (pattern, midi, folder.getChildFile ("kit " + juce::String (run++)), {}, {}, settings);
        if (run % 4 == 0)
        {
            state.PauseTiming();
            folder.deleteRecursively();
            state.ResumeTiming();
        }
    }

    state.counters["voices"] = (double) pattern.hits.size();
    folder.deleteRecursively();
}
BENCHMARK (BM_ExportKitTenVoices)->Unit (benchmark::kMillisecond);

// What the file system alone costs Export Kit: the finished kit's bytes copied into new files on
// two threads, whole pages of silence moved past as the export does. Export Kit can be no faster.
static void BM_WriteKitBytesOnly (benchmark::State& state)
{
    const auto pattern = tenVoicePattern();
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("karvo-bench-kit-bytes", "");
    RenderSettings settings;
    settings.library = decodeRenderLibrary (defaultLibrary());
    exportKitToFolder (pattern, buildFullKitMidi (pattern), folder.getChildFile ("source"), {}, {}, settings);

    std::vector<juce::MemoryBlock> files;
    size_t bytesWritten = 0;
    for (const auto& file : folder.getChildFile ("source").findChildFiles (juce::File::findFiles, false, "*.wav"))
    {
        files.emplace_back();
        file.loadFileAsData (files.back());
    }

    constexpr size_t page = 4096;
    const auto writeOne = [&] (const juce::MemoryBlock& bytes, const juce::File& target)
    {
        juce::FileOutputStream out (target, 0);
        const auto* data = static_cast<const uint8_t*> (bytes.getData());
        // Runs of pages with sound, up to 256 KB at a time, as the export writes them.
        size_t written = 0, runStart = 0, runLength = 0;
        const auto writeRun = [&]
        {
            if (runLength > 0)
            {
                out.setPosition ((juce::int64) runStart);
                out.write (data + runStart, runLength);
                written += runLength;
            }
            runLength = 0;
        };
        for (size_t at = 0; at < bytes.getSize(); at += page)
        {
            const auto length = std::min (page, bytes.getSize() - at);
            const bool last = at + length == bytes.getSize();
            if (! last && std::all_of (data + at, data + at + length, [] (uint8_t b) { return b == 0; }))
            {
                writeRun();
                continue;
            }
            if (runLength == 0)
                runStart = at;
            runLength += length;
            if (runLength >= 256 * 1024)
                writeRun();
        }
        writeRun();
        return written;
    };

    int run = 0;
    for (auto _ : state)
    {
        const auto target = folder.getChildFile ("kit " + juce::String (run++));
        target.createDirectory();
        std::atomic<size_t> total { 0 };
        const auto share = [&] (size_t first)
        {
            for (size_t f = first; f < files.size(); f += 2)
                total += writeOne (files[f], target.getChildFile (juce::String ((int) f) + ".wav"));
        };
        std::thread helper (share, 1);
        share (0);
        helper.join();
        bytesWritten = total;
        if (run % 4 == 0)
        {
            state.PauseTiming();
            for (const auto& written : folder.findChildFiles (juce::File::findDirectories, false, "kit *"))
                written.deleteRecursively();
            state.ResumeTiming();
        }
    }

    state.counters["MB"] = (double) bytesWritten / 1.0e6;
    folder.deleteRecursively();
}
BENCHMARK (BM_WriteKitBytesOnly)->Unit (benchmark::kMillisecond)->UseRealTime();

// The parts of one export, to see where its time goes.
static void BM_RenderMixEightBars (benchmark::State& state)
{
    const auto pattern = tenVoicePattern();
    const auto library = decodeRenderLibrary (defaultLibrary());
    juce::AudioBuffer<float> buffer;

    for (auto _ : state)
        renderPattern (pattern, 44100.0, buffer, std::nullopt, library);
}
BENCHMARK (BM_RenderMixEightBars)->Unit (benchmark::kMillisecond);

static void BM_RenderTenSoloVoices (benchmark::State& state)
{
    const auto pattern = tenVoicePattern();
    const auto library = decodeRenderLibrary (defaultLibrary());
    juce::AudioBuffer<float> buffer;

    for (auto _ : state)
        for (const auto& [voice, hits] : pattern.hits)
            renderPattern (pattern, 44100.0, buffer, std::set<DrumElement> { voice }, library);
}
BENCHMARK (BM_RenderTenSoloVoices)->Unit (benchmark::kMillisecond);

static void BM_EncodeWavEightBars (benchmark::State& state)
{
    const auto pattern = tenVoicePattern();
    juce::AudioBuffer<float> buffer;
    renderPattern (pattern, 44100.0, buffer, std::nullopt, decodeRenderLibrary (defaultLibrary()));
    juce::MemoryBlock bytes;

    for (auto _ : state)
        encodeWavInto (buffer, 44100.0, bytes);
}
BENCHMARK (BM_EncodeWavEightBars)->Unit (benchmark::kMillisecond);

static void BM_WriteWavFileEightBars (benchmark::State& state)
{
    const auto pattern = tenVoicePattern();
    juce::AudioBuffer<float> buffer;
    renderPattern (pattern, 44100.0, buffer, std::nullopt, decodeRenderLibrary (defaultLibrary()));
    const auto bytes = encodeWav (buffer, 44100.0);
    const auto target = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("karvo-bench-write.wav");

    for (auto _ : state)
        writeFileAtomically (target, bytes);

    target.deleteFile();
}
BENCHMARK (BM_WriteWavFileEightBars)->Unit (benchmark::kMillisecond);

// Longer renders: the same eight bars played 1, 8 and 64 times. The time per bar stays flat.
static void BM_RenderLoops (benchmark::State& state)
{
    const auto pattern = tenVoicePattern();
    const auto library = decodeRenderLibrary (defaultLibrary());
    RenderSettings settings;
    settings.loops = (int) state.range (0);
    juce::AudioBuffer<float> buffer;

    for (auto _ : state)
        renderPatternMono (pattern, 44100.0, buffer, std::nullopt, library, settings);

    const double bars = (double) pattern.bars * settings.loops;
    state.counters["s_per_bar"] = benchmark::Counter (bars * (double) state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_RenderLoops)->Arg (1)->Arg (8)->Arg (64)->Unit (benchmark::kMillisecond);
