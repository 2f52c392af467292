#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

// Runs one export at a time on a thread of its own, so that the window never waits for a render
// or a disk. The job reports its progress through atomics that the message thread polls, and its
// outcome arrives on the message thread.
class ExportRunner
{
public:
    struct Outcome
    {
        bool failed = false;
        juce::String message;
    };

    struct Progress
    {
        std::atomic<int> done { 0 }, total { 0 };
    };

    using Job = std::function<Outcome (Progress&)>;

    ExportRunner();
    // Waits for a running job: it writes files that must not be left half done.
    ~ExportRunner();

    // False, and nothing starts, while another job runs.
    bool start (const juce::String& what, Job job, std::function<void (const Outcome&)> onFinished);

    bool isBusy() const noexcept { return busy; }
    // What runs ("Kit"), and how far it is; total is 0 while the job cannot tell.
    const juce::String& currentExport() const noexcept { return what; }
    int stepsDone() const noexcept { return progress->done.load(); }
    int stepsTotal() const noexcept { return progress->total.load(); }

private:
    // Made for the first export: most editors never start one.
    std::unique_ptr<juce::ThreadPool> pool;
    std::shared_ptr<Progress> progress;
    // Cleared when the runner goes, so that a result posted late finds nobody to tell.
    std::shared_ptr<std::atomic<bool>> alive;
    juce::String what;
    bool busy = false;

    JUCE_DECLARE_NON_COPYABLE (ExportRunner)
};
