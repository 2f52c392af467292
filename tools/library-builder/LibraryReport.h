#pragma once

#include "DrumSynth.h"

#include <juce_graphics/juce_graphics.h>

#include <ostream>
#include <vector>

// A table per kit and folder of what the default library measures: peak, true peak, loudness,
// decay to -40 dB and spectral centroid, then how far apart the kits and variations sound, and how
// each kind of sound compares with recordings of it.
void printLibraryReport (const std::vector<drumlib::SoundFolder>& library, double synthesisSeconds, std::ostream& out);

// A grid of spectrograms, one kit a row and one folder a column, of each folder's first sound.
juce::Image drawLibrarySpectrogram (const std::vector<drumlib::SoundFolder>& library);
