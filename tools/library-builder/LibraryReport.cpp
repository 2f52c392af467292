/*
 * Measures a finished sound library for people to judge, as a text report and as a picture. The
 * report puts each sample through the analysis functions, folds a folder's results into one row,
 * and keeps library-wide peaks and spectral profiles for the summary and the comparison with
 * recordings that close it. The picture lays the same folders out as a grid, a row for each kit
 * and a column for each sound. Both only read the library, but the report relies on a kit's
 * folders standing next to each other, while the picture finds them in any order.
 */
#include "LibraryReport.h"

#include "SoundAnalysis.h"
#include "VoiceReference.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

namespace
{
struct Range
{
    // Starting inverted lets the first add() set both ends without a flag. A range that was given
    // nothing, as for a folder with no samples, prints as inf..-inf.
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();

    void add (double v)
    {
        low = std::min (low, v);
        high = std::max (high, v);
    }
};

// The values go through C varargs, so callers must pass c_str() for strings and cast sizes to int
// to match %d.
std::string format (const char* pattern, auto... values)
{
    char line[256];
    std::snprintf (line, sizeof (line), pattern, values...);
    return line;
}

// Compares the printed text, not the numbers: 12.31 and 12.34 both read 12.3 under "%.1f", so the
// row shows one value instead of 12.3..12.3.
std::string range (const Range& r, const char* number)
{
    const auto low = format (number, r.low);
    const auto high = format (number, r.high);
    return low == high ? low : low + ".." + high;
}
} // namespace

void printLibraryReport (const std::vector<drumlib::SoundFolder>& library, double synthesisSeconds, std::ostream& out)
{
    namespace analysis = drumlib::analysis;

    out << "Each row: one folder's variations. Peak and true peak (4x oversampled) are the highest of them;\n"
           "loudness is the loudest 400 ms of a hit; decay is the time to fall 40 dB below the loudest 5 ms.\n";

    // A heading is printed whenever the kit differs from the previous folder's, so a kit split
    // across the list would get several.
    std::string kit;
    double highestPeak = -std::numeric_limits<double>::infinity(), highestTruePeak = highestPeak;
    int files = 0;
    // Indexed by folder, then sample, in library order. Each folder adds an entry even when it has
    // no samples, which keeps the indices in step with the library that spectralSpread receives
    // beside it.
    std::vector<std::vector<std::vector<double>>> profiles;

    for (const auto& folder : library)
    {
        if (folder.kit != kit)
        {
            kit = folder.kit;
            out << "\n" << kit << "\n"
                << format ("  %-12s %5s %10s %10s %14s %16s %18s\n", "folder", "files", "peak dBFS", "true dBTP", "loudness LUFS",
                           "decay -40 dB ms", "centroid Hz");
        }

        double peak = -std::numeric_limits<double>::infinity(), truePeak = peak;
        Range loudness, decay, centroid;
        // This reference holds only until the next emplace_back, which may move the outer vector's
        // elements; each pass takes a new one.
        auto& folderProfiles = profiles.emplace_back();
        for (const auto& s : folder.samples)
        {
            const float* x = s.samples.data();
            const auto n = s.samples.size();
            peak = std::max (peak, analysis::samplePeakDb (x, n));
            truePeak = std::max (truePeak, analysis::truePeakDb (x, n, s.sampleRate));
            loudness.add (analysis::hitLoudness (x, n, s.sampleRate));
            // The 40.0 here is also written out in the introduction and the column heading, so
            // change all three together.
            decay.add (1000.0 * analysis::decaySeconds (x, n, s.sampleRate, 40.0));
            auto spectrum = analysis::measureSpectrum (x, n, s.sampleRate);
            centroid.add (spectrum.centroid);
            folderProfiles.push_back (std::move (spectrum.profile));
            ++files;
        }
        highestPeak = std::max (highestPeak, peak);
        highestTruePeak = std::max (highestTruePeak, truePeak);

        out << format ("  %-12s %5d %10.1f %10.1f %14s %16s %18s\n", folder.sound.c_str(), (int) folder.samples.size(), peak, truePeak,
                       range (loudness, "%.1f").c_str(), range (decay, "%.0f").c_str(), range (centroid, "%.0f").c_str());
    }

    const auto spread = analysis::spectralSpread (library, profiles);
    out << "\n"
        << format ("%d files; highest peak %.2f dBFS, highest true peak %.2f dBTP\n", files, highestPeak, highestTruePeak)
        << format ("Third-octave spectral distance: %.1f dB between kits, %.1f dB between the variations of a kit\n", spread.betweenKits,
                   spread.betweenVariations)
        << format ("Synthesized in %.2f s\n", synthesisSeconds);

    out << "\n";
    drumlib::reference::printComparison (drumlib::reference::compareWithRecordings (library), out);
    drumlib::reference::printKitDistances (drumlib::reference::kitDistances (library), out);
}

juce::Image drawLibrarySpectrogram (const std::vector<drumlib::SoundFolder>& library)
{
    // Each cell: the first second of a folder's first sound on a square-root time scale, so a
    // hat's few milliseconds show as well as a crash's wash; 40 Hz to 20 kHz on a log scale;
    // 72 dB of range below the sound's loudest band.
    constexpr int cellWidth = 64, cellHeight = 48, gap = 4, labelWidth = 96, headerHeight = 96, footerHeight = 34;
    constexpr double seconds = 1.0, loHz = 40.0, hiHz = 20000.0, rangeDb = 72.0;
    std::vector<double> times;
    for (int x = 0; x < cellWidth; ++x)
    {
        // Squaring the column centre gives the early part more room: column 32 lies at (32.5 /
        // 64)² = 0.26 s, so the left half of a cell covers about the first quarter of the second.
        const double at = (x + 0.5) / cellWidth;
        times.push_back (seconds * at * at);
    }

    std::vector<std::string> kits, sounds;
    for (const auto& folder : library)
    {
        // Rows and columns keep the order in which kits and sounds first appear.
        if (std::find (kits.begin(), kits.end(), folder.kit) == kits.end())
            kits.push_back (folder.kit);
        if (std::find (sounds.begin(), sounds.end(), folder.sound) == sounds.end())
            sounds.push_back (folder.sound);
    }

    const int width = labelWidth + (int) sounds.size() * (cellWidth + gap) + gap;
    const int height = headerHeight + (int) kits.size() * (cellHeight + gap) + footerHeight;
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff14161a));

    // Dark blue through red and amber to pale yellow.
    const juce::ColourGradient heat (juce::Colour (0xff14161a), 0.0f, 0.0f, juce::Colour (0xfffff2b0), 1.0f, 0.0f, false);
    juce::ColourGradient scale (heat);
    // Stops are positions on the 0..1 level computed below: 0.3 is 50.4 dB under the loudest band,
    // 0.55 is 32.4 dB and 0.8 is 14.4 dB.
    scale.addColour (0.3, juce::Colour (0xff2a2f6e));
    scale.addColour (0.55, juce::Colour (0xffa8324a));
    scale.addColour (0.8, juce::Colour (0xfff29e38));

    g.setColour (juce::Colour (0xffd8dce4));
    g.setFont (juce::Font (13.0f));
    for (size_t c = 0; c < sounds.size(); ++c)
    {
        const float x = (float) (labelWidth + (int) c * (cellWidth + gap) + cellWidth / 2);
        // Restores the unrotated state after each label; otherwise the rotations would add up.
        juce::Graphics::ScopedSaveState state (g);
        // Turns the label 45 degrees anticlockwise about the middle of its left edge. Its 120
        // pixels then climb about 85, which fits the 96-pixel header.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi / 2.0f, x, (float) headerHeight - 8.0f));
        g.drawText (sounds[c], juce::Rectangle<float> (x, (float) headerHeight - 16.0f, 120.0f, 16.0f), juce::Justification::centredLeft);
    }

    for (size_t r = 0; r < kits.size(); ++r)
    {
        const int top = headerHeight + (int) r * (cellHeight + gap);
        g.setColour (juce::Colour (0xffd8dce4));
        g.drawText (kits[r], juce::Rectangle<int> (6, top, labelWidth - 10, cellHeight), juce::Justification::centredRight);

        for (size_t c = 0; c < sounds.size(); ++c)
        {
            const auto folder = std::find_if (library.begin(), library.end(),
                                              [&] (const drumlib::SoundFolder& f) { return f.kit == kits[r] && f.sound == sounds[c]; });
            // A kit without this sound leaves its cell in the background colour.
            if (folder == library.end() || folder->samples.empty())
                continue;

            const auto& sample = folder->samples.front();
            const auto columns = drumlib::analysis::spectrogram (sample.samples.data(), sample.samples.size(), sample.sampleRate, times,
                                                                 cellHeight, loHz, hiHz);
            // The reference is the loudest band of this cell alone, so colours compare the shape
            // of sounds, not their levels.
            float loudest = -1000.0f;
            for (const auto& column : columns)
                loudest = std::max (loudest, *std::max_element (column.begin(), column.end()));

            const int left = labelWidth + (int) c * (cellWidth + gap);
            for (int x = 0; x < cellWidth; ++x)
                for (int y = 0; y < cellHeight; ++y)
                {
                    // Image rows run downwards while bands run upwards in frequency, so the band
                    // index is flipped to put the lowest at the bottom.
                    const double db = columns[(size_t) x][(size_t) (cellHeight - 1 - y)] - loudest;
                    // The loudest band maps to 1, 36 dB below it to 0.5, and 72 dB or more below
                    // to 0, the background colour.
                    const auto level = (float) std::clamp ((db + rangeDb) / rangeDb, 0.0, 1.0);
                    image.setPixelAt (left + x, top + y, scale.getColourAtPosition (level));
                }
        }
    }

    g.setColour (juce::Colour (0xff9aa0ac));
    g.setFont (juce::Font (12.0f));
    // The caption repeats the time and frequency limits and the dB range by hand, so it must
    // change with those constants.
    g.drawText ("KARVO GROVEN default library: each folder's first sound over its first second (square-root time), "
                "40 Hz to 20 kHz (log), 72 dB below its loudest",
                juce::Rectangle<int> (gap, height - footerHeight + 6, width - 2 * gap, 20), juce::Justification::centredLeft);
    return image;
}
