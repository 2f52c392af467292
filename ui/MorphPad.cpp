/*
 * Draws a pad with a puck and turns the mouse, the arrow keys and accessibility presses into a
 * position from 0 to 1 on each axis. These inputs meet in moveToUnit, which clamps and stores the
 * position, tells the owner and repaints. showPosition changes the same stored position from the
 * owner's side without calling back, so the two cannot chase each other. The readout turns the
 * position into four corner weights and names the largest. Clicks and the cursor find the corner
 * names through cornerLabelArea, whose arithmetic has to agree with the text layout in paint.
 */
#include "MorphPad.h"

#include "Palette.h"

#include <cmath>

using namespace Palette;

namespace
{
constexpr float cornerRadius = 10.0f;
constexpr float inset = 6.0f;        // the puck's centre stays this far inside the pad's edge
constexpr float textInset = 13.0f;
constexpr float puckRadius = 9.0f;
constexpr float glowReach = 0.55f;   // of the inner height

const juce::Colour white = juce::Colours::white;
const juce::Colour black = juce::Colours::black;

// Testing v > 0 first is what catches NaN: a comparison with NaN is false, so it falls through to
// the last branch.
float clampUnit (float v) noexcept
{
    // NaN (a pad of no size) lands on 0 rather than travelling to the processor.
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

juce::Font boldFont (float height) { return juce::Font (height, juce::Font::bold); }
} // namespace

MorphPad::MorphPad (const juce::StringArray& corners, float x, float y)
    : posX (clampUnit (x)), posY (clampUnit (y)), cornerNames (corners)
{
}

MorphPad::~MorphPad() = default;

// Bilinear weights: a corner's weight is the product of the puck's nearness to it on each axis,
// and the four add up to 1. At x 0.75 and y 0.25 they are 0.1875, 0.5625, 0.0625 and 0.1875, so
// corner 1 leads.
juce::String MorphPad::readoutText (float x, float y, const juce::StringArray& corners)
{
    const float weights[] = { (1 - x) * (1 - y), x * (1 - y), (1 - x) * y, x * y };

    // Ties keep the lower corner, so the centre names corner 0.
    int dominant = 0;
    for (int i = 1; i < 4; ++i)
        if (weights[i] > weights[dominant])
            dominant = i;

    // The percentage is cut off, not rounded: 0.5625 reads as 56%. As the four weights add up to
    // 1, the largest is at least a quarter, so the number runs from 25 at the centre to 100 in a
    // corner.
    return juce::String ((int) (weights[dominant] * 100.0f)) + "%  " + corners[dominant];
}

juce::String MorphPad::readoutText() const
{
    return readoutText (posX, posY, cornerNames);
}

// The point is in the pad's own pixels. Before the pad has a size this divides by zero, which
// clampUnit turns into a valid position.
void MorphPad::moveTo (juce::Point<float> p)
{
    moveToUnit (p.x / (float) getWidth(), p.y / (float) getHeight());
}

// The callback runs even when the position stays the same: Return and the accessibility press rely
// on that to start the morph where the puck already is. The new position is stored first, so a
// callback that asks the pad for it gets the same values it was handed.
void MorphPad::moveToUnit (float x, float y)
{
    posX = clampUnit (x);
    posY = clampUnit (y);

    if (onPositionChanged != nullptr)
        onPositionChanged (posX, posY);

    repaint();

    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

void MorphPad::showPosition (float x, float y)
{
    x = clampUnit (x);
    y = clampUnit (y);
    // The editor calls this on its timer, so an unchanged position must cost no repaint.
    if (x == posX && y == posY)
        return;

    posX = x;
    posY = y;
    repaint();
}

bool MorphPad::keyPressed (const juce::KeyPress& key)
{
    // With y growing downwards, Up subtracts. At an edge clampUnit holds the puck, but the key
    // still counts as used and the owner is still told.
    constexpr float step = 0.05f;
    const std::pair<int, juce::Point<float>> moves[] = { { juce::KeyPress::leftKey, { -step, 0.0f } }, { juce::KeyPress::rightKey, { step, 0.0f } },
                                                         { juce::KeyPress::upKey, { 0.0f, -step } }, { juce::KeyPress::downKey, { 0.0f, step } } };
    for (const auto& [code, delta] : moves)
        if (key.isKeyCode (code))
        {
            moveToUnit (posX + delta.x, posY + delta.y);
            return true;
        }

    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        moveToUnit (posX, posY);
        return true;
    }

    // A key the pad has no use for is passed on, which is how Space gets from a focused pad to the
    // editor's key listener.
    return false;
}

std::unique_ptr<juce::AccessibilityHandler> MorphPad::createAccessibilityHandler()
{
    // Read as the weight of the leading corner, or that the genre plays instead.
    struct Readout : juce::AccessibilityTextValueInterface
    {
        // Holds a reference to the pad. The handler belongs to the component it describes, so the
        // pad outlives it.
        explicit Readout (MorphPad& p) : pad (p) {}
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override
        {
            return pad.active ? pad.readoutText() : "off, the genre plays; press to morph from " + pad.readoutText();
        }
        // Empty because the value is read-only to assistive tools; they act through the press
        // action below, which does what Return does.
        void setValueAsString (const juce::String&) override {}
        MorphPad& pad;
    };

    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::slider,
                                                         juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                                                 [this] { moveToUnit (posX, posY); }),
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<Readout> (*this) });
}

void MorphPad::setActive (bool shouldBeActive)
{
    if (active == shouldBeActive)
        return;

    active = shouldBeActive;
    repaint();
}

void MorphPad::setCornerNames (const juce::StringArray& names)
{
    // paint and the readout use names 0 to 3, so a list of any other length is refused and the old
    // names stay. Equal lists return early because the editor passes the names on its timer.
    if (names == cornerNames || names.size() != 4)
        return;
    cornerNames = names;
    repaint();
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

juce::Rectangle<float> MorphPad::cornerLabelArea (int corner) const
{
    if (corner < 0 || corner >= cornerNames.size())
        return {};
    // The 14 is twice the 7 pixels between inset and textInset. A pad 286 pixels wide leaves 260
    // for text, from 13 to 273.
    const float iw2 = juce::jmax (0.0f, (float) getWidth() - 2 * inset - 14);
    const float ih2 = juce::jmax (0.0f, (float) getHeight() - 2 * inset - 14);
    const float lh = juce::jmin (ih2, 16.0f);
    const float width = juce::jmin (boldFont (11.0f).getStringWidthFloat (cornerNames[corner]) + 2.0f, corner == 0 ? juce::jmin (iw2, 120.0f) : iw2);
    // Bit 0 of the corner means right and bit 1 means bottom, so corner 3 is both. With 260 pixels
    // for text, a name 60 wide in corner 1 starts at 13 + 260 - 60 = 213.
    const float x = (corner & 1) == 0 ? textInset : textInset + iw2 - width;
    const float y = (corner & 2) == 0 ? textInset : ih2 + textInset - lh;
    return juce::Rectangle<float> (x, y, width, lh).expanded (4.0f, 3.0f);
}

void MorphPad::mouseDown (const juce::MouseEvent& event)
{
    // Names are tested before the pad, as they lie on top of it. pressOnCorner makes mouseDrag
    // ignore the rest of this press, so a slip of the mouse on a name does not pull the puck
    // there; mouseUp clears it.
    for (int corner = 0; corner < 4; ++corner)
        if (onCornerClicked != nullptr && cornerLabelArea (corner).contains (event.position))
        {
            pressOnCorner = true;
            onCornerClicked (corner);
            return;
        }
    moveTo (event.position);
}

void MorphPad::mouseDrag (const juce::MouseEvent& event)
{
    if (! pressOnCorner)
        moveTo (event.position);
}

void MorphPad::mouseMove (const juce::MouseEvent& event)
{
    bool onName = false;
    // With no onCornerClicked set the names do nothing, so the loop is skipped and the cursor
    // stays normal.
    for (int corner = 0; corner < 4 && onCornerClicked != nullptr; ++corner)
        onName = onName || cornerLabelArea (corner).contains (event.position);
    setMouseCursor (onName ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void MorphPad::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();

    g.setColour (alpha (black, 115));
    g.fillRoundedRectangle (0.0f, 1.5f, W, H, cornerRadius);
    g.setGradientFill (juce::ColourGradient (wellTop, W / 2, 0.0f, ink, W / 2, H, false));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, cornerRadius);
    g.setColour (alpha (black, 153));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, W - 1), juce::jmax (0.0f, H - 1), cornerRadius, 1.0f);
    g.setColour (alpha (bronze, 115));
    g.drawRoundedRectangle (1.4f, 1.4f, juce::jmax (0.0f, W - 2.8f), juce::jmax (0.0f, H - 2.8f), cornerRadius - 1, 1.0f);

    const float iw = juce::jmax (0.0f, W - 2 * inset);
    const float ih = juce::jmax (0.0f, H - 2 * inset);
    // Position 0 is drawn at 6 pixels and position 1 at 6 pixels from the far edge: in a pad 300
    // wide, 0.25 lands at 288 * 0.25 + 6 = 78.
    const float px = iw * posX + inset;
    const float py = ih * posY + inset;

    // A radial gradient: the second point only sets the radius, here 0.55 of the inner height, at
    // which the glow has faded out.
    g.setGradientFill (juce::ColourGradient (alpha (amberGlow, 36), px, py, alpha (amberGlow, 0), px, py + ih * glowReach, true));
    g.fillRoundedRectangle (2.0f, 2.0f, juce::jmax (0.0f, W - 4), juce::jmax (0.0f, H - 4), cornerRadius - 1);

    g.setColour (alpha (white, 13));
    if (iw > 0)
        g.fillRect (inset, std::trunc (ih * 0.5f + inset), iw, 1.0f);
    if (ih > 0)
        g.fillRect (std::trunc (iw * 0.5f + inset), inset, 1.0f, ih);

    const float iw2 = juce::jmax (0.0f, iw - 14);
    const float ih2 = juce::jmax (0.0f, ih - 14);
    const float lh = juce::jmin (ih2, 16.0f);
    const float bottomBand = ih2 + textInset - lh;

    g.setColour (sand);
    g.setFont (boldFont (11.0f));
    // The top-left name stays short so that it never runs into the top-right one.
    g.drawText (cornerNames[0], juce::Rectangle<float> (textInset, textInset, juce::jmin (iw2, 120.0f), lh).toNearestInt(), juce::Justification::topLeft, true);
    g.drawText (cornerNames[1], juce::Rectangle<float> (textInset, textInset, iw2, lh).toNearestInt(), juce::Justification::topRight, true);
    g.drawText (cornerNames[2], juce::Rectangle<float> (textInset, bottomBand, iw2, lh).toNearestInt(), juce::Justification::bottomLeft, true);
    g.drawText (cornerNames[3], juce::Rectangle<float> (textInset, bottomBand, iw2, lh).toNearestInt(), juce::Justification::bottomRight, true);

    if (active)
    {
        // Four rings from the outside in, from radius 21 at alpha 61 to radius 12 at alpha 15.
        // They overlap, so the glow grows stronger towards the puck.
        for (int n = 4; n >= 1; --n)
        {
            const float r = 3.0f * (float) n + puckRadius;
            g.setColour (amberGlow.withAlpha ((juce::uint8) juce::roundToInt ((float) n * 0.06f * 255.0f)));
            g.fillEllipse (px - r, py - r, 2 * r, 2 * r);
        }

        // Only the fill is chosen in these branches; the ellipse after them is painted with it.
        g.setGradientFill (juce::ColourGradient (amber.brighter (0.2f), px, py - puckRadius, amberDeep, px, py + puckRadius, false));
    }
    else
    {
        // The genre plays: the puck waits, grey, where the morph would start again.
        g.setGradientFill (juce::ColourGradient (sand, px, py - puckRadius, sand.darker (0.6f), px, py + puckRadius, false));
    }

    g.fillEllipse (px - puckRadius, py - puckRadius, 2 * puckRadius, 2 * puckRadius);
    g.setColour (bronze);
    g.drawEllipse (px - puckRadius, py - puckRadius, 2 * puckRadius, 2 * puckRadius, 1.2f);
    g.setColour (alpha (cream, active ? 178 : 90));
    g.fillEllipse (px - 3.5f, py - 4.5f, 4.0f, 3.0f);

    if (hasKeyboardFocus (false))
    {
        g.setColour (alpha (amber, 200));
        g.drawRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, W - 2), juce::jmax (0.0f, H - 2), cornerRadius, 1.5f);
    }

    // The readout takes the upper 16 of the 30 pixels at the bottom and leaves the lower 14 to the
    // bottom corners' names.
    const float readoutBand = juce::jmin (ih2, 30.0f);
    g.setColour (active ? amber : sand);
    g.setFont (boldFont (12.5f));
    g.drawText (active ? readoutText() : juce::String ("Genre plays: click to morph"),
                juce::Rectangle<float> (textInset, ih2 + textInset - readoutBand, iw2, juce::jmax (0.0f, readoutBand - 14)).toNearestInt(),
                juce::Justification::centred, true);
}
