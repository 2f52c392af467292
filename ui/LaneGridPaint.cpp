// How the grid draws itself: the ruler with its zoom buttons, and each lane's header and steps.
#include "LaneGrid.h"
#include "LaneGridParts.h"

#include "Palette.h"
#include "PluginProcessor.h"

#include <climits>
#include <cmath>

using namespace Palette;
using namespace lane_grid;

namespace
{
// A padlock: lit and closed when locked, a dim outline with its shackle open when not.
void paintLock (juce::Graphics& g, juce::Rectangle<float> r, bool locked, bool hovered)
{
    // A rectangle with no width or height would give the body a negative width and the shackle a
    // negative radius, so nothing is drawn.
    if (r.isEmpty())
        return;

    // The body keeps a fixed height of 7 px at the bottom of the rectangle; the shackle gets
    // whatever is left above it.
    const float bodyTop = r.getBottom() - 7.0f;
    const juce::Rectangle<float> body (r.getX() + 1.0f, bodyTop, r.getWidth() - 2.0f, 7.0f);
    // The shackle's legs stand 2 px inside the body's sides: a rectangle 12 px wide gives a body
    // of 10 px and a radius of 3 px.
    const float cx = r.getCentreX(), radius = body.getWidth() / 2 - 2.0f;
    // The top of the arc is at arcY - radius, so 1.5 px below the rectangle's top edge when locked
    // and 1 px above it when open. An open lock therefore paints slightly outside its rectangle.
    const float arcY = r.getY() + radius + (locked ? 1.5f : -1.0f);

    juce::Path shackle;
    shackle.startNewSubPath (cx - radius, bodyTop);
    shackle.lineTo (cx - radius, arcY);
    // JUCE measures arc angles clockwise from twelve o'clock, so this runs from the left leg over
    // the top to the right one. It continues the current sub-path, which keeps the shackle a
    // single stroke.
    shackle.addCentredArc (cx, arcY, radius, radius, 0.0f, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi);
    // Locked, the right leg reaches the body. Open, it stops 1.5 px below the arc's end, and that
    // gap is what reads as unlocked.
    shackle.lineTo (cx + radius, locked ? bodyTop : arcY + 1.5f);

    if (locked)
    {
        // The glow goes down first, then shackle and body, and the keyhole last so that it stays
        // visible on the amber.
        g.setColour (alpha (amber, 60));
        g.fillRoundedRectangle (body.expanded (2.0f), 3.0f);
        g.setColour (amber);
        g.strokePath (shackle, juce::PathStrokeType (1.6f));
        g.fillRoundedRectangle (body, 1.5f);
        g.setColour (ink);
        g.fillEllipse (cx - 1.0f, body.getY() + 2.0f, 2.0f, 2.0f);
        return;
    }

    // Hovering changes only the open lock; the locked branch has returned by now and looks the
    // same either way.
    g.setColour (alpha (hovered ? amber : sand, hovered ? 200 : 150));
    g.strokePath (shackle, juce::PathStrokeType (1.3f));
    g.drawRoundedRectangle (body.reduced (0.5f), 1.5f, 1.1f);
}

// A slider a few pixels high: a track, a fill from the left end (or from the notch), a notch
// where the control rests by default and a thumb.
void paintMiniSlider (juce::Graphics& g, juce::Rectangle<float> r, float proportion, float notch, bool fromNotch, juce::Colour fill, bool dim)
{
    // Besides hiding sliders too small to read, the minimum width keeps the limits for the thumb
    // below in the right order.
    if (r.getHeight() < 2.0f || r.getWidth() < 6.0f)
        return;

    // The track is at most 4 px thick and centred, while the thumb uses the full height and so
    // stands out above and below it.
    const float trackHeight = juce::jmin (4.0f, r.getHeight());
    const juce::Rectangle<float> track (r.getX(), r.getCentreY() - trackHeight / 2, r.getWidth(), trackHeight);
    g.setColour (ink);
    g.fillRoundedRectangle (track, trackHeight / 2);
    g.setColour (alpha (bronze, 128));
    g.drawRoundedRectangle (track, trackHeight / 2, 0.7f);

    // The proportion is clamped here, but the notch on the next line is not: callers must pass a
    // notch from 0 to 1.
    const float x = r.getX() + juce::jlimit (0.0f, 1.0f, proportion) * r.getWidth();
    const float notchX = r.getX() + notch * r.getWidth();
    // With the notch as origin the fill may run either way. On a slider 40 px wide with its notch
    // at 0.5, a proportion of 0.25 fills from 10 to 20 px and 0.75 fills from 20 to 30 px.
    const float from = fromNotch ? juce::jmin (x, notchX) : r.getX(), to = fromNotch ? juce::jmax (x, notchX) : x;
    // A control resting on its origin has nothing to fill; half a pixel or less is left out too.
    if (to - from > 0.5f)
    {
        g.setColour (fill.withMultipliedAlpha (dim ? 0.35f : 0.85f));
        g.fillRoundedRectangle (from, track.getY(), to - from, trackHeight, trackHeight / 2);
    }

    g.setColour (alpha (sand, 150));
    g.fillRect (notchX - 0.5f, r.getY() + 1.0f, 1.0f, r.getHeight() - 2.0f);

    const float thumbWidth = 3.0f;
    g.setColour (dim ? alpha (cream, 110) : cream);
    // The thumb is centred on the value but may hang over either end by 1 px at most, so it stays
    // whole at proportions 0 and 1.
    g.fillRoundedRectangle (juce::jlimit (r.getX() - 1.0f, r.getRight() - thumbWidth + 1.0f, x - thumbWidth / 2), r.getY(), thumbWidth, r.getHeight(), 1.0f);
}

// An opacity as a colour's alpha byte.
juce::uint8 alphaByte (float opacity)
{
    // Both ends are handled before the conversion, so the rounded value fits a byte. In between,
    // 0.25 gives 63.75 and so 64, and 0.55 gives 140.25 and so 140.
    if (opacity <= 0.0f)
        return 0;
    if (opacity >= 1.0f)
        return 255;
    return (juce::uint8) juce::roundToInt (opacity * 255.0f);
}
} // namespace

// Paints from back to front: the well, the ruler, the lanes, the bar lines, then the velocity
// lane. The state, the pattern and the geometry are each taken once and handed to the helpers, so
// that all parts of one frame agree on lanes and positions.
void LaneGrid::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();

    // The state first: a pattern published while painting then still counts as not yet shown.
    const auto shown = readShownState();
    const auto pattern = processor->copyCurrentPattern();
    // The geometry depends on the pattern as well as on size and zoom, so it has to be built from
    // the same copy that is painted.
    const auto geometry = Geometry::of (pattern, W, H, viewFirstBar, zoomBars);

    g.setColour (alpha (black, 115));
    g.fillRoundedRectangle (0.0f, 1.5f, W, H, 10.0f);
    g.setGradientFill (juce::ColourGradient (wellTop, W / 2, 0.0f, ink, W / 2, H, false));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 10.0f);
    g.setColour (alpha (black, 153));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, W - 1), juce::jmax (0.0f, H - 1), 10.0f, 1.0f);
    g.setColour (alpha (bronze, 89));
    g.drawRoundedRectangle (1.4f, 1.4f, juce::jmax (0.0f, W - 2.8f), juce::jmax (0.0f, H - 2.8f), 9.0f, 1.0f);

    // With no lanes to show, the empty well is the whole picture.
    if (geometry.visibleLanes.empty())
        return;

    const float sw = geometry.stepWidth;
    const auto clip = g.getClipBounds().toFloat();

    paintRuler (g, geometry, clip);
    if (geometry.stepCount > Geometry::stepsPerBar)
        paintZoom (g, geometry);

    // The marker is 3 px narrower than its step, hence the test on the step width. It is painted
    // after the ruler so that it lies on top, and only when the playhead's step is in view.
    if (geometry.shows (playheadStep) && sw > 3)
    {
        g.setColour (amber);
        g.fillRoundedRectangle (geometry.stepX (playheadStep) + 1.5f, Geometry::margin + 16.0f, sw - 3, 3.0f, 1.5f);
    }

    // The test repeats the width used below: the line runs from 18 px to 6 px before the steps'
    // right end, and a very narrow grid has no room for it.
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

    // The caption is part of the test because it lies outside the rectangle of the velocities
    // themselves.
    if (clip.intersects (geometry.velocityRect().getUnion (geometry.velocityCaptionRect())))
        paintVelocityLane (g, geometry, pattern, shown);
}

void LaneGrid::paintZoom (juce::Graphics& g, const Geometry& geometry) const
{
    const int bars = geometry.stepCount / Geometry::stepsPerBar;
    const int shown = geometry.shownSteps / Geometry::stepsPerBar;
    // The first button zooms out, possible only while zoomed; the second zooms in, possible only
    // while more than one bar is shown. The loop below relies on this order to draw the minus and
    // the plus.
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
        // Both buttons have the horizontal stroke; the second one's vertical stroke turns the
        // minus into a plus.
        if (i == 1)
            g.fillRect (centre.x - 0.75f, centre.y - 5.0f, 1.5f, 10.0f);
    }

    // Which bars are in view, while not all are.
    if (geometry.isZoomed())
    {
        g.setColour (sand);
        g.setFont (boldFont (11.0f));
        // The first bar needs the 1 because bars count from 0; the last does not because the end
        // step is exclusive. With 16 steps to a bar, steps 16 to 47 out of 64 read "BARS 2–3 / 4".
        const auto first = geometry.firstStep / Geometry::stepsPerBar + 1, last = geometry.endStep() / Geometry::stepsPerBar;
        // The dash is not ASCII, so its bytes must go through fromUTF8. The text's box ends 4 px
        // before the zoom-out button, and longer text is cut with an ellipsis.
        g.drawText ((first == last ? "BAR " + juce::String (first) : "BARS " + juce::String (first) + juce::String::fromUTF8 ("\xe2\x80\x93") + juce::String (last))
                        + " / " + juce::String (bars),
                    juce::Rectangle<float> (Geometry::margin + 6.0f, Geometry::margin, geometry.zoomOutRect().getX() - Geometry::margin - 10.0f, 18.0f),
                    juce::Justification::centredLeft, true);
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

        // Bar and beat count from 0 here, and the labels add 1. With 16 steps to a bar, step 24 is
        // bar 1, beat 8 / 4 = 2, and reads "2.3".
        const int bar = step / Geometry::stepsPerBar;
        const int beat = (step % Geometry::stepsPerBar) / 4;
        if (step % Geometry::stepsPerBar == 0)
        {
            g.setColour (sand);
            g.fillRect (x, top + 1, 1.0f, 14.0f);
            g.setFont (boldFont (11.0f));
            // The number keeps at least 12 px even where a beat is narrower than that, so bars
            // stay numbered when the steps are very thin.
            g.drawText (juce::String (bar + 1), juce::Rectangle<float> (x + 3, top, juce::jmax (beatWidth - 3, 12.0f), 15.0f),
                        juce::Justification::centredLeft, false);
        }
        else if (step % 4 == 0)
        {
            g.setColour (alpha (sand, 160));
            g.fillRect (x, top + 8, 1.0f, 7.0f);
            // Four steps make a beat, so beat numbers appear from a step width of 8.5 px; the dots
            // below need 12 px.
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

// Paints one row: backgrounds, then the name column if the clip reaches it, then cells, and the
// hits on top. The lane is a position among the visible lanes, not a voice; the per-voice arrays
// are indexed through toIndex (e).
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
    // The voice test must come first, here and in the similar lines below: it keeps an entry that
    // is not a voice from indexing the per-voice arrays.
    const bool muted = voice && shown.muted[(size_t) toIndex (e)];

    if (lane % 2 == 1)
    {
        g.setColour (alpha (white, 4));
        g.fillRect (16.0f, laneTop, juce::jmax (0.0f, juce::jmax (0.0f, W - 24) - 8), laneHeight);
    }

    // Hover, drop target and focus share this rectangle and are painted in that order, so a lane
    // can show all three at once.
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
        // Zero means no picker: for an entry that is not a voice, before the kits are loaded, or
        // while a user's sample is in place.
        const int n = voice && shown.kitsLoaded && ! userSample ? shown.variationCount[(size_t) toIndex (e)] : 0;
        const auto v = geometry.variationRect (lane);
        // A lane without room for this row shows neither picker nor file name. The name then takes
        // the full height, and an unmuted lane with a user's sample shows its name in amber
        // instead.
        const bool hasRow = v.getWidth() > 0 && v.getHeight() > 0;
        const bool showsPicker = n > 0 && hasRow;
        const bool showsFileName = userSample && hasRow;
        // The row and a 2 px gap come off the name's height: a lane of 30 px with a row of 10 px
        // leaves 18 px.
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
                g.setFont (plainFont (11.0f));
                // The box is 2 px taller than the row at top and bottom to give the text room, and
                // ends 3 px before the clear button.
                g.drawText (name, juce::Rectangle<float> (v.getX(), v.getY() - 2, juce::jmax (0.0f, clear.getX() - 3 - v.getX()), v.getHeight() + 4),
                            juce::Justification::centredLeft, true);
            }

            // The clear button is drawn even where the file name has no room, so the sample can
            // still be seen to be replaced.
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
            // Pills are 2 px narrower than their segment, which makes the gaps: 72 px for 6
            // variations gives segments of 12 px and pills of 10 px. Below a segment of 8 px the
            // minimum of 6 px takes over and the gaps shrink.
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
                const float digits = juce::jmax (9.5f, pill.getHeight() - 1.0f);
                g.setFont (selected ? boldFont (digits) : plainFont (digits));
                // Variations count from 0 in the state and from 1 on the pills.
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
        g.setFont (boldFont (11.0f));
        g.drawText ("LOAD", load.toNearestInt(), juce::Justification::centred, true);

        const bool locked = voice && shown.locked[(size_t) toIndex (e)];
        paintLock (g, geometry.lockRect (lane), locked, hovered);

        // An entry that is not a voice has no mix of its own, so its sliders show a default one.
        const auto mix = voice ? shown.mix[(size_t) toIndex (e)] : VoiceMix {};
        // The notch marks 0 dB, but the fill starts at the left end, as a level grows from
        // silence.
        paintMiniSlider (g, geometry.levelRect (lane), levelToProportion (mix.levelDb), levelToProportion (0.0f), false, c, muted);
        // Pan from -1 to 1 becomes 0 to 1, so -0.5 lands at 0.25 and fills leftwards from the
        // notch in the middle. A centred pan shows no fill.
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
        // One step is added on the left as a margin: a clip from 100 to 140 px past the steps'
        // start, at 20 px a step, gives offsets 4 to 7. The limits let the first step pass the
        // last one, so a clip wholly beside the steps yields an empty range.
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
            // Every fourth step gets the lighter tone, so the beats can be read without the ruler.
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
            // Keep this in a named variable: looping directly over a member of a returned
            // temporary could leave the loop reading an object already destroyed.
            const auto edits = processor->getPatternEdits();
            for (const auto& [editedCell, velocity] : edits.lanes[(size_t) toIndex (e)].steps)
                if (editedCell >= firstStep && editedCell <= lastStep)
                    g.drawRoundedRectangle (juce::Rectangle<float> (geometry.stepX (editedCell) + 1.5f, laneTop + 3, cellWidth, cellHeight).reduced (0.6f), 2.5f, 1.2f);
        }
    }

    // A lane without an entry has no hits. Its empty cells are already painted, so returning here
    // loses nothing.
    const auto found = pattern.hits.find (e);
    if (found == pattern.hits.end())
        return;

    const float barWidth = sw - 4;
    // The bars stay 1 px inside the cell at top and bottom and half a pixel at the sides, so the
    // cell's outline remains visible around a full-height bar.
    const float bottom = laneTop + laneHeight - 4;

    for (const auto& hit : found->second)
    {
        // The product is widened to 64 bits so that a large bar number cannot overflow. The range
        // test then drops whatever is out of view, and what remains fits the int used for stepX
        // below.
        const juce::int64 s = (juce::int64) hit.bar * stepsPerBar + hit.step;
        if (s < firstStep || s > lastStep)
            continue;

        // Velocity 1 fills 30 % of the lane's inner height, 127 all of it.
        const float h = (float) (((double) hit.velocity - 1.0) * 0.7 / 126.0 + 0.3) * (laneHeight - 8);
        // Velocity 64 gives 63 * 0.7 / 126 + 0.3 = 0.65, so a lane of 38 px has a bar of 0.65 * 30
        // = 19.5 px. Lanes of 8 px or less and steps of 4 px or less show no bars.
        if (! (h > 0 && barWidth > 0))
            continue;

        const float x = geometry.stepX ((int) s) + 2;
        const float top = bottom - h;
        // Muting wins over choking: in a muted lane choked and ordinary hits look alike.
        const float opacity = muted ? 0.25f : (hit.choked ? 0.55f : 1.0f);
        const auto a = alphaByte (opacity);

        // The opacity has to be in both colours of the gradient, which replaces any colour set
        // before it.
        g.setGradientFill (juce::ColourGradient (c.brighter (0.25f).withAlpha (a), x + barWidth / 2, top,
                                                 c.darker (0.25f).withAlpha (a), x + barWidth / 2, bottom, false));
        g.fillRoundedRectangle (x, top, barWidth, h, 2.5f);

        // A light edge on top of the bar, faded along with it: 0.35 of the opacity gives an alpha
        // of 89 for an ordinary hit and 49 for a choked one. Bars of 4 px or less go without.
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
