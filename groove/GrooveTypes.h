#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

// The twenty drum voices; the numeric order is the iteration order of every per-voice map.
enum class DrumElement : int32_t
{
    Kick = 0,
    Snare,
    Clap,
    Rim,
    Closed_Hat,
    Open_Hat,
    Low_Tom,
    Mid_Tom,
    High_Tom,
    Shaker,
    Conga,
    Cowbell,
    Tambourine,
    Timbale,
    Cuica,
    Crash,
    Ride,
    Log_Drum,
    Perc_1,
    Perc_2
};

constexpr int numDrumElements = 20;

inline constexpr DrumElement toElement (int index) noexcept { return static_cast<DrumElement> (index); }
inline constexpr int toIndex (DrumElement e) noexcept { return static_cast<int> (e); }

// "Unknown" outside 0..19.
const char* elementName (DrumElement e) noexcept;
// 36 outside 0..19.
int gmNoteFor (DrumElement e) noexcept;

// The MIDI note of each voice where notes leave or enter the plug-in: its MIDI output, MIDI files
// and MIDI input. The default is General MIDI, with Log_Drum on 43 (High Floor Tom, the nearest
// General MIDI sound to a log drum and a note no other voice takes) instead of sharing the kick's
// 36. A pattern's own notes (what tunes the tuned voices) stay as they are.
struct NoteMap
{
    std::array<int, numDrumElements> notes;

    NoteMap() noexcept;
    int noteFor (DrumElement e) const noexcept;
    // Notes are clamped to 0..127; a voice outside the twenty is ignored.
    void setNote (DrumElement e, int note) noexcept;
    // The first voice, in lane order, that the note plays; false when none does.
    bool voiceFor (int note, DrumElement& voice) const noexcept;
    bool operator== (const NoteMap&) const = default;
};
// Inverse of elementName; false when the name is no voice.
bool elementFromName (const std::string& name, DrumElement& result) noexcept;

struct ElementSpec
{
    std::array<float, 16> stepWeights {};
    std::vector<int32_t> accentSteps;
    std::vector<int32_t> ghostSteps;
    int32_t velocity = 90;
    int32_t accentVelocity = 118;
    int32_t ghostVelocity = 45;
    bool followsSwing = false;
};

ElementSpec makeElementSpec (std::vector<int> mainSteps,
                             std::vector<int> accentSteps,
                             std::vector<int> ghostSteps,
                             int velocity,
                             int accentVelocity,
                             int ghostVelocity,
                             bool followsSwing);

struct GenreTemplate
{
    std::string name;
    int32_t tempoLow = 120;
    int32_t tempoHigh = 128;
    int32_t defaultTempo = 124;
    float defaultSwing = 52.0f;
    DrumElement anchorElement = DrumElement::Kick;
    std::map<DrumElement, ElementSpec> elements;
};

struct PatternHit
{
    int32_t step = 0;
    int32_t bar = 0;
    int32_t velocity = 0;
    double offsetMs = 0.0;
    int32_t note = 36;
    bool choked = false;
    int32_t flamIndex = 0;

    bool operator== (const PatternHit&) const = default;
};

struct GroovePattern
{
    double tempo = 120.0;
    int32_t bars = 1;
    std::string genre;
    int32_t seed = 0;
    std::map<DrumElement, std::vector<PatternHit>> hits;

    bool operator== (const GroovePattern&) const = default;
};

// The thirty genres in the order of the "genre" parameter's choices.
const std::vector<std::string>& genreNames();

// One of the twelve kit families; "House" for any name not listed.
const char* kitFamilyForGenre (const std::string& genreName) noexcept;

// The four morph corners a new instance starts with, in corner order 0..3, by name and by index
// into genreNames().
const std::array<std::string, 4>& morphCornerGenres();
inline constexpr std::array<int32_t, 4> defaultMorphCorners { 0, 1, 2, 6 };

class GenreLibrary
{
public:
    // Built once on first use; concurrent first callers wait for the one build.
    static const GenreLibrary& instance();

    // The "Amapiano" template when no key equals the name.
    const GenreTemplate& templateFor (const std::string& genreName) const;

private:
    GenreLibrary();
    std::unordered_map<std::string, GenreTemplate> templates;
};

// One builder per genre, in the order of genreNames(); derived genres start from a fresh copy of their base.
std::vector<GenreTemplate> buildAllGenreTemplates();
