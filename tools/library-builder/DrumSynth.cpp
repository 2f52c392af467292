#include "DrumSynth.h"

#include "DrumVoices.h"
#include "SoundAnalysis.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace drumlib
{
using namespace synth;

namespace
{

// Level rules shared by the finaliser and the quality check.
constexpr double kCeilingDb = kMaxPeakDb - 0.15; // room for the rounding of the 24-bit file
constexpr double kQuietestPeakDb = -40.0;
constexpr double kTrimFloorDb = -60.0;
constexpr double kFadeInSeconds = 0.0005;
constexpr double kFadeOutSeconds = 0.005;
constexpr double kMaxSilentTailSeconds = 0.05;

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
// Each kit is one genre's drum machine: every voice made its own way. Columns of each row
// follow the fields of its struct in DrumVoices.h.

struct HatSound
{
    MetalSound metal; // its decay is unused: closed and open have their own
    double closedDecay;
    double openDecay;
};

struct TomSound
{
    MembraneSound head;          // its pitch is unused: each tom has its own
    std::array<double, 3> hz;    // low, mid, high
};

// The kit's colour over all its voices, as a machine's circuits or a sampler's converters would
// give it. The bright voices (hats, cymbals, shakers) take only its air: the rest is their sound.
struct Color
{
    double lowShelfDb;  // below 120 Hz
    double presenceDb;  // around 2.5 kHz
    double airDb;       // above 7 kHz
    double lowPassHz;   // 0 for none
    // The machine's own voicing, which sets its kits apart however alike their voices are made:
    double cutHz;       // a steep high-pass under snare, clap and rim; 0 for none
    double bandHz;      // a wide bell on snare, clap and rim...
    double bandDb;      // ...of this gain
    double kickTopHz;   // a steep low-pass over the kick, for kits whose kick has no click; 0 for none
    double hatCutHz;    // a steep high-pass under the hats; 0 for none
};

struct KitStyle
{
    std::string name;
    Color color;
    KickSound kick;
    SnareSound snare;
    ClapSound clap;
    RimSound rim;
    HatSound hat;
    TomSound toms;
    GrainSound shaker;
    MembraneSound conga;
    CowbellSound cowbell;
    GrainSound tambourine;
    MembraneSound timbale;
    CuicaSound cuica;
    MetalSound crash;
    MetalSound ride;
    MembraneSound logDrum;
    PercSound perc;
};

using M = Modes;

// clang-format off
// Color:    lowShelfDb presenceDb airDb lowPassHz cutHz bandHz bandDb kickTopHz hatCutHz
// Kick:     startHz endHz sweep hold decay attack click clickHz drive toneHz
// Snare:    toneHz ratio toneDecay toneLvl bend noiseLo noiseHi noiseDecay noiseLvl snap drive room roomTime
// Clap:     bursts spacing burstDecay bandHz Q tailDecay tailLvl tailBandHz room drive
// Rim:      hz ratio decay secondLvl click clickHz noise noiseDecay highPass drive
// Metal:    baseHz table ring noise bandHz Q highPass decay stick stickDecay bell bellHz drive body bodyHz
// Membrane: hz drop dropTime decay modes overtones strike strikeHz strikeDecay slap shell drive attack
// Grains:   attack decay density beadDecay bandHz Q highPass jingle jingleHz jingleDecay
// Cowbell:  lowHz highHz bandHz Q decay strike strikeDecay drive
// Cuica:    hz rise riseTime decay formantHz breath vibratoHz vibrato
// Zap:      startHz endHz sweep decay drive
const std::vector<KitStyle>& kitStyles()
{
    static const std::vector<KitStyle> styles {
        // The 909 sound: tight kick with a click, bright two-tone snare, four-hand clap,
        // crisp metallic hats, clave.
        {"House", {0.0, 3.0, 3.0, 0.0, 150.0, 5000.0, -9.0, 0.0, 3000.0},
         {330.0, 52.0, 0.016, 0.03, 0.045, 0.0, 0.55, 3500.0, 1.8, 9000.0},
         {185.0, 1.78, 0.045, 0.80, 0.25, 1800.0, 11000.0, 0.050, 0.80, 0.45, 1.3, 0.0, 0.0},
         {4, 0.0105, 0.006, 1150.0, 1.6, 0.03, 0.715, 1500.0, 0.0, 1.2},
         {480.0, 3.55, 0.014, 0.70, 0.35, 2600.0, 0.0, 0.010, 250.0, 1.2},
         {{205.0, 0, 0.0, 0.35, 10000.0, 1.0, 7500.0, 0.0, 0.24, 0.004, 0.0, 0.0, 1.0, 0.3, 2800.0}, 0.018, 0.0975},
         {{0.0, 0.45, 0.05, 0.085, M::membrane, 0.3, 0.25, 2500.0, 0.004, 0.0, 0.0, 1.2, 0.0}, {98.0, 132.0, 176.0}},
         {0.003, 0.03, 2.5, 0.0006, 8000.0, 0.9, 5000.0, 0.0, 0.0, 0.0},
         {330.0, 0.18, 0.030, 0.063, M::hand, 0.20, 0.15, 1800.0, 0.004, 0.0, 0.0, 1.1, 0.0},
         {540.0, 800.0, 1800.0, 1.2, 0.07, 1.5, 0.012, 1.2},
         {0.002, 0.045, 3.0, 0.0007, 9000.0, 1.0, 6000.0, 1.2, 6200.0, 0.07},
         {430.0, 0.12, 0.020, 0.08, M::membrane, 0.35, 0.30, 4500.0, 0.003, 0.3, 0.5, 1.0, 0.0},
         {480.0, 1.5, 0.06, 0.072, 1200.0, 0.15, 7.0, 0.02},
         {300.0, 1, 0.5, 0.45, 8000.0, 0.7, 5500.0, 0.24, 0.8, 0.015, 0.0, 0.0, 1.2, 0.45, 2500.0},
         {380.0, 0, 0.3, 0.15, 9000.0, 0.8, 6000.0, 0.21, 0.80, 0.01, 0.45, 4400.0, 1.0, 0.3, 2500.0},
         {65.41, 0.40, 0.025, 0.12, M::harmonic, 0.50, 0.30, 900.0, 0.005, 0.0, 0.0, 1.5, 0.0},
         MembraneSound {2500.0, 0.02, 0.010, 0.022, M::bar, 0.40, 0.20, 4000.0, 0.002, 0.0, 0.0, 1.0, 0.0}},

        // Dance-pop and trap: a long 808 sub on F1, a modern snare, a big roomy clap, 808 toms,
        // cowbell and rim, crisp hats, a finger snap.
        {"Pop", {4.5, -3.0, 3.0, 0.0, 150.0, 600.0, -9.0, 2000.0, 3000.0},
         {115.0, 43.654, 0.038, 0.050, 0.30, 0.0, 0.12, 3000.0, 2.0, 5000.0},
         {205.0, 1.50, 0.040, 0.70, 0.20, 2600.0, 14000.0, 0.06, 1.00, 0.60, 1.3, 0.08, 0.5},
         {5, 0.0095, 0.0067, 1000.0, 0.9, 0.032, 0.78, 1250.0, 0.25, 1.1},
         {455.0, 3.70, 0.009, 0.80, 0.50, 3200.0, 0.0, 0.010, 300.0, 1.0},
         {{260.0, 0, 0.0, 0.15, 12500.0, 1.3, 9500.0, 0.0, 0.16, 0.003, 0.0, 0.0, 1.0, 0.0, 4000.0}, 0.012, 0.1125},
         {{0.0, 0.15, 0.06, 0.14, M::membrane, 0.04, 0.04, 1500.0, 0.003, 0.0, 0.0, 1.0, 0.0}, {73.0, 98.0, 131.0}},
         {0.002, 0.025, 2.0, 0.0005, 11000.0, 1.2, 7500.0, 0.0, 0.0, 0.0},
         {370.0, 0.10, 0.020, 0.07, M::hand, 0.08, 0.05, 1500.0, 0.003, 0.0, 0.0, 1.0, 0.0},
         {540.0, 800.0, 2640.0, 1.0, 0.08, 2.0, 0.010, 1.0},
         {0.002, 0.04, 4.0, 0.0004, 12000.0, 1.4, 8500.0, 0.9, 8800.0, 0.05},
         {520.0, 0.08, 0.015, 0.08, M::membrane, 0.20, 0.10, 5000.0, 0.002, 0.1, 0.3, 1.0, 0.0},
         {650.0, 1.3, 0.04, 0.06, 1900.0, 0.08, 6.0, 0.015},
         {440.0, 1, 0.3, 0.35, 12000.0, 0.9, 8500.0, 0.24, 0.6, 0.01, 0.0, 0.0, 1.0, 0.0, 4000.0},
         {480.0, 1, 0.2, 0.12, 12000.0, 1.0, 8500.0, 0.2, 0.64, 0.008, 0.5, 6200.0, 1.0, 0.0, 4000.0},
         {55.0, 0.20, 0.040, 0.2, M::harmonic, 0.25, 0.10, 700.0, 0.004, 0.0, 0.0, 1.3, 0.0},
         ClapSound {1, 0.0, 0.0035, 2300.0, 1.4, 0.020, 0.30, 3000.0, 0.0, 1.0}},

        // Tribal: hard driven kick, ringing toms, a bright ringing cowbell, trashy metal,
        // an agogo for the extra percussion.
        {"Guaracha", {-1.5, 6.0, -1.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
         {270.0, 55.0, 0.020, 0.03, 0.085, 0.0, 0.45, 2500.0, 3.5, 9500.0},
         {265.0, 2.30, 0.05, 0.90, 0.15, 1500.0, 9000.0, 0.060, 0.55, 0.35, 1.8, 0.0, 0.0},
         {3, 0.0093, 0.0053, 1800.0, 3.0, 0.024, 0.65, 2600.0, 0.0, 1.8},
         {720.0, 2.60, 0.020, 0.60, 0.50, 3500.0, 0.10, 0.020, 400.0, 1.5},
         {{340.0, 2, 0.6, 0.1, 7000.0, 1.6, 5500.0, 0.0, 0.12, 0.004, 0.0, 0.0, 1.5, 0.2, 1800.0}, 0.03, 0.135},
         {{0.0, 0.3, 0.03, 0.13, M::membrane, 0.7, 0.55, 3800.0, 0.003, 0.3, 0.15, 1.6, 0.0}, {110.0, 147.0, 196.0}},
         {0.004, 0.04, 3.0, 0.0007, 6500.0, 2.5, 3800.0, 0.0, 0.0, 0.0},
         {280.0, 0.20, 0.020, 0.091, M::hand, 0.40, 0.35, 2200.0, 0.006, 0.6, 0.0, 1.2, 0.0},
         {587.0, 870.0, 2200.0, 1.6, 0.11, 1.0, 0.015, 1.6},
         {0.003, 0.07, 2.5, 0.0009, 6500.0, 1.0, 4400.0, 2.2, 4300.0, 0.14},
         {390.0, 0.15, 0.020, 0.104, M::membrane, 0.50, 0.40, 5500.0, 0.003, 0.5, 0.9, 1.3, 0.0},
         {360.0, 1.9, 0.05, 0.09, 800.0, 0.35, 8.0, 0.035},
         {250.0, 2, 1.0, 0.2, 6000.0, 1.0, 5000.0, 0.26, 1.0, 0.02, 0.0, 0.0, 2.5, 0.3, 1600.0},
         {330.0, 2, 0.7, 0.06, 6500.0, 1.2, 5000.0, 0.22, 0.96, 0.01, 0.65, 4300.0, 1.6, 0.25, 1800.0},
         {73.42, 0.50, 0.020, 0.14, M::harmonic, 0.60, 0.40, 1500.0, 0.004, 0.2, 0.0, 2.0, 0.0},
         CowbellSound {880.0, 1320.0, 2600.0, 2.0, 0.12, 0.8, 0.010, 1.2}},

        // Deep and organic: round kick, dry hand clap and woody snare, hats that lean to a
        // shaker, hand drums, a wood block.
        {"Afro House", {3.0, -1.5, -6.0, 8000.0, 0.0, 2500.0, 9.0, 0.0, 400.0},
         {175.0, 47.0, 0.030, 0.035, 0.10, 0.0008, 0.08, 1800.0, 1.3, 3500.0},
         {240.0, 1.60, 0.045, 0.90, 0.10, 1200.0, 7000.0, 0.045, 0.50, 0.20, 1.1, 0.0, 0.0},
         {3, 0.0095, 0.0045, 2800.0, 2.2, 0.02, 0.585, 3500.0, 0.0, 1.0},
         {380.0, 2.20, 0.025, 0.50, 0.35, 1800.0, 0.0, 0.010, 150.0, 1.1},
         {{200.0, 0, 0.0, 0.8, 7000.0, 0.7, 4500.0, 0.0, 0.08, 0.005, 0.0, 0.0, 1.0, 0.5, 2200.0}, 0.03, 0.09},
         {{0.0, 0.25, 0.04, 0.1, M::hand, 0.35, 0.35, 1400.0, 0.005, 0.3, 0.0, 1.1, 0.0006}, {123.0, 165.0, 220.0}},
         {0.008, 0.045, 3.5, 0.0008, 5000.0, 1.5, 3600.0, 0.0, 0.0, 0.0},
         {290.0, 0.15, 0.025, 0.091, M::hand, 0.35, 0.30, 1600.0, 0.006, 0.35, 0.0, 1.1, 0.0005},
         {620.0, 930.0, 1500.0, 1.2, 0.09, 0.8, 0.012, 1.0},
         {0.005, 0.06, 2.0, 0.001, 6000.0, 0.7, 4200.0, 0.6, 5000.0, 0.09},
         {350.0, 0.15, 0.020, 0.088, M::hand, 0.40, 0.30, 2500.0, 0.004, 0.4, 0.3, 1.0, 0.0},
         {320.0, 1.6, 0.07, 0.08, 700.0, 0.3, 5.0, 0.025},
         {220.0, 0, 0.3, 0.6, 6000.0, 0.5, 4300.0, 0.26, 0.4, 0.02, 0.0, 0.0, 1.0, 0.6, 2000.0},
         {290.0, 0, 0.4, 0.21, 6500.0, 0.6, 4300.0, 0.22, 0.48, 0.01, 0.35, 4400.0, 1.0, 0.45, 2000.0},
         {61.74, 0.45, 0.030, 0.15, M::harmonic, 0.45, 0.25, 1100.0, 0.006, 0.0, 0.0, 1.6, 0.0005},
         MembraneSound {1100.0, 0.03, 0.010, 0.040, M::bar, 0.50, 0.30, 3000.0, 0.002, 0.0, 0.0, 1.0, 0.0}},

        // Warm: a low-passed kick, a high rim-like snare and a woody rim, shaker-like hats,
        // warm congas and shakers, a talking drum for the log drum.
        {"Afrobeats", {4.5, -3.0, -9.0, 5500.0, 150.0, 8000.0, -5.0, 2000.0, 0.0},
         {150.0, 56.0, 0.028, 0.035, 0.095, 0.001, 0.05, 1500.0, 1.5, 1800.0},
         {330.0, 1.70, 0.035, 1.00, 0.12, 1500.0, 8000.0, 0.045, 0.45, 0.50, 1.2, 0.0, 0.0},
         {3, 0.0095, 0.006, 1500.0, 1.0, 0.028, 0.65, 1100.0, 0.0, 1.0},
         {610.0, 2.20, 0.020, 0.55, 0.15, 1500.0, 0.05, 0.015, 250.0, 1.3},
         {{180.0, 1, 0.0, 0.9, 6000.0, 0.7, 4200.0, 0.0, 0.06, 0.005, 0.0, 0.0, 1.0, 0.55, 2000.0}, 0.035, 0.105},
         {{0.0, 0.6, 0.08, 0.11, M::hand, 0.25, 0.2, 1100.0, 0.005, 0.1, 0.0, 1.1, 0.0008}, {92.0, 123.0, 165.0}},
         {0.01, 0.055, 4.0, 0.0008, 4600.0, 2.0, 3000.0, 0.0, 0.0, 0.0},
         {255.0, 0.12, 0.030, 0.105, M::hand, 0.30, 0.25, 1400.0, 0.007, 0.25, 0.0, 1.2, 0.0008},
         {440.0, 660.0, 1200.0, 1.1, 0.1, 0.6, 0.012, 1.0},
         {0.006, 0.065, 2.5, 0.001, 5500.0, 0.7, 4100.0, 1.05, 4600.0, 0.1},
         {320.0, 0.12, 0.025, 0.096, M::hand, 0.35, 0.30, 2000.0, 0.004, 0.3, 0.2, 1.1, 0.0},
         {300.0, 1.5, 0.08, 0.09, 650.0, 0.2, 5.0, 0.02},
         {200.0, 0, 0.2, 0.7, 5500.0, 0.5, 4200.0, 0.24, 0.3, 0.02, 0.0, 0.0, 1.0, 0.3, 1800.0},
         {270.0, 1, 0.3, 0.27, 6000.0, 0.6, 4200.0, 0.21, 0.48, 0.01, 0.4, 4500.0, 1.0, 0.4, 1900.0},
         {82.41, 0.70, 0.050, 0.13, M::hand, 0.40, 0.20, 1000.0, 0.006, 0.0, 0.0, 1.3, 0.0008},
         MembraneSound {1900.0, 0.02, 0.010, 0.035, M::bar, 0.30, 0.20, 3000.0, 0.002, 0.0, 0.0, 1.0, 0.0}},

        // Amapiano: a soft round kick, dry claps, a soft shaker and, leading the groove, a
        // pitched log drum with a woody knock.
        {"Amapiano", {4.5, -3.0, -4.5, 7500.0, 0.0, 2500.0, -5.0, 2000.0, 3000.0},
         {135.0, 50.0, 0.030, 0.025, 0.11, 0.0015, 0.0, 1200.0, 1.1, 2500.0},
         {230.0, 1.55, 0.06, 0.80, 0.10, 1400.0, 8000.0, 0.06, 0.55, 0.1, 1.0, 0.0, 0.0},
         {3, 0.0093, 0.0055, 2200.0, 3.0, 0.018, 0.75, 3000.0, 0.0, 1.0},
         {800.0, 2.80, 0.012, 0.50, 0.70, 4000.0, 0.10, 0.010, 400.0, 1.2},
         {{230.0, 0, 0.2, 0.45, 8500.0, 1.0, 6500.0, 0.0, 0.16, 0.003, 0.0, 0.0, 1.0, 0.1, 3500.0}, 0.016, 0.0825},
         {{0.0, 0.35, 0.04, 0.09, M::membrane, 0.2, 0.2, 1800.0, 0.004, 0.0, 0.0, 1.2, 0.0}, {87.0, 116.0, 155.0}},
         {0.009, 0.05, 3.0, 0.0009, 4000.0, 0.7, 2600.0, 0.0, 0.0, 0.0},
         {305.0, 0.15, 0.020, 0.077, M::hand, 0.30, 0.25, 1800.0, 0.005, 0.3, 0.0, 1.1, 0.0},
         {560.0, 845.0, 2000.0, 1.4, 0.1, 1.2, 0.010, 1.3},
         {0.004, 0.05, 3.0, 0.0007, 8000.0, 0.9, 5200.0, 1.65, 7000.0, 0.08},
         {410.0, 0.12, 0.020, 0.08, M::membrane, 0.35, 0.30, 4000.0, 0.003, 0.2, 0.5, 1.1, 0.0},
         {520.0, 1.5, 0.05, 0.08, 1300.0, 0.15, 7.0, 0.02},
         {280.0, 1, 0.4, 0.4, 8500.0, 0.7, 5500.0, 0.24, 0.5, 0.015, 0.0, 0.0, 1.0, 0.15, 3500.0},
         {350.0, 0, 0.3, 0.15, 9000.0, 0.8, 6000.0, 0.2, 0.64, 0.01, 0.45, 4600.0, 1.0, 0.1, 3500.0},
         {65.41, 0.65, 0.018, 0.18, M::harmonic, 0.90, 0.4, 1400.0, 0.006, 0.0, 0.0, 3.0, 0.0004},
         MembraneSound {1250.0, 0.04, 0.008, 0.045, M::bar, 0.50, 0.40, 3500.0, 0.002, 0.0, 0.0, 1.2, 0.0}},

        // 2-step: punchy kick, snappy bright snare, short crisp shuffled hats, and a soft-stick rim
        // with a rattle of wires that is heard even as the shuffle's ghost notes.
        {"UK Garage", {-4.5, 3.0, 7.5, 0.0, 150.0, 1200.0, 9.0, 0.0, 3000.0},
         {290.0, 57.0, 0.015, 0.025, 0.055, 0.0, 0.40, 4000.0, 2.0, 7500.0},
         {225.0, 1.85, 0.035, 0.75, 0.25, 2800.0, 13500.0, 0.045, 1.00, 0.70, 1.4, 0.0, 0.0},
         {4, 0.0095, 0.0053, 2000.0, 1.3, 0.026, 0.715, 2800.0, 0.0, 1.2},
         {820.0, 2.90, 0.014, 0.60, 0.30, 6000.0, 1.10, 0.045, 250.0, 1.3},
         {{290.0, 1, 0.1, 0.3, 13000.0, 1.2, 10000.0, 0.0, 0.2, 0.002, 0.0, 0.0, 1.0, 0.0, 4000.0}, 0.009, 0.0562},
         {{0.0, 0.3, 0.03, 0.08, M::membrane, 0.4, 0.35, 3200.0, 0.003, 0.15, 0.0, 1.3, 0.0}, {117.0, 156.0, 208.0}},
         {0.002, 0.022, 3.0, 0.0004, 12000.0, 1.2, 8500.0, 0.0, 0.0, 0.0},
         {350.0, 0.15, 0.020, 0.07, M::hand, 0.25, 0.25, 2500.0, 0.004, 0.3, 0.0, 1.1, 0.0},
         {560.0, 830.0, 2400.0, 1.5, 0.08, 1.5, 0.008, 1.2},
         {0.002, 0.035, 4.0, 0.0004, 11500.0, 1.4, 8500.0, 1.5, 8300.0, 0.05},
         {470.0, 0.10, 0.015, 0.08, M::membrane, 0.30, 0.30, 5000.0, 0.002, 0.3, 0.5, 1.1, 0.0},
         {700.0, 1.35, 0.035, 0.06, 2100.0, 0.1, 7.0, 0.015},
         {380.0, 1, 0.3, 0.35, 12500.0, 0.9, 9000.0, 0.22, 0.7, 0.01, 0.0, 0.0, 1.0, 0.0, 4500.0},
         {430.0, 1, 0.2, 0.12, 12500.0, 1.0, 9000.0, 0.19, 0.80, 0.008, 0.45, 6500.0, 1.0, 0.0, 4500.0},
         {69.30, 0.35, 0.020, 0.1, M::harmonic, 0.40, 0.30, 1200.0, 0.004, 0.0, 0.0, 1.5, 0.0},
         ClapSound {1, 0.0, 0.0030, 2600.0, 1.5, 0.015, 0.25, 3500.0, 0.0, 1.2}},

        // Bass-driven: heavily saturated kick, snare and clap; driven metal; a zap.
        {"Bassline", {1.5, 6.0, -3.0, 0.0, 150.0, 300.0, 9.0, 8000.0, 0.0},
         {240.0, 50.0, 0.020, 0.020, 0.085, 0.0, 0.30, 3000.0, 4.5, 6000.0},
         {200.0, 1.60, 0.05, 0.80, 0.20, 1500.0, 10000.0, 0.06, 0.70, 0.30, 3.0, 0.0, 0.0},
         {4, 0.0095, 0.006, 1300.0, 1.3, 0.03, 0.78, 900.0, 0.0, 2.8},
         {520.0, 3.20, 0.014, 0.60, 0.40, 3000.0, 0.10, 0.010, 300.0, 2.5},
         {{240.0, 0, 0.3, 0.3, 9500.0, 1.0, 7000.0, 0.0, 0.16, 0.003, 0.0, 0.0, 2.2, 0.45, 2500.0}, 0.02, 0.1125},
         {{0.0, 0.5, 0.03, 0.09, M::membrane, 0.35, 0.3, 2500.0, 0.003, 0.0, 0.0, 3.0, 0.0}, {82.0, 110.0, 147.0}},
         {0.002, 0.03, 3.0, 0.0005, 9500.0, 1.0, 6500.0, 0.0, 0.0, 0.0},
         {320.0, 0.20, 0.020, 0.07, M::hand, 0.30, 0.20, 2000.0, 0.004, 0.2, 0.0, 2.0, 0.0},
         {540.0, 800.0, 2200.0, 1.3, 0.10, 1.2, 0.010, 2.5},
         {0.002, 0.045, 3.0, 0.0005, 9500.0, 1.1, 6500.0, 1.2, 5600.0, 0.06},
         {440.0, 0.15, 0.015, 0.088, M::membrane, 0.40, 0.30, 4500.0, 0.003, 0.2, 0.5, 2.0, 0.0},
         {420.0, 1.7, 0.05, 0.08, 1000.0, 0.25, 7.0, 0.02},
         {300.0, 2, 0.6, 0.35, 9000.0, 0.7, 6500.0, 0.24, 0.7, 0.015, 0.0, 0.0, 2.5, 0.5, 2200.0},
         {380.0, 0, 0.4, 0.12, 9500.0, 0.8, 6500.0, 0.2, 0.80, 0.01, 0.4, 4800.0, 2.0, 0.4, 2400.0},
         {49.0, 0.80, 0.030, 0.12, M::harmonic, 0.50, 0.20, 800.0, 0.004, 0.0, 0.0, 3.5, 0.0},
         ZapSound {2200.0, 180.0, 0.012, 0.050, 2.0}},

        // Baile funk: a booming 808 kick on G1 and a loud tamborzao clap, boomy toms, the
        // tamborzao drum on the timbale, a tamborim.
        {"Baile Funk", {4.5, 6.0, -4.5, 10000.0, 150.0, 300.0, 9.0, 2000.0, 3000.0},
         {125.0, 49.0, 0.040, 0.040, 0.22, 0.0, 0.25, 2500.0, 2.0, 6000.0},
         {250.0, 1.50, 0.040, 0.75, 0.20, 1600.0, 10000.0, 0.055, 0.80, 0.50, 1.6, 0.0, 0.0},
         {4, 0.0093, 0.0067, 800.0, 1.0, 0.028, 0.78, 1000.0, 0.1, 2.0},
         {560.0, 2.50, 0.015, 0.50, 0.50, 3000.0, 0.20, 0.020, 300.0, 1.4},
         {{220.0, 0, 0.0, 0.6, 8000.0, 0.8, 6000.0, 0.0, 0.2, 0.003, 0.0, 0.0, 1.2, 0.5, 1500.0}, 0.02, 0.105},
         {{0.0, 0.35, 0.05, 0.12, M::membrane, 0.2, 0.35, 1400.0, 0.004, 0.1, 0.0, 1.8, 0.0}, {65.0, 87.0, 117.0}},
         {0.003, 0.035, 3.0, 0.0006, 6000.0, 2.0, 4000.0, 0.0, 0.0, 0.0},
         {265.0, 0.25, 0.030, 0.084, M::hand, 0.30, 0.30, 1600.0, 0.005, 0.4, 0.0, 1.3, 0.0},
         {600.0, 900.0, 2000.0, 1.3, 0.10, 1.2, 0.010, 1.3},
         {0.003, 0.055, 3.5, 0.0006, 7000.0, 1.0, 4800.0, 2.1, 5200.0, 0.09},
         {300.0, 0.35, 0.030, 0.096, M::membrane, 0.35, 0.45, 3500.0, 0.004, 0.5, 0.35, 1.5, 0.0},
         {440.0, 2.0, 0.06, 0.1, 1100.0, 0.25, 7.0, 0.035},
         {260.0, 1, 0.4, 0.5, 7000.0, 0.6, 5000.0, 0.24, 0.7, 0.015, 0.0, 0.0, 1.5, 0.6, 1500.0},
         {360.0, 0, 0.3, 0.18, 7500.0, 0.7, 5200.0, 0.21, 0.64, 0.01, 0.5, 4500.0, 1.2, 0.4, 1700.0},
         {61.74, 0.50, 0.040, 0.14, M::harmonic, 0.35, 0.20, 900.0, 0.005, 0.0, 0.0, 1.8, 0.0},
         MembraneSound {620.0, 0.20, 0.010, 0.05, M::membrane, 0.60, 0.60, 4000.0, 0.002, 0.6, 0.0, 1.3, 0.0}},

        // Reggaeton: a long tuned sub on G1, a crisp snare, the dembow rim, bright timbales.
        {"Reggaeton", {3.0, 3.0, 4.5, 0.0, 0.0, 5000.0, -9.0, 0.0, 0.0},
         {108.0, 49.0, 0.050, 0.050, 0.34, 0.0, 0.15, 2500.0, 1.4, 5000.0},
         {240.0, 1.65, 0.035, 0.70, 0.20, 2000.0, 11000.0, 0.060, 0.90, 0.50, 1.3, 0.08, 0.4},
         {4, 0.0105, 0.006, 1450.0, 1.3, 0.03, 0.715, 1900.0, 0.15, 1.2},
         {690.0, 2.40, 0.022, 0.55, 0.35, 3200.0, 0.50, 0.030, 350.0, 1.4},
         {{250.0, 1, 0.1, 0.3, 11000.0, 1.0, 8000.0, 0.0, 0.16, 0.003, 0.0, 0.0, 1.0, 0.15, 3000.0}, 0.016, 0.105},
         {{0.0, 0.25, 0.04, 0.1, M::membrane, 0.3, 0.25, 2500.0, 0.004, 0.1, 0.1, 1.2, 0.0}, {104.0, 139.0, 185.0}},
         {0.003, 0.035, 3.0, 0.0006, 10000.0, 1.6, 6000.0, 0.0, 0.0, 0.0},
         {330.0, 0.15, 0.020, 0.077, M::hand, 0.30, 0.30, 2000.0, 0.005, 0.4, 0.0, 1.1, 0.0},
         {570.0, 850.0, 2300.0, 1.4, 0.10, 1.2, 0.010, 1.2},
         {0.003, 0.05, 3.0, 0.0006, 10000.0, 1.0, 7000.0, 1.35, 7600.0, 0.07},
         {480.0, 0.15, 0.015, 0.096, M::membrane, 0.45, 0.45, 5000.0, 0.003, 0.5, 0.8, 1.2, 0.0},
         {560.0, 1.5, 0.05, 0.08, 1500.0, 0.15, 7.0, 0.02},
         {330.0, 1, 0.3, 0.4, 10000.0, 0.8, 7000.0, 0.24, 0.6, 0.015, 0.0, 0.0, 1.0, 0.2, 3000.0},
         {400.0, 1, 0.2, 0.12, 10500.0, 0.8, 7000.0, 0.2, 0.64, 0.01, 0.45, 5200.0, 1.0, 0.15, 3000.0},
         {49.0, 0.30, 0.050, 0.16, M::harmonic, 0.20, 0.10, 800.0, 0.005, 0.0, 0.0, 1.3, 0.0},
         MembraneSound {1600.0, 0.03, 0.008, 0.035, M::bar, 0.40, 0.35, 4000.0, 0.002, 0.0, 0.0, 1.1, 0.0}},

        // Drum & bass: a punchy kick with a hard beater, a bright snare with a 200 Hz body,
        // crisp hats and a clean ride, a zap, and a bright rim with wires for the ghost notes.
        {"DnB", {-1.5, 3.0, 6.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
         {420.0, 58.0, 0.011, 0.02, 0.048, 0.0, 0.80, 5000.0, 2.4, 12000.0},
         {205.0, 1.72, 0.05, 1.00, 0.30, 2500.0, 15000.0, 0.055, 0.90, 0.90, 1.8, 0.0, 0.0},
         {4, 0.0093, 0.0053, 2400.0, 1.4, 0.028, 0.715, 3200.0, 0.0, 1.4},
         {950.0, 2.70, 0.014, 0.60, 0.30, 6500.0, 1.10, 0.045, 250.0, 1.6},
         {{300.0, 1, 0.2, 0.25, 12000.0, 1.2, 9000.0, 0.0, 0.24, 0.002, 0.0, 0.0, 1.2, 0.0, 4000.0}, 0.012, 0.09},
         {{0.0, 0.5, 0.02, 0.08, M::membrane, 0.5, 0.45, 3800.0, 0.002, 0.25, 0.0, 1.8, 0.0}, {98.0, 131.0, 175.0}},
         {0.002, 0.025, 3.0, 0.0005, 10500.0, 1.2, 7500.0, 0.0, 0.0, 0.0},
         {360.0, 0.20, 0.015, 0.07, M::hand, 0.35, 0.30, 2800.0, 0.003, 0.3, 0.0, 1.3, 0.0},
         {590.0, 880.0, 2600.0, 1.6, 0.08, 1.5, 0.008, 1.5},
         {0.002, 0.04, 3.5, 0.0005, 13000.0, 1.3, 9500.0, 1.05, 9000.0, 0.05},
         {500.0, 0.15, 0.012, 0.08, M::membrane, 0.40, 0.40, 5500.0, 0.002, 0.3, 0.6, 1.3, 0.0},
         {620.0, 1.6, 0.03, 0.07, 1800.0, 0.12, 9.0, 0.02},
         {360.0, 1, 0.5, 0.3, 11000.0, 0.9, 8000.0, 0.24, 0.8, 0.01, 0.0, 0.0, 1.4, 0.0, 4000.0},
         {440.0, 1, 0.3, 0.06, 11500.0, 1.2, 8000.0, 0.22, 0.80, 0.006, 0.55, 5800.0, 1.2, 0.0, 4000.0},
         {58.27, 0.70, 0.015, 0.1, M::harmonic, 0.50, 0.40, 1500.0, 0.003, 0.0, 0.0, 2.5, 0.0},
         ZapSound {3200.0, 400.0, 0.008, 0.035, 1.5}},

        // Dubstep: a heavily saturated kick, a huge snare in a room, a big clap and crash,
        // a laser for the extra percussion.
        {"Dubstep", {6.0, 4.5, -3.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
         {340.0, 48.0, 0.016, 0.030, 0.075, 0.0, 0.60, 3500.0, 5.0, 9000.0},
         {180.0, 1.60, 0.110, 1.00, 0.25, 1200.0, 10000.0, 0.140, 1.00, 0.60, 3.0, 0.50, 1.2},
         {5, 0.0125, 0.0075, 650.0, 0.8, 0.03, 0.845, 850.0, 0.25, 2.6},
         {500.0, 3.00, 0.014, 0.60, 0.60, 3000.0, 0.15, 0.015, 250.0, 2.5},
         {{230.0, 2, 0.5, 0.3, 9000.0, 1.0, 6500.0, 0.0, 0.2, 0.003, 0.0, 0.0, 1.8, 0.4, 1800.0}, 0.02, 0.12},
         {{0.0, 0.7, 0.03, 0.11, M::membrane, 0.45, 0.35, 2000.0, 0.004, 0.0, 0.0, 3.5, 0.0}, {58.0, 78.0, 104.0}},
         {0.002, 0.03, 3.0, 0.0005, 7000.0, 1.8, 4500.0, 0.0, 0.0, 0.0},
         {300.0, 0.30, 0.020, 0.07, M::hand, 0.30, 0.25, 2000.0, 0.004, 0.2, 0.0, 2.2, 0.0},
         {520.0, 780.0, 2000.0, 1.2, 0.12, 1.2, 0.010, 2.5},
         {0.002, 0.06, 3.0, 0.0006, 8500.0, 0.8, 5800.0, 1.8, 4700.0, 0.1},
         {400.0, 0.25, 0.020, 0.096, M::membrane, 0.40, 0.35, 4000.0, 0.003, 0.2, 0.5, 2.0, 0.0},
         {260.0, 2.2, 0.06, 0.1, 600.0, 0.3, 6.0, 0.04},
         {240.0, 2, 0.9, 0.35, 7000.0, 0.5, 4500.0, 0.29, 1.0, 0.02, 0.0, 0.0, 3.0, 0.45, 1400.0},
         {340.0, 2, 0.5, 0.12, 8000.0, 0.7, 5500.0, 0.22, 0.80, 0.01, 0.4, 4700.0, 2.2, 0.35, 1600.0},
         {41.20, 0.90, 0.020, 0.13, M::harmonic, 0.60, 0.30, 600.0, 0.004, 0.0, 0.0, 4.0, 0.0},
         ZapSound {1600.0, 90.0, 0.020, 0.080, 3.0}},
    };
    return styles;
}
// clang-format on

//==============================================================================
// How the variations of a folder move away from the kit's sound: a tight, a deep and a driven
// take on it, not transpositions. Cymbals ring long already: three of them, none longer.
constexpr std::array<Shape, 4> kShapes {{
    {0.0, 1.00, 1.00, 1.00, 1.00, 1.0},  // the kit's sound
    {1.0, 0.62, 1.08, 1.70, 0.80, 1.0},  // tight: shorter, brighter, harder attack, less body
    {-2.0, 1.32, 0.92, 0.50, 1.30, 1.0}, // deep: lower, longer, darker, softer attack, more body
    {0.0, 0.85, 1.00, 1.20, 1.10, 1.6},  // driven: saturated and fuller
}};

constexpr std::array<Shape, 3> kCymbalShapes {{
    {0.0, 1.00, 1.00, 1.00, 1.00, 1.0},
    {1.0, 0.60, 1.06, 1.60, 0.80, 1.0},  // tight
    {-1.0, 0.90, 0.96, 0.80, 1.10, 1.6}, // darker and driven
}};

//==============================================================================
// Loudness of one hit (loudest 400 ms, LUFS) per folder: the balance of a mixed groove, with
// the kick leading, snare and clap near it and hats and shakers well below. The peak limit
// (dBTP) keeps hits that fall together under the mix's soft clip: a peaky sound plays quieter.
struct FolderInfo
{
    const char* name;
    double loudness;
    double peak;
};

constexpr std::array<FolderInfo, 19> kFolders {{
    {"Kick", -14.0, -3.0},
    {"Snare", -15.0, -4.5},
    {"Clap", -15.0, -5.5},
    {"Rim", -16.0, -2.0},
    {"Closed Hat", -19.5, -6.5},
    {"Open Hat", -20.0, -8.0},
    {"Low Tom", -17.0, -6.0},
    {"Mid Tom", -17.0, -6.0},
    {"High Tom", -17.0, -6.0},
    {"Shaker", -20.5, -4.5},
    {"Conga", -19.0, -9.0},
    {"Cowbell", -19.0, -8.0},
    {"Tambourine", -22.0, -9.0},
    {"Timbale", -19.0, -7.0},
    {"Cuica", -19.0, -7.0},
    {"Crash", -19.0, -7.0},
    {"Ride", -22.0, -10.5},
    {"Log Drum", -15.0, -4.0},
    {"Perc", -19.0, -7.0},
}};

// Where a kit's balance departs from the common one.
double kitTrim(const std::string& kit, const std::string& folder)
{
    struct Trim
    {
        const char* kit;
        const char* folder;
        double db;
    };
    // A folder of "" is the whole kit. Kits whose grooves stack several hits on one beat leave
    // that much more headroom.
    static constexpr Trim trims[] {
        {"House", "Open Hat", -0.5},
        {"House", "Shaker", 0.5},
        {"House", "Kick", -1.5}, // the backbeat answers the kick about as loud
        {"House", "Snare", 1.0},
        {"House", "Clap", 0.7},
        {"House", "Rim", 0.85},
        {"House", "Cowbell", 4.0},
        {"Pop", "", -0.8},
        {"Pop", "Kick", -4.0}, // long 808 subs are loud for their peak
        {"Pop", "Snare", 1.0}, // trap doubles snare and clap over the 808
        {"Pop", "Clap", 0.5},
        {"Pop", "Closed Hat", 1.0},
        {"Pop", "Open Hat", -0.5},
        {"Guaracha", "", -1.2},
        {"Guaracha", "Kick", -2.5},
        {"Guaracha", "Clap", 5.0},
        {"Guaracha", "Open Hat", -1.3},
        {"Afro House", "", -1.1},
        {"Afro House", "Kick", -3.0},
        {"Afro House", "Clap", 5.4}, // a dry hand clap: quiet for its peak
        {"Afro House", "Closed Hat", 2.0},
        {"Afro House", "Open Hat", -0.3},
        {"Afro House", "Rim", 1.5},
        {"Afro House", "Cowbell", 3.0},
        {"Afro House", "Perc", 1.0},
        {"Afrobeats", "Cowbell", 6.0},
        {"Afrobeats", "Perc", 1.0},
        {"Amapiano", "", -2.8}, // kick, snare, clap and log drum land together
        {"Amapiano", "Log Drum", -0.1}, // the log drum leads
        {"Amapiano", "Kick", -5.8},
        {"Amapiano", "Snare", 1.2},
        {"Amapiano", "Clap", 0.5},
        {"Amapiano", "Open Hat", -0.5},
        {"Amapiano", "Low Tom", 3.0}, // gqom runs its toms against the kick
        {"UK Garage", "", -0.5},
        {"UK Garage", "Kick", 1.5}, // 2-step leaves room: kick and snare carry it
        {"UK Garage", "Snare", 2.5},
        {"UK Garage", "Clap", 1.0},
        {"UK Garage", "Shaker", 1.5},
        {"UK Garage", "Open Hat", -0.5},
        {"UK Garage", "Rim", 1.35}, // its ghost rims carry the shuffle: up to the ceiling
        {"Bassline", "Shaker", 2.5},
        {"Bassline", "", -0.5}, // its kick, snare and clap land together
        {"Bassline", "Kick", -2.5},
        {"Bassline", "Snare", 0.5},
        {"Bassline", "Clap", 1.3},
        {"Bassline", "Cowbell", 4.0},
        {"Bassline", "Open Hat", -1.0},
        {"Baile Funk", "", -1.0},
        {"Baile Funk", "Kick", -3.5},
        {"Baile Funk", "Snare", 2.1},
        {"Baile Funk", "Clap", 1.2},
        {"Baile Funk", "Low Tom", -2.0}, // automotivo runs it like a bass line under the kick
        {"Reggaeton", "", -0.6},
        {"Reggaeton", "Kick", -3.0},
        {"Reggaeton", "Snare", 2.0},
        {"Reggaeton", "Rim", -0.7},
        {"Reggaeton", "Closed Hat", 3.0}, // sparse eighths over the dembow
        {"Reggaeton", "Shaker", -0.6},
        {"DnB", "Kick", 0.5}, // two kicks a bar at 174: room to spare
        {"DnB", "Snare", 0.0},
        {"DnB", "Closed Hat", -1.0},
        {"DnB", "Open Hat", -1.3},
        {"DnB", "Ride", -1.5}, // liquid rides the ride over the kick
        {"DnB", "Rim", 0.85}, // neurofunk's ghost rims: up to the ceiling
        {"Dubstep", "Snare", -1.0},
        {"Dubstep", "Closed Hat", 0.5},
    };
    double db = 0.0;
    for (const Trim& t : trims)
        if (kit == t.kit && (folder == t.folder || std::string(t.folder).empty()))
            db += t.db;
    return db;
}

//==============================================================================
// The first half millisecond rises from -40 dB: the sound starts at once, but without the edge
// of a step, which a sampler would play as a click on top of the hit.
void fadeIn(std::vector<double>& x)
{
    const std::size_t length = std::min(x.size(), samplesFor(kFadeInSeconds));
    for (std::size_t i = 0; i < length; ++i)
        x[i] *= 0.01 + 0.99 * (0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / static_cast<double>(length)));
}

// Shared last step so every file meets the same level and edge rules.
DrumSample finalize(std::string fileName, std::vector<double> x, double targetLoudness, double peakLimit)
{
    // 1-pole high-pass at 10 Hz: removes the offset of asymmetric attacks and barely touches a 41 Hz sub.
    const double r = std::exp(-kTwoPi * 10.0 / kRate);
    double previousIn = 0.0, previousOut = 0.0, peak = 0.0;
    for (double& s : x)
    {
        const double y = s - previousIn + r * previousOut;
        previousIn = s;
        previousOut = y;
        s = y;
        peak = std::max(peak, std::abs(y));
    }
    if (!(peak > 0.0))
        throw std::logic_error("silent render: " + fileName);

    const double trimFloor = peak * dbToGain(kTrimFloorDb);
    std::size_t lastAudible = x.size() - 1;
    while (lastAudible > 0 && std::abs(x[lastAudible]) < trimFloor)
        --lastAudible;

    const std::size_t fade = samplesFor(kFadeOutSeconds);
    x.resize(std::min(x.size(), lastAudible + 1 + fade));
    const std::size_t fadeStart = x.size() > fade ? x.size() - fade : 0;
    const std::size_t fadeLength = x.size() - fadeStart;
    for (std::size_t i = fadeStart; i < x.size(); ++i)
    {
        const double p = static_cast<double>(i - fadeStart + 1) / static_cast<double>(fadeLength);
        x[i] *= 0.5 * (1.0 + std::cos(kPi * p));
    }

    fadeIn(x);

    // What offset is left over a short sound comes out under a Hann window, zero at both ends so
    // neither the first nor the last sample moves. Over n points the window sums to (n - 1) / 2.
    double sum = 0.0;
    for (const double s : x)
        sum += s;
    const double offset = x.size() > 1 ? 2.0 * sum / static_cast<double>(x.size() - 1) : 0.0;
    Phasor window(1.0 / (static_cast<double>(std::max<std::size_t>(x.size() - 1, 1)) / kRate), 0.25);

    // As loud as its folder plays in the mix, but never above the ceiling between samples either.
    // Only the loud part can hold the true peak: measuring no more keeps the library quick to make.
    std::vector<float> unit(x.size());
    std::size_t loudEnd = 0;
    const double toUnit = 1.0 / peak;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        unit[i] = static_cast<float>((x[i] - offset * (0.5 - 0.5 * window.next())) * toUnit);
        if (std::abs(unit[i]) >= 0.5f)
            loudEnd = i;
    }
    unit.back() = 0.0f;
    const double loudness = analysis::hitLoudness(unit.data(), unit.size(), kRate);
    const double truePeak = analysis::truePeakDb(unit.data(), std::min(unit.size(), loudEnd + 64), kRate);
    const double gain = dbToGain(std::min(targetLoudness - loudness, std::min(peakLimit, kCeilingDb) - truePeak));

    DrumSample sample;
    sample.fileName = std::move(fileName);
    sample.sampleRate = kRate;
    sample.samples.resize(unit.size());
    for (std::size_t i = 0; i < unit.size(); ++i)
        sample.samples[i] = static_cast<float>(static_cast<double>(unit[i]) * gain);
    return sample;
}

const KitStyle& findKit(const std::string& name)
{
    for (const KitStyle& kit : kitStyles())
        if (kit.name == name)
            return kit;
    throw std::invalid_argument("unknown kit family: " + name);
}

std::vector<double> renderVoice(const KitStyle& kit, const std::string& folder, const Shape& shape, Noise& noise)
{
    const auto withPitch = [](MembraneSound sound, double hz, double decayScale) {
        sound.hz = hz;
        sound.decay *= decayScale;
        return sound;
    };
    const auto withDecay = [](MetalSound sound, double decay) {
        sound.decay = decay;
        return sound;
    };

    if (folder == "Kick")
        return renderKick(kit.kick, shape, noise);
    if (folder == "Snare")
        return renderSnare(kit.snare, shape, noise);
    if (folder == "Clap")
        return renderClap(kit.clap, shape, noise);
    if (folder == "Rim")
        return renderRim(kit.rim, shape, noise);
    if (folder == "Closed Hat")
        // Even the tightest closed hat rings on for some 60 ms after its chick, as real ones do.
        return renderMetal(withDecay(kit.hat.metal, std::max(kit.hat.closedDecay, 0.021)), shape, noise);
    if (folder == "Open Hat")
        return renderMetal(withDecay(kit.hat.metal, kit.hat.openDecay), shape, noise);
    if (folder == "Low Tom")
        return renderMembrane(withPitch(kit.toms.head, kit.toms.hz[0], 1.15), shape, noise);
    if (folder == "Mid Tom")
        return renderMembrane(withPitch(kit.toms.head, kit.toms.hz[1], 1.0), shape, noise);
    if (folder == "High Tom")
        return renderMembrane(withPitch(kit.toms.head, kit.toms.hz[2], 0.85), shape, noise);
    if (folder == "Shaker")
        return renderGrains(kit.shaker, shape, noise);
    if (folder == "Conga")
        return renderMembrane(kit.conga, shape, noise);
    if (folder == "Cowbell")
        return renderCowbell(kit.cowbell, shape, noise);
    if (folder == "Tambourine")
        return renderGrains(kit.tambourine, shape, noise);
    if (folder == "Timbale")
        return renderMembrane(kit.timbale, shape, noise);
    if (folder == "Cuica")
        return renderCuica(kit.cuica, shape, noise);
    if (folder == "Crash")
        return renderCymbal(kit.crash, shape, noise);
    if (folder == "Ride")
        return renderCymbal(kit.ride, shape, noise);
    if (folder == "Log Drum")
        return renderMembrane(kit.logDrum, shape, noise);
    return renderPerc(kit.perc, shape, noise);
}

// `wooden` voices keep their body's colour but not the kit's top: their own tick sets it.
void applyColor(std::vector<double>& x, const Color& color, const std::string& folder, bool bright, bool wooden)
{
    std::vector<Biquad> chain;
    const bool voiced = folder == "Snare" || folder == "Clap" || folder == "Rim";
    const double cut = voiced ? color.cutHz : folder == "Closed Hat" || folder == "Open Hat" ? color.hatCutHz : 0.0;
    if (cut > 0.0)
    {
        chain.push_back(Biquad::highPass(cut, 0.54));
        chain.push_back(Biquad::highPass(cut, 1.31));
    }
    if (color.bandDb != 0.0 && voiced)
        chain.push_back(Biquad::peak(color.bandHz, 1.0, color.bandDb));
    if (color.kickTopHz > 0.0 && folder == "Kick")
    {
        chain.push_back(Biquad::lowPass(color.kickTopHz, 0.54));
        chain.push_back(Biquad::lowPass(color.kickTopHz, 1.31));
    }
    if (color.lowShelfDb != 0.0 && !bright)
        chain.push_back(Biquad::lowShelf(120.0, color.lowShelfDb));
    if (color.presenceDb != 0.0 && !bright)
        chain.push_back(Biquad::peak(2500.0, 0.7, color.presenceDb));
    if (color.airDb != 0.0 && !wooden)
        chain.push_back(Biquad::highShelf(7000.0, color.airDb));
    if (color.lowPassHz > 0.0 && !bright && !wooden)
    {
        // Fourth-order Butterworth: two sections of Q 0.54 and 1.31.
        chain.push_back(Biquad::lowPass(color.lowPassHz, 0.54));
        chain.push_back(Biquad::lowPass(color.lowPassHz, 1.31));
    }
    for (double& s : x)
        for (Biquad& filter : chain)
            s = filter.process(s);
}

std::vector<double> renderFolder(const KitStyle& kit, const std::string& folder, const Shape& shape, Noise& noise)
{
    const bool bright = folder == "Closed Hat" || folder == "Open Hat" || folder == "Shaker" || folder == "Tambourine"
                        || folder == "Crash" || folder == "Ride";
    std::vector<double> x = renderVoice(kit, folder, shape, noise);
    // Where the colour cuts the lows, the fade-in comes before it too, so that the high-pass also
    // takes the low thump of the onset and a kit's lows are its own, not the edge's.
    if (folder == "Snare" || folder == "Clap" || folder == "Rim" || folder == "Closed Hat" || folder == "Open Hat")
        fadeIn(x);
    applyColor(x, kit.color, folder, bright, folder == "Rim");
    return x;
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
    static const std::vector<std::string> names = [] {
        std::vector<std::string> result;
        for (const FolderInfo& folder : kFolders)
            result.emplace_back(folder.name);
        return result;
    }();
    return names;
}

std::vector<DrumSample> synthesizeSoundFolder(const std::string& kitFamily, const std::string& soundFolder)
{
    const KitStyle& kit = findKit(kitFamily);
    const auto folder = std::find_if(kFolders.begin(), kFolders.end(), [&](const FolderInfo& f) { return soundFolder == f.name; });
    if (folder == kFolders.end())
        throw std::invalid_argument("unknown sound folder: " + soundFolder);

    // Cymbals take their own three; the toms and the cuica, long and seldom played, the first three.
    const bool cymbal = soundFolder == "Crash" || soundFolder == "Ride";
    const bool fewer = soundFolder.find("Tom") != std::string::npos || soundFolder == "Cuica";
    const std::vector<Shape> shapes = cymbal ? std::vector<Shape>(kCymbalShapes.begin(), kCymbalShapes.end())
                                             : std::vector<Shape>(kShapes.begin(), kShapes.begin() + (fewer ? 3 : 4));
    const double loudness = folder->loudness + kitTrim(kitFamily, soundFolder);

    std::vector<DrumSample> result;
    for (std::size_t i = 0; i < shapes.size(); ++i)
    {
        Noise noise(seedFor(kitFamily, soundFolder, static_cast<int>(i)));
        const std::string name = soundFolder + " " + std::to_string(i + 1) + ".wav";
        result.push_back(finalize(name, renderFolder(kit, soundFolder, shapes[i], noise), loudness, folder->peak + kitTrim(kitFamily, soundFolder)));
    }
    return result;
}

void synthesizeLibrary(const std::function<void(SoundFolder&&)>& use)
{
    const auto& kits = kitFamilies();
    const auto& sounds = soundFolders();
    const std::size_t total = kits.size() * sounds.size();

    std::vector<std::optional<SoundFolder>> ready(total);
    std::exception_ptr failure;
    std::mutex lock;
    std::condition_variable done;
    std::atomic<std::size_t> next {0};

    const auto work = [&] {
        for (std::size_t i = next++; i < total; i = next++)
        {
            SoundFolder folder {kits[i / sounds.size()], sounds[i % sounds.size()], {}};
            try
            {
                folder.samples = synthesizeSoundFolder(folder.kit, folder.sound);
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> guard(lock);
                failure = std::current_exception();
            }
            const std::lock_guard<std::mutex> guard(lock);
            ready[i] = std::move(folder);
            done.notify_all();
        }
    };

    std::vector<std::thread> workers;
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back(work);

    for (std::size_t i = 0; i < total; ++i)
    {
        std::unique_lock<std::mutex> guard(lock);
        done.wait(guard, [&] { return ready[i].has_value(); });
        if (failure)
            break;
        SoundFolder folder = std::move(*ready[i]);
        ready[i].reset();
        guard.unlock();
        try
        {
            use(std::move(folder));
        }
        catch (...)
        {
            const std::lock_guard<std::mutex> failed(lock);
            failure = std::current_exception();
            break;
        }
    }

    next = total; // nothing more is started once something failed
    for (std::thread& worker : workers)
        worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

std::vector<SoundFolder> synthesizeLibrary()
{
    std::vector<SoundFolder> folders;
    synthesizeLibrary([&folders](SoundFolder&& folder) { folders.push_back(std::move(folder)); });
    return folders;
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
    if (peakDb < kQuietestPeakDb || peakDb > kMaxPeakDb)
    {
        why << "peak " << peakDb << " dBFS, expected between " << kQuietestPeakDb << " and " << kMaxPeakDb;
        return why.str();
    }
    const double truePeak = analysis::truePeakDb(x.data(), x.size(), rate);
    if (truePeak > kMaxPeakDb)
    {
        why << "true peak " << truePeak << " dBTP between samples, above " << kMaxPeakDb;
        return why.str();
    }


    // The sound starts at once: within its first quarter millisecond (a low-passed sound takes a
    // few samples to rise) it reaches -60 dB of its peak.
    double opening = 0.0;
    for (std::size_t i = 0; i < std::min(x.size(), static_cast<std::size_t>(0.00025 * rate) + 1); ++i)
        opening = std::max(opening, static_cast<double>(std::abs(x[i])));
    if (opening < peak * dbToGain(-60.0))
    {
        why << "leading silence: the first 0.25 ms stay below -60 dB of the peak (first sample " << x.front() << ")";
        return why.str();
    }
    if (std::abs(static_cast<double>(x.front())) > peak * dbToGain(-12.0))
    {
        why << "click at the start: first sample " << x.front() << " is above -12 dB of the peak";
        return why.str();
    }
    // The attack is at the start: the first 10 ms come within 6 dB of the peak (a clap's later
    // hands may hit a little harder than its first).
    double attack = 0.0;
    for (std::size_t i = 0; i < std::min(x.size(), static_cast<std::size_t>(0.010 * rate)); ++i)
        attack = std::max(attack, static_cast<double>(std::abs(x[i])));
    if (attack < 0.5 * peak)
    {
        why << "peak at " << 1000.0 * static_cast<double>(peakIndex) / rate << " ms, the first 10 ms "
            << 20.0 * std::log10(std::max(attack, 1e-12) / peak) << " dB below it: not on the transient";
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

    const double mean = sum / static_cast<double>(x.size());
    if (std::abs(mean) > 1e-3 * peak)
    {
        why << "DC offset: mean " << mean << " against peak " << peak;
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
