/*
 * Builds the genre recipes as plain data: each builder starts from makeTemplate or from a related
 * genre's builder, then sets rows by voice, and buildAllGenreTemplates collects the results. Steps
 * count sixteenths from 0 to 15, so 0, 4, 8 and 12 are the beats. In every row the accents are
 * also main steps, the ghosts are not, and the ghost velocity lies below the base one. Each
 * recipe's anchor is a voice that has a row. Assigning a row replaces it whole, so a derived genre
 * restates everything it wants to keep of that row.
 */
#include "GrooveTypes.h"

// The thirty genre recipes. Each row is one voice: main steps, accent steps, ghost steps,
// base / accent / ghost velocity and whether the voice follows the swing setting.
namespace
{
std::vector<int> everyStep()
{
    return { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
}

// Leaves the voice rows to the caller and stores the tempos and swing unchecked, so a wrong range
// would pass unnoticed here.
GenreTemplate makeTemplate (const char* name, int tempoLow, int tempoHigh, int defaultTempo, float defaultSwing, DrumElement anchor)
{
    GenreTemplate t;
    t.name = name;
    t.tempoLow = tempoLow;
    t.tempoHigh = tempoHigh;
    t.defaultTempo = defaultTempo;
    t.defaultSwing = defaultSwing;
    t.anchorElement = anchor;
    return t;
}

// Sgija starts from this recipe and replaces only the conga row, so a change to another row here
// reaches it too.
GenreTemplate buildAmapiano()
{
    auto t = makeTemplate ("Amapiano", 108, 118, 113, 56.0f, DrumElement::Rim);
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 4, 8, 12 }, { 0, 8 }, {}, 112, 120, 45, false);
    t.elements[DrumElement::Snare] = makeElementSpec ({ 4, 12 }, { 4, 12 }, {}, 108, 118, 45, false);
    t.elements[DrumElement::Clap] = makeElementSpec ({ 4, 12 }, { 4, 12 }, {}, 104, 114, 45, false);
    t.elements[DrumElement::Rim] = makeElementSpec ({ 3, 7, 11, 15 }, { 3, 7, 11, 15 }, {}, 100, 110, 45, true);
    t.elements[DrumElement::Closed_Hat] = makeElementSpec (everyStep(), { 0, 4, 8, 12 }, {}, 70, 92, 40, true);
    t.elements[DrumElement::Open_Hat] = makeElementSpec ({ 2, 6, 10, 14 }, { 2, 6, 10, 14 }, {}, 85, 95, 40, true);
    t.elements[DrumElement::Shaker] = makeElementSpec (everyStep(), { 2, 6, 10, 14 }, {}, 64, 84, 38, true);
    // There are no main steps, so only the ghost velocity of 55 has steps to act on. Base and
    // accent would matter once main steps are added.
    t.elements[DrumElement::Conga] = makeElementSpec ({}, {}, { 5, 9, 13 }, 70, 90, 55, true);
    // Falls together with the rim on 7, 11 and 15. Step 15 is no accent, so it stays at the base
    // velocity of 100.
    t.elements[DrumElement::Log_Drum] = makeElementSpec ({ 7, 11, 15 }, { 7, 11 }, {}, 100, 112, 60, true);
    return t;
}

// The kick leaves out beats two, three and four and returns on step 10, while snare and clap share
// beats two and four.
GenreTemplate buildUKGarage()
{
    auto t = makeTemplate ("UK Garage", 130, 138, 135, 58.0f, DrumElement::Kick);
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 10 }, { 0 }, {}, 120, 127, 45, false);
    t.elements[DrumElement::Snare] = makeElementSpec ({ 4, 12 }, { 4, 12 }, {}, 115, 125, 45, false);
    t.elements[DrumElement::Clap] = makeElementSpec ({ 4, 12 }, { 4, 12 }, {}, 110, 120, 45, false);
    t.elements[DrumElement::Rim] = makeElementSpec ({}, {}, { 7, 15 }, 52, 60, 50, true);
    // The accents sit on the odd steps, the sixteenths between the eighths.
    t.elements[DrumElement::Closed_Hat] = makeElementSpec (everyStep(), { 1, 3, 5, 7, 9, 11, 13, 15 }, {}, 65, 82, 40, true);
    t.elements[DrumElement::Open_Hat] = makeElementSpec ({ 6, 14 }, { 6, 14 }, {}, 90, 100, 40, true);
    t.elements[DrumElement::Shaker] = makeElementSpec (everyStep(), { 2, 6, 10, 14 }, {}, 60, 78, 38, true);
    t.elements[DrumElement::Tambourine] = makeElementSpec (everyStep(), { 2, 6, 10, 14 }, {}, 70, 88, 40, true);
    return t;
}

// Mandelao, Automotivo, Rasteirinha and BH Funk are built on this recipe. A row added or changed
// here shows up in each of them unless that builder replaces or erases it.
GenreTemplate buildBaileFunk()
{
    auto t = makeTemplate ("Baile Funk", 130, 150, 135, 58.0f, DrumElement::Kick);
    // This kick follows the swing, while the snare and clap rows below stay straight and hold the
    // backbeat in place.
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 6, 8, 11, 14 }, { 0, 8 }, {}, 100, 124, 45, true);
    t.elements[DrumElement::Snare] = makeElementSpec ({ 4, 12 }, { 4, 12 }, {}, 118, 126, 45, false);
    t.elements[DrumElement::Clap] = makeElementSpec ({ 4, 12 }, { 4, 12 }, {}, 114, 124, 45, false);
    t.elements[DrumElement::Shaker] = makeElementSpec (everyStep(), { 2, 6, 10, 14 }, {}, 70, 92, 38, true);
    // One accented main hit on step 10 stands among five ghosts, at 95 against 50.
    t.elements[DrumElement::Timbale] = makeElementSpec ({ 10 }, { 10 }, { 2, 5, 9, 13, 15 }, 60, 95, 50, true);
    return t;
}

// House copies this recipe and replaces only the clap row, so the kick, hats, shaker and conga are
// shared with it.
GenreTemplate buildTechHouse()
{
    auto t = makeTemplate ("Tech House", 122, 128, 125, 54.0f, DrumElement::Open_Hat);
    // The third beat, step 8, is a main step without an accent, so it stays at 115 while the other
    // beats take 120.
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 4, 8, 12 }, { 0, 4, 12 }, {}, 115, 120, 45, false);
    t.elements[DrumElement::Clap] = makeElementSpec ({ 4, 12 }, { 4, 12 }, {}, 110, 120, 45, false);
    t.elements[DrumElement::Closed_Hat] = makeElementSpec (everyStep(), { 1, 3, 5, 7, 9, 11, 13, 15 }, {}, 60, 85, 38, true);
    t.elements[DrumElement::Open_Hat] = makeElementSpec ({ 2, 6, 10, 14 }, { 2, 6, 10, 14 }, {}, 88, 98, 40, true);
    t.elements[DrumElement::Shaker] = makeElementSpec (everyStep(), { 2, 6, 10, 14 }, {}, 62, 80, 36, true);
    t.elements[DrumElement::Conga] = makeElementSpec ({}, {}, { 3, 6, 11, 14 }, 75, 95, 55, true);
    return t;
}

GenreTemplate buildBassHouse()
{
    auto t = makeTemplate ("Bass House", 124, 128, 127, 52.0f, DrumElement::Kick);
    // The ghosts at 85 are far louder than the 34 to 45 of the other rows here, but still well
    // under the 120 of the beats.
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 4, 8, 12 }, { 0, 4, 8, 12 }, { 3, 10, 15 }, 120, 124, 85, false);
    t.elements[DrumElement::Clap] = makeElementSpec ({ 4, 12 }, { 4, 12 }, {}, 112, 122, 45, false);
    t.elements[DrumElement::Closed_Hat] = makeElementSpec (everyStep(), { 2, 6, 10, 14 }, {}, 68, 86, 38, false);
    t.elements[DrumElement::Open_Hat] = makeElementSpec ({ 2, 6, 10, 14 }, { 2, 6, 10, 14 }, {}, 86, 94, 40, false);
    // Main steps and ghosts together cover every odd step, alternating soft and loud: 1 at 34, 3
    // at 58, and so on.
    t.elements[DrumElement::Shaker] = makeElementSpec ({ 3, 7, 11, 15 }, {}, { 1, 5, 9, 13 }, 58, 74, 34, false);
    return t;
}

GenreTemplate buildDeepHouse()
{
    auto t = makeTemplate ("Deep House", 120, 124, 122, 56.0f, DrumElement::Open_Hat);
    // The ghost on step 7 leads into the third beat, one sixteenth later.
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 4, 8, 12 }, { 0, 8 }, { 7 }, 110, 118, 70, false);
    t.elements[DrumElement::Clap] = makeElementSpec ({ 4, 12 }, { 4, 12 }, {}, 100, 110, 45, false);
    // The accents fall on the beats, where the open hat is silent. The open hat takes the steps
    // halfway between them.
    t.elements[DrumElement::Closed_Hat] = makeElementSpec (everyStep(), { 0, 4, 8, 12 }, {}, 58, 92, 36, true);
    t.elements[DrumElement::Open_Hat] = makeElementSpec ({ 2, 6, 10, 14 }, { 2, 6, 10, 14 }, {}, 80, 90, 38, true);
    t.elements[DrumElement::Shaker] = makeElementSpec (everyStep(), { 2, 6, 10, 14 }, {}, 60, 80, 36, true);
    t.elements[DrumElement::Conga] = makeElementSpec ({}, {}, { 3, 6, 10, 13 }, 72, 92, 55, true);
    return t;
}

// A half-time recipe: snare and clap hit once a bar, on the third beat, instead of on two and
// four. No row follows the swing.
GenreTemplate buildDubstep()
{
    auto t = makeTemplate ("Dubstep", 138, 142, 140, 50.0f, DrumElement::Snare);
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0 }, { 0 }, { 10, 11 }, 124, 127, 90, false);
    // Base and accent are both 127, the highest MIDI velocity, so the accent adds nothing to this
    // hit.
    t.elements[DrumElement::Snare] = makeElementSpec ({ 8 }, { 8 }, {}, 127, 127, 45, false);
    t.elements[DrumElement::Clap] = makeElementSpec ({ 8 }, { 8 }, {}, 120, 127, 45, false);
    // Main steps and ghosts together make straight eighths, with the louder ones between the
    // beats.
    t.elements[DrumElement::Closed_Hat] = makeElementSpec ({ 2, 6, 10, 14 }, { 2, 6, 10, 14 }, { 0, 4, 8, 12 }, 75, 92, 38, false);
    t.elements[DrumElement::Open_Hat] = makeElementSpec ({ 6, 14 }, { 6, 14 }, {}, 85, 92, 40, false);
    t.elements[DrumElement::Shaker] = makeElementSpec ({ 3, 7, 11, 15 }, {}, { 1, 5, 9, 13 }, 60, 76, 34, false);
    return t;
}

// Neurofunk, Liquid DnB and Jump-up DnB start from this recipe. All three replace the snare row,
// and all three keep the closed hat and the tempo range.
GenreTemplate buildDrumAndBass()
{
    auto t = makeTemplate ("Drum & Bass", 170, 176, 174, 53.0f, DrumElement::Snare);
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 10 }, { 0 }, {}, 127, 127, 45, false);
    // The backbeat is at full velocity and the ghosts on 3, 7 and 15 at 40, so the gap between
    // them is 87.
    t.elements[DrumElement::Snare] = makeElementSpec ({ 4, 12 }, { 4, 12 }, { 3, 7, 15 }, 127, 127, 40, false);
    t.elements[DrumElement::Closed_Hat] = makeElementSpec (everyStep(), { 2, 6, 10, 14 }, {}, 60, 85, 38, false);
    t.elements[DrumElement::Open_Hat] = makeElementSpec ({ 6, 14 }, { 6, 14 }, {}, 80, 90, 40, false);
    return t;
}

// Uses the same voices and steps as UK Bass below, but accents all four kicks, where that one
// accents only the first and third beats. The two are separate copies, so a change to one does not
// reach the other.
GenreTemplate buildBassline()
{
    auto t = makeTemplate ("Bassline", 135, 142, 138, 54.0f, DrumElement::Open_Hat);
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 4, 8, 12 }, { 0, 4, 8, 12 }, {}, 124, 127, 45, false);
    t.elements[DrumElement::Clap] = makeElementSpec ({ 4, 12 }, { 4, 12 }, {}, 115, 124, 45, false);
    t.elements[DrumElement::Closed_Hat] = makeElementSpec (everyStep(), { 1, 3, 5, 7, 9, 11, 13, 15 }, {}, 60, 75, 38, true);
    t.elements[DrumElement::Open_Hat] = makeElementSpec ({ 2, 6, 10, 14 }, { 2, 6, 10, 14 }, {}, 90, 100, 40, true);
    t.elements[DrumElement::Shaker] = makeElementSpec (everyStep(), { 2, 6, 10, 14 }, {}, 60, 78, 36, true);
    return t;
}

GenreTemplate buildUKBass()
{
    auto t = makeTemplate ("UK Bass", 130, 140, 137, 56.0f, DrumElement::Open_Hat);
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 4, 8, 12 }, { 0, 8 }, {}, 122, 127, 45, false);
    t.elements[DrumElement::Clap] = makeElementSpec ({ 4, 12 }, { 4, 12 }, {}, 114, 124, 45, false);
    t.elements[DrumElement::Closed_Hat] = makeElementSpec (everyStep(), { 1, 3, 5, 7, 9, 11, 13, 15 }, {}, 62, 80, 38, true);
    t.elements[DrumElement::Open_Hat] = makeElementSpec ({ 2, 6, 10, 14 }, { 2, 6, 10, 14 }, {}, 90, 100, 40, true);
    t.elements[DrumElement::Shaker] = makeElementSpec (everyStep(), { 2, 6, 10, 14 }, {}, 60, 78, 36, true);
    return t;
}

// Perreo and Modern Reggaeton start from this recipe. Both replace the kick row and keep the snare
// and rim figure.
GenreTemplate buildReggaeton()
{
    auto t = makeTemplate ("Reggaeton", 85, 100, 93, 54.0f, DrumElement::Snare);
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 4, 8, 12 }, { 0, 8 }, {}, 118, 124, 45, false);
    // A half-bar figure played twice: 3 and 6 return eight steps later as 11 and 14, with the
    // first hit of each half accented.
    t.elements[DrumElement::Snare] = makeElementSpec ({ 3, 6, 11, 14 }, { 3, 11 }, {}, 116, 126, 45, false);
    // Doubles the snare's steps and adds a ghost on 9, so an edit to the snare figure should be
    // repeated here to keep the two together.
    t.elements[DrumElement::Rim] = makeElementSpec ({ 3, 6, 11, 14 }, { 3, 11 }, { 9 }, 95, 110, 55, false);
    t.elements[DrumElement::Closed_Hat] = makeElementSpec ({ 0, 4, 8, 12 }, { 0, 8 }, {}, 70, 85, 40, false);
    t.elements[DrumElement::Shaker] = makeElementSpec (everyStep(), { 2, 6, 10, 14 }, {}, 60, 80, 38, false);
    return t;
}

// Has no snare row. As fillVoiceFor looks for a low tom before a clap, the fills of this genre
// land on the low tom.
GenreTemplate buildGuaracha()
{
    auto t = makeTemplate ("Guaracha", 128, 135, 130, 50.0f, DrumElement::Low_Tom);
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 4, 8, 12 }, { 0, 4, 8, 12 }, {}, 124, 127, 45, false);
    t.elements[DrumElement::Clap] = makeElementSpec ({ 4, 12 }, { 4, 12 }, {}, 112, 122, 45, false);
    t.elements[DrumElement::Open_Hat] = makeElementSpec ({ 2, 6, 10, 14 }, { 2, 6, 10, 14 }, {}, 88, 98, 40, false);
    t.elements[DrumElement::Low_Tom] = makeElementSpec ({ 3, 11 }, { 3, 11 }, {}, 110, 120, 50, false);
    // Answers the low tom: each half bar runs low on 3, then mid on 6 and 7, and the second half
    // repeats it on 11, 14 and 15.
    t.elements[DrumElement::Mid_Tom] = makeElementSpec ({ 6, 7, 14, 15 }, { 6, 14 }, {}, 100, 112, 50, false);
    t.elements[DrumElement::Cowbell] = makeElementSpec ({ 2, 6, 10, 14 }, { 2, 6, 10, 14 }, {}, 90, 100, 40, false);
    return t;
}

// Has no snare, tom or clap row, so the rim carries the backbeat role and is also the voice that
// fillVoiceFor finds last in its list.
GenreTemplate buildAfrobeats()
{
    auto t = makeTemplate ("Afrobeats", 95, 115, 103, 60.0f, DrumElement::Kick);
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 6, 10 }, { 0 }, {}, 110, 120, 45, false);
    t.elements[DrumElement::Rim] = makeElementSpec ({ 6, 14 }, { 6, 14 }, {}, 95, 105, 45, true);
    t.elements[DrumElement::Closed_Hat] = makeElementSpec ({ 0, 2, 4, 6, 8, 10, 12, 14 }, { 2, 6, 10, 14 }, {}, 65, 85, 40, true);
    // The accents come one sixteenth after each beat, unlike the hat's, which fall halfway between
    // the beats.
    t.elements[DrumElement::Shaker] = makeElementSpec (everyStep(), { 1, 5, 9, 13 }, {}, 60, 80, 36, true);
    t.elements[DrumElement::Conga] = makeElementSpec ({}, {}, { 3, 9, 13 }, 80, 100, 55, true);
    return t;
}

GenreTemplate buildAfroHouse()
{
    auto t = makeTemplate ("Afro House", 120, 126, 123, 60.0f, DrumElement::Conga);
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 4, 8, 12 }, { 0, 8 }, {}, 118, 124, 45, false);
    // The ghost on 7 comes right before the third beat, on which the clap itself is silent.
    t.elements[DrumElement::Clap] = makeElementSpec ({ 4, 12 }, { 4, 12 }, { 7 }, 108, 118, 50, false);
    t.elements[DrumElement::Closed_Hat] = makeElementSpec ({ 2, 6, 10, 14 }, { 2, 6, 10, 14 }, {}, 65, 82, 38, true);
    t.elements[DrumElement::Open_Hat] = makeElementSpec ({ 2, 6, 10, 14 }, { 2, 6, 10, 14 }, {}, 84, 94, 40, true);
    t.elements[DrumElement::Shaker] = makeElementSpec (everyStep(), { 1, 3, 5, 7, 9, 11, 13, 15 }, {}, 60, 80, 36, true);
    // Here the conga plays main steps instead of ghosts. The half-bar figure 1, 2, 5, 7 returns as
    // 9, 10, 13, 15, and the first hit of each half is accented.
    t.elements[DrumElement::Conga] = makeElementSpec ({ 1, 2, 5, 7, 9, 10, 13, 15 }, { 1, 9 }, {}, 92, 110, 60, true);
    return t;
}

// A small straight recipe in which no row follows the swing. The clap alone holds the backbeat and
// is the anchor.
GenreTemplate buildDancePop()
{
    auto t = makeTemplate ("Dance-Pop", 110, 124, 120, 50.0f, DrumElement::Clap);
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 4, 8, 12 }, { 0, 4, 8, 12 }, {}, 122, 127, 45, false);
    t.elements[DrumElement::Clap] = makeElementSpec ({ 4, 12 }, { 4, 12 }, {}, 116, 126, 45, false);
    t.elements[DrumElement::Closed_Hat] = makeElementSpec (everyStep(), { 2, 6, 10, 14 }, {}, 65, 82, 38, false);
    // A single hit, on the last eighth of the bar, leads into the next one.
    t.elements[DrumElement::Open_Hat] = makeElementSpec ({ 14 }, { 14 }, {}, 88, 95, 40, false);
    return t;
}

GenreTemplate buildTrapPop()
{
    auto t = makeTemplate ("Trap-Pop", 140, 160, 150, 50.0f, DrumElement::Snare);
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 6, 10 }, { 0 }, {}, 122, 127, 45, false);
    t.elements[DrumElement::Snare] = makeElementSpec ({ 8 }, { 8 }, {}, 124, 127, 45, false);
    t.elements[DrumElement::Clap] = makeElementSpec ({ 8 }, { 8 }, {}, 120, 127, 45, false);
    // The accents gather on 6 and 7, before the snare on 8, and on 13 to 15, before the next bar.
    t.elements[DrumElement::Closed_Hat] = makeElementSpec (everyStep(), { 6, 7, 13, 14, 15 }, {}, 60, 95, 40, false);
    return t;
}

// Combines the kick and hat rows of Trap-Pop with the snare row of Reggaeton. They are written out
// here, not shared, so later changes to those recipes do not carry over.
GenreTemplate buildLatinTrap()
{
    auto t = makeTemplate ("Latin Trap", 130, 145, 140, 52.0f, DrumElement::Snare);
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 6, 10 }, { 0 }, {}, 122, 127, 45, false);
    t.elements[DrumElement::Snare] = makeElementSpec ({ 3, 6, 11, 14 }, { 3, 11 }, {}, 116, 126, 45, false);
    t.elements[DrumElement::Closed_Hat] = makeElementSpec (everyStep(), { 6, 7, 13, 14, 15 }, {}, 60, 95, 40, false);
    return t;
}

GenreTemplate buildTrap()
{
    auto t = makeTemplate ("Trap", 130, 160, 140, 50.0f, DrumElement::Snare);
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 7, 10 }, { 0 }, { 3 }, 124, 127, 45, false);
    t.elements[DrumElement::Snare] = makeElementSpec ({ 8 }, { 8 }, {}, 124, 127, 45, false);
    t.elements[DrumElement::Clap] = makeElementSpec ({ 8 }, { 8 }, {}, 116, 124, 45, false);
    // The gap between base and accent is 50, from 55 to 105, the widest in these recipes, so the
    // beats stand out clearly from the hats between them.
    t.elements[DrumElement::Closed_Hat] = makeElementSpec (everyStep(), { 0, 4, 8, 12 }, {}, 55, 105, 40, false);
    t.elements[DrumElement::Open_Hat] = makeElementSpec ({ 6, 14 }, { 6, 14 }, {}, 82, 92, 40, false);
    return t;
}

// The kick avoids beats two and four, which belong to the clap. The low tom row also decides where
// the fills go, since fillVoiceFor prefers it to the clap.
GenreTemplate buildGqom()
{
    auto t = makeTemplate ("Gqom", 118, 128, 124, 54.0f, DrumElement::Kick);
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 3, 6, 10 }, { 0, 6 }, {}, 122, 127, 45, false);
    t.elements[DrumElement::Clap] = makeElementSpec ({ 4, 12 }, { 4, 12 }, {}, 112, 122, 45, false);
    t.elements[DrumElement::Low_Tom] = makeElementSpec ({ 2, 7, 11, 14 }, { 2, 11 }, {}, 100, 116, 50, true);
    t.elements[DrumElement::Shaker] = makeElementSpec (everyStep(), { 2, 6, 10, 14 }, {}, 60, 80, 36, true);
    t.elements[DrumElement::Cowbell] = makeElementSpec ({ 3, 9, 13 }, { 3, 9 }, {}, 88, 100, 40, true);
    return t;
}

GenreTemplate buildNeurofunk()
{
    auto t = buildDrumAndBass();
    // The copy arrives named "Drum & Bass", so without this line two recipes in the list would
    // share that name.
    t.name = "Neurofunk";
    // Moves the second main kick from step 10 to the third beat and surrounds it with ghosts on 6
    // and 11.
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 8 }, { 0 }, { 6, 11 }, 127, 127, 45, false);
    t.elements[DrumElement::Snare] = makeElementSpec ({ 4, 12 }, { 4, 12 }, { 3, 7, 10, 15 }, 127, 127, 40, false);
    // The only row here that follows the swing; the inherited hats stay straight.
    t.elements[DrumElement::Rim] = makeElementSpec ({ 1, 5, 9, 13 }, {}, {}, 68, 84, 40, true);
    return t;
}

GenreTemplate buildLiquidDnB()
{
    auto t = buildDrumAndBass();
    t.name = "Liquid DnB";
    // Raises the inherited 53. Only the shaker and ride rows added below follow the swing, so they
    // are the ones this value concerns.
    t.defaultSwing = 54.0f;
    // Five ghosts on even steps replace the base recipe's three on odd ones, and the backbeat
    // drops from 127 to a base of 120.
    t.elements[DrumElement::Snare] = makeElementSpec ({ 4, 12 }, { 4, 12 }, { 2, 6, 8, 10, 14 }, 120, 127, 42, false);
    t.elements[DrumElement::Shaker] = makeElementSpec (everyStep(), { 2, 6, 10, 14 }, {}, 55, 72, 36, true);
    t.elements[DrumElement::Ride] = makeElementSpec ({ 0, 2, 4, 6, 8, 10, 12, 14 }, { 0, 8 }, {}, 70, 90, 40, true);
    return t;
}

GenreTemplate buildJumpupDnB()
{
    auto t = buildDrumAndBass();
    t.name = "Jump-up DnB";
    // Moves the anchor from the inherited snare to the kick.
    t.anchorElement = DrumElement::Kick;
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 10 }, { 0, 10 }, {}, 127, 127, 45, false);
    t.elements[DrumElement::Snare] = makeElementSpec ({ 4, 12 }, { 4, 12 }, { 7, 15 }, 127, 127, 42, false);
    // Doubles the inherited open hat, which plays only on 6 and 14, to all four steps halfway
    // between the beats.
    t.elements[DrumElement::Open_Hat] = makeElementSpec ({ 2, 6, 10, 14 }, { 2, 6, 10, 14 }, {}, 82, 92, 40, false);
    return t;
}

GenreTemplate buildMandelao()
{
    auto t = buildBaileFunk();
    t.name = "Mandelao";
    t.defaultTempo = 130;
    // Drops steps 6 and 14 of the inherited kick but keeps its swing flag.
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 8, 11 }, { 0, 8 }, {}, 110, 127, 45, true);
    // Removes the row altogether, so the genre no longer knows the voice. An empty row would still
    // be found by a lookup such as the one in fillVoiceFor.
    t.elements.erase (DrumElement::Timbale);
    return t;
}

GenreTemplate buildAutomotivo()
{
    auto t = buildBaileFunk();
    t.name = "Automotivo";
    t.defaultTempo = 138;
    // Adds a low tom on every odd step. Fills still go to the inherited snare, which fillVoiceFor
    // looks for first.
    t.elements[DrumElement::Low_Tom] = makeElementSpec ({ 1, 3, 5, 7, 9, 11, 13, 15 }, { 1, 9 }, {}, 100, 115, 50, true);
    return t;
}

GenreTemplate buildPerreo()
{
    auto t = buildReggaeton();
    t.name = "Perreo";
    t.defaultTempo = 92;
    // Thins the inherited kick from four beats to the first and third, both accented.
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 8 }, { 0, 8 }, {}, 120, 127, 45, false);
    t.elements[DrumElement::Open_Hat] = makeElementSpec ({ 2, 6, 10, 14 }, { 2, 6, 10, 14 }, {}, 88, 98, 40, false);
    return t;
}

GenreTemplate buildHouse()
{
    // Tempo range, swing and all rows but the clap stay those of Tech House.
    auto t = buildTechHouse();
    t.name = "House";
    t.defaultTempo = 126;
    t.anchorElement = DrumElement::Clap;
    // Same steps as the inherited clap, two velocity steps louder: 112 and 122 instead of 110 and
    // 120.
    t.elements[DrumElement::Clap] = makeElementSpec ({ 4, 12 }, { 4, 12 }, {}, 112, 122, 45, false);
    return t;
}

GenreTemplate buildRasteirinha()
{
    auto t = buildBaileFunk();
    t.name = "Rasteirinha";
    t.defaultTempo = 98;
    // Steps 6 and 14 turn from main hits into ghosts at 60, and the inherited hit on 11 is gone.
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 8 }, { 0, 8 }, { 6, 14 }, 110, 124, 60, true);
    t.elements[DrumElement::Tambourine] = makeElementSpec (everyStep(), { 2, 6, 10, 14 }, {}, 70, 88, 38, true);
    return t;
}

GenreTemplate buildBHFunk()
{
    auto t = buildBaileFunk();
    t.name = "BH Funk";
    t.defaultTempo = 150;
    // The base recipe has no closed hat, so this adds a voice rather than replacing a row.
    t.elements[DrumElement::Closed_Hat] = makeElementSpec (everyStep(), { 2, 6, 10, 14 }, {}, 62, 90, 40, true);
    return t;
}

GenreTemplate buildModernReggaeton()
{
    auto t = buildReggaeton();
    t.name = "Modern Reggaeton";
    t.defaultTempo = 95;
    // The third beat becomes a ghost at 60 between main hits at 112, which opens a gap in the
    // middle of the bar.
    t.elements[DrumElement::Kick] = makeElementSpec ({ 0, 4, 12 }, { 0 }, { 8 }, 112, 122, 60, false);
    // Unlike the inherited shaker this one follows the swing, and it is the only row of the recipe
    // that does.
    t.elements[DrumElement::Shaker] = makeElementSpec (everyStep(), { 2, 6, 10, 14 }, {}, 64, 84, 38, true);
    return t;
}

GenreTemplate buildSgija()
{
    auto t = buildAmapiano();
    t.name = "Sgija";
    t.defaultTempo = 120;
    // Turns the conga from ghosts only into a main voice: 5 and 9 are kept but now play as main
    // steps, and 13 gives way to 2, 11 and 14.
    t.elements[DrumElement::Conga] = makeElementSpec ({ 2, 5, 9, 11, 14 }, { 2, 9 }, {}, 88, 105, 55, true);
    return t;
}

} // namespace

// Builds the whole list anew on each call and returns it by value, so a caller may change its copy
// without touching another's.
std::vector<GenreTemplate> buildAllGenreTemplates()
{
    // A new builder has to be added here as well, or its genre never reaches a caller. The list's
    // order is its own and not that of the builders above.
    return {
        buildAmapiano(),
        buildUKGarage(),
        buildBaileFunk(),
        buildTechHouse(),
        buildBassHouse(),
        buildDeepHouse(),
        buildDubstep(),
        buildDrumAndBass(),
        buildBassline(),
        buildUKBass(),
        buildReggaeton(),
        buildGuaracha(),
        buildAfrobeats(),
        buildAfroHouse(),
        buildDancePop(),
        buildTrapPop(),
        buildNeurofunk(),
        buildLiquidDnB(),
        buildJumpupDnB(),
        buildLatinTrap(),
        buildTrap(),
        buildMandelao(),
        buildAutomotivo(),
        buildPerreo(),
        buildHouse(),
        buildRasteirinha(),
        buildBHFunk(),
        buildModernReggaeton(),
        buildSgija(),
        buildGqom(),
    };
}
