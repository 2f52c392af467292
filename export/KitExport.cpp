#include "KitExport.h"

#include "OfflineRender.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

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

    struct Job
    {
        juce::String name;
        std::optional<DrumElement> voice;   // none: the mix
        ExportResult written;
    };

    std::vector<Job> jobs;
    jobs.push_back ({ "MIX.wav", std::nullopt, {} });
    for (auto voice : voices)
        jobs.push_back ({ juce::String (elementName (voice)) + ".wav", voice, {} });

    const int total = (int) jobs.size() + 1;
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

    // One decode for the whole export; every file is still a fresh engine's render.
    const auto library = decodeRenderLibrary (libraryRoot);
    std::atomic<size_t> nextJob { 0 };

    // The renders are independent, so they run side by side; each worker reuses its buffer and
    // writes straight into its file.
    const auto worker = [&]
    {
        juce::AudioBuffer<float> buffer;

        for (size_t index = nextJob++; index < jobs.size(); index = nextJob++)
        {
            auto& job = jobs[index];
            std::optional<std::set<DrumElement>> filter;
            if (job.voice)
                filter = std::set<DrumElement> { *job.voice };

            job.written = renderPatternToWavFile (folder.getChildFile (job.name), pattern, sampleRate, filter, library, buffer, settings);
            reportProgress();
        }
    };

    const auto threads = (size_t) juce::jlimit (1, 8, juce::SystemStats::getNumCpus());
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < std::min (threads, jobs.size()); ++t)
        helpers.emplace_back (worker);
    worker();
    for (auto& helper : helpers)
        helper.join();

    const auto record = [&result] (const juce::String& name, const ExportResult& written)
    {
        if (written.written)
            result.files.add (name);
        else if (result.error.isEmpty())
            result.error = written.error;
    };

    record (jobs[0].name, jobs[0].written);
    record ("pattern.mid", writeFileAtomically (folder.getChildFile ("pattern.mid"), patternMidi));
    reportProgress();

    for (size_t j = 1; j < jobs.size(); ++j)
        record (jobs[j].name, jobs[j].written);

    result.written = result.error.isEmpty();
    return result;
}
