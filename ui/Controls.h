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
