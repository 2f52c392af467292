/*
 * Opens libjack at run time and runs a JACK client behind JUCE's audio device interface.
 * DeviceType lists the clients to play to and makes a Device, which registers its ports when
 * constructed and activates them at its first successful open. From then on JACK's thread calls
 * process for a cycle: MIDI input goes to the sink, the audio callback fills the port buffers, and
 * the sink's output goes to the MIDI port. The callback and the sink are shared with that thread
 * through atomic pointers, and whoever swaps one waits on inBlock before letting go of the old
 * one.
 */
#include "JackOutputs.h"

#include "BusLayout.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <thread>
#include <type_traits>

namespace jack_outputs
{
namespace
{
// A left and a right port for each bus: 7 buses make 14 channels, and bus b has channels 2b and 2b
// + 1.
constexpr int numChannels = outputs::numBuses * 2;

// The entry points this device uses, found once in the libjack the machine has (the headers only
// give their types): a stand-alone without libjack still starts.
struct Library
{
    // decltype takes the type from JACK's own declaration without calling the function, so nothing
    // here makes the program link against libjack.
    decltype (&::jack_client_open) clientOpen = nullptr;
    decltype (&::jack_client_close) clientClose = nullptr;
    decltype (&::jack_activate) activate = nullptr;
    decltype (&::jack_deactivate) deactivate = nullptr;
    decltype (&::jack_get_client_name) clientName = nullptr;
    decltype (&::jack_port_register) portRegister = nullptr;
    decltype (&::jack_port_get_buffer) portBuffer = nullptr;
    decltype (&::jack_port_name) portName = nullptr;
    decltype (&::jack_port_connected) portConnected = nullptr;
    decltype (&::jack_port_get_latency_range) latencyRange = nullptr;
    decltype (&::jack_set_process_callback) setProcess = nullptr;
    decltype (&::jack_set_xrun_callback) setXrun = nullptr;
    decltype (&::jack_on_info_shutdown) onShutdown = nullptr;
    decltype (&::jack_get_sample_rate) sampleRate = nullptr;
    decltype (&::jack_get_buffer_size) bufferSize = nullptr;
    decltype (&::jack_get_ports) getPorts = nullptr;
    decltype (&::jack_port_by_name) portByName = nullptr;
    decltype (&::jack_port_flags) portFlags = nullptr;
    decltype (&::jack_connect) connect = nullptr;
    decltype (&::jack_free) free = nullptr;
    decltype (&::jack_midi_get_event_count) midiEventCount = nullptr;
    decltype (&::jack_midi_event_get) midiEvent = nullptr;
    decltype (&::jack_midi_clear_buffer) midiClear = nullptr;
    decltype (&::jack_midi_event_write) midiWrite = nullptr;
    bool loaded = false;
};

const Library& library()
{
    // A function-local static is filled once, even if several threads ask at the same time. The
    // Device constructor asks first, so the audio thread finds it ready and never runs dlopen.
    static const Library lib = []
    {
        Library l;
        void* handle = dlopen ("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);
        // The versioned name is what a run-time install provides; the plain one usually comes with
        // the development files, so it is tried second.
        if (handle == nullptr)
            handle = dlopen ("libjack.so", RTLD_LAZY | RTLD_LOCAL);
        if (handle == nullptr)
            return l;

        bool all = true;
        const auto find = [&] (auto& entry, const char* name)
        {
            // The entry's own type gives the cast, so one lambda serves every signature. A single
            // missing symbol clears all, and the library then counts as not loaded, which spares
            // later calls a null test for each pointer.
            entry = reinterpret_cast<std::remove_reference_t<decltype (entry)>> (dlsym (handle, name));
            all = all && entry != nullptr;
        };
        find (l.clientOpen, "jack_client_open");
        find (l.clientClose, "jack_client_close");
        find (l.activate, "jack_activate");
        find (l.deactivate, "jack_deactivate");
        find (l.clientName, "jack_get_client_name");
        find (l.portRegister, "jack_port_register");
        find (l.portBuffer, "jack_port_get_buffer");
        find (l.portName, "jack_port_name");
        find (l.portConnected, "jack_port_connected");
        find (l.latencyRange, "jack_port_get_latency_range");
        find (l.setProcess, "jack_set_process_callback");
        find (l.setXrun, "jack_set_xrun_callback");
        find (l.onShutdown, "jack_on_info_shutdown");
        find (l.sampleRate, "jack_get_sample_rate");
        find (l.bufferSize, "jack_get_buffer_size");
        find (l.getPorts, "jack_get_ports");
        find (l.portByName, "jack_port_by_name");
        find (l.portFlags, "jack_port_flags");
        find (l.connect, "jack_connect");
        find (l.free, "jack_free");
        find (l.midiEventCount, "jack_midi_get_event_count");
        find (l.midiEvent, "jack_midi_event_get");
        find (l.midiClear, "jack_midi_clear_buffer");
        find (l.midiWrite, "jack_midi_event_write");
        l.loaded = all; // the handle stays open: the process may hold clients until it ends
        return l;
    }();
    return lib;
}

// Full port names ("system:playback_1") of audio ports with the given flags, in the server's order.
juce::StringArray audioPorts (jack_client_t* client, unsigned long flags)
{
    const auto& lib = library();
    juce::StringArray names;
    // JACK returns null when no port matches. Otherwise it is an array that ends in a null pointer
    // and belongs to the caller, who must give it back through jack_free.
    if (const char** ports = lib.getPorts (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags))
    {
        for (const char** p = ports; *p != nullptr; ++p)
            names.add (juce::String::fromUTF8 (*p));
        lib.free (ports);
    }
    return names;
}

// The part before the first colon: "system:playback_1" gives "system".
juce::String clientOf (const juce::String& portName)
{
    return portName.upToFirstOccurrenceOf (":", false, false);
}

// Clients that have audio ports of the kind given, those with a sound card's ports first.
juce::StringArray clientsWith (jack_client_t* client, unsigned long flags, const juce::String& self)
{
    juce::StringArray names;
    // Two passes over the ports, physical ones first. A client found in both keeps its earlier
    // place, so a sound card leads the list and becomes the default device at index 0. Our own
    // client is left out, so it can't be chosen as its own destination.
    for (const auto kind : { flags | JackPortIsPhysical, flags })
        for (const auto& port : audioPorts (client, kind))
            if (const auto name = clientOf (port); name != self)
                names.addIfNotAlreadyThere (name);
    return names;
}
} // namespace

juce::StringArray channelNames()
{
    juce::StringArray names;
    for (int bus = 0; bus < outputs::numBuses; ++bus)
        for (const auto* side : { " L", " R" })
            names.add (juce::String (outputs::busName (bus)) + side);
    return names;
}

// Halving the channel gives the bus and the remainder the side: channel 5 is bus 2, right. Saved
// patchbay connections go by these names, so changing one loses the connections made to it.
juce::String portName (int channel)
{
    if (channel < 2)
        return "out_" + juce::String (channel + 1);
    // A slash reads as a path to some patchbays.
    return juce::String (outputs::busName (channel / 2)).replaceCharacter ('/', '-') + (channel % 2 == 0 ? " L" : " R");
}

bool libraryAvailable()
{
    return library().loaded;
}

//==============================================================================
class Device : public juce::AudioIODevice
{
public:
    // Never throws: a failure is left in lastError with client null, and open reports it. The base
    // class takes the output name, or the input name when there is no output.
    Device (const juce::String& clientName, const juce::String& outputName, const juce::String& inputName)
        : juce::AudioIODevice (outputName.isNotEmpty() ? outputName : inputName, "JACK"), target (outputName), source (inputName)
    {
        const auto& lib = library();
        if (! lib.loaded)
        {
            lastError = "JACK is not installed (libjack.so.0 was not found).";
            return;
        }
        jack_status_t status {};
        // JackNoStartServer makes this fail when no server is running instead of launching one.
        client = lib.clientOpen (clientName.toRawUTF8(), JackNoStartServer, &status);
        if (client == nullptr)
        {
            lastError = "No JACK server is running.";
            return;
        }
        for (int c = 0; c < numChannels; ++c)
        {
            ports[(size_t) c] = lib.portRegister (client, portName (c).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            if (ports[(size_t) c] == nullptr)
                lastError = "JACK refused the port \"" + portName (c) + "\".";
        }
        // Either MIDI port may come back null; process tests for that and the audio goes on
        // without it.
        midiPort = lib.portRegister (client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        midiOutPort = lib.portRegister (client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        // The callbacks are set before activate, since JACK accepts a process callback only from a
        // client that is not active yet.
        lib.setProcess (client, processCallback, this);
        lib.setXrun (client, xrunCallback, this);
        lib.onShutdown (client, shutdownCallback, this);
    }

    ~Device() override
    {
        // The callback and the sink are both detached, each with its wait for the current block,
        // while the client still exists. Closing the client first would leave the processor
        // holding a callback that was never told to stop.
        close();
        setMidiSink (nullptr);   // the processor stops taking cycles from a device that is gone
        // Closed even when the server has gone: that is how the client's own memory is freed.
        const auto& lib = library();
        if (client != nullptr)
        {
            if (active && ! serverGone.load())
                lib.deactivate (client);
            lib.clientClose (client);
        }
    }

    juce::StringArray getOutputChannelNames() override { return channelNames(); }
    juce::StringArray getInputChannelNames() override { return {}; }

    // The server sets the rate and the buffer size for all its clients, so each list holds just
    // the current value, or nothing once the server is out of reach.
    juce::Array<double> getAvailableSampleRates() override
    {
        return alive() ? juce::Array<double> { (double) library().sampleRate (client) } : juce::Array<double>();
    }
    juce::Array<int> getAvailableBufferSizes() override
    {
        return alive() ? juce::Array<int> { (int) library().bufferSize (client) } : juce::Array<int>();
    }
    int getDefaultBufferSize() override { return getCurrentBufferSizeSamples(); }
    int getCurrentBufferSizeSamples() override { return alive() ? (int) library().bufferSize (client) : 0; }
    double getCurrentSampleRate() override { return alive() ? (double) library().sampleRate (client) : 0.0; }
    // JACK's audio ports carry 32-bit floats.
    int getCurrentBitDepth() override { return 32; }

    // The rate and buffer size asked for are ignored, as the server decides both. The channel set
    // matters only for the automatic connections of the first activation; all the ports exist
    // whatever it says.
    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputChannels, double, int) override
    {
        if (! alive())
            return lastError.isNotEmpty() ? lastError : juce::String ("The JACK server has gone.");
        // Stops a callback left from an earlier open. It also leaves isDeviceOpen false, so a
        // failed activation below can't leave the device looking open.
        close();
        const auto& lib = library();
        // Active for as long as the device lives: closing and opening again (a new buffer size in
        // the settings) must not drop the connections the user patched.
        if (! active)
        {
            if (lib.activate (client) != 0)
                return lastError = "JACK would not start the client.";
            active = true;

            // Like the framework's own JACK device: each chosen channel goes to that playback port
            // of the chosen device (the main pair to the sound card), once, when first opened.
            const auto destinations = audioPorts (client, JackPortIsInput);
            // Counts the target client's ports only, so the nth of them pairs with our channel n.
            // With two playback ports, out_1 and out_2 are connected and the group ports stay free
            // for the user to patch.
            int index = 0;
            for (const auto& destination : destinations)
            {
                if (clientOf (destination) != target)
                    continue;
                if (index < numChannels && outputChannels[index] && ports[(size_t) index] != nullptr)
                    lib.connect (client, lib.portName (ports[(size_t) index]), destination.toRawUTF8());
                // Counted even when no connection was made, so an unchosen channel doesn't move
                // the later ones to another playback port.
                ++index;
            }
        }
        isDeviceOpen = true;
        return {};
    }

    // Leaves the client active: JACK goes on calling process, which plays silence until a callback
    // is started again.
    void close() override
    {
        stop();
        isDeviceOpen = false;
    }

    bool isOpen() override { return isDeviceOpen; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! isDeviceOpen || newCallback == callback.load())
            return;
        // The new callback prepares itself before the exchange makes it visible to JACK's thread,
        // which could otherwise ask it for a block too early. The old one hears of its end only
        // after the wait, when no block can still be using it.
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart (this);
        auto* old = callback.exchange (newCallback);
        waitForBlock();
        if (old != nullptr)
            old->audioDeviceStopped();
    }

    void stop() override
    {
        // The exchange hands the old pointer to one caller only, so a second stop finds null and
        // audioDeviceStopped isn't called twice.
        auto* old = callback.exchange (nullptr);
        waitForBlock();
        if (old != nullptr)
            old->audioDeviceStopped();
    }

    bool isPlaying() override { return callback.load() != nullptr; }
    juce::String getLastError() override { return lastError; }
    int getXRunCount() const noexcept override { return xruns.load (std::memory_order_relaxed); }

    // Every port plays: an unpatched group's voices fall back to the main pair (connectedBuses).
    juce::BigInteger getActiveOutputChannels() const override
    {
        juce::BigInteger all;
        all.setRange (0, numChannels, true);
        return all;
    }
    juce::BigInteger getActiveInputChannels() const override { return {}; }

    int getOutputLatencyInSamples() override
    {
        if (! alive())
            return 0;
        jack_latency_range_t range {};
        library().latencyRange (ports[0], JackPlaybackLatency, &range);
        // JACK gives a range because a port may feed several paths; the longest one is reported.
        return (int) range.max;
    }
    int getInputLatencyInSamples() override { return 0; }

    // Swaps the sink in a fixed order: mark the new one in use, publish it, wait out the current
    // cycle, release the old one. midiSinkOwner changes last, because it keeps the old object
    // alive while JACK's thread may still be writing to it.
    void setMidiSink (std::shared_ptr<ExternalMidi> sink)
    {
        if (sink == midiSinkOwner)
            return;
        if (sink != nullptr)
            sink->setInUse (true);
        midiSink.store (sink.get());
        waitForBlock();   // the old one may be in use for this cycle
        if (midiSinkOwner != nullptr)
            midiSinkOwner->setInUse (false);
        midiSinkOwner = std::move (sink);
    }

    // Either side is enough to set a bus's bit: a cable on channel 2 or 3 alone gives bus 1, so
    // the mask is 2. With no server it is 0.
    std::uint32_t connectedBuses() const
    {
        if (! alive())
            return 0;
        std::uint32_t mask = 0;
        for (int bus = 0; bus < outputs::numBuses; ++bus)
            for (int side = 0; side < 2; ++side)
                if (const auto* port = ports[(size_t) (2 * bus + side)]; port != nullptr && library().portConnected (port) > 0)
                    mask |= 1u << bus;
        return mask;
    }

    // The names the device was made with, either of which may be empty. getIndexOfDevice looks
    // them up in the scanned lists.
    const juce::String target, source;

    // Must hold before a call into libjack with this client; only the destructor's closing call
    // goes without it.
    bool alive() const { return client != nullptr && ! serverGone.load(); }

private:
    // The callback swapped out may still be inside a block on JACK's thread.
    void waitForBlock() const
    {
        // Call this only after swapping the pointer. A block that starts later loads the new
        // value, so once inBlock has been false the old object is out of use. It must not be
        // called from JACK's thread inside a block, where it would wait for itself.
        while (inBlock.load())
            std::this_thread::yield();
    }

    static int processCallback (jack_nframes_t frames, void* arg)
    {
        static_cast<Device*> (arg)->process ((int) frames);
        return 0;
    }

    void process (int frames) noexcept
    {
        // Set before either pointer is loaded: the other order would let a swapper see false and
        // free an object this block had just picked up.
        inBlock.store (true);
        if (auto* sink = midiSink.load())
        {
            // Empties both directions, so if no callback runs this cycle, nothing from the last
            // one is sent again below.
            sink->beginCycle();
            if (midiPort != nullptr)
                if (void* events = library().portBuffer (midiPort, (jack_nframes_t) frames))
                {
                    const auto count = library().midiEventCount (events);
                    for (std::uint32_t i = 0; i < count; ++i)
                        if (jack_midi_event_t event {}; library().midiEvent (&event, events, i) == 0)
                            sink->add (event.buffer, event.size, (int) event.time);
                }
        }
        std::array<float*, numChannels> out {};
        int numOut = 0;
        // JACK may move a port's buffer between cycles, so the pointers are fetched anew each time
        // and never kept.
        for (auto* port : ports)
            if (port != nullptr)
                out[(size_t) numOut++] = static_cast<float*> (library().portBuffer (port, (jack_nframes_t) frames));

        if (auto* cb = callback.load())
        {
            // There are no inputs, but the callback still gets a valid array to point at, with a
            // count of 0.
            const float* noInputs[1] { nullptr };
            cb->audioDeviceIOCallbackWithContext (noInputs, 0, out.data(), numOut, frames, {});
        }
        else
        {
            // An output buffer may hold old samples, so silence has to be written.
            for (int c = 0; c < numOut; ++c)
                juce::FloatVectorOperations::clear (out[(size_t) c], frames);
        }

        // What the processor sent this cycle goes out at its frames; the port is cleared every
        // cycle, as JACK asks of an output.
        if (midiOutPort != nullptr)
            if (void* events = library().portBuffer (midiOutPort, (jack_nframes_t) frames))
            {
                library().midiClear (events);
                if (auto* sink = midiSink.load())
                    sink->forEachOutput ([&] (const std::uint8_t* data, std::size_t size, int frame)
                                         {
                                             // JACK takes frames 0 to frames - 1 only: in a cycle
                                             // of 256, an event at 256 is dropped.
                                             if (frame < frames)
                                                 library().midiWrite (events, (jack_nframes_t) frame, data, size);
                                         });
            }
        inBlock.store (false);
    }

    static int xrunCallback (void* arg)
    {
        // Relaxed is enough, as the count guards no other data.
        static_cast<Device*> (arg)->xruns.fetch_add (1, std::memory_order_relaxed);
        return 0;
    }

    static void shutdownCallback (jack_status_t, const char*, void* arg)
    {
        // The server is gone: its thread calls no more blocks, and nothing may call into it.
        auto* device = static_cast<Device*> (arg);
        device->serverGone.store (true);
        // A block cut off by the shutdown would never clear this itself, and waitForBlock would
        // spin for ever. serverGone is set first, so a thread released here already finds the
        // device not alive.
        device->inBlock.store (false);
    }

    jack_client_t* client = nullptr;
    // Indexed by channel, 2 * bus + side.
    std::array<jack_port_t*, numChannels> ports {};
    jack_port_t* midiPort = nullptr;
    jack_port_t* midiOutPort = nullptr;
    // The raw pointer is for JACK's thread, which then never touches a reference count;
    // midiSinkOwner holds the ownership.
    std::atomic<ExternalMidi*> midiSink { nullptr };
    std::shared_ptr<ExternalMidi> midiSinkOwner;   // kept while the device may write to it
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<bool> inBlock { false }, serverGone { false };
    std::atomic<int> xruns { 0 };
    // active stays true from the first successful open, while isDeviceOpen follows each open and
    // close.
    bool active = false, isDeviceOpen = false;
    juce::String lastError;
};

//==============================================================================
DeviceType::DeviceType (juce::String name) : juce::AudioIODeviceType ("JACK"), clientName (std::move (name)) {}

// Uses a short-lived client of its own, with no ports, just to read the graph. The lists are
// cleared first, so without a library or a server they end up empty instead of stale.
void DeviceType::scanForDevices()
{
    outputNames.clear();
    inputNames.clear();
    const auto& lib = library();
    if (! lib.loaded)
        return;
    jack_status_t status {};
    if (auto* scan = lib.clientOpen ((clientName + " scan").toRawUTF8(), JackNoStartServer, &status))
    {
        outputNames = clientsWith (scan, JackPortIsInput, clientName);
        // The devices that feed us: none is used, but settings saved with one must still open.
        inputNames = clientsWith (scan, JackPortIsOutput, clientName);
        lib.clientClose (scan);
    }
}

juce::StringArray DeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputNames : outputNames;
}

int DeviceType::getDefaultDeviceIndex (bool) const
{
    return 0;
}

int DeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // A name that has left the lists since the last scan gives -1, as does a device of another
    // type.
    if (auto* d = dynamic_cast<Device*> (device))
        return asInput ? inputNames.indexOf (d->source) : outputNames.indexOf (d->target);
    return -1;
}

// The caller owns the device. One that couldn't reach the server is returned all the same, and its
// open gives the reason.
juce::AudioIODevice* DeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    if (outputDeviceName.isEmpty() && inputDeviceName.isEmpty())
        return nullptr;
    return new Device (clientName, outputDeviceName, inputDeviceName);
}

void setMidiSink (juce::AudioIODevice* device, std::shared_ptr<ExternalMidi> sink)
{
    if (auto* d = dynamic_cast<Device*> (device))
        d->setMidiSink (std::move (sink));
}

bool serverHasGone (juce::AudioIODevice* device)
{
    auto* d = dynamic_cast<Device*> (device);
    // Also true for a device that never got a client.
    return d != nullptr && ! d->alive();
}

std::uint32_t connectedBuses (juce::AudioIODevice* device)
{
    if (auto* d = dynamic_cast<Device*> (device))
        return d->connectedBuses();
    // Another kind of device has no ports to ask, so every bus counts as heard.
    return ~0u;
}
} // namespace jack_outputs
