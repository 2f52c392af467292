#pragma once

// Synthesizes the default drum library from code, so a fresh install has a usable kit for every
// family without any downloaded or recorded audio.

#include <functional>
#include <string>
#include <vector>

namespace drumlib
{

struct DrumSample
{
    std::string fileName;       // e.g. "Kick 1.wav"
    double sampleRate = 44100.0;
    std::vector<float> samples; // mono, at the level it plays in a mix
};

// Highest level a library file may reach, between its samples too (4x oversampled), dBFS.
constexpr double kMaxPeakDb = -1.0;

// Kit family folder names, in library order.
const std::vector<std::string>& kitFamilies();

// Sound folder names found inside every kit family: one per voice, named as the grid shows it,
// and "Perc" for the two that share it. Samples in them play at the pitch they are made at.
const std::vector<std::string>& soundFolders();

// All variations of one sound folder, named so that sorting by file name keeps their order.
// Output depends only on the two names: same bytes on every run.
// Throws std::invalid_argument for an unknown kit family or sound folder.
std::vector<DrumSample> synthesizeSoundFolder(const std::string& kitFamily, const std::string& soundFolder);

struct SoundFolder
{
    std::string kit;   // e.g. "House"
    std::string sound; // e.g. "Closed Hat"
    std::vector<DrumSample> samples;
};

// Every folder of every kit, in library order. Folders are made on all of the machine's cores
// (same bytes as one by one) and handed to `use` in library order as they are ready.
void synthesizeLibrary(const std::function<void(SoundFolder&&)>& use);
std::vector<SoundFolder> synthesizeLibrary();

// Empty when the sample is fit for the library, otherwise the first problem found.
std::string checkSampleQuality(const DrumSample& sample);

} // namespace drumlib
