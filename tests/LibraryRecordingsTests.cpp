// The synthesized library held against recorded drums: the measures themselves, each kind of
// sound against the stored ranges of real samples, clean starts, tones that stay below Nyquist,
// and kits that sound apart.

#include "DrumSynth.h"
#include "DrumVoices.h"
#include "SoundAnalysis.h"
#include "VoiceReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
namespace analysis = drumlib::analysis;
namespace reference = drumlib::reference;

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

const std::vector<drumlib::SoundFolder>& library()
{
    static const std::vector<drumlib::SoundFolder> folders = drumlib::synthesizeLibrary();
    return folders;
}

std::vector<float> toFloat(const std::vector<double>& x) { return {x.begin(), x.end()}; }

// A wave under an exponential decay of time constant tau.
std::vector<float> decaying(double seconds, double tau, const std::function<double(double)>& wave)
{
    std::vector<float> x(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double>(i) / kRate;
        x[i] = static_cast<float>(wave(t) * std::exp(-t / tau));
    }
    return x;
}
} // namespace

TEST(LibraryRecordings, MeasuresReadKnownSounds)
{
    // A decaying sine falls 40 dB in 4.6 time constants, is loudest at its start, is a single line
    // (flatness near 0) and has no top; noise is flat. The crest factor of a decaying sine measured
    // until it has rung out is 10 log10 (9.2) + 3 dB, 12.6 dB.
    drumlib::synth::Noise noise(7);
    // The sine rises over 3 ms: a sudden start would itself be a click with a top.
    const auto sine = decaying(1.0, 0.1, [](double t) { return std::sin(2.0 * kPi * 6000.0 * t) * (t < 0.003 ? std::pow(std::sin(kPi * t / 0.006), 2.0) : 1.0); });
    const auto hiss = decaying(1.0, 0.1, [&](double) { return noise.next(); });
    const auto s = analysis::measureVoice(sine.data(), sine.size(), kRate);
    const auto n = analysis::measureVoice(hiss.data(), hiss.size(), kRate);

    EXPECT_NEAR(s.ring, 0.46, 0.02);
    EXPECT_LT(s.attack, 0.004);
    EXPECT_NEAR(s.centroid, 6000.0, 30.0);
    EXPECT_LT(s.flatness, 0.01);
    EXPECT_LT(s.top, -60.0);
    EXPECT_GT(s.above4k, 0.99);
    EXPECT_NEAR(s.crest, 12.6, 0.5);

    EXPECT_GT(n.flatness, 0.8);
    EXPECT_NEAR(n.above4k, (22050.0 - 4000.0) / 22050.0, 0.02);
    EXPECT_NEAR(n.top, 10.0 * std::log10((22050.0 - 16000.0) / 4000.0), 1.0);
    EXPECT_NEAR(n.centroid, 11025.0, 300.0);
}

TEST(LibraryRecordings, EachKindLiesAmongRecordingsOnWhatDefinesIt)
{
    // At least 70 % of the library's files of each kind within the 10th to 90th percentile of
    // real samples of that kind, on each measure that defines the kind.
    for (const auto& kind : reference::compareWithRecordings(library()))
    {
        ASSERT_GT(kind.files, 0) << kind.kind->name;
        for (const auto& f : kind.features)
            if (f.defining)
            {
                SCOPED_TRACE(std::string(kind.kind->name) + ", " + reference::featureName(f.feature));
                EXPECT_GE(f.shareInside, 0.7) << "median " << f.ourMedian << " against " << f.reference.p10 << ".." << f.reference.p90;
            }
    }
}

TEST(LibraryRecordings, HitsRarelyStartOnAStep)
{
    // At most one file in ten starts above -30 dB of its peak.
    int files = 0, steps = 0;
    for (const auto& folder : library())
        for (const auto& s : folder.samples)
        {
            ++files;
            steps += analysis::onsetLevelDb(s.samples.data(), s.samples.size()) > -30.0 ? 1 : 0;
        }
    EXPECT_LE(steps * 10, files) << steps << " of " << files;
}

TEST(LibraryRecordings, TonesStayBelowNyquist)
{
    // Steady tones, so that every line that is not a harmonic of the grid is a fold: 90 dB down.
    // Pitches are picked so that folds land between the harmonics. A polyBLEP square shows that
    // the measure finds folds where there are some.
    drumlib::synth::Noise noise(3);
    struct Case
    {
        const char* tone;
        std::function<std::vector<float>()> render;
        double gridHz;
        bool bandLimited;
    };
    const auto square = [](double hz, bool additive) {
        drumlib::synth::AdditiveSquare sum(hz, 0.2, kRate / 2.0);
        drumlib::synth::Oscillator blep(0.2);
        std::vector<float> x(static_cast<std::size_t>(kRate));
        for (float& v : x)
            v = static_cast<float>(0.25 * (additive ? sum.next() : blep.square(hz)));
        return x;
    };
    const std::vector<Case> cases {
        {"cowbell, clean", [&] { return toFloat(drumlib::renderCowbell({587.0, 880.5, 2000.0, 1.2, 1.0, 0.0, 0.01, 1.0}, {}, noise)); }, 293.5, true},
        {"cowbell, driven", [&] { return toFloat(drumlib::renderCowbell({587.0, 880.5, 2000.0, 1.2, 1.0, 0.8, 0.01, 4.0}, {}, noise)); }, 293.5, true},
        {"zap held at 2937 Hz, driven", [&] { return toFloat(drumlib::renderZap({2937.0, 2937.0, 0.01, 1.0, 3.0}, {}, noise)); }, 2937.0, true},
        {"additive square at 6272 Hz", [&] { return square(6271.9, true); }, 6271.9, true},
        {"polyBLEP square at 6272 Hz", [&] { return square(6271.9, false); }, 6271.9, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tone);
        const auto x = c.render();
        const double fold = analysis::foldLevelDb(x.data(), x.size(), kRate, 0.05, 0.5, c.gridHz, 25.0);
        if (c.bandLimited)
            EXPECT_LE(fold, -90.0);
        else
            EXPECT_GT(fold, -60.0);
    }
}

TEST(LibraryRecordings, KitsSoundApart)
{
    // Kick, snare, clap, closed hat and rim together: every two kits at least 7.5 dB apart in
    // third-octave colour, 12 dB on average.
    const auto d = reference::kitDistances(library());
    EXPECT_GE(d.minimum, 7.5) << d.closestA << " and " << d.closestB;
    EXPECT_GE(d.mean, 12.0);
}
