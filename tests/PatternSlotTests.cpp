#include "PlaybackRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace playback_rig;

namespace
{
void setParameter (KarvoGrovenProcessor& p, const char* id, float value)
{
    auto* parameter = p.getParameters().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Lets the message thread deliver what the processor posted to it (regenerations, slot switches).
void settle (int milliseconds = 5)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Makes a slot active while nothing plays, and gives it a groove of its own.
void fillSlot (KarvoGrovenProcessor& p, int slot, int genre, int seed, int bars)
{
    p.selectSlot (slot);
    settle();
    ASSERT_EQ (p.getActiveSlot(), slot);
    setParameter (p, "genre", (float) genre);
    setParameter (p, "seed", (float) seed);
    setParameter (p, "bars", (float) bars);
    p.regenerate();
    settle();
}

juce::MemoryBlock stateOf (KarvoGrovenProcessor& p)
{
    juce::MemoryBlock bytes;
    p.getStateInformation (bytes);
    return bytes;
}

using NoteOns = std::vector<std::pair<long, int>>;

// Plays a state to a host at 120 BPM (a bar is 96000 frames at 48 kHz) in blocks of one size;
// before each block, beforeBlock may move the host's beat (it gets the block's first frame) and
// put notes in. The message thread has its turn every 4096 frames or so, as in a host.
NoteOns play (const juce::MemoryBlock& state, int blockSize, long length,
              const std::function<double (Rig&, long, juce::MidiBuffer&)>& beforeBlock)
{
    Rig rig;
    rig.processor.setStateInformation (state.getData(), (int) state.getSize());
    settle();
    FakePlayHead head;
    rig.processor.setPlayHead (&head);

    NoteOns ons;
    for (long start = 0; start < length; start += blockSize)
    {
        rig.midi.clear();
        head.ppq = beforeBlock (rig, start, rig.midi);
        rig.buffer.setSize (2, blockSize, false, false, true);
        rig.processor.processBlock (rig.buffer, rig.midi);
        for (const auto metadata : rig.midi)
            if (const auto message = metadata.getMessage(); message.isNoteOn() && message.getChannel() == 10)
                ons.emplace_back (start + metadata.samplePosition, message.getNoteNumber());
        if ((start + blockSize) / 4096 != start / 4096)
            settle (1);
    }
    rig.processor.setPlayHead (nullptr);
    return ons;
}

// Slot A's notes before the frame and slot B's from it on. Within 10 ms of it the grid decides,
// not the time (a hit the feel pulls early sounds with its own bar's groove): there each note must
// be one of either slot's.
void expectSpliced (NoteOns played, const NoteOns& a, const NoteOns& b, long at)
{
    constexpr long margin = 480;
    std::sort (played.begin(), played.end());
    NoteOns expected, near;
    for (const auto& on : a)
        (on.first < at - margin ? expected : near).push_back (on);
    for (const auto& on : b)
        (on.first >= at + margin ? expected : near).push_back (on);
    std::sort (expected.begin(), expected.end());

    NoteOns outside;
    for (const auto& on : played)
    {
        if (on.first >= at - margin && on.first < at + margin)
            EXPECT_NE (std::find (near.begin(), near.end(), on), near.end()) << "a note of neither slot at " << on.first;
        else
            outside.push_back (on);
    }
    EXPECT_EQ (outside, expected);
}
} // namespace

// What a slot holds comes back from the saved state, slot by slot, with the slot that was active;
// a state from before the slots is slot A, with the other slots empty.
TEST (PatternSlots, StateRoundTripKeepsEverySlot)
{
    struct Row
    {
        int slot, genre, seed, bars;
        float density, swing, vary;
        DrumElement muted;
        bool locked, morph;
        VoiceMix mix;
        const char* kit;
    };
    const Row rows[] {
        { 1, 6, 4242, 4, 0.9f, 58.0f, 0.0f, DrumElement::Kick, false, false, { -6.0f, 0.5f }, "" },
        { 3, 12, 77, 8, 0.2f, 50.0f, 1.0f, DrumElement::Closed_Hat, true, false, {}, "Dubstep" },
        { 7, 29, 999999, 1, 0.5f, 65.0f, 0.3f, DrumElement::Rim, true, true, { -60.0f, -1.0f }, "House" },
    };

    KarvoGrovenProcessor p;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.slot);
        fillSlot (p, row.slot, row.genre, row.seed, row.bars);
        setParameter (p, "density", row.density);
        setParameter (p, "swing", row.swing);
        setParameter (p, "vary", row.vary);
        if (row.morph)
            p.setMorphPosition (0.25f, 0.75f);
        p.regenerate();
        settle();
        p.toggleStep (DrumElement::Snare, 0, 3);
        p.setLaneLocked (DrumElement::Kick, row.locked);
        p.setMuted (row.muted, true);
        p.getKitEngine().setVariation (DrumElement::Clap, row.slot % 3);
        p.setVoiceMix (DrumElement::Snare, row.mix);
        p.setKitChoice (row.kit);
    }
    p.selectSlot (3);
    settle();

    std::array<std::optional<pattern_slots::Content>, pattern_slots::count> before;
    for (int slot = 0; slot < pattern_slots::count; ++slot)
        before[(size_t) slot] = p.getSlotContent (slot);
    EXPECT_NE (before[1], before[3]);
    EXPECT_FALSE (before[2].has_value());

    KarvoGrovenProcessor restored;
    const auto bytes = stateOf (p);
    restored.setStateInformation (bytes.getData(), (int) bytes.getSize());
    settle();
    EXPECT_EQ (restored.getActiveSlot(), 3);
    EXPECT_EQ ((int) restored.getParameters().getRawParameterValue ("slot")->load(), 3);
    for (int slot = 0; slot < pattern_slots::count; ++slot)
    {
        SCOPED_TRACE (slot);
        EXPECT_EQ (restored.getSlotContent (slot), before[(size_t) slot]);
    }
    EXPECT_EQ (restored.copyCurrentPattern(), p.copyCurrentPattern());
    EXPECT_TRUE (restored.isMuted (DrumElement::Closed_Hat));
    EXPECT_FALSE (restored.isMuted (DrumElement::Rim)) << "each slot keeps its own mutes (slot H's rim)";

    // Switching back plays the slot as it was left.
    restored.selectSlot (1);
    settle();
    EXPECT_EQ (restored.getActiveSlot(), 1);
    EXPECT_EQ (restored.currentGrooveSettings().seed, 4242);
    EXPECT_TRUE (restored.isMuted (DrumElement::Kick));
    EXPECT_EQ (restored.getVoiceMix (DrumElement::Snare), (VoiceMix { -6.0f, 0.5f }));

    // An earlier build's state: its groove in slot A, nothing elsewhere.
    juce::MemoryBlock earlier;
    juce::File (KARVO_SOURCE_DIR).getChildFile ("tests/fixtures/state-earlier-dubstep.bin").loadFileAsData (earlier);
    restored.setStateInformation (earlier.getData(), (int) earlier.getSize());
    settle();
    EXPECT_EQ (restored.getActiveSlot(), 0);
    EXPECT_EQ (restored.currentGrooveSettings().seed, 4242);
    for (int slot = 1; slot < pattern_slots::count; ++slot)
        EXPECT_FALSE (restored.slotHasContent (slot)) << slot;
}

// A host that picks a slot and saves before the message thread has had its turn. Stopped, the
// switch lands before the save, so the state holds the slot asked for and nothing changes under
// the host once it has saved (a validator that read the genre after saving once found the slot's
// genre come in late). Playing, the switch waits for its bar line and the state asks for it again:
// a restore while stopped lands it at once. Both once came back with the slot that played before.
TEST (PatternSlots, ASlotAskedForJustBeforeASaveIsInTheState)
{
    for (const bool playing : { false, true })
    {
        SCOPED_TRACE (playing ? "playing" : "stopped");
        Rig rig;
        auto& p = rig.processor;
        fillSlot (p, 2, 6, 31, 1);
        p.selectSlot (0);
        settle();
        ASSERT_EQ (p.currentGrooveSettings().genreIndex, 0);

        FakePlayHead head;
        long frame = 0;
        const auto playUntil = [&] (long end)
        {
            for (; frame < end; frame += 512)
            {
                head.ppq = frame / 24000.0;
                rig.buffer.setSize (2, 512, false, false, true);
                rig.midi.clear();
                p.processBlock (rig.buffer, rig.midi);
            }
            settle (40);
        };
        if (playing)
        {
            p.setPlayHead (&head);
            playUntil (20000);
        }
        setParameter (p, "slot", 2.0f);
        const auto saved = stateOf (p);
        const float genreSaved = p.getParameters().getRawParameterValue ("genre")->load();
        EXPECT_EQ (p.getActiveSlot(), playing ? 0 : 2);
        settle (40);
        EXPECT_EQ (p.getParameters().getRawParameterValue ("genre")->load(), genreSaved) << "nothing changes after the save";
        if (playing)
        {
            playUntil (100000);   // over the bar line
            EXPECT_EQ (p.getActiveSlot(), 2);
            p.setPlayHead (nullptr);
        }
        else
        {
            EXPECT_EQ (stateOf (p), saved);
        }

        KarvoGrovenProcessor restored;
        restored.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (restored.getActiveSlot(), 2);
        EXPECT_EQ (restored.currentGrooveSettings().genreIndex, 6);
        EXPECT_EQ (restored.currentGrooveSettings().seed, 31);
        EXPECT_EQ ((int) restored.getParameters().getRawParameterValue ("slot")->load(), 2);
        EXPECT_EQ (restored.getSlotContent (0)->groove.settings.genreIndex, 0);
        settle (40);
        EXPECT_EQ (restored.getActiveSlot(), 2);
        EXPECT_EQ (stateOf (restored), stateOf (p));
    }
}

// Hostile slot records read back in range or not at all.
TEST (PatternSlots, ReadingTakesAnythingAndClamps)
{
    juce::ValueTree wild ("slot");
    wild.setProperty ("index", 5, nullptr);
    wild.setProperty ("genre", "No Such Genre", nullptr);
    wild.setProperty ("seed", "-7", nullptr);
    wild.setProperty ("density", "1e308", nullptr);
    wild.setProperty ("swing", "nan", nullptr);
    wild.setProperty ("bars", 99, nullptr);
    wild.setProperty ("mutes", "1 x 1", nullptr);
    wild.setProperty ("variations", "9 -9", nullptr);
    wild.setProperty ("e2", "1e9 -5", nullptr);
    const auto read = pattern_slots::read (wild);
    ASSERT_TRUE (read.has_value());
    const auto& s = read->second.groove.settings;
    EXPECT_EQ (read->first, 5);
    EXPECT_EQ (s.genreIndex, 0);
    EXPECT_EQ (s.seed, 1);
    EXPECT_EQ (s.density, 1.0f);
    EXPECT_EQ (s.swing, GrooveSettings().swing);
    EXPECT_EQ (s.bars, 8);
    EXPECT_EQ (read->second.groove.variations[0], KitEngine::maxVariations);
    EXPECT_EQ (read->second.mix[2], (VoiceMix { VoiceMix::maximumLevelDb, -1.0f }));

    for (const auto index : { "-1", "8", "two", "" })
    {
        wild.setProperty ("index", index, nullptr);
        EXPECT_FALSE (pattern_slots::read (wild).has_value()) << index;
    }
    EXPECT_FALSE (pattern_slots::read (juce::ValueTree ("edits")).has_value());
}

// Copy, paste, a variation and clear, as the slot strip offers them.
TEST (PatternSlots, CopyPasteVaryAndClear)
{
    KarvoGrovenProcessor p;
    setParameter (p, "genre", 3.0f);
    p.regenerate();
    p.setLaneLocked (DrumElement::Kick, true);
    p.toggleStep (DrumElement::Kick, 0, 5);

    p.copySlot (0);
    ASSERT_TRUE (p.canPasteSlot());
    p.pasteSlot (2);
    EXPECT_EQ (p.getSlotContent (2), p.getSlotContent (0));

    const auto before = *p.getSlotContent (2);
    p.newVariationOfSlot (2);
    const auto varied = *p.getSlotContent (2);
    EXPECT_NE (varied.groove.settings.seed, before.groove.settings.seed);
    EXPECT_EQ (varied.groove.settings.genreIndex, 3);
    EXPECT_TRUE (varied.groove.edits.isLocked (DrumElement::Kick));
    EXPECT_EQ (varied.groove.edits, before.groove.edits) << "the locked lane keeps its hits and edits";

    // The variation plays when its slot is chosen: its kick as locked, its other lanes drawn anew.
    p.selectSlot (2);
    settle();
    ASSERT_EQ (p.getActiveSlot(), 2);
    EXPECT_EQ (p.currentGrooveSettings().seed, varied.groove.settings.seed);
    const auto b = p.copyCurrentPattern();
    p.selectSlot (0);
    settle();
    const auto a = p.copyCurrentPattern();
    EXPECT_EQ (a.hits.at (DrumElement::Kick), b.hits.at (DrumElement::Kick));
    EXPECT_NE (a, b);

    p.clearSlot (2);
    EXPECT_FALSE (p.slotHasContent (2));
    p.clearSlot (0);
    EXPECT_TRUE (p.slotHasContent (0)) << "the active slot is never empty";

    // An empty slot chosen starts as a copy of the slot left.
    p.selectSlot (4);
    settle();
    EXPECT_EQ (p.getActiveSlot(), 4);
    EXPECT_EQ (p.copyCurrentPattern(), a);
}

// A switch asked for while the groove plays lands on the next bar line at or after the request
// (or at the end of the pattern), for any block size: slot A's notes before it, slot B's from
// it. A request by parameter, by the editor or by a MIDI note, and a host that jumps meanwhile.
TEST (PatternSlots, ASwitchLandsOnTheBarLineForAnyBlockSize)
{
    juce::MemoryBlock state;
    {
        Rig rig;
        fillSlot (rig.processor, 1, 6, 31, 1);   // B: a bar of another genre
        rig.processor.selectSlot (0);
        settle();
        setParameter (rig.processor, "bars", 2.0f);
        rig.processor.regenerate();
        state = stateOf (rig.processor);
    }

    constexpr long bar = 96000, length = 4 * bar + bar / 2;
    struct Case
    {
        const char* name;
        long requestAt;           // the first block at or after this frame asks
        bool byNote;              // a note at this very frame, else the parameter
        bool atPatternEnd;
        long jumpAt = -1;         // the host jumps on to beat 10.5 here
        long lands;               // where slot B takes over
    };
    const Case cases[] {
        { "parameter in bar 2", 127000, false, false, -1, 2 * bar },
        { "parameter in bar 1", 50000, false, false, -1, bar },
        { "parameter, at the end of the 2-bar pattern", 50000, false, true, -1, 2 * bar },
        { "note mid-bar", 131111, true, false, -1, 2 * bar },
        { "note on the bar line", 2 * bar, true, false, -1, 2 * bar },
        { "note just after the bar line", 2 * bar + 7, true, false, -1, 3 * bar },
        { "the host jumps while it waits", 127000, false, false, 150000, 150000 + 36000 },
    };

    juce::MemoryBlock stateB;
    {
        KarvoGrovenProcessor p;
        p.setStateInformation (state.getData(), (int) state.getSize());
        p.selectSlot (1);
        settle();
        stateB = stateOf (p);
    }

    for (const int blockSize : { 64, 333, 512, 4096 })
    {
        // Each slot played alone, the host steady or jumping.
        std::map<bool, std::pair<NoteOns, NoteOns>> alone;
        for (const bool jumps : { false, true })
        {
            const auto beat = [jumps] (Rig&, long start, juce::MidiBuffer&) { return jumps && start >= 150000 ? 10.5 + (start - 150000) / 24000.0 : start / 24000.0; };
            alone[jumps] = { play (state, blockSize, length, beat), play (stateB, blockSize, length, beat) };
            ASSERT_NE (alone[jumps].first, alone[jumps].second);
        }

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + ", blocks of " + juce::String (blockSize));
            const auto beat = [&c] (long start)
            {
                return c.jumpAt >= 0 && start >= c.jumpAt ? 10.5 + (start - c.jumpAt) / 24000.0 : start / 24000.0;
            };
            const auto& [a, b] = alone[c.jumpAt >= 0];

            bool asked = false;
            const auto switched = play (state, blockSize, length, [&] (Rig& rig, long start, juce::MidiBuffer& midi)
            {
                rig.processor.setSlotSwitchAtPatternEnd (c.atPatternEnd);
                if (! asked && start + blockSize > c.requestAt)
                {
                    if (c.byNote)
                    {
                        midi.addEvent (juce::MidiMessage::noteOn (16, 25, (juce::uint8) 100), (int) (c.requestAt - start));
                        asked = true;
                    }
                    else if (start >= c.requestAt)
                    {
                        rig.processor.selectSlot (1);
                        asked = true;
                    }
                }
                return beat (start);
            });
            expectSpliced (switched, a, b, c.lands);
        }
    }
}

// Stopped, with no host position: a slot's note switches at once, there and back, and the
// "slot" parameter, which the note does not move, asks for nothing.
TEST (PatternSlots, NotesSwitchAtOnceWhileStopped)
{
    Rig rig;
    const auto block = [&rig] (int slot)
    {
        rig.midi.clear();
        if (slot >= 0)
            rig.midi.addEvent (juce::MidiMessage::noteOn (16, 24 + slot, (juce::uint8) 100), 0);
        rig.buffer.setSize (2, 256, false, false, true);
        rig.processor.processBlock (rig.buffer, rig.midi);
        settle (40);
    };
    block (1);
    block (-1);
    EXPECT_EQ (rig.processor.getActiveSlot(), 1);
    setParameter (rig.processor, "genre", 6.0f);
    block (-1);
    block (0);
    block (-1);
    EXPECT_EQ (rig.processor.getActiveSlot(), 0);
    EXPECT_EQ (rig.processor.currentGrooveSettings().genreIndex, 0);
    EXPECT_EQ (rig.processor.getSlotContent (1)->groove.settings.genreIndex, 6);
    EXPECT_EQ ((int) rig.processor.getParameters().getRawParameterValue ("slot")->load(), 0);
}

// A host that asks for a slot and sets a groove parameter in the same breath (jalv does at start):
// the change goes to the slot in use when it comes, and what each slot holds matches the pattern
// the audio thread switches to, so the groove after a switch is the same whether or not the
// message thread has caught up yet. Once the slot left held the new settings but kept its old
// pattern, and turned into the other slot a moment after a switch back to it.
TEST (PatternSlots, AParameterChangeWithASwitchStaysWithItsSlot)
{
    const auto playAfterSwitch = [] (bool messageThreadKeepsUp)
    {
        Rig rig;
        auto& p = rig.processor;
        auto* slot = p.getParameters().getParameter ("slot");
        slot->setValueNotifyingHost (slot->convertTo0to1 (1.0f));
        setParameter (p, "genre", 6.0f);
        settle (40);
        EXPECT_EQ (p.getActiveSlot(), 1);

        FakePlayHead head;
        p.setPlayHead (&head);
        NoteOns ons;
        for (long start = 0; start < 2 * 96000; start += 512)
        {
            rig.midi.clear();
            if (start == 0)
                rig.midi.addEvent (juce::MidiMessage::noteOn (16, 24, (juce::uint8) 100), 0);   // back to A
            head.ppq = start / 24000.0;
            rig.buffer.setSize (2, 512, false, false, true);
            p.processBlock (rig.buffer, rig.midi);
            for (const auto metadata : rig.midi)
                if (metadata.getMessage().isNoteOn() && metadata.getMessage().getChannel() == 10)
                    ons.emplace_back (start + metadata.samplePosition, metadata.getMessage().getNoteNumber());
            if (messageThreadKeepsUp)
                settle (1);
        }
        p.setPlayHead (nullptr);
        return ons;
    };
    EXPECT_EQ (playAfterSwitch (false), playAfterSwitch (true));
}

// Song mode plays the song as its assembled pattern would play, the transport's bar picking the
// part: for any block size, from the top, across host jumps (on, back, over the song's end) and
// from the stand-alone's Play, in a song with more hits than the player keeps sorted. The
// reference plays the same pattern as an ordinary groove, its lanes in reverse, which the player
// can only search whole.
TEST (PatternSlots, TheSongPlaysWhereTheTransportIs)
{
    juce::MemoryBlock state;
    GroovePattern reference;
    {
        Rig rig;
        auto& p = rig.processor;
        fillSlot (p, 1, 6, 31, 1);
        p.selectSlot (0);
        settle();
        setParameter (p, "bars", 2.0f);
        setParameter (p, "density", 1.0f);
        p.regenerate();
        settle();
        std::string error;
        auto song = *song::parse ("A2 B1 A60 B3", error);
        song.fills = true;
        p.setSong (song);
        p.setSongMode (true);
        EXPECT_TRUE (p.getSongProblem().isEmpty()) << p.getSongProblem();
        juce::String why;
        const auto exported = p.songForExport (why);
        ASSERT_TRUE (exported.has_value()) << why;
        reference = exported->first;
        state = stateOf (p);
    }
    size_t hits = 0;
    for (auto& [voice, lane] : reference.hits)
    {
        hits += lane.size();
        std::reverse (lane.begin(), lane.end());
    }
    ASSERT_EQ (reference.bars, 128);
    ASSERT_GT (hits, 4096u);

    struct Case
    {
        const char* name;
        std::function<std::optional<double> (long)> beat;   // nothing: no host, the stand-alone plays
    };
    const Case cases[] {
        { "from the top", [] (long start) { return start / 24000.0; } },
        { "jumps on, over the end, back", [] (long start) -> std::optional<double>
          {
              if (start < 150000)
                  return start / 24000.0;
              if (start < 300000)
                  return 402.0 + (start - 150000) / 24000.0;   // bar 100.5
              if (start < 420000)
                  return 4.0 * 127 + 3.0 + (start - 300000) / 24000.0;   // the last beat, then the song again
              return 6.0 + (start - 420000) / 24000.0;
          } },
        { "stand-alone Play", [] (long) { return std::optional<double>(); } },
    };

    const auto run = [] (Rig& rig, int blockSize, const Case& c, bool settleAsHosts)
    {
        FakePlayHead head;
        rig.processor.setPlayHead (&head);
        if (! c.beat (0))
        {
            head.hasPosition = false;
            rig.processor.startTransport();
        }
        NoteOns ons;
        for (long start = 0; start < 520000; start += blockSize)
        {
            rig.midi.clear();
            head.ppq = c.beat (start);
            rig.buffer.setSize (2, blockSize, false, false, true);
            rig.processor.processBlock (rig.buffer, rig.midi);
            for (const auto metadata : rig.midi)
                if (const auto message = metadata.getMessage(); message.isNoteOn() && message.getChannel() == 10)
                    ons.emplace_back (start + metadata.samplePosition, message.getNoteNumber());
            if (settleAsHosts && (start + blockSize) / 4096 != start / 4096)
                settle (1);
        }
        rig.processor.stopTransport();
        rig.processor.setPlayHead (nullptr);
        std::sort (ons.begin(), ons.end());
        return ons;
    };

    for (const int blockSize : { 64, 333, 4096 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + ", blocks of " + juce::String (blockSize));
            Rig played;
            played.processor.setStateInformation (state.getData(), (int) state.getSize());
            settle();
            ASSERT_TRUE (played.processor.isSongMode());
            ASSERT_TRUE (played.processor.getSong().fills);

            Rig alone;
            alone.processor.publishPattern (reference);
            const auto expected = run (alone, blockSize, c, false);
            ASSERT_GT (expected.size(), 200u);
            EXPECT_EQ (run (played, blockSize, c, true), expected);
        }
}

// While the song plays, each slot's mutes hold in that slot's parts, as they are set: a voice
// muted in B is silent in B's parts (it still goes out as MIDI) and sounds in A's. The slot shown
// can change while the song plays, at once, and the song plays on; the song knows where it is.
TEST (PatternSlots, EachSlotsMutesHoldInItsPartsOfTheSong)
{
    Rig rig;
    auto& p = rig.processor;
    fillSlot (p, 1, 0, 5, 1);
    for (int v = 0; v < numDrumElements; ++v)
        p.setMuted (toElement (v), true);
    p.selectSlot (0);
    settle();
    setParameter (p, "bars", 1.0f);
    p.regenerate();
    settle();
    std::string error;
    p.setSong (*song::parse ("A1 B1", error));
    p.setSongMode (true);

    FakePlayHead head;
    p.setPlayHead (&head);
    constexpr long bar = 96000;
    std::array<float, 2> loudest {};
    std::array<int, 2> notes {};
    for (long start = 0; start < 2 * bar; start += 512)
    {
        head.ppq = start / 24000.0;
        rig.midi.clear();
        rig.buffer.setSize (2, 512, false, false, true);
        p.processBlock (rig.buffer, rig.midi);
        const int part = (int) (start / bar);
        if (start % bar >= bar / 4 && start % bar < bar - 6000)   // clear of the (tuned, longer) tails before and hits pulled early after
            loudest[(size_t) part] = std::max (loudest[(size_t) part], rig.buffer.getMagnitude (0, 512));
        for (const auto metadata : rig.midi)
            notes[(size_t) part] += metadata.getMessage().isNoteOn() ? 1 : 0;
        if (start == bar + 512 * 10)
        {
            settle (20);
            EXPECT_TRUE (p.isSongSounding());
            ASSERT_TRUE (p.getSongPlace().has_value());
            EXPECT_EQ (p.getSongPlace()->part, 1);
            EXPECT_EQ (p.getSongPlace()->slot, 1);
            p.selectSlot (1);   // shown and edited now; the song plays on
            settle (20);
            EXPECT_EQ (p.getActiveSlot(), 1);
        }
    }
    p.setPlayHead (nullptr);
    EXPECT_GT (loudest[0], 0.1f) << "A sounds";
    EXPECT_EQ (loudest[1], 0.0f) << "B's muted voices stay silent in B's part";
    EXPECT_GT (notes[1], 4) << "and still go out as MIDI";
}
