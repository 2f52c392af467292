#include "KitEngine.h"
#include "SoftClip.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>
#include <complex>
#include <cstring>

using testing_helpers::TempFolder;
using testing_helpers::writeConstantWav;

namespace
{
// An engine whose Kick and Perc samples are constant levels of the given length and rate.
struct ConstantKit
{
    explicit ConstantKit (int frames, double sampleRate = 48000.0, float level = 0.5f)
    {
        writeConstantWav (temp.folder.getChildFile ("House/Kick/k.wav"), frames, level, sampleRate);
        writeConstantWav (temp.folder.getChildFile ("House/Perc/p.wav"), frames, level, sampleRate);
        engine.loadLibrary (temp.folder);
    }

    TempFolder temp;
    KitEngine engine;
};
} // namespace

TEST (KitPlayback, IncrementFollowsRatesPitchAndTunedNotes)
{
    ConstantKit kit (1000, 44100.0);
    auto& engine = kit.engine;
    engine.setSampleRate (48000.0);

    // The samples were brought to the session's rate: a voice at pitch 0 reads them frame by frame.
    engine.trigger (DrumElement::Kick, 36, 1.0f);
    EXPECT_EQ (engine.getVoiceState (0).increment, 1.0);
    EXPECT_EQ (engine.getVoiceState (0).sample, engine.sampleFor (DrumElement::Kick).get()) << "the voice holds the kit's own sample";

    engine.trigger (DrumElement::Low_Tom, 41, 1.0f);
    EXPECT_DOUBLE_EQ (engine.getVoiceState (1).increment, std::pow (2.0, -19.0 / 12.0));

    engine.trigger (DrumElement::Shaker, 70, 1.0f);
    EXPECT_EQ (engine.getVoiceState (2).increment, 1.0) << "Shaker is not tuned";

    engine.setSampleRate (44100.0);
    engine.setPitch (12.0f);
    engine.trigger (DrumElement::Kick, 36, 1.0f);
    EXPECT_DOUBLE_EQ (engine.getVoiceState (0).increment, 2.0);

    engine.setPitch (30.0f);
    EXPECT_EQ (engine.getPitch(), 24.0f);
    engine.setPitch (-24.0f);
    engine.trigger (DrumElement::Log_Drum, 36, 1.0f);
    EXPECT_DOUBLE_EQ (engine.getVoiceState (1).increment, std::pow (2.0, -48.0 / 12.0)) << "tuned total is not clamped again";

    // A rate too far from the sample's to convert ahead: the voice converts as it plays.
    engine.setPitch (0.0f);
    engine.setSampleRate (2000.0);
    engine.trigger (DrumElement::Kick, 36, 1.0f);
    EXPECT_DOUBLE_EQ (engine.getVoiceState (0).increment, 44100.0 / 2000.0);
}

TEST (KitPlayback, TonePresetsScaleTheDecayOfNewVoices)
{
    ConstantKit kit (1000);
    auto& engine = kit.engine;
    engine.setSampleRate (48000.0);

    engine.trigger (DrumElement::Kick, 36, 1.0f);
    const std::vector<std::pair<int, float>> presets { { 1, 0.7f }, { 2, 1.45f }, { 3, 0.9f }, { 0, 1.0f }, { 9, 0.9f }, { -1, 1.0f } };

    for (const auto& [index, scale] : presets)
    {
        engine.setTone (index);
        EXPECT_EQ (engine.getDecayScale(), scale) << index;
    }

    engine.setTone (1);
    engine.trigger (DrumElement::Kick, 36, 1.0f);
    EXPECT_EQ (engine.getVoiceState (1).decay, (float) std::exp (-1.0 / ((double) 0.7f * 4.0 * 48000.0)));
    EXPECT_EQ (engine.getVoiceState (0).decay, (float) std::exp (-1.0 / (4.0 * 48000.0))) << "a sounding voice keeps its decay";
}

TEST (KitPlayback, RenderDecaysAndSoftClips)
{
    TempFolder temp;
    testing_helpers::writeWav (temp.folder.getChildFile ("K/Kick/ramp.wav"), { { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.75f, 0.5f } }, 48000.0);
    KitEngine engine;
    engine.loadLibrary (temp.folder);
    engine.setSampleRate (48000.0);
    engine.trigger (DrumElement::Kick, 36, 0.5f);

    juce::AudioBuffer<float> out (2, 8);
    out.clear();
    engine.renderVoices (out, 0, 8);

    const float decay = (float) std::exp (-1.0 / (4.0 * 48000.0));
    const float samples[] { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.75f };
    float envelope = 1.0f;

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_NEAR (out.getSample (0, i), std::tanh (samples[i] * envelope * 0.5f), 1.0e-6f) << i;
        EXPECT_EQ (out.getSample (1, i), out.getSample (0, i)) << "mono mix on every channel";
        envelope *= decay;
    }

    EXPECT_EQ (out.getSample (0, 6), 0.0f) << "the voice ends at position length - 1";
    EXPECT_EQ (engine.activeVoiceCount(), 0);
}

TEST (KitPlayback, ShortSamplesAndVelocityFloor)
{
    TempFolder temp;
    testing_helpers::writeWav (temp.folder.getChildFile ("K/Kick/one.wav"), { { 0.9f } }, 48000.0);
    testing_helpers::writeWav (temp.folder.getChildFile ("K/Snare/two.wav"), { { 0.4f, 0.8f } }, 48000.0);
    KitEngine engine;
    engine.loadLibrary (temp.folder);
    engine.setSampleRate (48000.0);

    juce::AudioBuffer<float> out (1, 4);
    out.clear();
    engine.trigger (DrumElement::Kick, 36, 1.0f);
    engine.renderVoices (out, 0, 4);
    EXPECT_EQ (out.getMagnitude (0, 4), 0.0f) << "a one-frame sample never sounds";

    engine.trigger (DrumElement::Snare, 38, 0.0f);
    EXPECT_EQ (engine.getVoiceState (0).velocity, 0.05f);
    engine.renderVoices (out, 0, 4);
    EXPECT_NEAR (out.getSample (0, 0), std::tanh (0.4f * 0.05f), 1.0e-6f);
    EXPECT_EQ (out.getSample (0, 1), 0.0f) << "a two-frame sample sounds for one frame";

    const int serialBefore = engine.getVoiceState (0).serial;
    engine.trigger (DrumElement::Clap, 39, 1.0f);   // no clap sample
    EXPECT_EQ (engine.activeVoiceCount(), 0);
    engine.trigger (DrumElement::Kick, 36, 1.0f);
    EXPECT_EQ (engine.getVoiceState (0).serial, serialBefore + 2) << "a silent start still advances the serial counter";
}

TEST (KitPlayback, StealingFadesTheOldestVoiceAndSparesThisFramesStarts)
{
    ConstantKit kit (48000);
    auto& engine = kit.engine;
    engine.setSampleRate (48000.0);
    juce::AudioBuffer<float> out (1, 100);
    out.clear();

    for (int i = 0; i < KitEngine::numVoices; ++i)
    {
        engine.trigger (DrumElement::Kick, 36, 1.0f);
        engine.renderVoices (out, 0, 1);
    }
    EXPECT_EQ (engine.activeVoiceCount(), 32);

    // A kick and a shaker on one frame, all 32 busy: the two oldest make way, both new hits sound.
    engine.trigger (DrumElement::Kick, 36, 0.3f);
    engine.trigger (DrumElement::Shaker, 70, 0.4f);
    int fading = 0, fresh = 0;
    for (int i = 0; i < KitEngine::numSlots; ++i)
    {
        const auto v = engine.getVoiceState (i);
        fading += v.active && v.fading ? 1 : 0;
        fresh += v.active && ! v.fading && v.position == 0.0 ? 1 : 0;
        if (v.fading)
        {
            EXPECT_LE (v.serial, 2) << "the oldest voices are the ones stolen";
        }
    }
    EXPECT_EQ (fading, 2);
    EXPECT_EQ (fresh, 2) << "neither start stole the other";

    // The stolen voices fade out within a few milliseconds, with no step at the start of the fade.
    juce::AudioBuffer<float> tail (1, 480);
    tail.clear();
    engine.renderVoices (tail, 0, 480);
    for (int i = 0; i < KitEngine::numSlots; ++i)
        EXPECT_FALSE (engine.getVoiceState (i).fading) << "fade over by 10 ms";
    EXPECT_EQ (engine.activeVoiceCount(), 32);

    // 33 starts on one frame: the last finds no voice it may take and stays silent.
    engine.stopAllVoices();
    for (int i = 0; i < KitEngine::numVoices + 1; ++i)
        engine.trigger (DrumElement::Kick, 36, 1.0f);
    EXPECT_EQ (engine.activeVoiceCount(), 32);

    engine.stopAllVoices();
    EXPECT_EQ (engine.activeVoiceCount(), 0);
    engine.renderVoices (out, 0, 0);
    engine.renderVoices (out, 0, -5);
}

TEST (KitPlayback, SoftClipTracksTanhClosely)
{
    // Every 4099th float bit pattern over the whole range that matters, both signs.
    int worstUlps = 0;
    for (uint32_t bits = 0; bits < 0x41300000u; bits += 4099)
    {
        for (uint32_t sign : { 0u, 0x80000000u })
        {
            const uint32_t pattern = bits | sign;
            float x;
            std::memcpy (&x, &pattern, sizeof (x));
            const float expected = std::tanh (x), actual = softClip (x);
            int32_t a, b;
            std::memcpy (&a, &expected, sizeof (a));
            std::memcpy (&b, &actual, sizeof (b));
            worstUlps = std::max (worstUlps, std::abs (a - b));
            ASSERT_EQ (std::signbit (actual), std::signbit (x)) << x;
        }
    }

    EXPECT_LE (worstUlps, 5);
    EXPECT_EQ (std::bit_cast<uint32_t> (softClip (-0.0f)), 0x80000000u);
    EXPECT_EQ (softClip (0.0f), 0.0f);
    EXPECT_EQ (softClip (12.0f), 1.0f);
    EXPECT_EQ (softClip (-1.0e9f), -1.0f);
    EXPECT_TRUE (std::isnan (softClip (NAN)));
    EXPECT_EQ (softClip (INFINITY), 1.0f);
}

TEST (KitPlayback, BlockSoftClipGivesTheSameBitsAsOneAtATime)
{
    // Every 257th bit pattern over all floats (NaN, infinities, denormals and both zeros among
    // them), in blocks of odd lengths so that the vector body and the scalar tail both run.
    std::vector<float> values;
    for (uint64_t bits = 0; bits <= 0xffffffffu; bits += 257)
        values.push_back (std::bit_cast<float> ((uint32_t) bits));
    for (float special : { 0.0f, -0.0f, 0.5f, -0.5f, 9.1f, -9.1f, INFINITY, -INFINITY, NAN, 1.0e-45f })
        values.push_back (special);

    // Without AVX2 the four-wide form runs; with it (where the processor has it) the eight-wide.
    for (bool avx2 : { false, true })
    {
        SCOPED_TRACE (avx2);
        auto clipped = values;
        for (size_t start = 0, length = 1; start < clipped.size(); start += length, length = length % 37 + 1)
            softClipInPlace (clipped.data() + start, (int) std::min (length, clipped.size() - start), avx2);

        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ (std::bit_cast<uint32_t> (clipped[i]), std::bit_cast<uint32_t> (softClip (values[i]))) << values[i];
    }
}

// Offline renders take the envelope curve for voices at their sample's own rate and pitch; the
// output and every voice's state must be exactly the frame loop's, through sample ends, envelope
// ends, stealing, tuned voices and blocks of every size.
TEST (KitPlayback, EnvelopeCurveGivesTheFrameLoopsBits)
{
    TempFolder temp;
    uint32_t state = 12345;
    const auto noise = [&state] (int frames)
    {
        std::vector<float> values ((size_t) frames);
        for (auto& v : values)
        {
            state = state * 1664525u + 1013904223u;
            v = (float) ((double) (state >> 8) / 8388608.0 - 1.0);
        }
        return values;
    };

    // At 8000 Hz the envelope of tone 1 falls below silence after about 160000 frames, within the
    // long kick; tone 0's curve stops at the kick's length instead.
    const std::vector<std::pair<const char*, int>> sounds { { "Kick", 200000 }, { "Snare", 300 }, { "Clap", 1 },
                                                            { "Closed Hat", 2 }, { "Open Hat", 3 }, { "Perc", 700 } };
    for (const auto& [sound, frames] : sounds)
        testing_helpers::writeWav (temp.folder.getChildFile ("House").getChildFile (sound).getChildFile ("a.wav"), { noise (frames) }, 8000.0, 32);

    for (int tone : { 0, 1 })
    {
        SCOPED_TRACE (tone);
        KitEngine curve, frameLoop;
        for (auto* engine : { &curve, &frameLoop })
        {
            ASSERT_EQ (engine->loadLibrary (temp.folder), 6);
            engine->setSampleRate (8000.0);
            engine->setTone (tone);
        }
        curve.prepareEnvelopeCurve();

        const DrumElement voices[] { DrumElement::Kick, DrumElement::Snare, DrumElement::Clap, DrumElement::Closed_Hat,
                                     DrumElement::Open_Hat, DrumElement::Shaker, DrumElement::Low_Tom };
        juce::AudioBuffer<float> a (1, 700), b (1, 700);
        int frame = 0;

        for (int block = 0; frame < 260000; ++block)
        {
            // Short blocks often, so that sample ends meet block ends.
            state = state * 1664525u + 1013904223u;
            const int lengths[] { 1, 2, 3, 4, 255, 256, 257, 1 + (int) (state >> 8) % 700 };
            const int length = lengths[(state >> 4) % 8];
            const int triggers = block == 40 ? 40 : (block < 400 ? (int) (state % 3) : 0);
            for (int t = 0; t < triggers; ++t)
            {
                state = state * 1664525u + 1013904223u;
                const auto voice = voices[(state >> 8) % 7];
                const int note = 40 + (int) (state >> 20) % 30;   // tuned toms leave the curve
                const float velocity = 0.2f + (float) ((state >> 12) % 80) / 100.0f;
                curve.trigger (voice, note, velocity);
                frameLoop.trigger (voice, note, velocity);
            }

            a.clear();
            b.clear();
            curve.renderVoices (a, 0, length);
            frameLoop.renderVoices (b, 0, length);
            ASSERT_EQ (std::memcmp (a.getReadPointer (0), b.getReadPointer (0), sizeof (float) * (size_t) length), 0) << "at frame " << frame;
            frame += length;

            for (int v = 0; v < KitEngine::numVoices; ++v)
            {
                const auto x = curve.getVoiceState (v), y = frameLoop.getVoiceState (v);
                ASSERT_EQ (x.active, y.active) << v << " at frame " << frame;
                ASSERT_EQ (x.envelope, y.envelope) << v;
                ASSERT_EQ (x.position, y.position) << v;
            }
        }

        EXPECT_EQ (curve.activeVoiceCount(), 0);
    }

    // A voice ends in the very block where the frame loop ends it, also when that is the block's
    // last frame: at the envelope's end (tone 1's kick) and at a sample's end (the 3-frame hat).
    const auto framesUntilEnd = [&temp] (DrumElement voice)
    {
        KitEngine engine;
        engine.loadLibrary (temp.folder);
        engine.setSampleRate (8000.0);
        engine.setTone (1);
        engine.trigger (voice, 60, 1.0f);
        juce::AudioBuffer<float> one (1, 1);
        int frames = 0;
        while (engine.activeVoiceCount() > 0)
        {
            engine.renderVoices (one, 0, 1);
            ++frames;
        }
        return frames;
    };

    for (const auto voice : { DrumElement::Kick, DrumElement::Open_Hat })
    {
        const int end = framesUntilEnd (voice);
        for (int total : { end - 2, end - 1, end, end + 1 })
        {
            SCOPED_TRACE (total);
            KitEngine curve, frameLoop;
            for (auto* engine : { &curve, &frameLoop })
            {
                engine->loadLibrary (temp.folder);
                engine->setSampleRate (8000.0);
                engine->setTone (1);
            }
            curve.prepareEnvelopeCurve();
            curve.trigger (voice, 60, 1.0f);
            frameLoop.trigger (voice, 60, 1.0f);

            juce::AudioBuffer<float> a (1, total), b (1, total);
            a.clear();
            b.clear();
            curve.renderVoices (a, 0, total);
            frameLoop.renderVoices (b, 0, total);
            EXPECT_EQ (std::memcmp (a.getReadPointer (0), b.getReadPointer (0), sizeof (float) * (size_t) total), 0);
            EXPECT_EQ (curve.activeVoiceCount(), frameLoop.activeVoiceCount());
        }
    }
}

// A closed hat chokes a ringing open hat within a few milliseconds, as drum machines do.
TEST (KitPlayback, ClosedHatChokesTheOpenHat)
{
    TempFolder temp;
    writeConstantWav (temp.folder.getChildFile ("House/Kick/k.wav"), 48000, 0.5f, 48000.0);
    writeConstantWav (temp.folder.getChildFile ("House/Open Hat/o.wav"), 48000, 0.5f, 48000.0);
    writeConstantWav (temp.folder.getChildFile ("House/Closed Hat/c.wav"), 24, 0.0f, 48000.0);   // silent: only the choke shows
    KitEngine engine;
    engine.loadLibrary (temp.folder);
    engine.setSampleRate (48000.0);

    juce::AudioBuffer<float> out (1, 4800);
    out.clear();
    engine.trigger (DrumElement::Open_Hat, 46, 1.0f);
    engine.trigger (DrumElement::Kick, 36, 1.0f);
    engine.renderVoices (out, 0, 1000);
    engine.trigger (DrumElement::Closed_Hat, 42, 1.0f);
    engine.renderVoices (out, 1000, 3800);

    const auto* x = out.getReadPointer (0);
    EXPECT_NEAR (x[999], x[1000], 0.02f) << "no step where the choke starts";
    EXPECT_LT (x[1000 + 144], x[999]) << "fading";
    EXPECT_NEAR (x[1000 + 240], softClip (0.5f), 0.01f) << "within 5 ms only the kick is left";
    for (int i = 0; i < KitEngine::numSlots; ++i)
    {
        const auto v = engine.getVoiceState (i);
        if (v.active)
        {
            EXPECT_EQ (v.sample, engine.sampleFor (DrumElement::Kick).get()) << "the kick rings on; the open hat is gone";
        }
    }
}

namespace
{
// Power spectrum in dB of a Blackman-Harris window of x (length a power of two): sidelobes sit
// below -92 dB, so whatever shows above -80 dB is in the signal.
std::vector<double> spectrumDb (const std::vector<float>& x)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> a (n);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = 2.0 * juce::MathConstants<double>::pi * (double) i / (double) n;
        a[i] = x[i] * (0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t));
    }

    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const auto w = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi / (double) len);
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> wk (1.0);
            for (size_t k = 0; k < len / 2; ++k, wk *= w)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }

    std::vector<double> db (n / 2);
    for (size_t i = 0; i < n / 2; ++i)
        db[i] = 10.0 * std::log10 (std::norm (a[i]) + 1.0e-30);
    return db;
}
} // namespace

// A probe of steady tones, played at other rates and pitches: only the tones themselves may show;
// every image and every component folded back from above Nyquist stays 80 dB under them.
TEST (KitPlayback, RatesAndPitchesAddNoImagesOrFolds)
{
    struct Probe
    {
        double fileRate;
        std::vector<double> tones;
        double sessionRate;
        float pitch;
        bool tunedNote = false;   // played by a conga note the engine was told of ahead
    };
    std::vector<Probe> probes;
    for (const double session : { 44100.0, 48000.0, 96000.0 })
        for (const float pitch : { -12.0f, 0.0f, 12.0f })
            probes.push_back ({ 44100.0, { 5000.0, 15000.0, 18000.0 }, session, pitch });
    for (const float pitch : { -12.0f, 7.0f, 12.0f })
        probes.push_back ({ 44100.0, { 5000.0, 15000.0, 18000.0 }, 48000.0, pitch, true });
    // A hat recorded at 96 kHz keeps its top above the session's Nyquist out of the mix.
    probes.push_back ({ 96000.0, { 5000.0, 30000.0, 40000.0 }, 48000.0, 0.0f });
    probes.push_back ({ 96000.0, { 5000.0, 30000.0, 40000.0 }, 44100.0, 0.0f });

    for (const auto& probe : probes)
    {
        SCOPED_TRACE (juce::String (probe.fileRate) + " Hz file at " + juce::String (probe.sessionRate) + " Hz, pitch "
                      + juce::String (probe.pitch) + (probe.tunedNote ? ", a planned conga note" : ""));
        // Quiet, so the mix's soft clip adds no harmonics of its own.
        std::vector<float> tones ((size_t) (2.0 * probe.fileRate));
        for (size_t i = 0; i < tones.size(); ++i)
            for (const double f : probe.tones)
                tones[i] += 0.003f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * f * (double) i / probe.fileRate);

        TempFolder temp;
        ASSERT_TRUE (testing_helpers::writeWav (temp.folder.getChildFile (probe.tunedNote ? "K/Perc/probe.wav" : "K/Kick/probe.wav"), { tones },
                                                probe.fileRate, 32));
        KitEngine engine;
        engine.loadLibrary (temp.folder);
        engine.setSampleRate (probe.sessionRate);

        if (probe.tunedNote)
        {
            const int note = 60 + (int) probe.pitch;
            GroovePattern pattern;
            PatternHit hit;
            hit.note = note;
            pattern.hits[DrumElement::Conga].push_back (hit);
            engine.planNotes (pattern, 0.0f);
            engine.trigger (DrumElement::Conga, note, 1.0f);
            EXPECT_EQ (engine.getVoiceState (0).increment, 1.0) << "transposed ahead, read frame by frame";
        }
        else
        {
            engine.setPitch (probe.pitch);
            engine.trigger (DrumElement::Kick, 36, 1.0f);
        }

        constexpr int skip = 16384, length = 16384;
        juce::AudioBuffer<float> out (1, skip + length);
        out.clear();
        engine.renderVoices (out, 0, out.getNumSamples());
        const auto db = spectrumDb (std::vector<float> (out.getReadPointer (0) + skip, out.getReadPointer (0) + skip + length));

        const double binHz = probe.sessionRate / length;
        const double speed = std::pow (2.0, probe.pitch / 12.0);
        std::vector<size_t> expected;
        for (const double f : probe.tones)
            if (f * speed < 0.5 * probe.sessionRate)
                expected.push_back ((size_t) std::lround (f * speed / binHz));
        ASSERT_FALSE (expected.empty());

        double loudest = -1000.0, stray = -1000.0, strayHz = 0.0;
        for (size_t bin = (size_t) (20.0 / binHz); bin < db.size(); ++bin)
        {
            const bool nearTone = std::any_of (expected.begin(), expected.end(),
                                               [bin] (size_t t) { return bin + 12 >= t && bin <= t + 12; });
            if (nearTone)
                loudest = std::max (loudest, db[bin]);
            else if (db[bin] > stray)
            {
                stray = db[bin];
                strayHz = (double) bin * binHz;
            }
        }

        EXPECT_LE (stray - loudest, -80.0) << "at " << strayHz << " Hz";
    }
}

// At its own rate and pitch 0 a sample plays frame for frame: the band-limited path leaves it alone.
TEST (KitPlayback, OwnRateAndPitchPlayTheFramesThemselves)
{
    std::vector<float> noise (4000);
    juce::Random random (7);
    for (auto& v : noise)
        v = random.nextFloat() * 0.2f - 0.1f;

    TempFolder temp;
    ASSERT_TRUE (testing_helpers::writeWav (temp.folder.getChildFile ("K/Kick/n.wav"), { noise }, 48000.0, 32));
    KitEngine engine;
    engine.loadLibrary (temp.folder);
    engine.setSampleRate (48000.0);
    engine.trigger (DrumElement::Kick, 36, 1.0f);
    juce::AudioBuffer<float> out (1, 512);
    out.clear();
    engine.renderVoices (out, 0, 512);

    const auto decay = (float) std::exp (-1.0 / (4.0 * 48000.0));
    float envelope = 1.0f;
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_EQ (out.getSample (0, i), softClip (noise[(size_t) i] * envelope)) << i;
        envelope *= decay;
    }
}

// The notes a pattern gives its tuned voices are transposed ahead, at the kit's pitch, and follow
// a change of kit pitch or rate; any other note still plays, converted as it sounds.
TEST (KitPlayback, PlannedTunedNotesReadFrameByFrame)
{
    ConstantKit kit (1000, 44100.0);
    auto& engine = kit.engine;
    engine.setSampleRate (48000.0);

    GroovePattern pattern;
    for (const auto& [voice, note] : std::vector<std::pair<DrumElement, int>> { { DrumElement::Conga, 62 }, { DrumElement::Low_Tom, 41 }, { DrumElement::Kick, 36 } })
    {
        PatternHit hit;
        hit.note = note;
        pattern.hits[voice].push_back (hit);
    }
    engine.planNotes (pattern, 0.0f);

    const auto incrementOf = [&engine] (DrumElement voice, int note)
    {
        engine.stopAllVoices();
        engine.trigger (voice, note, 1.0f);
        return engine.getVoiceState (0).increment;
    };

    EXPECT_EQ (incrementOf (DrumElement::Conga, 62), 1.0);
    EXPECT_EQ (incrementOf (DrumElement::Low_Tom, 41), 1.0);
    EXPECT_DOUBLE_EQ (incrementOf (DrumElement::Conga, 64), std::pow (2.0, 4.0 / 12.0)) << "a note the pattern does not play";

    engine.setPitch (3.0f);
    EXPECT_DOUBLE_EQ (incrementOf (DrumElement::Conga, 62), std::pow (2.0, 5.0 / 12.0)) << "not yet planned at this pitch";
    engine.planNotes (pattern, 3.0f);
    EXPECT_EQ (incrementOf (DrumElement::Conga, 62), 1.0);

    engine.setSampleRate (96000.0);
    EXPECT_EQ (incrementOf (DrumElement::Low_Tom, 41), 1.0) << "the plan is kept for a new rate";
}

// Every kit pitch a session passes through gets its notes transposed ahead, and the versions of
// pitches left are let go once no voice reads them; an instance beside it, sharing the library at
// pitches of its own, takes nothing from it. Once each sample kept the versions of the first twelve
// pitches tried and played every later one converted as it sounded, and kept them all its life.
TEST (KitPlayback, TransposedVersionsLastAsLongAsTheirPlan)
{
    ConstantKit kit (1000, 44100.0);
    auto& engine = kit.engine;
    KitEngine beside;
    beside.loadLibrary (kit.temp.folder);
    for (auto* e : { &engine, &beside })
        e->setSampleRate (48000.0);

    GroovePattern pattern;
    for (const auto& [voice, note] : std::vector<std::pair<DrumElement, int>> { { DrumElement::Conga, 62 }, { DrumElement::Low_Tom, 41 } })
    {
        PatternHit hit;
        hit.note = note;
        pattern.hits[voice].push_back (hit);
    }
    const auto incrementOf = [] (KitEngine& e, DrumElement voice, int note)
    {
        e.stopAllVoices();
        e.trigger (voice, note, 1.0f);
        return e.getVoiceState (0).increment;
    };

    engine.planNotes (pattern, 0.0f);
    const int onePlan = engine.transposedVersionCount();
    ASSERT_EQ (onePlan, 2);
    for (int pitch = -12; pitch <= 12; ++pitch)
    {
        SCOPED_TRACE (pitch);
        engine.setPitch ((float) pitch);
        engine.planNotes (pattern, (float) pitch);
        beside.setPitch ((float) -pitch);
        beside.planNotes (pattern, (float) -pitch);
        EXPECT_EQ (incrementOf (engine, DrumElement::Conga, 62), 1.0);
        EXPECT_EQ (incrementOf (beside, DrumElement::Low_Tom, 41), 1.0);
        engine.stopAllVoices();
        engine.releaseUnusedUserSamples();
        EXPECT_EQ (engine.transposedVersionCount(), pitch == -2 ? onePlan - 1 : onePlan) << "the conga at its own pitch needs none";
        EXPECT_EQ (engine.pendingReleaseCount(), 0);
    }

    // A voice reading a version keeps it through a new plan, and sounds on as it would have.
    KitEngine reference;
    reference.loadLibrary (kit.temp.folder);
    juce::AudioBuffer<float> played (1, 600), expected (1, 600);
    played.clear();
    expected.clear();
    for (auto* e : { &engine, &reference })
    {
        e->setSampleRate (48000.0);
        e->setPitch (5.0f);
        e->planNotes (pattern, 5.0f);
        e->stopAllVoices();
        e->trigger (DrumElement::Conga, 62, 1.0f);
    }
    engine.beginRenderPass();
    engine.renderVoices (played, 0, 300);
    engine.markRenderPassFinished();
    engine.setPitch (6.0f);
    engine.planNotes (pattern, 6.0f);
    engine.releaseUnusedUserSamples();
    EXPECT_EQ (engine.pendingReleaseCount(), 1) << "the conga's version at +5, still sounding";
    engine.beginRenderPass();
    engine.renderVoices (played, 300, 300);
    engine.markRenderPassFinished();
    reference.renderVoices (expected, 0, 600);
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ (played.getSample (0, i), expected.getSample (0, i)) << i;
    engine.stopAllVoices();
    engine.releaseUnusedUserSamples();
    EXPECT_EQ (engine.pendingReleaseCount(), 0);
}
