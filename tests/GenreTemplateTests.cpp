/*
 * Pins the genre library to a hand-written table, checks that a derived genre leaves its base
 * alone, and regenerates grooves for every genre to see which voices and hit values come out. The
 * table holds weights and step lists as short text, so the helpers turn the library's numbers into
 * the same text and a failure prints as a readable row. Rows are matched to the library by
 * position as well as by name, so the order of genres and of voices is part of what is tested. The
 * regeneration test takes its allowed voices from the library and the vocabulary instead of the
 * table, so a new figure or fill needs no edit there.
 */
#include "GrooveVocabulary.h"
#include "GrooveTypes.h"
#include "Regeneration.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace
{
// One voice row: weights as X (1.0), g (0.6) or . (0); accent and ghost lists as written.
struct VoiceRow
{
    // Must be spelled as the element name functions spell it, underscore included ("Closed_Hat"),
    // because it is both compared with elementName and looked up through elementFromName.
    const char* voice;
    // One character for each step weight, step 0 first. "X..g...X..X....." is 1.0 on steps 0, 7
    // and 10, 0.6 on step 3 and 0 elsewhere. A string of the wrong length fails the comparison,
    // since nothing is padded or cut.
    const char* weights;
    // Zero-based steps joined by commas without spaces, in the library's own order, because the
    // comparison is on text: "4,12" matches neither "12,4" nor "4, 12". An empty string means the
    // list has no entries.
    const char* accents;
    // In this table these are the same steps that carry a g in the weights, but the library keeps
    // weights and ghost steps apart, so both are written out and compared. Changing one in the
    // library means changing both here.
    const char* ghosts;
    // All three are compared even when the voice has no accents or ghosts, so a row without ghost
    // steps still needs the library's ghost velocity, such as 45 for a plain kick.
    int velocity, accentVelocity, ghostVelocity;
    // Set for each voice and not for the whole genre: in Amapiano the kick, snare and clap are
    // false while the hats and percussion are true.
    bool followsSwing;
};

// One genre with its voices. Rows are filled by position, so reordering the fields here or in
// VoiceRow means reordering every row; neighbouring fields of the same type would swap values and
// still compile.
struct GenreRow
{
    // Used as the lookup key for the template and also compared with genreNames() at the same
    // index.
    const char* name;
    // Beats per minute, in the order low, high, default. Each is compared with the library by
    // itself.
    int tempoLow, tempoHigh, defaultTempo;
    // Compared for exact equality, which works because the values are whole numbers that a float
    // holds exactly. A value such as 56.3 would have to be written with the f suffix to match.
    float defaultSwing;
    // A voice name like those in the rows, turned into a DrumElement before comparing. It need not
    // be the kick: Amapiano uses Rim and Afro House uses Conga.
    const char* anchor;
    // Must follow the order in which the library's element container iterates, since the two lists
    // of names are compared as sequences.
    std::vector<VoiceRow> voices;
};

// Every genre as the library must hold it, derived genres fully resolved.
const std::vector<GenreRow> expectedGenres {
    { "Amapiano", 108, 118, 113, 56.0f, "Rim", {
        { "Kick", "X...X...X...X...", "0,8", "", 112, 120, 45, false },
        { "Snare", "....X.......X...", "4,12", "", 108, 118, 45, false },
        { "Clap", "....X.......X...", "4,12", "", 104, 114, 45, false },
        { "Rim", "...X...X...X...X", "3,7,11,15", "", 100, 110, 45, true },
        { "Closed_Hat", "XXXXXXXXXXXXXXXX", "0,4,8,12", "", 70, 92, 40, true },
        { "Open_Hat", "..X...X...X...X.", "2,6,10,14", "", 85, 95, 40, true },
        { "Shaker", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 64, 84, 38, true },
        { "Conga", ".....g...g...g..", "", "5,9,13", 70, 90, 55, true },
        { "Log_Drum", ".......X...X...X", "7,11", "", 100, 112, 60, true },
    } },
    { "UK Garage", 130, 138, 135, 58.0f, "Kick", {
        { "Kick", "X.........X.....", "0", "", 120, 127, 45, false },
        { "Snare", "....X.......X...", "4,12", "", 115, 125, 45, false },
        { "Clap", "....X.......X...", "4,12", "", 110, 120, 45, false },
        { "Rim", ".......g.......g", "", "7,15", 52, 60, 50, true },
        { "Closed_Hat", "XXXXXXXXXXXXXXXX", "1,3,5,7,9,11,13,15", "", 65, 82, 40, true },
        { "Open_Hat", "......X.......X.", "6,14", "", 90, 100, 40, true },
        { "Shaker", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 60, 78, 38, true },
        { "Tambourine", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 70, 88, 40, true },
    } },
    { "Baile Funk", 130, 150, 135, 58.0f, "Kick", {
        { "Kick", "X.....X.X..X..X.", "0,8", "", 100, 124, 45, true },
        { "Snare", "....X.......X...", "4,12", "", 118, 126, 45, false },
        { "Clap", "....X.......X...", "4,12", "", 114, 124, 45, false },
        { "Shaker", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 70, 92, 38, true },
        { "Timbale", "..g..g...gX..g.g", "10", "2,5,9,13,15", 60, 95, 50, true },
    } },
    { "Tech House", 122, 128, 125, 54.0f, "Open_Hat", {
        { "Kick", "X...X...X...X...", "0,4,12", "", 115, 120, 45, false },
        { "Clap", "....X.......X...", "4,12", "", 110, 120, 45, false },
        { "Closed_Hat", "XXXXXXXXXXXXXXXX", "1,3,5,7,9,11,13,15", "", 60, 85, 38, true },
        { "Open_Hat", "..X...X...X...X.", "2,6,10,14", "", 88, 98, 40, true },
        { "Shaker", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 62, 80, 36, true },
        { "Conga", "...g..g....g..g.", "", "3,6,11,14", 75, 95, 55, true },
    } },
    { "Bass House", 124, 128, 127, 52.0f, "Kick", {
        { "Kick", "X..gX...X.g.X..g", "0,4,8,12", "3,10,15", 120, 124, 85, false },
        { "Clap", "....X.......X...", "4,12", "", 112, 122, 45, false },
        { "Closed_Hat", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 68, 86, 38, false },
        { "Open_Hat", "..X...X...X...X.", "2,6,10,14", "", 86, 94, 40, false },
        { "Shaker", ".g.X.g.X.g.X.g.X", "", "1,5,9,13", 58, 74, 34, false },
    } },
    { "Deep House", 120, 124, 122, 56.0f, "Open_Hat", {
        { "Kick", "X...X..gX...X...", "0,8", "7", 110, 118, 70, false },
        { "Clap", "....X.......X...", "4,12", "", 100, 110, 45, false },
        { "Closed_Hat", "XXXXXXXXXXXXXXXX", "0,4,8,12", "", 58, 92, 36, true },
        { "Open_Hat", "..X...X...X...X.", "2,6,10,14", "", 80, 90, 38, true },
        { "Shaker", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 60, 80, 36, true },
        { "Conga", "...g..g...g..g..", "", "3,6,10,13", 72, 92, 55, true },
    } },
    { "Dubstep", 138, 142, 140, 50.0f, "Snare", {
        { "Kick", "X.........gg....", "0", "10,11", 124, 127, 90, false },
        { "Snare", "........X.......", "8", "", 127, 127, 45, false },
        { "Clap", "........X.......", "8", "", 120, 127, 45, false },
        { "Closed_Hat", "g.X.g.X.g.X.g.X.", "2,6,10,14", "0,4,8,12", 75, 92, 38, false },
        { "Open_Hat", "......X.......X.", "6,14", "", 85, 92, 40, false },
        { "Shaker", ".g.X.g.X.g.X.g.X", "", "1,5,9,13", 60, 76, 34, false },
    } },
    { "Drum & Bass", 170, 176, 174, 53.0f, "Snare", {
        { "Kick", "X.........X.....", "0", "", 127, 127, 45, false },
        { "Snare", "...gX..g....X..g", "4,12", "3,7,15", 127, 127, 40, false },
        { "Closed_Hat", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 60, 85, 38, false },
        { "Open_Hat", "......X.......X.", "6,14", "", 80, 90, 40, false },
    } },
    { "Bassline", 135, 142, 138, 54.0f, "Open_Hat", {
        { "Kick", "X...X...X...X...", "0,4,8,12", "", 124, 127, 45, false },
        { "Clap", "....X.......X...", "4,12", "", 115, 124, 45, false },
        { "Closed_Hat", "XXXXXXXXXXXXXXXX", "1,3,5,7,9,11,13,15", "", 60, 75, 38, true },
        { "Open_Hat", "..X...X...X...X.", "2,6,10,14", "", 90, 100, 40, true },
        { "Shaker", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 60, 78, 36, true },
    } },
    { "UK Bass", 130, 140, 137, 56.0f, "Open_Hat", {
        { "Kick", "X...X...X...X...", "0,8", "", 122, 127, 45, false },
        { "Clap", "....X.......X...", "4,12", "", 114, 124, 45, false },
        { "Closed_Hat", "XXXXXXXXXXXXXXXX", "1,3,5,7,9,11,13,15", "", 62, 80, 38, true },
        { "Open_Hat", "..X...X...X...X.", "2,6,10,14", "", 90, 100, 40, true },
        { "Shaker", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 60, 78, 36, true },
    } },
    { "Reggaeton", 85, 100, 93, 54.0f, "Snare", {
        { "Kick", "X...X...X...X...", "0,8", "", 118, 124, 45, false },
        { "Snare", "...X..X....X..X.", "3,11", "", 116, 126, 45, false },
        { "Rim", "...X..X..g.X..X.", "3,11", "9", 95, 110, 55, false },
        { "Closed_Hat", "X...X...X...X...", "0,8", "", 70, 85, 40, false },
        { "Shaker", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 60, 80, 38, false },
    } },
    { "Guaracha", 128, 135, 130, 50.0f, "Low_Tom", {
        { "Kick", "X...X...X...X...", "0,4,8,12", "", 124, 127, 45, false },
        { "Clap", "....X.......X...", "4,12", "", 112, 122, 45, false },
        { "Open_Hat", "..X...X...X...X.", "2,6,10,14", "", 88, 98, 40, false },
        { "Low_Tom", "...X.......X....", "3,11", "", 110, 120, 50, false },
        { "Mid_Tom", "......XX......XX", "6,14", "", 100, 112, 50, false },
        { "Cowbell", "..X...X...X...X.", "2,6,10,14", "", 90, 100, 40, false },
    } },
    { "Afrobeats", 95, 115, 103, 60.0f, "Kick", {
        { "Kick", "X.....X...X.....", "0", "", 110, 120, 45, false },
        { "Rim", "......X.......X.", "6,14", "", 95, 105, 45, true },
        { "Closed_Hat", "X.X.X.X.X.X.X.X.", "2,6,10,14", "", 65, 85, 40, true },
        { "Shaker", "XXXXXXXXXXXXXXXX", "1,5,9,13", "", 60, 80, 36, true },
        { "Conga", "...g.....g...g..", "", "3,9,13", 80, 100, 55, true },
    } },
    { "Afro House", 120, 126, 123, 60.0f, "Conga", {
        { "Kick", "X...X...X...X...", "0,8", "", 118, 124, 45, false },
        { "Clap", "....X..g....X...", "4,12", "7", 108, 118, 50, false },
        { "Closed_Hat", "..X...X...X...X.", "2,6,10,14", "", 65, 82, 38, true },
        { "Open_Hat", "..X...X...X...X.", "2,6,10,14", "", 84, 94, 40, true },
        { "Shaker", "XXXXXXXXXXXXXXXX", "1,3,5,7,9,11,13,15", "", 60, 80, 36, true },
        { "Conga", ".XX..X.X.XX..X.X", "1,9", "", 92, 110, 60, true },
    } },
    { "Dance-Pop", 110, 124, 120, 50.0f, "Clap", {
        { "Kick", "X...X...X...X...", "0,4,8,12", "", 122, 127, 45, false },
        { "Clap", "....X.......X...", "4,12", "", 116, 126, 45, false },
        { "Closed_Hat", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 65, 82, 38, false },
        { "Open_Hat", "..............X.", "14", "", 88, 95, 40, false },
    } },
    { "Trap-Pop", 140, 160, 150, 50.0f, "Snare", {
        { "Kick", "X.....X...X.....", "0", "", 122, 127, 45, false },
        { "Snare", "........X.......", "8", "", 124, 127, 45, false },
        { "Clap", "........X.......", "8", "", 120, 127, 45, false },
        { "Closed_Hat", "XXXXXXXXXXXXXXXX", "6,7,13,14,15", "", 60, 95, 40, false },
    } },
    { "Neurofunk", 170, 176, 174, 53.0f, "Snare", {
        { "Kick", "X.....g.X..g....", "0", "6,11", 127, 127, 45, false },
        { "Snare", "...gX..g..g.X..g", "4,12", "3,7,10,15", 127, 127, 40, false },
        { "Rim", ".X...X...X...X..", "", "", 68, 84, 40, true },
        { "Closed_Hat", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 60, 85, 38, false },
        { "Open_Hat", "......X.......X.", "6,14", "", 80, 90, 40, false },
    } },
    { "Liquid DnB", 170, 176, 174, 54.0f, "Snare", {
        { "Kick", "X.........X.....", "0", "", 127, 127, 45, false },
        { "Snare", "..g.X.g.g.g.X.g.", "4,12", "2,6,8,10,14", 120, 127, 42, false },
        { "Closed_Hat", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 60, 85, 38, false },
        { "Open_Hat", "......X.......X.", "6,14", "", 80, 90, 40, false },
        { "Shaker", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 55, 72, 36, true },
        { "Ride", "X.X.X.X.X.X.X.X.", "0,8", "", 70, 90, 40, true },
    } },
    { "Jump-up DnB", 170, 176, 174, 53.0f, "Kick", {
        { "Kick", "X.........X.....", "0,10", "", 127, 127, 45, false },
        { "Snare", "....X..g....X..g", "4,12", "7,15", 127, 127, 42, false },
        { "Closed_Hat", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 60, 85, 38, false },
        { "Open_Hat", "..X...X...X...X.", "2,6,10,14", "", 82, 92, 40, false },
    } },
    { "Latin Trap", 130, 145, 140, 52.0f, "Snare", {
        { "Kick", "X.....X...X.....", "0", "", 122, 127, 45, false },
        { "Snare", "...X..X....X..X.", "3,11", "", 116, 126, 45, false },
        { "Closed_Hat", "XXXXXXXXXXXXXXXX", "6,7,13,14,15", "", 60, 95, 40, false },
    } },
    { "Trap", 130, 160, 140, 50.0f, "Snare", {
        { "Kick", "X..g...X..X.....", "0", "3", 124, 127, 45, false },
        { "Snare", "........X.......", "8", "", 124, 127, 45, false },
        { "Clap", "........X.......", "8", "", 116, 124, 45, false },
        { "Closed_Hat", "XXXXXXXXXXXXXXXX", "0,4,8,12", "", 55, 105, 40, false },
        { "Open_Hat", "......X.......X.", "6,14", "", 82, 92, 40, false },
    } },
    { "Mandelao", 130, 150, 130, 58.0f, "Kick", {
        { "Kick", "X.......X..X....", "0,8", "", 110, 127, 45, true },
        { "Snare", "....X.......X...", "4,12", "", 118, 126, 45, false },
        { "Clap", "....X.......X...", "4,12", "", 114, 124, 45, false },
        { "Shaker", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 70, 92, 38, true },
    } },
    { "Automotivo", 130, 150, 138, 58.0f, "Kick", {
        { "Kick", "X.....X.X..X..X.", "0,8", "", 100, 124, 45, true },
        { "Snare", "....X.......X...", "4,12", "", 118, 126, 45, false },
        { "Clap", "....X.......X...", "4,12", "", 114, 124, 45, false },
        { "Low_Tom", ".X.X.X.X.X.X.X.X", "1,9", "", 100, 115, 50, true },
        { "Shaker", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 70, 92, 38, true },
        { "Timbale", "..g..g...gX..g.g", "10", "2,5,9,13,15", 60, 95, 50, true },
    } },
    { "Perreo", 85, 100, 92, 54.0f, "Snare", {
        { "Kick", "X.......X.......", "0,8", "", 120, 127, 45, false },
        { "Snare", "...X..X....X..X.", "3,11", "", 116, 126, 45, false },
        { "Rim", "...X..X..g.X..X.", "3,11", "9", 95, 110, 55, false },
        { "Closed_Hat", "X...X...X...X...", "0,8", "", 70, 85, 40, false },
        { "Open_Hat", "..X...X...X...X.", "2,6,10,14", "", 88, 98, 40, false },
        { "Shaker", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 60, 80, 38, false },
    } },
    { "House", 122, 128, 126, 54.0f, "Clap", {
        { "Kick", "X...X...X...X...", "0,4,12", "", 115, 120, 45, false },
        { "Clap", "....X.......X...", "4,12", "", 112, 122, 45, false },
        { "Closed_Hat", "XXXXXXXXXXXXXXXX", "1,3,5,7,9,11,13,15", "", 60, 85, 38, true },
        { "Open_Hat", "..X...X...X...X.", "2,6,10,14", "", 88, 98, 40, true },
        { "Shaker", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 62, 80, 36, true },
        { "Conga", "...g..g....g..g.", "", "3,6,11,14", 75, 95, 55, true },
    } },
    { "Rasteirinha", 130, 150, 98, 58.0f, "Kick", {
        { "Kick", "X.....g.X.....g.", "0,8", "6,14", 110, 124, 60, true },
        { "Snare", "....X.......X...", "4,12", "", 118, 126, 45, false },
        { "Clap", "....X.......X...", "4,12", "", 114, 124, 45, false },
        { "Shaker", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 70, 92, 38, true },
        { "Tambourine", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 70, 88, 38, true },
        { "Timbale", "..g..g...gX..g.g", "10", "2,5,9,13,15", 60, 95, 50, true },
    } },
    { "BH Funk", 130, 150, 150, 58.0f, "Kick", {
        { "Kick", "X.....X.X..X..X.", "0,8", "", 100, 124, 45, true },
        { "Snare", "....X.......X...", "4,12", "", 118, 126, 45, false },
        { "Clap", "....X.......X...", "4,12", "", 114, 124, 45, false },
        { "Closed_Hat", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 62, 90, 40, true },
        { "Shaker", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 70, 92, 38, true },
        { "Timbale", "..g..g...gX..g.g", "10", "2,5,9,13,15", 60, 95, 50, true },
    } },
    { "Modern Reggaeton", 85, 100, 95, 54.0f, "Snare", {
        { "Kick", "X...X...g...X...", "0", "8", 112, 122, 60, false },
        { "Snare", "...X..X....X..X.", "3,11", "", 116, 126, 45, false },
        { "Rim", "...X..X..g.X..X.", "3,11", "9", 95, 110, 55, false },
        { "Closed_Hat", "X...X...X...X...", "0,8", "", 70, 85, 40, false },
        { "Shaker", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 64, 84, 38, true },
    } },
    { "Sgija", 108, 118, 120, 56.0f, "Rim", {
        { "Kick", "X...X...X...X...", "0,8", "", 112, 120, 45, false },
        { "Snare", "....X.......X...", "4,12", "", 108, 118, 45, false },
        { "Clap", "....X.......X...", "4,12", "", 104, 114, 45, false },
        { "Rim", "...X...X...X...X", "3,7,11,15", "", 100, 110, 45, true },
        { "Closed_Hat", "XXXXXXXXXXXXXXXX", "0,4,8,12", "", 70, 92, 40, true },
        { "Open_Hat", "..X...X...X...X.", "2,6,10,14", "", 85, 95, 40, true },
        { "Shaker", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 64, 84, 38, true },
        { "Conga", "..X..X...X.X..X.", "2,9", "", 88, 105, 55, true },
        { "Log_Drum", ".......X...X...X", "7,11", "", 100, 112, 60, true },
    } },
    { "Gqom", 118, 128, 124, 54.0f, "Kick", {
        { "Kick", "X..X..X...X.....", "0,6", "", 122, 127, 45, false },
        { "Clap", "....X.......X...", "4,12", "", 112, 122, 45, false },
        { "Low_Tom", "..X....X...X..X.", "2,11", "", 100, 116, 50, true },
        { "Shaker", "XXXXXXXXXXXXXXXX", "2,6,10,14", "", 60, 80, 36, true },
        { "Cowbell", "...X.....X...X..", "3,9", "", 88, 100, 40, true },
    } },
};

// Writes a voice's step weights in the table's notation, so that one string comparison covers
// every step and a failure shows both patterns whole.
std::string weightString (const ElementSpec& spec)
{
    // Exact float comparison is meant here: the weights are expected to be the literals 1.0f, 0.6f
    // and 0.0f. Anything else, say 0.5f, becomes '?', which no table row contains, so an unlisted
    // weight fails instead of being rounded to a neighbour.
    std::string text;
    for (auto w : spec.stepWeights)
        text += w == 1.0f ? 'X' : (w == 0.6f ? 'g' : (w == 0.0f ? '.' : '?'));
    return text;
}

// Joins steps in the order they are stored, without sorting: {4, 12} gives "4,12" and an empty
// list gives "". A reordered or repeated step therefore shows up as a difference.
std::string listString (const std::vector<int32_t>& steps)
{
    std::ostringstream text;
    for (size_t i = 0; i < steps.size(); ++i)
        text << (i > 0 ? "," : "") << steps[i];
    return text.str();
}

// Turns a table name into its element and marks the running test as failed if the name is unknown.
DrumElement voiceNamed (const std::string& name)
{
    // Starts from a defined value so there is something to return when the lookup fails. EXPECT is
    // used because a fatal ASSERT can't be used in a function that returns a value; the caller
    // carries on, but the test has already failed.
    DrumElement e {};
    EXPECT_TRUE (elementFromName (name, e)) << name;
    return e;
}
} // namespace

// A deliberate change to a genre needs the same change in the table, or this fails. Nested traces
// put the genre and voice names into each failure message, as the comparisons alone would not say
// which row they belong to.
TEST (GenreTemplates, LibraryHoldsEveryGenreExactlyAsTabled)
{
    // Fatal, because the loop indexes genreNames() with the table's positions and would run past
    // its end if the library had fewer genres. It also catches a genre added to the library
    // without a row here.
    ASSERT_EQ (expectedGenres.size(), genreNames().size());

    for (size_t i = 0; i < expectedGenres.size(); ++i)
    {
        const auto& expected = expectedGenres[i];
        SCOPED_TRACE (expected.name);
        // Position matters because a groove picks its genre by index (genreIndex). Inserting a
        // genre in the middle would shift every later index, so the order is checked and not just
        // the set of names.
        ASSERT_EQ (genreNames()[i], expected.name) << "genre order";

        const auto& t = GenreLibrary::instance().templateFor (expected.name);
        EXPECT_EQ (t.name, expected.name);
        EXPECT_EQ (t.tempoLow, expected.tempoLow);
        EXPECT_EQ (t.tempoHigh, expected.tempoHigh);
        EXPECT_EQ (t.defaultTempo, expected.defaultTempo);
        EXPECT_EQ (t.defaultSwing, expected.defaultSwing);
        EXPECT_EQ (t.anchorElement, voiceNamed (expected.anchor));

        // The voice names are compared as whole lists first. The loop over the expected rows below
        // would not notice an extra voice in the library, because it looks up only the voices the
        // table names.
        std::vector<std::string> actualVoices, expectedVoices;
        for (const auto& [e, spec] : t.elements)
            actualVoices.push_back (elementName (e));
        for (const auto& row : expected.voices)
            expectedVoices.push_back (row.voice);
        // Not fatal, so a difference here still lets the rows below report their own mismatches up
        // to the first voice that is missing.
        EXPECT_EQ (actualVoices, expectedVoices);

        for (const auto& row : expected.voices)
        {
            SCOPED_TRACE (row.voice);
            const auto found = t.elements.find (voiceNamed (row.voice));
            // Fatal, because the next line reads through the iterator, and doing that on end() is
            // undefined.
            ASSERT_NE (found, t.elements.end());
            const auto& spec = found->second;
            EXPECT_EQ (weightString (spec), row.weights);
            EXPECT_EQ (listString (spec.accentSteps), row.accents);
            EXPECT_EQ (listString (spec.ghostSteps), row.ghosts);
            EXPECT_EQ (spec.velocity, row.velocity);
            EXPECT_EQ (spec.accentVelocity, row.accentVelocity);
            EXPECT_EQ (spec.ghostVelocity, row.ghostVelocity);
            EXPECT_EQ (spec.followsSwing, row.followsSwing);
        }
    }
}

// Looks at two derived genres next to the genre they resemble. If deriving worked on the base
// itself instead of a copy, the base would take on the derived genre's changes.
TEST (GenreTemplates, DerivedGenresNeverChangeTheirBase)
{
    const auto& library = GenreLibrary::instance();
    // A removed voice: Mandelao has no Timbale, while Baile Funk must still have its own. The
    // count is 0 or 1, so it serves as a presence check.
    EXPECT_EQ (library.templateFor ("Mandelao").elements.count (DrumElement::Timbale), 0u);
    EXPECT_EQ (library.templateFor ("Baile Funk").elements.count (DrumElement::Timbale), 1u);
    // A replaced value: House is anchored on Clap, and Tech House must keep Open_Hat.
    EXPECT_EQ (library.templateFor ("Tech House").anchorElement, DrumElement::Open_Hat);
    EXPECT_EQ (library.templateFor ("House").anchorElement, DrumElement::Clap);
}

// The recipe (vary 0) keeps to its voices and the fills'; above it, the genre's vocabulary may
// bring more, and nothing else.
TEST (GenreTemplates, EveryGenreRegeneratesWithItsOwnVoicesOnly)
{
    // None of these five appears in a row of the table above. The vary 0 check tests against this
    // list alone, so giving a template or a recipe fill one of these voices means taking it out of
    // here.
    const std::set<DrumElement> neverUsed { DrumElement::High_Tom, DrumElement::Cuica, DrumElement::Crash,
                                            DrumElement::Perc_1, DrumElement::Perc_2 };

    for (int genre = 0; genre < (int) genreNames().size(); ++genre)
    {
        SCOPED_TRACE (genreNames()[(size_t) genre]);
        const auto& name = genreNames()[(size_t) genre];
        // Everything the genre may play once vary is above 0, gathered from three places: its
        // template, its figures and the notes of its fills. Voices named more than once collapse
        // in the set.
        std::set<DrumElement> vocabularyVoices;
        for (const auto& [voice, spec] : GenreLibrary::instance().templateFor (name).elements)
            vocabularyVoices.insert (voice);
        for (const auto& figure : vocabularyFor (name).figures)
            vocabularyVoices.insert (figure.voice);
        // A figure names a single voice, but a fill can spread over several, so each of its notes
        // is visited.
        for (const auto& fill : vocabularyFor (name).fills)
            for (const auto& note : fill.notes)
                vocabularyVoices.insert (note.voice);

        // Both vary settings run for each length, so every genre gives six grooves. One bar is the
        // shortest loop here, and the longer ones show that later bars are numbered correctly too.
        for (int bars : { 1, 2, 8 })
        for (const float vary : { 0.0f, 1.0f })
        {
            // Built afresh for each pass so nothing carries over from the previous one; fields not
            // set here keep their defaults.
            GrooveSettings settings;
            settings.genreIndex = genre;
            settings.bars = bars;
            settings.density = 1.0f;
            settings.vary = vary;
            const auto result = regenerateGroove (settings);

            // Confirms that genreIndex selected the genre at that position in genreNames(), which
            // the voice checks below depend on.
            EXPECT_EQ (result.pattern.genre, genreNames()[(size_t) genre]);
            EXPECT_EQ (result.pattern.bars, bars);
            // Without this an empty pattern would pass, since the loops below would have nothing
            // to check.
            EXPECT_FALSE (result.pattern.hits.empty());

            for (const auto& [voice, hits] : result.pattern.hits)
            {
                // The exact comparison is sound because vary comes straight from the list of
                // literals above. At 0 the voice must not be on the excluded list; at 1 it must be
                // one the genre itself names.
                if (vary == 0.0f)
                    EXPECT_EQ (neverUsed.count (voice), 0u) << elementName (voice);
                else
                    EXPECT_EQ (vocabularyVoices.count (voice), 1u) << elementName (voice);

                for (const auto& hit : hits)
                {
                    // Bars count from zero, so a two-bar groove may use only bars 0 and 1.
                    EXPECT_TRUE (hit.bar >= 0 && hit.bar < bars);
                    // The step is counted within its bar and starts again at 0: the first step of
                    // the second bar is bar 1, step 0, not step 16.
                    EXPECT_TRUE (hit.step >= 0 && hit.step < 16);
                    // Zero is excluded because MIDI reads a note-on with velocity 0 as a note-off,
                    // so such a hit would be silent; 127 is the highest value a MIDI velocity can
                    // hold.
                    EXPECT_TRUE (hit.velocity >= 1 && hit.velocity <= 127);
                    // Each hit carries its own note number beside the voice it is filed under, and
                    // the two must agree. Code that moves a hit to another voice has to update the
                    // note as well.
                    EXPECT_EQ (hit.note, gmNoteFor (voice));
                }
            }
        }
    }
}
