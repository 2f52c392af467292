// Where the grid's parts sit: the lanes and their headers' controls, the steps in view and the
// velocity lane.
#include "LaneGrid.h"
#include "LaneGridParts.h"

#include <climits>
#include <cmath>

using namespace lane_grid;

LaneGrid::Geometry LaneGrid::Geometry::of (const GroovePattern& pattern, float w, float h, int firstBar, int shownBars)
{
    Geometry geometry;
    geometry.width = w;
    geometry.height = h;

    const float contentWidth = juce::jmax (0.0f, w - 2 * margin);
    const float contentHeight = juce::jmax (0.0f, h - 2 * margin);
    const float header = juce::jmin (contentHeight, headerHeight);
    geometry.lanesTop = margin + header;
    geometry.lanesHeight = contentHeight - header;

    // The velocity lane takes its room from the lanes' when they keep enough.
    if (geometry.lanesHeight - (velocityLaneHeight + velocityGap) >= minLanesHeightBesideVelocity)
    {
        geometry.lanesHeight -= velocityLaneHeight + velocityGap;
        geometry.velocityHeight = velocityLaneHeight;
    }

    // A voice with an empty list still gets its lane: it shows that the genre has the voice.
    for (int i = 0; i < numDrumElements; ++i)
        if (pattern.hits.count (toElement (i)) != 0)
            geometry.visibleLanes.push_back (toElement (i));

    // Lanes stop at a comfortable height; a grid taller than the default one raises that height
    // with it, so that its lanes fill it as much as they fill the default grid.
    const float tallest = maxLaneHeight * juce::jmax (1.0f, geometry.lanesHeight / defaultLanesHeight);
    if (! geometry.visibleLanes.empty())
        geometry.laneHeight = juce::jmin (geometry.lanesHeight / (float) geometry.visibleLanes.size(), tallest);

    const int bars = juce::jlimit (1, INT_MAX / stepsPerBar, pattern.bars);
    geometry.stepCount = bars * stepsPerBar;
    const int inView = shownBars > 0 ? juce::jlimit (1, bars, shownBars) : bars;
    geometry.firstStep = juce::jlimit (0, bars - inView, firstBar) * stepsPerBar;
    geometry.shownSteps = inView * stepsPerBar;
    geometry.stepsRight = margin + contentWidth;
    geometry.stepWidth = juce::jmax (0.0f, geometry.stepsRight - stepsLeft) / (float) geometry.shownSteps;
    return geometry;
}

juce::Rectangle<float> LaneGrid::Geometry::velocityRect() const noexcept
{
    if (! (velocityHeight > 0.0f) || visibleLanes.empty())
        return {};
    // Right under the last lane, which may end above the lanes' room.
    return { stepsLeft, laneTop (laneCount()) + velocityGap, juce::jmax (0.0f, stepsRight - stepsLeft), velocityHeight };
}

juce::Rectangle<float> LaneGrid::Geometry::velocityCaptionRect() const noexcept
{
    const auto lane = velocityRect();
    return lane.isEmpty() ? juce::Rectangle<float>() : juce::Rectangle<float> (margin + 6.0f, lane.getY(), stepsLeft - margin - 18.0f, lane.getHeight());
}

int LaneGrid::Geometry::laneAt (float y) const noexcept
{
    // A grid too low for any lane height has no lane to hit (and nothing to divide by).
    if (visibleLanes.empty() || ! (laneHeight > 0.0f))
        return -1;

    const double index = std::floor (((double) y - lanesTop) / laneHeight);
    if (! (index >= 0.0 && index < (double) visibleLanes.size()))
        return -1;

    return (int) index;
}

juce::Rectangle<float> LaneGrid::Geometry::muteRect (int lane) const noexcept
{
    if (lane < 0 || lane >= laneCount())
        return {};

    return { muteLeft, laneTop (lane) + (laneHeight - muteSize) / 2, muteSize, muteSize };
}

juce::Rectangle<float> LaneGrid::Geometry::loadRect (int lane) const noexcept
{
    if (lane < 0 || lane >= laneCount())
        return {};

    return { loadLeft, laneTop (lane) + (laneHeight - loadHeight) / 2, loadWidth, loadHeight };
}

juce::Rectangle<float> LaneGrid::Geometry::variationRect (int lane) const noexcept
{
    if (lane < 0 || lane >= laneCount() || laneHeight < minPickerLaneHeight)
        return {};

    const float x = muteLeft + muteSize + pickerGap;
    return { x, laneTop (lane) + laneHeight - pickerBottomInset (laneHeight), juce::jmax (0.0f, loadLeft - 6 - x), pickerHeight (laneHeight) };
}

juce::Rectangle<float> LaneGrid::Geometry::nameRect (int lane) const noexcept
{
    if (lane < 0 || lane >= laneCount())
        return {};

    const float x = muteLeft + muteSize + pickerGap;
    const auto row = variationRect (lane);
    const float bottom = row.isEmpty() ? laneTop (lane) + laneHeight : row.getY() - 1;
    return { x, laneTop (lane), juce::jmin (72.0f, juce::jmax (0.0f, loadLeft - 6 - x)), juce::jmax (0.0f, bottom - laneTop (lane)) };
}

juce::Rectangle<float> LaneGrid::Geometry::clearRect (int lane) const noexcept
{
    if (lane < 0 || lane >= laneCount())
        return {};

    const auto row = variationRect (lane);
    const float centreY = row.isEmpty() ? laneTop (lane) + laneHeight / 2 : row.getCentreY();
    return { loadLeft - 6 - clearSize, centreY - clearSize / 2, clearSize, clearSize };
}

juce::Rectangle<float> LaneGrid::Geometry::lockRect (int lane) const noexcept
{
    if (lane < 0 || lane >= laneCount())
        return {};

    return { lockLeft, laneTop (lane) + (laneHeight - lockHeight) / 2, lockWidth, lockHeight };
}

juce::Rectangle<float> LaneGrid::Geometry::levelRect (int lane) const noexcept
{
    if (lane < 0 || lane >= laneCount())
        return {};

    // Two rows around the lane's middle; low lanes squeeze them.
    const float row = juce::jmin (mixRowHeight, juce::jmax (0.0f, laneHeight / 2 - 3));
    const float gap = juce::jmin (mixRowGap, juce::jmax (0.0f, laneHeight - 2 * row) / 2);
    const float middle = laneTop (lane) + laneHeight / 2;
    return { mixLeft, middle - gap / 2 - row, mixWidth, row };
}

juce::Rectangle<float> LaneGrid::Geometry::panRect (int lane) const noexcept
{
    if (lane < 0 || lane >= laneCount())
        return {};

    // The level's row mirrored about the lane's middle.
    const auto level = levelRect (lane);
    const float middle = laneTop (lane) + laneHeight / 2;
    return level.withY (2 * middle - level.getBottom());
}

int LaneGrid::Geometry::stepAt (float x) const noexcept
{
    if (! (stepWidth > 0.0f))
        return -1;

    const double index = std::floor (((double) x - stepsLeft) / stepWidth);
    if (! (index >= 0.0 && index < (double) shownSteps))
        return -1;

    return firstStep + (int) index;
}
