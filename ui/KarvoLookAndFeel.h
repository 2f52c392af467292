#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's dark bronze-and-amber look: gradient buttons with a lamp for toggles, combo boxes
// with their own arrow, and rotary knobs drawn as an arc ring around a frame of a knob filmstrip.
class KarvoLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr int filmstripFrames = 128;
    // Knobs at least this large (knob radius in pixels) use the large filmstrip.
    static constexpr float largeFilmstripMinRadius = 30.0f;

    KarvoLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    // Where a button's text goes, and in which font: clear of a toggle's lamp, squeezed to fit.
    static juce::Rectangle<int> buttonTextArea (const juce::Button&);
    static juce::Font buttonFont (const juce::Button&);
    static constexpr int lampRight = 17;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    juce::Font getLabelFont (juce::Label&) override;
    // A knob's value under it: amber on the panel, typed into on the editor's ink.
    juce::Label* createSliderTextBox (juce::Slider&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // Decoded once for the program's life, whichever thread asks first.
    static const juce::Image& knobFilmstripLarge();
    static const juce::Image& knobFilmstripSmall();

    // The frame that shows a knob at position p (0..1 along its range).
    static int filmstripFrameIndex (float position) noexcept;

protected:
    // The filmstrip a knob of the given radius draws from; a test may hand back an invalid image.
    virtual const juce::Image& filmstripForRadius (float knobRadius) const;
};
