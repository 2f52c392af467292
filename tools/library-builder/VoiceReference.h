#pragma once

// Recorded drums as a yardstick for the synthesized ones: per kind of sound, where the middle
// 80 % of real samples lie on each measure of SoundAnalysis, and how much of the library does too.

#include "DrumSynth.h"
#include "SoundAnalysis.h"

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace drumlib::reference
{

enum class Feature
{
    centroid,
    above4k,
    attack,
    ring,
    flatness,
    midShare,
    top,
    crest
};
constexpr std::size_t kFeatureCount = 8;

const char* featureName(Feature feature);
double featureValue(const analysis::VoiceFeatures& features, Feature feature);

struct Range
{
    double p10;
    double p90;
};

struct VoiceKind
{
    const char* name;              // as the file names of recordings say it: "rim", "closed hat"
    const char* folder;            // the library's folder of that kind
    std::vector<Feature> defining; // what makes a sound of this kind sound like one
    int recordings;                // how many real samples the ranges come from
    std::array<Range, kFeatureCount> ranges; // indexed by Feature
};

// Measured from the real samples of Debian's hydrogen-drumkits and lmms-common packages by
// tools/measure-reference-voices.py.
const std::vector<VoiceKind>& voiceKinds();

struct FeatureComparison
{
    Feature feature;
    bool defining;
    Range reference;
    double ourMedian;
    double shareInside; // of the library's files of the kind, 0..1
};

struct KindComparison
{
    const VoiceKind* kind;
    int files;
    std::vector<FeatureComparison> features; // every feature, in Feature order
};

// Every file of every kit's folder of each kind, measured and set against the recordings.
std::vector<KindComparison> compareWithRecordings(const std::vector<SoundFolder>& library);

void printComparison(const std::vector<KindComparison>& comparison, std::ostream& out);

// The folders whose colour tells kits apart, and each pair of kits' distance over them.
const std::vector<std::string>& kitColourFolders();
struct KitDistances
{
    std::vector<std::string> kits;
    std::vector<std::vector<double>> distance; // dB, [kit][kit]
    double minimum, mean;
    std::string closestA, closestB;
};
KitDistances kitDistances(const std::vector<SoundFolder>& library);
void printKitDistances(const KitDistances& distances, std::ostream& out);

} // namespace drumlib::reference
