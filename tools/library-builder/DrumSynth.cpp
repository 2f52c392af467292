#include "DrumSynth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>

namespace drumlib
{
namespace
{

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// Loudness rules shared by the finaliser and the quality check.
constexpr double kTargetPeakDb = -0.8;
constexpr double kTrimFloorDb = -70.0;
constexpr double kFadeOutSeconds = 0.005;
constexpr double kMaxSilentTailSeconds = 0.05;

double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

std::size_t samplesFor(double seconds)
{
    return static_cast<std::size_t>(std::ceil(seconds * kRate));
}

//==============================================================================
// std::random distributions differ between standard libraries, so the noise is
// our own xorshift64* to keep the library byte-identical everywhere.
class Noise
{
public:
    explicit Noise(std::uint64_t seed) : state(seed != 0 ? seed : 0x9E3779B97F4A7C15ull) {}

    // Uniform in [-1, 1).
    double next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const std::uint64_t r = state * 0x2545F4914F6CDD1Dull;
        return static_cast<double>(r >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    std::uint64_t state;
};

std::uint64_t seedFor(const std::string& kit, const std::string& sound, int variation)
{
    std::uint64_t h = 1469598103934665603ull; // FNV-1a
    const auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 1099511628211ull;
    };
    for (const char c : kit)
        mix(static_cast<unsigned char>(c));
    mix('/');
    for (const char c : sound)
        mix(static_cast<unsigned char>(c));
    mix('/');
    mix(static_cast<unsigned char>(variation));
    return h;
}

//==============================================================================
// RBJ cookbook biquad, transposed direct form II.
class Biquad
{
public:
    static Biquad lowPass(double hz, double q)
    {
        const auto [cosW, alpha] = prewarp(hz, q);
        return {(1.0 - cosW) / 2.0, 1.0 - cosW, (1.0 - cosW) / 2.0,
                1.0 + alpha, -2.0 * cosW, 1.0 - alpha};
    }

    static Biquad highPass(double hz, double q)
    {
        const auto [cosW, alpha] = prewarp(hz, q);
        return {(1.0 + cosW) / 2.0, -(1.0 + cosW), (1.0 + cosW) / 2.0,
                1.0 + alpha, -2.0 * cosW, 1.0 - alpha};
    }

    // Unity gain at the centre frequency.
    static Biquad bandPass(double hz, double q)
    {
        const auto [cosW, alpha] = prewarp(hz, q);
        return {alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha};
    }

    double process(double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

private:
    Biquad(double nb0, double nb1, double nb2, double na0, double na1, double na2)
        : b0(nb0 / na0), b1(nb1 / na0), b2(nb2 / na0), a1(na1 / na0), a2(na2 / na0)
    {
    }

    static std::array<double, 2> prewarp(double hz, double q)
    {
        const double w = kTwoPi * std::clamp(hz, 10.0, 0.45 * kRate) / kRate;
        return {std::cos(w), std::sin(w) / (2.0 * q)};
    }

    double b0, b1, b2, a1, a2;
    double z1 = 0.0, z2 = 0.0;
};

//==============================================================================
// Phase accumulator, so pitch can move freely without discontinuities.
class Oscillator
{
public:
    explicit Oscillator(double startCycles = 0.0) : phase(startCycles) {}

    double sine(double hz)
    {
        const double v = std::sin(kTwoPi * phase);
        advance(hz);
        return v;
    }

    // Band-limited with polyBLEP: naive squares alias audibly into the hats' air band.
    double square(double hz)
    {
        const double dt = hz / kRate;
        double v = phase < 0.5 ? 1.0 : -1.0;
        v += polyBlep(phase, dt);
        v -= polyBlep(std::fmod(phase + 0.5, 1.0), dt);
        advance(hz);
        return v;
    }

private:
    static double polyBlep(double t, double dt)
    {
        if (t < dt)
        {
            t /= dt;
            return t + t - t * t - 1.0;
        }
        if (t > 1.0 - dt)
        {
            t = (t - 1.0) / dt;
            return t * t + t + t + 1.0;
        }
        return 0.0;
    }

    void advance(double hz)
    {
        phase += hz / kRate;
        phase -= std::floor(phase);
    }

    double phase;
};

// Full level for `hold`, then exponential decay with time constant `tau`.
double decayEnvelope(double t, double hold, double tau)
{
    return t < hold ? 1.0 : std::exp(-(t - hold) / tau);
}

// Noise layers rise from zero within a fraction of a millisecond, so a random
// noise value can never cancel the tonal body's first sample.
double burstEnvelope(double t, double decay)
{
    return (1.0 - std::exp(-t / 0.0002)) * std::exp(-t / decay);
}

// Short ramp from a small step: keeps the first sample on the transient without
// the hard click of an instant full-scale start.
double attackEnvelope(double t, double attack)
{
    if (t >= attack)
        return 1.0;
    const double x = t / attack;
    return 0.2 + 0.8 * x * x * (3.0 - 2.0 * x);
}

// Raised-cosine fade over the last part of a render, so long tails die away
// naturally instead of being chopped when they hit the render length.
double tailTaper(double t, double length, double taperFraction)
{
    const double start = length * (1.0 - taperFraction);
    if (t <= start)
        return 1.0;
    const double x = std::min(1.0, (t - start) / (length - start));
    return 0.5 * (1.0 + std::cos(kPi * x));
}

// tanh saturation normalised so a full-scale input stays at full scale.
double saturate(double x, double drive)
{
    if (drive <= 1.0)
        return x;
    return std::tanh(drive * x) / std::tanh(drive);
}

struct NoiseStart
{
    double rms;   // level of the settled source
    double first; // its first sample to use
};

// Settles a filtered noise source, measures its level and then skips to a loud
// sample, like cutting a recording on its transient: starting on a random value
// could begin near a zero crossing with the first hit weaker than the tail.
template <typename Source>
NoiseStart startOnLoudNoise(Source& source)
{
    constexpr int settle = 2048;
    double energy = 0.0;
    for (int i = 0; i < settle; ++i)
    {
        const double x = source();
        energy += x * x;
    }
    NoiseStart start {std::sqrt(energy / settle), source()};
    while (std::abs(start.first) < 1.5 * start.rms)
        start.first = source();
    return start;
}

// Brief lift over the first milliseconds. Applied after saturation, so a
// driven body that sits at the ceiling for a while still peaks on its attack.
double punch(double t, double amount, double time)
{
    return 1.0 + amount * std::exp(-t / time);
}

double semitonesToRatio(double semitones) { return std::pow(2.0, semitones / 12.0); }

//==============================================================================
// Per-kit character. Each sound is a handful of parameters; the variation
// table below moves them so variations differ in pitch, decay and tone.

struct KickStyle
{
    double startHz;   // pitch at the beater
    double endHz;     // settled body pitch; tuned sub kicks sit on a note
    double sweepTime; // pitch-drop time constant, s
    double hold;      // full level before the decay, s
    double decay;     // amplitude time constant, s
    double maxLength; // s
    double click;     // beater noise level
    double drive;     // 1 = clean
    double toneHz;    // final low-pass
};

struct SnareStyle
{
    double toneHz;    // shell fundamental; a second mode rings at 1.59x
    double toneDecay; // s
    double toneLevel;
    double noiseLowHz;  // wire noise band
    double noiseHighHz;
    double noiseDecay; // s
    double noiseLevel;
    double click;
    double drive;
};

struct ClapStyle
{
    int bursts;        // hand hits before the tail
    double spacing;    // s between hits
    double bandHz;     // centre of the band-passed noise
    double bandQ;
    double tailDecay;  // s; dry claps keep this short
    double tailLevel;
    double drive;
};

struct HatStyle
{
    double metalPitch;  // scales the six-oscillator metal bank
    double metalMix;    // 1 = all metal, 0 = all noise (shaker-like)
    double bandHz;      // presence band centre
    double highPassHz;
    double closedDecay; // s
    double openDecay;   // s
    double drive;
};

enum class PercBody
{
    logDrum,
    tom,
    conga,
    woodBlock,
    timbale
};

struct PercStyle
{
    double decayScale;
    double brightness; // scales overtones and strike noise
    double drive;      // log drum saturation
    double glide;      // initial pitch excess that settles onto middle C
    std::array<PercBody, 5> order;
};

struct KitStyle
{
    std::string name;
    KickStyle kick;
    SnareStyle snare;
    ClapStyle clap;
    HatStyle hat;
    PercStyle perc;
};

using B = PercBody;

const std::vector<KitStyle>& kitStyles()
{
    // clang-format off
    static const std::vector<KitStyle> styles {
        // Tight, punchy club kick; classic bright clap.
        {"House",
         //start  end  sweep  hold   decay  max  click drive tone
         {230.0, 52.0, 0.022, 0.015, 0.095, 0.60, 0.35, 1.8, 9000.0},
         //tone decay  lvl  nLow    nHigh    nDecay lvl  click drive
         {190.0, 0.070, 0.60, 1500.0, 9000.0, 0.120, 0.70, 0.20, 1.3},
         //n spacing band    Q    tail   lvl  drive
         {4, 0.0090, 1200.0, 1.4, 0.120, 0.70, 1.2},
         //pitch mix  band    hp      closed open  drive
         {1.00, 0.70, 9500.0, 7000.0, 0.035, 0.16, 1.0},
         //decay bright drive glide
         {1.00, 1.00, 1.30, 0.020, {B::tom, B::conga, B::woodBlock, B::logDrum, B::timbale}}},

        // Dance-pop and trap: long 808-style sub on F1, big roomy clap, crisp hats.
        {"Pop",
         {170.0, 43.65, 0.045, 0.060, 0.420, 1.80, 0.25, 2.2, 6000.0},
         {220.0, 0.060, 0.45, 1800.0, 11000.0, 0.160, 0.85, 0.25, 1.2},
         {4, 0.0100, 1300.0, 1.2, 0.200, 0.75, 1.1},
         {1.10, 0.65, 10500.0, 7500.0, 0.025, 0.17, 1.0},
         {1.00, 1.10, 1.20, 0.015, {B::tom, B::woodBlock, B::conga, B::logDrum, B::timbale}}},

        // Tribal: hard driven kick, ringing toms, cowbell-like metallic hats.
        {"Guaracha",
         {260.0, 55.0, 0.018, 0.020, 0.150, 0.70, 0.45, 2.5, 10000.0},
         {240.0, 0.090, 0.70, 1400.0, 9000.0, 0.110, 0.60, 0.30, 1.6},
         {3, 0.0080, 1400.0, 1.5, 0.100, 0.65, 1.3},
         {1.25, 0.85, 8500.0, 6000.0, 0.040, 0.18, 1.2},
         {1.40, 1.10, 1.40, 0.040, {B::tom, B::timbale, B::conga, B::woodBlock, B::logDrum}}},

        // Deep, round kick; dry hand clap; organic shaker-leaning hats.
        {"Afro House",
         {160.0, 50.0, 0.030, 0.020, 0.190, 0.90, 0.15, 1.3, 5000.0},
         {200.0, 0.080, 0.65, 1200.0, 7000.0, 0.100, 0.55, 0.15, 1.1},
         {3, 0.0070, 1500.0, 1.8, 0.050, 0.50, 1.1},
         {0.95, 0.40, 8000.0, 6000.0, 0.030, 0.14, 1.0},
         {1.10, 0.90, 1.30, 0.020, {B::conga, B::woodBlock, B::tom, B::logDrum, B::timbale}}},

        // Warm: low-passed kick, rim-like high snare, shaker hats.
        {"Afrobeats",
         {150.0, 55.0, 0.028, 0.020, 0.170, 0.80, 0.10, 1.4, 3500.0},
         {330.0, 0.050, 0.75, 1000.0, 7000.0, 0.080, 0.45, 0.35, 1.2},
         {3, 0.0080, 1250.0, 1.4, 0.090, 0.60, 1.0},
         {0.90, 0.30, 7500.0, 5500.0, 0.045, 0.12, 1.0},
         {1.00, 0.80, 1.10, 0.015, {B::woodBlock, B::conga, B::logDrum, B::tom, B::timbale}}},

        // Soft round kick, very dry percussive claps, long saturated log drum.
        {"Amapiano",
         {140.0, 50.0, 0.032, 0.025, 0.210, 0.90, 0.08, 1.1, 4000.0},
         {210.0, 0.060, 0.55, 1400.0, 8000.0, 0.090, 0.60, 0.15, 1.0},
         {3, 0.0065, 1700.0, 2.0, 0.040, 0.45, 1.0},
         {1.00, 0.50, 9000.0, 6500.0, 0.028, 0.13, 1.0},
         {1.50, 0.95, 2.40, 0.030, {B::logDrum, B::woodBlock, B::conga, B::tom, B::timbale}}},

        // 2-step: punchy kick, snappy bright snare, short shuffly hats.
        {"UK Garage",
         {200.0, 54.0, 0.020, 0.015, 0.110, 0.60, 0.30, 1.6, 8000.0},
         {210.0, 0.050, 0.50, 2000.0, 12000.0, 0.100, 0.85, 0.35, 1.3},
         {4, 0.0085, 1350.0, 1.3, 0.100, 0.65, 1.2},
         {1.15, 0.60, 11000.0, 8000.0, 0.020, 0.11, 1.0},
         {0.90, 1.05, 1.20, 0.015, {B::woodBlock, B::conga, B::tom, B::timbale, B::logDrum}}},

        // Heavy saturated kick and snare for the bass-driven sound.
        {"Bassline",
         {240.0, 50.0, 0.020, 0.025, 0.190, 0.80, 0.30, 3.5, 8000.0},
         {200.0, 0.080, 0.70, 1500.0, 10000.0, 0.140, 0.70, 0.30, 2.8},
         {4, 0.0090, 1250.0, 1.3, 0.130, 0.70, 2.0},
         {1.05, 0.70, 10000.0, 7000.0, 0.030, 0.15, 1.3},
         {0.90, 1.10, 1.60, 0.020, {B::tom, B::woodBlock, B::conga, B::logDrum, B::timbale}}},

        // Punchy 808-ish kick on G1 with a medium tail, tamborzao-friendly snappy snare.
        {"Baile Funk",
         {180.0, 49.0, 0.035, 0.030, 0.280, 1.20, 0.30, 2.0, 7000.0},
         {250.0, 0.060, 0.65, 1600.0, 10000.0, 0.090, 0.70, 0.35, 1.5},
         {4, 0.0080, 1300.0, 1.4, 0.100, 0.60, 1.6},
         {1.00, 0.65, 9500.0, 7000.0, 0.030, 0.15, 1.1},
         {1.00, 1.00, 1.30, 0.030, {B::conga, B::tom, B::timbale, B::woodBlock, B::logDrum}}},

        // Long tuned sub on G1 and a crisp dembow snare.
        {"Reggaeton",
         {150.0, 49.0, 0.050, 0.050, 0.380, 1.60, 0.20, 1.8, 6500.0},
         {230.0, 0.060, 0.55, 1700.0, 10000.0, 0.130, 0.75, 0.30, 1.3},
         {4, 0.0095, 1250.0, 1.3, 0.140, 0.70, 1.2},
         {1.05, 0.65, 10000.0, 7500.0, 0.030, 0.16, 1.0},
         {1.00, 1.10, 1.20, 0.020, {B::timbale, B::conga, B::tom, B::woodBlock, B::logDrum}}},

        // Hard beater transient, crisp cracking snare.
        {"DnB",
         {380.0, 56.0, 0.012, 0.010, 0.085, 0.50, 0.70, 2.0, 12000.0},
         {200.0, 0.060, 0.60, 2500.0, 12000.0, 0.150, 0.85, 0.50, 1.8},
         {4, 0.0080, 1400.0, 1.3, 0.120, 0.65, 1.4},
         {1.20, 0.60, 11000.0, 8000.0, 0.025, 0.14, 1.1},
         {0.80, 1.20, 1.30, 0.020, {B::tom, B::timbale, B::woodBlock, B::conga, B::logDrum}}},

        // Heavily saturated kick and huge snare.
        {"Dubstep",
         {320.0, 50.0, 0.015, 0.030, 0.190, 0.80, 0.60, 4.0, 10000.0},
         {185.0, 0.120, 0.75, 1300.0, 10000.0, 0.220, 0.80, 0.50, 3.5},
         {4, 0.0100, 1150.0, 1.2, 0.180, 0.75, 2.5},
         {1.00, 0.70, 9500.0, 7000.0, 0.030, 0.18, 1.5},
         {0.90, 1.10, 1.80, 0.025, {B::tom, B::logDrum, B::timbale, B::woodBlock, B::conga}}},
    };
    // clang-format on
    return styles;
}

// How the four variations of a kick, snare, clap or hat move away from the kit's base sound.
struct Variation
{
    double semitones; // pitch
    double decay;     // decay-time factor
    double tone;      // brightness factor
    double drive;     // saturation factor
};

constexpr std::array<Variation, 4> kVariations {{
    {0.0, 1.00, 1.00, 1.00},
    {-2.0, 1.35, 0.80, 1.00}, // deeper, longer, darker
    {2.0, 0.72, 1.25, 1.00},  // higher, tighter, brighter
    {-1.0, 1.12, 1.10, 1.50}, // pushed harder
}};

//==============================================================================
// Renderers work in double at kRate and leave loudness to finalize().

std::vector<double> renderKick(const KickStyle& s, const Variation& v, Noise& noise)
{
    const double pitch = semitonesToRatio(v.semitones);
    const double hold = s.hold * v.decay;
    const double decay = s.decay * v.decay;
    const double length = std::min(s.maxLength * v.decay, hold + 7.0 * decay);
    const double drive = std::max(1.0, s.drive * v.drive);

    Oscillator body(0.25); // cosine start: the body itself is the attack
    Biquad tone = Biquad::lowPass(s.toneHz * v.tone, 0.707);
    // The beater click is layered on top of the driven body so saturation cannot smear it.
    Biquad clickHigh = Biquad::highPass(2000.0, 0.707);
    Biquad clickLow = Biquad::lowPass(std::max(s.toneHz, 4000.0) * v.tone, 0.707);

    std::vector<double> out(samplesFor(length));
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / kRate;
        const double hz = pitch * (s.endHz + (s.startHz - s.endHz) * std::exp(-t / s.sweepTime));
        const double driven = tone.process(saturate(body.sine(hz) * decayEnvelope(t, hold, decay), drive));
        const double click = clickLow.process(clickHigh.process(noise.next())) * burstEnvelope(t, 0.004) * s.click * v.tone;
        out[i] = (driven * punch(t, 0.2, 0.008) + click) * tailTaper(t, length, 0.35);
    }
    return out;
}

std::vector<double> renderSnare(const SnareStyle& s, const Variation& v, Noise& noise)
{
    const double pitch = semitonesToRatio(v.semitones);
    const double toneDecay = s.toneDecay * v.decay;
    const double noiseDecay = s.noiseDecay * v.decay;
    const double length = 6.0 * std::max(toneDecay, noiseDecay);
    const double drive = std::max(1.0, s.drive * v.drive);

    Oscillator shell(0.25);
    Oscillator overtone(0.0);
    Biquad wiresHigh = Biquad::highPass(s.noiseLowHz * v.tone, 0.707);
    Biquad wiresLow = Biquad::lowPass(std::min(s.noiseHighHz * v.tone, 16000.0), 0.707);
    Biquad stick = Biquad::highPass(4000.0, 0.707);

    std::vector<double> out(samplesFor(length));
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / kRate;
        // The stick bends the head sharp for a few milliseconds.
        const double bend = 1.0 + 0.35 * std::exp(-t / 0.006);
        const double body = (shell.sine(s.toneHz * pitch * bend)
                             + 0.5 * overtone.sine(1.59 * s.toneHz * pitch * bend))
                            * std::exp(-t / toneDecay) * s.toneLevel;
        const double wireEnv = 0.75 * burstEnvelope(t, noiseDecay) + 0.25 * burstEnvelope(t, 0.3 * noiseDecay);
        const double wires = wiresLow.process(wiresHigh.process(noise.next())) * wireEnv * s.noiseLevel;
        const double click = stick.process(noise.next()) * burstEnvelope(t, 0.0015) * s.click;
        out[i] = saturate(body + 1.6 * wires + click, drive) * punch(t, 0.3, 0.006) * tailTaper(t, length, 0.3);
    }
    return out;
}

std::vector<double> renderClap(const ClapStyle& s, const Variation& v, Noise& noise)
{
    // Higher variations are tighter hands: shorter gaps between the hits.
    const double spacing = s.spacing / semitonesToRatio(v.semitones);
    const double tailStart = spacing * (s.bursts - 1);
    const double tailDecay = s.tailDecay * v.decay;
    const double length = tailStart + 6.0 * tailDecay;

    Biquad band = Biquad::bandPass(s.bandHz * v.tone, s.bandQ);
    Biquad low = Biquad::highPass(500.0, 0.707);
    Biquad air = Biquad::lowPass(9000.0 * v.tone, 0.707); // the clipper's upper harmonics turn harsh
    const auto source = [&] { return low.process(band.process(noise.next())); };
    // Soft-clipped before the envelope so the noise's crest cannot put the
    // loudest sample in the tail instead of the first hit.
    const NoiseStart start = startOnLoudNoise(source);
    const double clipGain = 0.6 * s.drive * v.drive / start.rms;

    std::vector<double> out(samplesFor(length));
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / kRate;
        double env = 0.0;
        for (int k = 0; k < s.bursts - 1; ++k)
        {
            const double hitTime = k * spacing;
            if (t >= hitTime)
                env += (1.0 - 0.2 * k) * std::exp(-(t - hitTime) / 0.0028);
        }
        if (t >= tailStart)
            env += s.tailLevel * std::exp(-(t - tailStart) / tailDecay);
        const double x = air.process(std::tanh(clipGain * (i == 0 ? start.first : source())));
        out[i] = x * env * punch(t, 0.25, 0.004) * tailTaper(t, length, 0.3);
    }
    return out;
}

std::vector<double> renderHat(const HatStyle& s, const Variation& v, bool open, Noise& noise)
{
    // Six detuned squares: the classic recipe for a metallic, non-harmonic cymbal.
    constexpr std::array<double, 6> ratios {1.0, 1.4827, 1.8003, 2.5461, 2.6303, 3.8967};
    const double base = 205.3 * s.metalPitch * semitonesToRatio(v.semitones);
    const double decay = (open ? s.openDecay : s.closedDecay) * v.decay;
    const double length = 6.0 * decay + 0.01;
    std::array<Oscillator, 6> bank {Oscillator(0.11), Oscillator(0.37), Oscillator(0.62),
                                    Oscillator(0.05), Oscillator(0.81), Oscillator(0.29)};
    Biquad band = Biquad::bandPass(s.bandHz * v.tone, 0.9);
    Biquad high1 = Biquad::highPass(s.highPassHz * v.tone, 0.707);
    Biquad high2 = Biquad::highPass(s.highPassHz * v.tone, 0.707);

    const auto source = [&] {
        double metal = 0.0;
        for (std::size_t k = 0; k < bank.size(); ++k)
            metal += bank[k].square(base * ratios[k]);
        return high2.process(high1.process(band.process(s.metalMix * metal / 6.0 + (1.0 - s.metalMix) * noise.next())));
    };
    // Coinciding square edges make rare tall spikes; soft-clipping the source
    // at a level set from its RMS tames them, and `drive` sets how hard.
    const NoiseStart start = startOnLoudNoise(source);
    const double clipGain = 0.5 * s.drive * v.drive / start.rms;

    std::vector<double> out(samplesFor(length));
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / kRate;
        // Open hats keep a short stick accent on top of the wash.
        const double env = open ? (0.35 * std::exp(-t / 0.008) + 0.65) * std::exp(-t / decay)
                                : std::exp(-t / decay);
        out[i] = std::tanh(clipGain * (i == 0 ? start.first : source())) * env * tailTaper(t, length, 0.3);
    }
    return out;
}

struct Mode
{
    double ratio; // to the fundamental
    double level;
    double decay; // relative to the body decay
};

struct PercBodyModel
{
    std::vector<Mode> modes;
    double decay;       // s
    double attack;      // s
    double strikeHz;    // band-passed strike noise
    double strikeQ;
    double strikeDecay; // s
    double strikeLevel;
    double glideScale;
    bool harmonic;      // harmonic bodies can be saturated without inharmonic intermodulation
};

PercBodyModel bodyModel(PercBody body)
{
    switch (body)
    {
    case PercBody::logDrum:
        return {{{1.0, 1.0, 1.0}, {2.0, 0.35, 0.40}, {3.0, 0.12, 0.25}, {4.0, 0.05, 0.18}},
                0.16, 0.0010, 900.0, 1.0, 0.006, 0.25, 1.0, true};
    case PercBody::tom:
        // Circular membrane mode ratios.
        return {{{1.0, 1.0, 1.0}, {1.593, 0.45, 0.55}, {2.135, 0.30, 0.40},
                 {2.295, 0.20, 0.35}, {2.653, 0.12, 0.30}, {2.917, 0.08, 0.25}},
                0.14, 0.0006, 3000.0, 0.7, 0.005, 0.20, 1.5, false};
    case PercBody::conga:
        return {{{1.0, 1.0, 1.0}, {1.50, 0.30, 0.45}, {1.98, 0.25, 0.35},
                 {2.44, 0.12, 0.30}, {3.01, 0.06, 0.20}},
                0.10, 0.0006, 2200.0, 1.2, 0.015, 0.45, 0.8, false};
    case PercBody::woodBlock:
        // Free-bar ratios give the hollow, woody knock.
        return {{{1.0, 1.0, 1.0}, {2.76, 0.40, 0.35}, {5.40, 0.18, 0.20}, {8.93, 0.06, 0.12}},
                0.06, 0.0004, 4000.0, 1.0, 0.002, 0.30, 0.0, false};
    case PercBody::timbale:
        // Membrane plus a long, quiet metallic shell ring.
        return {{{1.0, 1.0, 1.0}, {1.593, 0.35, 0.60}, {2.135, 0.20, 0.50},
                 {3.17, 0.15, 1.40}, {4.61, 0.10, 1.20}, {6.23, 0.06, 1.00}},
                0.12, 0.0005, 5000.0, 0.7, 0.003, 0.30, 0.6, false};
    }
    throw std::logic_error("unhandled perc body");
}

std::vector<double> renderPerc(const PercStyle& s, PercBody body, Noise& noise)
{
    const PercBodyModel m = bodyModel(body);
    const double decay = m.decay * s.decayScale;
    const double length = 7.0 * decay;
    const double glide = s.glide * m.glideScale;
    const double drive = m.harmonic ? s.drive : 1.0;

    std::vector<Oscillator> oscillators(m.modes.size(), Oscillator(0.25));
    Biquad strike = Biquad::bandPass(m.strikeHz * s.brightness, m.strikeQ);

    std::vector<double> out(samplesFor(length));
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / kRate;
        // The pitch settles onto middle C within a few tens of milliseconds.
        const double hz = kPercFundamentalHz * (1.0 + glide * std::exp(-t / 0.02));
        double x = 0.0;
        for (std::size_t k = 0; k < m.modes.size(); ++k)
        {
            const Mode& mode = m.modes[k];
            const double level = k == 0 ? mode.level : mode.level * s.brightness;
            x += oscillators[k].sine(hz * mode.ratio) * level * std::exp(-t / (decay * mode.decay));
        }
        x *= attackEnvelope(t, m.attack);
        x = saturate(x, drive) * punch(t, 0.15, 0.01);
        x += strike.process(noise.next()) * burstEnvelope(t, m.strikeDecay) * m.strikeLevel * s.brightness * 3.0;
        out[i] = x * tailTaper(t, length, 0.3);
    }
    return out;
}

//==============================================================================
// Shared last step so every file meets the same loudness and edge rules.
DrumSample finalize(std::string fileName, std::vector<double> x)
{
    // 1-pole high-pass at 10 Hz: removes the offset of asymmetric attacks and barely touches a 41 Hz sub.
    const double r = std::exp(-kTwoPi * 10.0 / kRate);
    double previousIn = 0.0, previousOut = 0.0;
    for (double& s : x)
    {
        const double y = s - previousIn + r * previousOut;
        previousIn = s;
        previousOut = y;
        s = y;
    }

    double peak = 0.0;
    for (const double s : x)
        peak = std::max(peak, std::abs(s));
    if (!(peak > 0.0))
        throw std::logic_error("silent render: " + fileName);
    const double gain = dbToGain(kTargetPeakDb) / peak;

    const double trimFloor = peak * dbToGain(kTrimFloorDb);
    std::size_t lastAudible = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::abs(x[i]) >= trimFloor)
            lastAudible = i;

    const std::size_t fade = samplesFor(kFadeOutSeconds);
    x.resize(std::min(x.size(), lastAudible + 1 + fade));
    const std::size_t fadeStart = x.size() > fade ? x.size() - fade : 0;
    const std::size_t fadeLength = x.size() - fadeStart;
    for (std::size_t i = fadeStart; i < x.size(); ++i)
    {
        const double p = static_cast<double>(i - fadeStart + 1) / static_cast<double>(fadeLength);
        x[i] *= 0.5 * (1.0 + std::cos(kPi * p));
    }

    DrumSample sample;
    sample.fileName = std::move(fileName);
    sample.sampleRate = kRate;
    sample.samples.resize(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        sample.samples[i] = static_cast<float>(x[i] * gain);
    sample.samples.back() = 0.0f;
    return sample;
}

const KitStyle& findKit(const std::string& name)
{
    for (const KitStyle& kit : kitStyles())
        if (kit.name == name)
            return kit;
    throw std::invalid_argument("unknown kit family: " + name);
}

} // namespace

//==============================================================================
const std::vector<std::string>& kitFamilies()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> result;
        for (const KitStyle& kit : kitStyles())
            result.push_back(kit.name);
        return result;
    }();
    return names;
}

const std::vector<std::string>& soundFolders()
{
    static const std::vector<std::string> names {"Kick", "Snare", "Clap", "Closed Hat", "Open Hat", "Perc"};
    return names;
}

std::vector<DrumSample> synthesizeSoundFolder(const std::string& kitFamily, const std::string& soundFolder)
{
    const KitStyle& kit = findKit(kitFamily);
    const auto& folders = soundFolders();
    if (std::find(folders.begin(), folders.end(), soundFolder) == folders.end())
        throw std::invalid_argument("unknown sound folder: " + soundFolder);

    const auto name = [&soundFolder](std::size_t index) {
        return soundFolder + " " + std::to_string(index + 1) + ".wav";
    };

    std::vector<DrumSample> result;
    if (soundFolder == "Perc")
    {
        for (std::size_t i = 0; i < kit.perc.order.size(); ++i)
        {
            Noise noise(seedFor(kitFamily, soundFolder, static_cast<int>(i)));
            result.push_back(finalize(name(i), renderPerc(kit.perc, kit.perc.order[i], noise)));
        }
        return result;
    }

    for (std::size_t i = 0; i < kVariations.size(); ++i)
    {
        const Variation& v = kVariations[i];
        Noise noise(seedFor(kitFamily, soundFolder, static_cast<int>(i)));
        std::vector<double> audio;
        if (soundFolder == "Kick")
            audio = renderKick(kit.kick, v, noise);
        else if (soundFolder == "Snare")
            audio = renderSnare(kit.snare, v, noise);
        else if (soundFolder == "Clap")
            audio = renderClap(kit.clap, v, noise);
        else
            audio = renderHat(kit.hat, v, soundFolder == "Open Hat", noise);
        result.push_back(finalize(name(i), std::move(audio)));
    }
    return result;
}

std::string checkSampleQuality(const DrumSample& sample)
{
    std::ostringstream why;
    const auto& x = sample.samples;
    const double rate = sample.sampleRate;

    const long roundedRate = std::lround(rate);
    if (roundedRate != 44100 && roundedRate != 48000)
    {
        why << "sample rate " << rate << " Hz, expected 44100 or 48000";
        return why.str();
    }
    if (x.size() < static_cast<std::size_t>(0.02 * rate))
    {
        why << "only " << x.size() << " samples long";
        return why.str();
    }

    double peak = 0.0, sum = 0.0;
    std::size_t peakIndex = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double v = static_cast<double>(x[i]);
        if (!std::isfinite(v))
            return "non-finite sample at index " + std::to_string(i);
        sum += v;
        if (std::abs(v) > peak)
        {
            peak = std::abs(v);
            peakIndex = i;
        }
    }

    const double peakDb = 20.0 * std::log10(std::max(peak, 1e-12));
    if (peakDb < -1.0 || peakDb > -0.3)
    {
        why << "peak " << peakDb << " dBFS, expected between -1 and -0.3";
        return why.str();
    }

    const double mean = sum / static_cast<double>(x.size());
    if (std::abs(mean) > 1e-3 * peak)
    {
        why << "DC offset: mean " << mean << " against peak " << peak;
        return why.str();
    }

    if (std::abs(static_cast<double>(x.front())) < peak * dbToGain(-60.0))
    {
        why << "leading silence: first sample " << x.front() << " is below -60 dB of the peak";
        return why.str();
    }
    if (static_cast<double>(peakIndex) > 0.010 * rate)
    {
        why << "peak at " << 1000.0 * static_cast<double>(peakIndex) / rate << " ms, not on the transient";
        return why.str();
    }

    if (std::fpclassify(x.back()) != FP_ZERO)
    {
        why << "last sample " << x.back() << " is not zero";
        return why.str();
    }
    const std::size_t endWindow = static_cast<std::size_t>(0.002 * rate);
    for (std::size_t i = x.size() - endWindow; i < x.size(); ++i)
        if (std::abs(static_cast<double>(x[i])) > peak * dbToGain(-40.0))
        {
            why << "click at the end: sample " << i << " is above -40 dB of the peak";
            return why.str();
        }

    std::size_t lastAudible = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::abs(static_cast<double>(x[i])) >= peak * dbToGain(kTrimFloorDb))
            lastAudible = i;
    const double silentTail = static_cast<double>(x.size() - 1 - lastAudible) / rate;
    if (silentTail > kMaxSilentTailSeconds)
    {
        why << "silent tail of " << 1000.0 * silentTail << " ms";
        return why.str();
    }
    return {};
}

} // namespace drumlib
