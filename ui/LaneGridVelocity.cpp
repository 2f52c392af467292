// The velocity lane: the chosen lane's velocities, drawn with the mouse.
#include "LaneGrid.h"
#include "LaneGridParts.h"

#include "Palette.h"
#include "PluginProcessor.h"

#include <climits>
#include <cmath>

using namespace Palette;
using namespace lane_grid;

// Takes focusLane as an index into the visible lanes and falls back to the top lane when it lies
// outside them, so the result is empty only when no lane is visible. The caller must test for that
// before using the voice.
std::optional<DrumElement> LaneGrid::velocityVoice (const Geometry& geometry) const
{
    if (geometry.visibleLanes.empty())
        return std::nullopt;
    return geometry.visibleLanes[(size_t) (focusLane >= 0 && focusLane < geometry.laneCount() ? focusLane : 0)];
}

void LaneGrid::paintVelocityLane (juce::Graphics& g, const Geometry& geometry, const GroovePattern& pattern, const ShownState& shown) const
{
    const auto area = geometry.velocityRect();
    const auto voice = velocityVoice (geometry);
    if (area.isEmpty() || ! voice)
        return;

    const auto caption = geometry.velocityCaptionRect();
    g.setColour (sand);
    g.setFont (boldFont (11.0f));
    g.drawText ("VELOCITY", caption.withHeight (caption.getHeight() / 2), juce::Justification::bottomLeft, true);
    g.setColour (textLight);
    g.setFont (juce::Font (13.0f));
    g.drawText (displayName (*voice), caption.withTrimmedTop (caption.getHeight() / 2 + 2), juce::Justification::topLeft, true);

    g.setColour (alpha (black, 90));
    g.fillRoundedRectangle (area.expanded (2.0f, 2.0f), 4.0f);
    g.setColour (alpha (bronze, 60));
    for (const float share : { 0.25f, 0.5f, 0.75f })
        g.fillRect (area.getX(), area.getBottom() - share * area.getHeight(), area.getWidth(), 1.0f);
    g.setColour (alpha (bronze, 150));
    // The bar lines start one bar in from firstStep, so the area's left edge gets none. Each is
    // drawn one pixel left of its step's column.
    for (int step = geometry.firstStep + Geometry::stepsPerBar; step < geometry.endStep(); step += Geometry::stepsPerBar)
        g.fillRect (geometry.stepX (step) - 1.0f, area.getY(), 1.0f, area.getHeight());

    // Each step's main hit as a bar as tall as its velocity; a muted voice's dimmed.
    const auto lane = pattern.hits.find (*voice);
    if (lane == pattern.hits.end())
        return;
    const bool muted = shown.muted[(size_t) toIndex (*voice)];
    const float width = juce::jmax (2.0f, geometry.stepWidth * 0.55f);
    g.setColour (muted ? alpha (sand, 120) : voiceColour (toIndex (*voice)));
    for (const auto& hit : lane->second)
    {
        // The hit's place counted in steps from the pattern's start, the numbering firstStep and
        // stepX use: bar 2, step 3 is 2 * 16 + 3 = 35.
        const int s = hit.bar * stepsPerBar + hit.step;
        if (hit.flamIndex != 0 || ! geometry.shows (s))
            continue;
        // At least 2 pixels, so that soft hits stay visible: in an area 60 pixels high, velocity
        // 127 fills all 60 while velocity 1 would get 0.47.
        const float height = juce::jmax (2.0f, area.getHeight() * (float) juce::jlimit (1, 127, (int) hit.velocity) / 127.0f);
        const float x = geometry.stepX (s) + (geometry.stepWidth - width) / 2;
        g.fillRect (x, area.getBottom() - height, width, height);
    }
}

void LaneGrid::drawVelocities (juce::Point<float> from, juce::Point<float> to)
{
    const auto geometry = currentGeometry();
    const auto area = geometry.velocityRect();
    // The test is written as a negated comparison so that a width of NaN is turned away along with
    // zero; stepOf divides by it.
    if (area.isEmpty() || geometry.stepCount <= 0 || ! (geometry.stepWidth > 0.0f))
        return;

    // Every step whose middle the stroke passed since the last point, at the height the stroke
    // had there, so a fast sweep draws a ramp with no gaps.
    const auto stepOf = [&] (float x)
    { return juce::jlimit (geometry.firstStep, geometry.endStep() - 1, geometry.firstStep + (int) std::floor ((x - Geometry::stepsLeft) / geometry.stepWidth)); };
    const int first = juce::jmin (stepOf (from.x), stepOf (to.x)), last = juce::jmax (stepOf (from.x), stepOf (to.x));
    const auto pattern = processor->copyCurrentPattern();
    int changedSteps = 0, lastVelocity = 0;
    for (int s = first; s <= last; ++s)
    {
        const int current = velocityOnStep (pattern, press.voice, s / stepsPerBar, s % stepsPerBar);
        // Drawing changes hits but adds none. velocityOnStep gives at least 1 for a hit, so 0 can
        // only mean an empty step.
        if (current == 0)
            continue;
        const float middle = geometry.stepX (s) + geometry.stepWidth / 2;
        // How far along the stroke the step's middle lies. From (100, 10) to (200, 50), a middle
        // at x 125 gives 0.25 and so a height of 20. A nearly vertical stroke would divide by
        // almost nothing, so there the newest point's height counts.
        const float along = std::abs (to.x - from.x) < 0.5f ? 1.0f : juce::jlimit (0.0f, 1.0f, (middle - from.x) / (to.x - from.x));
        const float y = from.y + (to.y - from.y) * along;
        // The area's bottom stands for 0 and its top for 127: 15 pixels up in an area of 60 gives
        // 31.75, rounded to 32. The lower limit of 1 keeps a stroke along the bottom from reaching
        // 0.
        const int velocity = juce::jlimit (1, 127, juce::roundToInt ((area.getBottom() - y) / area.getHeight() * 127.0f));
        if (velocity != current)
        {
            processor->setStepVelocity (press.voice, s / stepsPerBar, s % stepsPerBar, velocity, press.stroke);
            ++changedSteps;
            lastVelocity = velocity;
        }
    }
    // One report for the whole piece of stroke. The loop runs from left to right, so the velocity
    // named is that of the rightmost step changed, whichever way the mouse went.
    if (changedSteps > 0)
    {
        report (displayName (press.voice) + " velocity " + juce::String (lastVelocity));
        changed();
    }
}
