// What the mouse does on the grid: clicks and strokes on the steps, the mix sliders, the zoom
// and the wheel.
#include "LaneGrid.h"
#include "LaneGridParts.h"

#include "Palette.h"
#include "PluginProcessor.h"

#include <climits>
#include <cmath>

using namespace Palette;
using namespace lane_grid;

// The picker's width is split into equal cells, one per kit sample: with a picker 80 pixels wide
// and 4 samples, a point 45 pixels from its left gives 45 / 20, so sample 2. The slack widens the
// target above and below only. Callers may pass lane -1, which is rejected before the lane list is
// indexed.
int LaneGrid::variationAt (const Geometry& geometry, int lane, juce::Point<float> p) const
{
    if (lane < 0 || lane >= geometry.laneCount() || ! isVoice (geometry.visibleLanes[(size_t) lane]))
        return -1;
    const auto e = geometry.visibleLanes[(size_t) lane];
    const auto& kit = processor->getKitEngine();
    const int n = kit.variationCount (e);
    const auto v = geometry.variationRect (lane);
    // The picker is hidden while the user's sample plays.
    if (n < 1 || kit.hasUserSample (e) || ! (v.getWidth() > 0 && v.getHeight() > 0)
        || ! juce::Rectangle<float> (v.getX(), v.getY() - pickerClickSlack, v.getWidth(), v.getHeight() + 2 * pickerClickSlack).contains (p))
        return -1;
    return juce::jlimit (0, n - 1, (int) ((p.x - v.getX()) / (v.getWidth() / (float) n)));
}

void LaneGrid::mouseMove (const juce::MouseEvent& event)
{
    hoverY = event.position.y;
    const auto geometry = currentGeometry();
    const int lane = geometry.laneAt (event.position.y);
    if (lane != hoverLane)
    {
        hoverLane = lane;
        repaintGrid();
    }

    // Each of the kit's samples is heard as the pointer comes onto it, before it is picked.
    const int variation = variationAt (geometry, lane, event.position);
    // Sound is tied to the change of lane and sample, so moving within one cell doesn't retrigger
    // it. Off the picker the pair becomes { -1, -1 }, and coming back to the same cell plays it
    // again.
    if (const std::pair<int, int> chip { variation >= 0 ? lane : -1, variation }; chip != hoverChip)
    {
        hoverChip = chip;
        if (variation >= 0)
            processor->auditionVariation (geometry.visibleLanes[(size_t) lane], variation);
    }
}

void LaneGrid::mouseExit (const juce::MouseEvent&)
{
    hoverY.reset();
    // Forgetting the sample here lets it sound again if the pointer re-enters on the same cell.
    hoverChip = { -1, -1 };
    if (hoverLane != -1)
    {
        hoverLane = -1;
        repaintGrid();
    }
}

// Tests the press against the areas in order, and the first match takes it. Instant controls act
// here and leave the press kind at none; steps, mix sliders, the velocity lane and the name record
// a press for mouseDrag and mouseUp to finish.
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

    // The target reaches 3 pixels above and below the velocity lane, less than the gap of 8, so it
    // never covers the last voice lane. The press already draws, without waiting for a movement.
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

    // Every press on a lane, a right-click included, makes it the lane the keys act on.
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
            // Steps count over all bars, also in a zoomed view: step 37 is bar 2, step 5, both
            // from zero. The velocity found now decides later whether a stroke adds or removes
            // hits, and is the base of a velocity drag.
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
        // The drag is measured from this mix and the press point, so rounding doesn't add up from
        // one mouse event to the next.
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

    if (const int index = variationAt (geometry, lane, p); index >= 0)
    {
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

// Continues the press that mouseDown recorded. Velocity, step and mix presses are handled and
// return; a name press, or one with no kind, falls through to the test for dragging the voice out.
void LaneGrid::mouseDrag (const juce::MouseEvent& event)
{
    const auto offset = event.position - event.mouseDownPosition;
    // Once set, this stays set for the whole press: a pointer that comes back to its start no
    // longer counts as a click. An offset of (3, 3) is about 4.2 pixels and counts as moved; (4,
    // 0) doesn't.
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
        // The direction is chosen once, at the first movement beyond a click, and holds until
        // release. A tie such as (5, 5) becomes a paint stroke.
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
            // Counted from the starting velocity: from 100, 30 pixels up gives 130, held at 127,
            // and coming back to 20 pixels up gives 120. The lower limit is 1 because 0 stands for
            // an empty step, so this drag can't remove the hit.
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
        // Level moves in slider proportion, not in dB, so it follows the slider's travel. Pan
        // spans -1 to 1, hence the factor 2: from the centre, 15 pixels right is a travel of 0.1
        // and a pan of 0.20.
        auto mix = press.startMix;
        if (press.kind == Press::Kind::level)
            mix.levelDb = proportionToLevel (levelToProportion (mix.levelDb) + travel);
        else
            mix.pan = std::round ((mix.pan + 2.0f * travel) * 100.0f) / 100.0f;

        setMix (press.voice, mix);
        // Read back so that the message gives the mix the processor holds, not the one requested.
        const auto now = processor->getVoiceMix (press.voice);
        report (displayName (press.voice) + (press.kind == Press::Kind::level ? " level " + levelText (now.levelDb) : " pan " + panText (now.pan)));
        return;
    }

    if (dragInProgress || dragStartedThisPress)
        return;

    if (juce::roundToInt (event.mouseDownPosition.getDistanceFrom (event.position)) < dragThreshold)
        return;

    const auto geometry = currentGeometry();
    // The lane and the exclusions below go by where the press began, not by where the pointer is
    // now.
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

    // Set before the drag starts; mouseUp reads it too, so that a drag-out doesn't end by playing
    // the voice.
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
    // The target is held to the steps in view, so a pointer beyond either edge paints up to that
    // edge. The minimum width of 1 keeps the division valid when the steps have no room.
    const int to = juce::jlimit (geometry.firstStep, geometry.endStep() - 1,
                                 geometry.firstStep + (int) std::floor ((x - Geometry::stepsLeft) / juce::jmax (geometry.stepWidth, 1.0f)));
    if (press.lastPainted < 0)
    {
        press.stroke = ++strokes;
        press.lastPainted = start;
    }
    // The starting step decides for the whole stroke: from an empty step it only adds, from a hit
    // it only removes.
    const bool adding = press.startVelocity == 0;

    int changedSteps = 0;
    const auto paintStep = [&] (int s)
    {
        // A toggle would undo a step already in the wanted state, so only differing ones are
        // toggled. Adding from step 4 to 7 with a hit on 6 toggles 4, 5 and 7. This also makes it
        // harmless to pass over a step twice.
        const auto pattern = processor->copyCurrentPattern();
        if ((velocityOnStep (pattern, press.voice, s / stepsPerBar, s % stepsPerBar) > 0) != adding)
        {
            processor->toggleStepInStroke (press.voice, s / stepsPerBar, s % stepsPerBar, press.stroke);
            ++changedSteps;
        }
    };

    if (press.lastPainted == start)
        paintStep (start);
    // Walks in either direction from the step after the last one reached, up to and including the
    // target; nothing happens while the pointer stays on one step.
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

    // Only a plain click is left to do here; strokes and velocity drags were applied as the
    // pointer moved.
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

// In a pattern of 6 bars, zooming in shows 3, then 1; zooming out from 1 shows 2, then 4, then
// all. Reaching the full length is stored as 0, so the view then follows a pattern whose length
// changes.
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
    // The first bar is kept where it fits: in 8 bars, going from 2 in view at bar index 6 to 4 in
    // view moves it to 4. A running playhead then takes precedence.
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
    // The inner maximum keeps the range valid when the pattern has become shorter than the zoomed
    // view.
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
    // Pages start at multiples of the view's length, but the last one is pulled back to stay full.
    // With 4 bars in view, bar index 6 of 8 gives first bar 4; bar index 5 of 6 also gives 4,
    // limited to 2.
    viewFirstBar = juce::jlimit (0, juce::jmax (0, bars - zoomBars), bar / zoomBars * zoomBars);
    repaintGrid();
}

void LaneGrid::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // Up (or left) is earlier, as in a timeline; with Ctrl, up zooms in.
    const float delta = std::abs (wheel.deltaY) >= std::abs (wheel.deltaX) ? wheel.deltaY : -wheel.deltaX;
    // Without this, an event with no movement would count as down and zoom out or scroll later.
    if (delta == 0.0f)
        return;
    if (event.mods.isCtrlDown() || event.mods.isCommandDown())
        zoom (delta > 0.0f);
    else if (zoomBars > 0)
        scrollBars (delta > 0.0f ? -1 : 1);
    else
        juce::Component::mouseWheelMove (event, wheel);
}
