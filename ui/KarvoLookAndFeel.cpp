/*
 * Draws the buttons, combo boxes and knobs and sets the colours and fonts they share. Each drawing
 * method works out its geometry from the size it is given and paints from back to front, so the
 * order of the fills and strokes decides what stays visible. Button text is measured and drawn
 * through the same two helpers, so that the squeeze fits the space really used. Knob faces come
 * from filmstrip images that are decoded once and shared, with a drawn face when an image cannot
 * be loaded.
 */
#include "KarvoLookAndFeel.h"

#include "BinaryData.h"
#include "Palette.h"

using namespace Palette;

namespace
{
juce::Font plainFont (float height)
{
    return juce::Font (height, juce::Font::plain);
}

// Labels keep a font that was set on them; only the framework's default gives way to ours.
bool hasDefaultLabelFont (const juce::Label& label)
{
    // Taken once from an untouched label. A label given a font equal to the default counts as
    // having none of its own.
    static const juce::Font defaultLabelFont = juce::Label().getFont();
    return label.getFont() == defaultLabelFont;
}

void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, float thickness)
{
    juce::Path arc;
    // Angles are in radians, clockwise from the top, the same convention as the slider's start and
    // end angles.
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

KarvoLookAndFeel::KarvoLookAndFeel()
{
    // The framework's own windows drawn inside the editor (the sample chooser, tooltips) in the
    // editor's colours; the editor's controls then set their own below.
    setColourScheme ({ panel, ink, panel, bronze, textLight, bronze, ink, amber, textLight });
    // Setting the colour scheme rewrites the look's colours, so the single colours have to come
    // after it.
    setColour (juce::TooltipWindow::backgroundColourId, panelRaised);
    setColour (juce::TooltipWindow::textColourId, textLight);
    setColour (juce::TooltipWindow::outlineColourId, bronze);
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, alpha (amber, 90));
    setColour (juce::DirectoryContentsDisplayComponent::textColourId, textLight);
    setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, cream);

    setColour (juce::ResizableWindow::backgroundColourId, background);
    setColour (juce::Label::textColourId, textLight);
    setColour (juce::DocumentWindow::textColourId, textLight);
    setColour (juce::ComboBox::backgroundColourId, panelRaised);
    setColour (juce::ComboBox::textColourId, textLight);
    setColour (juce::ComboBox::outlineColourId, bronze);
    setColour (juce::ComboBox::arrowColourId, amber);
    setColour (juce::PopupMenu::backgroundColourId, panel);
    setColour (juce::PopupMenu::textColourId, textLight);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, bronze);
    setColour (juce::PopupMenu::highlightedTextColourId, textLight);
    setColour (juce::TextButton::buttonColourId, panelRaised);
    setColour (juce::TextButton::textColourOffId, sand);
    setColour (juce::TextButton::textColourOnId, amber);
}

const juce::Image& KarvoLookAndFeel::knobFilmstripLarge()
{
    // Decoded on the first call and shared by all instances. Data that cannot be decoded gives an
    // invalid image, which drawRotarySlider() checks for.
    static const juce::Image image = juce::ImageFileFormat::loadFrom (BinaryData::knob_large_png, (size_t) BinaryData::knob_large_pngSize);
    return image;
}

const juce::Image& KarvoLookAndFeel::knobFilmstripSmall()
{
    static const juce::Image image = juce::ImageFileFormat::loadFrom (BinaryData::knob_small_png, (size_t) BinaryData::knob_small_pngSize);
    return image;
}

const juce::Image& KarvoLookAndFeel::filmstripForRadius (float knobRadius) const
{
    return knobRadius >= largeFilmstripMinRadius ? knobFilmstripLarge() : knobFilmstripSmall();
}

int KarvoLookAndFeel::filmstripFrameIndex (float position) noexcept
{
    // Rounds to the nearest frame, so both ends of the travel reach the first and last one: with
    // 101 frames, 0.5 would give frame 50. The limit keeps a position outside 0..1 from reading
    // beyond the strip.
    return juce::jlimit (0, filmstripFrames - 1, (int) std::round (position * (float) (filmstripFrames - 1)));
}

//==============================================================================
void KarvoLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                             bool highlighted, bool down)
{
    // One pixel is left free on each side for the outlines: a button of 100 by 30 gets a face of
    // 98 by 28 at (1, 1).
    const float w = (float) juce::jmax (0, button.getWidth() - 2);
    const float h = (float) juce::jmax (0, button.getHeight() - 2);
    const juce::Rectangle<float> face (1.0f, 1.0f, w, h);
    const bool on = button.getToggleState();

    const auto top = on ? panelRaised.brighter (0.05f) : panel;
    const auto bottom = down ? ink : panel.darker (0.2f);
    g.setGradientFill (juce::ColourGradient (top, w / 2 + 1, 1.0f, bottom, w / 2 + 1, h + 1, false));
    g.fillRoundedRectangle (face, 4.0f);

    if (on)
    {
        g.setColour (alpha (amber, 71));
        g.fillRoundedRectangle (face, 4.0f);

        // Three outlines make the glow: the widest is grown by 1.2 at alpha 0.18, the narrowest by
        // 0.4 at alpha 0.06.
        for (int n = 3; n >= 1; --n)
        {
            g.setColour (amber.withAlpha ((float) n * 0.06f));
            g.drawRoundedRectangle (face.expanded ((float) n * 0.4f), 4.0f + (float) n * 0.3f, 1.2f);
        }
    }
    else if (highlighted)
    {
        g.setColour (alpha (cream, 26));
        g.fillRoundedRectangle (face, 4.0f);
    }

    if (on)
    {
        g.setColour (alpha (amber, 204));
        g.drawRoundedRectangle (face, 4.0f, 1.2f);
    }
    else
    {
        g.setColour (alpha (juce::Colours::black, 128));
        g.drawRoundedRectangle (face, 4.0f, 0.8f);
    }

    g.setColour (alpha (cream, on ? 46 : 15));
    // An inner edge one pixel inside the face; the limits keep its size from going negative on a
    // tiny button.
    g.drawRoundedRectangle (2.0f, 2.0f, juce::jmax (0.0f, w - 2), juce::jmax (0.0f, h - 2), 3.0f, 0.6f);

    // The keyboard's focus: a bright ring around the face, lit or not.
    if (button.hasKeyboardFocus (false))
    {
        g.setColour (amber.brighter (0.3f));
        g.drawRoundedRectangle (face.reduced (0.2f), 4.0f, 1.8f);
    }

    if (on)
    {
        // The bar under a lit button starts at 18% of the width and takes 64%, which centres it.
        // With a face 28 high it runs from y 27 to 28.6, just inside the lower edge.
        const float d = juce::jmin (h, 2.4f);
        g.setColour (amber);
        g.fillRoundedRectangle (1 + 0.18f * w, h + 1 - d + 0.4f, juce::jmax (0.0f, 0.64f * w), juce::jmax (0.0f, d - 0.8f), 1.0f);
    }

    if (button.getClickingTogglesState())
    {
        // The top of a lamp 6 pixels across, centred on the face: a face 28 high gives 12, so the
        // centre is at 15. The halo is 11 across and shares that centre.
        const float a = h / 2 + 1 - 3;

        if (on)
        {
            g.setColour (alpha (amber, 102));
            g.fillEllipse (5.5f, a - 2.5f, 11.0f, 11.0f);
            g.setColour (amber);
        }
        else
        {
            g.setColour (alpha (sand, 102));
        }

        g.fillEllipse (8.0f, a, 6.0f, 6.0f);
    }
}

juce::Rectangle<int> KarvoLookAndFeel::buttonTextArea (const juce::Button& button)
{
    // A toggle's lamp takes the left end (up to x 17); its text keeps clear of it.
    auto area = button.getLocalBounds();
    if (button.getClickingTogglesState())
        area = area.withTrimmedLeft (lampRight + 3).withTrimmedRight (4);
    return area;
}

juce::Font KarvoLookAndFeel::buttonFont (const juce::Button& button)
{
    // The weight is set before measuring, because bold text is wider and a lit button may need
    // more squeezing.
    juce::Font font (13.0f, button.getToggleState() ? juce::Font::bold : juce::Font::plain);

    // Narrow buttons (the smallest window) squeeze the text rather than run it into the lamp.
    const float width = font.getStringWidthFloat (button.getButtonText());
    const float room = (float) buttonTextArea (button).getWidth() - 2.0f;
    // Text 80 wide in a room of 60 is scaled to 0.75. The scale stops at 0.6, after which
    // drawButtonText() shortens the text with an ellipsis. The test for a width above 0 prevents a
    // division by zero when a tiny button makes the room negative.
    if (width > room && width > 0.0f)
        font.setHorizontalScale (juce::jmax (0.6f, room / width));
    return font;
}

void KarvoLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const bool on = button.getToggleState();
    g.setColour ((on ? amber : textLight).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.4f));
    g.setFont (buttonFont (button));
    g.drawText (button.getButtonText(), buttonTextArea (button), juce::Justification::centred, true);
}

void KarvoLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // Drawn from 0.5 and one pixel smaller than the box, the one-pixel outline falls on whole
    // pixels and stays sharp.
    const float w = (float) juce::jmax (0, width - 1);
    const float h = (float) juce::jmax (0, height - 1);
    // Under the pointer or holding the keyboard focus, the box lights up like the buttons.
    const bool hot = box.isEnabled() && (box.isMouseOver (true) || box.hasKeyboardFocus (true));

    g.setGradientFill (juce::ColourGradient (hot ? panelRaised.brighter (0.12f) : panelRaised, w / 2 + 0.5f, 0.5f, ink, w / 2 + 0.5f, h + 0.5f, false));
    g.fillRoundedRectangle (0.5f, 0.5f, w, h, 5.0f);

    g.setColour (alpha (cream, hot ? 46 : 26));
    g.drawRoundedRectangle (1.7f, 1.7f, juce::jmax (0.0f, w - 2.4f), juce::jmax (0.0f, h - 2.4f), 4.0f, 0.8f);

    g.setColour (hot ? amber : bronze);
    g.drawRoundedRectangle (0.5f, 0.5f, w, h, 5.0f, 1.0f);

    juce::Path arrow;
    // The arrow is 8 wide and 5 high and starts 20 pixels from the right edge, the strip that
    // positionComboBoxText() keeps free of text.
    arrow.addTriangle ((float) width - 20, (float) height / 2 - 2, (float) width - 12, (float) height / 2 - 2, (float) width - 16, (float) height / 2 + 3);
    g.setColour (amber);
    g.fillPath (arrow);
}

juce::PopupMenu::Options KarvoLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // Rows of menu height, not of the box's: a menu with columns of its own stays within the window.
    return LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label).withStandardItemHeight (22);
}

juce::Font KarvoLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return plainFont (13.0f);
}

void KarvoLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The text starts at 10 and ends 20 before the right edge: a box 120 wide has text from 10 to
    // 100, where the arrow begins.
    label.setBounds (10, 0, box.getWidth() - 30, box.getHeight());

    if (label.getFont() != plainFont (13.0f))
        label.setFont (plainFont (13.0f));

    if (label.getJustificationType() != juce::Justification::centredLeft)
        label.setJustificationType (juce::Justification::centredLeft);
}

juce::Font KarvoLookAndFeel::getLabelFont (juce::Label& label)
{
    // The bold 12-point value text from createSliderTextBox() keeps its font through this test.
    return hasDefaultLabelFont (label) ? plainFont (13.0f) : label.getFont();
}

juce::Label* KarvoLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The slider that asked for the label takes ownership of it.
    auto* label = LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (juce::Font (12.0f, juce::Font::bold));
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, amber);
    label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::textWhenEditingColourId, textLight);
    label->setColour (juce::Label::backgroundWhenEditingColourId, ink);
    label->setColour (juce::Label::outlineWhenEditingColourId, amber);
    // The label passes colours set on it to the text editor it opens, so the editor's colours are
    // set here too.
    label->setColour (juce::TextEditor::textColourId, textLight);
    label->setColour (juce::TextEditor::backgroundColourId, ink);
    label->setColour (juce::TextEditor::highlightColourId, alpha (amber, 90));
    label->setColour (juce::TextEditor::focusedOutlineColourId, amber);
    return label;
}

void KarvoLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float p,
                                         float startAngle, float endAngle, juce::Slider& slider)
{
    // A margin of 4 pixels on each side leaves room for the focus ring, whose outer edge is 3.25
    // beyond the dial. A square of 60 gives R 26 and a centre 30 from its corner.
    const float bw = (float) juce::jmax (0, width - 8);
    const float bh = (float) juce::jmax (0, height - 8);
    const float cx = (float) x + 4 + bw / 2;
    const float cy = (float) y + 4 + bh / 2;
    const float R = juce::jmin (bw, bh) / 2;
    const float k = 0.94f * R;
    const float arcRadius = R - 2;
    const float angle = startAngle + p * (endAngle - startAngle);
    // Only the brightness uses the limited position; the angle follows p as given.
    const float q = juce::jlimit (0.0f, 1.0f, p);

    const bool hot = slider.isMouseOverOrDragging() || slider.isMouseButtonDown();
    const bool enabled = slider.isEnabled();

    g.setGradientFill (juce::ColourGradient (ink, cx, cy - R, juce::Colour (0xff0e1013), cx, cy + R, false));
    g.fillEllipse (cx - R, cy - R, 2 * R, 2 * R);
    g.setColour (alpha (juce::Colours::black, 140));
    g.drawEllipse (cx - R, cy - R, 2 * R, 2 * R, 1.2f);

    g.setColour (ink.brighter (0.06f));
    // The whole track goes down first, and the lit part is then drawn over it.
    strokeArc (g, cx, cy, arcRadius, startAngle, endAngle, 3.0f);

    if (q > 0.004f && enabled)
    {
        // The arc brightens with the value, from about 0.6 to 1.0, with 0.2 more under the
        // pointer: halfway gives 0.8, or 1.0 when hot. The caps below keep the alpha within range.
        // A thin, lighter line over the wide one makes the arc look lit.
        const float u = q * 0.4f + 0.6f + (hot ? 0.2f : 0.0f);
        g.setColour (amber.withAlpha (juce::jmin (u, 0.98f)));
        strokeArc (g, cx, cy, arcRadius, startAngle, angle, 3.0f);
        g.setColour (amber.brighter (0.5f).withAlpha (juce::jmin (u, 0.85f)));
        strokeArc (g, cx, cy, arcRadius, startAngle, angle, 1.2f);
    }

    if (hot && enabled)
    {
        // The four discs overlap, so the glow is strongest at the dial's edge, where all of them
        // add up to about 0.09, and fades out 8 pixels beyond it. They come before the face, which
        // would otherwise be tinted.
        for (int n = 4; n >= 1; --n)
        {
            const float r = R + 2.0f * (float) n;
            g.setColour (amber.withAlpha (0.045f / (float) n));
            g.fillEllipse (cx - r, cy - r, 2 * r, 2 * r);
        }
    }

    // Chosen by the radius of the face, k, which is smaller than the dial's R.
    const auto& strip = filmstripForRadius (k);

    // The keyboard's focus: a ring outside the arc.
    if (slider.hasKeyboardFocus (false) && enabled)
    {
        g.setColour (alpha (amber, 220));
        g.drawEllipse (cx - R - 2.5f, cy - R - 2.5f, 2 * R + 5.0f, 2 * R + 5.0f, 1.5f);
    }

    if (strip.isValid())
    {
        // The frames are stacked from top to bottom at equal height: at 96 pixels each, frame 2
        // would start at y 192. The clipped image refers to the strip's pixels and copies none.
        const int frameHeight = strip.getHeight() / filmstripFrames;
        const auto frame = strip.getClippedImage ({ 0, filmstripFrameIndex (p) * frameHeight, strip.getWidth(), frameHeight });

        // Images take the alpha of the current colour: the halo's or the arc's would leave the
        // face almost transparent, so the face always sets its own.
        g.setOpacity (enabled ? 1.0f : 0.45f);
        g.drawImage (frame, { cx - k, cy - k, 2 * k, 2 * k }, juce::RectanglePlacement::stretchToFit);
        g.setOpacity (1.0f);

        if (hot && enabled)
        {
            g.setColour (alpha (juce::Colours::white, 26));
            // The ring lies 1.8 outside the face all round, hence 3.6 more than its diameter.
            const float side = juce::jmax (0.0f, 2 * k + 3.6f);
            g.drawEllipse (cx - k - 1.8f, cy - k - 1.8f, side, side, 1.4f);
        }

        return;
    }

    // Without a filmstrip, a shaded disc with a pointer stands in for the face, so the knob still
    // shows its position.
    const float r = 0.66f * R;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffb9c0c8), cx, cy - r, juce::Colour (0xff20242b), cx, cy + r, false));
    g.fillEllipse (cx - r, cy - r, 2 * r, 2 * r);

    juce::Path pointer;
    // The pointer is built upright around the origin: with R 50, r is 33 and it spans y -31 to
    // -11.2.
    pointer.addRoundedRectangle (-1.5f, 2.0f - r, 3.0f, 0.6f * r, 1.5f);
    g.setColour (amberGlow);
    // Rotation comes before the move to the centre; the other way round, the pointer would swing
    // about the component's corner. Angle 0 points up, so it lines up with the end of the lit arc.
    g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (cx, cy));
}
