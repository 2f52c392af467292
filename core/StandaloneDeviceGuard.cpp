// Built into the stand-alone only: what watches its audio device.
// - An ALSA device that is no clock (the "null" PCM, some broken plugs) takes every block at once,
//   and the framework's ALSA thread then spins a whole core; such a device is closed, and the user
//   told, as if there were no device at all.
// - On JACK the stand-alone plays through a device of its own, with a port pair for every voice
//   group beside the main pair (a group whose ports nothing listens to plays on the main pair) and
//   JACK MIDI in and out; when the JACK server stops, the device opens again once it is back.
// - Every ten seconds the allocator gives back the pages freed since (kits and samples left).
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "JackOutputs.h"
#include "PluginProcessor.h"

#if defined(__GLIBC__)
 #include <malloc.h>
#endif

namespace
{
class DeviceWatch : public juce::Timer
{
public:
    explicit DeviceWatch (KarvoGrovenProcessor& p) : processor (p)
    {
        // The screenshot script plays on the null PCM on purpose, as a silent device.
        watchClock = juce::SystemStats::getEnvironmentVariable ("KARVO_KEEP_UNCLOCKED_DEVICE", {}).isEmpty();
        startTimer (100);
    }

    void timerCallback() override
    {
        auto* holder = juce::StandalonePluginHolder::getInstance();
        if (holder == nullptr || holder->processor.get() != &processor)
            return;
        if (! jackReplaced)
            replaceJack (*holder);
        ++ticks;
        followOutputs (*holder);
        if (watchClock && ticks % 5 == 0)
            checkClock (*holder);
       #if defined(__GLIBC__)
        // The allocator keeps what is freed for later, so a session that tried many kits held
        // twice the memory it uses (the soak: 149 MB of heap, 79 MB once trimmed). The process
        // is ours here, and the audio thread never allocates, so nothing waits on the trim.
        if (ticks % 100 == 0)
            malloc_trim (0);
       #endif
    }

private:
    // The framework's JACK device gives a port per sound-card channel only. Ours takes its place
    // under the same name, so saved settings open it; a JACK device already playing reopens.
    void replaceJack (juce::StandalonePluginHolder& holder)
    {
        jackReplaced = true;
        auto& manager = holder.deviceManager;
        juce::AudioIODeviceType* theirs = nullptr;
        for (auto* type : manager.getAvailableDeviceTypes())
            if (type->getTypeName() == "JACK" && dynamic_cast<jack_outputs::DeviceType*> (type) == nullptr)
                theirs = type;
        if (theirs == nullptr)
            return;

        const bool playing = manager.getCurrentAudioDeviceType() == "JACK" && manager.getCurrentAudioDevice() != nullptr;
        const auto setup = manager.getAudioDeviceSetup();
        if (playing)
            manager.closeAudioDevice();
        manager.removeAudioDeviceType (theirs);
        manager.addAudioDeviceType (std::make_unique<jack_outputs::DeviceType> (JucePlugin_Name));
        if (playing)
        {
            manager.getCurrentDeviceTypeObject()->scanForDevices();
            if (const auto error = manager.setAudioDeviceSetup (setup, false); error.isNotEmpty())
                processor.reportDeviceProblem ("JACK: " + error);
        }
    }

    // On our JACK device the player gives the processor one wide main bus, a pair for each group
    // (see BusLayout.h); which groups something listens to is asked again every tick.
    void followOutputs (juce::StandalonePluginHolder& holder)
    {
        auto& manager = holder.deviceManager;
        if (jack_outputs::serverHasGone (manager.getCurrentAudioDevice()))
        {
            // The server stopped under us: said once, and the device opened again when it is back.
            jackSetup = manager.getAudioDeviceSetup();
            manager.closeAudioDevice();
            waitingForJack = true;
            processor.reportDeviceProblem ("The JACK server stopped. The stand-alone plays again as soon as it is back.");
        }
        else if (waitingForJack && ticks % 10 == 0 && manager.getCurrentAudioDevice() == nullptr && manager.getCurrentAudioDeviceType() == "JACK")
        {
            auto* type = manager.getCurrentDeviceTypeObject();
            type->scanForDevices();
            if (type->getDeviceNames (false).contains (jackSetup.outputDeviceName) && manager.setAudioDeviceSetup (jackSetup, false).isEmpty())
            {
                waitingForJack = false;
                processor.reportDeviceProblem ("The JACK server is back: playing through it again.", false);
            }
        }
        else if (manager.getCurrentAudioDevice() != nullptr)
        {
            waitingForJack = false;   // the user chose a device meanwhile
        }
        processor.setListenedBuses (jack_outputs::connectedBuses (manager.getCurrentAudioDevice()));
        jack_outputs::setMidiSink (manager.getCurrentAudioDevice(), processor.getExternalMidi());
    }

    void checkClock (juce::StandalonePluginHolder& holder)
    {
        auto* device = holder.deviceManager.getCurrentAudioDevice();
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
                holder.deviceManager.closeAudioDevice();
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

    KarvoGrovenProcessor& processor;
    bool watchClock = true, jackReplaced = false, waitingForJack = false;
    juce::AudioDeviceManager::AudioDeviceSetup jackSetup;
    int ticks = 0;
    uint64_t lastFrames = 0;
    double lastTime = 0.0;
    int strikes = 0;
};

const bool installed = []
{
    KarvoGrovenProcessor::standaloneWatch = [] (KarvoGrovenProcessor& p) -> std::unique_ptr<juce::Timer>
    {
        return std::make_unique<DeviceWatch> (p);
    };
    return true;
}();
} // namespace
