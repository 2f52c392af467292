#pragma once

// Small signal blocks the drum voices are built from. Everything runs in double at one fixed
// rate and uses only plain arithmetic, so a render gives the same bits on every run.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace drumlib::synth
{

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

inline double dbToGain(double db) { return std::pow(10.0, db / 20.0); }
inline double semitonesToRatio(double semitones) { return std::pow(2.0, semitones / 12.0); }

inline std::size_t samplesFor(double seconds)
{
    return static_cast<std::size_t>(std::ceil(std::max(0.0, seconds) * kRate));
}

// Per-sample factor of an exponential decay with time constant tau (seconds).
inline double decayFactor(double tau) { return std::exp(-1.0 / (std::max(tau, 1e-5) * kRate)); }

// Seconds for an exponential with time constant tau to fall by `db` decibels.
inline double secondsToFall(double tau, double db) { return tau * db / 8.685889638065035; }

// sin(2 pi x) from an odd polynomial: a few times faster than std::sin, far below 24-bit
// resolution in error, and the same bits everywhere.
inline double sinCycles(double x)
{
    x -= std::floor(x);
    if (x >= 0.5)
        x -= 1.0;
    if (x > 0.25)
        x = 0.5 - x;
    else if (x < -0.25)
        x = -0.5 - x;
    const double y = kTwoPi * x;
    const double y2 = y * y;
    return y * (1.0 + y2 * (-1.0 / 6.0 + y2 * (1.0 / 120.0 + y2 * (-1.0 / 5040.0 + y2 * (1.0 / 362880.0
                   + y2 * (-1.0 / 39916800.0 + y2 * (1.0 / 6227020800.0)))))));
}

//==============================================================================
// std::random distributions differ between standard libraries, so the noise is our own
// xorshift64* to keep the library byte-identical everywhere.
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

    // Uniform in [0, 1).
    double unit() { return 0.5 * (next() + 1.0); }

private:
    std::uint64_t state;
};

//==============================================================================
// RBJ cookbook biquad, transposed direct form II.
class Biquad
{
public:
    Biquad() = default;

    static Biquad lowPass(double hz, double q)
    {
        const auto [cosW, alpha] = prewarp(hz, q);
        return {(1.0 - cosW) / 2.0, 1.0 - cosW, (1.0 - cosW) / 2.0, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha};
    }

    static Biquad highPass(double hz, double q)
    {
        const auto [cosW, alpha] = prewarp(hz, q);
        return {(1.0 + cosW) / 2.0, -(1.0 + cosW), (1.0 + cosW) / 2.0, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha};
    }

    // Unity gain at the centre frequency.
    static Biquad bandPass(double hz, double q)
    {
        const auto [cosW, alpha] = prewarp(hz, q);
        return {alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha};
    }

    // Bell boost or cut of `db` around hz.
    static Biquad peak(double hz, double q, double db)
    {
        const auto [cosW, alpha] = prewarp(hz, q);
        const double a = std::pow(10.0, db / 40.0);
        return {1.0 + alpha * a, -2.0 * cosW, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosW, 1.0 - alpha / a};
    }

    // Shelves of slope 1, raising or lowering everything below or above hz by `db`.
    static Biquad lowShelf(double hz, double db)
    {
        const auto [cosW, alpha] = prewarp(hz, 0.7071067811865476);
        const double a = std::pow(10.0, db / 40.0), r = 2.0 * std::sqrt(a) * alpha;
        return {a * ((a + 1.0) - (a - 1.0) * cosW + r), 2.0 * a * ((a - 1.0) - (a + 1.0) * cosW), a * ((a + 1.0) - (a - 1.0) * cosW - r),
                (a + 1.0) + (a - 1.0) * cosW + r, -2.0 * ((a - 1.0) + (a + 1.0) * cosW), (a + 1.0) + (a - 1.0) * cosW - r};
    }

    static Biquad highShelf(double hz, double db)
    {
        const auto [cosW, alpha] = prewarp(hz, 0.7071067811865476);
        const double a = std::pow(10.0, db / 40.0), r = 2.0 * std::sqrt(a) * alpha;
        return {a * ((a + 1.0) + (a - 1.0) * cosW + r), -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW), a * ((a + 1.0) + (a - 1.0) * cosW - r),
                (a + 1.0) - (a - 1.0) * cosW + r, 2.0 * ((a - 1.0) - (a + 1.0) * cosW), (a + 1.0) - (a - 1.0) * cosW - r};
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

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;
};

//==============================================================================
// Phase accumulator, so pitch can move freely without discontinuities.
class Oscillator
{
public:
    explicit Oscillator(double startCycles = 0.0) : phase(startCycles - std::floor(startCycles)) {}

    double sine(double hz)
    {
        const double v = sinCycles(phase);
        advance(hz);
        return v;
    }

    // Band-limited with polyBLEP: naive squares alias audibly into the air band of metal sounds.
    double square(double hz)
    {
        const double dt = hz / kRate;
        double v = phase < 0.5 ? 1.0 : -1.0;
        v += polyBlep(phase, dt);
        const double half = phase < 0.5 ? phase + 0.5 : phase - 0.5;
        v -= polyBlep(half, dt);
        advance(hz);
        return v;
    }

    double cycles() const { return phase; }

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
        if (phase >= 1.0)
            phase -= std::floor(phase);
    }

    double phase;
};

// A sine of fixed pitch by rotation: a few multiplies a sample instead of a polynomial.
class Phasor
{
public:
    Phasor(double hz, double startCycles)
        : re(std::cos(kTwoPi * startCycles)), im(std::sin(kTwoPi * startCycles)),
          turnCos(std::cos(kTwoPi * hz / kRate)), turnSin(std::sin(kTwoPi * hz / kRate))
    {
    }

    double next()
    {
        const double v = im;
        const double r = re * turnCos - im * turnSin;
        im = re * turnSin + im * turnCos;
        re = r;
        return v;
    }

private:
    double re, im, turnCos, turnSin;
};

// A square wave of fixed pitch as the sum of its odd harmonics below limitHz: band-limited by
// construction, where even a corrected (polyBLEP) square leaves folds 40 to 60 dB down.
class AdditiveSquare
{
public:
    AdditiveSquare(double hz, double startCycles, double limitHz)
    {
        for (int k = 1; k * hz < limitHz; k += 2)
        {
            partials.emplace_back(k * hz, k * startCycles);
            levels.push_back(4.0 / (kPi * k));
        }
    }

    double next()
    {
        double sum = 0.0;
        for (std::size_t k = 0; k < partials.size(); ++k)
            sum += levels[k] * partials[k].next();
        return sum;
    }

private:
    std::vector<Phasor> partials;
    std::vector<double> levels;
};

// Exponential decay by repeated multiplication: one multiply a sample instead of an exp.
class Decay
{
public:
    Decay() = default;
    explicit Decay(double tau, double start = 1.0) : value(start), factor(decayFactor(tau)) {}

    double next()
    {
        const double v = value;
        value *= factor;
        return v;
    }

    double current() const { return value; }

private:
    double value = 0.0;
    double factor = 0.0;
};

// A tanh-shaped soft clip from one division: x (27 + x^2) / (27 + 9 x^2) meets +-1 with zero
// slope at +-3 and stays there. The saturating voices call it on every sample.
inline double softClip(double x)
{
    if (x >= 3.0)
        return 1.0;
    if (x <= -3.0)
        return -1.0;
    const double x2 = x * x;
    return x * (27.0 + x2) / (27.0 + 9.0 * x2);
}

// Saturation normalised so a full-scale input stays at full scale; a drive of 1 or less
// leaves the signal clean.
class Saturator
{
public:
    explicit Saturator(double amount) : drive(amount), norm(amount > 1.0 ? 1.0 / softClip(amount) : 1.0) {}

    double operator()(double x) const { return drive > 1.0 ? softClip(drive * x) * norm : x; }

private:
    double drive, norm;
};

// Saturation by a cubic, for tones: it adds only the third harmonic and sums and differences of
// three partials, so a tone whose partials stay below a third of Nyquist comes out band-limited,
// where a clipper's endless harmonics would fold back below Nyquist. Inputs are kept within +-1.
class CubicDrive
{
public:
    explicit CubicDrive(double amount) : k(std::clamp((amount - 1.0) / 2.0, 0.0, 1.0)), norm(1.0 / (1.0 - k / 3.0)) {}

    double operator()(double x) const
    {
        x = std::clamp(x, -1.0, 1.0);
        return (x - k * x * x * x / 3.0) * norm;
    }

private:
    double k, norm;
};

// Raised-cosine fade over the last part of a render, so long tails die away naturally instead
// of being chopped when they reach the render length.
inline double tailTaper(std::size_t i, std::size_t length, double taperFraction)
{
    const double start = static_cast<double>(length) * (1.0 - taperFraction);
    const double at = static_cast<double>(i);
    if (at <= start)
        return 1.0;
    const double x = std::min(1.0, (at - start) / (static_cast<double>(length) - start));
    return 0.5 * (1.0 + sinCycles(0.25 + 0.5 * x));
}

//==============================================================================
// A small room: four damped combs into two all-passes. Enough to give a snare or clap a space
// around it without a long, smeared tail.
class Room
{
public:
    // rt60: seconds for the room to fall 60 dB; size scales the delay lines.
    Room(double rt60, double size, double damping)
    {
        constexpr std::array<double, 4> combMs {29.7, 37.1, 41.1, 43.7};
        constexpr std::array<double, 2> allPassMs {5.0, 1.7};
        for (std::size_t k = 0; k < combs.size(); ++k)
        {
            const double seconds = combMs[k] * 0.001 * size;
            combs[k].line.assign(std::max<std::size_t>(1, samplesFor(seconds)), 0.0);
            combs[k].feedback = std::pow(10.0, -3.0 * seconds / std::max(rt60, 0.01));
        }
        for (std::size_t k = 0; k < allPasses.size(); ++k)
            allPasses[k].line.assign(std::max<std::size_t>(1, samplesFor(allPassMs[k] * 0.001 * size)), 0.0);
        damp = std::clamp(damping, 0.0, 0.95);
    }

    double process(double x)
    {
        double sum = 0.0;
        for (Comb& c : combs)
        {
            const double delayed = c.line[c.index];
            c.filtered = delayed * (1.0 - damp) + c.filtered * damp;
            c.line[c.index] = x + c.filtered * c.feedback;
            c.index = c.index + 1 == c.line.size() ? 0 : c.index + 1;
            sum += delayed;
        }
        double y = 0.25 * sum;
        for (AllPass& a : allPasses)
        {
            const double delayed = a.line[a.index];
            const double input = y + 0.5 * delayed;
            a.line[a.index] = input;
            a.index = a.index + 1 == a.line.size() ? 0 : a.index + 1;
            y = delayed - 0.5 * input;
        }
        return y;
    }

private:
    struct Comb
    {
        std::vector<double> line;
        std::size_t index = 0;
        double feedback = 0.0;
        double filtered = 0.0;
    };
    struct AllPass
    {
        std::vector<double> line;
        std::size_t index = 0;
    };
    std::array<Comb, 4> combs;
    std::array<AllPass, 2> allPasses;
    double damp = 0.0;
};

} // namespace drumlib::synth
