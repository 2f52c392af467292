#include "KitExport.h"

#include "OfflineRender.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace
{
// The stems' signals held at once; beyond it a long render takes more passes.
constexpr size_t stemMemoryPerPass = (size_t) 512 << 20;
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

    const auto reportProgress = [&]
    {
        const int now = ++done;
        if (progress)
        {
            const std::lock_guard<std::mutex> guard (progressLock);
            progress (now, total);
        }
    };

    // One decode and, memory allowing, one pass of the engine for the whole export: the mix and
    // every stem come from the same performance, so the stems sum to what the mix plays. Very
    // long renders take the stems a few at a time, each pass the same performance again.
    const auto library = decodeRenderLibrary (libraryRoot);
    const int minimumLength = renderLength (pattern, rate, settings.loops);
    const auto framesPerStem = (size_t) minimumLength + (size_t) (rate * 10.0);
    const auto stemsPerPass = std::max<size_t> (1, stemMemoryPerPass / (framesPerStem * sizeof (float)));

    ExportResult mixWritten;
    std::vector<ExportResult> stemsWritten (voices.size());
    juce::AudioBuffer<float> mix;
    std::array<StemSignal, numDrumElements> signals;

    for (size_t first = 0; first < std::max<size_t> (1, voices.size()); first += stemsPerPass)
    {
        const size_t last = std::min (voices.size(), first + stemsPerPass);
        RenderPass pass;
        pass.mix = first == 0 ? &mix : nullptr;
        for (size_t v = first; v < last; ++v)
            pass.stems[(size_t) toIndex (voices[v])] = &signals[(size_t) toIndex (voices[v])];

        const int rendered = renderPatternPass (pattern, rate, library, settings, pass);

        // The files are independent, so they are written side by side.
        std::atomic<size_t> nextJob { first == 0 ? size_t { 0 } : size_t { 1 } };
        const size_t jobEnd = last - first + 1;   // job 0 is the mix, job j the stem of voice first + j - 1
        const auto worker = [&]
        {
            std::vector<float> rightSide;
            for (size_t job = nextJob++; job < jobEnd; job = nextJob++)
            {
                if (job == 0)
                {
                    mixWritten = writeWavFileAtomically (folder.getChildFile ("MIX.wav"), channelsToWrite (mix).data(), 2, mix.getNumSamples(), rate);
                }
                else
                {
                    const size_t v = job - 1 + first;
                    const auto index = (size_t) toIndex (voices[v]);
                    const auto stem = finishStem (signals[index], rendered, minimumLength, settings.mix[index], settings.outputGainDb, rightSide);
                    const float* const sides[] { stem.left, stem.right };
                    stemsWritten[v] = writeWavFileAtomically (folder.getChildFile (juce::String (elementName (voices[v])) + ".wav"),
                                                              sides, 2, stem.length, rate);
                    signals[index].reset (0);
                }
                reportProgress();
            }
        };

        const auto threads = (size_t) juce::jlimit (1, 8, juce::SystemStats::getNumCpus());
        std::vector<std::thread> helpers;
        for (size_t t = 1; t < threads; ++t)
            helpers.emplace_back (worker);
        worker();
        for (auto& helper : helpers)
            helper.join();

        mix.setSize (0, 0);
    }

    const auto record = [&result] (const juce::String& name, const ExportResult& written)
    {
        if (written.written)
            result.files.add (name);
        else if (result.error.isEmpty())
            result.error = written.error;
    };

    record ("MIX.wav", mixWritten);
    record ("pattern.mid", writeFileAtomically (folder.getChildFile ("pattern.mid"), patternMidi));
    reportProgress();

    for (size_t v = 0; v < voices.size(); ++v)
        record (juce::String (elementName (voices[v])) + ".wav", stemsWritten[v]);

    result.written = result.error.isEmpty();
    return result;
}
