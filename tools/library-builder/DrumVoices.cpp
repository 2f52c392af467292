#include "DrumVoices.h"

#include <optional>
#include <type_traits>

namespace drumlib
{
using namespace synth;

namespace
{

// Rises from zero within a fraction of a millisecond, so a noise layer can never cancel the
// body's first sample, then decays.
class Burst
{
public:
    explicit Burst(double decay, double rise = 0.0002) : fall(decay), up(rise) {}

    double next() { return (1.0 - up.next()) * fall.next(); }

private:
    Decay fall, up;
};

// A short ramp from a small step: keeps the first sample on the sound without the hard edge of
// an instant full-scale start.
double attackRamp(std::size_t i, double attack)
{
    if (attack <= 0.0)
        return 1.0;
    const double x = static_cast<double>(i) / (attack * kRate);
    if (x >= 1.0)
        return 1.0;
    return 0.25 + 0.75 * x * x * (3.0 - 2.0 * x);
}

// Brief lift over the first milliseconds, so a sound whose later parts are as loud as its
// start still peaks on its attack.
class Punch
{
public:
    Punch(double amount, double time) : lift(time, amount) {}
    double next() { return 1.0 + lift.next(); }

private:
    Decay lift;
};

// Ends a render once it has fallen well below the level the library trims at, rather than
// working out a tail that would be cut anyway.
class EarlyEnd
{
public:
    // True when the block ending at out[i] stayed 64 dB below the loudest sample so far.
    bool reached(const std::vector<double>& out, std::size_t i)
    {
        const double level = std::abs(out[i]);
        loudest = std::max(loudest, level);
        blockLoudest = std::max(blockLoudest, level);
        if ((i + 1) % block != 0)
            return false;
        const bool quiet = blockLoudest < loudest * 6.3e-4 && i >= 4 * block;
        blockLoudest = 0.0;
        return quiet;
    }

private:
    static constexpr std::size_t block = 512;
    double loudest = 0.0, blockLoudest = 0.0;
};

struct NoiseStart
{
    double rms;   // level of the settled source
    double first; // its first sample to use
};

// Settles a filtered noise source, measures its level and then skips to a loud sample, like
// cutting a recording on its transient: starting on a random value could begin near a zero
// crossing with the first hit weaker than what follows.
template <typename Source>
NoiseStart startOnLoudNoise(Source& source, double loudness = 2.0)
{
    constexpr int settle = 2048;
    double energy = 0.0;
    for (int i = 0; i < settle; ++i)
    {
        const double x = source();
        energy += x * x;
    }
    NoiseStart start {std::sqrt(energy / settle), source()};
    while (std::abs(start.first) < loudness * start.rms)
        start.first = source();
    return start;
}

struct Mode
{
    double ratio; // to the lowest mode
    double level;
    double decay; // relative to the lowest mode's
};

const std::vector<Mode>& modesOf(Modes modes)
{
    // Circular membrane ratios; a hand drum's head is damped into fewer, closer modes; a log
    // drum is close to harmonic; a free bar gives the hollow knock of wood.
    static const std::vector<Mode> membrane {{1.0, 1.0, 1.0}, {1.593, 0.45, 0.55}, {2.135, 0.30, 0.40},
                                             {2.295, 0.20, 0.35}, {2.653, 0.12, 0.30}, {2.917, 0.08, 0.25}};
    static const std::vector<Mode> hand {{1.0, 1.0, 1.0}, {1.50, 0.30, 0.45}, {1.98, 0.25, 0.35},
                                         {2.44, 0.12, 0.30}, {3.01, 0.06, 0.20}};
    static const std::vector<Mode> harmonic {{1.0, 1.0, 1.0}, {2.0, 0.55, 0.60}, {3.0, 0.30, 0.40},
                                             {4.0, 0.12, 0.30}, {5.0, 0.06, 0.20}};
    static const std::vector<Mode> bar {{1.0, 1.0, 1.0}, {2.76, 0.40, 0.35}, {5.40, 0.18, 0.20}, {8.93, 0.06, 0.12}};
    switch (modes)
    {
    case Modes::membrane: return membrane;
    case Modes::hand: return hand;
    case Modes::harmonic: return harmonic;
    case Modes::bar: return bar;
    }
    return membrane;
}

// Ratios of the six squares of a metal bank.
const std::array<double, 6>& metalRatios(int table)
{
    static const std::array<std::array<double, 6>, 3> tables {{
        {1.0, 1.4827, 1.8003, 2.5461, 2.6303, 3.8967}, // the classic six of the analog machines
        {1.0, 1.3414, 1.7321, 2.2360, 2.6458, 3.1623}, // wider, glassier
        {1.0, 1.1870, 1.4420, 1.6180, 1.9320, 2.2510}, // a close cluster: dense, beating, trashy
    }};
    return tables[static_cast<std::size_t>(std::clamp(table, 0, 2))];
}

} // namespace

//==============================================================================
std::vector<double> renderKick(const KickSound& s, const Shape& v, Noise& noise)
{
    const double pitch = semitonesToRatio(v.semitones);
    const double endHz = s.endHz * pitch;
    // Harder variations start the sweep higher, softer ones lower.
    const double startHz = std::max(endHz, s.startHz * pitch * (0.8 + 0.2 * v.transient));
    const double hold = s.hold * v.decay;
    const double decay = s.decay * v.decay;
    const double drive = std::max(1.0, s.drive * v.drive);
    const Saturator saturate(drive);
    // A driven body stays near full level for longer: render until its output is quiet.
    const double driveDb = 20.0 * std::log10(drive / softClip(drive));
    const std::size_t n = samplesFor(hold + secondsToFall(decay, 60.0 + driveDb));
    const std::size_t holdEnd = samplesFor(hold);

    // Hard kicks start on the crest, so the body itself is the attack.
    Oscillator body(s.attack > 0.0 ? 0.05 : 0.25);
    Biquad tone = Biquad::lowPass(s.toneHz * v.tone, 0.707);
    Biquad clickBand = Biquad::bandPass(s.clickHz * v.tone, 0.8);
    Decay sweep(s.sweep), amp(decay);
    Burst clickEnvelope(0.0025);
    const double click = s.click * v.transient / v.body;
    const std::size_t clickEnd = samplesFor(secondsToFall(0.0025, 80.0)); // the beater is long gone after this

    std::vector<double> out(n);
    EarlyEnd end;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double hz = endHz + (startHz - endHz) * sweep.next();
        const double env = (i < holdEnd ? 1.0 : amp.next()) * attackRamp(i, s.attack);
        const double x = tone.process(saturate(body.sine(hz) * env));
        const double c = i < clickEnd ? clickBand.process(noise.next()) * clickEnvelope.next() * click : 0.0;
        out[i] = (x + c) * tailTaper(i, n, 0.15);
        if (end.reached(out, i))
        {
            out.resize(i + 1);
            break;
        }
    }
    return out;
}

std::vector<double> renderSnare(const SnareSound& s, const Shape& v, Noise& noise)
{
    const double pitch = semitonesToRatio(v.semitones);
    const double toneDecay = s.toneDecay * v.decay;
    const double noiseDecay = s.noiseDecay * v.decay;
    const double drive = std::max(1.0, s.drive * v.drive);
    const Saturator saturate(drive);
    const double roomTime = s.roomTime * v.decay;
    const std::size_t n = samplesFor(secondsToFall(std::max(toneDecay, noiseDecay), 60.0) + (s.room > 0.0 ? 0.5 * roomTime : 0.0));
    const double f1 = s.toneHz * pitch;
    const double f2 = f1 * s.modeRatio;

    Oscillator first(0.25), second(0.1);
    // The head's first few milliseconds are loudest: a fast fall under the ring, as the stick
    // leaves it, so the hit has a crest instead of starting as a flat sine.
    Decay bend(0.006), firstEnvelope(toneDecay, 0.55), secondEnvelope(0.7 * toneDecay, 0.55), struck(0.2 * toneDecay, 0.45);
    // The wires' band moves only part of the way a kit asks: a snare is its shell and its wires
    // together, never a hiss alone.
    Biquad wiresHigh = Biquad::highPass(1500.0 * std::sqrt(s.noiseLowHz / 1500.0) * v.tone, 0.707);
    const double wiresTop = std::min(6000.0 * std::pow(s.noiseHighHz / 6000.0, 0.3) * v.tone, 18000.0);
    Biquad wiresLow = Biquad::lowPass(wiresTop, 0.54), wiresLower = Biquad::lowPass(wiresTop, 1.31);
    Biquad stick = Biquad::bandPass(2200.0, 0.7);
    Burst wires(noiseDecay), wiresFast(0.25 * noiseDecay), snap(0.0012);
    std::optional<Room> room;
    if (s.room > 0.0)
        room.emplace(roomTime, 1.0, 0.4);
    const double toneLevel = s.toneLevel * v.body;
    const double noiseLevel = 1.6 * s.noiseLevel / std::sqrt(v.body);
    // Every stick lands with a crack a few dB over the drum, as a recorded snare's does.
    const double snapLevel = std::max(s.snap, 1.2) * v.transient;

    std::vector<double> out(n);
    EarlyEnd end;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double b = 1.0 + s.bend * bend.next();
        const double hit = struck.next();
        const double body = (first.sine(f1 * b) * (firstEnvelope.next() + hit) + 0.55 * second.sine(f2 * b) * (secondEnvelope.next() + hit)) * toneLevel;
        const double w = wiresLower.process(wiresLow.process(wiresHigh.process(noise.next()))) * (0.7 * wires.next() + 0.3 * wiresFast.next()) * noiseLevel;
        const double k = stick.process(noise.next()) * snap.next() * snapLevel;
        const double dry = saturate(body + w + k);
        const double wet = room ? s.room * room->process(dry) : 0.0;
        out[i] = (dry + wet) * tailTaper(i, n, 0.2);
        if (end.reached(out, i))
        {
            out.resize(i + 1);
            break;
        }
    }
    return out;
}

std::vector<double> renderClap(const ClapSound& s, const Shape& v, Noise& noise)
{
    // Tighter variations of a clap lose a hand, looser ones gain one; a snap stays one hit.
    const int bursts = s.bursts < 3 ? std::max(1, s.bursts)
                                    : std::clamp(s.bursts + (v.transient > 1.3 ? -1 : 0) + (v.transient < 0.7 ? 1 : 0), 3, 5);
    // Uneven gaps and levels, as between real hands.
    constexpr std::array<double, 5> gaps {0.0, 1.0, 0.9, 1.12, 0.95};
    constexpr std::array<double, 5> levels {1.0, 0.8, 0.9, 0.85, 0.75};
    const double spacing = s.spacing * (0.9 + 0.1 * v.decay);
    std::array<std::size_t, 5> hitAt {};
    double at = 0.0;
    for (int k = 0; k < bursts; ++k)
    {
        at += gaps[static_cast<std::size_t>(k)] * spacing;
        hitAt[static_cast<std::size_t>(k)] = samplesFor(at);
    }
    const std::size_t tailStart = hitAt[static_cast<std::size_t>(bursts - 1)];
    const double tailDecay = s.tailDecay * v.decay;
    const double roomTime = 0.22 * v.decay;
    const std::size_t n = tailStart + samplesFor(secondsToFall(tailDecay, 60.0) + (s.room > 0.0 ? 0.4 * roomTime : 0.0));

    // The whole clap scales with its band: a low, chunky clap has body below it and little air,
    // a thin one the reverse. The low-pass also keeps the clipper's upper harmonics from turning
    // harsh. Hands sound within an octave of 1.5 kHz, however the kit leans: the bands move half
    // as far as asked.
    const auto hands = [](double hz) { return 1500.0 * std::sqrt(hz / 1500.0); };
    Biquad band = Biquad::bandPass(hands(s.bandHz) * v.tone, s.bandQ);
    Biquad low = Biquad::highPass(0.35 * s.bandHz, 0.707);
    Biquad tailBand = Biquad::bandPass(hands(s.tailBandHz) * v.tone, 0.6);
    Biquad tailLow = Biquad::highPass(0.3 * s.tailBandHz, 0.707);
    Biquad air = Biquad::lowPass(std::clamp(5.0 * s.bandHz, 5000.0, 14000.0) * v.tone, 0.707);
    const auto source = [&] { return low.process(band.process(noise.next())); };
    const auto tailSource = [&] { return tailLow.process(tailBand.process(noise.next())); };
    const NoiseStart start = startOnLoudNoise(source, 3.0);
    const NoiseStart tailNoise = startOnLoudNoise(tailSource);
    const double drive = s.drive * v.drive;
    // Clipped only on its highest peaks: each hand a burst with a sharp crest, as recorded claps
    // are, where hard clipping would flatten it into a block of noise.
    const double clipGain = 0.35 * drive / start.rms;
    const double tailGain = 0.5 * drive / tailNoise.rms;
    const double tailLevel = 0.45 * s.tailLevel;

    std::array<Decay, 5> hits;
    std::optional<Room> room;
    if (s.room > 0.0)
        room.emplace(roomTime, 0.8, 0.5);
    Decay tailFall(tailDecay), tailRise(0.004);
    const double burstDecay = 0.6 * s.burstDecay * (0.7 + 0.3 * v.decay);

    std::vector<double> out(n);
    EarlyEnd end;
    for (std::size_t i = 0; i < n; ++i)
    {
        double env = 0.0;
        for (int k = 0; k < bursts; ++k)
        {
            const auto kk = static_cast<std::size_t>(k);
            if (i == hitAt[kk])
                hits[kk] = Decay(burstDecay, levels[kk]);
            if (i >= hitAt[kk])
                env += hits[kk].next();
        }
        const double x = 2.0 * softClip(clipGain * (i == 0 ? start.first : source())) * env;
        double tail = 0.0;
        if (i >= tailStart)
            tail = 2.0 * softClip(tailGain * tailSource()) * tailLevel * (1.0 - tailRise.next()) * tailFall.next();
        const double dry = air.process(x + tail);
        const double wet = room ? s.room * room->process(dry) : 0.0;
        out[i] = (dry + wet) * tailTaper(i, n, 0.2);
        if (end.reached(out, i))
        {
            out.resize(i + 1);
            break;
        }
    }
    return out;
}

std::vector<double> renderRim(const RimSound& s, const Shape& v, Noise& noise)
{
    // A stick laid across the rim: a hard, bright tick, then the wood and the drum's shell ring on
    // for a fifth of a second or more, the shell's low mode longest. A bare sine ping would be a
    // narrow, bright beep instead.
    const double pitch = semitonesToRatio(v.semitones);
    const double ring = (0.045 + 2.5 * s.decay) * v.decay;
    const double noiseDecay = s.noiseDecay * v.decay;
    const CubicDrive drive(s.drive * v.drive);
    const std::size_t n = samplesFor(secondsToFall(1.3 * ring, 60.0) + 0.003);
    const double f1 = s.hz * pitch;
    const double f2 = f1 * s.ratio;
    const double f0 = 0.42 * f1; // the shell under the wood

    Phasor first(f1, 0.0), second(f2, 0.0), shell(f0, 0.0);
    Decay firstEnvelope(ring), secondEnvelope(0.5 * ring), shellEnvelope(1.3 * ring);
    Biquad clickHigh = Biquad::highPass(0.5 * s.clickHz * v.tone, 0.707);
    // Wood and stick have little air: the tick and the wires end below 10 kHz.
    Biquad clickLow1 = Biquad::lowPass(11000.0, 0.54);
    Biquad clickLow2 = Biquad::lowPass(11000.0, 1.31);
    Biquad wires = Biquad::highPass(2000.0 * v.tone, 0.707);
    Biquad cut = Biquad::highPass(s.highPassHz, 0.707);
    Burst clickEnvelope(0.0015 * v.decay), noiseEnvelope(noiseDecay);
    const double secondLevel = s.secondLevel * v.tone;
    const double bodyNorm = 1.0 / (1.0 + secondLevel + 1.2);
    const double click = 6.0 * s.click * std::sqrt(v.transient);
    const double wireLevel = s.noise / v.body;

    std::vector<double> out(n);
    EarlyEnd end;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double body = (first.next() * firstEnvelope.next() + secondLevel * second.next() * secondEnvelope.next()
                             + 1.2 * shell.next() * shellEnvelope.next()) * bodyNorm;
        const double c = clickHigh.process(noise.next()) * clickEnvelope.next() * click;
        const double w = wires.process(noise.next()) * noiseEnvelope.next() * wireLevel;
        const double tick = clickLow2.process(clickLow1.process(c + w));
        out[i] = cut.process(0.4 * v.body * drive(body) + tick) * tailTaper(i, n, 0.2);
        if (end.reached(out, i))
        {
            out.resize(i + 1);
            break;
        }
    }
    return out;
}

std::vector<double> renderMetal(const MetalSound& s, const Shape& v, Noise& noise)
{
    const auto& ratios = metalRatios(s.table);
    const double base = s.baseHz * semitonesToRatio(v.semitones);
    const double decay = s.decay * v.decay;
    const std::size_t n = samplesFor(secondsToFall(decay, 60.0) + 0.005);

    std::array<Oscillator, 6> bank {Oscillator(0.11), Oscillator(0.37), Oscillator(0.62),
                                    Oscillator(0.05), Oscillator(0.81), Oscillator(0.29)};
    Biquad band = Biquad::bandPass(s.bandHz * v.tone, s.bandQ);
    Biquad high1 = Biquad::highPass(s.highPassHz * v.tone, 0.707);
    Biquad high2 = Biquad::highPass(s.highPassHz * v.tone, 0.707);
    const double ring = std::clamp(s.ring, 0.0, 1.0);
    const double noiseShare = std::clamp(s.noise / v.body, 0.0, 1.0);

    Biquad bodyBand = Biquad::bandPass(std::max(s.bodyHz, 100.0) * v.tone, 1.2);
    const double bodyLevel = s.body;

    const auto source = [&] {
        std::array<double, 6> sq;
        for (std::size_t k = 0; k < bank.size(); ++k)
            sq[k] = bank[k].square(base * ratios[k]);
        const double summed = (sq[0] + sq[1] + sq[2] + sq[3] + sq[4] + sq[5]) / 6.0;
        const double ringed = (sq[0] * sq[1] + sq[2] * sq[3] + sq[4] * sq[5]) / 3.0;
        const double metal = (1.0 - noiseShare) * ((1.0 - ring) * summed + ring * ringed) + noiseShare * noise.next();
        const double sizzle = high2.process(high1.process(band.process(metal)));
        return bodyLevel > 0.0 ? sizzle + bodyLevel * bodyBand.process(metal) : sizzle;
    };
    // Coinciding square edges make rare tall spikes; soft-clipping the source at a level set
    // from its RMS tames them, and `drive` sets how hard.
    const NoiseStart start = startOnLoudNoise(source);
    const double clipGain = 1.2 * s.drive * v.drive / start.rms;

    const double stick = s.stick * v.transient;
    Decay body(decay), stickEnvelope(s.stickDecay, stick);
    const double norm = 1.0 / (1.0 + stick);

    const bool bell = s.bell > 0.0;
    const double bellHz = s.bellHz * semitonesToRatio(v.semitones);
    std::array<Phasor, 3> bellPartials {Phasor(bellHz, 0.25), Phasor(1.504 * bellHz, 0.6), Phasor(2.233 * bellHz, 0.1)};
    Decay bellEnvelope(1.3 * decay, s.bell * v.body);

    std::vector<double> out(n);
    EarlyEnd end;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double env = (body.next() + stickEnvelope.next()) * norm;
        double x = softClip(clipGain * (i == 0 ? start.first : source())) * env;
        if (bell)
        {
            const double b = bellEnvelope.next();
            x += b * (bellPartials[0].next() + 0.6 * bellPartials[1].next() + 0.35 * bellPartials[2].next());
        }
        out[i] = x * tailTaper(i, n, 0.25);
        if (end.reached(out, i))
        {
            out.resize(i + 1);
            break;
        }
    }
    return out;
}

std::vector<double> renderCymbal(const MetalSound& s, const Shape& v, Noise& noise)
{
    // A struck plate rings in hundreds of inharmonic modes. Forty-odd damped sines, log-spread
    // from the body to 15 kHz, give its metallic shimmer: a noise wash alone sounds like hiss, and
    // squares fold their upper harmonics back below Nyquist. The upper modes die sooner, so the
    // tail darkens as a real cymbal's does.
    const double pitch = semitonesToRatio(v.semitones);
    const double lowHz = 1.5 * s.baseHz * pitch;
    const double highHz = 0.42 * kRate;
    // Where the energy gathers: within a few kHz for every kit, as real cymbals' do; a ride's
    // ping sits higher than a crash's wash.
    const bool ride = s.bell > 0.0;
    const double corner = ride ? std::clamp(0.6 * s.bandHz * v.tone, 5600.0, 7800.0) : std::clamp(0.45 * s.bandHz * v.tone, 5300.0, 5700.0);
    const double decay = 2.5 * s.decay * v.decay;
    constexpr int count = 44;
    // Tables space the modes differently: even, spread with wide gaps, or bunched into clusters.
    const double jitter = s.table == 0 ? 0.5 : s.table == 1 ? 0.9 : 0.3;

    struct Mode
    {
        double re, im, turnCos, turnSin;
    };
    std::vector<Mode> modes;
    double longest = 0.0;
    for (int k = 0; k < count; ++k)
    {
        const double at = (k + 0.5 + jitter * (noise.unit() - 0.5)) / count;
        double hz = lowHz * std::pow(highHz / lowHz, at);
        if (s.table == 2)
            hz *= 1.0 + 0.03 * std::sin(kTwoPi * 3.0 * at); // clusters: modes crowd where this slows
        // Rising 12 dB an octave to the corner, falling 12 dB an octave above it: the energy
        // gathers in the few kHz where a cymbal is loudest. The body adds weight to the lowest modes.
        const double x = hz / corner;
        double level = x * x / (1.0 + x * x * x * x);
        level *= 1.0 + 0.5 * s.body / (1.0 + (hz / std::max(s.bodyHz, 200.0)) * (hz / std::max(s.bodyHz, 200.0)));
        const double tau = std::clamp(decay * std::pow(4000.0 / hz, 0.25), 0.08, 1.2);
        longest = std::max(longest, tau);
        const double phase = noise.unit();
        const double r = decayFactor(tau);
        modes.push_back({level * std::cos(kTwoPi * phase), level * std::sin(kTwoPi * phase), r * std::cos(kTwoPi * hz / kRate),
                         r * std::sin(kTwoPi * hz / kRate)});
    }
    double sumLevel = 0.0;
    for (const Mode& m : modes)
        sumLevel += std::hypot(m.re, m.im);
    const double modeGain = 3.0 / sumLevel;

    const std::size_t n = samplesFor(secondsToFall(longest, 55.0) + 0.005);
    // A wash of noise under the modes, and the stick's tick on top.
    Biquad washHigh = Biquad::highPass(0.7 * corner, 0.707);
    Biquad washLow = Biquad::lowPass(std::min(2.0 * corner, 12000.0), 0.707);
    Biquad stickBand = Biquad::bandPass(std::min(1.2 * corner, 9000.0), 0.8);
    Decay wash(0.6 * decay);
    Burst stickEnvelope(std::max(s.stickDecay, 0.004));
    const double washLevel = 0.5 * std::clamp(s.noise * s.drive, 0.0, 1.0);
    const double stick = 2.6 * s.stick * v.transient;
    // A cymbal's air, not a hiss at 20 kHz.
    Biquad top1 = Biquad::lowPass(16000.0, 0.54), top2 = Biquad::lowPass(16000.0, 1.31);

    const bool bell = s.bell > 0.0;
    const double bellHz = s.bellHz * pitch;
    std::array<Phasor, 3> bellPartials {Phasor(bellHz, 0.25), Phasor(1.504 * bellHz, 0.6), Phasor(2.233 * bellHz, 0.1)};
    Decay bellEnvelope(std::min(1.2, 1.5 * s.decay * v.decay), 0.3 * s.bell * v.body);

    std::vector<double> out(n);
    EarlyEnd end;
    for (std::size_t i = 0; i < n; ++i)
    {
        double x = 0.0;
        for (Mode& m : modes)
        {
            x += m.im;
            const double re = m.re * m.turnCos - m.im * m.turnSin;
            m.im = m.re * m.turnSin + m.im * m.turnCos;
            m.re = re;
        }
        x *= modeGain;
        if ((i & 1023) == 0)
            std::erase_if(modes, [](const Mode& m) { return std::abs(m.re) + std::abs(m.im) < 1e-7; });
        x += washLow.process(washHigh.process(noise.next())) * wash.next() * washLevel;
        x += stickBand.process(noise.next()) * stickEnvelope.next() * stick;
        if (bell)
            x += bellEnvelope.next() * (bellPartials[0].next() + 0.6 * bellPartials[1].next() + 0.35 * bellPartials[2].next());
        out[i] = top2.process(top1.process(x)) * tailTaper(i, n, 0.25);
        if (end.reached(out, i))
        {
            out.resize(i + 1);
            break;
        }
    }
    return out;
}

std::vector<double> renderMembrane(const MembraneSound& s, const Shape& v, Noise& noise)
{
    const auto& modes = modesOf(s.modes);
    const double hz = s.hz * semitonesToRatio(v.semitones);
    const double decay = s.decay * v.decay;
    const double drive = std::max(1.0, s.drive * v.drive);
    const Saturator saturate(drive);
    const double driveDb = 20.0 * std::log10(drive / softClip(drive));
    const double shellDecay = 1.1 * decay;
    const std::size_t n = samplesFor(secondsToFall(s.shell > 0.0 ? shellDecay : decay, 60.0 + driveDb) + 0.004);
    const double drop = s.drop * std::sqrt(v.transient);

    // The head's modes and, for timbales, the shell's metallic ring; each partial keeps its own
    // phase (in cycles, read as a cosine), as no shared phase could keep ratios that are not whole in step.
    struct Partial
    {
        double ratio, level;
        Decay envelope;
        double phase;
        double re = 0.0, im = 0.0, turnCos = 1.0, turnSin = 0.0;
    };
    std::vector<Partial> partials;
    for (std::size_t k = 0; k < modes.size(); ++k)
    {
        const double level = k == 0 ? 1.0 : modes[k].level * s.overtones * v.tone;
        if (level >= 0.01) // fainter modes add nothing audible
            partials.push_back({modes[k].ratio, level, Decay(decay * modes[k].decay), 0.0});
    }
    if (s.shell > 0.0)
    {
        constexpr std::array<double, 3> shellRatios {3.17, 4.61, 6.23};
        for (std::size_t k = 0; k < shellRatios.size(); ++k)
        {
            const double level = s.shell * v.tone * (0.5 - 0.12 * static_cast<double>(k));
            partials.push_back({shellRatios[k], level, Decay(shellDecay * (1.0 - 0.2 * static_cast<double>(k))), 0.25 + 0.1 * static_cast<double>(k)});
        }
    }

    Decay dropEnvelope(s.dropTime);
    Biquad strikeBand = Biquad::bandPass(s.strikeHz * v.tone, 1.0);
    Biquad slapHigh = Biquad::highPass(2500.0 * v.tone, 0.707);
    Burst strikeEnvelope(s.strikeDecay), slapEnvelope(0.005);
    const double strike = s.strike * v.transient * 3.0;
    const double slap = s.slap * v.transient * 2.0;
    const std::size_t noiseEnd = samplesFor(secondsToFall(std::max(s.strikeDecay, 0.005), 80.0));
    const double bodyLevel = v.body;
    bool settled = false;

    std::vector<double> out(n);
    EarlyEnd end;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double excess = drop * dropEnvelope.next();
        double x = 0.0;
        if (!settled && excess < 2e-3)
        {
            // The pitch has all but settled (3 cents to go): from here each partial turns by a
            // fixed step, a few multiplies a sample instead of a sine; the phase runs on unbroken.
            settled = true;
            for (Partial& p : partials)
            {
                p.re = std::cos(kTwoPi * p.phase);
                p.im = std::sin(kTwoPi * p.phase);
                p.turnCos = std::cos(kTwoPi * p.ratio * hz / kRate);
                p.turnSin = std::sin(kTwoPi * p.ratio * hz / kRate);
            }
        }
        if (settled)
        {
            for (Partial& p : partials)
            {
                x += p.re * p.level * p.envelope.next();
                const double re = p.re * p.turnCos - p.im * p.turnSin;
                p.im = p.re * p.turnSin + p.im * p.turnCos;
                p.re = re;
            }
            // Partials that have died away leave the sum.
            if ((i & 255) == 0)
                std::erase_if(partials, [](const Partial& p) { return p.level * p.envelope.current() < 1e-6; });
        }
        else
        {
            const double step = hz * (1.0 + excess) / kRate;
            for (Partial& p : partials)
            {
                x += sinCycles(p.phase + 0.25) * p.level * p.envelope.next();
                p.phase += p.ratio * step;
            }
        }

        x = saturate(x * attackRamp(i, s.attack) * bodyLevel);
        // The stick or hand noise is over within milliseconds; past that it costs nothing.
        if (i < noiseEnd)
        {
            x += strikeBand.process(noise.next()) * strikeEnvelope.next() * strike;
            x += slapHigh.process(noise.next()) * slapEnvelope.next() * slap;
        }
        out[i] = x * tailTaper(i, n, 0.2);
        if (end.reached(out, i))
        {
            out.resize(i + 1);
            break;
        }
    }
    return out;
}

std::vector<double> renderGrains(const GrainSound& s, const Shape& v, Noise& noise)
{
    const double pitch = semitonesToRatio(v.semitones);
    const bool jingles = s.jingle > 0.0;
    // A shaker swells: the beads are thrown and land over 20 to 30 ms, after a first tick as the
    // hand starts. A tambourine is struck: its jingles ring on long after the hit.
    const double swell = jingles ? 0.0 : (0.022 + s.attack) * (0.85 + 0.15 * v.decay);
    const double decay = s.decay * v.decay;
    const double jingleDecay = 2.5 * s.jingleDecay * v.decay;
    const std::size_t n = samplesFor(swell + secondsToFall(std::max(decay, jingles ? jingleDecay : 0.0), 60.0) + 0.004);
    const double chance = s.density * 1000.0 / kRate * std::sqrt(v.decay);

    // One gentle high-pass: beads and jingles keep some body below their band, as recorded ones do.
    // Beads rattle around 8 kHz in every kit, a tambourine's lower under its jingles: the kit's
    // band and high-pass move them only part of the way they ask.
    const double beadHz = jingles ? 6000.0 : 8000.0;
    Biquad band = Biquad::bandPass(beadHz * std::pow(s.bandHz / beadHz, 0.2) * pitch * v.tone, std::clamp(s.bandQ, 1.4, 2.0));
    Biquad high = Biquad::highPass(2700.0 * std::pow(s.highPassHz / 4500.0, 0.3) * v.tone, 0.707);
    const double beadFactor = decayFactor(s.beadDecay);

    // Jingles: pairs of thin plates, each ringing in many close inharmonic modes that smear into
    // a shimmer, not six clean tones.
    struct Jingle
    {
        Phasor tone;
        double level;
    };
    std::vector<Jingle> bank;
    const double jingleHz = 5500.0 * std::sqrt(s.jingleHz / 5500.0) * pitch;
    if (jingles)
        for (int k = 0; k < 28; ++k)
        {
            const double hz = std::min(jingleHz * std::pow(2.0, (k + noise.unit()) / 28.0), 0.42 * kRate);
            bank.push_back({Phasor(hz, noise.unit()), 0.6 + 0.4 * noise.unit()});
        }
    Biquad sizzleHigh = Biquad::highPass(jingleHz, 0.707);
    Biquad sizzleLow = Biquad::lowPass(11000.0, 0.707);
    const double jingleFactor = decayFactor(jingleDecay);
    const double jingleLevel = s.jingle * v.tone;
    Decay fall(decay), rise(std::max(s.attack, 0.0002) / 3.0);
    Punch punch(0.15 * v.transient, 0.003);
    const std::size_t swellEnd = samplesFor(swell);
    // The hand's tick comes just after the library's half-millisecond fade-in, with one bead as
    // loud as the swell's loudest, so the sound still triggers on its start.
    const std::size_t tickStart = samplesFor(0.0006), tickEnd = samplesFor(0.0009);
    const auto beads = [&] { return high.process(band.process(noise.next())); };
    const double beadRms = jingles ? 0.0 : startOnLoudNoise(beads).rms;

    double bead = 1.0;
    double ring = jingles ? 1.0 : 0.0;

    std::vector<double> out(n);
    EarlyEnd end;
    for (std::size_t i = 0; i < n; ++i)
    {
        if (i > 0 && noise.unit() < chance)
        {
            const double hit = 0.45 + 0.45 * noise.unit();
            bead = std::min(1.0, bead + hit);
            ring = std::min(1.0, ring + 0.6 * hit);
        }
        double x = high.process(band.process(noise.next() * bead));
        if (!jingles && i == (tickStart + tickEnd) / 2)
            x = (x < 0.0 ? -4.0 : 4.0) * beadRms;
        double metal = 0.0;
        if (jingles)
        {
            for (Jingle& j : bank)
                metal += j.level * j.tone.next();
            metal = jingleLevel * ring * (0.1 * metal + 0.6 * sizzleLow.process(sizzleHigh.process(noise.next())));
            ring *= jingleFactor;
        }
        bead *= beadFactor;
        double env;
        if (jingles)
            env = (1.0 - 0.75 * rise.next()) * fall.next() * punch.next();
        else if (i < swellEnd)
        {
            // (t/T)^2 up to the swell's top, over the first tick of the hand.
            const double t = static_cast<double>(i) / static_cast<double>(swellEnd);
            env = std::max(t * t, i < tickStart ? 0.3 : i < tickEnd ? 0.6 + 0.4 * v.transient : 0.0);
        }
        else
            env = fall.next();
        out[i] = (x * env + metal) * tailTaper(i, n, 0.2);
        if (end.reached(out, i))
        {
            out.resize(i + 1);
            break;
        }
    }
    return out;
}

std::vector<double> renderCowbell(const CowbellSound& s, const Shape& v, Noise& noise)
{
    const double pitch = semitonesToRatio(v.semitones);
    const double decay = s.decay * v.decay;
    // Two squares through a bell's band, driven by a cubic: their harmonics stop below a sixth of
    // the rate, so what the drive adds stays below Nyquist and nothing folds back.
    const CubicDrive drive(s.drive * v.drive);
    const std::size_t n = samplesFor(secondsToFall(decay, 60.0) + 0.004);

    const double limit = kRate / 6.0;
    AdditiveSquare low(s.lowHz * pitch, 0.2, limit), high(s.highHz * pitch, 0.45, limit); // off the edges, so the first sample already sounds
    Biquad band = Biquad::bandPass(s.bandHz * v.tone, s.bandQ);
    Biquad clickBand = Biquad::highPass(3000.0, 0.707);
    const double strike = s.strike * v.transient;
    Decay ring(decay), first(s.strikeDecay, strike);
    Burst click(0.0008);
    const std::size_t clickEnd = samplesFor(secondsToFall(0.0008, 80.0));
    const double norm = 1.0 / (1.0 + strike);

    std::vector<double> out(n);
    EarlyEnd end;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double x = band.process(low.next() + 0.8 * high.next());
        const double env = (ring.next() + first.next()) * norm;
        const double c = i < clickEnd ? clickBand.process(noise.next()) * click.next() * 0.3 * v.transient : 0.0;
        out[i] = (1.8 * drive(x * env * v.body / 1.8) + c) * tailTaper(i, n, 0.2);
        if (end.reached(out, i))
        {
            out.resize(i + 1);
            break;
        }
    }
    return out;
}

std::vector<double> renderCuica(const CuicaSound& s, const Shape& v, Noise& noise)
{
    const double pitch = semitonesToRatio(v.semitones);
    const double decay = s.decay * v.decay;
    const std::size_t n = samplesFor(0.004 + secondsToFall(decay, 60.0));

    Biquad formant = Biquad::bandPass(s.formantHz * v.tone, 2.0);
    Biquad breathBand = Biquad::bandPass(2.0 * s.hz * pitch, 3.0);
    Oscillator vibrato(0.0);
    Decay towardsTop(s.riseTime), fall(decay);
    double phase = 0.0;

    std::vector<double> out(n);
    EarlyEnd end;
    for (std::size_t i = 0; i < n; ++i)
    {
        // The stick rubbed along the drum pulls the pitch up, then it wavers as it falls away.
        const double glide = 1.0 + (s.rise - 1.0) * (1.0 - towardsTop.next());
        const double f = s.hz * pitch * glide * (1.0 + s.vibrato * vibrato.sine(s.vibratoHz));
        const double voice = sinCycles(phase) + 0.5 * sinCycles(2.0 * phase + 0.1) + 0.25 * sinCycles(3.0 * phase + 0.2)
                             + 0.12 * sinCycles(4.0 * phase + 0.3);
        phase += f / kRate;
        if (phase >= 1024.0)
            phase -= 1024.0;
        const double x = 0.5 * voice + 1.5 * formant.process(voice) + s.breath * v.transient * breathBand.process(noise.next());
        out[i] = x * fall.next() * attackRamp(i, 0.004) * tailTaper(i, n, 0.2);
        if (end.reached(out, i))
        {
            out.resize(i + 1);
            break;
        }
    }
    return out;
}

std::vector<double> renderZap(const ZapSound& s, const Shape& v, Noise&)
{
    const double pitch = semitonesToRatio(v.semitones);
    const double decay = s.decay * v.decay;
    // A cubic drive: a sweep from a few kHz through a clipper would fold its harmonics back.
    const CubicDrive drive(s.drive * v.drive);
    const std::size_t n = samplesFor(secondsToFall(decay, 60.0) + 0.004);
    const double startHz = s.startHz * pitch * (0.85 + 0.15 * v.transient);
    const double endHz = s.endHz * pitch;

    Oscillator tone(0.25);
    Decay sweep(s.sweep * v.decay), fall(decay);
    std::vector<double> out(n);
    EarlyEnd end;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double hz = endHz + (startHz - endHz) * sweep.next();
        out[i] = drive(tone.sine(hz) * fall.next()) * tailTaper(i, n, 0.2);
        if (end.reached(out, i))
        {
            out.resize(i + 1);
            break;
        }
    }
    return out;
}

std::vector<double> renderPerc(const PercSound& s, const Shape& v, Noise& noise)
{
    return std::visit(
        [&](const auto& sound) -> std::vector<double> {
            using T = std::decay_t<decltype(sound)>;
            if constexpr (std::is_same_v<T, MembraneSound>)
                return renderMembrane(sound, v, noise);
            else if constexpr (std::is_same_v<T, CowbellSound>)
                return renderCowbell(sound, v, noise);
            else if constexpr (std::is_same_v<T, ZapSound>)
                return renderZap(sound, v, noise);
            else
                return renderClap(sound, v, noise);
        },
        s);
}

} // namespace drumlib
