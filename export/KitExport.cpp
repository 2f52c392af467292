#include "KitExport.h"

#include "OfflineRender.h"

#include <atomic>
#include <bit>
#include <barrier>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
// Frames rendered and written at a time: large writes, a few megabytes of memory at most.
constexpr int blockFrames = 16384;

// Silence shorter than this is written as it is: moving past it would save no whole disk block.
constexpr int shortestGap = 2048;

// From start, the signal up to the next silence of shortestGap frames or more (or to the end, with
// the silence at the end), and where the sound after that silence begins.
struct SoundRun
{
    int end = 0, next = 0;
};

// Bit k set where signal[k] is zero (of either sign), for sixteen samples.
uint32_t zeroMask16 (const float* signal) noexcept
{
    uint32_t mask = 0;
#if defined(__SSE2__)
    for (int k = 0; k < 4; ++k)
        mask |= (uint32_t) _mm_movemask_ps (_mm_cmpeq_ps (_mm_loadu_ps (signal + 4 * k), _mm_setzero_ps())) << (4 * k);
#else
    for (int k = 0; k < 16; ++k)
        mask |= (uint32_t) (signal[k] == 0.0f) << k;
#endif
    return mask;
}

SoundRun soundBefore (const float* signal, int start, int frames) noexcept
{
    int zeros = 0;   // the zeros just before i
    int i = start;
    for (; i + 16 <= frames; i += 16)
    {
        const auto mask = zeroMask16 (signal + i);
        if (mask == 0xffffu)
        {
            zeros += 16;
            continue;
        }
        const int leading = std::countr_one (mask);
        if (zeros + leading >= shortestGap)
            return { i - zeros, i + leading };
        zeros = std::countl_one ((uint16_t) mask);
    }
    for (; i < frames; ++i)
    {
        if (signal[i] != 0.0f)
        {
            if (zeros >= shortestGap)
                return { i - zeros, i };
            zeros = 0;
        }
        else
        {
            ++zeros;
        }
    }
    return { frames - zeros, frames };
}
} // namespace

KitExportResult exportKitToFolder (const GroovePattern& pattern,
                                   const juce::MemoryBlock& patternMidi,
                                   const juce::File& folder,
                                   const juce::File& libraryRoot,
                                   const std::function<void (int, int)>& progress,
                                   const RenderSettings& settings,
                                   double sampleRate)
{
    KitExportResult result;
    result.folder = folder;

    if (folder == juce::File())
    {
        result.error = "no folder to write the kit into";
        return result;
    }

    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
    {
        result.error = "cannot create the folder " + folder.getFullPathName();
        return result;
    }

    std::vector<DrumElement> voices;
    for (const auto& [voice, hits] : pattern.hits)
        if (! hits.empty() && settings.muted.count (voice) == 0)
            voices.push_back (voice);

    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const int total = (int) voices.size() + 2;
    std::atomic<int> done { 0 };
    std::mutex progressLock;

    // The files grow together, so progress counts the share of the pattern written as files;
    // each file counts as done when it is complete.
    const auto reportProgress = [&] (int now)
    {
        const std::lock_guard<std::mutex> guard (progressLock);
        if (now > done && progress)
            progress (now, total);
        done = std::max (done.load(), now);
    };

    // One decode and one pass of the engine for the whole export: the mix and every stem come
    // from the same performance, so the stems sum to what the mix plays. It is rendered a block
    // at a time and streamed into the files, so memory stays small however long it lasts; while
    // one block is written the next one renders.
    PatternRenderer renderer (pattern, rate, renderLibraryFor (libraryRoot, settings), settings);

    struct File
    {
        std::optional<DrumElement> voice;   // none: the mix
        std::unique_ptr<WavFileStream> stream;
    };
    std::vector<File> files;
    files.push_back ({ std::nullopt, std::make_unique<WavFileStream> (folder.getChildFile ("MIX.wav"), rate) });
    for (auto voice : voices)
        files.push_back ({ voice, std::make_unique<WavFileStream> (folder.getChildFile (juce::String (elementName (voice)) + ".wav"), rate) });

    struct Block
    {
        juce::AudioBuffer<float> mix;
        std::unique_ptr<float[]> stemMemory;
        std::array<float*, numDrumElements> stems {};
        int frames = 0;
    };
    std::array<Block, 2> blocks;
    for (auto& block : blocks)
    {
        block.mix.setSize (renderer.mixChannels(), blockFrames);
        // Uninitialised: every block clears what it renders into.
        block.stemMemory = std::make_unique_for_overwrite<float[]> (std::max<size_t> (1, voices.size()) * (size_t) blockFrames);
        for (size_t v = 0; v < voices.size(); ++v)
            block.stems[(size_t) toIndex (voices[v])] = block.stemMemory.get() + v * (size_t) blockFrames;
    }

    juce::int64 totalFrames = 0;
    const auto renderInto = [&] (Block& block)
    {
        block.frames = renderer.renderNext (block.mix, block.stems.data(), 0, blockFrames);
        totalFrames += block.frames;
        const auto share = (double) totalFrames / (double) std::max (1, renderer.minimumLength());
        reportProgress ((int) std::min ((double) total - 2, share * (double) (total - 2)));
    };

    // One file's part of a block: the mix as it is; a stem made from its voice's signal, with
    // its longer silences left owed (the file moves past them), since much of a stem is silence.
    const auto writePart = [&] (File& file, const Block& block, std::vector<float>& scratch)
    {
        if (! file.voice)
        {
            const auto sides = channelsToWrite (block.mix);
            file.stream->write (sides[0], sides[1], block.frames);
            return;
        }

        const auto index = (size_t) toIndex (*file.voice);
        const float* signal = block.stems[index];
        scratch.resize (2 * (size_t) blockFrames);
        for (int start = 0; start < block.frames;)
        {
            const auto sound = soundBefore (signal, start, block.frames);
            if (sound.end > start)
            {
                const int frames = sound.end - start;
                const auto sides = finishStemBlock (signal + start, frames, settings.mix[index], settings.outputGainDb, scratch.data(), scratch.data() + blockFrames);
                file.stream->write (sides[0], sides[1], frames);
            }
            file.stream->writeSilenceLater (sound.next - sound.end);
            start = sound.next;
        }
    };

    renderInto (blocks[0]);
    int current = 0;
    std::atomic<size_t> nextFile { 0 };
    bool more = blocks[0].frames > 0;

    const auto threads = (size_t) juce::jlimit (1, 8, juce::SystemStats::getNumCpus());
    std::barrier phase ((std::ptrdiff_t) threads, [&]() noexcept
    {
        current = 1 - current;
        more = blocks[(size_t) current].frames > 0;
        nextFile = 0;
    });

    std::vector<ExportResult> finished (files.size());
    std::atomic<int> filesFinished { 0 };
    std::atomic<size_t> nextToFinish { 0 };

    const auto work = [&] (bool renders)
    {
        std::vector<float> scratch;
        while (more)
        {
            if (renders)
                renderInto (blocks[(size_t) (1 - current)]);
            for (size_t f = nextFile++; f < files.size(); f = nextFile++)
                writePart (files[f], blocks[(size_t) current], scratch);
            phase.arrive_and_wait();
        }

        // Every stem as long as the mix, so that they line up in any editor; then into place.
        for (size_t f = nextToFinish++; f < files.size(); f = nextToFinish++)
        {
            finished[f] = files[f].stream->finish (totalFrames);
            reportProgress (++filesFinished);
        }
    };

    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back (work, false);
    work (true);
    for (auto& helper : helpers)
        helper.join();


    const auto record = [&result] (const juce::String& name, const ExportResult& written)
    {
        if (written.written)
            result.files.add (name);
        else if (result.error.isEmpty())
            result.error = written.error;
    };

    record ("MIX.wav", finished[0]);
    record ("pattern.mid", writeFileAtomically (folder.getChildFile ("pattern.mid"), patternMidi));
    reportProgress (total);

    for (size_t v = 0; v < voices.size(); ++v)
        record (juce::String (elementName (voices[v])) + ".wav", finished[v + 1]);

    result.written = result.error.isEmpty();
    return result;
}
