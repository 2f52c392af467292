#pragma once

// The drum voices of the default library: one renderer per way of making a sound, each driven
// by a handful of parameters that a kit sets and a variation moves.

#include "SynthBlocks.h"

#include <variant>
#include <vector>

namespace drumlib
{

// How a variation moves a sound away from its kit's base: character as well as pitch.
struct Shape
{
    double semitones = 0.0; // pitch
    double decay = 1.0;     // decay times
    double tone = 1.0;      // brightness: filter corners and overtones
    double transient = 1.0; // click, snap and stick
    double body = 1.0;      // tonal body against noise
    double drive = 1.0;     // saturation
};

struct KickSound
{
    double startHz;   // pitch at the beater
    double endHz;     // settled pitch; 808-style kicks sit on a note
    double sweep;     // pitch-drop time constant, s
    double hold;      // full level before the decay, s
    double decay;     // amplitude time constant, s
    double attack;    // rise, s: soft kicks swell in over a millisecond or two
    double click;     // beater noise level
    double clickHz;   // centre of the beater noise
    double drive;     // 1 = clean
    double toneHz;    // final low-pass
};

struct SnareSound
{
    double toneHz;      // first shell mode
    double modeRatio;   // second mode against the first
    double toneDecay;   // s; the second mode rings for 0.7 of it
    double toneLevel;
    double bend;        // the stick bends both modes sharp by this fraction at first
    double noiseLowHz;  // wire band
    double noiseHighHz;
    double noiseDecay;  // s
    double noiseLevel;
    double snap;        // stick transient
    double drive;
    double room;        // level of a room around it; 0 is dry
    double roomTime;    // its fall to -60 dB, s
};

struct ClapSound
{
    int bursts;         // hand hits before the tail, 3..5
    double spacing;     // s between hits; the hands land 8 to 15 ms apart
    double burstDecay;  // s
    double bandHz;      // band-passed noise of the hits
    double bandQ;
    double tailDecay;   // s
    double tailLevel;
    double tailBandHz;  // the diffuse tail is a wider band of its own
    double room;        // level of a short room; 0 is dry
    double drive;       // how hard the noise is clipped: denser and harsher
};

struct RimSound
{
    double hz;          // main mode
    double ratio;       // second mode against the first
    double decay;       // s
    double secondLevel;
    double click;       // stick click
    double clickHz;
    double noise;       // wire-like noise under it: a dembow rim is half a snare
    double noiseDecay;  // s
    double highPassHz;
    double drive;
};

// Hats and cymbals: a bank of detuned squares through band- and high-pass filters.
struct MetalSound
{
    double baseHz;      // lowest square of the bank
    int table;          // which set of frequency ratios
    double ring;        // 0 sums the squares, 1 ring-modulates them in pairs
    double noise;       // share of plain noise
    double bandHz;
    double bandQ;
    double highPassHz;
    double decay;       // s
    double stick;       // level of the stick transient over the body
    double stickDecay;  // s
    double bell;        // ride bell partials
    double bellHz;
    double drive;       // how hard the source is clipped
    double body;        // level of a lower band of the same metal: the cymbal's body under its sizzle
    double bodyHz;
};

enum class Modes
{
    membrane, // tom heads
    hand,     // congas and bongos
    harmonic, // log drums: a saturated, nearly harmonic tone
    bar       // wood blocks and claves
};

// Toms, congas, timbales, log drums and wood: tuned modes with a pitch drop.
struct MembraneSound
{
    double hz;          // settled pitch of the lowest mode
    double drop;        // the head starts this fraction sharp...
    double dropTime;    // ...and settles with this time constant, s
    double decay;       // lowest mode's time constant, s
    Modes modes;
    double overtones;   // level of the upper modes
    double strike;      // stick or hand noise
    double strikeHz;
    double strikeDecay; // s
    double slap;        // a bright, short slap over the head
    double shell;       // metallic shell ring
    double drive;
    double attack;      // s
};

// Shakers and tambourines: beads of noise under a swell, with jingles for the tambourine.
struct GrainSound
{
    double attack;      // s
    double decay;       // s
    double density;     // bead hits per millisecond
    double beadDecay;   // s
    double bandHz;
    double bandQ;
    double highPassHz;
    double jingle;      // 0 for a shaker
    double jingleHz;    // lowest jingle partial
    double jingleDecay; // s
};

struct CowbellSound
{
    double lowHz;       // the two squares
    double highHz;
    double bandHz;
    double bandQ;
    double decay;       // s, the ring
    double strike;      // level of a fast first decay over the ring
    double strikeDecay; // s
    double drive;
};

struct CuicaSound
{
    double hz;          // pitch at the start
    double rise;        // the pitch rises by this ratio...
    double riseTime;    // ...with this time constant, s
    double decay;       // s
    double formantHz;   // resonance of the drum
    double breath;      // friction noise
    double vibratoHz;
    double vibrato;     // depth, a fraction of the pitch
};

// A fast falling sine: the synth percussion of bass music.
struct ZapSound
{
    double startHz;
    double endHz;
    double sweep;       // s
    double decay;       // s
    double drive;
};

using PercSound = std::variant<MembraneSound, CowbellSound, ZapSound, ClapSound>;

// Each renderer returns the sound at its own level; the library sets loudness afterwards.
std::vector<double> renderKick(const KickSound& s, const Shape& v, synth::Noise& noise);
std::vector<double> renderSnare(const SnareSound& s, const Shape& v, synth::Noise& noise);
std::vector<double> renderClap(const ClapSound& s, const Shape& v, synth::Noise& noise);
std::vector<double> renderRim(const RimSound& s, const Shape& v, synth::Noise& noise);
std::vector<double> renderMetal(const MetalSound& s, const Shape& v, synth::Noise& noise);
// Crashes and rides from the same parameters: a plate's many inharmonic modes, each below Nyquist.
std::vector<double> renderCymbal(const MetalSound& s, const Shape& v, synth::Noise& noise);
std::vector<double> renderMembrane(const MembraneSound& s, const Shape& v, synth::Noise& noise);
std::vector<double> renderGrains(const GrainSound& s, const Shape& v, synth::Noise& noise);
std::vector<double> renderCowbell(const CowbellSound& s, const Shape& v, synth::Noise& noise);
std::vector<double> renderCuica(const CuicaSound& s, const Shape& v, synth::Noise& noise);
std::vector<double> renderZap(const ZapSound& s, const Shape& v, synth::Noise& noise);
std::vector<double> renderPerc(const PercSound& s, const Shape& v, synth::Noise& noise);

} // namespace drumlib
