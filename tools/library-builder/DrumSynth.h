#pragma once

// Synthesizes the default drum library from code, so a fresh install has a
// usable kit for every family without any downloaded or recorded audio.

#include <string>
#include <vector>

namespace drumlib
{

struct DrumSample
{
    std::string fileName;       // e.g. "Kick 1.wav"
    double sampleRate = 44100.0;
    std::vector<float> samples; // mono, peak about -0.8 dBFS
};

// Tuned "Perc" samples are transposed by (note - 60) semitones on playback,
// so they sit exactly on middle C.
constexpr double kPercFundamentalHz = 261.6255653005986;

// Kit family folder names, in library order.
const std::vector<std::string>& kitFamilies();

// Sound folder names found inside every kit family.
const std::vector<std::string>& soundFolders();

// All variations of one sound folder, named so that sorting by file name keeps
// their order. Output depends only on the two names: same bytes on every run.
// Throws std::invalid_argument for an unknown kit family or sound folder.
std::vector<DrumSample> synthesizeSoundFolder(const std::string& kitFamily,
                                              const std::string& soundFolder);

// Empty when the sample is fit for the library, otherwise the first problem found.
std::string checkSampleQuality(const DrumSample& sample);

} // namespace drumlib
