#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The "Groove Morph" pad: four genres in its corners and a puck whose position blends them.
// Corners are 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right; y grows downwards.
class MorphPad : public juce::Component,
                 public juce::SettableTooltipClient
{
public:
    MorphPad (const juce::StringArray& corners, float x, float y);
    ~MorphPad() override;

    // Called after every move of the puck, with the new position.
    std::function<void (float, float)> onPositionChanged;
    // Called when a corner's name is clicked, to choose the corner's genre; the puck stays.
    std::function<void (int)> onCornerClicked;

    // The genres in the corners, as the processor has them.
    void setCornerNames (const juce::StringArray& names);
    // Where a corner's name is drawn (a little larger, to be easy to hit); empty for no corner.
    juce::Rectangle<float> cornerLabelArea (int corner) const;

    // Whether the morph plays; a pad that does not shows its puck dimmed and says so.
    void setActive (bool shouldBeActive);
    bool isActive() const noexcept { return active; }

    // Moves the puck to where the processor's morph stands (after a restore or a preset), without
    // asking for a regeneration.
    void showPosition (float x, float y);

    float getMorphX() const noexcept { return posX; }
    float getMorphY() const noexcept { return posY; }
    const juce::StringArray& getCornerNames() const noexcept { return cornerNames; }

    // The weight of the corner that weighs most, in whole percent, and its name: "25%  Amapiano".
    juce::String readoutText() const;
    static juce::String readoutText (float x, float y, const juce::StringArray& corners);

    // Arrow keys move the puck a twentieth of the pad; Return plays the morph where the puck is.
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override { pressOnCorner = false; }
    void mouseMove (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void moveTo (juce::Point<float> position);
    void moveToUnit (float x, float y);

    bool active = true;
    bool pressOnCorner = false;
    float posX = 0.5f;
    float posY = 0.5f;
    juce::StringArray cornerNames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorphPad)
};
