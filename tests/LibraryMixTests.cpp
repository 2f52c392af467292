// The default library as it sounds in use: every genre's default groove rendered through the
// offline render, measured with libebur128, and the bright voices heard alone.

#include "DrumSynth.h"
#include "KitEngine.h"
#include "LibraryWriter.h"
#include "OfflineRender.h"
#include "PluginProcessor.h"
#include "CommandLine.h"
#include "Regeneration.h"
#include "SoundAnalysis.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <sstream>
#include <map>

namespace
{
namespace analysis = drumlib::analysis;

// The default library, written once for this test program, and decoded as the tool decodes it.
const juce::File& defaultLibraryFolder()
{
    static const testing_helpers::TempFolder folder ("karvo-mix-library");
    static const bool written = []
    {
        const auto result = writeDefaultDrumLibrary (folder.folder);
        EXPECT_TRUE (result.written) << result.error;
        return result.written;
    }();
    juce::ignoreUnused (written);
    return folder.folder;
}

std::shared_ptr<const KitEngine::DecodedLibrary> defaultLibrary()
{
    static const auto decoded = KitEngine::decodeLibrary (defaultLibraryFolder());
    return decoded;
}

struct Groove
{
    std::string genre;
    GroovePattern pattern;
    RenderSettings settings;
};

// A genre's default groove over eight bars, as 'karvo-groven render --genre X --bars 8' plays it.
Groove defaultGroove (int genreIndex, float vary = defaultVary)
{
    GrooveSettings settings;
    settings.genreIndex = genreIndex;
    settings.vary = vary;
    settings.bars = 8;
    auto result = regenerateGroove (settings);
    Groove groove { genreNames()[(size_t) genreIndex], std::move (result.pattern), {} };
    groove.settings.kitFamily = result.kitFamily;
    return groove;
}

juce::AudioBuffer<float> render (const Groove& groove, const std::optional<std::set<DrumElement>>& voices = std::nullopt)
{
    juce::AudioBuffer<float> mono;
    renderPatternMono (groove.pattern, 44100.0, mono, voices, defaultLibrary(), groove.settings);
    return mono;
}

// A lane played softly throughout, as ghost notes are.
bool isGhostLane (const std::vector<PatternHit>& hits)
{
    int velocities = 0;
    for (const auto& hit : hits)
        velocities += hit.velocity;
    return velocities < 64 * (int) hits.size();
}

// How loud a lane's hits sound as the groove plays them: each hit's loudest 400 ms that hold
// its start (momentary loudness, LUFS) with the voices given rendered alone, so that velocities,
// flams and a hit ringing into the next all count. Several voices that land together (snare and
// clap on the backbeat) are measured as the one sound they make.
std::vector<double> hitLoudnesses (const Groove& groove, const std::set<DrumElement>& voices)
{
    const auto mono = render (groove, voices);
    const float* x = mono.getReadPointer (0);
    const auto n = (size_t) mono.getNumSamples();
    const double step = 60.0 / groove.pattern.tempo * 0.25 * 44100.0;
    std::set<size_t> starts;
    for (const auto voice : voices)
        if (const auto lane = groove.pattern.hits.find (voice); lane != groove.pattern.hits.end())
            for (const auto& hit : lane->second)
                starts.insert ((size_t) std::max (0.0, (hit.bar * 16.0 + hit.step) * step + hit.offsetMs * 44.1));

    std::vector<double> loudness;
    for (const auto start : starts)
        if (start < n)
            loudness.push_back (analysis::hitLoudness (x + start, std::min (n - start, (size_t) (0.4 * 44100.0)), 44100.0));
    std::sort (loudness.begin(), loudness.end());
    return loudness;
}

// The accented hits: the 90th percentile, above the ghost notes and below a lone peak.
double accentLoudness (const std::vector<double>& sorted)
{
    return sorted.empty() ? -std::numeric_limits<double>::infinity() : sorted[(size_t) (0.9 * (double) (sorted.size() - 1))];
}

analysis::RenderLevels levelsOf (const juce::AudioBuffer<float>& mono)
{
    return analysis::measureRender (mono.getReadPointer (0), (size_t) mono.getNumSamples(), 44100.0);
}
} // namespace

TEST (LibraryMix, EveryGenreRendersAtClubLevelWithHeadroom)
{
    // What 'karvo-groven render --genre X --bars 8' writes, for all thirty genres, and the same at
    // vary 0: loud enough to use, true peaks at or below -1 dBTP (-0.5 where vary stacks voices
    // the recipe keeps apart), and the soft clip only touching rare peaks.
    for (int g = 0; g < (int) genreNames().size(); ++g)
    for (const float vary : { defaultVary, 0.0f })
    {
        const auto groove = defaultGroove (g, vary);
        SCOPED_TRACE (groove.genre + " on the " + groove.settings.kitFamily + " kit, vary " + std::to_string (vary));
        const auto levels = levelsOf (render (groove));
        EXPECT_GE (levels.integratedLufs, -16.0);
        EXPECT_LE (levels.integratedLufs, -8.0);
        EXPECT_LE (levels.truePeakDb, vary > 0.0f ? -0.5 : -1.0);
        EXPECT_LE (levels.shareAboveMinus3Db, 0.02);
    }
}

TEST (LibraryMix, KitsBalanceLikeAMixedGroove)
{
    // Each kit in the genre named after it: the kick leads (the log drum in amapiano), snare and
    // clap sit near it (within 7 dB), hats and shakers 6 to 12 dB below. A voice's level is the loudness of
    // its lane of the genre's recipe (vary 0) rendered alone, so that how many hits a lane has
    // does not move it.
    const std::vector<std::pair<std::string, DrumElement>> homes {
        { "House", DrumElement::Kick },      { "Dance-Pop", DrumElement::Kick },  { "Guaracha", DrumElement::Kick },
        { "Afro House", DrumElement::Kick }, { "Afrobeats", DrumElement::Kick },  { "Amapiano", DrumElement::Log_Drum },
        { "UK Garage", DrumElement::Kick },  { "Bassline", DrumElement::Kick },   { "Baile Funk", DrumElement::Kick },
        { "Reggaeton", DrumElement::Kick },  { "Drum & Bass", DrumElement::Kick }, { "Dubstep", DrumElement::Kick },
    };
    const auto& names = genreNames();

    for (const auto& [genre, lead] : homes)
    {
        const auto groove = defaultGroove ((int) (std::find (names.begin(), names.end(), genre) - names.begin()), 0.0f);
        SCOPED_TRACE (genre);

        // A ghost lane, played softly throughout, is meant to sit further back.
        std::map<DrumElement, double> lanes;
        std::set<DrumElement> ghosts;
        for (const auto& [voice, hits] : groove.pattern.hits)
        {
            if (hits.empty())
                continue;
            lanes[voice] = levelsOf (render (groove, std::set<DrumElement> { voice })).integratedLufs;
            if (isGhostLane (hits))
                ghosts.insert (voice);
        }
        ASSERT_EQ (lanes.count (lead), 1u);
        const double top = lanes[lead];

        for (const auto& [voice, lufs] : lanes)
        {
            SCOPED_TRACE (elementName (voice));
            const double below = top - lufs;
            EXPECT_GE (below, 0.0) << "louder than the lead";
            if (voice == DrumElement::Snare || voice == DrumElement::Clap)
            {
                EXPECT_LE (below, 7.0);
            }
            if ((voice == DrumElement::Closed_Hat || voice == DrumElement::Open_Hat || voice == DrumElement::Shaker) && ghosts.count (voice) == 0)
            {
                EXPECT_GE (below, 6.0);
                EXPECT_LE (below, 12.0);
            }
        }
    }
}

TEST (LibraryMix, BrightVoicesKeepTheirAir)
{
    // Shakers, tambourines, hats and cymbals, each variation of every kit played alone: at least
    // half their energy lies above 4 kHz.
    const std::vector<DrumElement> bright { DrumElement::Shaker, DrumElement::Tambourine, DrumElement::Closed_Hat,
                                            DrumElement::Open_Hat, DrumElement::Ride, DrumElement::Crash };
    const auto library = defaultLibrary();
    for (const auto& kit : library->names)
        for (const auto voice : bright)
            for (int variation = 0; variation < KitEngine::maxVariations; ++variation)
            {
                GroovePattern pattern;
                pattern.tempo = 120.0;
                pattern.genre = "House";
                PatternHit hit;
                hit.velocity = 100;
                hit.note = gmNoteFor (voice);
                pattern.hits[voice] = { hit };

                RenderSettings settings;
                settings.kitFamily = kit.toStdString();
                settings.variations[(size_t) toIndex (voice)] = variation;

                juce::AudioBuffer<float> mono;
                renderPatternMono (pattern, 44100.0, mono, std::nullopt, library, settings);
                const float* x = mono.getReadPointer (0);
                size_t length = (size_t) mono.getNumSamples();
                while (length > 0 && x[length - 1] == 0.0f)
                    --length;

                SCOPED_TRACE (kit + " " + elementName (voice) + " " + juce::String (variation + 1));
                ASSERT_GT (length, 0u);
                EXPECT_GE (analysis::energyAbove (x, length, 44100.0, 4000.0), 0.5);
            }
}

TEST (LibraryMix, BackbeatAndPercussionStandBesideTheKick)
{
    // Every genre's default groove as the tool renders it: the snare and clap (as the backbeat
    // they make together) within 3 LU of the kick, hit for hit, and the rim and percussion
    // audible, within 12 LU of it, ghost notes too: the 2-step and neurofunk rims play nothing
    // else, and a ghost note no one hears adds nothing to the groove.
    const std::set<DrumElement> percussion { DrumElement::Rim,     DrumElement::Conga, DrumElement::Cowbell, DrumElement::Tambourine,
                                             DrumElement::Timbale, DrumElement::Cuica, DrumElement::Perc_1,  DrumElement::Perc_2 };
    for (int g = 0; g < (int) genreNames().size(); ++g)
    {
        const auto groove = defaultGroove (g);
        SCOPED_TRACE (groove.genre + " on the " + groove.settings.kitFamily + " kit");
        const auto played = [&] (DrumElement voice)
        {
            const auto lane = groove.pattern.hits.find (voice);
            return lane != groove.pattern.hits.end() && ! lane->second.empty();
        };
        ASSERT_TRUE (played (DrumElement::Kick));
        const double kick = accentLoudness (hitLoudnesses (groove, { DrumElement::Kick }));

        std::set<DrumElement> backbeat;
        for (const auto voice : { DrumElement::Snare, DrumElement::Clap })
            if (played (voice))
                backbeat.insert (voice);
        if (! backbeat.empty())
        {
            EXPECT_NEAR (accentLoudness (hitLoudnesses (groove, backbeat)) - kick, 0.0, 3.0) << "snare and clap against the kick, LU";
        }

        for (const auto voice : percussion)
        {
            if (played (voice))
            {
                EXPECT_GE (accentLoudness (hitLoudnesses (groove, { voice })) - kick, -12.0) << elementName (voice) << " against the kick, LU";
            }
        }
    }
}

// The factory presets, one a genre, as the build writes them (each entry of the table through the
// tool's preset command): each loads, plays its own genre over four bars, and renders at the
// levels every genre's default groove keeps.
TEST (LibraryMix, FactoryPresetsCoverEveryGenreAtClubLevel)
{
    const testing_helpers::TempFolder folder ("karvo-factory-presets");
    juce::StringArray lines;
    lines.addLines (juce::File (KARVO_SOURCE_DIR).getChildFile ("resources/factory-presets.cmake").loadFileAsString());
    juce::Array<juce::File> files;
    for (const auto& line : lines)
    {
        const auto entry = line.trim();
        if (! entry.startsWithChar ('"'))
            continue;
        auto arguments = juce::StringArray::fromTokens (entry.unquoted(), "|", "");
        const auto file = folder.folder.getChildFile (arguments[0] + KarvoGrovenProcessor::presetExtension);
        arguments.set (0, "preset");
        arguments.addArray ({ "-o", file.getFullPathName() });
        std::ostringstream out, err;
        ASSERT_EQ (cli::run (arguments, out, err), 0) << entry << ": " << err.str();
        files.add (file);
    }
    ASSERT_EQ (files.size(), (int) genreNames().size());
    std::set<int> genres;
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        KarvoGrovenProcessor processor (defaultLibraryFolder());
        juce::String error;
        ASSERT_TRUE (processor.loadPreset (file, error)) << error;
        const auto settings = processor.currentGrooveSettings();
        genres.insert (settings.genreIndex);
        EXPECT_TRUE (file.getFileName().startsWith (juce::String (genreNames()[(size_t) settings.genreIndex]).upToFirstOccurrenceOf (" &", false, false)))
            << "named after its genre";
        EXPECT_EQ (settings.bars, 4);

        juce::AudioBuffer<float> mono;
        renderPatternMono (processor.copyCurrentPattern(), 44100.0, mono, std::nullopt, defaultLibrary(), processor.currentRenderSettings());
        const auto levels = levelsOf (mono);
        EXPECT_GE (levels.integratedLufs, -16.0);
        EXPECT_LE (levels.integratedLufs, -8.0);
        EXPECT_LE (levels.truePeakDb, -0.5);
    }
    EXPECT_EQ (genres.size(), genreNames().size()) << "one a genre";
}
