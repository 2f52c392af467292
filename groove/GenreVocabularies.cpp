/*
 * Builds a fixed table from genre name to the figures and fills that genre may draw from, and
 * looks names up in it. The lists are assembled by buildVocabularies, which joins shared groups
 * with a few rows of a genre's own; vocabularyFor runs it once, on its first call, and hands out
 * references into the result. Steps count from 0 to 15, four to a beat, so beats 1 to 4 fall on 0,
 * 4, 8 and 12. Within a row a step stands in just one of the lists: certain, ghost or roll.
 */
#include "GrooveVocabulary.h"

#include <unordered_map>

// The players' alternatives per style. Rows: voice, replaces the recipe's bar, steps, ghost
// steps, rolls. Backbones (four-on-the-floor, the dembow's 3-3-2, the half-time snare on beat 3)
// are never taken away: a figure on a backbone voice only adds around its certain steps.
namespace
{
using E = DrumElement;
using Figures = std::vector<Figure>;
using Fills = std::vector<FillShape>;

// Appends the parts in the order given and removes no duplicates, so a row present in two parts
// would be listed twice. The elements of an initializer_list are const, so everything is copied
// rather than moved; that happens only while the table is built.
template <typename Item>
std::vector<Item> join (std::initializer_list<std::vector<Item>> parts)
{
    std::vector<Item> all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

// Fills shared between styles.
const FillShape snareRun { { { 12, E::Snare }, { 13, E::Snare }, { 14, E::Snare }, { 15, E::Snare } } };
// Fill shapes name each step at most once and end on step 15, so they lead into the next bar. This
// one leaves step 13 empty.
const FillShape snareThirtySeconds { { { 12, E::Snare }, { 14, E::Snare, 2 }, { 15, E::Snare, 2 } } };
// Starts on beat 3 (step 8), so it takes half the bar; styles whose snare holds beat 3 leave it
// out of their lists.
const FillShape snareHalfBar { { { 8, E::Snare }, { 10, E::Snare }, { 12, E::Snare }, { 13, E::Snare }, { 14, E::Snare }, { 15, E::Snare, 2 } } };
const FillShape tomsDown { { { 12, E::High_Tom }, { 13, E::High_Tom }, { 14, E::Mid_Tom }, { 15, E::Low_Tom } } };
const FillShape tomsAndSnare { { { 10, E::Snare }, { 11, E::High_Tom }, { 12, E::Mid_Tom }, { 13, E::Mid_Tom }, { 14, E::Low_Tom }, { 15, E::Snare } } };
const FillShape kickSnareTrade { { { 12, E::Kick }, { 13, E::Snare }, { 14, E::Kick }, { 15, E::Snare } } };
// Eighths at 8 and 10, then sixteenths from 12 to 15: the hits get closer together towards the bar
// line.
const FillShape clapBuild { { { 8, E::Clap }, { 10, E::Clap }, { 12, E::Clap }, { 13, E::Clap }, { 14, E::Clap }, { 15, E::Clap } } };
const FillShape clapStutter { { { 13, E::Clap }, { 14, E::Clap }, { 15, E::Clap, 2 } } };
const FillShape hatLift { { { 12, E::Closed_Hat, 2 }, { 13, E::Closed_Hat, 2 }, { 14, E::Open_Hat }, { 15, E::Snare } } };
const FillShape trapRoll { { { 12, E::Snare }, { 13, E::Snare, 2 }, { 14, E::Snare, 3 }, { 15, E::Snare, 2 } } };
const FillShape trapTriplets { { { 12, E::Closed_Hat, 3 }, { 13, E::Closed_Hat, 3 }, { 14, E::Snare }, { 15, E::Snare, 2 } } };
const FillShape rimRun { { { 12, E::Rim }, { 13, E::Rim }, { 14, E::Rim, 2 }, { 15, E::Rim } } };
const FillShape timbaleRun { { { 12, E::Timbale }, { 13, E::Timbale }, { 14, E::Timbale, 2 }, { 15, E::Timbale } } };
const FillShape congaRun { { { 10, E::Conga }, { 12, E::Conga }, { 13, E::Conga }, { 14, E::Conga }, { 15, E::Conga, 2 } } };
// Starts on 13 rather than 12 because the log drum stays off the beats, in fills as in figures.
const FillShape logDrumRun { { { 13, E::Log_Drum }, { 14, E::Log_Drum }, { 15, E::Log_Drum, 2 } } };
const FillShape tomBounce { { { 11, E::Low_Tom }, { 12, E::Mid_Tom }, { 14, E::Low_Tom }, { 15, E::Mid_Tom, 2 } } };

// Four-on-the-floor house and its relatives: the kick stays on every beat.
const Figures houseKick {
    { E::Kick, false, {}, { 15 } },
    { E::Kick, false, {}, { 7 } },
    { E::Kick, false, {}, { 14 } },
    { E::Kick, false, {}, { 10, 15 } },
};
// The clap rows hold ghosts only and keep the recipe's bar, so the backbeat can't be lost by
// drawing one. The last row layers a snare on beat 4 (step 12) instead.
const Figures houseClap {
    { E::Clap, false, {}, { 15 } },
    { E::Clap, false, {}, { 7 } },
    { E::Clap, false, {}, { 11, 14 } },
    { E::Snare, false, { 12 }, { 15 } },
};
// Rows of one voice are alternatives to each other. These replace the recipe's bar, so each has to
// be a complete part by itself. The offbeat eighths are 2 + 4n, giving 2, 6, 10 and 14.
const Figures houseHats {
    { E::Closed_Hat, true, { 2, 6, 10, 14 } },
    { E::Closed_Hat, true, { 0, 2, 4, 6, 8, 10, 12, 14 }, { 3, 11 } },
    { E::Closed_Hat, true, { 2, 3, 6, 7, 10, 11, 14, 15 } },
    { E::Closed_Hat, true, { 0, 2, 3, 4, 6, 8, 10, 11, 12, 14 }, { 7, 15 } },
    { E::Open_Hat, true, { 2, 6, 10, 14 } },
    { E::Open_Hat, true, { 6, 14 } },
    { E::Open_Hat, true, { 2, 10 }, { 15 } },
    { E::Open_Hat, true, { 14 } },
};
// Shaker and conga rows stand in for the recipe's part, while rim, tambourine and cowbell rows are
// laid over it. The first shaker row touches every step except 0, 4, 8 and 12, which leaves the
// beats to the kick.
const Figures housePerc {
    { E::Shaker, true, { 2, 6, 10, 14 }, { 1, 3, 5, 7, 9, 11, 13, 15 } },
    { E::Shaker, true, { 0, 2, 4, 6, 8, 10, 12, 14 }, { 3, 7, 11, 15 } },
    { E::Conga, true, { 3, 6, 10 }, { 13 } },
    { E::Conga, true, { 5, 9, 13 }, { 2, 15 } },
    { E::Conga, true, { 2, 7, 11, 14 } },
    { E::Rim, false, { 3, 10 } },
    { E::Rim, false, { 7, 15 }, { 13 } },
    { E::Tambourine, false, { 4, 12 }, { 14 } },
    { E::Cowbell, false, { 14 }, { 6 } },
};
// The list holds copies of the shapes, so these have to be defined further up: constants in one
// file are constructed from top to bottom.
const Fills houseFills { snareRun, clapBuild, clapStutter, tomsDown, hatLift, snareHalfBar };

// Two-step and the UK's broken beats: the kick skips, the snare stays on 2 and 4.
const Figures twoStepKick {
    { E::Kick, true, { 0, 10 }, { 7 } },
    { E::Kick, true, { 0, 10 }, { 13 } },
    { E::Kick, true, { 0, 3, 10 } },
    { E::Kick, true, { 0, 9 }, { 14 } },
    { E::Kick, true, { 0, 7, 10 } },
};
// A replacing row with no certain steps, like the first rim row, leaves that voice nothing but
// ghosts. The first two closed-hat rows use the same twelve steps with certain and ghost swapped,
// which moves the weight from the offbeats to the sixteenths between. The snare row must stay
// additive, or steps 4 and 12 would go.
const Figures twoStepTop {
    { E::Rim, true, {}, { 7, 15 } },
    { E::Rim, true, { 10 }, { 3, 14 } },
    { E::Rim, true, {}, { 2, 7, 11, 15 } },
    { E::Snare, false, {}, { 7, 15 } },
    { E::Closed_Hat, true, { 2, 6, 10, 14 }, { 1, 3, 5, 7, 9, 11, 13, 15 } },
    { E::Closed_Hat, true, { 1, 3, 5, 7, 9, 11, 13, 15 }, { 2, 6, 10, 14 } },
    { E::Closed_Hat, true, { 2, 3, 6, 7, 10, 11, 14, 15 } },
    { E::Open_Hat, true, { 6, 14 } },
    { E::Open_Hat, true, { 2, 10 } },
    { E::Open_Hat, true, { 14 }, { 6 } },
    { E::Tambourine, true, { 2, 6, 10, 14 }, { 3, 7, 11, 15 } },
    { E::Tambourine, true, { 4, 12 }, { 2, 6, 10, 14 } },
    { E::Shaker, true, { 2, 6, 10, 14 }, { 0, 4, 8, 12 } },
};
// Every shape here starts on step 12, so the snare on beat 2 and the kick at 10 are over before a
// fill begins.
const Fills twoStepFills { snareRun, rimRun, snareThirtySeconds, tomsDown, kickSnareTrade };

// Drum & bass: the two-step kick moves, the snare stays on 2 and 4 with ghosts around it.
const Figures dnbKick {
    { E::Kick, true, { 0, 10 } },
    { E::Kick, true, { 0, 7, 10 } },
    { E::Kick, true, { 0, 10, 11 } },
    { E::Kick, true, { 0, 2, 10 } },
    { E::Kick, true, { 0, 6, 10 }, { 15 } },
    { E::Kick, true, { 0, 8, 10 } },
};
// Snare ghosts avoid 4 and 12, where the backbeat sits, and those rows never replace the bar.
// Hats, ride and shaker do replace theirs, since they carry no backbone.
const Figures dnbTop {
    { E::Snare, false, {}, { 7, 9 } },
    { E::Snare, false, {}, { 14, 15 } },
    { E::Snare, false, {}, { 3, 11 } },
    { E::Snare, false, {}, { 6, 10, 15 } },
    { E::Closed_Hat, true, { 0, 2, 4, 6, 8, 10, 12, 14 } },
    { E::Closed_Hat, true, { 2, 6, 10, 14 }, { 0, 4, 8, 12 } },
    { E::Closed_Hat, true, { 0, 2, 3, 4, 6, 8, 10, 11, 12, 14 } },
    { E::Open_Hat, true, { 6, 14 } },
    { E::Open_Hat, true, { 2, 10 } },
    { E::Open_Hat, true, { 14 } },
    { E::Ride, true, { 0, 2, 4, 6, 8, 10, 12, 14 }, { 3, 11 } },
    { E::Shaker, true, { 2, 6, 10, 14 }, { 0, 4, 8, 12 } },
};
// Lengths vary here: snareHalfBar enters at 8 and tomsAndSnare at 10, the others at 12.
const Fills dnbFills { snareRun, snareThirtySeconds, snareHalfBar, tomsAndSnare, kickSnareTrade, tomsDown };

// Trap and the half-time styles: the snare (or clap) holds beat 3; kicks, hat rolls and
// triplets move around it.
const Figures trapKick {
    { E::Kick, true, { 0, 7, 10 } },
    { E::Kick, true, { 0, 3, 10 } },
    { E::Kick, true, { 0, 6, 11 } },
    { E::Kick, true, { 0, 10, 11 } },
    { E::Kick, true, { 0, 7, 9, 14 } },
    { E::Kick, true, { 0, 3, 6, 10 } },
};
// Where a roll begins on a step, that step is missing from the certain list, so the two don't
// compete for it: the row with a roll at 14 lists its eighths only up to 12. The snare rows add
// ghosts after step 8 and leave beat 3 itself alone.
const Figures trapTop {
    { E::Snare, false, {}, { 14 } },
    { E::Snare, false, {}, { 15 } },
    { E::Snare, false, {}, { 11, 14 } },
    { E::Closed_Hat, true, { 0, 2, 4, 6, 8, 10, 12, 14 } },
    { E::Closed_Hat, true, { 0, 2, 4, 6, 8, 10, 12 }, {}, { { 14, 4, 2 } } },
    { E::Closed_Hat, true, { 0, 2, 4, 8, 10, 12 }, {}, { { 6, 3, 2 }, { 14, 2, 1 }, { 15, 2, 1 } } },
    { E::Closed_Hat, true, { 0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12 }, {}, { { 6, 2, 1 }, { 7, 2, 1 }, { 13, 3, 1 }, { 14, 2, 1 }, { 15, 2, 1 } } },
    { E::Closed_Hat, true, { 0, 4, 8, 12 }, {}, { { 2, 3, 2 }, { 10, 3, 2 } } },
    { E::Closed_Hat, true, { 0, 2, 4, 6, 8, 9, 10, 12 }, {}, { { 13, 3, 1 }, { 14, 6, 2 } } },
    { E::Open_Hat, true, { 14 } },
    { E::Open_Hat, true, { 6 } },
};
// All of these begin at 12, after the snare on beat 3 has sounded.
const Fills trapFills { trapRoll, trapTriplets, snareThirtySeconds, kickSnareTrade };

// Kick, snare and tops share one list because a single genre uses it. Kick rows replace the bar,
// so each has to bring step 0 itself; a new row without it would lose the downbeat.
const Figures dubstepFigures {
    { E::Kick, true, { 0 }, { 10 } },
    { E::Kick, true, { 0, 10 } },
    { E::Kick, true, { 0, 3 }, { 10 } },
    { E::Kick, true, { 0, 11, 14 } },
    { E::Kick, true, { 0 }, { 6, 14 } },
    { E::Snare, false, {}, { 14 } },
    { E::Snare, false, {}, { 15 } },
    { E::Closed_Hat, true, { 2, 6, 10, 14 } },
    { E::Closed_Hat, true, { 0, 2, 4, 6, 8, 10, 12, 14 } },
    { E::Closed_Hat, true, { 0, 4, 8, 12 }, {}, { { 2, 3, 2 }, { 10, 3, 2 } } },
    { E::Closed_Hat, true, { 2, 6, 10 }, {}, { { 14, 4, 2 } } },
    { E::Open_Hat, true, { 6, 14 } },
    { E::Open_Hat, true, { 14 } },
    { E::Shaker, true, { 2, 6, 10, 14 }, { 3, 7, 11, 15 } },
};
// As with trap, no shape starts before step 12, which keeps beat 3 free.
const Fills dubstepFills { snareThirtySeconds, trapRoll, tomsDown, kickSnareTrade, snareRun };

// Dembow: the kick on every beat and the 3-3-2 of the snare stay; rims, hats and timbales talk.
const Figures dembow {
    { E::Snare, false, {}, { 9 } },
    { E::Snare, false, {}, { 15 } },
    { E::Snare, false, {}, { 1, 9 } },
    { E::Rim, true, { 3, 6, 11, 14 }, { 1, 9 } },
    { E::Rim, true, { 3, 6, 11, 14 }, { 7, 15 } },
    { E::Rim, true, { 3, 6, 10, 11, 14 } },
    { E::Closed_Hat, true, { 0, 2, 4, 6, 8, 10, 12, 14 } },
    { E::Closed_Hat, true, { 2, 6, 10, 14 } },
    { E::Closed_Hat, true, { 0, 2, 3, 4, 6, 8, 10, 11, 12, 14 } },
    { E::Shaker, true, { 0, 2, 4, 6, 8, 10, 12, 14 }, { 3, 7, 11, 15 } },
    { E::Shaker, true, { 2, 6, 10, 14 }, { 0, 4, 8, 12 } },
    { E::Timbale, false, { 14 }, { 15 } },
    { E::Timbale, false, { 7 }, { 15 } },
    { E::Open_Hat, false, { 14 } },
};
// Starting at 12 leaves the first three snares of the dembow, at 3, 6 and 11, in front of the
// fill.
const Fills dembowFills { timbaleRun, snareRun, rimRun, tomsDown };

// Funk carioca: the tamborzão's kick keeps beats 1 and 3; its pickups and the timbales move.
const Figures tamborzao {
    { E::Kick, true, { 0, 3, 6, 8, 11, 14 } },
    { E::Kick, true, { 0, 6, 8, 10, 14 } },
    { E::Kick, true, { 0, 3, 8, 11 } },
    { E::Kick, true, { 0, 6, 8, 11 }, { 15 } },
    { E::Kick, true, { 0, 6, 8, 13 } },
    { E::Clap, false, {}, { 7 } },
    { E::Clap, false, {}, { 15 } },
    { E::Timbale, true, { 10 }, { 2, 5, 9, 13, 15 } },
    { E::Timbale, true, { 2, 10 }, { 6, 14 } },
    { E::Timbale, true, { 7, 10, 15 } },
    { E::Low_Tom, true, { 3, 11 }, { 7 } },
    { E::Low_Tom, true, { 1, 5, 9, 13 }, { 15 } },
    { E::Shaker, true, { 2, 6, 10, 14 }, { 1, 3, 5, 7, 9, 11, 13, 15 } },
    { E::Closed_Hat, true, { 0, 2, 4, 6, 8, 10, 12, 14 } },
    { E::Tambourine, true, { 2, 6, 10, 14 }, { 0, 4, 8, 12 } },
};
// The earliest entry is tomBounce at 11, so the kick on beat 3 (step 8) stays ahead of every fill.
const Fills funkFills { timbaleRun, tomBounce, clapStutter, kickSnareTrade, tomsDown };

// Amapiano and sgija: the log drum leads; shakers, rims and congas answer it. The kick keeps to
// the beats, where the log drum never plays.
const Figures amapiano {
    { E::Log_Drum, true, { 7, 11, 15 } },
    { E::Log_Drum, true, { 3, 7, 10, 14 } },
    { E::Log_Drum, true, { 6, 11, 14 } },
    { E::Log_Drum, true, { 2, 7, 11 }, {}, { { 15, 2, 1 } } },
    { E::Log_Drum, true, { 3, 7, 11 }, { 15 } },
    { E::Log_Drum, true, { 7, 10 }, { 13 }, { { 14, 2, 1 } } },
    { E::Rim, true, { 3, 7, 11, 15 } },
    { E::Rim, true, { 3, 6, 11, 14 } },
    { E::Rim, true, { 2, 7, 10, 15 } },
    { E::Shaker, true, { 2, 6, 10, 14 }, { 0, 1, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15 } },
    { E::Shaker, true, { 0, 2, 3, 4, 6, 8, 10, 11, 12, 14 } },
    { E::Shaker, true, {}, {}, { { 0, 3, 2 }, { 4, 3, 2 }, { 8, 3, 2 }, { 12, 3, 2 } } },
    { E::Conga, true, { 5, 9, 13 } },
    { E::Conga, true, { 2, 6, 9, 14 } },
    { E::Open_Hat, true, { 6, 14 } },
    { E::Open_Hat, true, { 2, 6, 10, 14 } },
    { E::Clap, false, {}, { 15 } },
};
// The fills use voices that lead or answer in the figures, plus a plain snare run; congaRun is the
// longest, from step 10.
const Fills amapianoFills { logDrumRun, rimRun, congaRun, snareRun };

// Afro house and afrobeats: hand drums call and answer, the shaker carries the swing.
const Figures afro {
    { E::Conga, true, { 1, 2, 5, 7, 9, 10, 13, 15 } },
    { E::Conga, true, { 2, 5, 7, 10, 13 }, { 15 } },
    { E::Conga, true, { 3, 6, 9, 11, 14 } },
    { E::Conga, true, { 1, 4, 7, 10, 13 } },
    { E::Rim, true, { 6, 14 } },
    { E::Rim, true, { 3, 6, 10, 14 } },
    { E::Rim, true, { 3, 7, 11 }, { 14 } },
    { E::Shaker, true, { 1, 3, 5, 7, 9, 11, 13, 15 }, { 0, 2, 4, 6, 8, 10, 12, 14 } },
    { E::Shaker, true, { 2, 6, 10, 14 }, { 0, 3, 4, 7, 8, 11, 12, 15 } },
    { E::Closed_Hat, true, { 2, 6, 10, 14 } },
    { E::Closed_Hat, true, { 0, 2, 4, 6, 8, 10, 12, 14 }, { 7, 15 } },
    { E::Perc_1, false, { 7, 15 } },
    { E::Cowbell, false, { 2, 10 } },
};
// Kept apart from afro because these rows replace the kick's bar. Afro House joins afro with
// houseKick instead, whose rows only add ghosts and so leave the kick on every beat.
const Figures afrobeatsKick {
    { E::Kick, true, { 0, 6, 10 } },
    { E::Kick, true, { 0, 3, 6, 10 } },
    { E::Kick, true, { 0, 6, 8, 10 } },
    { E::Kick, true, { 0, 7, 10 }, { 14 } },
};
const Fills afroFills { congaRun, tomBounce, rimRun, tomsDown };

// Gqom: the broken kick keeps its first beat; toms and cowbell answer.
const Figures gqom {
    { E::Kick, true, { 0, 3, 6, 10 } },
    { E::Kick, true, { 0, 3, 6, 10, 13 } },
    { E::Kick, true, { 0, 3, 7, 10 } },
    { E::Kick, true, { 0, 6, 10 }, { 14 } },
    { E::Low_Tom, true, { 2, 7, 11, 14 } },
    { E::Low_Tom, true, { 2, 6, 11 }, { 15 } },
    { E::Low_Tom, true, { 3, 7, 10, 14 } },
    { E::Cowbell, true, { 3, 9, 13 } },
    { E::Cowbell, true, { 2, 9, 11 } },
    { E::Shaker, true, { 2, 6, 10, 14 }, { 1, 3, 5, 7, 9, 11, 13, 15 } },
    { E::Clap, false, {}, { 15 } },
};
// Three shapes stay on toms and claps, voices the figures also use; only snareRun brings in
// another.
const Fills gqomFills { tomBounce, tomsDown, clapStutter, snareRun };

// Guaracha: four on the floor under tribal toms and cowbell.
const Figures guaracha {
    { E::Low_Tom, true, { 3, 11 }, { 14 } },
    { E::Low_Tom, true, { 3, 7, 11 } },
    { E::Mid_Tom, true, { 6, 7, 14, 15 } },
    { E::Mid_Tom, true, { 5, 6, 13, 14 } },
    { E::Mid_Tom, true, { 6, 14 }, { 7, 15 } },
    { E::Cowbell, true, { 2, 6, 10, 14 } },
    { E::Cowbell, true, { 2, 5, 10, 13 } },
    { E::Cowbell, true, { 2, 6, 10, 11, 14 } },
    { E::Open_Hat, true, { 2, 6, 10, 14 } },
    { E::Open_Hat, true, { 2, 10 } },
    { E::Timbale, false, { 15 } },
    { E::Kick, false, {}, { 15 } },
};
// clapBuild begins at step 8 and spans half the bar; the rest start at 11 or 12.
const Fills guarachaFills { tomsDown, tomBounce, timbaleRun, clapBuild };

// Dance-pop: a steady floor, claps and hats that open up.
const Figures dancePop {
    { E::Closed_Hat, true, { 2, 6, 10, 14 } },
    { E::Closed_Hat, true, { 0, 2, 4, 6, 8, 10, 12, 14 } },
    { E::Closed_Hat, true, { 0, 2, 3, 4, 6, 8, 10, 11, 12, 14 } },
    { E::Open_Hat, true, { 14 } },
    { E::Open_Hat, true, { 6, 14 } },
    { E::Open_Hat, true, { 2, 6, 10, 14 } },
    { E::Clap, false, {}, { 15 } },
    { E::Snare, false, { 4, 12 } },
    { E::Tambourine, false, { 2, 6, 10, 14 } },
    { E::Kick, false, {}, { 14 } },
};

// Each entry takes figures first, then fills, and owns its copies, so genres that share a list
// don't share storage. Assigning through operator[] means a repeated name would silently replace
// the earlier entry.
std::unordered_map<std::string, GenreVocabulary> buildVocabularies()
{
    // Joined once up front because several genres take the result as it is or extend it.
    const auto house = join<Figure> ({ houseKick, houseClap, houseHats, housePerc });
    const auto dnb = join<Figure> ({ dnbKick, dnbTop });
    const auto trap = join<Figure> ({ trapKick, trapTop });

    std::unordered_map<std::string, GenreVocabulary> v;
    v["Amapiano"] = { amapiano, amapianoFills };
    // The extra rows add choices and remove none: two more conga rows beside amapiano's two make
    // four.
    v["Sgija"] = { join<Figure> ({ amapiano, { { E::Conga, true, { 2, 5, 9, 11, 14 } }, { E::Conga, true, { 2, 5, 7, 9, 13 }, { 15 } } } }), amapianoFills };
    v["UK Garage"] = { join<Figure> ({ twoStepKick, twoStepTop }), twoStepFills };
    v["Tech House"] = { house, houseFills };
    v["House"] = { house, houseFills };
    v["Deep House"] = { house, houseFills };
    // Both kick rows are ghosts that keep the recipe's bar, so the four-on-the-floor survives.
    v["Bass House"] = { join<Figure> ({ house, { { E::Kick, false, {}, { 3, 10 } }, { E::Kick, false, {}, { 11, 15 } } } }), houseFills };
    // join takes vectors, so even a single extra row or fill needs its own outer braces.
    v["Bassline"] = { join<Figure> ({ house, { { E::Snare, false, {}, { 7, 15 } } } }), join<FillShape> ({ houseFills, { snareThirtySeconds } }) };
    // These rim rows replace the bar, unlike the ones in housePerc, which add to it.
    v["UK Bass"] = { join<Figure> ({ house, { { E::Rim, true, {}, { 7, 15 } }, { E::Rim, true, { 10 }, { 3, 14 } } } }), join<FillShape> ({ houseFills, { rimRun } }) };
    v["Dubstep"] = { dubstepFigures, dubstepFills };
    v["Drum & Bass"] = { dnb, dnbFills };
    // Both rim rows use odd steps only, so they never land on the snare at 4 or 12.
    v["Neurofunk"] = { join<Figure> ({ dnb, { { E::Rim, true, { 1, 5, 9, 13 }, { 3, 11 } }, { E::Rim, true, { 3, 7, 11, 15 } } } }), dnbFills };
    v["Liquid DnB"] = { join<Figure> ({ dnb, { { E::Ride, true, { 0, 4, 8, 12 }, { 2, 6, 10, 14 } }, { E::Shaker, true, { 0, 2, 4, 6, 8, 10, 12, 14 }, { 3, 11 } } } }), dnbFills };
    v["Jump-up DnB"] = { dnb, dnbFills };
    // 3-3-2 from step 0 gives 0, 3 and 6, and from step 8 gives 8, 11 and 14. The rim rows all
    // include 3, 6, 11 and 14, and the snare rows only add ghosts, so no choice breaks the
    // pattern.
    v["Reggaeton"] = { dembow, dembowFills };
    // This open-hat row replaces the bar, where the one in dembow adds step 14 to it.
    v["Perreo"] = { join<Figure> ({ dembow, { { E::Kick, false, {}, { 4, 12 } }, { E::Open_Hat, true, { 6, 14 } } } }), dembowFills };
    v["Modern Reggaeton"] = { join<Figure> ({ dembow, { { E::Kick, false, {}, { 8, 14 } }, { E::Kick, false, {}, { 10 } } } }), dembowFills };
    // The tamborzao kick rows replace the bar, so each one carries steps 0 and 8 itself to keep
    // beats 1 and 3.
    v["Baile Funk"] = { tamborzao, funkFills };
    v["Mandelao"] = { tamborzao, funkFills };
    // The first row puts the low tom on all eight odd steps; the second turns 3 and 11 into ghosts
    // and drops 15.
    v["Automotivo"] = { join<Figure> ({ tamborzao, { { E::Low_Tom, true, { 1, 3, 5, 7, 9, 11, 13, 15 } }, { E::Low_Tom, true, { 1, 5, 7, 9, 13 }, { 3, 11 } } } }), funkFills };
    v["Rasteirinha"] = { tamborzao, funkFills };
    v["BH Funk"] = { tamborzao, funkFills };
    v["Guaracha"] = { guaracha, guarachaFills };
    v["Afrobeats"] = { join<Figure> ({ afro, afrobeatsKick }), afroFills };
    v["Afro House"] = { join<Figure> ({ afro, houseKick }), afroFills };
    v["Dance-Pop"] = { dancePop, houseFills };
    v["Trap-Pop"] = { trap, trapFills };
    // Dembow accents are laid over the trap beat: the rows are additive, so the snare on beat 3
    // remains.
    v["Latin Trap"] = { join<Figure> ({ trap, { { E::Snare, false, { 3, 11 }, { 14 } }, { E::Rim, false, { 3, 6, 11, 14 } } } }), join<FillShape> ({ trapFills, { timbaleRun } }) };
    v["Trap"] = { trap, trapFills };
    v["Gqom"] = { gqom, gqomFills };
    return v;
}
} // namespace

// Names must match a key exactly, including case and spaces; an unknown one gets the empty
// vocabulary, not an error. Both results are function statics, so the reference stays valid until
// the program shuts down. The first call has to come after this file's constants are constructed,
// because the table is copied from them.
const GenreVocabulary& vocabularyFor (const std::string& genreName)
{
    static const auto vocabularies = buildVocabularies();
    static const GenreVocabulary none;
    const auto found = vocabularies.find (genreName);
    return found != vocabularies.end() ? found->second : none;
}
