#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

// MIDI that reaches the processor beside its host's: the stand-alone's JACK MIDI port. The device
// writes a cycle's events on its audio thread just before the processor plays that cycle, on the
// same thread; the processor takes the part of the cycle each of its blocks covers (a player may
// split a cycle into several blocks). Nothing here allocates or locks.
class ExternalMidi
{
public:
    static constexpr int capacity = 256;   // events a cycle; more are dropped

    // The device: a new cycle, then its events.
    void beginCycle() noexcept
    {
        count = 0;
        consumed = 0;
    }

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

    // The processor: this block's events into midi, at their frames within the block.
    void takeBlock (juce::MidiBuffer& midi, int numFrames) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const auto& e = events[(size_t) i];
            if (e.frame >= consumed && e.frame < consumed + numFrames)
                midi.addEvent (e.data, e.size, e.frame - consumed);
        }
        consumed += numFrames;
    }

private:
    struct Event
    {
        std::uint8_t data[3] {};
        int size = 0;
        int frame = 0;
    };
    std::array<Event, capacity> events {};
    int count = 0, consumed = 0;
};
