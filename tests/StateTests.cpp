/*
 * Drives whole processors through their saved state: set one up, save it to bytes, restore those
 * bytes into another, and compare parameters, patterns, mixes and samples. Other tests build the
 * bytes by hand to feed in damaged, foreign or out-of-range content. Many set the target to
 * something else before restoring, because only then can a value that was reset be told from one
 * that was left alone. The helpers wrap text in the binary layout that the first test pins down.
 */
#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
// Takes the value in the parameter's own units, such as 61.3 for swing, and normalises it to the 0
// to 1 that the host call expects. The id must exist, since the looked-up pointer is used
// unchecked.
void setRaw (KarvoGrovenProcessor& p, const char* id, float value)
{
    auto* parameter = p.getParameters().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

juce::MemoryBlock saved (KarvoGrovenProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Lists the values in the processor's parameter order, so two instances can be compared position
// by position. Every parameter has to be a ranged one, or the cast gives null and the dereference
// crashes.
std::vector<float> rawValues (KarvoGrovenProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters().processor.getParameters())
        values.push_back (dynamic_cast<juce::RangedAudioParameter*> (parameter)->convertFrom0to1 (parameter->getValue()));
    return values;
}

// The wrapper bytes around a piece of text: magic, declared length, text, zero.
// The same around raw bytes, which need not be valid UTF-8.
juce::MemoryBlock wrapBytes (const std::string& bytes)
{
    juce::MemoryOutputStream out;
    // Integers are written little-endian, so this one comes out as the characters VC2! that the
    // layout test looks for. With the length field and the closing zero, the wrapper adds 4 + 4 +
    // 1 = 9 bytes to the text.
    out.writeInt (0x21324356);
    out.writeInt ((int) bytes.size());
    out.write (bytes.data(), bytes.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// A declared length may be passed to make the header disagree with the text. Left out, it is the
// UTF-8 byte count, which is not the character count once a path or name has accents.
juce::MemoryBlock wrap (const juce::String& text, std::optional<juce::int32> declaredLength = std::nullopt)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (declaredLength.value_or ((juce::int32) text.getNumBytesAsUTF8()));
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace

TEST (State, SavedBytesHaveTheWrapperLayoutAndAreStable)
{
    KarvoGrovenProcessor p;
    p.getKitEngine().setVariation (DrumElement::Snare, 3);
    const auto bytes = saved (p);
    // The wrapper alone takes 9 bytes. Stopping here keeps the unsigned subtractions of 9 below
    // from wrapping round to a huge size.
    ASSERT_GT (bytes.getSize(), 9u);

    const auto* data = static_cast<const uint8_t*> (bytes.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) data, 4), "VC2!");
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (data + 4), bytes.getSize() - 9);
    EXPECT_EQ (data[bytes.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 ((const char*) data + 8, (int) bytes.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    int variationChildren = 0;
    for (auto* child : xml->getChildIterator())
        if (child->hasTagName ("elementVariations"))
            ++variationChildren;
    // There must be exactly one such child, and it comes last. A save that appended to a tree
    // already holding one would give two.
    EXPECT_EQ (variationChildren, 1);
    const auto* last = xml->getChildElement (xml->getNumChildElements() - 1);
    ASSERT_NE (last, nullptr);
    EXPECT_EQ (last->getTagName(), "elementVariations");
    EXPECT_EQ (last->getIntAttribute ("e1"), 3);
    // One attribute for each drum element, e0 to e19, written even for voices still on their first
    // variation; the snare set above is e1.
    EXPECT_EQ (last->getNumAttributes(), 20);

    // Also shows that saving does not alter the processor, for instance by leaving added children
    // in its live parameter tree.
    EXPECT_EQ (saved (p), bytes) << "saving twice gives identical bytes";
}

TEST (State, RestoreIntoAnotherInstance)
{
    KarvoGrovenProcessor source;
    setRaw (source, "genre", 19);
    setRaw (source, "seed", 4242);
    setRaw (source, "density", 0.85f);
    setRaw (source, "swing", 61.3f);
    setRaw (source, "looseness", 0.12f);
    setRaw (source, "bars", 8);
    setRaw (source, "kit", 2);
    setRaw (source, "outGain", -7.5f);
    setRaw (source, "kitPitch", -5);
    setRaw (source, "audioOn", 0);
    source.regenerate();
    // The remainder gives 0, 1, 2, 3, 4, 0 and so on, so neighbouring voices differ and a restore
    // shifted by one voice would be noticed.
    for (int i = 0; i < numDrumElements; ++i)
        source.getKitEngine().setVariation (toElement (i), i % 5);

    KarvoGrovenProcessor target;
    const auto bytes = saved (source);
    // Taken after the target is built, so regenerations done by its constructor are not counted as
    // the restore's.
    const int before = target.getRegenerationCount();
    target.setStateInformation (bytes.getData(), (int) bytes.getSize());

    EXPECT_EQ (rawValues (target), rawValues (source));
    for (int i = 0; i < numDrumElements; ++i)
        EXPECT_EQ (target.getKitEngine().getVariation (toElement (i)), i % 5) << i;
    EXPECT_GT (target.getRegenerationCount(), before) << "a restore regenerates at once";
    // The pattern itself is not compared with a stored copy: the target has to arrive at the same
    // one from the restored settings. Genre index 19 must then carry the name Latin Trap.
    EXPECT_EQ (target.copyCurrentPattern(), source.copyCurrentPattern());
    EXPECT_EQ (target.copyCurrentPattern().genre, "Latin Trap");
}

TEST (State, CorruptBytesRestoreNothingAndStillRegenerate)
{
    const juce::String good = R"(<?xml version="1.0" encoding="UTF-8"?><PARAMETERS><PARAM id="seed" value="77"/></PARAMETERS>)";
    const auto valid = wrap (good);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };

    auto wrongMagic = valid;
    static_cast<uint8_t*> (wrongMagic.getData())[0] ^= 0xff;
    // Eight bytes are the whole header with no text after it, the longest block that still has
    // nothing to parse.
    juce::MemoryBlock shortBlock (valid.getData(), 8);
    // Cutting 30 bytes takes the closing zero and 29 characters of text: the 13 of the closing
    // root tag and the last 16 of the PARAM element, which now ends at id="se. The header still
    // declares the full length.
    juce::MemoryBlock truncated (valid.getData(), valid.getSize() - 30);

    // Several of these hold a readable seed of 77, so a reader that kept what it could before the
    // damage would change the parameters and fail. The case with zero bytes passes an explicit
    // length because a std::string built from a plain literal stops at the first zero. In the case
    // with a comment and text, the loose text is what gets it refused; comments are accepted.
    const std::vector<Case> cases {
        { "empty", {} },
        { "short", juce::MemoryBlock (valid.getData(), 5) },
        { "magic and length only", shortBlock },
        { "wrong magic", wrongMagic },
        { "zero length", wrap (good, 0) },
        { "negative length", wrap (good, -5) },
        { "truncated xml", truncated },
        { "not xml", wrap ("this is not xml at all") },
        { "wrong root", wrap (R"(<?xml version="1.0"?><SETTINGS><PARAM id="seed" value="77"/></SETTINGS>)") },
        { "random bytes", juce::MemoryBlock ("\x56\x43\x32\x21\xff\xff\xff\x7f\x01\x02", 10) },
        // Found by fuzzing: the framework's XML parser read past malformed UTF-8.
        { "malformed utf-8", wrapBytes ("<?xml version=\"1.0\"?><PARAMETERS><PARAM id=\"seed\" value=\"77\"/><e a=\"\xf0\x9f\"/></PARAMETERS>") },
        // Found by fuzzing: text cut short by a zero byte made the framework's parser loop for ever.
        { "zero inside the text", wrapBytes (std::string ("<?xml version=\"1.0\"?><PARAMETERS><P A=\"1\"/><?x a=\"1\"?>\x02\0\0<PARAM id=\"seed\" value=\"77\"/></PARAMETERS>", 98)) },
        { "comment and text", wrapBytes ("<?xml version=\"1.0\"?><PARAMETERS><!-- note --><PARAM id=\"seed\" value=\"77\"/>text</PARAMETERS>") },
        { "truncated utf-8 at the end", wrapBytes ("<?xml version=\"1.0\"?><PARAMETERS><PARAM id=\"seed\" value=\"77\"/></PARAMETERS>\xe2\x82") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KarvoGrovenProcessor p;
        // A variation other than the first, so a restore that reset the variations before finding
        // the bytes unusable would show.
        p.getKitEngine().setVariation (DrumElement::Kick, 2);
        const auto before = rawValues (p);
        const int regenerations = p.getRegenerationCount();
        p.setStateInformation (c.bytes.getData(), (int) c.bytes.getSize());
        EXPECT_EQ (rawValues (p), before);
        EXPECT_EQ (p.getKitEngine().getVariation (DrumElement::Kick), 2);
        // Exactly one regeneration, even for an empty block: a failed restore still rebuilds the
        // groove, from the settings that were there before.
        EXPECT_EQ (p.getRegenerationCount(), regenerations + 1);
    }

    // An oversized declared length reads only what is there; the text is still whole.
    KarvoGrovenProcessor p;
    // Declares 1073741824 bytes where the block holds little more than a hundred. The reader has
    // to cap the length at what the block contains.
    const auto oversized = wrap (good, 1 << 30);
    p.setStateInformation (oversized.getData(), (int) oversized.getSize());
    EXPECT_EQ (p.currentGrooveSettings().seed, 77);
    // No expectation follows, since returning at all is the test: a null pointer must not be read,
    // whatever size comes with it.
    p.setStateInformation (nullptr, 100);
}

TEST (State, VariationAttributesAreReadForgivingly)
{
    KarvoGrovenProcessor p;
    // Starts every voice on 1, so that a kept choice (1) differs from one that was reset (0).
    for (int i = 0; i < numDrumElements; ++i)
        p.getKitEngine().setVariation (toElement (i), 1);

    // No elementVariations child: the choices stay as they were.
    const auto withoutChild = wrap (R"(<?xml version="1.0" encoding="UTF-8"?><PARAMETERS><PARAM id="bars" value="5"/></PARAMETERS>)");
    p.setStateInformation (withoutChild.getData(), (int) withoutChild.getSize());
    EXPECT_EQ (p.currentGrooveSettings().bars, 5);
    EXPECT_EQ (p.getKitEngine().getVariation (DrumElement::Rim), 1);

    // The root tag is in lower case here and is still accepted, unlike the wrong root name in the
    // corrupt cases.
    const auto odd = wrap (R"(<?xml version="1.0" encoding="UTF-8"?><parameters><elementVariations e0="2" e3="7" e5="-2" e6="abc" e7="3.9" e8="" e18="4"/></parameters>)");
    p.setStateInformation (odd.getData(), (int) odd.getSize());

    // 7 clamps to the highest variation, 4, and -2 to 0; 3.9 loses its fraction and gives 3; abc
    // gives 0. Voices 1 and 19 have no attribute and drop from 1 to 0: once the child is present,
    // a missing attribute means the first variation, not no change.
    const std::vector<std::pair<int, int>> expected { { 0, 2 }, { 3, 4 }, { 5, 0 }, { 6, 0 }, { 7, 3 }, { 8, 0 }, { 18, 4 }, { 19, 0 }, { 1, 0 } };
    for (const auto& [voice, variation] : expected)
        EXPECT_EQ (p.getKitEngine().getVariation (toElement (voice)), variation) << "e" << voice;
}

namespace
{
juce::MemoryBlock fixture (const char* name)
{
    juce::MemoryBlock block;
    // The result of the load is not checked here. A missing file leaves the block empty, which the
    // caller catches with its size assertion.
    juce::File (KARVO_SOURCE_DIR).getChildFile ("tests/fixtures").getChildFile (name).loadFileAsData (block);
    return block;
}
} // namespace

// States saved by earlier builds restore exactly as they did: parameters and variations, and the
// parts those states never held (morph, mutes, user samples) stay as they are.
TEST (State, EarlierStatesRestoreAsBefore)
{
    testing_helpers::TempFolder temp;
    testing_helpers::writeConstantWav (temp / "mine.wav", 100, 0.5f);

    for (const char* name : { "state-earlier-default.bin", "state-earlier-dubstep.bin" })
    {
        SCOPED_TRACE (name);
        const auto bytes = fixture (name);
        ASSERT_GT (bytes.getSize(), 100u);

        KarvoGrovenProcessor p;
        // Everything set from here to the restore is away from its default. The kit choice,
        // switching mode, note map and output routing must fall back to their defaults, while the
        // morph, the mute and the user sample must survive, so the two groups need opposite checks
        // below.
        p.setMorphPosition (0.2f, 0.9f);
        p.setMuted (DrumElement::Snare, true);
        ASSERT_TRUE (p.loadUserSample (DrumElement::Rim, temp / "mine.wav"));
        p.setKitChoice ("Dubstep");
        p.setSwitchAtOnce (true);
        p.setMidiNote (DrumElement::Kick, 35);
        p.setOutputBus (DrumElement::Snare, 2);
        p.setStateInformation (bytes.getData(), (int) bytes.getSize());

        EXPECT_EQ (p.getOutputBus (DrumElement::Snare), 0) << "every voice on the main output, as then";
        EXPECT_FALSE (p.getSwitchAtOnce()) << "changes land on the next bar, the default";
        EXPECT_EQ (p.getNoteMap(), NoteMap()) << "the default note map";

        EXPECT_EQ (p.getKitChoice(), "") << "from before the kit menu: the genre's kit plays, as then";

        // For the dubstep file the right-hand side is already true, so only the default file is
        // required to leave the morph active.
        EXPECT_TRUE (p.isMorphActive() || juce::String (name).contains ("dubstep")) << "a genre change ends the morph, as before";
        EXPECT_TRUE (p.isMuted (DrumElement::Snare));
        EXPECT_TRUE (p.getKitEngine().hasUserSample (DrumElement::Rim));
        EXPECT_TRUE (p.getMissingUserSamples().isEmpty());

        if (juce::String (name).contains ("dubstep"))
        {
            const auto settings = p.currentGrooveSettings();
            EXPECT_EQ (settings.genreIndex, 6);
            EXPECT_EQ (settings.seed, 4242);
            EXPECT_EQ (settings.bars, 4);
            EXPECT_NEAR (settings.density, 0.8f, 1.0e-6f);
            EXPECT_EQ (p.getKitEngine().getVariation (DrumElement::Kick), 2);
            EXPECT_EQ (p.getKitEngine().getVariation (DrumElement::Clap), 1);
            EXPECT_EQ (p.getParameters().getRawParameterValue ("outGain")->load(), -6.0f);
        }
    }
}

// A reopened project plays what was left: morph, mutes and user samples come back.
TEST (State, MorphMutesAndUserSamplesRoundTrip)
{
    testing_helpers::TempFolder temp;
    testing_helpers::writeConstantWav (temp / "kick one.wav", 300, 0.7f);

    KarvoGrovenProcessor source;
    source.setMorphPosition (0.25f, 0.8f);
    source.regenerate();
    source.setMuted (DrumElement::Kick, true);
    source.setMuted (DrumElement::Shaker, true);
    ASSERT_TRUE (source.loadUserSample (DrumElement::Clap, temp / "kick one.wav"));
    const auto bytes = saved (source);

    KarvoGrovenProcessor target;
    // The source's snare is not muted, so the restore has to clear this mute as well as set the
    // two saved ones. The loop over all voices below checks both directions.
    target.setMuted (DrumElement::Snare, true);
    target.setStateInformation (bytes.getData(), (int) bytes.getSize());

    EXPECT_TRUE (target.isMorphActive());
    EXPECT_EQ (target.getMorphX(), 0.25f);
    EXPECT_EQ (target.getMorphY(), 0.8f);
    EXPECT_EQ (target.copyCurrentPattern(), source.copyCurrentPattern());
    for (int i = 0; i < numDrumElements; ++i)
        EXPECT_EQ (target.isMuted (toElement (i)), source.isMuted (toElement (i))) << i;
    EXPECT_EQ (target.getUserSamplePath (DrumElement::Clap), (temp / "kick one.wav").getFullPathName());
    ASSERT_TRUE (target.getKitEngine().hasUserSample (DrumElement::Clap));
    // 300 is the number of samples written to the file above, so the audio was loaded again from
    // the path and not merely its name kept.
    EXPECT_EQ (target.getKitEngine().sampleFor (DrumElement::Clap)->getLength(), 300);
    EXPECT_EQ (saved (target), bytes) << "saved again, the same bytes";

    // A state without user samples removes the ones loaded now.
    KarvoGrovenProcessor plain;
    // A state saved by the present code switches these parts off when they are unused. The earlier
    // fixtures, which never held them, leave them alone instead.
    const auto plainBytes = saved (plain);
    target.setStateInformation (plainBytes.getData(), (int) plainBytes.getSize());
    EXPECT_FALSE (target.getKitEngine().hasUserSample (DrumElement::Clap));
    EXPECT_FALSE (target.isMorphActive());
    EXPECT_FALSE (target.isMuted (DrumElement::Kick));
}

// The morph's corners come back with a project (and in presets, which are states); a state from
// before they could be chosen, or naming no genre, leaves the corners the pad starts with. A corner
// plays its own genre.
TEST (State, MorphCornersRoundTripAndOlderStatesKeepTheDefault)
{
    const auto& names = genreNames();
    // A name that is not in the list gives the list's size, one past the last valid index, so the
    // names below must match the genre list exactly.
    const auto indexOf = [&] (const char* name) { return (int) (std::find (names.begin(), names.end(), name) - names.begin()); };
    // Three sets: the defaults, four different genres, and one genre in all four corners, where a
    // lookup or save that assumes distinct corners would go wrong.
    const std::array<int, 4> sets[] { { defaultMorphCorners[0], defaultMorphCorners[1], defaultMorphCorners[2], defaultMorphCorners[3] },
                                      { indexOf ("Trap"), indexOf ("House"), indexOf ("Gqom"), indexOf ("Drum & Bass") },
                                      { indexOf ("Perreo"), indexOf ("Perreo"), indexOf ("Perreo"), indexOf ("Perreo") } };
    for (const auto& corners : sets)
    {
        SCOPED_TRACE (names[(size_t) corners[0]]);
        KarvoGrovenProcessor source;
        for (int c = 0; c < 4; ++c)
            source.setMorphCorner (c, corners[(size_t) c]);
        // The position 0, 0 puts the full weight on corner 0, which the comparison with a plain
        // groove below relies on.
        source.setMorphPosition (0.0f, 0.0f);
        source.regenerate();
        const auto bytes = saved (source);

        KarvoGrovenProcessor target;
        target.setStateInformation (bytes.getData(), (int) bytes.getSize());
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ (target.getMorphCorner (c), corners[(size_t) c]) << "corner " << c;
        EXPECT_EQ (target.copyCurrentPattern(), source.copyCurrentPattern());
        EXPECT_EQ (saved (target), bytes);

        // At the top-left corner the morph plays that corner's genre.
        auto alone = source.currentGrooveSettings();
        // Same seed, density and the rest, with only the morph turned off and the genre named
        // directly. Only the hits are compared, not the rest of the pattern.
        alone.morphActive = false;
        alone.genreIndex = corners[0];
        EXPECT_EQ (source.copyCurrentPattern().hits, regenerateGroove (alone).pattern.hits);
    }

    // Older (no corners) and odd (a name no genre has) states: the default corners.
    KarvoGrovenProcessor source;
    const auto fresh = saved (source);
    auto xml = KarvoGrovenProcessor::decodeState (fresh.getData(), (int) fresh.getSize());
    ASSERT_NE (xml, nullptr);
    auto* morph = xml->getChildByName ("morph");
    ASSERT_NE (morph, nullptr);
    // Three corners are removed and the fourth gets an unknown name, so one state covers both the
    // absent and the unreadable case.
    for (const auto* odd : { "corner0", "corner1", "corner3" })
        morph->removeAttribute (odd);
    morph->setAttribute ("corner2", "Polka");
    juce::MemoryBlock older;
    juce::AudioProcessor::copyXmlToBinary (*xml, older);

    KarvoGrovenProcessor target;
    // A restore that skipped the bad corners instead of resetting them would leave Trap in them.
    for (int c = 0; c < 4; ++c)
        target.setMorphCorner (c, indexOf ("Trap"));
    target.setStateInformation (older.getData(), (int) older.getSize());
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ (target.getMorphCorner (c), defaultMorphCorners[(size_t) c]) << "corner " << c;
    EXPECT_EQ (names[(size_t) defaultMorphCorners[3]], morphCornerGenres()[3]);
}

// Locks, step edits and the mix come back with a project, and a state without them (one saved
// by an earlier build) leaves none behind.
TEST (State, LocksEditsAndMixRoundTrip)
{
    KarvoGrovenProcessor source;
    source.setLaneLocked (DrumElement::Kick, true);
    // Copied by value before the edits. Its first hit supplies the step to toggle, so the edit
    // follows whatever the generator produced instead of a fixed step.
    const auto kick = source.copyCurrentPattern().hits.at (DrumElement::Kick);
    source.toggleStep (DrumElement::Kick, 0, kick.front().step);
    source.toggleStep (DrumElement::Closed_Hat, 1, 3);
    source.setStepVelocity (DrumElement::Closed_Hat, 1, 3, 17);
    source.setVoiceMix (DrumElement::Snare, { -4.5f, 0.3f });
    // The lower limit of the level together with a pan at the end of its range: the limits
    // themselves must come back unclamped and equal.
    source.setVoiceMix (DrumElement::Kick, { VoiceMix::minimumLevelDb, -1.0f });
    setRaw (source, "seed", 31337.0f);
    // The new seed changes the unlocked lanes, while the locked kick carries its pattern across.
    // The saved state must therefore hold the kick's own hits, as the seed alone can no longer
    // reproduce them.
    source.regenerate();
    source.toggleStep (DrumElement::Closed_Hat, 0, 2);   // an unlocked lane's edit since the last regeneration
    const auto bytes = saved (source);

    KarvoGrovenProcessor target;
    // The source leaves the clap's mix at its default, so the restore has to undo this one.
    target.setVoiceMix (DrumElement::Clap, { 3.0f, 1.0f });
    target.setStateInformation (bytes.getData(), (int) bytes.getSize());

    EXPECT_EQ (target.copyCurrentPattern(), source.copyCurrentPattern());
    EXPECT_EQ (target.getPatternEdits(), source.getPatternEdits());
    EXPECT_TRUE (target.isLaneLocked (DrumElement::Kick));
    EXPECT_TRUE (target.laneHasEdits (DrumElement::Closed_Hat));
    for (int i = 0; i < numDrumElements; ++i)
        EXPECT_EQ (target.getVoiceMix (toElement (i)), source.getVoiceMix (toElement (i))) << i;
    EXPECT_EQ (saved (target), bytes) << "saved again, the same bytes";

    // A regeneration after the restore treats the lanes as before it.
    setRaw (target, "seed", 5.0f);
    // The hat was edited but never locked, so regenerating discards its edits. The locked kick
    // keeps its own, which shows that the lock came back as well as the notes.
    target.regenerate();
    EXPECT_FALSE (target.laneHasEdits (DrumElement::Closed_Hat));
    EXPECT_TRUE (target.laneHasEdits (DrumElement::Kick));

    const auto earlier = fixture ("state-earlier-default.bin");
    // Unlike mutes and user samples, edits and mix do not stay when a state lacks them: they are
    // cleared.
    target.setStateInformation (earlier.getData(), (int) earlier.getSize());
    EXPECT_TRUE (target.getPatternEdits().isEmpty());
    for (int i = 0; i < numDrumElements; ++i)
        EXPECT_EQ (target.getVoiceMix (toElement (i)), VoiceMix {}) << i;
}

// Whatever a state's edits and mix say, what comes back is in range and bounded.
TEST (State, EditsAndMixAreReadForgivingly)
{
    // A hit is seven numbers: bar, step, velocity, offset in milliseconds, note, choked and flam
    // index. The third hit of the first case thus asks for velocity 300, an offset of 5000 ms and
    // note 900. A step is a cell and a velocity. Voice 20 is one past the last lane, and 20000
    // hits are far above the 4096 a lane may keep.
    const std::vector<std::pair<const char*, juce::String>> cases {
        { "bad numbers", R"(<lane voice="0" locked="1" kept="1" bars="2" hits="0 0 100 nan 36 0 0;1e999 0 1 1 1 0 0;0 0 300 5e3 900 1 99" steps="3 500;x 1;-4 9;99999 1"/>)" },
        { "bad voice", R"(<lane voice="20" locked="1"/><lane voice="-1" locked="1"/><lane voice="1e9" locked="1"/>)" },
        { "huge bars", R"(<lane voice="1" kept="1" bars="100000" hits="99999 0 100 0 36 0 0"/>)" },
        { "many hits", "<lane voice=\"2\" kept=\"1\" bars=\"1\" hits=\"" + juce::String::repeatedString ("0 1 90 0 39 0 0;", 20000) + "\"/>" },
    };

    for (const auto& [name, lanes] : cases)
    {
        SCOPED_TRACE (name);
        const auto bytes = wrap ("<PARAMETERS><mix e0=\"1e30 -7\" e1=\"nan 0\" e2=\"-3\"/><edits>" + lanes + "</edits></PARAMETERS>");
        KarvoGrovenProcessor p;
        p.setStateInformation (bytes.getData(), (int) bytes.getSize());

        // Both of the kick's numbers are finite, so 1e30 clamps to the highest level and -7 to a
        // pan of -1. A level of nan, or a record with one number instead of two, makes the whole
        // entry fall back to the default mix.
        EXPECT_EQ (p.getVoiceMix (DrumElement::Kick), (VoiceMix { VoiceMix::maximumLevelDb, -1.0f }));
        EXPECT_EQ (p.getVoiceMix (DrumElement::Snare), VoiceMix {});
        EXPECT_EQ (p.getVoiceMix (DrumElement::Clap), VoiceMix {});
        // Checks limits, not exact results: a bad hit or step may be dropped or clamped, and a
        // lane left empty passes.
        for (const auto& lane : p.getPatternEdits().lanes)
        {
            EXPECT_LE (lane.keptHits.size(), 4096u);
            EXPECT_LE (lane.keptBars, PatternEdits::maximumBars);
            for (const auto& hit : lane.keptHits)
            {
                EXPECT_TRUE (hit.velocity >= 1 && hit.velocity <= 127 && hit.note >= 0 && hit.note <= 127);
                EXPECT_TRUE (hit.bar >= 0 && hit.bar < lane.keptBars && hit.step >= 0 && hit.step < 16);
                EXPECT_LE (std::abs (hit.offsetMs), 1000.0);
            }
            for (const auto& [cell, velocity] : lane.steps)
                EXPECT_TRUE (cell >= 0 && cell < PatternEdits::maximumBars * 16 && velocity >= 0 && velocity <= 127);
        }
        // A kept lane can have more bars than the groove, so the finished pattern is checked too:
        // no hit may lie beyond its last bar.
        const auto pattern = p.copyCurrentPattern();
        for (const auto& [voice, hits] : pattern.hits)
            for (const auto& hit : hits)
                EXPECT_LT (hit.bar, pattern.bars);
    }
}

TEST (State, MissingUserSamplesAreReportedAndKept)
{
    const juce::String path = "/nowhere/at/all/clap.wav";
    const auto bytes = wrap ("<PARAMETERS><userSamples e2=\"" + path + "\"/></PARAMETERS>");
    KarvoGrovenProcessor p;
    // A sample file that can't be found does not make the restore fail; it still counts as one.
    const int restores = p.getRestoreCount();
    p.setStateInformation (bytes.getData(), (int) bytes.getSize());

    EXPECT_EQ (p.getRestoreCount(), restores + 1);
    ASSERT_EQ (p.getMissingUserSamples().size(), 1);
    EXPECT_TRUE (p.getMissingUserSamples()[0].contains ("Clap"));
    EXPECT_TRUE (p.getMissingUserSamples()[0].contains (path));
    EXPECT_FALSE (p.getKitEngine().hasUserSample (DrumElement::Clap)) << "the kit's clap plays meanwhile";
    const auto again = saved (p);
    // Skips the 8 header bytes and leaves out the closing zero to search the XML alone. Without
    // the path in it, saving while the file is away would lose the user's choice for good.
    EXPECT_TRUE (juce::String::fromUTF8 ((const char*) again.getData() + 8, (int) again.getSize() - 9).contains (path))
        << "saving again keeps the sample's place";
}

// Valid XML as other tools write it is read; what could hang the framework's parser still is not.
TEST (State, PlainXmlVariantsAreAccepted)
{
    const std::vector<std::pair<const char*, std::string>> cases {
        { "no declaration", R"(<PARAMETERS><PARAM id="seed" value="77"/></PARAMETERS>)" },
        { "comments", R"(<?xml version="1.0"?><!-- saved by hand --><PARAMETERS><!-- seed --><PARAM id="seed" value="77"/></PARAMETERS><!-- end -->)" },
        { "byte-order mark", "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?><PARAMETERS><PARAM id=\"seed\" value=\"77\"/></PARAMETERS>" },
        { "spaces and line breaks", "\n  <PARAMETERS>\r\n  <PARAM id=\"seed\" value=\" 77 \"/>\n</PARAMETERS>\n" },
    };

    for (const auto& [name, text] : cases)
    {
        SCOPED_TRACE (name);
        KarvoGrovenProcessor p;
        const auto bytes = wrapBytes (text);
        p.setStateInformation (bytes.getData(), (int) bytes.getSize());
        // The last case has spaces inside the value as well as between the elements, and " 77 "
        // still reads as 77.
        EXPECT_EQ (p.currentGrooveSettings().seed, 77);
    }

    for (const std::string& bad : { std::string ("<PARAMETERS><!-- a -- b --><PARAM id=\"seed\" value=\"77\"/></PARAMETERS>"),
                                   std::string ("<PARAMETERS><!-- never closed <PARAM id=\"seed\" value=\"77\"/></PARAMETERS>") })
    {
        KarvoGrovenProcessor p;
        const auto bytes = wrapBytes (bad);
        p.setStateInformation (bytes.getData(), (int) bytes.getSize());
        // 1 is the seed of an untouched processor, so the 77 in the text was not taken up even
        // though its element is well formed.
        EXPECT_EQ (p.currentGrooveSettings().seed, 1) << bad;
    }
}

// Numbers are read by a parser that cannot overflow. Found by fuzzing under the sanitizers: an
// exponent of 80 digits overflowed the framework's integer arithmetic while parameters restored.
TEST (State, NumbersAreReadStrictly)
{
    // Infinity, nan, hexadecimal and trailing letters are refused outright, not read as far as
    // they go. A value too small for a double, such as -1e-99999, is refused too and not rounded
    // to zero.
    const struct
    {
        const char* value;
        int bars;   // what the Bars parameter then holds (2 when the value is refused)
    } cases[] {
        { "5", 5 }, { " 6 ", 6 }, { "+3", 3 }, { "7.0", 7 }, { "4e0", 4 },
        { "1.888E88888888888888888888888888888888888888888888888888888888888888888888888888888", 2 },
        { "1e309", 2 }, { "-1e-99999", 2 }, { "nan", 2 }, { "inf", 2 }, { "0x10", 2 }, { "5abc", 2 }, { "", 2 },
    };

    // Any tag: the parameter tree takes a child with the parameter's id whatever its name.
    for (const char* tag : { "PARAM", "PRAAM" })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (tag) + " " + c.value);
            KarvoGrovenProcessor p;
            // A refused value gives 2 and not this 3, so a refusal does not simply leave the
            // parameter where it was.
            setRaw (p, "bars", 3);
            const auto bytes = wrap (juce::String ("<PARAMETERS><") + tag + " id=\"bars\" value=\"" + c.value + "\"/></PARAMETERS>");
            p.setStateInformation (bytes.getData(), (int) bytes.getSize());
            EXPECT_EQ (p.currentGrooveSettings().bars, c.bars);
        }

    KarvoGrovenProcessor p;
    const auto huge = wrap (R"(<PARAMETERS><elementVariations e0="99999999999999999999999999" e1="-99999999999999999999999" e2="1e999"/>)"
                            R"(<mutes e3="99999999999999999999"/><morph active="1" x="1e400" y="-7"/></PARAMETERS>)");
    p.setStateInformation (huge.getData(), (int) huge.getSize());
    // An integer of 26 digits is still a finite double, so it clamps: e0 to 4, and the negative e1
    // to 0. 1e999 fits no double and falls back to 0. Clamping before converting to int matters,
    // because converting an out-of-range double is undefined behaviour.
    EXPECT_EQ (p.getKitEngine().getVariation (DrumElement::Kick), 4);
    EXPECT_EQ (p.getKitEngine().getVariation (DrumElement::Snare), 0);
    EXPECT_EQ (p.getKitEngine().getVariation (DrumElement::Clap), 0);
    EXPECT_TRUE (p.isMuted (DrumElement::Rim));
    // 1e400 is refused, so x takes its fallback of 0.5, the middle of the pad, while -7 is a valid
    // number and clamps to the edge at 0.
    EXPECT_EQ (p.getMorphX(), 0.5f);
    EXPECT_EQ (p.getMorphY(), 0.0f);
}
