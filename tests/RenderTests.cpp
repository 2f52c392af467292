/*
 * Pins the offline render, the WAV encoding and the kit export to exact frames, lengths and bytes.
 * Most tests follow one path: write a small sample library into a temporary folder, build a
 * pattern by hand, render it, then compare the buffer or the files with figures worked out from
 * tempo, step and velocity. Where no figure can be written down, a second route to the same result
 * is the reference: JUCE's own WAV writer for the encoder, the fully decoded library for the
 * selective one, a regenerated groove for the command line tool.
 */
#include "CommandLine.h"
#include "KitExport.h"
#include "OfflineRender.h"
#include "Regeneration.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <sstream>

using testing_helpers::TempFolder;
using testing_helpers::writeWav;

namespace
{
// Every sound of the kit is a single click (1, 0), exact in 32-bit float: a hit sounds on exactly
// one output frame at tanh (velocity / 127 * level).
juce::File writeClickLibrary (const juce::File& root, const std::vector<std::pair<const char*, float>>& kits)
{
    // Files land at root/kit/sound/click.wav, one folder per sound. A voice outside these six,
    // such as the Shaker in the export test, gets no folder of its own.
    for (const auto& [kit, level] : kits)
        for (const char* sound : { "Kick", "Snare", "Clap", "Closed Hat", "Open Hat", "Perc" })
            writeWav (root.getChildFile (kit).getChildFile (sound).getChildFile ("click.wav"), { { level, 0.0f } }, 44100.0, 32);
    return root;
}

// Sets the note from the voice, while the lane is the key the caller uses in pattern.hits. The two
// must agree, so a hit for a lane other than Kick has to name its voice here too.
PatternHit hitAt (int bar, int step, int velocity, double offsetMs = 0.0, DrumElement voice = DrumElement::Kick)
{
    PatternHit h;
    h.bar = bar;
    h.step = step;
    h.velocity = velocity;
    h.offsetMs = offsetMs;
    h.note = gmNoteFor (voice);
    return h;
}

// The frames where the render is not silent, with their values.
std::vector<std::pair<int, float>> soundingFrames (const juce::AudioBuffer<float>& buffer)
{
    // Reads the left side alone and compares with exact zero, so the least residue in a silent
    // frame would show up as an extra entry and fail the size checks of the callers.
    std::vector<std::pair<int, float>> frames;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (buffer.getSample (0, i) != 0.0f)
            frames.push_back ({ i, buffer.getSample (0, i) });
    return frames;
}

std::unique_ptr<juce::AudioFormatReader> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The stream's ownership passes to the reader; the true flag has JUCE delete the stream as
    // well when it cannot be opened as a WAV, in which case the result is null.
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}
} // namespace

TEST (Render, LengthAndHitPositionsAreFrameExact)
{
    TempFolder temp;
    const auto library = writeClickLibrary (temp / "lib", { { "House", 1.0f } });

    GroovePattern pattern;
    pattern.tempo = 120.0;
    pattern.bars = 2;
    pattern.genre = "House";
    // At 44100 Hz, -3 ms is 132.3 frames before the start of the pattern, so the first kick has
    // nowhere earlier to go than frame 0.
    pattern.hits[DrumElement::Kick] = { hitAt (0, 0, 127, -3.0), hitAt (1, 8, 64) };
    // Step 1 less 20 ms falls on 5512.5 - 882 = 4630.5. The half frame is useful: truncation gives
    // 4630, while rounding up would give 4631.
    pattern.hits[DrumElement::Snare] = { hitAt (0, 1, 100, -20.0, DrumElement::Snare) };

    juce::AudioBuffer<float> buffer;
    renderPattern (pattern, 44100.0, buffer, std::nullopt, library);

    // S = 5512.5 samples a step; L = trunc (32 * S) + 44100.
    EXPECT_EQ (buffer.getNumChannels(), 2);
    // 32 steps of 5512.5 make 176400 frames, and the further 44100 are one second of tail at this
    // rate.
    EXPECT_EQ (buffer.getNumSamples(), 220500);
    // Later tests take renderLength as their expected length, so it is tied here to a figure
    // worked out by hand.
    EXPECT_EQ (renderLength (pattern, 44100.0), 220500);

    const std::vector<std::pair<int, float>> expected {
        { 0, std::tanh (1.0f) },                       // negative offset clamps to 0
        { 4630, std::tanh (100.0f / 127.0f) },         // trunc (5512.5 - 882)
        { 132300, std::tanh (64.0f / 127.0f) },        // (16 + 8) * 5512.5
    };
    const auto sounding = soundingFrames (buffer);
    ASSERT_EQ (sounding.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (sounding[i].first, expected[i].first);
        EXPECT_NEAR (sounding[i].second, expected[i].second, 1.0e-6f);
    }
    // The stride begins at frame 0, where the first kick sounds, so the comparison of the two
    // sides covers a sounding frame as well as silence.
    for (int i = 0; i < buffer.getNumSamples(); i += 997)
        ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i));

    std::set<DrumElement> onlySnare { DrumElement::Snare };
    // The buffer still holds the full render from above. Finding a single sounding frame
    // afterwards shows both that the kicks are filtered out and that the old contents are gone.
    renderPattern (pattern, 44100.0, buffer, onlySnare, library);
    EXPECT_EQ (buffer.getNumSamples(), 220500) << "the filter keeps the full length";
    const auto snare = soundingFrames (buffer);
    ASSERT_EQ (snare.size(), 1u);
    EXPECT_EQ (snare[0].first, 4630);
}

TEST (Render, KitFollowsTheGenreFamilyOrHouse)
{
    TempFolder temp;
    // The two kits differ in level, so the value at frame 0 tells which one was picked: tanh (0.5)
    // is about 0.462, tanh (0.25) about 0.245.
    const auto library = writeClickLibrary (temp / "lib", { { "Amapiano", 0.5f }, { "House", 0.25f } });

    // Gqom has no kit in this library and borrows Amapiano's. Names that lead to neither kit, the
    // empty genre included, end at House.
    const std::vector<std::pair<std::string, float>> cases {
        { "Gqom", 0.5f }, { "Amapiano", 0.5f }, { "Dubstep", 0.25f }, { "UK Garage morph", 0.25f }, { "", 0.25f },
    };

    for (const auto& [genre, level] : cases)
    {
        SCOPED_TRACE (genre);
        GroovePattern pattern;
        pattern.genre = genre;
        pattern.hits[DrumElement::Kick] = { hitAt (0, 0, 127) };
        juce::AudioBuffer<float> buffer;
        renderPattern (pattern, 44100.0, buffer, std::nullopt, library);
        EXPECT_NEAR (buffer.getSample (0, 0), std::tanh (level), 1.0e-6f);
    }

    // Without a library the render is silence of full length.
    GroovePattern pattern;
    pattern.hits[DrumElement::Kick] = { hitAt (0, 0, 127) };
    juce::AudioBuffer<float> silent;
    // A missing library is no error for the renderer: the buffer must still be sized as usual and
    // hold exact zeros on both sides.
    renderPattern (pattern, 44100.0, silent, std::nullopt, temp / "no library");
    EXPECT_EQ (silent.getNumSamples(), renderLength (pattern, 44100.0));
    EXPECT_EQ (silent.getMagnitude (0, silent.getNumSamples()), 0.0f);
}

TEST (Render, WavBytesAreRepeatableAndChangeWithTheLibrary)
{
    TempFolder temp;
    const auto library = writeClickLibrary (temp / "lib", { { "House", 0.5f } });
    GroovePattern pattern;
    pattern.hits[DrumElement::Kick] = { hitAt (0, 0, 127), hitAt (0, 4, 90) };

    // Rendered twice from the same input, the whole file is compared, header included, so anything
    // in it that varied from run to run would fail here.
    const auto first = renderElementToWav (pattern, DrumElement::Kick, 44100.0, library);
    const auto second = renderElementToWav (pattern, DrumElement::Kick, 44100.0, library);
    EXPECT_EQ (first, second);

    const auto file = temp / "kick.wav";
    file.replaceWithData (first.getData(), first.getSize());
    const auto reader = readWav (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_FALSE (reader->usesFloatingPointData);
    // A file for a single voice has the length of the whole pattern, not of the voice's last hit.
    EXPECT_EQ (reader->lengthInSamples, renderLength (pattern, 44100.0));

    // A changed sample file is decoded again, not served from the shared library.
    const auto kick = library.getChildFile ("House/Kick/click.wav");
    // The new click has three frames instead of two, so the file's size changes along with its
    // level.
    writeWav (kick, { { 0.25f, 0.0f, 0.0f } }, 44100.0, 32);
    // Both writes can fall within one tick of a file system with coarse times. Moving the time
    // five seconds ahead makes the change visible regardless of that.
    kick.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
    juce::AudioBuffer<float> buffer;
    renderPattern (pattern, 44100.0, buffer, std::nullopt, library);
    EXPECT_NEAR (buffer.getSample (0, 0), std::tanh (0.25f), 1.0e-6f);
}

TEST (KitExport, WritesMixMidiAndOneFilePerSoundingVoice)
{
    TempFolder temp;
    const auto library = writeClickLibrary (temp / "lib", { { "House", 0.5f } });
    const auto folder = temp / "out/KARVO-GROVEN-Kit";
    // The folder exists and holds a foreign file before the export, which must write beside it
    // without clearing the folder.
    folder.createDirectory();
    (folder.getChildFile ("Old.wav")).replaceWithText ("kept");

    GroovePattern pattern;
    pattern.bars = 2;
    pattern.hits[DrumElement::Kick] = { hitAt (0, 0, 120) };
    pattern.hits[DrumElement::Clap] = { hitAt (0, 4, 110, 0.0, DrumElement::Clap) };
    // The library has no Shaker folder, yet a Shaker.wav is expected: what counts is that the lane
    // has hits.
    pattern.hits[DrumElement::Shaker] = { hitAt (1, 2, 70, 0.0, DrumElement::Shaker) };
    // A lane that is present but empty must give no file.
    pattern.hits[DrumElement::Rim] = {};

    // The second round exports over the files of the first and must report the same list, in the
    // same order.
    for (int round = 0; round < 2; ++round)
    {
        const auto result = exportKitToFolder (pattern, buildFullKitMidi (pattern), folder, library);
        EXPECT_TRUE (result.written) << result.error;
        EXPECT_EQ (result.files, (juce::StringArray { "MIX.wav", "pattern.mid", "Kick.wav", "Clap.wav", "Shaker.wav" }));
    }

    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
        names.add (f.getFileName());
    // The order in which a folder is listed depends on the file system. The sort is case
    // sensitive, which puts the lower-case pattern.mid after the capitals.
    names.sort (false);
    EXPECT_EQ (names, (juce::StringArray { "Clap.wav", "Kick.wav", "MIX.wav", "Old.wav", "Shaker.wav", "pattern.mid" }));

    for (const char* wav : { "MIX.wav", "Kick.wav", "Clap.wav", "Shaker.wav" })
    {
        // Equal lengths let the mix and the voices line up when they are placed side by side from
        // frame 0.
        const auto reader = readWav (folder.getChildFile (wav));
        ASSERT_NE (reader, nullptr) << wav;
        EXPECT_EQ (reader->lengthInSamples, renderLength (pattern, 44100.0)) << wav;
    }

    // A pattern without hits still yields the mix and the MIDI file; just the files per voice drop
    // out.
    const auto empty = exportKitToFolder ({}, buildFullKitMidi ({}), temp / "empty", library);
    EXPECT_EQ (empty.files, (juce::StringArray { "MIX.wav", "pattern.mid" }));
}

TEST (KitExport, ToolWritesAKitAndRejectsABadLibrary)
{
    TempFolder temp;
    const auto library = writeClickLibrary (temp / "lib", { { "Afrobeats", 0.5f } });
    // Runs the tool in process and hands back its exit code with the error text; the standard
    // output is dropped.
    const auto run = [] (const juce::StringArray& args)
    {
        std::ostringstream out, err;
        const int code = cli::run (args, out, err);
        return std::make_pair (code, err.str());
    };

    const auto kit = temp / "kit";
    EXPECT_EQ (run ({ "kit", "--genre", "Afrobeats", "--seed", "3", "--library", library.getFullPathName(), "-o", kit.getFullPathName() }).first, 0);

    // This must be the same groove that the arguments above ask for, as the expected file names
    // and lengths are derived from it.
    const auto pattern = regenerateGroove ({ 12, 3 }).pattern;
    juce::StringArray expected { "MIX.wav", "pattern.mid" };
    for (const auto& [voice, hits] : pattern.hits)
        if (! hits.empty())
            expected.add (juce::String (elementName (voice)) + ".wav");

    for (const auto& name : expected)
    {
        ASSERT_TRUE (kit.getChildFile (name).existsAsFile()) << name;
        if (name.endsWith (".wav"))
        {
            EXPECT_EQ (readWav (kit.getChildFile (name))->lengthInSamples, renderLength (pattern, 44100.0)) << name;
        }
    }
    // The loop proves that the expected files exist; the count proves that nothing else was
    // written.
    EXPECT_EQ (kit.getNumberOfChildFiles (juce::File::findFiles), expected.size());

    // The exported kit serves as the bad library: it does contain WAV files, but loose ones, not
    // in kit and sound folders. The message has to name the option at fault.
    const auto badLibrary = run ({ "render", "--library", (temp / "kit").getFullPathName(), "-o", (temp / "x.wav").getFullPathName() });
    EXPECT_EQ (badLibrary.first, 2);
    EXPECT_NE (badLibrary.second.find ("--library"), std::string::npos);

    // The output path is an existing folder, so the write fails. That gives 1, distinct from the 2
    // for an unusable option value.
    EXPECT_EQ (run ({ "render", "--library", library.getFullPathName(), "-o", temp.folder.getFullPathName() }).first, 1);
    EXPECT_EQ (run ({ "render", "--voice", "Kick", "--library", library.getFullPathName(), "-o", (temp / "k.wav").getFullPathName() }).first, 0);
    EXPECT_EQ (readWav (temp / "k.wav")->lengthInSamples, renderLength (regenerateGroove ({}).pattern, 44100.0));
}

// Our 24-bit encoding gives the bytes of JUCE's own WAV writer and float path: full scale, beyond
// it, rounding ties of the 24-bit grid, distinct sides, blocks of odd sizes, owed silence, and
// files of no frames.
TEST (Render, FastEncodingMatchesJucesFloatPathByteForByte)
{
    std::vector<float> values { -1.5f, -1.0f, -0.99999994f, -0.5f, -1.0e-9f, -0.0f, 0.0f, 1.0e-9f, 0.25f, 0.99999994f, 1.0f, 1.5f, 1.0e30f, -1.0e30f };
    // One 24-bit step is 1 / 8388608, about 1.19e-7, so the nudge of 1e-7 moves a value some 0.84
    // of a step off the tie, into the neighbouring step's range. For k = 0 the tie itself is 0.5 /
    // 8388608, about 5.96e-8.
    for (int k = -40; k <= 40; ++k)   // exactly between two 24-bit steps, and next to it
        for (float nudge : { 0.0f, 1.0e-7f, -1.0e-7f })
            values.push_back (((float) k + 0.5f) / 8388608.0f + nudge);
    // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same noise on each run,
    // so a mismatch can be reproduced. Dividing by 2^31 and taking off 1 maps the state to about
    // -1 to 1.
    uint32_t state = 99;
    while (values.size() < 9001)
    {
        state = state * 1664525u + 1013904223u;
        values.push_back ((float) ((double) state / 2147483648.0 - 1.0));
    }

    const auto juceBytes = [] (const juce::AudioBuffer<float>& buffer)
    {
        juce::MemoryBlock bytes;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0,
                                                                              (unsigned) buffer.getNumChannels(), 24, {}, 0));
        EXPECT_NE (writer, nullptr);
        EXPECT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
        // The writer completes the WAV header as it is destroyed, and its memory stream then trims
        // the block to size. Returning the bytes before this would compare an unfinished file.
        writer.reset();
        return bytes;
    };

    juce::AudioBuffer<float> stereo (2, (int) values.size());
    stereo.copyFrom (0, 0, values.data(), (int) values.size());
    stereo.copyFrom (1, 0, values.data(), (int) values.size());
    const auto reference = juceBytes (stereo);
    EXPECT_EQ (encodeWav (stereo, 44100.0), reference);

    juce::AudioBuffer<float> sides (stereo);
    // With equal sides, swapped or doubled channels would go unnoticed. Reversing one side pairs
    // different values in almost any frame.
    sides.reverse (1, 0, sides.getNumSamples());
    EXPECT_EQ (encodeWav (sides, 44100.0), juceBytes (sides));
    // Mono at 24 bits takes three bytes a frame, so one and three frames give odd data sizes of 3
    // and 9 bytes, where RIFF's padding to even sizes comes into play.
    for (int length : { 0, 1, 3 })
    {
        juce::AudioBuffer<float> few (1, length);
        few.clear();
        if (length > 0)
            few.setSample (0, length - 1, 0.5f);
        EXPECT_EQ (encodeWav (few, 44100.0), juceBytes (few)) << length;
    }

    // The same pointer for both sides must give the bytes of the stereo buffer, whose channels
    // hold equal data.
    const float* const mono[] { values.data(), values.data() };
    juce::MemoryBlock fromMono;
    ASSERT_TRUE (encodeWavInto (mono, 2, (int) values.size(), 44100.0, fromMono));
    EXPECT_EQ (fromMono, reference);

    TempFolder temp;
    // The test does not make the "sub" folder itself, and the write still has to succeed.
    const auto file = temp / "sub/mono.wav";
    const auto written = writeWavFileAtomically (file, mono, 2, (int) values.size(), 44100.0);
    ASSERT_TRUE (written.written) << written.error;
    juce::MemoryBlock onDisk;
    ASSERT_TRUE (file.loadFileAsData (onDisk));
    EXPECT_EQ (onDisk, reference);

    // Streamed in odd blocks, with silence owed between them and up to a length at the end.
    juce::AudioBuffer<float> gapped (2, (int) values.size() + 5000);
    // The expected stream, 14001 frames long: 1000 of sound, silence up to 3000, the other 8001 of
    // sound up to 11001, then silence to the end.
    gapped.clear();
    gapped.copyFrom (0, 0, sides, 0, 0, 1000);
    gapped.copyFrom (1, 0, sides, 1, 0, 1000);
    gapped.copyFrom (0, 3000, sides, 0, 1000, (int) values.size() - 1000);
    gapped.copyFrom (1, 3000, sides, 1, 1000, (int) values.size() - 1000);
    {
        // The inner scope destroys the stream before the file is read back.
        WavFileStream stream (temp / "streamed.wav", 44100.0);
        ASSERT_TRUE (stream.write (sides.getReadPointer (0), sides.getReadPointer (1), 333));
        ASSERT_TRUE (stream.write (sides.getReadPointer (0, 333), sides.getReadPointer (1, 333), 667));
        stream.writeSilenceLater (2000);
        ASSERT_TRUE (stream.write (sides.getReadPointer (0, 1000), sides.getReadPointer (1, 1000), (int) values.size() - 1000));
        // Far more silence is owed than the file may hold. The length given to finish decides, so
        // 3000 of these frames, from 11001 to 14001, end up in the file.
        stream.writeSilenceLater (999999);
        ASSERT_TRUE (stream.finish (gapped.getNumSamples()).written);
    }
    juce::MemoryBlock streamed;
    ASSERT_TRUE ((temp / "streamed.wav").loadFileAsData (streamed));
    EXPECT_EQ (streamed, juceBytes (gapped));
}

// A render reads only what it plays (the kit it selects, and of it the samples its voices play,
// what they fall back to included) and sounds exactly as with the whole library decoded: a
// table of kits, choices beyond a folder, fallbacks, mutes, missing kits and user samples.
TEST (Render, OnlyWhatPlaysIsDecodedAndSoundsAsTheWholeLibrary)
{
    TempFolder temp;
    const auto root = temp / "lib";
    // Each click below has a level of its own, so playing the wrong sample changes the output
    // value and cannot pass for the right one.
    const auto click = [&] (const char* path, float level) { writeWav (root.getChildFile (path), { { level, 0.0f } }, 44100.0, 32); };
    const auto garbage = [&] (const char* path) { root.getChildFile (path).getParentDirectory().createDirectory(); root.getChildFile (path).replaceWithText ("not a sound"); };
    click ("Amapiano/Kick/k1.wav", 0.11f);
    click ("Amapiano/Kick/k2.wav", 0.12f);
    click ("Amapiano/Kick/k3.wav", 0.13f);
    garbage ("Amapiano/Rim/bad.wav");   // a folder of its own that decodes to nothing: the Perc plays
    click ("Amapiano/Perc/p1.wav", 0.21f);
    click ("Amapiano/Perc/p2.wav", 0.22f);
    click ("Amapiano/Snare/s1.wav", 0.31f);
    click ("Amapiano/Closed Hat/h1.wav", 0.41f);
    click ("House/Kick/k.wav", 0.5f);
    click ("House/Snare/s.wav", 0.6f);
    // Broken and Empty differ in one point: a .wav that cannot be decoded still makes a kit, a
    // text file does not. The last two rows of the table depend on it.
    garbage ("Broken/Kick/bad.wav");
    garbage ("Empty/Kick/notes.txt");

    GroovePattern pattern;
    pattern.genre = "Amapiano";
    // The voices sit two steps apart, so each click falls on a frame of its own and none can mask
    // another.
    pattern.hits[DrumElement::Kick] = { hitAt (0, 0, 127) };
    pattern.hits[DrumElement::Rim] = { hitAt (0, 2, 127, 0.0, DrumElement::Rim) };
    pattern.hits[DrumElement::Snare] = { hitAt (0, 4, 127, 0.0, DrumElement::Snare) };
    pattern.hits[DrumElement::Clap] = { hitAt (0, 6, 127, 0.0, DrumElement::Clap) };

    juce::AudioBuffer<float> user (1, 1);
    user.setSample (0, 0, 0.7f);
    // The case table captures this pointer by reference, so it has to be declared before the table
    // and outlive it.
    const KitSample::Ptr userKick = new KitSample (user, 1, 44100.0);

    struct Case
    {
        const char* name;
        std::function<void (RenderSettings&)> set;
        // Samples of the chosen kit that may be decoded, counted per folder. The choice and those
        // before it are read, as far as the folder goes: with three kicks, the default choice
        // decodes 1 and choice 4 decodes 3; with two percs, choice 1 decodes 2.
        int kicksDecoded, percsDecoded;
    };
    // Rows with 1 kick and 0 percs have moved to House, which has one kick and no Perc folder.
    // Broken gives 0 and 0 because it is kept as the kit; a move to House would have counted 1
    // kick.
    const Case cases[] {
        { "the genre's kit", [] (RenderSettings&) {}, 1, 1 },
        { "a choice beyond the folder plays its last", [] (RenderSettings& s) { s.variations[(size_t) toIndex (DrumElement::Kick)] = 4; }, 3, 1 },
        { "the fallback's second", [] (RenderSettings& s) { s.variations[(size_t) toIndex (DrumElement::Rim)] = 1; }, 1, 2 },
        { "a muted voice", [] (RenderSettings& s) { s.muted = { DrumElement::Kick }; }, 0, 1 },
        { "a user's sample", [&userKick] (RenderSettings& s) { s.userSamples[(size_t) toIndex (DrumElement::Kick)] = userKick; }, 0, 1 },
        { "a kit the library lacks", [] (RenderSettings& s) { s.kitFamily = "Nope"; }, 1, 0 },
        { "a kit that decodes to nothing", [] (RenderSettings& s) { s.kitFamily = "Broken"; }, 0, 0 },
        { "a folder with no samples", [] (RenderSettings& s) { s.kitFamily = "Empty"; }, 1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RenderSettings settings;
        c.set (settings);
        // Both libraries come from the same root and go through the same render calls below, so
        // any difference lies in what the second one left undecoded.
        const auto whole = decodeRenderLibrary (root);
        const auto partial = decodeRenderLibrary (root, pattern, settings);

        const auto wholeKit = renderKitFor (pattern, whole, settings), partialKit = renderKitFor (pattern, partial, settings);
        EXPECT_EQ (partialKit.name, wholeKit.name);
        EXPECT_EQ (partialKit.playsSamples, wholeKit.playsSamples);

        juce::AudioBuffer<float> expected, actual;
        renderPattern (pattern, 44100.0, expected, std::nullopt, whole, settings);
        renderPattern (pattern, 44100.0, actual, std::nullopt, partial, settings);
        ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());
        // Exact equality is right here, with no tolerance: the same samples pass through the same
        // arithmetic.
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (actual.getSample (0, i), expected.getSample (0, i)) << "frame " << i;

        // A single name means the other kits were not taken in at all, and it makes index 0 below
        // the selected kit.
        ASSERT_EQ (partial->names.size(), 1);
        const auto bank = partial->decodedKit (0);
        ASSERT_NE (bank, nullptr);
        // A place in the bank stays null when its sample was not decoded, so counting the others
        // gives the number actually read.
        const auto decodedIn = [&bank] (DrumElement slot)
        {
            const auto& places = (*bank)[(size_t) toIndex (slot)];
            return (int) std::count_if (places.begin(), places.end(), [] (const auto& s) { return s != nullptr; });
        };
        EXPECT_EQ (decodedIn (DrumElement::Kick), c.kicksDecoded);
        EXPECT_EQ (decodedIn (DrumElement::Perc_1), c.percsDecoded);
        EXPECT_EQ (decodedIn (DrumElement::Closed_Hat), 0) << "a voice that does not play is not read";
    }
}
