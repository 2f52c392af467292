#include "DrumSynth.h"
#include "KitEngine.h"
#include "SoundAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{

using drumlib::DrumSample;
using Folder = drumlib::SoundFolder;
namespace analysis = drumlib::analysis;

constexpr double kPi = 3.14159265358979323846;

// Synthesized once per test run; every test reads the same library.
const std::vector<Folder>& library()
{
    static const std::vector<Folder> folders = drumlib::synthesizeLibrary();
    return folders;
}

const Folder& folder(const std::string& kit, const std::string& sound)
{
    for (const Folder& f : library())
        if (f.kit == kit && f.sound == sound)
            return f;
    throw std::invalid_argument("no folder " + kit + "/" + sound);
}

std::string where(const Folder& f, const DrumSample& s) { return f.kit + "/" + f.sound + "/" + s.fileName; }

//==============================================================================
// Analysis used by the checks below.

// In-place radix-2 FFT; re and im have the same power-of-two size.
void fft(std::vector<double>& re, std::vector<double>& im)
{
    const std::size_t n = re.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
        {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    std::vector<double> cosTable(n / 2), sinTable(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k)
    {
        cosTable[k] = std::cos(2.0 * kPi * static_cast<double>(k) / static_cast<double>(n));
        sinTable[k] = -std::sin(2.0 * kPi * static_cast<double>(k) / static_cast<double>(n));
    }
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const std::size_t half = len / 2, stride = n / len;
        for (std::size_t i = 0; i < n; i += len)
            for (std::size_t k = 0; k < half; ++k)
            {
                const double wr = cosTable[k * stride], wi = sinTable[k * stride];
                const std::size_t a = i + k, b = i + k + half;
                const double vr = re[b] * wr - im[b] * wi;
                const double vi = re[b] * wi + im[b] * wr;
                re[b] = re[a] - vr;
                im[b] = im[a] - vi;
                re[a] += vr;
                im[a] += vi;
            }
    }
}

struct Spectrum
{
    std::vector<double> magnitude; // bins 0 .. size/2
    double binHz = 0.0;

    std::size_t bin(double hz) const
    {
        return std::min(magnitude.size() - 1, static_cast<std::size_t>(std::lround(hz / binHz)));
    }
};

// Zero-padded to at least `minSize` points so narrow peaks can be located before refinement.
Spectrum spectrum(const DrumSample& s, std::size_t minSize = 0)
{
    std::size_t n = 1;
    while (n < std::max(s.samples.size(), minSize))
        n <<= 1;
    std::vector<double> re(n, 0.0), im(n, 0.0);
    std::copy(s.samples.begin(), s.samples.end(), re.begin());
    fft(re, im);
    Spectrum result;
    result.binHz = s.sampleRate / static_cast<double>(n);
    result.magnitude.resize(n / 2 + 1);
    for (std::size_t i = 0; i <= n / 2; ++i)
        result.magnitude[i] = std::hypot(re[i], im[i]);
    return result;
}

// Magnitude-weighted mean frequency: a simple brightness measure.
double spectralCentroid(const DrumSample& s)
{
    const Spectrum sp = spectrum(s);
    double weighted = 0.0, total = 0.0;
    for (std::size_t i = 1; i < sp.magnitude.size(); ++i)
    {
        weighted += static_cast<double>(i) * sp.binHz * sp.magnitude[i];
        total += sp.magnitude[i];
    }
    return weighted / total;
}

// RMS over consecutive 5 ms blocks.
std::vector<double> blockLevels(const DrumSample& s)
{
    const std::size_t block = static_cast<std::size_t>(0.005 * s.sampleRate);
    std::vector<double> levels;
    for (std::size_t start = 0; start + block <= s.samples.size(); start += block)
    {
        double sum = 0.0;
        for (std::size_t i = start; i < start + block; ++i)
        {
            const double x = static_cast<double>(s.samples[i]);
            sum += x * x;
        }
        levels.push_back(std::sqrt(sum / static_cast<double>(block)));
    }
    return levels;
}

// Seconds until the short-term level has fallen 30 dB below its loudest block for good.
double decayTime(const DrumSample& s)
{
    const std::vector<double> levels = blockLevels(s);
    const double loudest = *std::max_element(levels.begin(), levels.end());
    std::size_t last = 0;
    for (std::size_t i = 0; i < levels.size(); ++i)
        if (levels[i] >= loudest * std::pow(10.0, -30.0 / 20.0))
            last = i;
    return 0.005 * static_cast<double>(last + 1);
}

double peakOf(const DrumSample& s)
{
    double peak = 0.0;
    for (const float x : s.samples)
        peak = std::max(peak, static_cast<double>(std::abs(x)));
    return peak;
}

// Slope energy in the first 10 ms relative to the peak: clicks and fast pitch
// sweeps raise it, soft rounded attacks keep it low.
double attackHardness(const DrumSample& s)
{
    const std::size_t n = std::min(s.samples.size(), static_cast<std::size_t>(0.010 * s.sampleRate));
    double sum = 0.0;
    for (std::size_t i = 1; i < n; ++i)
    {
        const double d = static_cast<double>(s.samples[i]) - static_cast<double>(s.samples[i - 1]);
        sum += d * d;
    }
    return std::sqrt(sum / static_cast<double>(n - 1)) / peakOf(s);
}

// Share of the 20..80 ms body spent above half its local peak: about 2/3 for a
// sine, approaching 1 as saturation squares the wave off.
double bodyFullness(const DrumSample& s)
{
    const std::size_t begin = static_cast<std::size_t>(0.020 * s.sampleRate);
    const std::size_t end = std::min(s.samples.size(), static_cast<std::size_t>(0.080 * s.sampleRate));
    double peak = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        peak = std::max(peak, static_cast<double>(std::abs(s.samples[i])));
    std::size_t loud = 0;
    for (std::size_t i = begin; i < end; ++i)
        if (std::abs(static_cast<double>(s.samples[i])) >= 0.5 * peak)
            ++loud;
    return static_cast<double>(loud) / static_cast<double>(end - begin);
}

// Magnitude of the DTFT at an arbitrary frequency, by a rotating phasor.
double dtftMagnitude(const std::vector<double>& x, double sampleRate, double hz)
{
    const double w = 2.0 * kPi * hz / sampleRate;
    const double stepRe = std::cos(w), stepIm = -std::sin(w);
    double pRe = 1.0, pIm = 0.0, re = 0.0, im = 0.0;
    for (const double v : x)
    {
        re += v * pRe;
        im += v * pIm;
        const double nextRe = pRe * stepRe - pIm * stepIm;
        pIm = pRe * stepIm + pIm * stepRe;
        pRe = nextRe;
    }
    return std::hypot(re, im);
}

// Strongest spectral peak between loHz and hiHz, refined by golden-section search.
// `sp` is the sample's spectrum, zero-padded enough to resolve the peak to a bin or two.
double dominantFrequency(const DrumSample& s, const Spectrum& sp, double loHz, double hiHz)
{
    std::size_t best = sp.bin(loHz);
    for (std::size_t i = sp.bin(loHz); i <= sp.bin(hiHz); ++i)
        if (sp.magnitude[i] > sp.magnitude[best])
            best = i;

    // Hann window keeps neighbouring partials from pulling the refined peak.
    const std::size_t n = s.samples.size();
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<double>(s.samples[i]) * (0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(n - 1)));

    double a = (static_cast<double>(best) - 1.0) * sp.binHz;
    double b = (static_cast<double>(best) + 1.0) * sp.binHz;
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    double c = b - ratio * (b - a), d = a + ratio * (b - a);
    double fc = dtftMagnitude(x, s.sampleRate, c), fd = dtftMagnitude(x, s.sampleRate, d);
    while (b - a > 0.005)
    {
        if (fc > fd)
        {
            b = d;
            d = c;
            fd = fc;
            c = b - ratio * (b - a);
            fc = dtftMagnitude(x, s.sampleRate, c);
        }
        else
        {
            a = c;
            c = d;
            fc = fd;
            d = a + ratio * (b - a);
            fd = dtftMagnitude(x, s.sampleRate, d);
        }
    }
    return 0.5 * (a + b);
}

double cents(double hz, double referenceHz) { return 1200.0 * std::log2(hz / referenceHz); }

double mean(const std::vector<DrumSample>& samples, const std::function<double(const DrumSample&)>& metric)
{
    double sum = 0.0;
    for (const DrumSample& s : samples)
        sum += metric(s);
    return sum / static_cast<double>(samples.size());
}

//==============================================================================

// Seconds until the sound has fallen 40 dB below its loudest 5 ms, as the library report measures it.
double decayTo40Db(const DrumSample& s)
{
    return analysis::decaySeconds(s.samples.data(), s.samples.size(), s.sampleRate, 40.0);
}

// Share of the first 200 ms's energy that lies in the first 10 ms: how much of the sound is attack.
double attackShare(const DrumSample& s)
{
    const std::size_t attack = std::min(s.samples.size(), static_cast<std::size_t>(0.010 * s.sampleRate));
    const std::size_t body = std::min(s.samples.size(), static_cast<std::size_t>(0.200 * s.sampleRate));
    double first = 0.0, all = 0.0;
    for (std::size_t i = 0; i < body; ++i)
    {
        const double e = static_cast<double>(s.samples[i]) * static_cast<double>(s.samples[i]);
        all += e;
        first += i < attack ? e : 0.0;
    }
    return first / all;
}

// Energy-weighted mean frequency, as the library report measures it.
double brightness(const DrumSample& s)
{
    return analysis::spectralCentroid(s.samples.data(), s.samples.size(), s.sampleRate);
}

// Largest over smallest value of a metric among a folder's variations.
double spread(const std::vector<DrumSample>& samples, const std::function<double(const DrumSample&)>& metric)
{
    double low = std::numeric_limits<double>::infinity(), high = 0.0;
    for (const DrumSample& s : samples)
    {
        const double value = metric(s);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    return high / low;
}

} // namespace

//==============================================================================

TEST(DrumLibrary, HasEveryKitFamilyAndAFolderForEveryVoice)
{
    const std::vector<std::string> kits {"House", "Pop", "Guaracha", "Afro House", "Afrobeats", "Amapiano",
                                         "UK Garage", "Bassline", "Baile Funk", "Reggaeton", "DnB", "Dubstep"};
    EXPECT_EQ(drumlib::kitFamilies(), kits);

    // Every voice of the grid finds a folder of its own (the two extra percussion voices share
    // "Perc"), and there is no folder that no voice plays.
    std::set<std::string> played;
    for (int v = 0; v < numDrumElements; ++v)
    {
        const DrumElement voice = toElement(v);
        const std::string own = KitEngine::voiceFolderName(voice);
        played.insert(own.empty() ? std::string("Perc") : own);
    }
    const auto& sounds = drumlib::soundFolders();
    EXPECT_EQ(std::set<std::string>(sounds.begin(), sounds.end()), played);
    EXPECT_EQ(sounds.size(), played.size());
}

TEST(DrumLibrary, RejectsUnknownNames)
{
    EXPECT_THROW(drumlib::synthesizeSoundFolder("Polka", "Kick"), std::invalid_argument);
    EXPECT_THROW(drumlib::synthesizeSoundFolder("House", "Bongo"), std::invalid_argument);
    EXPECT_THROW(drumlib::synthesizeSoundFolder("House", "Perc 2"), std::invalid_argument);
}

TEST(DrumLibrary, EveryFolderHasThreeToFiveDistinctWavFilesInNameOrder)
{
    ASSERT_EQ(library().size(), drumlib::kitFamilies().size() * drumlib::soundFolders().size());
    for (const Folder& f : library())
    {
        SCOPED_TRACE(f.kit + "/" + f.sound);
        EXPECT_GE(f.samples.size(), 3u);
        EXPECT_LE(f.samples.size(), 5u);

        std::vector<std::string> names;
        for (const DrumSample& s : f.samples)
        {
            names.push_back(s.fileName);
            EXPECT_EQ(s.fileName.rfind(f.sound + " ", 0), 0u) << s.fileName;
            EXPECT_TRUE(s.fileName.size() > 4 && s.fileName.substr(s.fileName.size() - 4) == ".wav") << s.fileName;
        }
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
        // The player sorts by file name, so that order must be the intended one.
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    }
}

TEST(DrumLibrary, EverySamplePassesTheQualityCheck)
{
    // Among the checks: peak and true peak (4x oversampled) at or below -1 dBFS, no DC, no
    // leading silence, no click at the start or the end.
    for (const Folder& f : library())
        for (const DrumSample& s : f.samples)
        {
            SCOPED_TRACE(where(f, s));
            EXPECT_EQ(drumlib::checkSampleQuality(s), "");
        }
}

TEST(DrumLibrary, QualityCheckCatchesBrokenSamples)
{
    const DrumSample good = folder("House", "Snare").samples.front();
    ASSERT_EQ(drumlib::checkSampleQuality(good), "");

    const auto scaled = [](DrumSample s, double gain) {
        for (float& x : s.samples)
            x = static_cast<float>(static_cast<double>(x) * gain);
        return s;
    };
    const double peak = peakOf(good);
    const std::size_t ms = static_cast<std::size_t>(good.sampleRate / 1000.0);

    struct Case
    {
        const char* fault;
        std::function<void(DrumSample&)> breakIt;
        const char* reason; // expected in the explanation
    };
    const std::vector<Case> cases {
        {"odd sample rate", [](DrumSample& s) { s.sampleRate = 22050.0; }, "sample rate"},
        {"full-scale peak", [&](DrumSample& s) { s = scaled(s, 1.0 / peak); }, "dBFS"},
        {"far too quiet", [&](DrumSample& s) { s = scaled(s, 0.001); }, "dBFS"},
        // A quarter-rate tone sampled 45 degrees off its crests: -1.9 dBFS on the samples, +1.1 between them.
        {"overs between samples", [&](DrumSample& s) { for (std::size_t i = 0; i < 64; ++i) s.samples[i + 4] = (i / 2) % 2 == 0 ? 0.8f : -0.8f; }, "true peak"},
        {"DC offset", [](DrumSample& s) { for (std::size_t i = 0; i < s.samples.size(); ++i) s.samples[i] += 0.02f * static_cast<float>(s.samples.size() - 1 - i) / static_cast<float>(s.samples.size()); }, "DC offset"},
        {"leading silence", [&](DrumSample& s) { s.samples.insert(s.samples.begin(), 20 * ms, 0.0f); }, "leading silence"},
        {"hard start", [&](DrumSample& s) { s.samples.front() = static_cast<float>(peak); }, "click at the start"},
        {"late peak", [&](DrumSample& s) { s = scaled(s, 0.2); s.samples[30 * ms] = static_cast<float>(peak); }, "transient"},
        {"last sample not zero", [](DrumSample& s) { s.samples.back() = 0.01f; }, "not zero"},
        {"abrupt end", [&](DrumSample& s) { s.samples.resize(s.samples.size() / 3); s.samples.back() = 0.0f; }, "click"},
        {"silent tail", [&](DrumSample& s) { s.samples.insert(s.samples.end(), 80 * ms, 0.0f); }, "silent tail"},
        {"not a number", [](DrumSample& s) { s.samples[10] = std::numeric_limits<float>::quiet_NaN(); }, "non-finite"},
        {"far too short", [&](DrumSample& s) { s.samples.resize(5 * ms); s.samples.back() = 0.0f; }, "long"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fault);
        DrumSample broken = good;
        c.breakIt(broken);
        EXPECT_NE(drumlib::checkSampleQuality(broken).find(c.reason), std::string::npos)
            << "got: \"" << drumlib::checkSampleQuality(broken) << "\"";
    }
}

TEST(DrumLibrary, VariationsDifferInCharacterNotOnlyInPitch)
{
    // A transposition by the old variations' -2..+1 semitones would stretch decay and brightness
    // alike by under 20 %. Each folder's variations instead differ in how long they ring by far
    // more than that, and also in attack or colour.
    for (const Folder& f : library())
    {
        SCOPED_TRACE(f.kit + "/" + f.sound);
        const double decay = spread(f.samples, decayTo40Db);
        const double attack = spread(f.samples, attackShare);
        const double colour = spread(f.samples, brightness);
        EXPECT_GE(decay, 1.35);
        EXPECT_GE(std::max(attack, colour), 1.1) << "attack " << attack << ", colour " << colour;
    }
}

TEST(DrumLibrary, PitchedVoicesSitInTheirRegister)
{
    struct Register
    {
        const char* sound;
        double loHz, hiHz; // where the strongest partial of the first variation lies in every kit
    };
    const std::vector<Register> registers {
        {"Low Tom", 50.0, 140.0}, {"Mid Tom", 70.0, 180.0}, {"High Tom", 95.0, 240.0}, {"Conga", 170.0, 420.0},
        {"Timbale", 280.0, 560.0}, {"Log Drum", 38.0, 90.0}, {"Cuica", 250.0, 2500.0},
    };
    for (const std::string& kit : drumlib::kitFamilies())
    {
        std::vector<double> toms;
        for (const Register& r : registers)
        {
            SCOPED_TRACE(kit + "/" + r.sound);
            const DrumSample& s = folder(kit, r.sound).samples.front();
            const double hz = dominantFrequency(s, spectrum(s, 1u << 16), 30.0, 4000.0);
            EXPECT_GE(hz, r.loHz);
            EXPECT_LE(hz, r.hiHz);
            if (std::string(r.sound).find("Tom") != std::string::npos)
                toms.push_back(hz);
        }
        SCOPED_TRACE(kit);
        EXPECT_TRUE(toms[0] < toms[1] && toms[1] < toms[2]) << toms[0] << " " << toms[1] << " " << toms[2];
    }
}

TEST(DrumLibrary, TheDnbSnareHasABodyUnderItsCrack)
{
    // A bright snare, but with a shell tone between 180 and 220 Hz in every variation.
    for (const DrumSample& s : folder("DnB", "Snare").samples)
    {
        SCOPED_TRACE(s.fileName);
        const double body = dominantFrequency(s, spectrum(s, 1u << 16), 100.0, 300.0);
        EXPECT_GE(body, 180.0);
        EXPECT_LE(body, 220.0);
    }
    EXPECT_GT(mean(folder("DnB", "Snare").samples, spectralCentroid), 2000.0);
}

TEST(DrumLibrary, TunedSoundsSettleOnANote)
{
    // 808 subs and the amapiano log drum carry a bass line's pitch: every variation on a note.
    const std::vector<std::pair<std::string, std::string>> tuned {
        {"Pop", "Kick"}, {"Reggaeton", "Kick"}, {"Baile Funk", "Kick"}, {"Amapiano", "Log Drum"}};
    for (const auto& [kit, sound] : tuned)
        for (const DrumSample& s : folder(kit, sound).samples)
        {
            SCOPED_TRACE(kit + "/" + sound + "/" + s.fileName);
            const double f0 = dominantFrequency(s, spectrum(s, 1u << 17), 30.0, 90.0);
            const double fromA4 = cents(f0, 440.0);
            const double offNote = fromA4 - 100.0 * std::round(fromA4 / 100.0);
            EXPECT_NEAR(offNote, 0.0, 15.0) << f0 << " Hz";
        }
}

TEST(DrumLibrary, SynthesisIsBitIdenticalAcrossRuns)
{
    // One folder per way of making a sound, spread over the kits; the library itself was made on
    // several threads, these one by one.
    const std::vector<std::pair<std::string, std::string>> cases {
        {"Pop", "Kick"}, {"DnB", "Snare"}, {"Amapiano", "Clap"}, {"Reggaeton", "Rim"}, {"UK Garage", "Closed Hat"},
        {"Dubstep", "Crash"}, {"House", "Low Tom"}, {"Afrobeats", "Shaker"}, {"Guaracha", "Tambourine"},
        {"Bassline", "Cowbell"}, {"Baile Funk", "Cuica"}, {"Amapiano", "Log Drum"}, {"Guaracha", "Perc"},
        {"Pop", "Perc"}, {"DnB", "Perc"},
    };
    for (const auto& [kit, sound] : cases)
    {
        SCOPED_TRACE(kit + "/" + sound);
        const std::vector<DrumSample> again = drumlib::synthesizeSoundFolder(kit, sound);
        const std::vector<DrumSample>& first = folder(kit, sound).samples;
        ASSERT_EQ(again.size(), first.size());
        for (std::size_t i = 0; i < again.size(); ++i)
        {
            EXPECT_EQ(again[i].fileName, first[i].fileName);
            EXPECT_EQ(again[i].sampleRate, first[i].sampleRate);
            ASSERT_EQ(again[i].samples.size(), first[i].samples.size());
            EXPECT_EQ(std::memcmp(again[i].samples.data(), first[i].samples.data(), again[i].samples.size() * sizeof(float)), 0);
        }
    }
}

TEST(DrumLibrary, TailsRingAsLongAsRealDrums)
{
    struct Case
    {
        const char* claim;
        std::vector<std::string> kits; // empty: every kit but those in `except`
        std::vector<std::string> except;
        std::string sound;
        double atLeast, atMost; // seconds to fall 40 dB, for every variation
    };
    const std::vector<Case> cases {
        {"claps are a few hands and a short tail", {}, {}, "Clap", 0.05, 0.25},
        {"house kicks are tight", {"House"}, {}, "Kick", 0.1, 0.4},
        {"snares stay short", {}, {"Dubstep"}, "Snare", 0.08, 0.4},
        {"the dubstep snare is a big one", {"Dubstep"}, {}, "Snare", 0.45, 2.0},
        {"808 subs ring long on purpose", {"Pop", "Reggaeton", "Baile Funk"}, {}, "Kick", 0.7, 3.0},
        {"club kicks stay punchy", {"Guaracha", "Afro House", "Afrobeats", "Amapiano", "UK Garage", "Bassline", "DnB", "Dubstep"}, {}, "Kick", 0.1, 0.75},
        {"closed hats are short", {}, {}, "Closed Hat", 0.02, 0.25},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.claim);
        for (const std::string& kit : drumlib::kitFamilies())
        {
            const bool listed = c.kits.empty() || std::find(c.kits.begin(), c.kits.end(), kit) != c.kits.end();
            if (!listed || std::find(c.except.begin(), c.except.end(), kit) != c.except.end())
                continue;
            for (const DrumSample& s : folder(kit, c.sound).samples)
            {
                const double seconds = decayTo40Db(s);
                EXPECT_GE(seconds, c.atLeast) << kit << "/" << s.fileName;
                EXPECT_LE(seconds, c.atMost) << kit << "/" << s.fileName;
            }
        }
    }
}

TEST(DrumLibrary, KitsKeepTheirCharacter)
{
    struct Case
    {
        const char* claim;
        std::string sound;
        std::string moreKit;
        std::string lessKit;
        std::function<double(const DrumSample&)> metric;
        double factor; // mean metric of moreKit must exceed factor * that of lessKit
    };
    const std::vector<Case> cases {
        {"Pop 808 subs ring longer than House kicks", "Kick", "Pop", "House", decayTime, 3.0},
        {"Reggaeton 808 subs ring longer than UK Garage kicks", "Kick", "Reggaeton", "UK Garage", decayTime, 3.0},
        {"House kicks click harder than the soft Amapiano kick", "Kick", "House", "Amapiano", attackHardness, 1.5},
        {"DnB kicks hit harder than Pop subs", "Kick", "DnB", "Pop", attackHardness, 1.5},
        {"Dubstep kicks are more saturated than House kicks", "Kick", "Dubstep", "House", bodyFullness, 1.1},
        {"Bassline kicks are more saturated than Amapiano kicks", "Kick", "Bassline", "Amapiano", bodyFullness, 1.1},
        {"the Dubstep snare is far bigger than the DnB snare", "Snare", "Dubstep", "DnB", decayTime, 2.0},
        {"the DnB snare is brighter than the Afro House snare", "Snare", "DnB", "Afro House", spectralCentroid, 1.5},
        {"Pop claps have more room than dry Amapiano claps", "Clap", "Pop", "Amapiano", decayTime, 1.3},
        {"UK Garage hats are crisper than Afrobeats shaker hats", "Closed Hat", "UK Garage", "Afrobeats", spectralCentroid, 1.3},
        {"UK Garage closed hats are shorter than Afrobeats ones", "Closed Hat", "Afrobeats", "UK Garage", decayTime, 1.5},
        {"the UK Garage rim is shorter and crisper than the Afrobeats wood rim", "Rim", "UK Garage", "Afrobeats", spectralCentroid, 1.3},
        {"the Amapiano shaker is softer than the UK Garage one", "Shaker", "UK Garage", "Amapiano", spectralCentroid, 1.3},
        {"the Amapiano log drum rings longer than the DnB one", "Log Drum", "Amapiano", "DnB", decayTime, 1.3},
        {"Afrobeats congas are warmer than DnB congas", "Conga", "DnB", "Afrobeats", spectralCentroid, 1.3},
        {"Baile Funk toms boom lower than Afro House toms", "Low Tom", "Afro House", "Baile Funk", spectralCentroid, 1.3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.claim);
        const double more = mean(folder(c.moreKit, c.sound).samples, c.metric);
        const double less = mean(folder(c.lessKit, c.sound).samples, c.metric);
        EXPECT_GT(more, c.factor * less) << c.moreKit << " " << more << " vs " << c.lessKit << " " << less;
    }
}

TEST(DrumLibrary, KitsSoundFurtherApartThanTheVariationsOfOneKit)
{
    // Third-octave colour, level aside: the same folder of two kits against two variations of one.
    const analysis::SpectralSpread spread = analysis::spectralSpread(library());
    EXPECT_GE(spread.betweenKits, 10.0);
    EXPECT_GE(spread.betweenKits, 1.5 * spread.betweenVariations) << spread.betweenKits << " vs " << spread.betweenVariations;
}

TEST(DrumLibrary, EveryVoiceOfAKitHasASoundOfItsOwn)
{
    // No two folders of a kit play the same sound: they differ in colour, in length or in brightness.
    struct Measured
    {
        const Folder* folder;
        std::vector<double> profile;
        double length, bright;
    };
    for (const std::string& kit : drumlib::kitFamilies())
    {
        std::vector<Measured> folders;
        for (const Folder& f : library())
            if (f.kit == kit)
            {
                const DrumSample& s = f.samples.front();
                folders.push_back({&f, analysis::thirdOctaveProfile(s.samples.data(), s.samples.size(), s.sampleRate), decayTo40Db(s), brightness(s)});
            }
        for (std::size_t a = 0; a < folders.size(); ++a)
            for (std::size_t b = a + 1; b < folders.size(); ++b)
            {
                const Measured& x = folders[a];
                const Measured& y = folders[b];
                SCOPED_TRACE(kit + ": " + x.folder->sound + " and " + y.folder->sound);
                const double colour = analysis::spectralDistance(x.profile, y.profile);
                const double length = std::max(x.length, y.length) / std::min(x.length, y.length);
                const double bright = std::max(x.bright, y.bright) / std::min(x.bright, y.bright);
                EXPECT_TRUE(colour >= 2.0 || length >= 1.3 || bright >= 1.2)
                    << "colour " << colour << " dB, length x" << length << ", brightness x" << bright;
            }
    }
}
