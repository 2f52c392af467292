#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A label that screen readers name by its title and read its text as the value (which they may
// set when the label is editable): the framework's own would read the seed as "1, value 1".
class ValueLabel : public juce::Label
{
public:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};

// A combo box that screen readers name by its title (the framework's reads its text as the name),
// and that redraws as the pointer comes and goes, so that the look can show hover.
class KarvoComboBox : public juce::ComboBox
{
public:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    // The pointer is mostly over the text inside, whose events reach the box as a listener's.
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
};

// A rotary knob that shows its value with its unit beneath it. Double-click types a value (Return
// takes it, Escape or text without a number leaves the knob as it was); Alt- or Ctrl-click puts it
// back to its default; Shift drags finely; the wheel steps.
class ValueKnob : public juce::Slider
{
public:
    ValueKnob();

    void setDefaultValue (double value) noexcept { defaultValue = value; }
    double getDefaultValue() const noexcept { return defaultValue; }
    // The label under the knob that shows (and, on a double-click, takes) the value.
    juce::Label* getValueLabel() const;

    static constexpr int valueHeight = 16;
    static constexpr int normalSensitivity = 220;
    static constexpr int fineSensitivity = 2200;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    double getValueFromText (const juce::String&) override;
    void lookAndFeelChanged() override;
    void enablementChanged() override;
    // The focus ring comes and goes with the keyboard's focus.
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }

private:
    void editOnDoubleClickOnly();

    double defaultValue = 0.0;
};
