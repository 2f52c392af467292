/*
 * Loads sound files into a processor's lanes and checks what the kit engine then plays, what the
 * exports contain and when replaced samples are freed. Most checks take one path: a file is
 * written to a temporary folder, loadUserSample installs it, and sampleFor or a triggered voice
 * shows the result. Audio runs only where a test calls processBlock itself, so a test decides
 * whether voices still hold a sample when it is replaced. The export test also redirects HOME for
 * the whole process and has to put it back.
 */
#include "AllocationCounter.h"
#include "OfflineRender.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using testing_helpers::TempFolder;
using testing_helpers::writeConstantWav;
using testing_helpers::writeWav;

namespace
{
// A processor with a small library of its own, prepared at 48 kHz with blocks of 512 frames. Kit
// samples are 4800 frames at level 0.25, so a user sample can be told from them by its length or
// level.
struct UserRig
{
    UserRig()
    {
        for (const char* kit : { "House", "Amapiano" })
            for (const char* sound : { "Kick", "Snare", "Perc" })
                writeConstantWav (temp.folder.getChildFile (juce::String ("lib/") + kit + "/" + sound + "/a.wav"), 4800, 0.25f, 48000.0);

        processor.getKitEngine().loadLibrary (temp / "lib");
        processor.prepareToPlay (48000.0, 512);
    }

    // The folder is declared before the processor, so it is destroyed after it: the files outlive
    // the processor that loaded them.
    TempFolder temp;
    KarvoGrovenProcessor processor;
};
} // namespace

TEST (UserSamples, OverrideWinsInEveryKitAndVariation)
{
    UserRig rig;
    auto& engine = rig.processor.getKitEngine();
    const auto file = rig.temp / "snare.wav";
    // The two channels hold 0.6 and 0.2, so the mono sample must read (0.6 + 0.2) / 2 = 0.4.
    // Taking one channel or the plain sum would give 0.6, 0.2 or 0.8.
    writeWav (file, { std::vector<float> (144000, 0.6f), std::vector<float> (144000, 0.2f) }, 48000.0);

    ASSERT_TRUE (rig.processor.loadUserSample (DrumElement::Snare, file));
    for (int kit = 0; kit < 2; ++kit)
        for (int variation : { 0, 3 })
        {
            engine.selectKit (kit);
            engine.setVariation (DrumElement::Snare, variation);
            const auto sample = engine.sampleFor (DrumElement::Snare);
            ASSERT_NE (sample, nullptr);
            EXPECT_EQ (sample->getLength(), 144000);
            EXPECT_EQ (sample->getSampleRate(), 48000.0);
            EXPECT_NEAR (sample->getData()[100], 0.4f, 1.0e-6f) << "the channels' average";
        }

    // File and session both run at 48 kHz and no pitch is set, so the voice steps exactly one
    // frame per output frame.
    engine.trigger (DrumElement::Snare, 38, 1.0f);
    EXPECT_DOUBLE_EQ (engine.getVoiceState (0).increment, 1.0);
}

TEST (UserSamples, LongFilesAreCutAndBadFilesKeepThePreviousSound)
{
    UserRig rig;
    auto& engine = rig.processor.getKitEngine();

    const auto longFile = rig.temp / "long.wav";
    // 25 seconds at 44.1 kHz are 1,102,500 frames; the ten-second cut leaves 441,000.
    writeConstantWav (longFile, 25 * 44100, 0.3f, 44100.0);
    ASSERT_TRUE (rig.processor.loadUserSample (DrumElement::Low_Tom, longFile));
    const auto installed = engine.sampleFor (DrumElement::Low_Tom);
    ASSERT_NE (installed, nullptr);
    EXPECT_EQ (installed->getLength(), 441000);

    const auto text = rig.temp / "notes.wav";
    text.replaceWithText ("this is not audio");
    const auto empty = rig.temp / "empty.wav";
    empty.create();

    // Text under a .wav name, a file of zero bytes, a missing file, a folder and a File with no
    // path. Each load must return false and leave the very sample installed before, which is why
    // the pointers are compared and not the audio.
    for (const auto& bad : { text, empty, rig.temp / "missing.wav", rig.temp.folder, juce::File() })
    {
        SCOPED_TRACE (bad.getFullPathName());
        EXPECT_FALSE (rig.processor.loadUserSample (DrumElement::Low_Tom, bad));
        EXPECT_EQ (engine.sampleFor (DrumElement::Low_Tom), installed);
    }

    // Low_Tom keeps its tuning on a user sample: 19 semitones down plus the kit pitch, from the
    // sample brought to the session's rate.
    engine.setPitch (2.0f);
    engine.trigger (DrumElement::Low_Tom, 41, 1.0f);
    // 2 - 19 = -17 semitones, a factor of about 0.375. The ratio of 44.1 to 48 kHz is not part of
    // the increment; with it the value would be about 0.344.
    EXPECT_DOUBLE_EQ (engine.getVoiceState (0).increment, std::pow (2.0, -17.0 / 12.0));
}

TEST (UserSamples, ReplacedSamplesAreFreedOnTheMessageThreadOnly)
{
    UserRig rig;
    auto& engine = rig.processor.getKitEngine();
    const auto first = rig.temp / "first.wav";
    const auto second = rig.temp / "second.wav";
    writeConstantWav (first, 48000, 0.5f, 48000.0);
    writeConstantWav (second, 48000, 0.25f, 48000.0);

    ASSERT_TRUE (rig.processor.loadUserSample (DrumElement::Kick, first));

    GroovePattern pattern;
    pattern.tempo = 120.0;
    for (int step = 0; step < 16; ++step)
    {
        PatternHit hit;
        hit.step = step;
        hit.velocity = 100;
        hit.note = 36;
        pattern.hits[DrumElement::Kick].push_back (hit);
    }
    rig.processor.publishPattern (pattern);
    rig.processor.startTransport();

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Room for the events is reserved up front, because a buffer growing inside processBlock would
    // be counted as an allocation on the audio thread.
    midi.ensureSize (4096);
    const auto processBlocks = [&] (int count)
    {
        allocation_counter::Scope counting;
        for (int i = 0; i < count; ++i)
        {
            midi.clear();
            rig.processor.processBlock (buffer, midi);
        }
        // Counting ends before the expectations run, so that whatever the test framework allocates
        // is not charged to the audio code. Where the counter is not available, the blocks still
        // run but the counts are not checked.
        allocation_counter::stop();

        if (allocation_counter::available())
        {
            EXPECT_EQ (allocation_counter::allocations(), 0u);
            EXPECT_EQ (allocation_counter::frees(), 0u);
        }
    };

    // 20 blocks are 10,240 frames, well short of the 48,000 in the sample, so a voice started in
    // them is still sounding when the sample is replaced.
    processBlocks (20);
    ASSERT_GT (engine.activeVoiceCount(), 0);

    // Replace the sample while voices still play the first one.
    ASSERT_TRUE (rig.processor.loadUserSample (DrumElement::Kick, second));
    EXPECT_EQ (engine.pendingReleaseCount(), 1) << "the first sample waits while voices hold it";

    // The old voices ring out with nothing new started; nothing is freed on the audio thread.
    rig.processor.stopTransport();
    // 120 blocks are 61,440 frames, longer than the whole sample, so even the voice started last
    // reaches its end. The sample still counts as pending afterwards, since processBlock must not
    // free it.
    processBlocks (120);
    EXPECT_EQ (engine.activeVoiceCount(), 0);
    EXPECT_EQ (engine.pendingReleaseCount(), 1);

    rig.processor.releaseUnusedSamples();
    EXPECT_EQ (engine.pendingReleaseCount(), 0) << "freed here, once no voice plays it";
    EXPECT_NEAR (engine.sampleFor (DrumElement::Kick)->getData()[0], 0.25f, 1.0e-6f);

    // An empty buffer removes the override: the kit sample plays again.
    engine.setUserSample (DrumElement::Kick, {}, 48000.0);
    // The second file and the kit's kick share the level 0.25, so it is this check that tells the
    // override from the kit sample.
    EXPECT_FALSE (engine.hasUserSample (DrumElement::Kick));
    EXPECT_NEAR (engine.sampleFor (DrumElement::Kick)->getData()[0], 0.25f, 1.0e-6f);
}

TEST (UserSamples, ExportsFollowLiveSettingsAndOverrides)
{
    UserRig rig;
    const auto home = rig.temp / "home";
    home.createDirectory();
    // The value is copied into a String because the pointer from getenv may not survive the setenv
    // that follows.
    const juce::String previousHome (getenv ("HOME"));
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    auto& p = rig.processor;
    const auto pattern = p.copyCurrentPattern();
    juce::AudioBuffer<float> fresh;
    // A render with default settings, kept for the check that the live settings really changed the
    // exported audio.
    renderPattern (pattern, 44100.0, fresh, std::nullopt, rig.temp / "lib");

    // Every one of these changes what plays, so the exports follow them.
    const auto user = rig.temp / "user.wav";
    writeConstantWav (user, 1000, 0.9f, 44100.0);
    p.loadUserSample (DrumElement::Kick, user);
    p.getKitEngine().setVariation (DrumElement::Snare, 2);
    p.setMuted (DrumElement::Kick, true);
    *p.getParameters().getRawParameterValue ("kitPitch") = 7.0f;
    *p.getParameters().getRawParameterValue ("kit") = 1.0f;
    *p.getParameters().getRawParameterValue ("outGain") = -12.0f;

    const auto overrideFile = home.getChildFile (".config/KARVO Audio/KARVO GROVEN/samples-path.txt");
    overrideFile.getParentDirectory().createDirectory();
    // Points the library lookup under the redirected HOME at the rig's own kits, the same folder
    // the expected render is given below.
    overrideFile.replaceWithText ((rig.temp / "lib").getFullPathName());

    const auto audio = p.exportAudioToDesktop();
    const auto midi = p.exportMidiToDesktop();
    const auto kit = p.exportKitToDesktop (false);
    const auto kitAgain = p.exportKitToDesktop (false);
    // HOME is restored before the first ASSERT: a failing ASSERT leaves the test at once, and
    // later tests in this process would inherit the temporary home.
    setenv ("HOME", previousHome.toRawUTF8(), 1);
    const auto stem = exportFileStem (p.copyCurrentPattern());
    EXPECT_EQ (kitAgain.folder, home.getChildFile ("Desktop/" + stem + " Kit 2")) << "the first export stays";

    ASSERT_TRUE (audio.written) << audio.error;
    EXPECT_EQ (audio.file, home.getChildFile ("Desktop/" + stem + ".wav"));
    juce::MemoryBlock bytes;
    audio.file.loadFileAsData (bytes);
    juce::AudioBuffer<float> live;
    renderPattern (pattern, 44100.0, live, std::nullopt, rig.temp / "lib", p.currentRenderSettings());
    // The comparison is byte for byte, so rendering the same pattern with the same settings twice
    // has to give identical samples.
    EXPECT_EQ (bytes, encodeWav (live, 44100.0));
    EXPECT_NE (bytes, encodeWav (fresh, 44100.0));

    ASSERT_TRUE (midi.written);
    EXPECT_EQ (midi.file, home.getChildFile ("Desktop/" + stem + ".mid"));

    ASSERT_TRUE (kit.written) << kit.error;
    EXPECT_EQ (kit.folder, home.getChildFile ("Desktop/" + stem + " Kit"));
    juce::MemoryBlock mix;
    kit.folder.getChildFile ("MIX.wav").loadFileAsData (mix);
    EXPECT_EQ (mix, bytes);
    EXPECT_FALSE (kit.folder.getChildFile ("Kick.wav").exists()) << "a muted voice gets no stem";
    EXPECT_TRUE (kit.folder.getChildFile ("Snare.wav").exists());
}

TEST (UserSamples, RepeatedLoadsWithoutAudioKeepNothingBehind)
{
    // Found by fuzzing: with no audio block ever running, replaced samples piled up for good.
    UserRig rig;
    const auto file = rig.temp / "loop.wav";
    writeConstantWav (file, 48000, 0.4f, 48000.0);

    // Neither processBlock nor releaseUnusedSamples is called here, so loading itself must let go
    // of a replaced sample that no voice holds.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE (rig.processor.loadUserSample (DrumElement::Clap, file));

    EXPECT_EQ (rig.processor.getKitEngine().pendingReleaseCount(), 0);
}

namespace
{
// A compressed file of the given length: a tenth of a second of tone, then silence.
juce::File writeCompressed (juce::AudioFormat& format, const juce::File& file, double rate, int channels, double seconds)
{
    juce::AudioBuffer<float> buffer (channels, (int) (rate * seconds));
    buffer.clear();
    // Channel c gets c + 1 times the base frequency, so the channels differ from one another.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < (int) (rate / 10); ++i)
            buffer.setSample (c, i, 0.5f * std::sin ((float) i * 0.05f * (float) (c + 1)));

    // An output stream on an existing file appends to it, so an old file has to go first.
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (file.createOutputStream().release(), rate, (unsigned) channels,
                                                                             format.getPossibleBitDepths().getLast(), {}, 0));
    // Without a writer nothing is encoded; callers notice by checking the size of the returned
    // file.
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    // The writer is destroyed on return, which finishes the file before the caller opens it.
    return file;
}
} // namespace

// Compressed files with long silences decode to far more than their size; the ten-second cut is
// what bounds the memory, not the file's size.
TEST (UserSamples, CompressedFilesWithSilenceAreCutNotRefused)
{
    UserRig rig;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    const struct
    {
        const char* name;
        juce::AudioFormat& format;
        double rate;
        int channels;
    } cases[] {
        { "flac.flac", flac, 96000.0, 2 },
        { "stereo.ogg", ogg, 44100.0, 2 },
        { "six.ogg", ogg, 48000.0, 6 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeCompressed (c.format, rig.temp / c.name, c.rate, c.channels, 12.0);
        ASSERT_GT (file.getSize(), 0);
        ASSERT_TRUE (rig.processor.loadUserSample (DrumElement::Conga, file));
        const auto sample = rig.processor.getKitEngine().sampleFor (DrumElement::Conga);
        ASSERT_NE (sample, nullptr);
        // The cut is counted at the file's own rate: 960,000, 441,000 and 480,000 frames from the
        // twelve seconds written.
        EXPECT_EQ (sample->getLength(), (int) (c.rate * 10.0));
        EXPECT_EQ (sample->getSampleRate(), c.rate);
    }

    // Headers that ask for absurd sizes are still refused.
    for (const auto& [rate, channels] : { std::pair<double, int> { 50.0e6, 1 }, std::pair<double, int> { 44100.0, 200 } })
    {
        // A plain 16-bit PCM header built by hand, with 1000 bytes of silence behind it. The first
        // case claims 50 MHz, the second 200 channels, which makes 400 bytes a frame.
        juce::MemoryOutputStream header;
        header.write ("RIFF", 4);
        header.writeInt (36 + 1000);
        header.write ("WAVEfmt ", 8);
        header.writeInt (16);
        header.writeShort (1);
        header.writeShort ((short) channels);
        header.writeInt ((int) rate);
        header.writeInt ((int) rate * 2 * channels);
        header.writeShort ((short) (2 * channels));
        header.writeShort (16);
        header.write ("data", 4);
        // The data chunk claims 2,147,483,392 bytes although only 1000 follow, so the length in
        // the header says nothing about the real size.
        header.writeInt (0x7fffff00);
        header.writeRepeatedByte (0, 1000);
        const auto hostile = rig.temp / "hostile.wav";
        hostile.replaceWithData (header.getData(), header.getDataSize());
        EXPECT_FALSE (rig.processor.loadUserSample (DrumElement::Conga, hostile)) << rate << " Hz, " << channels << " channels";
    }
}
