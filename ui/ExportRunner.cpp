/*
 * One job at a time goes from start() to a single worker thread, and its outcome is posted back to
 * the message thread, which clears the busy flag before it calls onFinished, so that the callback
 * may start the next export. The worker shares ownership of the progress and the alive flag.
 */
#include "ExportRunner.h"

#if JUCE_LINUX
 #include <cerrno>
 #include <sys/resource.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

namespace
{
// Renders give way to the window and the audio on a busy machine: the export thread runs at a
// lower priority than the thread that started it.
void lowerThisThreadsPriority()
{
   #if JUCE_LINUX
    const auto thread = (id_t) syscall (SYS_gettid);
    // A priority of -1 is a valid answer as well as the error value, so only a cleared errno tells
    // them apart.
    errno = 0;
    const int current = getpriority (PRIO_PROCESS, thread);
    if (errno == 0)
        setpriority (PRIO_PROCESS, thread, juce::jmin (19, current + 5));
   #endif
}
} // namespace

ExportRunner::ExportRunner()
    : progress (std::make_shared<Progress>()),
      alive (std::make_shared<std::atomic<bool>> (true))
{
}

ExportRunner::~ExportRunner()
{
    // Cleared before the wait, so that an outcome posted meanwhile is dropped. The wait has no
    // time limit and does not interrupt the job.
    alive->store (false);
    if (pool != nullptr)
        pool->removeAllJobs (false, -1);
}

bool ExportRunner::start (const juce::String& name, Job job, std::function<void (const Outcome&)> onFinished)
{
    if (busy)
        return false;

    busy = true;
    what = name;
    progress = std::make_shared<Progress>();

    if (pool == nullptr)
        pool = std::make_unique<juce::ThreadPool> (1);

    pool->addJob (std::function<juce::ThreadPoolJob::JobStatus()> ([this, job = std::move (job), onFinished = std::move (onFinished), state = progress, stillAlive = alive]
    {
        lowerThisThreadsPriority();
        auto outcome = job (*state);

        juce::MessageManager::callAsync ([this, outcome = std::move (outcome), onFinished, stillAlive]
        {
            if (! stillAlive->load())
                return;

            busy = false;
            if (onFinished != nullptr)
                onFinished (outcome);
        });

        return juce::ThreadPoolJob::jobHasFinished;
    }));

    return true;
}
