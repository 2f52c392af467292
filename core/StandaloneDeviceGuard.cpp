// Built into the stand-alone only. An ALSA device that is no clock (the "null" PCM, some broken
// plugs) takes every block at once, and the framework's ALSA thread then spins a whole core; such
// a device is closed, and the user told, as if there were no device at all.
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "PluginProcessor.h"

namespace
{
class RunawayDeviceGuard : public juce::Timer
{
public:
    explicit RunawayDeviceGuard (KarvoGrovenProcessor& p) : processor (p)
    {
        // The screenshot script plays on the null PCM on purpose, as a silent device.
        if (juce::SystemStats::getEnvironmentVariable ("KARVO_KEEP_UNCLOCKED_DEVICE", {}).isEmpty())
            startTimer (500);
    }

    void timerCallback() override
    {
        auto* holder = juce::StandalonePluginHolder::getInstance();
        auto* device = holder != nullptr ? holder->deviceManager.getCurrentAudioDevice() : nullptr;
        const auto frames = processor.getFramesProcessed();
        const double now = juce::Time::getMillisecondCounterHiRes() * 1.0e-3;

        // JACK may freewheel on purpose; only ALSA devices are watched.
        if (device != nullptr && device->getTypeName() == "ALSA" && lastTime > 0.0)
        {
            const double rate = device->getCurrentSampleRate();
            const double expected = rate * (now - lastTime);
            strikes = rate > 0.0 && (double) (frames - lastFrames) > 4.0 * expected ? strikes + 1 : 0;

            if (strikes >= 2)
            {
                const auto name = device->getName();
                holder->deviceManager.closeAudioDevice();
                processor.reportDeviceProblem ("The audio device \"" + name + "\" plays faster than real time, so it is no usable output: "
                                               "it was closed. Choose another in Options, Audio/MIDI Settings.");
                strikes = 0;
            }
        }
        else
        {
            strikes = 0;
        }
        lastFrames = frames;
        lastTime = now;
    }

private:
    KarvoGrovenProcessor& processor;
    uint64_t lastFrames = 0;
    double lastTime = 0.0;
    int strikes = 0;
};

const bool installed = []
{
    KarvoGrovenProcessor::standaloneWatch = [] (KarvoGrovenProcessor& p) -> std::unique_ptr<juce::Timer>
    {
        return std::make_unique<RunawayDeviceGuard> (p);
    };
    return true;
}();
} // namespace
