// The stand-alone's JACK device on a private dummy server, played as the stand-alone plays it
// (the framework's processor player in the device's callback): a port pair per bus, the main pair
// patched to the sound card, routed voices on their group's ports, a group nothing listens to
// back on the main pair, JACK MIDI that plays the kit at its frame, and a server that stops.

#include "JackOutputs.h"
#include "PlaybackRig.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr int numPorts = 14;

bool onPath (const juce::String& program)
{
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", ""))
        if (juce::File (folder).getChildFile (program).existsAsFile())
            return true;
    return false;
}

// jackd with the dummy driver under a name of this process's own; the clients below find it
// through JACK_DEFAULT_SERVER. It is stopped with SIGTERM: a server killed outright stays in
// JACK's shared registry, which holds few.
struct DummyServer
{
    DummyServer()
    {
        name = "karvo-test-" + juce::String ((int) getpid());
        setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
        setenv ("JACK_NO_START_SERVER", "1", 1);
        pid = fork();
        if (pid == 0)
        {
            if (const int quiet = open ("/dev/null", O_WRONLY); quiet >= 0)
            {
                dup2 (quiet, STDOUT_FILENO);
                dup2 (quiet, STDERR_FILENO);
            }
            execlp ("jackd", "jackd", "--no-realtime", "-n", name.toRawUTF8(), "-d", "dummy", "-r", "48000", "-p", "256", (char*) nullptr);
            _exit (127);
        }
        jack_set_error_function ([] (const char*) {}); // "not running" while it starts
        for (int attempt = 0; pid > 0 && attempt < 100 && ! running; ++attempt)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            jack_status_t status {};
            if (auto* probe = jack_client_open ("karvo-probe", JackNoStartServer, &status))
            {
                jack_client_close (probe);
                running = true;
            }
        }
    }

    ~DummyServer()
    {
        stop();
        unsetenv ("JACK_DEFAULT_SERVER");
    }

    void stop()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            int status = 0;
            for (int attempt = 0; attempt < 100 && waitpid (pid, &status, WNOHANG) == 0; ++attempt)
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
            if (waitpid (pid, &status, WNOHANG) == 0)
            {
                kill (pid, SIGKILL);
                waitpid (pid, &status, 0);
            }
            pid = -1;
        }
    }

    juce::String name;
    pid_t pid = -1;
    bool running = false;
};

// A client that listens to every port of ours and keeps each one's peak.
struct Listener
{
    Listener()
    {
        jack_status_t status {};
        client = jack_client_open ("karvo-listener", JackNoStartServer, &status);
        if (client == nullptr)
            return;
        for (int c = 0; c < numPorts; ++c)
            ports[(size_t) c] = jack_port_register (client, ("in_" + std::to_string (c)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        midiOut = jack_port_register (client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        midiIn = jack_port_register (client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback (client, process, this);
        jack_activate (client);
    }

    ~Listener() { close(); }

    void close()
    {
        if (client != nullptr)
        {
            jack_deactivate (client);
            jack_client_close (client);
            client = nullptr;
        }
    }

    static int process (jack_nframes_t frames, void* arg)
    {
        auto& self = *static_cast<Listener*> (arg);
        for (size_t c = 0; c < self.ports.size(); ++c)
        {
            const auto* x = static_cast<const float*> (jack_port_get_buffer (self.ports[c], frames));
            float peak = self.peaks[c].load();
            for (jack_nframes_t i = 0; i < frames; ++i)
            {
                if (peak <= 0.05f && std::abs (x[i]) > 0.05f)
                    self.onsets[c].store (self.framesSeen + (long) i);
                peak = std::max (peak, std::abs (x[i]));
            }
            self.peaks[c].store (peak);
        }

        // A note asked for goes out at the frame asked for within this cycle.
        void* midi = jack_port_get_buffer (self.midiOut, frames);
        jack_midi_clear_buffer (midi);
        if (const int note = self.noteToSend.exchange (0); note > 0)
        {
            const jack_midi_data_t noteOn[] { 0x99, (jack_midi_data_t) note, 127 };
            jack_midi_event_write (midi, (jack_nframes_t) self.noteFrame, noteOn, sizeof (noteOn));
        }
        // The first note-on that comes back.
        void* back = jack_port_get_buffer (self.midiIn, frames);
        for (uint32_t i = 0; i < jack_midi_get_event_count (back); ++i)
            if (jack_midi_event_t event {}; jack_midi_event_get (&event, back, i) == 0 && event.size == 3 && (event.buffer[0] & 0xf0) == 0x90
                                            && event.buffer[2] > 0 && self.noteBack.load() < 0)
                self.noteBack.store (self.framesSeen + (long) event.time);
        self.framesSeen += (long) frames;
        return 0;
    }

    bool connect (const juce::String& ourPort, int input)
    {
        return jack_connect (client, ourPort.toRawUTF8(), jack_port_name (ports[(size_t) input])) == 0;
    }

    bool disconnect (const juce::String& ourPort, int input)
    {
        return jack_disconnect (client, ourPort.toRawUTF8(), jack_port_name (ports[(size_t) input])) == 0;
    }

    void reset()
    {
        for (auto& p : peaks)
            p.store (0.0f);
        for (auto& o : onsets)
            o.store (-1);
        noteBack.store (-1);
    }

    jack_client_t* client = nullptr;
    std::array<jack_port_t*, numPorts> ports {};
    std::array<std::atomic<float>, numPorts> peaks {};
    std::array<std::atomic<long>, numPorts> onsets {};   // frame of the listener's own count
    jack_port_t* midiOut = nullptr;
    jack_port_t* midiIn = nullptr;
    std::atomic<long> noteBack { -1 };   // frame of the first note-on from our midi_out
    std::atomic<int> noteToSend { 0 };
    std::atomic<int> noteFrame { 100 };
    long framesSeen = 0;   // its thread's only
};
} // namespace

TEST (StandaloneJack, GroupPortsJackMidiAndAServerThatGoes)
{
    if (! jack_outputs::libraryAvailable() || ! onPath ("jackd"))
        GTEST_SKIP() << "JACK is not installed";
    DummyServer server;
    ASSERT_TRUE (server.running) << "jackd did not start";

    const juce::String client = "karvo-under-test";
    jack_outputs::DeviceType type (client);
    type.scanForDevices();
    ASSERT_EQ (type.getDeviceNames (false)[0], "system");
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("system", {}));
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->getLastError(), "");
    EXPECT_EQ (device->getOutputChannelNames(), jack_outputs::channelNames());
    EXPECT_EQ (device->getOutputChannelNames()[2], "Kick L");

    juce::BigInteger mainPair;
    mainPair.setRange (0, 2, true);
    ASSERT_EQ (device->open ({}, mainPair, 48000.0, 256), "");
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);

    // Only the main pair goes to the sound card.
    Listener listener;
    ASSERT_NE (listener.client, nullptr);
    EXPECT_TRUE (jack_port_connected_to (jack_port_by_name (listener.client, (client + ":out_1").toRawUTF8()), "system:playback_1"));
    EXPECT_TRUE (jack_port_connected_to (jack_port_by_name (listener.client, (client + ":out_2").toRawUTF8()), "system:playback_2"));
    EXPECT_FALSE (jack_port_connected (jack_port_by_name (listener.client, (client + ":Kick L").toRawUTF8())));
    EXPECT_NE (jack_port_by_name (listener.client, (client + ":Snare-Clap R").toRawUTF8()), nullptr);
    EXPECT_EQ (jack_outputs::connectedBuses (device.get()), 1u);

    for (int c = 0; c < numPorts; ++c)
        ASSERT_TRUE (listener.connect (client + ":" + jack_outputs::portName (c), c)) << c;
    EXPECT_EQ (jack_outputs::connectedBuses (device.get()), (1u << 7) - 1);

    // The kick routed to its group, the hats left on the main output.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    playback_rig::Rig rig (48000.0, 2400); // 50 ms hits: each has ended before the next
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    rig.processor.disableNonMainBuses(); // as the stand-alone makes it
    rig.processor.setOutputBus (DrumElement::Kick, 1);
    rig.processor.setListenedBuses (jack_outputs::connectedBuses (device.get()));
    juce::AudioProcessorPlayer player;
    player.setProcessor (&rig.processor);
    device->start (&player);
    EXPECT_EQ (rig.processor.getMainBusNumOutputChannels(), numPorts) << "a pair a bus on the player's one bus";

    const auto play = [&] (int note)
    {
        listener.reset();
        player.getMidiMessageCollector().addMessageToQueue (
            juce::MidiMessage::noteOn (10, note, (juce::uint8) 127).withTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001));
        // Heard somewhere within a few blocks (a busy machine may hold the dummy server back),
        // then over before the next one.
        const auto heard = [&]
        {
            return std::any_of (listener.peaks.begin(), listener.peaks.end(), [] (const auto& p) { return p.load() > 0.1f; });
        };
        for (int wait = 0; wait < 300 && ! heard(); ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        std::array<float, numPorts> peaks {};
        for (size_t c = 0; c < peaks.size(); ++c)
            peaks[c] = listener.peaks[c].load();
        return peaks;
    };

    auto peaks = play (36);
    EXPECT_GT (peaks[2], 0.1f) << "the kick on the Kick pair";
    EXPECT_GT (peaks[3], 0.1f);
    EXPECT_EQ (peaks[0], 0.0f) << "and not on the main pair";
    EXPECT_EQ (peaks[1], 0.0f);

    peaks = play (42);
    EXPECT_GT (peaks[0], 0.1f) << "the hats on the main pair";
    EXPECT_EQ (peaks[2], 0.0f);
    for (int c = 4; c < numPorts; ++c)
        EXPECT_EQ (peaks[(size_t) c], 0.0f) << jack_outputs::portName (c);

    // Nothing listens to the Kick pair any more: the kick comes back to the main pair.
    ASSERT_TRUE (listener.disconnect (client + ":Kick L", 2));
    ASSERT_TRUE (listener.disconnect (client + ":Kick R", 3));
    EXPECT_EQ ((jack_outputs::connectedBuses (device.get()) >> 1) & 1u, 0u);
    rig.processor.setListenedBuses (jack_outputs::connectedBuses (device.get()));
    EXPECT_FALSE (rig.processor.isOutputBusActive (1));
    peaks = play (36);
    EXPECT_GT (peaks[0], 0.1f) << "the unpatched kick on the main pair";

    // A note from JACK MIDI plays the kit at its own frame of the cycle (256 frames): the device
    // hands the cycle's events to the processor, which plays that very cycle, and the note goes on
    // out of midi_out at the same frame, as the plug-in's MIDI output does.
    jack_outputs::setMidiSink (device.get(), rig.processor.getExternalMidi());
    ASSERT_EQ (jack_connect (listener.client, jack_port_name (listener.midiOut), (client + ":midi_in").toRawUTF8()), 0);
    ASSERT_EQ (jack_connect (listener.client, (client + ":midi_out").toRawUTF8(), jack_port_name (listener.midiIn)), 0);
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    for (const int frame : { 100, 7, 255 })
    {
        listener.reset();
        listener.noteFrame = frame;
        listener.noteToSend = 36;
        for (int wait = 0; wait < 300 && listener.onsets[0].load() < 0; ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        EXPECT_EQ (listener.onsets[0].load() % 256, frame) << "the kick from JACK MIDI";
        EXPECT_EQ (listener.noteBack.load() % 256, frame) << "and the note on to midi_out";
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }

    // The server goes while the device plays: the device says so, and stops and closes quietly.
    EXPECT_FALSE (jack_outputs::serverHasGone (device.get()));
    listener.close();
    server.stop();
    for (int wait = 0; wait < 200 && ! jack_outputs::serverHasGone (device.get()); ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_TRUE (jack_outputs::serverHasGone (device.get()));
    EXPECT_EQ (jack_outputs::connectedBuses (device.get()), 0u);
    device->stop();
    device->close();
    player.setProcessor (nullptr);
    device.reset();
    EXPECT_FALSE (rig.processor.getExternalMidi()->isInUse()) << "a device that is gone feeds the processor no cycles";
}
