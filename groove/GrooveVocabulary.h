#pragma once

#include "GrooveTypes.h"

#include <vector>

// What a player of a style would play besides the recipe's own bar: the alternatives that the
// seed draws as "vary" grows. Data only; the varied generator reads it.

// Fast repeats on one voice: `hits` notes spread evenly over `span` sixteenths from `step`
// (2 over 1: thirty-seconds; 3 over 2: sixteenth triplets).
struct Roll
{
    int32_t step = 0;
    int32_t hits = 2;
    int32_t span = 1;
};

// One bar's figure on one voice.
struct Figure
{
    DrumElement voice = DrumElement::Kick;
    // True: plays instead of the recipe's steps of the voice (the certain steps of a backbone
    // voice stay all the same); false: adds to them.
    bool replaces = false;
    std::vector<int32_t> steps;    // sixteenths at the voice's own velocity (accented where the recipe accents)
    std::vector<int32_t> ghosts;   // sixteenths at its ghost velocity
    std::vector<Roll> rolls;
};

// A fill: its notes from some sixteenth of the bar to its end, in order. A pickup plays only
// the notes of its last two sixteenths.
struct FillNote
{
    int32_t step = 12;
    DrumElement voice = DrumElement::Snare;
    int32_t hits = 1;   // more than one: a roll inside the sixteenth
};

struct FillShape
{
    std::vector<FillNote> notes;
};

struct GenreVocabulary
{
    std::vector<Figure> figures;
    std::vector<FillShape> fills;
};

// The vocabulary of a genre by name; an empty one for a name that is no genre.
const GenreVocabulary& vocabularyFor (const std::string& genreName);
