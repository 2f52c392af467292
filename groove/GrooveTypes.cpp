/*
 * Holds the tables that tie drum voices to names and MIDI notes and genres to kit families, with
 * the lookups over them. A voice's numeric value is its row in the voice table, and a voice
 * outside the table gets a fallback instead of an out-of-range read. makeElementSpec turns lists
 * of steps into the sixteen weights that pattern generation tests. The genre library builds its
 * templates on first use, keys them by name and from then on hands out const references into its
 * map.
 */
#include "GrooveTypes.h"

#include <algorithm>


namespace
{
struct VoiceInfo
{
    const char* name;
    int note;
};

// Rows are found by the voice's number, so they must stay in enum order: Ride is 16 and reads the
// seventeenth row, note 51.
constexpr std::array<VoiceInfo, numDrumElements> voiceTable { {
    { "Kick", 36 },       { "Snare", 38 },      { "Clap", 39 },       { "Rim", 37 },
    { "Closed_Hat", 42 }, { "Open_Hat", 46 },   { "Low_Tom", 41 },    { "Mid_Tom", 45 },
    { "High_Tom", 50 },   { "Shaker", 70 },     { "Conga", 62 },      { "Cowbell", 56 },
    { "Tambourine", 54 }, { "Timbale", 65 },    { "Cuica", 78 },      { "Crash", 49 },
    { "Ride", 51 },       { "Log_Drum", 36 },   { "Perc_1", 75 },     { "Perc_2", 76 },
} };

bool isVoice (DrumElement e) noexcept
{
    return toIndex (e) >= 0 && toIndex (e) < numDrumElements;
}

bool isStep (int step) noexcept
{
    // The cast turns a negative step into a huge unsigned value, so one comparison rejects both -1
    // and 16.
    return static_cast<unsigned> (step) < 16u;
}

// Below 1.0, so a ghost step depends on the random draw, and low density cuts it unless its voice
// is the anchor: at density 0.3 the cut is 0.7, above 0.6.
constexpr float ghostWeight = 0.6f;
} // namespace

const char* elementName (DrumElement e) noexcept
{
    return isVoice (e) ? voiceTable[(size_t) toIndex (e)].name : "Unknown";
}

int gmNoteFor (DrumElement e) noexcept
{
    return isVoice (e) ? voiceTable[(size_t) toIndex (e)].note : 36;
}

NoteMap::NoteMap() noexcept
{
    for (int i = 0; i < numDrumElements; ++i)
        notes[(size_t) i] = voiceTable[(size_t) i].note;
    // Must follow the loop, which has just copied 36 from the table into this slot.
    notes[(size_t) toIndex (DrumElement::Log_Drum)] = 43;
}

int NoteMap::noteFor (DrumElement e) const noexcept
{
    return isVoice (e) ? notes[(size_t) toIndex (e)] : 36;
}

void NoteMap::setNote (DrumElement e, int note) noexcept
{
    if (isVoice (e))
        notes[(size_t) toIndex (e)] = std::clamp (note, 0, 127);
}

// Where setNote has put two voices on one note, the lower-numbered voice wins. When nothing
// matches, voice keeps the value it came in with.
bool NoteMap::voiceFor (int note, DrumElement& voice) const noexcept
{
    for (int i = 0; i < numDrumElements; ++i)
        if (notes[(size_t) i] == note)
        {
            voice = toElement (i);
            return true;
        }
    return false;
}

// The match is exact and case-sensitive, and result is written only on success.
bool elementFromName (const std::string& name, DrumElement& result) noexcept
{
    for (int i = 0; i < numDrumElements; ++i)
    {
        if (name == voiceTable[(size_t) i].name)
        {
            result = toElement (i);
            return true;
        }
    }
    return false;
}

ElementSpec makeElementSpec (std::vector<int> mainSteps,
                             std::vector<int> accentSteps,
                             std::vector<int> ghostSteps,
                             int velocity,
                             int accentVelocity,
                             int ghostVelocity,
                             bool followsSwing)
{
    ElementSpec spec;

    for (auto step : mainSteps)
        if (isStep (step))
            spec.stepWeights[(size_t) step] = 1.0f;

    // Runs after the main steps, so a step in both lists ends at 0.6 and not at 1.0.
    for (auto step : ghostSteps)
        if (isStep (step))
            spec.stepWeights[(size_t) step] = ghostWeight;

    // Accents set no weight: a step listed only as an accent stays at 0 and does not sound. The
    // list only picks the velocity of steps that have a weight.
    spec.accentSteps.assign (accentSteps.begin(), accentSteps.end());
    spec.ghostSteps.assign (ghostSteps.begin(), ghostSteps.end());
    spec.velocity = velocity;
    spec.accentVelocity = accentVelocity;
    spec.ghostVelocity = ghostVelocity;
    spec.followsSwing = followsSwing;
    return spec;
}

// Genres are also addressed by index into this list, so a new order changes what an index means:
// defaultMorphCorners counts on Dubstep being at 6.
const std::vector<std::string>& genreNames()
{
    static const std::vector<std::string> names {
        "Amapiano",   "UK Garage", "Baile Funk", "Tech House",  "Bass House",  "Deep House",
        "Dubstep",    "Drum & Bass", "Bassline", "UK Bass",     "Reggaeton",   "Guaracha",
        "Afrobeats",  "Afro House", "Dance-Pop", "Trap-Pop",    "Neurofunk",   "Liquid DnB",
        "Jump-up DnB", "Latin Trap", "Trap",     "Mandelao",    "Automotivo",  "Perreo",
        "House",      "Rasteirinha", "BH Funk",  "Modern Reggaeton", "Sgija",  "Gqom",
    };
    return names;
}

const char* kitFamilyForGenre (const std::string& genreName) noexcept
{
    struct FamilyRow
    {
        const char* genre;
        const char* family;
    };

    static constexpr FamilyRow rows[] {
        { "House", "House" },           { "Tech House", "House" },       { "Bass House", "House" },
        { "Deep House", "House" },      { "Dance-Pop", "Pop" },          { "Trap", "Pop" },
        { "Trap-Pop", "Pop" },          { "Guaracha", "Guaracha" },      { "Afro House", "Afro House" },
        { "Afrobeats", "Afrobeats" },   { "Amapiano", "Amapiano" },      { "Sgija", "Amapiano" },
        { "Gqom", "Amapiano" },         { "UK Garage", "UK Garage" },    { "Bassline", "Bassline" },
        { "UK Bass", "Bassline" },      { "Baile Funk", "Baile Funk" },  { "BH Funk", "Baile Funk" },
        { "Mandelao", "Baile Funk" },   { "Automotivo", "Baile Funk" },  { "Rasteirinha", "Baile Funk" },
        { "Reggaeton", "Reggaeton" },   { "Modern Reggaeton", "Reggaeton" }, { "Perreo", "Reggaeton" },
        { "Latin Trap", "Reggaeton" },  { "Drum & Bass", "DnB" },        { "Neurofunk", "DnB" },
        { "Liquid DnB", "DnB" },        { "Jump-up DnB", "DnB" },        { "Dubstep", "Dubstep" },
    };

    // An exact, case-sensitive scan; the returned pointers are string literals, so they stay valid
    // for the whole run.
    for (const auto& row : rows)
        if (genreName == row.genre)
            return row.family;

    return "House";
}

const std::array<std::string, 4>& morphCornerGenres()
{
    static const std::array<std::string, 4> corners { "Amapiano", "UK Garage", "Baile Funk", "Dubstep" };
    return corners;
}

const GenreLibrary& GenreLibrary::instance()
{
    // A function-local static is initialised once; other threads wait for it.
    static const GenreLibrary library;
    return library;
}

GenreLibrary::GenreLibrary()
{
    for (auto& genre : buildAllGenreTemplates())
    {
        // The key needs a string of its own, because the template, its name included, is moved
        // into the map by the same call.
        auto name = genre.name;
        templates.emplace (std::move (name), std::move (genre));
    }
}

const GenreTemplate& GenreLibrary::templateFor (const std::string& genreName) const
{
    auto found = templates.find (genreName);

    // The fallback is dereferenced without another check, so a template named "Amapiano" has to be
    // among those built.
    if (found == templates.end())
        found = templates.find ("Amapiano");

    return found->second;
}
