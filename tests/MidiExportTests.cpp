/*
 * Tests the exports of a drum pattern: MIDI files built in memory, the writers that put bytes or
 * audio on disk, and the names the results get. The MIDI tests fill a GroovePattern by hand or
 * through regenerateGroove, build the full kit or one voice, and compare raw bytes or parse the
 * block back with JUCE. Ticks count 480 to a quarter note, so a step is 120 and a bar 1920. The
 * disk tests work in fresh temporary folders and delete them at the end. Some change process-wide
 * state, HOME or the file-size limit, and must put it back before they check results.
 */
#include "MidiExport.h"
#include "OfflineRender.h"
#include "Regeneration.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace
{
// The defaults give a hit exactly on the grid that is not choked. Fields not set here keep the
// defaults of PatternHit.
PatternHit hitAt (int bar, int step, int velocity, double offsetMs = 0.0, bool choked = false)
{
    PatternHit hit;
    hit.bar = bar;
    hit.step = step;
    hit.velocity = velocity;
    hit.offsetMs = offsetMs;
    hit.choked = choked;
    return hit;
}

std::vector<uint8_t> bytesOf (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const uint8_t*> (block.getData());
    // Pointers cannot be vector elements here, so the braces pick the iterator-range constructor
    // and copy the block's bytes.
    return { data, data + block.getSize() };
}

// Track bytes after the 22-byte header and the fixed meta events, the end of the track included.
std::vector<uint8_t> noteBytes (const juce::MemoryBlock& block, size_t nameLength)
{
    const auto all = bytesOf (block);
    // The name event takes 4 bytes (delta, FF, 03, length) plus the name, the tempo event 7 and
    // the time signature 8. With the 11 characters of "Full Kit ()" the notes start at byte 52.
    // The block must be at least that long, and the name short enough for a one-byte length.
    const size_t start = 22 + 4 + nameLength + 7 + 8;
    return { all.begin() + (long) start, all.end() };
}

// The tick of the end-of-track event, which must be the track's last event; -1 when missing.
int endOfTrackTick (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream stream (bytes, false);
    juce::MidiFile file;
    // Timestamps stay in ticks after readFrom, as nothing converts them to seconds, so callers can
    // compare the result with tick counts directly.
    if (! file.readFrom (stream) || file.getNumTracks() != 1)
        return -1;

    const auto& track = *file.getTrack (0);
    // On an empty track the index is -1, for which JUCE returns a null pointer; the check below
    // turns that into -1 as well.
    const auto* last = track.getEventPointer (track.getNumEvents() - 1);
    return last != nullptr && last->message.isEndOfTrackMetaEvent() ? (int) last->message.getTimeStamp() : -1;
}

// One note as read back, with tick and length in MIDI ticks. A length of -1 means that no note-off
// was matched to the note.
struct ReadNote
{
    int tick, note, velocity, length;
};

// Returns the notes in track order and, on request, the track's name. The checks are EXPECT and
// not ASSERT because gtest allows ASSERT only in functions that return void.
std::vector<ReadNote> readNotes (const juce::MemoryBlock& bytes, juce::String* trackName = nullptr)
{
    juce::MemoryInputStream stream (bytes, false);
    juce::MidiFile file;
    EXPECT_TRUE (file.readFrom (stream));
    EXPECT_EQ (file.getTimeFormat(), 480);
    EXPECT_EQ (file.getNumTracks(), 1);

    // A copy, because updateMatchedPairs changes the sequence and the file hands out a const
    // track. The pairing fills noteOffObject, from which the lengths below are taken.
    juce::MidiMessageSequence track (*file.getTrack (0));
    track.updateMatchedPairs();
    std::vector<ReadNote> notes;

    for (int i = 0; i < track.getNumEvents(); ++i)
    {
        const auto* event = track.getEventPointer (i);
        if (event->message.isTrackNameEvent() && trackName != nullptr)
            *trackName = event->message.getTextFromTextMetaEvent();

        if (event->message.isNoteOnOrOff())
        {
            EXPECT_EQ (event->message.getChannel(), 10) << "drums play on General MIDI's percussion channel";
        }

        if (event->message.isNoteOn())
        {
            notes.push_back ({ (int) event->message.getTimeStamp(), event->message.getNoteNumber(), event->message.getVelocity(),
                               event->noteOffObject != nullptr ? (int) (event->noteOffObject->message.getTimeStamp() - event->message.getTimeStamp()) : -1 });
        }
    }
    return notes;
}
} // namespace

TEST (MidiExport, EmptyPatternHasOnlyTheMetaEvents)
{
    // The number of bars is left at its default, and the end delta of 1920 expected below depends
    // on that being one bar.
    GroovePattern pattern;
    pattern.genre = "Amapiano";
    pattern.tempo = 120.0;

    // The track length of 43 counts every event after it: 4 + 19 for the name, 7 for the tempo, 8
    // for the time signature and 5 for the end of the track, whose delta takes two bytes. A longer
    // genre name changes both the name's length byte and this sum.
    const std::vector<uint8_t> expected {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
        'M', 'T', 'r', 'k', 0, 0, 0, 43,
        0x00, 0xFF, 0x03, 19, 'F', 'u', 'l', 'l', ' ', 'K', 'i', 't', ' ', '(', 'A', 'm', 'a', 'p', 'i', 'a', 'n', 'o', ')',
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
        0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,
        0x8F, 0x00, 0xFF, 0x2F, 0x00,     // one bar later: delta 1920 as a variable-length quantity
    };
    EXPECT_EQ (bytesOf (buildFullKitMidi (pattern)), expected);

    const auto element = bytesOf (buildElementMidi (pattern, DrumElement::Open_Hat));
    // The name starts at byte 26, after the 22 header bytes and the 4 bytes that open the name
    // event, and "Open_Hat" fills 8 bytes up to 34.
    EXPECT_EQ (std::string (element.begin() + 26, element.begin() + 34), "Open_Hat");
    EXPECT_EQ (element.size(), 22u + 4 + 8 + 7 + 8 + 5) << "a voice without hits has no note events";
}

TEST (MidiExport, TempoMetaIsRoundedMicrosecondsPerQuarter)
{
    // The expected value is 60000000 / tempo, rounded: 174 BPM gives 344827.59, so 344828. The
    // field has three bytes, so 0.5 BPM, which would need 120000000, is held at the largest value
    // that fits.
    const std::vector<std::pair<double, uint32_t>> cases {
        { 120.0, 500000 }, { 113.0, 530973 }, { 174.0, 344828 }, { 96.0, 625000 },
        { 137.0, 437956 }, { 112.5, 533333 }, { 0.5, 0xffffff },
    };

    for (const auto& [tempo, micros] : cases)
    {
        SCOPED_TRACE (tempo);
        GroovePattern pattern;
        pattern.tempo = tempo;
        const auto bytes = bytesOf (buildFullKitMidi (pattern));
        const size_t at = 22 + 4 + 11 + 4;   // after the track name "Full Kit ()" and 00 FF 51 03
        // Checks that the offset really lands behind the tempo event's length byte. If the track
        // name or an earlier event changes size, the test stops here instead of comparing
        // unrelated bytes.
        ASSERT_EQ (bytes[at - 1], 0x03);
        EXPECT_EQ ((uint32_t) (bytes[at] << 16 | bytes[at + 1] << 8 | bytes[at + 2]), micros);
    }
}

TEST (MidiExport, TicksLengthsAndNotesReadBackThroughJuce)
{
    GroovePattern pattern;
    pattern.tempo = 120.0;
    pattern.genre = "Test";
    // Hits are given voice by voice, but the expected list below is in tick order across voices,
    // so this also checks that the export merges the lanes by time. At 120 BPM a millisecond is
    // 0.96 ticks: -3 ms rounds to -3 and is clamped, 12.5 ms is exactly 12.
    pattern.hits[DrumElement::Kick] = { hitAt (0, 0, 100, -3.0), hitAt (1, 3, 90, 12.5) };
    pattern.hits[DrumElement::Open_Hat] = { hitAt (0, 2, 80, 0.0, true), hitAt (0, 6, 300) };
    pattern.hits[DrumElement::Log_Drum] = { hitAt (0, 4, 0) };

    const auto notes = readNotes (buildFullKitMidi (pattern));
    ASSERT_EQ (notes.size(), 5u);

    struct Expected { int tick, note, velocity, length; };
    const std::vector<Expected> expected {
        { 0, 36, 100, 90 },      // negative offset clamps to tick 0
        { 240, 46, 80, 24 },     // choked open hat is short
        { 480, 43, 1, 90 },      // Log_Drum on a note of its own; velocity clamps up
        { 720, 46, 127, 90 },    // velocity clamps down
        { 2292, 36, 90, 90 },    // (16 + 3) * 120 + round (12.5 * 120 * 480 / 60000)
    };

    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (notes[i].tick, expected[i].tick);
        EXPECT_EQ (notes[i].note, expected[i].note);
        EXPECT_EQ (notes[i].velocity, expected[i].velocity);
        EXPECT_EQ (notes[i].length, expected[i].length);
    }

    juce::String name;
    const auto single = readNotes (buildElementMidi (pattern, DrumElement::Open_Hat), &name);
    EXPECT_EQ (name, "Open_Hat");
    ASSERT_EQ (single.size(), 2u);
    // In its own file the open hat is on note 60, while the full kit above has the same voice on
    // 46. A change to the kit's note numbers should therefore leave this check alone.
    EXPECT_EQ (single[0].note, 60);
    EXPECT_EQ (single[1].note, 60);
}

TEST (MidiExport, OffsetTermRoundsOnItsOwn)
{
    // At 125 BPM one millisecond is one tick.
    GroovePattern pattern;
    pattern.tempo = 125.0;
    // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3. The negative hit is the one
    // that tells the two ways of rounding apart: rounding the sum 957.5 would give 958, but the
    // grid tick 960 plus the rounded offset gives 957.
    pattern.hits[DrumElement::Snare] = { hitAt (0, 4, 100, 2.5), hitAt (0, 8, 100, -2.5) };
    const auto notes = readNotes (buildFullKitMidi (pattern));
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].tick, 480 + 3);
    EXPECT_EQ (notes[1].tick, 960 - 3);
}

TEST (MidiExport, NoteOffPrecedesNoteOnAtEqualTicksWithoutRunningStatus)
{
    // A hit 90 ticks after another of the same note: its note-on shares a tick with the earlier note-off.
    GroovePattern pattern;
    pattern.tempo = 125.0;
    // At 125 BPM the offsets are ticks too, so the three hits start at 0, 90 and 20000 although
    // all sit on step 0. The second note ends at 180, which leaves the delta of 19820 to the
    // third.
    pattern.hits[DrumElement::Rim] = { hitAt (0, 0, 100), hitAt (0, 0, 101, 90.0), hitAt (0, 0, 102, 20000.0) };

    const std::vector<uint8_t> expected {
        0x00, 0x99, 37, 100,
        0x5A, 0x89, 37, 0,      // off of the first at tick 90 ...
        0x00, 0x99, 37, 101,    // ... before the on at tick 90
        0x5A, 0x89, 37, 0,
        0x81, 0x9A, 0x6C, 0x99, 37, 102,   // delta 19820 as a variable-length quantity
        0x5A, 0x89, 37, 0,
        0x00, 0xFF, 0x2F, 0x00,            // the last note-off is past the bar's end: the track ends there
    };
    // Compared as raw bytes because a parsed file no longer shows whether a status byte was
    // repeated. The order at tick 90 matters to a player: a note-off that came after the new
    // note-on would silence the note just started.
    EXPECT_EQ (noteBytes (buildFullKitMidi (pattern), 11), expected);
}

TEST (MidiExport, TrackEndsAtThePatternsEndOrTheLastNoteOff)
{
    // 120 BPM: 480 ticks a beat, 1920 a bar; an offset of 10 ms is 9.6 ticks.
    struct Case
    {
        const char* name;
        int bars;
        std::vector<PatternHit> hits;
        bool wholeKit;
        int endTick;
    };

    // The end is the larger of bars * 1920 and the last note-off. A hit on step 15 starts at 1800
    // and ends at 1890, inside the bar; 40 ms later it starts at 1838 and ends at 1928, so the
    // track grows by 8 ticks. The late hit in bar 3, step 14 ends at 7540 and changes nothing.
    const std::vector<Case> cases {
        { "full kit, 1 bar", 1, { hitAt (0, 0, 100), hitAt (0, 15, 100) }, true, 1920 },
        { "one voice, 1 bar", 1, { hitAt (0, 0, 100), hitAt (0, 15, 100) }, false, 1920 },
        { "full kit, 4 bars, the last hit late", 4, { hitAt (0, 0, 100), hitAt (3, 14, 100, 10.0) }, true, 7680 },
        { "one voice, 4 bars, hits in the first bar only", 4, { hitAt (0, 4, 100) }, false, 7680 },
        { "full kit, 1 bar, the last note rings past the end", 1, { hitAt (0, 15, 100, 40.0) }, true, 1800 + 38 + 90 },
        { "one voice, 4 bars, the last note rings past the end", 4, { hitAt (3, 15, 100, 50.0) }, false, 7560 + 48 + 90 },
        { "full kit, 2 bars, no hits", 2, {}, true, 3840 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GroovePattern pattern;
        pattern.tempo = 120.0;
        pattern.bars = c.bars;
        pattern.hits[DrumElement::Snare] = c.hits;
        // The kick's note is over at tick 90, long before the first bar ends, so the expected ends
        // depend on the bars and the snare alone. In the one-voice cases the kick must not appear
        // in the file at all.
        pattern.hits[DrumElement::Kick] = { hitAt (0, 0, 90) };

        const auto bytes = c.wholeKit ? buildFullKitMidi (pattern) : buildElementMidi (pattern, DrumElement::Snare);
        EXPECT_EQ (endOfTrackTick (bytes), c.endTick);
    }
}

TEST (MidiExport, GeneratedPatternsRoundTrip)
{
    for (int genre : { 0, 2, 7, 29 })
    {
        GrooveSettings settings;
        settings.genreIndex = genre;
        settings.bars = 8;
        const auto pattern = regenerateGroove (settings).pattern;

        // Counted over every voice, so that each generated hit has to come back as one note-on: a
        // hit dropped or merged by the export shows up as a difference.
        size_t hitCount = 0;
        for (const auto& entry : pattern.hits)
            hitCount += entry.second.size();

        juce::String name;
        const auto bytes = buildFullKitMidi (pattern);
        const auto notes = readNotes (bytes, &name);
        EXPECT_EQ (notes.size(), hitCount);
        EXPECT_EQ (name, "Full Kit (" + juce::String (pattern.genre) + ")");

        // From the note-offs as written: a roll's notes overlap, so pairing them would hide the last.
        juce::MemoryInputStream stream (bytes, false);
        juce::MidiFile file;
        ASSERT_TRUE (file.readFrom (stream));
        int lastNoteOff = 0;
        for (const auto* event : *file.getTrack (0))
            if (event->message.isNoteOff())
                lastNoteOff = std::max (lastNoteOff, (int) event->message.getTimeStamp());
        // Eight bars are 15360 ticks. Generated hits may carry offsets, so a late note can ring
        // past that, and then the end of the track has to follow its note-off.
        EXPECT_EQ (endOfTrackTick (bytes), std::max (8 * 1920, lastNoteOff)) << "so a clip of it loops at eight bars";
    }
}

TEST (MidiExport, AtomicWriteReplacesOrLeavesTheTarget)
{
    // getNonexistentChildFile only picks an unused name and creates nothing. The first write below
    // therefore has to make this folder as well as "new" and "sub" inside it.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("karvo-midi", "");
    const auto target = folder.getChildFile ("new/sub/pattern.mid");
    juce::MemoryBlock bytes ("abc", 3);

    const auto written = writeFileAtomically (target, bytes);
    EXPECT_TRUE (written.written) << written.error;
    EXPECT_EQ (target.getSize(), 3);

    EXPECT_FALSE (writeFileAtomically (folder, bytes).written) << "a folder is never replaced";
    // An empty block counts as a failed write, and the three bytes written before must still be
    // there.
    EXPECT_FALSE (writeFileAtomically (target, {}).written);
    EXPECT_EQ (target.getSize(), 3) << "a failed write leaves the target as it was";
    folder.deleteRecursively();
}

TEST (MidiExport, AtomicWritesReportAFullDiskAndKeepTheOldFile)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("karvo-full", "");
    const auto target = folder.getChildFile ("MIX.wav");
    // Both channels point at the same samples. Even at one byte a sample, two channels of 300000
    // make 600000 bytes, far above the limit of 65536 set below, so the stream has to fail part
    // way.
    const std::vector<float> silence (300000, 0.0f);
    const float* const channels[] { silence.data(), silence.data() };

    // The lambdas capture by reference and run later in the loop, so target, channels and silence
    // must outlive this list.
    const std::vector<std::pair<const char*, std::function<ExportResult()>>> writers {
        { "bytes", [&] { return writeFileAtomically (target, juce::MemoryBlock (1024 * 1024, true)); } },
        { "wav stream", [&] { return writeWavFileAtomically (target, channels, 2, (int) silence.size(), 44100.0); } },
    };

    for (const auto& [name, write] : writers)
    {
        SCOPED_TRACE (name);
        // Each writer starts from a target that holds "old", written before the limit is lowered,
        // so the check at the end shows whether the failed write touched it.
        ASSERT_TRUE (writeFileAtomically (target, juce::MemoryBlock ("old", 3)).written);

        // A file-size limit makes writes fail part way, as a full disk does.
        rlimit previous {};
        ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
        // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write call returns an error instead, and that is the path under test.
        const auto previousHandler = signal (SIGXFSZ, SIG_IGN);
        rlimit small = previous;
        // Only the soft limit is lowered. A process without privileges could not raise the hard
        // limit again, and the restore below would fail.
        small.rlim_cur = 64 * 1024;
        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);

        const auto result = write();

        // Both settings apply to the whole process, so they go back before the checks, whose own
        // output could otherwise run into the limit.
        setrlimit (RLIMIT_FSIZE, &previous);
        signal (SIGXFSZ, previousHandler);

        EXPECT_FALSE (result.written);
        EXPECT_TRUE (result.error.contains ("cannot write")) << result.error;
        EXPECT_EQ (target.loadFileAsString(), "old");
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "no temporary file is left behind";
    }
    folder.deleteRecursively();
}

TEST (MidiExport, SaveToDesktopCreatesAMissingDesktopAndWritesOnlyThere)
{
    // Point the home folder at a fresh one without a Desktop, as on many Linux machines.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("karvo-home", "");
    ASSERT_TRUE (home.createDirectory().wasOk());
    // Copied into a String because setenv may invalidate the pointer that getenv returned.
    const juce::String previousHome (getenv ("HOME"));
    // Keep ASSERT macros out of the stretch up to the second setenv: they return at once on
    // failure and would leave HOME pointing at the test folder for the tests that follow.
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    GroovePattern pattern;
    pattern.hits[DrumElement::Kick] = { hitAt (0, 0, 100) };
    const auto bytes = buildFullKitMidi (pattern);
    const auto result = saveToDesktop (bytes, "KARVO-GROVEN-pattern.mid");

    setenv ("HOME", previousHome.toRawUTF8(), 1);

    EXPECT_TRUE (result.written) << result.error;
    EXPECT_EQ (result.file, home.getChildFile ("Desktop/KARVO-GROVEN-pattern.mid"));
    juce::MemoryBlock onDisk;
    EXPECT_TRUE (result.file.loadFileAsData (onDisk));
    EXPECT_EQ (onDisk, bytes);
    EXPECT_EQ (home.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "only the Desktop folder was added";
    home.deleteRecursively();
}

TEST (MidiExport, NextFreeNameNumbersAfterTheName)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("karvo-names", "");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    struct Case
    {
        const char* wanted;
        // What exists in the folder before the name is asked for: plain files, folders, and links
        // whose target is missing.
        std::vector<const char*> files, folders, danglingLinks;
        const char* expected;
    };

    // Numbers start at 2 and go before the extension. The whole name counts, so a .mid does not
    // block the .wav beside it, while files and folders block each other: with a folder "Kit" and
    // a file "Kit 2" the answer is "Kit 3".
    const std::vector<Case> cases {
        { "KARVO-GROVEN-pattern.mid", {}, {}, {}, "KARVO-GROVEN-pattern.mid" },
        { "KARVO-GROVEN-pattern.mid", { "KARVO-GROVEN-pattern.mid" }, {}, {}, "KARVO-GROVEN-pattern 2.mid" },
        { "KARVO-GROVEN-pattern.mid", { "KARVO-GROVEN-pattern.mid", "KARVO-GROVEN-pattern 2.mid" }, {}, {}, "KARVO-GROVEN-pattern 3.mid" },
        { "KARVO-GROVEN-pattern.wav", { "KARVO-GROVEN-pattern.mid" }, {}, {}, "KARVO-GROVEN-pattern.wav" },
        { "KARVO-GROVEN-Kit", {}, {}, {}, "KARVO-GROVEN-Kit" },
        { "KARVO-GROVEN-Kit", {}, { "KARVO-GROVEN-Kit" }, {}, "KARVO-GROVEN-Kit 2" },
        { "KARVO-GROVEN-Kit", {}, { "KARVO-GROVEN-Kit", "KARVO-GROVEN-Kit 2" }, {}, "KARVO-GROVEN-Kit 3" },
        { "KARVO-GROVEN-Kit", { "KARVO-GROVEN-Kit 2" }, { "KARVO-GROVEN-Kit" }, {}, "KARVO-GROVEN-Kit 3" },
        { "KARVO-GROVEN-pattern.mid", {}, {}, { "KARVO-GROVEN-pattern.mid" }, "KARVO-GROVEN-pattern 2.mid" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.wanted) + ", expecting " + c.expected);
        // Each case gets a folder of its own, as the ones made before still exist and push the
        // name on. Files from one case cannot take names in the next.
        const auto place = folder.getNonexistentChildFile ("case", "");
        ASSERT_TRUE (place.createDirectory().wasOk());
        for (const char* name : c.files)
            ASSERT_TRUE (place.getChildFile (name).replaceWithText ("taken"));
        for (const char* name : c.folders)
            ASSERT_TRUE (place.getChildFile (name).createDirectory().wasOk());
        // The link gets the case's name and points at "nowhere", which is not created. An
        // existence test that follows links would call that name free, yet the link occupies it.
        for (const char* name : c.danglingLinks)
            ASSERT_TRUE (place.getChildFile ("nowhere").createSymbolicLink (place.getChildFile (name), true));

        EXPECT_EQ (nextFreeName (place.getChildFile (c.wanted)), place.getChildFile (c.expected));
    }

    // An empty File has no name to number and comes back as it is.
    EXPECT_EQ (nextFreeName ({}), juce::File());
    folder.deleteRecursively();
}

TEST (MidiExport, SaveToDesktopNeverReplacesAFile)
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("karvo-home", "");
    const auto desktop = home.getChildFile ("Desktop");
    ASSERT_TRUE (desktop.createDirectory().wasOk());
    ASSERT_TRUE (desktop.getChildFile ("KARVO-GROVEN-pattern.mid").replaceWithText ("someone's file"));
    const juce::String previousHome (getenv ("HOME"));
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    GroovePattern pattern;
    pattern.hits[DrumElement::Kick] = { hitAt (0, 0, 100) };
    const auto first = buildFullKitMidi (pattern);
    // The extra snare makes the second block differ from the first, so the comparison of contents
    // below would notice if the two saves were swapped or one overwrote the other.
    pattern.hits[DrumElement::Snare] = { hitAt (0, 4, 100) };
    const auto second = buildFullKitMidi (pattern);

    const auto savedFirst = saveToDesktop (first, "KARVO-GROVEN-pattern.mid");
    const auto savedSecond = saveToDesktop (second, "KARVO-GROVEN-pattern.mid");

    setenv ("HOME", previousHome.toRawUTF8(), 1);

    EXPECT_TRUE (savedFirst.written) << savedFirst.error;
    EXPECT_TRUE (savedSecond.written) << savedSecond.error;
    // The name asked for is taken by the user's file, so the first save gets 2. The second save
    // finds that one too and gets 3.
    EXPECT_EQ (savedFirst.file, desktop.getChildFile ("KARVO-GROVEN-pattern 2.mid"));
    EXPECT_EQ (savedSecond.file, desktop.getChildFile ("KARVO-GROVEN-pattern 3.mid"));
    EXPECT_EQ (desktop.getChildFile ("KARVO-GROVEN-pattern.mid").loadFileAsString(), "someone's file");

    for (const auto& [file, bytes] : { std::pair { savedFirst.file, first }, std::pair { savedSecond.file, second } })
    {
        juce::MemoryBlock onDisk;
        EXPECT_TRUE (file.loadFileAsData (onDisk));
        EXPECT_EQ (onDisk, bytes) << file.getFileName();
    }

    // The three files are the one there before and the two saves. Counting once without hidden
    // files and once with them also catches a hidden temporary file.
    EXPECT_EQ (desktop.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 3);
    EXPECT_EQ (desktop.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 3) << "no temporary file is left behind";
    home.deleteRecursively();
}

// Export names say what they hold, in characters every file system takes.
TEST (ExportNames, SayGenreTempoAndSeedInSafeCharacters)
{
    // The tempo is rounded to whole BPM, 99.6 to 100, and is at least 1, so 0.0 reads 1bpm. "&"
    // becomes "and", hyphens and spaces stay, while dots, slashes and the other special characters
    // are dropped. An empty genre leaves no double space.
    const struct
    {
        const char* genre;
        double tempo;
        int seed;
        const char* expected;
    } cases[] {
        { "Trap", 140.0, 42, "KARVO-GROVEN Trap 140bpm seed42" },
        { "Drum & Bass", 174.0, 7, "KARVO-GROVEN Drum and Bass 174bpm seed7" },
        { "Trap-Pop", 99.6, 1, "KARVO-GROVEN Trap-Pop 100bpm seed1" },
        { "Amapiano morph", 113.0, 999999, "KARVO-GROVEN Amapiano morph 113bpm seed999999" },
        { "../../etc/pass:wd*?\"<>|", 120.0, 3, "KARVO-GROVEN etcpasswd 120bpm seed3" },
        { "", 0.0, 5, "KARVO-GROVEN 1bpm seed5" },
    };

    for (const auto& c : cases)
    {
        GroovePattern pattern;
        pattern.genre = c.genre;
        pattern.tempo = c.tempo;
        pattern.seed = c.seed;
        EXPECT_EQ (exportFileStem (pattern), c.expected) << c.genre;
    }
}
