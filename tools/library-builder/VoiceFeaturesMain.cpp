// karvo-voice-features: the measures the library is held against recordings by.
//
//   karvo-voice-features FILE.f32...   one line per file of raw 32-bit float mono at 44.1 kHz:
//                                      the measures in VoiceReference's column order
//   karvo-voice-features --library     synthesize the library and compare it with the recordings
//   karvo-voice-features --folder NAME  the measures of every kit's files of one folder

#include "DrumSynth.h"
#include "SoundAnalysis.h"
#include "VoiceReference.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace
{
int measureFiles(int argc, char** argv)
{
    using namespace drumlib;
    for (int i = 1; i < argc; ++i)
    {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<float> x;
        float v = 0.0f;
        // Each read puts four raw bytes straight into v, so the file must be in the machine's own
        // byte order. One to three bytes left at the end fail the read and are dropped: 10 bytes
        // give two samples.
        while (in.read(reinterpret_cast<char*>(&v), sizeof(v)))
            x.push_back(v);
        // A file that fails to open also arrives here with x empty. Either case ends the run with
        // code 1: lines printed for earlier files stay, later files are not read.
        if (x.empty())
        {
            std::cerr << argv[i] << ": no samples\n";
            return 1;
        }
        const auto f = analysis::measureVoice(x.data(), x.size(), 44100.0);
        std::cout << argv[i];
        for (std::size_t k = 0; k < reference::kFeatureCount; ++k)
            std::cout << '\t' << reference::featureValue(f, static_cast<reference::Feature>(k));
        std::cout << '\n';
    }
    return 0;
}

int measureFolder(const std::string& name)
{
    using namespace drumlib;
    for (const std::string& kit : kitFamilies())
        for (const DrumSample& s : synthesizeSoundFolder(kit, name))
        {
            const auto f = analysis::measureVoice(s.samples.data(), s.samples.size(), s.sampleRate);
            std::printf("%-11s %-14s", kit.c_str(), s.fileName.c_str());
            for (std::size_t k = 0; k < reference::kFeatureCount; ++k)
                std::printf(" %9.3f", reference::featureValue(f, static_cast<reference::Feature>(k)));
            std::printf("\n");
        }
    return 0;
}

int compareLibrary()
{
    using namespace drumlib;
    const auto library = synthesizeLibrary();
    // The tables go through std::cout and the lines below through std::printf; they appear in this
    // order because the two are left synchronised, as they are by default.
    reference::printComparison(reference::compareWithRecordings(library), std::cout);
    reference::printKitDistances(reference::kitDistances(library), std::cout);
    int files = 0, hardStarts = 0;
    for (const SoundFolder& folder : library)
        for (const DrumSample& s : folder.samples)
        {
            ++files;
            // -30 dB is about 3.2 % of the peak: with a peak of 0.5, a first sample of 0.02 counts
            // as a hard start and one of 0.01 does not.
            hardStarts += analysis::onsetLevelDb(s.samples.data(), s.samples.size()) > -30.0 ? 1 : 0;
            const std::string problem = checkSampleQuality(s);
            if (!problem.empty())
                std::printf("%s/%s/%s: %s\n", folder.kit.c_str(), folder.sound.c_str(), s.fileName.c_str(), problem.c_str());
        }
    std::printf("\nFiles whose first sample is above -30 dB of their peak: %d of %d\n", hardStarts, files);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--library")
        return compareLibrary();
    if (argc == 3 && std::string(argv[1]) == "--folder")
        return measureFolder(argv[2]);
    // Also catches the options above given with the wrong number of arguments: `--folder` without
    // a name gets the usage text and code 2 instead of being opened as a file. Only the first
    // argument is tested for a dash.
    if (argc < 2 || std::string(argv[1]).rfind("-", 0) == 0)
    {
        std::cerr << "usage: karvo-voice-features FILE.f32... | --library | --folder NAME\n";
        return 2;
    }
    return measureFiles(argc, argv);
}
