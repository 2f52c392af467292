#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

// MIDI beside the host's: the stand-alone's JACK MIDI ports. The device writes a cycle's input
// events on its audio thread just before the processor plays that cycle, on the same thread, and
// sends on what the processor put out once the cycle has played. The processor takes and gives the
// part of the cycle each of its blocks covers (a player may split a cycle into several blocks).
// Nothing here allocates or locks.
class ExternalMidi
{
public:
    static constexpr int capacity = 256;   // events a cycle each way; more are dropped

    // The device, while it feeds this one (the processor leaves it alone otherwise).
    void setInUse (bool use) noexcept { inUse.store (use); }
    bool isInUse() const noexcept { return inUse.load (std::memory_order_relaxed); }

    // The device: a new cycle, then its events.
    void beginCycle() noexcept
    {
        input.count = 0;
        output.count = 0;
        consumed = 0;
        blockStart = 0;
    }

    void add (const std::uint8_t* data, std::size_t size, int frame) noexcept { input.add (data, size, frame); }

    // The processor: this block's events into midi, at their frames within the block.
    void takeBlock (juce::MidiBuffer& midi, int numFrames) noexcept
    {
        blockStart = consumed;
        for (int i = 0; i < input.count; ++i)
        {
            const auto& e = input.events[(size_t) i];
            if (e.frame >= blockStart && e.frame < blockStart + numFrames)
                midi.addEvent (e.data, e.size, e.frame - blockStart);
        }
        consumed = blockStart + numFrames;
    }

    // The processor, at the end of the block takeBlock began: what it sends out.
    void giveBlock (const juce::MidiBuffer& midi) noexcept
    {
        for (const auto event : midi)
            output.add (event.data, (std::size_t) event.numBytes, blockStart + event.samplePosition);
    }

    // The device, after the cycle: what went out, in order, with its frame in the cycle.
    template <typename Send>
    void forEachOutput (Send&& send) const noexcept
    {
        for (int i = 0; i < output.count; ++i)
            send (output.events[(size_t) i].data, (std::size_t) output.events[(size_t) i].size, output.events[(size_t) i].frame);
    }

private:
    struct Event
    {
        std::uint8_t data[3] {};
        int size = 0;
        int frame = 0;
    };

    struct Events
    {
        void add (const std::uint8_t* data, std::size_t size, int frame) noexcept
        {
            // Channel messages only: notes and their like, no system exclusive.
            if (count >= capacity || data == nullptr || size == 0 || size > 3 || frame < 0)
                return;
            auto& e = events[(size_t) count++];
            for (std::size_t i = 0; i < size; ++i)
                e.data[i] = data[i];
            e.size = (int) size;
            e.frame = frame;
        }

        std::array<Event, capacity> events {};
        int count = 0;
    };

    Events input, output;
    int consumed = 0, blockStart = 0;
    std::atomic<bool> inUse { false };
};
