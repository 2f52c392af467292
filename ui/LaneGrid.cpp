#include "LaneGrid.h"

#include "DrumLibrary.h"
#include "OfflineRender.h"
#include "Palette.h"
#include "PluginProcessor.h"

#include <climits>
#include <cmath>

using namespace Palette;

namespace
{
constexpr int stepsPerBar = 16;
constexpr float muteSize = 13.0f;
constexpr float muteLeft = 16.0f;
constexpr float loadLeft = 116.0f, loadWidth = 40.0f, loadHeight = 17.0f;
constexpr float pickerGap = 9.0f;          // between the lamp and the name or picker
constexpr float pickerHeight = 8.0f;
constexpr float pickerBottomInset = 11.0f; // from the lane's bottom to the picker's top
constexpr float hitMargin = 3.0f;          // every button also takes presses this close to it
constexpr float pickerClickSlack = 4.0f;   // the 8-pixel pills are hard to hit; take presses above and below
constexpr float clearSize = 12.0f;
constexpr float lockLeft = 164.0f, lockWidth = 12.0f, lockHeight = 14.0f;
constexpr float mixLeft = 184.0f, mixWidth = 42.0f;
constexpr float mixRowHeight = 8.0f, mixRowGap = 6.0f;   // between the level's row and the pan's
constexpr int dragThreshold = 10;
constexpr double dragSampleRate = 44100.0;

const juce::Colour white = juce::Colours::white;
const juce::Colour black = juce::Colours::black;

juce::Font plainFont (float height) { return juce::Font (height); }
juce::Font boldFont (float height) { return juce::Font (height, juce::Font::bold); }

juce::String displayName (DrumElement voice)
{
    return juce::String (elementName (voice)).replaceCharacter ('_', ' ');
}

bool isVoice (DrumElement e) noexcept
{
    return toIndex (e) >= 0 && toIndex (e) < numDrumElements;
}

juce::String minusSign() { return juce::String::fromUTF8 ("\xe2\x88\x92"); }

// The velocity of the hit on a step (its main hit's, not a flam's), or 0 when the step is empty.
int velocityOnStep (const GroovePattern& pattern, DrumElement voice, int bar, int step)
{
    const auto found = pattern.hits.find (voice);
    if (found == pattern.hits.end())
        return 0;

    int velocity = 0;
    for (const auto& hit : found->second)
        if (hit.bar == bar && hit.step == step)
        {
            if (hit.flamIndex == 0)
                return juce::jlimit (1, 127, (int) hit.velocity);
            velocity = juce::jmax (velocity, juce::jlimit (1, 127, (int) hit.velocity));
        }
    return velocity;
}

// A padlock: lit and closed when locked, a dim outline with its shackle open when not.
void paintLock (juce::Graphics& g, juce::Rectangle<float> r, bool locked, bool hovered)
{
    if (r.isEmpty())
        return;

    const float bodyTop = r.getBottom() - 7.0f;
    const juce::Rectangle<float> body (r.getX() + 1.0f, bodyTop, r.getWidth() - 2.0f, 7.0f);
    const float cx = r.getCentreX(), radius = body.getWidth() / 2 - 2.0f;
    const float arcY = r.getY() + radius + (locked ? 1.5f : -1.0f);

    juce::Path shackle;
    shackle.startNewSubPath (cx - radius, bodyTop);
    shackle.lineTo (cx - radius, arcY);
    shackle.addCentredArc (cx, arcY, radius, radius, 0.0f, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi);
    shackle.lineTo (cx + radius, locked ? bodyTop : arcY + 1.5f);

    if (locked)
    {
        g.setColour (alpha (amber, 60));
        g.fillRoundedRectangle (body.expanded (2.0f), 3.0f);
        g.setColour (amber);
        g.strokePath (shackle, juce::PathStrokeType (1.6f));
        g.fillRoundedRectangle (body, 1.5f);
        g.setColour (ink);
        g.fillEllipse (cx - 1.0f, body.getY() + 2.0f, 2.0f, 2.0f);
        return;
    }

    g.setColour (alpha (hovered ? amber : sand, hovered ? 200 : 150));
    g.strokePath (shackle, juce::PathStrokeType (1.3f));
    g.drawRoundedRectangle (body.reduced (0.5f), 1.5f, 1.1f);
}

// A slider a few pixels high: a track, a fill from the left end (or from the notch), a notch
// where the control rests by default and a thumb.
void paintMiniSlider (juce::Graphics& g, juce::Rectangle<float> r, float proportion, float notch, bool fromNotch, juce::Colour fill, bool dim)
{
    if (r.getHeight() < 2.0f || r.getWidth() < 6.0f)
        return;

    const float trackHeight = juce::jmin (4.0f, r.getHeight());
    const juce::Rectangle<float> track (r.getX(), r.getCentreY() - trackHeight / 2, r.getWidth(), trackHeight);
    g.setColour (ink);
    g.fillRoundedRectangle (track, trackHeight / 2);
    g.setColour (alpha (bronze, 128));
    g.drawRoundedRectangle (track, trackHeight / 2, 0.7f);

    const float x = r.getX() + juce::jlimit (0.0f, 1.0f, proportion) * r.getWidth();
    const float notchX = r.getX() + notch * r.getWidth();
    const float from = fromNotch ? juce::jmin (x, notchX) : r.getX(), to = fromNotch ? juce::jmax (x, notchX) : x;
    if (to - from > 0.5f)
    {
        g.setColour (fill.withMultipliedAlpha (dim ? 0.35f : 0.85f));
        g.fillRoundedRectangle (from, track.getY(), to - from, trackHeight, trackHeight / 2);
    }

    g.setColour (alpha (sand, 150));
    g.fillRect (notchX - 0.5f, r.getY() + 1.0f, 1.0f, r.getHeight() - 2.0f);

    const float thumbWidth = 3.0f;
    g.setColour (dim ? alpha (cream, 110) : cream);
    g.fillRoundedRectangle (juce::jlimit (r.getX() - 1.0f, r.getRight() - thumbWidth + 1.0f, x - thumbWidth / 2), r.getY(), thumbWidth, r.getHeight(), 1.0f);
}

// An opacity as a colour's alpha byte.
juce::uint8 alphaByte (float opacity)
{
    if (opacity <= 0.0f)
        return 0;
    if (opacity >= 1.0f)
        return 255;
    return (juce::uint8) juce::roundToInt (opacity * 255.0f);
}
} // namespace

//==============================================================================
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
    return { x, laneTop (lane) + laneHeight - pickerBottomInset, juce::jmax (0.0f, loadLeft - 6 - x), pickerHeight };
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

//==============================================================================
LaneGrid::LaneGrid (KarvoGrovenProcessor& p)
    : dragFolder (juce::File::getSpecialLocation (juce::File::tempDirectory)),
      processor (&p)
{
    setWantsKeyboardFocus (true);
}

LaneGrid::~LaneGrid() = default;

LaneGrid::Geometry LaneGrid::currentGeometry() const
{
    return Geometry::of (processor->copyCurrentPattern(), (float) getWidth(), (float) getHeight(), viewFirstBar, zoomBars);
}

LaneGrid::ShownState LaneGrid::readShownState() const
{
    ShownState state;
    state.patternGeneration = processor->getPatternGeneration();

    const auto& kit = processor->getKitEngine();
    state.kitsLoaded = ! kit.kitNames().isEmpty();

    for (int i = 0; i < numDrumElements; ++i)
    {
        const auto e = toElement (i);
        state.muted[(size_t) i] = processor->isMuted (e);
        state.variationCount[(size_t) i] = kit.variationCount (e);
        state.variation[(size_t) i] = kit.getVariation (e);
        state.userSample[(size_t) i] = kit.hasUserSample (e);
        state.locked[(size_t) i] = processor->isLaneLocked (e);
        state.edited[(size_t) i] = processor->laneHasEdits (e);
        state.mix[(size_t) i] = processor->getVoiceMix (e);
    }

    state.restoreCount = processor->getRestoreCount();
    state.hoverLane = hoverLane;
    state.dropLane = dropLane;
    state.focusLane = focusLane;
    state.focused = hasKeyboardFocus (false);
    return state;
}

// The state is taken when the repaint is asked for, not when it is painted: a partial paint (a
// label hiding above the grid) must not count as having shown a newer state everywhere.
void LaneGrid::repaintGrid()
{
    lastRequested = readShownState();
    repaintArea (getLocalBounds());
}

bool LaneGrid::needsRepaint() const
{
    return ! lastRequested.has_value() || *lastRequested != readShownState();
}

void LaneGrid::timerTick()
{
    // New lanes under a still pointer: the highlight goes to the lane now under it.
    if (const auto generation = processor->getPatternGeneration(); generation != hoverGeneration)
    {
        hoverGeneration = generation;
        if (hoverY.has_value())
            hoverLane = currentGeometry().laneAt (*hoverY);
        if (focusLane >= currentGeometry().laneCount())
            focusLane = currentGeometry().laneCount() - 1;
    }

    const int step = playingStep();
    if (step >= 0 && zoomBars > 0 && ! currentGeometry().shows (step))
        showStep (step);   // repaints it all

    if (needsRepaint())
    {
        playheadStep = step;
        repaintGrid();
        return;
    }

    if (step == playheadStep)
        return;

    // Only the column the playhead leaves and the one it enters change.
    const auto geometry = currentGeometry();
    if (playheadStep >= 0)
        repaintArea (stepColumnArea (geometry, playheadStep));
    playheadStep = step;
    if (playheadStep >= 0)
        repaintArea (stepColumnArea (geometry, playheadStep));
}

int LaneGrid::playingStep()
{
    if (! processor->isPlayingNow())
        return -1;

    if (const auto generation = processor->getPatternGeneration(); ! knowsPattern || generation != knownGeneration)
    {
        knownGeneration = generation;
        knownBars = juce::jlimit (1, INT_MAX / stepsPerBar, processor->copyCurrentPattern().bars);
        knowsPattern = true;
    }

    // The loop runs over the pattern's bars of four beats, four steps to the beat.
    const double loopBeats = knownBars * 4.0;
    double beat = std::fmod (processor->getTransportPosition(), loopBeats);
    if (beat < 0.0)
        beat += loopBeats;
    if (! std::isfinite (beat))
        return -1;

    return juce::jlimit (0, knownBars * stepsPerBar - 1, (int) std::floor (beat * 4.0));
}

juce::Rectangle<int> LaneGrid::stepColumnArea (const Geometry& geometry, int step) const
{
    if (! geometry.shows (step))
        return {};
    const float left = geometry.stepX (step), right = geometry.stepX (step + 1);
    const float bottom = geometry.laneTop (geometry.laneCount());
    return juce::Rectangle<float>::leftTopRightBottom (left - 1.0f, Geometry::margin, right + 1.0f, bottom + 1.0f)
        .getSmallestIntegerContainer()
        .getIntersection (getLocalBounds());
}

//==============================================================================
void LaneGrid::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();

    // The state first: a pattern published while painting then still counts as not yet shown.
    const auto shown = readShownState();
    const auto pattern = processor->copyCurrentPattern();
    const auto geometry = Geometry::of (pattern, W, H, viewFirstBar, zoomBars);

    g.setColour (alpha (black, 115));
    g.fillRoundedRectangle (0.0f, 1.5f, W, H, 10.0f);
    g.setGradientFill (juce::ColourGradient (wellTop, W / 2, 0.0f, ink, W / 2, H, false));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 10.0f);
    g.setColour (alpha (black, 153));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, W - 1), juce::jmax (0.0f, H - 1), 10.0f, 1.0f);
    g.setColour (alpha (bronze, 89));
    g.drawRoundedRectangle (1.4f, 1.4f, juce::jmax (0.0f, W - 2.8f), juce::jmax (0.0f, H - 2.8f), 9.0f, 1.0f);

    if (geometry.visibleLanes.empty())
        return;

    const float sw = geometry.stepWidth;
    const auto clip = g.getClipBounds().toFloat();

    paintRuler (g, geometry, clip);
    if (geometry.stepCount > Geometry::stepsPerBar)
        paintZoom (g, geometry);

    if (geometry.shows (playheadStep) && sw > 3)
    {
        g.setColour (amber);
        g.fillRoundedRectangle (geometry.stepX (playheadStep) + 1.5f, Geometry::margin + 16.0f, sw - 3, 3.0f, 1.5f);
    }

    if (geometry.stepsRight - 6 > 18)
    {
        g.setColour (alpha (bronze, 102));
        g.fillRect (18.0f, std::trunc (geometry.lanesTop) - 3, geometry.stepsRight - 6 - 18, 1.0f);
    }

    g.setColour (alpha (bronze, 71));
    g.fillRect (Geometry::stepsLeft - 3, geometry.lanesTop - 2, 1.0f, geometry.lanesHeight + 2);

    // A playhead step repaints one column: lanes and cells outside the clip are not drawn at all.
    for (int lane = 0; lane < geometry.laneCount(); ++lane)
        if (clip.intersects (juce::Rectangle<float> (0.0f, geometry.laneTop (lane), W, geometry.laneHeight)))
            paintLane (g, geometry, pattern, shown, lane, clip);

    // A line in the gap before each bar but the first, through every lane.
    g.setColour (alpha (bronze, 150));
    for (int step = geometry.firstStep + Geometry::stepsPerBar; step < geometry.endStep(); step += Geometry::stepsPerBar)
        g.fillRect (geometry.stepX (step) - 1.0f, geometry.lanesTop - 2, 1.0f, geometry.lanesHeight + 2);

    if (clip.intersects (geometry.velocityRect().getUnion (geometry.velocityCaptionRect())))
        paintVelocityLane (g, geometry, pattern, shown);
}

void LaneGrid::paintZoom (juce::Graphics& g, const Geometry& geometry) const
{
    const int bars = geometry.stepCount / Geometry::stepsPerBar;
    const int shown = geometry.shownSteps / Geometry::stepsPerBar;
    const std::pair<juce::Rectangle<float>, bool> buttons[] { { geometry.zoomOutRect(), geometry.isZoomed() }, { geometry.zoomInRect(), shown > 1 } };
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& [area, enabled] = buttons[i];
        g.setColour (enabled ? panelRaised : panel);
        g.fillRoundedRectangle (area, 3.0f);
        g.setColour (alpha (bronze, enabled ? 200 : 90));
        g.drawRoundedRectangle (area.reduced (0.5f), 3.0f, 1.0f);
        g.setColour (enabled ? textLight : alpha (sand, 120));
        const auto centre = area.getCentre();
        g.fillRect (centre.x - 5.0f, centre.y - 0.75f, 10.0f, 1.5f);
        if (i == 1)
            g.fillRect (centre.x - 0.75f, centre.y - 5.0f, 1.5f, 10.0f);
    }

    // Which bars are in view, while not all are.
    if (geometry.isZoomed())
    {
        g.setColour (sand);
        g.setFont (boldFont (11.0f));
        const auto first = geometry.firstStep / Geometry::stepsPerBar + 1, last = geometry.endStep() / Geometry::stepsPerBar;
        g.drawText ((first == last ? "BAR " + juce::String (first) : "BARS " + juce::String (first) + juce::String::fromUTF8 ("\xe2\x80\x93") + juce::String (last))
                        + " / " + juce::String (bars),
                    juce::Rectangle<float> (Geometry::margin + 6.0f, Geometry::margin, geometry.zoomOutRect().getX() - Geometry::margin - 10.0f, 18.0f),
                    juce::Justification::centredLeft, true);
    }
}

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
        const int s = hit.bar * stepsPerBar + hit.step;
        if (hit.flamIndex != 0 || ! geometry.shows (s))
            continue;
        const float height = juce::jmax (2.0f, area.getHeight() * (float) juce::jlimit (1, 127, (int) hit.velocity) / 127.0f);
        const float x = geometry.stepX (s) + (geometry.stepWidth - width) / 2;
        g.fillRect (x, area.getBottom() - height, width, height);
    }
}

void LaneGrid::drawVelocities (juce::Point<float> from, juce::Point<float> to)
{
    const auto geometry = currentGeometry();
    const auto area = geometry.velocityRect();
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
        if (current == 0)
            continue;
        const float middle = geometry.stepX (s) + geometry.stepWidth / 2;
        const float along = std::abs (to.x - from.x) < 0.5f ? 1.0f : juce::jlimit (0.0f, 1.0f, (middle - from.x) / (to.x - from.x));
        const float y = from.y + (to.y - from.y) * along;
        const int velocity = juce::jlimit (1, 127, juce::roundToInt ((area.getBottom() - y) / area.getHeight() * 127.0f));
        if (velocity != current)
        {
            processor->setStepVelocity (press.voice, s / stepsPerBar, s % stepsPerBar, velocity, press.stroke);
            ++changedSteps;
            lastVelocity = velocity;
        }
    }
    if (changedSteps > 0)
    {
        report (displayName (press.voice) + " velocity " + juce::String (lastVelocity));
        changed();
    }
}

void LaneGrid::paintRuler (juce::Graphics& g, const Geometry& geometry, juce::Rectangle<float> clip) const
{
    // Bars numbered in full sand; beats as ticks, numbered ("2.3") where a beat has room for it;
    // sixteenths as dots where a step is wide enough to tell them apart.
    const float sw = geometry.stepWidth;
    const float top = Geometry::margin;
    const float beatWidth = 4 * sw;
    for (int step = geometry.firstStep; step < geometry.endStep(); ++step)
    {
        const float x = geometry.stepX (step);
        if (! clip.intersects (juce::Rectangle<float> (x - 1, top, sw + 2, 18.0f)))
            continue;

        const int bar = step / Geometry::stepsPerBar;
        const int beat = (step % Geometry::stepsPerBar) / 4;
        if (step % Geometry::stepsPerBar == 0)
        {
            g.setColour (sand);
            g.fillRect (x, top + 1, 1.0f, 14.0f);
            g.setFont (boldFont (11.0f));
            g.drawText (juce::String (bar + 1), juce::Rectangle<float> (x + 3, top, juce::jmax (beatWidth - 3, 12.0f), 15.0f),
                        juce::Justification::centredLeft, false);
        }
        else if (step % 4 == 0)
        {
            g.setColour (alpha (sand, 160));
            g.fillRect (x, top + 8, 1.0f, 7.0f);
            if (beatWidth >= 34.0f)
            {
                g.setFont (boldFont (11.0f));
                g.setColour (sand);
                g.drawText (juce::String (bar + 1) + "." + juce::String (beat + 1), juce::Rectangle<float> (x + 3, top, beatWidth - 3, 15.0f),
                            juce::Justification::centredLeft, false);
            }
        }
        else if (sw >= 12.0f)
        {
            g.setColour (alpha (sand, 110));
            g.fillEllipse (x - 1.0f, top + 11.0f, 2.0f, 2.0f);
        }
    }
}

void LaneGrid::paintLane (juce::Graphics& g, const Geometry& geometry, const GroovePattern& pattern, const ShownState& shown, int lane,
                          juce::Rectangle<float> clip) const
{
    const float W = geometry.width;
    const float laneTop = geometry.laneTop (lane);
    const float laneHeight = geometry.laneHeight;
    const float sw = geometry.stepWidth;
    const auto e = geometry.visibleLanes[(size_t) lane];
    const auto c = voiceColour (toIndex (e));
    const bool voice = isVoice (e);
    const bool muted = voice && shown.muted[(size_t) toIndex (e)];

    if (lane % 2 == 1)
    {
        g.setColour (alpha (white, 4));
        g.fillRect (16.0f, laneTop, juce::jmax (0.0f, juce::jmax (0.0f, W - 24) - 8), laneHeight);
    }

    const juce::Rectangle<float> highlight (16.0f, laneTop + 1, juce::jmax (0.0f, W - 32), juce::jmax (0.0f, laneHeight - 2));

    if (lane == shown.hoverLane)
    {
        g.setColour (alpha (amberGlow, 20));
        g.fillRoundedRectangle (highlight, 4.0f);
    }

    if (lane == shown.dropLane)
    {
        g.setColour (alpha (amber, 41));
        g.fillRoundedRectangle (highlight, 4.0f);
    }

    if (shown.focused && lane == shown.focusLane)
    {
        g.setColour (alpha (amber, 200));
        g.drawRoundedRectangle (highlight.reduced (0.5f), 4.0f, 1.5f);
    }

    // The name column: lamp, name, picker and LOAD; a playhead column never reaches it.
    if (clip.getX() < Geometry::stepsLeft)
    {
        const auto lamp = geometry.muteRect (lane);
        if (muted)
        {
            g.setColour (alpha (sand, 128));
            g.drawEllipse (lamp.getX() + 1, lamp.getY() + 1, juce::jmax (0.0f, lamp.getWidth() - 2), juce::jmax (0.0f, lamp.getHeight() - 2), 1.4f);
        }
        else
        {
            g.setColour (alpha (c, 89));
            g.fillEllipse (lamp.expanded (2.0f));
            g.setColour (c);
            g.fillEllipse (lamp);
            g.setColour (alpha (cream, 128));
            g.fillEllipse (lamp.getX() + 3, lamp.getY() + 2.5f, 3.0f, 2.5f);
        }

        // A sample of the user's replaces the picker with its file's name and a button back to the kit.
        const bool userSample = voice && shown.userSample[(size_t) toIndex (e)];
        const int n = voice && shown.kitsLoaded && ! userSample ? shown.variationCount[(size_t) toIndex (e)] : 0;
        const auto v = geometry.variationRect (lane);
        const bool hasRow = v.getWidth() > 0 && v.getHeight() > 0;
        const bool showsPicker = n > 0 && hasRow;
        const bool showsFileName = userSample && hasRow;
        const float nameHeight = showsPicker || showsFileName ? laneHeight - v.getHeight() - 2 : laneHeight;
        const int nameWidth = userSample && ! hasRow ? 58 : 72;

        g.setColour (muted ? alpha (sand, 128) : (userSample && ! hasRow ? amber : textLight));
        g.setFont (plainFont (12.5f));
        g.drawText (displayName (e), juce::Rectangle<int> ((int) (lamp.getRight() + pickerGap), (int) laneTop, nameWidth, (int) nameHeight),
                    juce::Justification::centredLeft, true);

        if (userSample)
        {
            const auto clear = geometry.clearRect (lane);
            if (showsFileName)
            {
                const auto name = juce::File (processor->getUserSamplePath (e)).getFileName();
                g.setColour (muted ? alpha (amber, 128) : amber);
                g.setFont (plainFont (10.0f));
                g.drawText (name, juce::Rectangle<float> (v.getX(), v.getY() - 2, juce::jmax (0.0f, clear.getX() - 3 - v.getX()), v.getHeight() + 4),
                            juce::Justification::centredLeft, true);
            }

            g.setColour (panelRaised);
            g.fillEllipse (clear);
            g.setColour (alpha (amber, 200));
            g.drawEllipse (clear.reduced (0.5f), 1.0f);
            const auto cross = clear.reduced (3.5f);
            g.drawLine ({ cross.getTopLeft(), cross.getBottomRight() }, 1.3f);
            g.drawLine ({ cross.getBottomLeft(), cross.getTopRight() }, 1.3f);
        }

        if (showsPicker)
        {
            const int chosen = voice ? shown.variation[(size_t) toIndex (e)] : 0;
            const float segment = v.getWidth() / (float) n;
            const float pillWidth = juce::jmax (segment - 2, 6.0f);

            for (int i = 0; i < n; ++i)
            {
                const juce::Rectangle<float> pill (v.getX() + (float) i * segment, v.getY(), pillWidth, v.getHeight());
                const bool selected = i == chosen;

                g.setColour (selected ? alpha (c, muted ? 102 : 242) : panel);
                g.fillRoundedRectangle (pill, 2.0f);

                if (selected)
                {
                    g.setColour (alpha (cream, 217));
                    g.drawRoundedRectangle (pill, 2.0f, 1.1f);
                }
                else
                {
                    g.setColour (alpha (bronze, 128));
                    g.drawRoundedRectangle (pill, 2.0f, 0.7f);
                }

                g.setColour (selected ? alpha (black, 217) : sand);
                g.setFont (selected ? boldFont (9.5f) : plainFont (9.5f));
                g.drawText (juce::String (i + 1), pill.toNearestInt(), juce::Justification::centred, true);
            }
        }

        const auto load = geometry.loadRect (lane);
        const bool hovered = lane == shown.hoverLane;
        g.setColour (hovered ? panelRaised : panel);
        g.fillRoundedRectangle (load, 4.0f);
        g.setColour (alpha (hovered ? amber : bronze, 178));
        g.drawRoundedRectangle (load, 4.0f, 1.0f);
        g.setColour (hovered ? amber : sand);
        g.setFont (boldFont (8.5f));
        g.drawText ("LOAD", load.toNearestInt(), juce::Justification::centred, true);

        const bool locked = voice && shown.locked[(size_t) toIndex (e)];
        paintLock (g, geometry.lockRect (lane), locked, hovered);

        const auto mix = voice ? shown.mix[(size_t) toIndex (e)] : VoiceMix {};
        paintMiniSlider (g, geometry.levelRect (lane), levelToProportion (mix.levelDb), levelToProportion (0.0f), false, c, muted);
        paintMiniSlider (g, geometry.panRect (lane), (mix.pan + 1.0f) / 2.0f, 0.5f, true, amber, muted);

        // A lane changed by hand: an amber bar at the start of its steps.
        if (voice && shown.edited[(size_t) toIndex (e)] && laneHeight > 8)
        {
            g.setColour (amber);
            g.fillRoundedRectangle (Geometry::stepsLeft - 4.5f, laneTop + 4, 3.0f, laneHeight - 8, 1.5f);
        }
    }

    // The steps the clip reaches.
    int firstStep = geometry.firstStep, lastStep = geometry.endStep() - 1;
    if (sw > 0)
    {
        firstStep = juce::jlimit (geometry.firstStep, geometry.endStep(), geometry.firstStep + (int) std::floor ((clip.getX() - Geometry::stepsLeft) / sw) - 1);
        lastStep = juce::jlimit (geometry.firstStep - 1, geometry.endStep() - 1, geometry.firstStep + (int) std::ceil ((clip.getRight() - Geometry::stepsLeft) / sw));
    }

    // Cells narrower than their gaps would turn inside out; such a grid shows none.
    const float cellWidth = sw - 3, cellHeight = laneHeight - 6;
    if (cellWidth > 0 && cellHeight > 0)
    {
        for (int s = firstStep; s <= lastStep; ++s)
        {
            const juce::Rectangle<float> cell (geometry.stepX (s) + 1.5f, laneTop + 3, cellWidth, cellHeight);
            g.setColour (s % 4 == 0 ? panelRaised : panel);
            g.fillRoundedRectangle (cell, 2.5f);

            if (s == playheadStep)
            {
                g.setColour (alpha (amber, muted ? 30 : 70));
                g.fillRoundedRectangle (cell, 2.5f);
                g.setColour (alpha (amber, 150));
                g.drawRoundedRectangle (cell, 2.5f, 1.0f);
            }
            else
            {
                g.setColour (alpha (black, 89));
                g.drawRoundedRectangle (cell, 2.5f, 0.6f);
            }
        }

        // Each step changed by hand is outlined, a removed hit's empty step too.
        if (voice && shown.edited[(size_t) toIndex (e)])
        {
            g.setColour (alpha (amber, 178));
            const auto edits = processor->getPatternEdits();
            for (const auto& [editedCell, velocity] : edits.lanes[(size_t) toIndex (e)].steps)
                if (editedCell >= firstStep && editedCell <= lastStep)
                    g.drawRoundedRectangle (juce::Rectangle<float> (geometry.stepX (editedCell) + 1.5f, laneTop + 3, cellWidth, cellHeight).reduced (0.6f), 2.5f, 1.2f);
        }
    }

    const auto found = pattern.hits.find (e);
    if (found == pattern.hits.end())
        return;

    const float barWidth = sw - 4;
    const float bottom = laneTop + laneHeight - 4;

    for (const auto& hit : found->second)
    {
        const juce::int64 s = (juce::int64) hit.bar * stepsPerBar + hit.step;
        if (s < firstStep || s > lastStep)
            continue;

        // Velocity 1 fills 30 % of the lane's inner height, 127 all of it.
        const float h = (float) (((double) hit.velocity - 1.0) * 0.7 / 126.0 + 0.3) * (laneHeight - 8);
        if (! (h > 0 && barWidth > 0))
            continue;

        const float x = geometry.stepX ((int) s) + 2;
        const float top = bottom - h;
        const float opacity = muted ? 0.25f : (hit.choked ? 0.55f : 1.0f);
        const auto a = alphaByte (opacity);

        g.setGradientFill (juce::ColourGradient (c.brighter (0.25f).withAlpha (a), x + barWidth / 2, top,
                                                 c.darker (0.25f).withAlpha (a), x + barWidth / 2, bottom, false));
        g.fillRoundedRectangle (x, top, barWidth, h, 2.5f);

        if (! muted && h > 4)
        {
            g.setColour (cream.withAlpha (alphaByte (opacity * 0.35f)));
            g.fillRoundedRectangle (x, top, barWidth, 1.6f, 1.0f);
        }

        // The hit that sounds now flashes.
        if (s == playheadStep && ! muted)
        {
            g.setColour (alpha (white, 89));
            g.fillRoundedRectangle (x, top, barWidth, h, 2.5f);
        }
    }
}

//==============================================================================
void LaneGrid::mouseMove (const juce::MouseEvent& event)
{
    hoverY = event.position.y;
    const int lane = currentGeometry().laneAt (event.position.y);
    if (lane != hoverLane)
    {
        hoverLane = lane;
        repaintGrid();
    }
}

void LaneGrid::mouseExit (const juce::MouseEvent&)
{
    hoverY.reset();
    if (hoverLane != -1)
    {
        hoverLane = -1;
        repaintGrid();
    }
}

void LaneGrid::mouseDown (const juce::MouseEvent& event)
{
    dragStartedThisPress = false;
    press = {};

    const auto geometry = currentGeometry();
    const auto p = event.position;

    if (geometry.stepCount > stepsPerBar && ! event.mods.isPopupMenu())
    {
        if (geometry.zoomOutRect().contains (p) || geometry.zoomInRect().contains (p))
        {
            zoom (geometry.zoomInRect().contains (p));
            return;
        }
    }

    if (const auto voice = velocityVoice (geometry); voice && geometry.velocityRect().expanded (0.0f, 3.0f).contains (p) && ! event.mods.isPopupMenu())
    {
        press.kind = Press::Kind::velocity;
        press.voice = *voice;
        press.stroke = ++strokes;
        press.lastPoint = p;
        drawVelocities (p, p);
        return;
    }

    const int lane = geometry.laneAt (p.y);
    if (lane < 0)
        return;

    const auto e = geometry.visibleLanes[(size_t) lane];

    if (focusLane != lane)
    {
        focusLane = lane;
        repaintGrid();
    }

    if (! isVoice (e))
        return;

    if (event.mods.isPopupMenu())
    {
        openLaneMenu (e, juce::Rectangle<int> (1, 1).withPosition (event.getScreenPosition()));
        return;
    }

    // The steps: what a press does is known when it ends (a click) or moves (a velocity drag).
    if (p.x >= Geometry::stepsLeft)
    {
        if (const int s = geometry.stepAt (p.x); s >= 0)
        {
            press.kind = Press::Kind::step;
            press.voice = e;
            press.bar = s / stepsPerBar;
            press.step = s % stepsPerBar;
            press.startVelocity = velocityOnStep (processor->copyCurrentPattern(), e, press.bar, press.step);
            press.lastVelocity = press.startVelocity;
        }
        return;
    }

    if (geometry.lockRect (lane).expanded (hitMargin).contains (p))
    {
        toggleLock (e);
        return;
    }

    // The mix column: the level above the lane's middle, the pan below it.
    const auto level = geometry.levelRect (lane);
    if (p.x >= level.getX() - hitMargin && p.x < level.getRight() + hitMargin)
    {
        press.kind = p.y < geometry.laneTop (lane) + geometry.laneHeight / 2 ? Press::Kind::level : Press::Kind::pan;
        press.voice = e;
        press.startMix = processor->getVoiceMix (e);
        return;
    }

    if (geometry.loadRect (lane).expanded (hitMargin).contains (p))
    {
        openSampleChooser (e);
        return;
    }

    auto& kit = processor->getKitEngine();
    if (kit.hasUserSample (e))
    {
        if (geometry.clearRect (lane).expanded (hitMargin).contains (p))
            clearSample (e);

        // The picker is hidden while the user's sample plays.
        if (geometry.muteRect (lane).expanded (hitMargin).contains (p))
        {
            processor->setMuted (e, ! processor->isMuted (e));
            repaintGrid();
        }
        return;
    }

    const int n = kit.variationCount (e);
    const auto v = geometry.variationRect (lane);
    if (n >= 1 && v.getWidth() > 0 && v.getHeight() > 0
        && juce::Rectangle<float> (v.getX(), v.getY() - pickerClickSlack, v.getWidth(), v.getHeight() + 2 * pickerClickSlack).contains (p))
    {
        const int index = juce::jlimit (0, n - 1, (int) ((p.x - v.getX()) / (v.getWidth() / (float) n)));
        kit.setVariation (e, index);
        processor->auditionVoice (e);   // heard as it is picked
        repaintGrid();
        return;
    }

    if (geometry.muteRect (lane).expanded (hitMargin).contains (p))
    {
        processor->setMuted (e, ! processor->isMuted (e));
        repaintGrid();
        return;
    }

    // The name plays the voice when the press ends where it began; a drag takes the lane out.
    if (geometry.nameRect (lane).contains (p))
    {
        press.kind = Press::Kind::name;
        press.voice = e;
    }
}

void LaneGrid::mouseDrag (const juce::MouseEvent& event)
{
    const auto offset = event.position - event.mouseDownPosition;
    if (press.kind != Press::Kind::none && offset.getDistanceFromOrigin() > clickSlop)
        press.moved = true;

    if (press.kind == Press::Kind::velocity)
    {
        drawVelocities (press.lastPoint, event.position);
        press.lastPoint = event.position;
        return;
    }

    if (press.kind == Press::Kind::step)
    {
        if (press.moved && press.stepMode == Press::StepMode::undecided)
            press.stepMode = std::abs (offset.x) >= std::abs (offset.y) ? Press::StepMode::paint : Press::StepMode::velocity;

        if (press.stepMode == Press::StepMode::paint)
        {
            paintAlong (event.position.x);
            return;
        }

        // Up is louder, a velocity step per pixel; an empty step has nothing to drag.
        if (press.startVelocity > 0 && press.moved)
        {
            const int velocity = juce::jlimit (1, 127, press.startVelocity - juce::roundToInt (offset.y));
            if (velocity != press.lastVelocity)
            {
                press.lastVelocity = velocity;
                processor->setStepVelocity (press.voice, press.bar, press.step, velocity);
                report (displayName (press.voice) + " velocity " + juce::String (velocity));
                changed();
            }
        }
        return;
    }

    if (press.kind == Press::Kind::level || press.kind == Press::Kind::pan)
    {
        // Right or up raises; the whole range takes mixDragPixels.
        const float travel = (offset.x - offset.y) / mixDragPixels;
        auto mix = press.startMix;
        if (press.kind == Press::Kind::level)
            mix.levelDb = proportionToLevel (levelToProportion (mix.levelDb) + travel);
        else
            mix.pan = std::round ((mix.pan + 2.0f * travel) * 100.0f) / 100.0f;

        setMix (press.voice, mix);
        const auto now = processor->getVoiceMix (press.voice);
        report (displayName (press.voice) + (press.kind == Press::Kind::level ? " level " + levelText (now.levelDb) : " pan " + panText (now.pan)));
        return;
    }

    if (dragInProgress || dragStartedThisPress)
        return;

    if (juce::roundToInt (event.mouseDownPosition.getDistanceFrom (event.position)) < dragThreshold)
        return;

    const auto geometry = currentGeometry();
    const auto down = event.mouseDownPosition.roundToInt().toFloat();
    const int lane = geometry.laneAt (down.y);
    if (lane < 0)
        return;

    // A lane goes out by its name: the steps, the lamp, LOAD, the kit button, the lock and the
    // mix have gestures of their own; a press on the picker may still become a drag.
    const bool onClear = processor->getKitEngine().hasUserSample (geometry.visibleLanes[(size_t) lane])
                         && geometry.clearRect (lane).expanded (hitMargin).contains (down);
    if (down.x >= geometry.lockRect (lane).getX() - hitMargin || onClear || geometry.muteRect (lane).expanded (hitMargin).contains (down)
        || geometry.loadRect (lane).expanded (hitMargin).contains (down))
        return;

    dragStartedThisPress = true;
    dragOutVoice (geometry.visibleLanes[(size_t) lane]);
}

void LaneGrid::paintAlong (float x)
{
    // Every step between the last one reached and the one under the pointer, so that a fast
    // stroke leaves no gaps; the lane is the one pressed, wherever the pointer wanders.
    const auto geometry = currentGeometry();
    if (geometry.stepCount <= 0)
        return;
    const int start = press.bar * stepsPerBar + press.step;
    const int to = juce::jlimit (geometry.firstStep, geometry.endStep() - 1,
                                 geometry.firstStep + (int) std::floor ((x - Geometry::stepsLeft) / juce::jmax (geometry.stepWidth, 1.0f)));
    if (press.lastPainted < 0)
    {
        press.stroke = ++strokes;
        press.lastPainted = start;
    }
    const bool adding = press.startVelocity == 0;

    int changedSteps = 0;
    const auto paintStep = [&] (int s)
    {
        const auto pattern = processor->copyCurrentPattern();
        if ((velocityOnStep (pattern, press.voice, s / stepsPerBar, s % stepsPerBar) > 0) != adding)
        {
            processor->toggleStepInStroke (press.voice, s / stepsPerBar, s % stepsPerBar, press.stroke);
            ++changedSteps;
        }
    };

    if (press.lastPainted == start)
        paintStep (start);
    for (int s = press.lastPainted; s != to;)
    {
        s += to > s ? 1 : -1;
        paintStep (s);
    }
    press.lastPainted = to;

    if (changedSteps > 0)
    {
        report (displayName (press.voice) + (adding ? ": hits painted in" : ": hits painted out"));
        changed();
    }
}

void LaneGrid::mouseUp (const juce::MouseEvent&)
{
    const auto ended = press;
    press = {};

    if (ended.kind == Press::Kind::step && ! ended.moved)
    {
        processor->toggleStep (ended.voice, ended.bar, ended.step);
        changed();
    }

    if (ended.kind == Press::Kind::name && ! ended.moved && ! dragStartedThisPress)
        processor->auditionVoice (ended.voice);
}

void LaneGrid::mouseDoubleClick (const juce::MouseEvent& event)
{
    const auto geometry = currentGeometry();
    const auto p = event.position;
    const int lane = geometry.laneAt (p.y);
    const auto level = geometry.levelRect (lane);
    if (lane < 0 || ! isVoice (geometry.visibleLanes[(size_t) lane]) || p.x < level.getX() - hitMargin || p.x >= level.getRight() + hitMargin)
        return;

    // The level goes back to 0 dB, the pan to the centre.
    const auto e = geometry.visibleLanes[(size_t) lane];
    auto mix = processor->getVoiceMix (e);
    if (p.y < geometry.laneTop (lane) + geometry.laneHeight / 2)
        mix.levelDb = 0.0f;
    else
        mix.pan = 0.0f;
    setMix (e, mix);
}

//==============================================================================
bool LaneGrid::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
        for (const char* extension : { ".wav", ".aif", ".aiff", ".flac" })
            if (path.endsWithIgnoreCase (extension))
                return true;

    return false;
}

void LaneGrid::setDropLane (int lane)
{
    dropLane = lane;
    repaintGrid();
}

void LaneGrid::fileDragEnter (const juce::StringArray&, int, int y)
{
    setDropLane (currentGeometry().laneAt ((float) y));
}

void LaneGrid::fileDragMove (const juce::StringArray&, int, int y)
{
    const int lane = currentGeometry().laneAt ((float) y);
    if (lane != dropLane)
        setDropLane (lane);
}

void LaneGrid::fileDragExit (const juce::StringArray&)
{
    setDropLane (-1);
}

void LaneGrid::filesDropped (const juce::StringArray& files, int, int y)
{
    const auto geometry = currentGeometry();
    const int lane = geometry.laneAt ((float) y);
    dropLane = -1;

    // Only the first file counts, whatever its extension: the drag was accepted for any of them.
    if (lane >= 0 && ! files.isEmpty())
        loadSample (geometry.visibleLanes[(size_t) lane], juce::File::getCurrentWorkingDirectory().getChildFile (files[0]));

    repaintGrid();
}

//==============================================================================
juce::String LaneGrid::chooserTitle (DrumElement voice)
{
    return juce::String ("Load a sample for ") + elementName (voice);
}

juce::File LaneGrid::settingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (DrumLibraryNames::company)
        .getChildFile (DrumLibraryNames::product)
        .getChildFile ("editor.settings");
}

namespace
{
constexpr const char* lastSampleFolderKey = "lastSampleFolder";

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = DrumLibraryNames::product;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    return options;
}
} // namespace

juce::File LaneGrid::sampleChooserFolder()
{
    const juce::PropertiesFile settings (settingsFile(), settingsOptions());
    if (const juce::File last (settings.getValue (lastSampleFolderKey)); juce::File::isAbsolutePath (last.getFullPathName()) && last.isDirectory())
        return last;

    if (const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory); music.isDirectory())
        return music;

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

void LaneGrid::openSampleChooser (DrumElement voice)
{
    // Not the system's dialog: the framework's own, inside the editor, so that it has the editor's look.
    auto* owner = getParentComponent() != nullptr ? getParentComponent() : this;
    chooser = std::make_unique<juce::FileChooser> (chooserTitle (voice), sampleChooserFolder(), sampleFilePatterns, false, false, owner);
    launchChooser (*chooser, voice);
}

void LaneGrid::launchChooser (juce::FileChooser& fileChooser, DrumElement voice)
{
    const auto openOneFile = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    fileChooser.launchAsync (openOneFile, [safeThis = juce::Component::SafePointer<LaneGrid> (this), voice] (const juce::FileChooser& finished)
    {
        if (safeThis != nullptr)
            safeThis->sampleChosen (voice, finished.getResult());
    });
}

void LaneGrid::sampleChosen (DrumElement voice, const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return;

    loadSample (voice, file);

    // The next LOAD starts where this one ended, in this session and the next.
    juce::PropertiesFile settings (settingsFile(), settingsOptions());
    settings.setValue (lastSampleFolderKey, file.getParentDirectory().getFullPathName());
    settings.saveIfNeeded();

    repaintGrid();
}

bool LaneGrid::loadSample (DrumElement voice, const juce::File& file)
{
    const bool loaded = processor->loadUserSample (voice, file);

    if (onStatus != nullptr)
    {
        if (loaded)
            onStatus (displayName (voice) + " now plays " + file.getFileName(), false);
        else
            onStatus ("Could not use " + file.getFileName() + " for " + displayName (voice) + ": not a readable audio file", true);
    }

    return loaded;
}

void LaneGrid::clearSample (DrumElement voice)
{
    if (! processor->getKitEngine().hasUserSample (voice))
        return;

    processor->clearUserSample (voice);
    if (onStatus != nullptr)
        onStatus (displayName (voice) + " plays the kit's sample again", false);
    repaintGrid();
}

//==============================================================================
void LaneGrid::changed()
{
    repaintGrid();
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

void LaneGrid::zoom (bool in)
{
    const int bars = juce::jmax (1, (int) processor->copyCurrentPattern().bars);
    const int shown = zoomBars > 0 ? juce::jmin (zoomBars, bars) : bars;
    int next = in ? juce::jmax (1, shown / 2) : shown * 2;
    if (next >= bars)
        next = 0;
    if (next == zoomBars)
        return;
    zoomBars = next;
    viewFirstBar = next > 0 ? juce::jlimit (0, bars - next, viewFirstBar) : 0;
    if (playheadStep >= 0)
        showStep (playheadStep);
    repaintGrid();
    const auto geometry = currentGeometry();
    report (geometry.isZoomed() ? "Bars " + juce::String (geometry.firstStep / stepsPerBar + 1) + juce::String::fromUTF8 ("\xe2\x80\x93")
                                      + juce::String (geometry.endStep() / stepsPerBar) + " of " + juce::String (bars) + " in view"
                                : "All " + juce::String (bars) + " bars in view");
}

void LaneGrid::scrollBars (int delta)
{
    if (zoomBars <= 0)
        return;
    const int bars = juce::jmax (1, (int) processor->copyCurrentPattern().bars);
    const int first = juce::jlimit (0, juce::jmax (0, bars - zoomBars), viewFirstBar + delta);
    if (first == viewFirstBar)
        return;
    viewFirstBar = first;
    repaintGrid();
}

void LaneGrid::showStep (int step)
{
    if (zoomBars <= 0 || step < 0)
        return;
    const int bars = juce::jmax (1, (int) processor->copyCurrentPattern().bars);
    const int bar = step / stepsPerBar;
    if (bar >= viewFirstBar && bar < viewFirstBar + zoomBars)
        return;
    viewFirstBar = juce::jlimit (0, juce::jmax (0, bars - zoomBars), bar / zoomBars * zoomBars);
    repaintGrid();
}

void LaneGrid::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // Up (or left) is earlier, as in a timeline; with Ctrl, up zooms in.
    const float delta = std::abs (wheel.deltaY) >= std::abs (wheel.deltaX) ? wheel.deltaY : -wheel.deltaX;
    if (delta == 0.0f)
        return;
    if (event.mods.isCtrlDown() || event.mods.isCommandDown())
        zoom (delta > 0.0f);
    else if (zoomBars > 0)
        scrollBars (delta > 0.0f ? -1 : 1);
    else
        juce::Component::mouseWheelMove (event, wheel);
}

void LaneGrid::report (const juce::String& message)
{
    if (onStatus != nullptr)
        onStatus (message, false);
}

void LaneGrid::toggleLock (DrumElement voice)
{
    processor->setLaneLocked (voice, ! processor->isLaneLocked (voice));
    changed();
}

void LaneGrid::clearEdits (DrumElement voice)
{
    if (! processor->laneHasEdits (voice))
        return;

    processor->clearLaneEdits (voice);
    report (displayName (voice) + ": edits cleared");
    changed();
}

void LaneGrid::resetMix (DrumElement voice)
{
    setMix (voice, {});
}

void LaneGrid::setMix (DrumElement voice, VoiceMix mix)
{
    // A tenth of a dB is finer than anyone hears, and keeps what the tooltip says exact.
    const float level = mix.levelDb <= VoiceMix::minimumLevelDb ? VoiceMix::minimumLevelDb : std::round (mix.levelDb * 10.0f) / 10.0f;
    processor->setVoiceMix (voice, VoiceMix::clamped (level, mix.pan));
    changed();
}

juce::PopupMenu LaneGrid::laneMenu (DrumElement voice) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (displayName (voice));
    menu.addItem (lockItem, processor->isLaneLocked (voice) ? "Unlock lane" : "Lock lane");
    menu.addItem (clearEditsItem, "Clear edits", processor->laneHasEdits (voice));
    menu.addItem (resetMixItem, "Reset level and pan", processor->getVoiceMix (voice) != VoiceMix {});
    menu.addItem (newPatternItem, "New pattern for this lane");

    // The voice's MIDI note, an octave a submenu; notes other voices take say so.
    const auto map = processor->getNoteMap();
    const int current = map.noteFor (voice);
    const auto noteName = [] (int note) { return juce::MidiMessage::getMidiNoteName (note, true, true, 3); };
    juce::PopupMenu notes;
    for (int octave = 0; octave * 12 < 128; ++octave)
    {
        juce::PopupMenu octaveMenu;
        for (int note = octave * 12; note < std::min (128, octave * 12 + 12); ++note)
        {
            juce::String text = juce::String (note) + "  " + noteName (note);
            for (int v = 0; v < numDrumElements; ++v)
                if (toElement (v) != voice && map.notes[(size_t) v] == note)
                    text << "  (" << displayName (toElement (v)) << ")";
            octaveMenu.addItem (firstNoteItem + note, text, true, note == current);
        }
        notes.addSubMenu (noteName (octave * 12) + " .. " + noteName (std::min (127, octave * 12 + 11)), octaveMenu, true, nullptr,
                          current / 12 == octave);
    }
    notes.addSeparator();
    notes.addItem (defaultNoteItem, "Default (" + juce::String (NoteMap().noteFor (voice)) + ")", current != NoteMap().noteFor (voice));
    menu.addSubMenu ("MIDI note: " + juce::String (current) + " " + noteName (current), notes);

    // The output the voice plays on; a bus the host has off sends it to the main output meanwhile.
    const int bus = processor->getOutputBus (voice);
    juce::PopupMenu routing;
    for (int b = 0; b < outputs::numBuses; ++b)
    {
        juce::String text (outputs::menuName (b));
        if (! processor->isOutputBusActive (b))
            text << "  (off in the host: plays on Main)";
        routing.addItem (firstOutputItem + b, text, true, b == bus);
    }
    menu.addSubMenu (juce::String ("Output: ") + outputs::menuName (bus), routing);
    return menu;
}

void LaneGrid::laneMenuChosen (DrumElement voice, int item)
{
    if (item == lockItem)
        toggleLock (voice);
    else if (item == clearEditsItem)
        clearEdits (voice);
    else if (item == resetMixItem)
        resetMix (voice);
    else if (item == newPatternItem)
    {
        processor->newPatternForLane (voice);
        changed();
    }
    else if (item == defaultNoteItem)
        processor->setMidiNote (voice, NoteMap().noteFor (voice));
    else if (item >= firstNoteItem && item < firstNoteItem + 128)
        processor->setMidiNote (voice, item - firstNoteItem);
    else if (item >= firstOutputItem && item < firstOutputItem + outputs::numBuses)
        processor->setOutputBus (voice, item - firstOutputItem);
}

void LaneGrid::openLaneMenu (DrumElement voice, juce::Rectangle<int> screenArea)
{
    launchLaneMenu (laneMenu (voice), voice, screenArea);
}

void LaneGrid::launchLaneMenu (juce::PopupMenu menu, DrumElement voice, juce::Rectangle<int> screenArea)
{
    menu.setLookAndFeel (&getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (screenArea).withStandardItemHeight (22),
                        [safeThis = juce::Component::SafePointer<LaneGrid> (this), voice] (int item)
                        {
                            if (safeThis != nullptr)
                                safeThis->laneMenuChosen (voice, item);
                        });
}

float LaneGrid::levelToProportion (float levelDb) noexcept
{
    // The top of the travel holds the levels that matter, as on a mixer's fader.
    const float range = VoiceMix::maximumLevelDb - VoiceMix::minimumLevelDb;
    const float below = juce::jlimit (0.0f, range, VoiceMix::maximumLevelDb - levelDb);
    return 1.0f - std::sqrt (below / range);
}

float LaneGrid::proportionToLevel (float proportion) noexcept
{
    const float range = VoiceMix::maximumLevelDb - VoiceMix::minimumLevelDb;
    const float fromTop = 1.0f - juce::jlimit (0.0f, 1.0f, proportion);
    return VoiceMix::maximumLevelDb - range * fromTop * fromTop;
}

juce::String LaneGrid::levelText (float levelDb)
{
    if (levelDb <= VoiceMix::minimumLevelDb)
        return minusSign() + "inf dB";

    const float tenths = std::round (levelDb * 10.0f) / 10.0f;
    const auto number = juce::String (std::abs (tenths), 1);
    return (tenths < 0.0f ? minusSign() : tenths > 0.0f ? juce::String ("+") : juce::String()) + number + " dB";
}

juce::String LaneGrid::panText (float pan)
{
    const int percent = juce::roundToInt (std::abs (pan) * 100.0f);
    if (percent == 0)
        return "centre";

    return juce::String (percent) + (pan < 0.0f ? " L" : " R");
}

//==============================================================================
juce::String LaneGrid::getTooltip()
{
    return tooltipAt (getMouseXYRelative().toFloat());
}

juce::String LaneGrid::tooltipAt (juce::Point<float> p) const
{
    const auto geometry = currentGeometry();
    if (geometry.stepCount > stepsPerBar && geometry.zoomOutRect().contains (p))
        return "Zoom out: more bars in view (or Ctrl with the mouse wheel)";
    if (geometry.stepCount > stepsPerBar && geometry.zoomInRect().contains (p))
        return "Zoom in: fewer bars, wider steps; the wheel then scrolls a bar at a time";
    if (const auto voice = velocityVoice (geometry); voice && geometry.velocityRect().getUnion (geometry.velocityCaptionRect()).contains (p))
        return "Velocities of " + displayName (*voice) + ": click or sweep to draw them (the lane clicked last, or chosen with Up and Down, shows here)";

    const int lane = geometry.laneAt (p.y);
    if (lane < 0)
        return {};

    const auto e = geometry.visibleLanes[(size_t) lane];
    const auto name = displayName (e);
    const auto& kit = processor->getKitEngine();

    if (p.x >= Geometry::stepsLeft)
    {
        const int s = geometry.stepAt (p.x);
        if (s < 0)
            return {};
        if (const int velocity = velocityOnStep (processor->copyCurrentPattern(), e, s / stepsPerBar, s % stepsPerBar); velocity > 0)
            return name + " hit, velocity " + juce::String (velocity) + ": click to remove it, drag up or down to change its velocity";
        return "Click to add a " + name + " hit";
    }

    if (geometry.lockRect (lane).expanded (hitMargin).contains (p))
        return processor->isLaneLocked (e) ? "Unlock: let this lane's hits change when the groove regenerates"
                                           : "Lock: keep this lane's hits when the groove regenerates";

    if (const auto level = geometry.levelRect (lane); p.x >= level.getX() - hitMargin && p.x < level.getRight() + hitMargin)
    {
        const auto mix = processor->getVoiceMix (e);
        if (p.y < geometry.laneTop (lane) + geometry.laneHeight / 2)
            return "Level " + levelText (mix.levelDb) + " (drag to change, double-click for 0 dB)";
        return "Pan " + panText (mix.pan) + " (drag to change, double-click for the centre)";
    }

    if (geometry.muteRect (lane).expanded (hitMargin).contains (p))
        return (processor->isMuted (e) ? "Unmute " : "Mute ") + name;
    if (geometry.loadRect (lane).expanded (hitMargin).contains (p))
        return "Load a sample of your own for " + name + " (or drop a file on the lane)";
    if (kit.hasUserSample (e))
    {
        if (geometry.clearRect (lane).expanded (hitMargin).contains (p))
            return "Back to the kit's sample for " + name;
        return name + " plays " + processor->getUserSamplePath (e);
    }
    if (geometry.variationRect (lane).expanded (0.0f, pickerClickSlack).contains (p) && kit.variationCount (e) > 0)
        return "Which of the kit's " + juce::String (kit.variationCount (e)) + " " + name + " samples plays";

    return "Drag the lane out to drop " + name + " into your project as " + (dragAsWav ? "WAV" : "MIDI")
           + "; right-click to lock it, clear its edits or reset its level and pan";
}

juce::String LaneGrid::describeLane (int lane) const
{
    const auto geometry = currentGeometry();
    if (lane < 0 || lane >= geometry.laneCount())
        return {};

    const auto e = geometry.visibleLanes[(size_t) lane];
    const auto& kit = processor->getKitEngine();
    auto text = displayName (e) + ", lane " + juce::String (lane + 1) + " of " + juce::String (geometry.laneCount()) + ": "
                + (processor->isMuted (e) ? "muted" : "playing");

    if (kit.hasUserSample (e))
        text << ", plays " << juce::File (processor->getUserSamplePath (e)).getFileName();
    else if (const int n = kit.variationCount (e); n > 0)
        text << ", sample " << (kit.getVariation (e) + 1) << " of " << n;

    // What the user changed; a fresh lane reads as before.
    if (processor->isLaneLocked (e))
        text << ", locked";
    if (processor->laneHasEdits (e))
        text << ", edited";
    const auto mix = processor->getVoiceMix (e);
    if (mix.levelDb != 0.0f)
        text << ", level " << levelText (mix.levelDb);
    if (mix.pan != 0.0f)
        text << ", pan " << panText (mix.pan);

    return text;
}

void LaneGrid::focusGained (FocusChangeType)
{
    if (focusLane < 0 && currentGeometry().laneCount() > 0)
        focusLane = 0;
    repaintGrid();
}

void LaneGrid::focusLost (FocusChangeType)
{
    repaintGrid();
}

void LaneGrid::moveFocusLane (int delta)
{
    const int count = currentGeometry().laneCount();
    if (count == 0)
        return;

    focusLane = juce::jlimit (0, count - 1, focusLane + delta);
    repaintGrid();

    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

void LaneGrid::changeVariation (DrumElement voice, int delta)
{
    auto& kit = processor->getKitEngine();
    if (const int n = kit.variationCount (voice); n > 0 && ! kit.hasUserSample (voice))
    {
        kit.setVariation (voice, juce::jlimit (0, n - 1, kit.getVariation (voice) + delta));
        processor->auditionVoice (voice);   // heard as it is picked
        repaintGrid();
    }
}

bool LaneGrid::keyPressed (const juce::KeyPress& key)
{
    const auto geometry = currentGeometry();
    if (geometry.laneCount() == 0)
        return false;

    const bool shift = key.getModifiers().isShiftDown();
    const int code = key.getKeyCode();
    const bool vertical = code == juce::KeyPress::upKey || code == juce::KeyPress::downKey;
    const bool horizontal = code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey;

    if (vertical && ! shift)
    {
        moveFocusLane (code == juce::KeyPress::upKey ? -1 : 1);
        return true;
    }

    // + and - zoom, Page Up and Page Down scroll a zoomed view a bar at a time.
    if (const auto typed = key.getTextCharacter(); typed == '+' || typed == '=' || typed == '-')
    {
        zoom (typed != '-');
        return true;
    }
    if (code == juce::KeyPress::pageUpKey || code == juce::KeyPress::pageDownKey)
    {
        scrollBars (code == juce::KeyPress::pageUpKey ? -1 : 1);
        return true;
    }

    if (focusLane < 0 || focusLane >= geometry.laneCount())
        return false;

    const auto e = geometry.visibleLanes[(size_t) focusLane];
    if (! isVoice (e))
        return false;

    const auto character = juce::CharacterFunctions::toLowerCase (key.getTextCharacter());
    const bool erase = code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey;

    if (shift && (vertical || horizontal))
    {
        // The mix in steps: 1 dB up or down (out of silence to the bottom of the scale), 10 % of pan.
        auto mix = processor->getVoiceMix (e);
        if (vertical)
            mix.levelDb = juce::jmax (mix.levelDb, VoiceMix::minimumLevelDb) + (code == juce::KeyPress::upKey ? 1.0f : -1.0f);
        else
            mix.pan = std::round ((mix.pan + (code == juce::KeyPress::leftKey ? -0.1f : 0.1f)) * 100.0f) / 100.0f;
        setMix (e, mix);
        return true;
    }

    if (character == 'm')
        processor->setMuted (e, ! processor->isMuted (e));
    else if (character == 'l')
        openSampleChooser (e);
    else if (character == 'k')
        toggleLock (e);
    else if (horizontal)
        changeVariation (e, code == juce::KeyPress::leftKey ? -1 : 1);
    else if (erase && shift)
        clearEdits (e);
    else if (erase)
        clearSample (e);
    else
        return false;

    changed();
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> LaneGrid::createAccessibilityHandler()
{
    // The lane the keys act on is the grid's value; the lanes themselves are painted, not components.
    struct LaneValue : juce::AccessibilityTextValueInterface
    {
        explicit LaneValue (LaneGrid& g) : grid (g) {}
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override
        {
            return grid.focusLane >= 0 ? grid.describeLane (grid.focusLane) : juce::String (grid.currentGeometry().laneCount()) + " lanes";
        }
        void setValueAsString (const juce::String&) override {}
        LaneGrid& grid;
    };

    // The menu action opens the chosen lane's menu beside its name.
    const auto showMenu = [this]
    {
        const auto geometry = currentGeometry();
        if (focusLane >= 0 && focusLane < geometry.laneCount())
            openLaneMenu (geometry.visibleLanes[(size_t) focusLane],
                          localAreaToGlobal (geometry.muteRect (focusLane).withWidth (Geometry::stepsLeft - geometry.muteRect (focusLane).getX()).toNearestInt()));
    };

    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::group,
                                                         juce::AccessibilityActions()
                                                             .addAction (juce::AccessibilityActionType::focus, [this] { grabKeyboardFocus(); })
                                                             .addAction (juce::AccessibilityActionType::showMenu, showMenu),
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<LaneValue> (*this) });
}

//==============================================================================
ExportResult LaneGrid::writeDragFile (const KarvoGrovenProcessor& p, DrumElement voice, bool asWav, const juce::File& folder, const juce::File& libraryRoot)
{
    const auto fileName = juce::String (elementName (voice)) + (asWav ? ".wav" : ".mid");

    if (folder == juce::File())
        return ExportResult::failure ({}, "there is no temporary folder");

    const auto file = folder.getChildFile (fileName);

    // The WAV render runs on a copy, so the lock is not held for the render's length. It sounds
    // as the voice plays, even when muted: dragging it out asks for it.
    auto settings = asWav ? p.currentRenderSettings() : RenderSettings {};
    settings.muted.erase (voice);
    if (libraryRoot != juce::File())
        settings.library = nullptr;   // a library named here is the render's, not the one that plays
    const auto bytes = asWav ? renderElementToWav (p.copyCurrentPattern(), voice, dragSampleRate, libraryRoot, settings)
                             : p.buildVoiceMidi (voice);

    if (bytes.isEmpty())
        return ExportResult::failure (file, "nothing to write");

    return writeFileAtomically (file, bytes);
}

void LaneGrid::dragOutVoice (DrumElement voice)
{
    if (dragInProgress)
        return;

    const auto result = writeDragFile (*processor, voice, dragAsWav, dragFolder);

    // A failed write would otherwise offer the previous drag's file, or none at all.
    if (! result.written)
    {
        if (onStatus != nullptr)
            onStatus ("Could not write " + result.file.getFileName() + " for dragging: " + result.error, true);
        return;
    }

    dragInProgress = true;

    const bool started = startExternalDrag (result.file, [safeThis = juce::Component::SafePointer<LaneGrid> (this)]
    {
        if (safeThis != nullptr)
            safeThis->dragInProgress = false;
    });

    // A drag the system refused never reports its end; without this no drag would start again.
    if (! started)
        dragInProgress = false;
}

bool LaneGrid::startExternalDrag (const juce::File& file, std::function<void()> onFinished)
{
    return juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, nullptr,
        [finished = std::move (onFinished)]
        {
            // The grid is touched on the message thread only, whichever thread ends the drag.
            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                finished();
            else
                juce::MessageManager::callAsync (finished);
        });
}
