#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's embedded images, drawn from code: two 128-frame knob filmstrips (frame 0 at the
// minimum, the pointer turning through 1.2 pi .. 2.8 pi), the header logo and its small version,
// and the app icon.
namespace artwork
{
constexpr int filmstripFrames = 128;

juce::Image drawKnobFilmstrip (int frameSize);
juce::Image drawLogo (int width, int height);
juce::Image drawIcon (int size);

// Writes knob_large.png (300), knob_small.png (180), karvo-logo.png (1343 x 248),
// karvo-logo-120.png (650 x 120) and icon.png (256) into folder. Same bytes on every run.
bool writeAll (const juce::File& folder);
} // namespace artwork
