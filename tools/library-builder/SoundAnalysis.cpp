/*
 * Measures mono float sounds and compares them. Levels and loudness come from sample scans and
 * libebur128 meters; the spectral figures come from the local FFT, mostly by way of powerSpectrum,
 * whose bins are then reduced to a centroid, band shares or a third-octave profile. Those profiles
 * are the common currency of the comparisons: spectralDistance takes the RMS difference of two,
 * and spectralSpread and kitDistance average it over pairs of sounds. Apart from a per-thread
 * table of FFT twiddles no state outlives a call, so the measures can be taken in any order.
 */
#include "SoundAnalysis.h"

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

namespace drumlib::analysis
{
namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr double kFloorDb = -60.0;

// The gain is floored at 1e-12, so silence reads as -240 dB and not as minus infinity.
double toDb(double gain) { return 20.0 * std::log10(std::max(gain, 1.0e-12)); }

struct StateDeleter
{
    // ebur128_destroy wants the address of a pointer, which it sets to null; that of this by-value
    // copy is enough, as the unique_ptr drops its own.
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using Meter = std::unique_ptr<ebur128_state, StateDeleter>;

Meter makeMeter(double sampleRate, int mode)
{
    // One channel, with the rate rounded to a whole number of Hz. A failed init gives a null
    // Meter, which callers test before use.
    return Meter(ebur128_init(1, static_cast<unsigned long>(std::lround(sampleRate)), mode));
}

// In-place radix-2 FFT of a power-of-two length, on separate real and imaginary parts.
void fft(std::vector<double>& re, std::vector<double>& im)
{
    const std::size_t n = re.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        // Puts the input in bit-reversed order, with j counting as the mirror image of i by
        // carrying from the top bit down. For n = 8, i = 1 gives j = 4 and i = 3 gives j = 6.
        // Swapping only when i < j keeps a pair from being swapped back.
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
    // Twiddles are kept per size: a report transforms hundreds of sounds of a few sizes.
    thread_local std::map<std::size_t, std::pair<std::vector<double>, std::vector<double>>> tables;
    // A size seen for the first time on this thread gets an empty entry here, which the length
    // test below then fills. Being thread_local, the map needs no lock.
    auto& [cosines, sines] = tables[n];
    if (cosines.size() != n / 2)
    {
        cosines.resize(n / 2);
        sines.resize(n / 2);
        for (std::size_t k = 0; k < n / 2; ++k)
        {
            cosines[k] = std::cos(2.0 * kPi * static_cast<double>(k) / static_cast<double>(n));
            sines[k] = -std::sin(2.0 * kPi * static_cast<double>(k) / static_cast<double>(n));
        }
    }
    // Each stage copies its twiddles into a contiguous run, so the inner loop need not stride
    // through the table. With n = 8 and len = 4 the stride is 2, which picks entries 0 and 2:
    // angles of 0 and -90 degrees.
    std::vector<double> wr(n / 2), wi(n / 2);
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const std::size_t half = len / 2, stride = n / len;
        for (std::size_t k = 0; k < half; ++k)
        {
            wr[k] = cosines[k * stride];
            wi[k] = sines[k * stride];
        }
        for (std::size_t start = 0; start < n; start += len)
        {
            double* ar = re.data() + start;
            double* ai = im.data() + start;
            double* br = ar + half;
            double* bi = ai + half;
            for (std::size_t k = 0; k < half; ++k)
            {
                // The product is held in vr and vi because both parts of b are needed for it. The
                // b half is then written before the a half, which it still reads unchanged.
                const double vr = br[k] * wr[k] - bi[k] * wi[k];
                const double vi = br[k] * wi[k] + bi[k] * wr[k];
                br[k] = ar[k] - vr;
                bi[k] = ai[k] - vi;
                ar[k] += vr;
                ai[k] += vi;
            }
        }
    }
}

// Gives 1 for a length of 0 or 1, so an empty sound still gets a valid one-point transform; 1000
// gives 1024.
std::size_t powerOfTwoAtLeast(std::size_t n)
{
    std::size_t size = 1;
    while (size < n)
        size <<= 1;
    return size;
}

// Power of every bin from 0 to Nyquist of the whole sound, zero-padded to at least minSize.
struct PowerSpectrum
{
    // Bin i lies at i * binHz. The powers are not scaled by the transform length, so they mean
    // something only as ratios within one spectrum.
    std::vector<double> power;
    double binHz = 0.0;
};

// 16384 points at least resolve the 7 Hz wide band around 31.5 Hz.
PowerSpectrum powerSpectrum(const float* x, std::size_t n, double sampleRate, std::size_t minSize = 1u << 14)
{
    // No window is applied: the sound is taken whole, and its attack counts in full. At 48 kHz the
    // default minimum gives bins 2.93 Hz apart.
    const std::size_t size = powerOfTwoAtLeast(std::max(n, minSize));
    std::vector<double> re(size, 0.0), im(size, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        re[i] = static_cast<double>(x[i]);
    fft(re, im);
    PowerSpectrum result;
    result.binHz = sampleRate / static_cast<double>(size);
    result.power.resize(size / 2 + 1);
    for (std::size_t i = 0; i <= size / 2; ++i)
        result.power[i] = re[i] * re[i] + im[i] * im[i];
    return result;
}

} // namespace

double samplePeakDb(const float* x, std::size_t n)
{
    double peak = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        peak = std::max(peak, static_cast<double>(std::abs(x[i])));
    return toDb(peak);
}

// Reads the peak between samples as well as on them, from the meter's oversampled signal. An empty
// sound gives minus infinity, a silent one -240 dB.
double truePeakDb(const float* x, std::size_t n, double sampleRate)
{
    const Meter meter = makeMeter(sampleRate, EBUR128_MODE_TRUE_PEAK);
    if (meter == nullptr || n == 0)
        return -std::numeric_limits<double>::infinity();
    ebur128_add_frames_float(meter.get(), x, n);
    double peak = 0.0;
    ebur128_true_peak(meter.get(), 0, &peak);
    return toDb(peak);
}

double hitLoudness(const float* x, std::size_t n, double sampleRate)
{
    const Meter meter = makeMeter(sampleRate, EBUR128_MODE_M);
    if (meter == nullptr || n == 0)
        return -std::numeric_limits<double>::infinity();
    // The meter's window starts out silent, so a hit shorter than the window is measured whole
    // at its end. A longer one, struck at its start and dying away, is loudest in a window that
    // holds its start: read at 400, 500 and 600 ms.
    const auto window = static_cast<std::size_t>(0.4 * sampleRate);
    const auto step = static_cast<std::size_t>(0.1 * sampleRate);
    double loudest = -std::numeric_limits<double>::infinity();
    std::size_t fed = 0;
    // Feeds the meter only the samples added since the last reading. At 48 kHz a sound of 20000
    // samples is read at 19200 and 20000, then fed reaches n and the loop ends; a long one stops
    // after 28800. A sound of 1000 samples is read once, its energy spread over the full 400 ms.
    for (std::size_t until = std::min(n, window); fed < n && until <= window + 2 * step; until = std::min(n, until + step))
    {
        ebur128_add_frames_float(meter.get(), x + fed, until - fed);
        fed = until;
        double momentary = 0.0;
        if (ebur128_loudness_momentary(meter.get(), &momentary) == EBUR128_SUCCESS)
            loudest = std::max(loudest, momentary);
    }
    return loudest;
}

RenderLevels measureRender(const float* x, std::size_t n, double sampleRate)
{
    RenderLevels levels {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 0.0};
    const Meter meter = makeMeter(sampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (meter == nullptr || n == 0)
        return levels;
    // Both channels of the file carry this one: counted twice, as a stereo file would be.
    ebur128_set_channel(meter.get(), 0, EBUR128_DUAL_MONO);
    ebur128_add_frames_float(meter.get(), x, n);
    ebur128_loudness_global(meter.get(), &levels.integratedLufs);
    double peak = 0.0;
    ebur128_true_peak(meter.get(), 0, &peak);
    levels.truePeakDb = toDb(peak);

    // As a linear amplitude this is about 0.708, so that samples can be compared without a
    // logarithm each. The share that results runs from 0 to 1.
    const double threshold = std::pow(10.0, -3.0 / 20.0);
    std::size_t above = 0;
    for (std::size_t i = 0; i < n; ++i)
        above += std::abs(static_cast<double>(x[i])) > threshold ? 1 : 0;
    levels.shareAboveMinus3Db = static_cast<double>(above) / static_cast<double>(n);
    return levels;
}

// Finds the last 5 ms block whose mean square is within db of the loudest block's, and returns the
// time of its end, counted from the start of the sound and not from its peak. If block 9 is the
// last, the answer is 0.05 s. A remainder shorter than a block is not looked at.
double decaySeconds(const float* x, std::size_t n, double sampleRate, double db)
{
    const std::size_t block = static_cast<std::size_t>(0.005 * sampleRate);
    std::vector<double> levels;
    for (std::size_t start = 0; start + block <= n; start += block)
    {
        double sum = 0.0;
        for (std::size_t i = start; i < start + block; ++i)
            sum += static_cast<double>(x[i]) * static_cast<double>(x[i]);
        levels.push_back(sum / static_cast<double>(block));
    }
    // A sound shorter than one block has no level to compare, so its whole length is returned.
    if (levels.empty())
        return static_cast<double>(n) / sampleRate;
    const double loudest = *std::max_element(levels.begin(), levels.end());
    // The levels are powers, hence the division by 10: a db of 40 puts the floor at 1/10000 of the
    // loudest block. In a silent sound the floor is 0 and the final block still meets it.
    const double floor = loudest * std::pow(10.0, -db / 10.0);
    std::size_t last = 0;
    for (std::size_t i = 0; i < levels.size(); ++i)
        if (levels[i] >= floor)
            last = i;
    return 0.005 * static_cast<double>(last + 1);
}

namespace
{
// Mean frequency weighted by power. Bin 0 is left out so that a constant offset weighs nothing,
// and silence gives 0 Hz.
double centroidOf(const PowerSpectrum& sp)
{
    double weighted = 0.0, total = 0.0;
    for (std::size_t i = 1; i < sp.power.size(); ++i)
    {
        weighted += static_cast<double>(i) * sp.binHz * sp.power[i];
        total += sp.power[i];
    }
    return total > 0.0 ? weighted / total : 0.0;
}

std::vector<double> profileOf(const PowerSpectrum& sp)
{
    double total = 0.0;
    for (std::size_t i = 1; i < sp.power.size(); ++i)
        total += sp.power[i];

    // Band k is centred on 1000 * 2^((k - 15) / 3) Hz: 31.5 Hz for k = 0, 16 kHz for k = 27.
    std::vector<double> profile;
    for (int k = 0; k < 28; ++k)
    {
        const double centre = 1000.0 * std::pow(2.0, (k - 15) / 3.0);
        const double lo = centre * std::pow(2.0, -1.0 / 6.0), hi = centre * std::pow(2.0, 1.0 / 6.0);
        double energy = 0.0;
        // A band takes the bins whose centres fall inside its edges. For k = 15 the edges are
        // 890.9 and 1122.5 Hz, which at 2.93 Hz a bin means bins 305 to 383. A band wholly above
        // Nyquist ends up with first past last, so it adds nothing and reads as the -60 dB floor.
        const auto first = static_cast<std::size_t>(std::ceil(lo / sp.binHz));
        const auto last = std::min(sp.power.size() - 1, static_cast<std::size_t>(std::floor(hi / sp.binHz)));
        for (std::size_t i = first; i <= last; ++i)
            energy += sp.power[i];
        // Each band is relative to the sound's total power, so a change of gain leaves the profile
        // alone. The floor keeps nearly empty bands from dominating a distance.
        profile.push_back(total > 0.0 ? std::max(kFloorDb, 10.0 * std::log10(std::max(energy, 1e-300) / total)) : kFloorDb);
    }
    return profile;
}
} // namespace

// A minSize of 0 pads only to the next power of two, as the centroid needs no finer bins.
double spectralCentroid(const float* x, std::size_t n, double sampleRate)
{
    return centroidOf(powerSpectrum(x, n, sampleRate, 0));
}

SpectrumMeasures measureSpectrum(const float* x, std::size_t n, double sampleRate)
{
    // Zero-padding for the profile's low bands leaves the centroid as it is.
    const PowerSpectrum sp = powerSpectrum(x, n, sampleRate);
    return {centroidOf(sp), profileOf(sp)};
}

// Share of the power at or above hz, from 0 to 1, without bin 0; silence gives 0.
double energyAbove(const float* x, std::size_t n, double sampleRate, double hz)
{
    const PowerSpectrum sp = powerSpectrum(x, n, sampleRate, 0);
    double above = 0.0, total = 0.0;
    for (std::size_t i = 1; i < sp.power.size(); ++i)
    {
        total += sp.power[i];
        if (static_cast<double>(i) * sp.binHz >= hz)
            above += sp.power[i];
    }
    return total > 0.0 ? above / total : 0.0;
}

std::vector<double> thirdOctaveProfile(const float* x, std::size_t n, double sampleRate)
{
    return profileOf(powerSpectrum(x, n, sampleRate));
}

// RMS of the band differences in dB. Profiles {0, 0} and {3, 4} are sqrt(25 / 2) = 3.54 dB apart.
// Bands beyond the shorter profile are ignored, and without a common band the distance is 0.
double spectralDistance(const std::vector<double>& a, const std::vector<double>& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return n > 0 ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

// Computes one profile per sample, in library order, and leaves the pairing to the overload below.
SpectralSpread spectralSpread(const std::vector<SoundFolder>& library)
{
    std::vector<std::vector<std::vector<double>>> profiles;
    for (const SoundFolder& folder : library)
    {
        auto& folderProfiles = profiles.emplace_back();
        for (const DrumSample& s : folder.samples)
            folderProfiles.push_back(thirdOctaveProfile(s.samples.data(), s.samples.size(), s.sampleRate));
    }
    return spectralSpread(library, profiles);
}

// profiles must run parallel to library: profiles[a][i] belongs to sample i of folder a. Three
// kits with four variations of one sound give 3 * 6 = 18 variation pairs and 3 * 4 = 12 kit pairs.
SpectralSpread spectralSpread(const std::vector<SoundFolder>& library, const std::vector<std::vector<std::vector<double>>>& profiles)
{
    double kitSum = 0.0, variationSum = 0.0;
    int kitPairs = 0, variationPairs = 0;
    for (std::size_t a = 0; a < library.size(); ++a)
    {
        for (std::size_t i = 0; i < profiles[a].size(); ++i)
            for (std::size_t j = i + 1; j < profiles[a].size(); ++j)
            {
                variationSum += spectralDistance(profiles[a][i], profiles[a][j]);
                ++variationPairs;
            }
        // Starting past a counts each pair of folders once. Only folders of the same sound are
        // compared, variation i with variation i, up to the shorter folder's count.
        for (std::size_t b = a + 1; b < library.size(); ++b)
        {
            if (library[b].sound != library[a].sound)
                continue;
            for (std::size_t i = 0; i < std::min(profiles[a].size(), profiles[b].size()); ++i)
            {
                kitSum += spectralDistance(profiles[a][i], profiles[b][i]);
                ++kitPairs;
            }
        }
    }
    // Averages run over pairs and not over folders, so a folder with more variations weighs more.
    // Without pairs the average is 0.
    return {kitPairs > 0 ? kitSum / kitPairs : 0.0, variationPairs > 0 ? variationSum / variationPairs : 0.0};
}

// Returns one column per entry of times, each with rows levels in dB from the lowest band up. The
// bands are spaced logarithmically, so loHz must be above 0.
std::vector<std::vector<float>> spectrogram(const float* x, std::size_t n, double sampleRate, const std::vector<double>& times,
                                            int rows, double loHz, double hiHz)
{
    constexpr std::size_t window = 1024;
    std::vector<double> hann(window);
    // This Hann window sums to window / 2, and a sine puts half its amplitude at its positive
    // frequency, hence the window / 4 used as full scale below.
    for (std::size_t i = 0; i < window; ++i)
        hann[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(window));
    const double binHz = sampleRate / static_cast<double>(window);
    const double fullScale = static_cast<double>(window) / 4.0; // a full-scale sine's peak bin

    std::vector<std::vector<float>> result(times.size(), std::vector<float>(static_cast<std::size_t>(rows)));
    std::vector<double> re(window), im(window);
    for (std::size_t f = 0; f < times.size(); ++f)
    {
        const double centre = times[f] * sampleRate;
        // Signed, because a frame centred near the start reaches back before it: time 0 starts at
        // -512. Positions outside the sound read as silence.
        const long start = std::lround(centre) - static_cast<long>(window / 2);
        for (std::size_t i = 0; i < window; ++i)
        {
            const long at = start + static_cast<long>(i);
            const double v = at >= 0 && static_cast<std::size_t>(at) < n ? static_cast<double>(x[at]) : 0.0;
            re[i] = v * hann[i];
            im[i] = 0.0;
        }
        fft(re, im);
        for (int r = 0; r < rows; ++r)
        {
            // Each row covers an equal frequency ratio: 20 to 20000 Hz in three rows gives 20-200,
            // 200-2000 and 2000-20000 Hz.
            const double lo = loHz * std::pow(hiHz / loHz, static_cast<double>(r) / rows);
            const double hi = loHz * std::pow(hiHz / loHz, static_cast<double>(r + 1) / rows);
            auto first = static_cast<std::size_t>(std::floor(lo / binHz));
            // A row narrower than a bin still gets one: at 48 kHz, 50 to 60 Hz lies within bin 1.
            // The two limits that follow hold rows above Nyquist to the last bin.
            auto last = std::max(first, static_cast<std::size_t>(std::floor(hi / binHz)));
            last = std::min(last, window / 2);
            first = std::min(first, last);
            double peak = 0.0;
            // The strongest bin is taken and not the sum, so a tone reads the same however wide
            // its row is.
            for (std::size_t i = first; i <= last; ++i)
                peak = std::max(peak, std::hypot(re[i], im[i]));
            result[f][static_cast<std::size_t>(r)] = static_cast<float>(toDb(peak / fullScale));
        }
    }
    return result;
}

namespace
{
// RMS over a window of `window` samples centred on every `hop`-th sample.
std::vector<double> rmsEnvelope(const float* x, std::size_t n, std::size_t window, std::size_t hop)
{
    // squares[i] holds the sum of the first i squares, which turns the energy of a window into one
    // subtraction whatever its length.
    std::vector<double> squares(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        squares[i + 1] = squares[i] + static_cast<double>(x[i]) * static_cast<double>(x[i]);
    std::vector<double> envelope;
    for (std::size_t centre = 0; centre < n; centre += hop)
    {
        // Near the ends the window is cut to the sound, but the sum is still divided by its full
        // length, so what lies outside counts as silence. With a window of 96, centre 0 covers
        // samples 0 to 47 and centre 100 covers 52 to 147.
        const std::size_t lo = centre > window / 2 ? centre - window / 2 : 0;
        const std::size_t hi = std::min(n, centre + window - window / 2);
        envelope.push_back(std::sqrt(std::max(0.0, squares[hi] - squares[lo]) / static_cast<double>(window)));
    }
    return envelope;
}

double bandEnergy(const PowerSpectrum& sp, double loHz, double hiHz)
{
    double sum = 0.0;
    // Starts at bin 1 at the lowest to keep out a constant offset. The upper limit is held to
    // Nyquist, so a caller can pass the sample rate to mean "up to the top".
    const auto first = static_cast<std::size_t>(std::max(1.0, std::ceil(loHz / sp.binHz)));
    const auto last = std::min(sp.power.size() - 1, static_cast<std::size_t>(std::floor(hiHz / sp.binHz)));
    for (std::size_t i = first; i <= last && first <= last; ++i)
        sum += sp.power[i];
    return sum;
}

// Power spectrum averaged over half-overlapping Hann frames: single bins of one long transform
// scatter too much for a flatness to mean anything.
std::vector<double> welchPower(const float* x, std::size_t n, std::size_t frame)
{
    std::vector<double> average(frame / 2 + 1, 0.0);
    std::vector<double> re(frame), im(frame);
    int frames = 0;
    // The first frame is taken even if the sound is shorter, padded with zeros; later ones must
    // fit whole. With 5000 samples and a frame of 2048 they start at 0, 1024 and 2048.
    for (std::size_t start = 0; frames == 0 || start + frame <= n; start += frame / 2)
    {
        for (std::size_t i = 0; i < frame; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(frame));
            re[i] = start + i < n ? static_cast<double>(x[start + i]) * w : 0.0;
            im[i] = 0.0;
        }
        fft(re, im);
        for (std::size_t i = 0; i <= frame / 2; ++i)
            average[i] += re[i] * re[i] + im[i] * im[i];
        ++frames;
    }
    // The sums are not divided by the number of frames, which cancels out in a flatness.
    return average;
}
} // namespace

VoiceFeatures measureVoice(const float* x, std::size_t n, double sampleRate)
{
    VoiceFeatures f {};
    double peak = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        peak = std::max(peak, static_cast<double>(std::abs(x[i])));
    // Silent or empty input returns zeros in every field. Past this point peak is above 0, so the
    // onset search must stop at the peak sample at the latest.
    if (!(peak > 0.0))
        return f;
    std::size_t onset = 0;
    // The sound starts at its first sample within 50 dB of the peak, about 0.0032 of it. Times
    // below count from there, so leading silence does not lengthen the attack.
    while (std::abs(static_cast<double>(x[onset])) < peak * std::pow(10.0, -50.0 / 20.0))
        ++onset;
    const float* s = x + onset;
    const std::size_t length = n - onset;

    // Attack: where a 2 ms envelope peaks, read every sample.
    const auto shortEnvelope = rmsEnvelope(s, length, static_cast<std::size_t>(0.002 * sampleRate), 1);
    const auto loudest = std::max_element(shortEnvelope.begin(), shortEnvelope.end());
    f.attack = static_cast<double>(loudest - shortEnvelope.begin()) / sampleRate;

    // Ring: a 10 ms envelope every millisecond, until it stays 40 dB below its peak.
    const std::size_t hop = std::max<std::size_t>(1, static_cast<std::size_t>(0.001 * sampleRate));
    const auto longEnvelope = rmsEnvelope(s, length, static_cast<std::size_t>(0.010 * sampleRate), hop);
    const double top = *std::max_element(longEnvelope.begin(), longEnvelope.end());
    std::size_t last = 0;
    // An amplitude ratio of 0.01 is 40 dB down. Keeping the last such point lets the level dip and
    // return, as in a beating tone, without ending the ring early.
    for (std::size_t i = 0; i < longEnvelope.size(); ++i)
        if (longEnvelope[i] >= top * 0.01)
            last = i;
    const double ringEnd = static_cast<double>(last * hop) / sampleRate;
    // Ring runs from the attack's peak, not from the onset: an end at 250 ms with an attack of 3
    // ms gives 247 ms. The two envelopes differ in width and step, so the difference is held at 0
    // or more.
    f.ring = std::max(0.0, ringEnd - f.attack);

    // Everything else over the sound until it has rung out: a recording's noise floor after it
    // would otherwise count as part of the drum.
    const std::size_t sounding = std::clamp<std::size_t>(static_cast<std::size_t>(std::ceil(ringEnd * sampleRate)), 1, length);
    double energy = 0.0;
    for (std::size_t i = 0; i < sounding; ++i)
        energy += static_cast<double>(s[i]) * static_cast<double>(s[i]);
    // Peak over RMS, about 3 dB for a steady sine. The energy cannot be 0, since the first sample
    // counted is the onset itself.
    f.crest = toDb(peak / std::sqrt(energy / static_cast<double>(sounding)));

    // The spectra end on a 10 ms fade: cut off short, a tone's last -40 dB would splash a step's
    // broad spectrum over its top.
    std::vector<float> faded(s, s + sounding);
    // The fade takes at most a quarter of a short sound. Its gain is 0 on the last sample and
    // rises going backwards; with fewer than four samples it is empty.
    const std::size_t fade = std::min(sounding / 4, static_cast<std::size_t>(0.010 * sampleRate));
    for (std::size_t i = 0; i < fade; ++i)
        faded[sounding - 1 - i] *= static_cast<float>(0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / static_cast<double>(fade)));
    const PowerSpectrum sp = powerSpectrum(faded.data(), sounding, sampleRate, 0);
    const double total = bandEnergy(sp, 0.0, sampleRate);
    f.centroid = centroidOf(sp);
    f.above4k = total > 0.0 ? bandEnergy(sp, 4000.0, sampleRate) / total : 0.0;
    f.midShare = total > 0.0 ? bandEnergy(sp, 500.0, 4000.0) / total : 0.0;
    // Level above 16 kHz relative to 4-8 kHz. The small floors keep the division and the logarithm
    // finite when a band is empty, and the next line limits the result to -120 dB.
    f.top = 10.0 * std::log10(std::max(bandEnergy(sp, 16000.0, sampleRate), 1e-30) / std::max(bandEnergy(sp, 4000.0, 8000.0), 1e-30));
    f.top = std::max(f.top, -120.0);

    const std::size_t frame = 2048;
    const auto welch = welchPower(faded.data(), sounding, frame);
    const double binHz = sampleRate / static_cast<double>(frame);
    double logSum = 0.0, sum = 0.0;
    int bins = 0;
    // At 48 kHz the bins are 23.4 Hz apart, so this covers bins 9 to 682.
    for (std::size_t i = static_cast<std::size_t>(std::ceil(200.0 / binHz)); i < welch.size() && static_cast<double>(i) * binHz <= 16000.0; ++i)
    {
        const double p = std::max(welch[i], 1e-30);
        logSum += std::log(p);
        sum += p;
        ++bins;
    }
    // Geometric mean over arithmetic mean: 1 for an even spectrum, near 0 when a few bins hold the
    // power. Powers of 1 and 100 give 10 / 50.5 = 0.2. Summing logarithms avoids overflow or
    // underflow in a long product.
    f.flatness = bins > 0 && sum > 0.0 ? std::exp(logSum / bins) / (sum / bins) : 0.0;
    return f;
}

// Level of the very first sample relative to the peak: 0 dB when the sound starts at its peak, far
// below when it starts near zero.
double onsetLevelDb(const float* x, std::size_t n)
{
    if (n == 0)
        return -std::numeric_limits<double>::infinity();
    double peak = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        peak = std::max(peak, static_cast<double>(std::abs(x[i])));
    return toDb(std::abs(static_cast<double>(x[0]))) - toDb(peak);
}

// Level of the strongest component that is not near a multiple of gridHz, relative to the
// strongest overall, so never above 0 dB. The stretch read is cut to what the sound holds.
double foldLevelDb(const float* x, std::size_t n, double sampleRate, double from, double seconds, double gridHz, double tolerance)
{
    const auto start = std::min(n, static_cast<std::size_t>(from * sampleRate));
    const auto length = std::min(n - start, static_cast<std::size_t>(seconds * sampleRate));
    // Padding to at least four times the length places bins closely enough that a peak between two
    // is not badly underread.
    const std::size_t size = powerOfTwoAtLeast(4 * length);
    std::vector<double> re(size, 0.0), im(size, 0.0);
    // Four-term Blackman-Harris: side lobes 92 dB down, below what is looked for.
    for (std::size_t i = 0; i < length; ++i)
    {
        const double t = 2.0 * kPi * static_cast<double>(i) / static_cast<double>(length - 1);
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2.0 * t) - 0.01168 * std::cos(3.0 * t);
        re[i] = static_cast<double>(x[start + i]) * w;
    }
    fft(re, im);
    const double binHz = sampleRate / static_cast<double>(size);
    double strongest = 0.0, stray = 0.0;
    for (std::size_t i = 1; i <= size / 2; ++i)
    {
        const double power = re[i] * re[i] + im[i] * im[i];
        const double hz = static_cast<double>(i) * binHz;
        strongest = std::max(strongest, power);
        // Distance to the nearest multiple of gridHz: with a grid of 100, 342 Hz is 42 off. The
        // tolerance has to exceed the window's main lobe, 4 / seconds Hz on each side (8 Hz for
        // half a second), or the skirts of grid tones count as stray.
        const double offGrid = std::abs(hz - gridHz * std::round(hz / gridHz));
        if (offGrid > tolerance)
            stray = std::max(stray, power);
    }
    return 10.0 * std::log10(std::max(stray, 1e-300) / std::max(strongest, 1e-300));
}

// Both arguments are indexed by folder, variation and band, and folder k must be the same sound in
// each. Only variations present in every compared folder are used: counts of 4 and 3 leave 3.
double kitDistance(const std::vector<std::vector<std::vector<double>>>& a, const std::vector<std::vector<std::vector<double>>>& b)
{
    std::size_t variations = std::numeric_limits<std::size_t>::max();
    for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k)
        variations = std::min({variations, a[k].size(), b[k].size()});
    if (a.empty() || b.empty() || variations == 0 || variations == std::numeric_limits<std::size_t>::max())
        return 0.0;
    double sum = 0.0;
    for (std::size_t v = 0; v < variations; ++v)
    {
        // Joining the folders' profiles takes one RMS across the whole kit. If one of two folders
        // differs by 6 dB in each band and the other not at all, the distance is sqrt(36 / 2) =
        // 4.24 dB and not the mean of 3.
        std::vector<double> joinedA, joinedB;
        for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k)
        {
            joinedA.insert(joinedA.end(), a[k][v].begin(), a[k][v].end());
            joinedB.insert(joinedB.end(), b[k][v].begin(), b[k][v].end());
        }
        sum += spectralDistance(joinedA, joinedB);
    }
    return sum / static_cast<double>(variations);
}

} // namespace drumlib::analysis
