#pragma once

// Measurements of drum sounds and renders: levels through libebur128 (EBU R128 loudness and
// 4x oversampled true peak), and the decay and spectral measures the library is judged by.

#include "DrumSynth.h"

#include <cstddef>
#include <vector>

namespace drumlib::analysis
{

// Sample peak in dBFS.
double samplePeakDb(const float* x, std::size_t n);

// True peak in dBTP, the largest of the signal between its samples as libebur128 finds it.
double truePeakDb(const float* x, std::size_t n, double sampleRate);

// Loudness of a single hit: its loudest 400 ms (EBU R128 momentary loudness, LUFS) among
// those that hold its start, a shorter hit counting as followed by silence.
double hitLoudness(const float* x, std::size_t n, double sampleRate);

// What a render is judged by, as a file with this one channel in both of its channels.
struct RenderLevels
{
    double integratedLufs;
    double truePeakDb;
    double shareAboveMinus3Db; // of all samples, 0..1
};
RenderLevels measureRender(const float* x, std::size_t n, double sampleRate);

// Seconds until the level, in 5 ms blocks, has fallen `db` below its loudest block for good.
double decaySeconds(const float* x, std::size_t n, double sampleRate, double db = 40.0);

// Energy-weighted mean frequency of the whole sound, Hz.
double spectralCentroid(const float* x, std::size_t n, double sampleRate);

// Both of the above from one transform.
struct SpectrumMeasures
{
    double centroid;
    std::vector<double> profile;
};
SpectrumMeasures measureSpectrum(const float* x, std::size_t n, double sampleRate);

// Share of the energy above hz, 0..1.
double energyAbove(const float* x, std::size_t n, double sampleRate, double hz);

// Energy of the whole sound in the third-octave bands from 31.5 Hz to 16 kHz, in dB against its
// total energy (so independent of level), floored at -60 dB.
std::vector<double> thirdOctaveProfile(const float* x, std::size_t n, double sampleRate);

// Root mean square difference of two profiles, dB: how differently two sounds are coloured.
double spectralDistance(const std::vector<double>& a, const std::vector<double>& b);

// How far apart the library's sounds are in colour: the mean spectral distance between the same
// folder and variation of two kits, and between two variations of one kit's folder.
struct SpectralSpread
{
    double betweenKits;
    double betweenVariations;
};
SpectralSpread spectralSpread(const std::vector<SoundFolder>& library);
// The same from profiles already measured: profiles[folder][variation].
SpectralSpread spectralSpread(const std::vector<SoundFolder>& library, const std::vector<std::vector<std::vector<double>>>& profiles);

// Short-time spectrum: a column centred on each of `times` (seconds), each `rows` log-spaced
// bands from loHz to hiHz, in dB against full scale.
std::vector<std::vector<float>> spectrogram(const float* x, std::size_t n, double sampleRate, const std::vector<double>& times,
                                            int rows, double loHz, double hiHz);

// What a single hit is judged by against recorded drums, all from the sound as it plays: from its
// onset (the first sample within 50 dB of the peak, so a recording's lead-in does not count) until
// it has rung out (ringEnd below).
struct VoiceFeatures
{
    double centroid;   // Hz, energy-weighted mean frequency
    double above4k;    // share of the energy above 4 kHz, 0..1
    double attack;     // s from the onset to the peak of a 2 ms RMS envelope
    double ring;       // s from that peak until a 10 ms RMS envelope has fallen 40 dB below its own peak for good
    double flatness;   // 0.2 to 16 kHz, geometric over arithmetic mean of the (Welch-averaged) power spectrum, 0..1
    double midShare;   // share of the energy between 0.5 and 4 kHz, 0..1
    double top;        // dB, energy above 16 kHz against energy between 4 and 8 kHz
    double crest;      // dB, peak against the RMS from the onset until the sound has rung out
};
VoiceFeatures measureVoice(const float* x, std::size_t n, double sampleRate);

// The first sample against the peak, dB: how hard the sound starts on its very first sample.
double onsetLevelDb(const float* x, std::size_t n);

// Spectral lines that do not belong to a tone: the strongest bin of a steady stretch of `x`
// (Blackman-Harris windowed from `from` for `seconds`) lying more than `tolerance` Hz away from
// every multiple of `gridHz`, in dB against the strongest bin of all.
double foldLevelDb(const float* x, std::size_t n, double sampleRate, double from, double seconds, double gridHz, double tolerance);

// How far apart two kits sound: the third-octave profiles of several of their folders (the same
// folders, in the same order, each a vector of its variations' profiles) laid end to end, and
// their RMS difference, dB, averaged over the variations the two kits share.
double kitDistance(const std::vector<std::vector<std::vector<double>>>& a, const std::vector<std::vector<std::vector<double>>>& b);

} // namespace drumlib::analysis
