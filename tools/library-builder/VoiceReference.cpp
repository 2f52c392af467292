/*
 * Sets synthesized drums against a built-in table of percentile ranges from recordings, and
 * measures how far apart the kits are in colour. The comparison pools a kind's files from all
 * kits, turns each into features, and reduces each feature to a median and a share inside the
 * recorded range. The kit distances instead keep kits apart, comparing third-octave profiles over
 * a fixed list of folders. Both computations return plain structs that the print functions lay out
 * as text. Feature order ties it together: the table's ranges, the loops over features and the
 * printed rows all index by it.
 */
#include "VoiceReference.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace drumlib::reference
{

// The units given here have to match the scaling in featureValue, and printComparison pads these
// names to 12 characters, so a longer one would push its row out of line.
const char* featureName(Feature feature)
{
    switch (feature)
    {
    case Feature::centroid: return "centroid Hz";
    case Feature::above4k: return "above 4 kHz";
    case Feature::attack: return "attack ms";
    case Feature::ring: return "ring ms";
    case Feature::flatness: return "flatness";
    case Feature::midShare: return "0.5-4 kHz";
    case Feature::top: return "top dB";
    case Feature::crest: return "crest dB";
    }
    return "";
}

// Attack and ring are measured in seconds but tabulated in milliseconds, so they are scaled here,
// before any comparison with a range: an attack of 0.005 s becomes 5, inside the rim's 1.778 to
// 11.66.
double featureValue(const analysis::VoiceFeatures& f, Feature feature)
{
    switch (feature)
    {
    case Feature::centroid: return f.centroid;
    case Feature::above4k: return f.above4k;
    case Feature::attack: return 1000.0 * f.attack;
    case Feature::ring: return 1000.0 * f.ring;
    case Feature::flatness: return f.flatness;
    case Feature::midShare: return f.midShare;
    case Feature::top: return f.top;
    case Feature::crest: return f.crest;
    }
    return 0.0;
}

using F = Feature;

// clang-format off
// 10th and 90th percentiles of each measure over the real samples of a kind, found by file name
// (tools/measure-reference-voices.py; recordings below 44.1 kHz left out, as they have no top).
// Columns: centroid Hz, above 4 kHz, attack ms, ring ms, flatness, 0.5-4 kHz, top dB, crest dB.
const std::vector<VoiceKind>& voiceKinds()
{
    // Built once, on the first call, and never changed, so pointers to its entries stay valid for
    // the rest of the run; compareWithRecordings hands such pointers out. In each row the second
    // string must equal a library folder's sound name exactly, and the eight ranges must follow
    // the Feature order, since they are picked by index.
    static const std::vector<VoiceKind> kinds {
        {"rim", "Rim", {F::centroid, F::ring, F::crest, F::midShare, F::top}, 23,
         {{{1297, 4974}, {0.08087, 0.7705}, {1.778, 11.66}, {155.9, 635.5}, {0.01276, 0.1434}, {0.1678, 0.5898}, {-44.36, -24.83}, {16.08, 28.6}}}},
        {"shaker", "Shaker", {F::attack, F::flatness, F::centroid}, 4,
         {{{6999, 1.025e+04}, {0.8083, 0.9736}, {20.04, 40.54}, {25.56, 87.36}, {0.08809, 0.2221}, {0.02114, 0.1785}, {-65.99, -8.235}, {13.55, 17.45}}}},
        {"tambourine", "Tambourine", {F::flatness, F::ring, F::centroid}, 15,
         {{{5693, 9998}, {0.9257, 0.9824}, {3.333, 60.38}, {248.1, 3905}, {0.05618, 0.1799}, {0.007267, 0.01567}, {-28.7, -7.236}, {16.8, 28.64}}}},
        {"clap", "Clap", {F::crest, F::centroid, F::ring}, 19,
         {{{1717, 2677}, {0.0377, 0.1879}, {2.268, 35.2}, {79.8, 278.1}, {0.01887, 0.2162}, {0.7255, 0.9298}, {-41.14, -15.38}, {16.37, 22.62}}}},
        {"snare", "Snare", {F::centroid, F::above4k, F::crest, F::ring}, 52,
         {{{310.9, 2905}, {0.00295, 0.351}, {2.093, 24.42}, {100.9, 603.8}, {0.0005725, 0.2658}, {0.02987, 0.3365}, {-43.23, -14.25}, {12.98, 19.98}}}},
        {"crash", "Crash", {F::ring, F::centroid, F::crest, F::top}, 25,
         {{{1207, 6344}, {0.07065, 0.8196}, {3.116, 167.2}, {1261, 1.19e+04}, {0.01662, 0.2865}, {0.161, 0.6435}, {-39.74, -7.287}, {18.26, 26.11}}}},
        {"ride", "Ride", {F::ring, F::centroid, F::crest, F::top}, 35,
         {{{1077, 8206}, {0.08262, 0.8241}, {1.506, 150.5}, {1156, 9183}, {0.01174, 0.2965}, {0.09494, 0.4273}, {-36.06, -3.257}, {21.02, 31.31}}}},
        {"closed hat", "Closed Hat", {F::centroid, F::ring, F::crest, F::top}, 33,
         {{{3701, 1.345e+04}, {0.4034, 0.9661}, {1.075, 16.09}, {65.29, 306.2}, {0.07625, 0.5216}, {0.01354, 0.3514}, {-28.13, 6.611}, {13.24, 26.62}}}},
    };
    return kinds;
}
// clang-format on

std::vector<KindComparison> compareWithRecordings(const std::vector<SoundFolder>& library)
{
    std::vector<KindComparison> result;
    for (const VoiceKind& kind : voiceKinds())
    {
        std::vector<analysis::VoiceFeatures> measured;
        for (const SoundFolder& folder : library)
            if (folder.sound == kind.folder)
                for (const DrumSample& s : folder.samples)
                    measured.push_back(analysis::measureVoice(s.samples.data(), s.samples.size(), s.sampleRate));

        // The address is that of the table entry itself, because the loop takes kind by reference;
        // a copy would leave the pointer dangling. A kind with no matching folder still gets an
        // entry, with 0 files.
        KindComparison comparison {&kind, static_cast<int>(measured.size()), {}};
        for (std::size_t k = 0; k < kFeatureCount; ++k)
        {
            const auto feature = static_cast<Feature>(k);
            std::vector<double> values;
            for (const auto& f : measured)
                values.push_back(featureValue(f, feature));
            // Sorting is for the median alone, taken below at index size / 2: the middle of an odd
            // count, the upper of the two middle values of an even one, so the third of four.
            std::sort(values.begin(), values.end());
            const Range range = kind.ranges[k];
            // Both ends of the range count as inside.
            const auto inside = std::count_if(values.begin(), values.end(), [&](double v) { return v >= range.p10 && v <= range.p90; });
            const bool defining = std::find(kind.defining.begin(), kind.defining.end(), feature) != kind.defining.end();
            // With no files the median and share are set to 0, which avoids indexing an empty
            // vector and dividing by zero. Otherwise 18 of 24 files inside give 0.75, printed as
            // 75%.
            comparison.features.push_back({feature, defining, range, values.empty() ? 0.0 : values[values.size() / 2],
                                           values.empty() ? 0.0 : static_cast<double>(inside) / static_cast<double>(values.size())});
        }
        result.push_back(std::move(comparison));
    }
    return result;
}

namespace
{
// Drops decimals as the size grows, so hertz and small shares fit one column: 1297 stays 1297,
// 35.2 stays 35.2, 2.268 becomes 2.27 and 0.0377 becomes 0.038. The size is judged without its
// sign, so -44.36 becomes -44.4.
std::string number(double v)
{
    char text[32];
    const double a = std::abs(v);
    std::snprintf(text, sizeof(text), a >= 100.0 ? "%.0f" : a >= 10.0 ? "%.1f" : a >= 1.0 ? "%.2f" : "%.3f", v);
    return text;
}
} // namespace

void printComparison(const std::vector<KindComparison>& comparison, std::ostream& out)
{
    out << "Against recordings: each kind's real samples' 10th to 90th percentile, the library's median and the\n"
           "share of its files inside that range; * marks the measures that define the kind.\n";
    char line[160];
    for (const KindComparison& kind : comparison)
    {
        std::snprintf(line, sizeof(line), "\n%s (%d files; %d recordings)\n  %-14s %22s %10s %8s\n", kind.kind->name, kind.files,
                      kind.kind->recordings, "measure", "recordings p10..p90", "median", "inside");
        out << line;
        for (const FeatureComparison& f : kind.features)
        {
            // Joined into one string first, so that the pair is right-aligned as a whole under its
            // 22-character heading.
            const std::string range = number(f.reference.p10) + ".." + number(f.reference.p90);
            std::snprintf(line, sizeof(line), "  %c %-12s %22s %10s %7.0f%%\n", f.defining ? '*' : ' ', featureName(f.feature), range.c_str(),
                          number(f.ourMedian).c_str(), 100.0 * f.shareInside);
            out << line;
        }
    }
}

const std::vector<std::string>& kitColourFolders()
{
    // The position in this list is the folder index in kitDistances' profiles. The heading in
    // printKitDistances spells out the same five sounds and has to be changed along with it.
    static const std::vector<std::string> folders {"Kick", "Snare", "Clap", "Closed Hat", "Rim"};
    return folders;
}

KitDistances kitDistances(const std::vector<SoundFolder>& library)
{
    KitDistances result;
    result.kits = kitFamilies();
    // profiles[kit][folder][variation]
    std::vector<std::vector<std::vector<std::vector<double>>>> profiles(result.kits.size(),
        std::vector<std::vector<std::vector<double>>>(kitColourFolders().size()));
    for (const SoundFolder& folder : library)
    {
        // std::find yields the end when nothing matches, so the index then equals the list's size;
        // the test below uses that to skip unknown kits and folders outside the colour list.
        const auto kit = std::find(result.kits.begin(), result.kits.end(), folder.kit) - result.kits.begin();
        const auto sound = std::find(kitColourFolders().begin(), kitColourFolders().end(), folder.sound) - kitColourFolders().begin();
        if (kit == static_cast<long>(result.kits.size()) || sound == static_cast<long>(kitColourFolders().size()))
            continue;
        // Variations are appended in the folder's own order. Folder slots exist beforehand for
        // each kit, so the same index means the same sound in two kits even if one lacks a folder,
        // whose slot then stays empty.
        for (const DrumSample& s : folder.samples)
            profiles[static_cast<std::size_t>(kit)][static_cast<std::size_t>(sound)].push_back(
                analysis::thirdOctaveProfile(s.samples.data(), s.samples.size(), s.sampleRate));
    }
    const std::size_t n = result.kits.size();
    result.distance.assign(n, std::vector<double>(n, 0.0));
    // Infinity lets the first finite distance become the minimum. With fewer than two kits there
    // are no pairs: it stays infinite, the closest names stay empty and the mean is 0.
    result.minimum = std::numeric_limits<double>::infinity();
    double sum = 0.0;
    int pairs = 0;
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = a + 1; b < n; ++b)
        {
            const double d = analysis::kitDistance(profiles[a], profiles[b]);
            // Each pair is measured once and mirrored, four kits needing six measurements; the
            // diagonal keeps its initial 0.
            result.distance[a][b] = result.distance[b][a] = d;
            sum += d;
            ++pairs;
            // The strict comparison keeps the earliest pair on a tie.
            if (d < result.minimum)
            {
                result.minimum = d;
                result.closestA = result.kits[a];
                result.closestB = result.kits[b];
            }
        }
    result.mean = pairs > 0 ? sum / pairs : 0.0;
    return result;
}

void printKitDistances(const KitDistances& d, std::ostream& out)
{
    out << "\nKit colour: third-octave distance over kick, snare, clap, closed hat and rim together, dB\n";
    char line[64];
    out << "            ";
    for (const auto& kit : d.kits)
    {
        // The precision cuts a kit's name to five characters, keeping each column six wide like
        // the numbers below and the text within the small buffer. The 12 spaces before the
        // headings match the width of the row labels.
        std::snprintf(line, sizeof(line), " %5.5s", kit.c_str());
        out << line;
    }
    out << "\n";
    for (std::size_t a = 0; a < d.kits.size(); ++a)
    {
        std::snprintf(line, sizeof(line), "  %-10.10s", d.kits[a].c_str());
        out << line;
        for (std::size_t b = 0; b < d.kits.size(); ++b)
        {
            if (a == b)
                std::snprintf(line, sizeof(line), " %5s", "-");
            else
                std::snprintf(line, sizeof(line), " %5.1f", d.distance[a][b]);
            out << line;
        }
        out << "\n";
    }
    char summary[200];
    std::snprintf(summary, sizeof(summary), "Closest: %s and %s, %.1f dB; mean %.1f dB\n", d.closestA.c_str(), d.closestB.c_str(), d.minimum,
                  d.mean);
    out << summary;
}

} // namespace drumlib::reference
