#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The square "Groove Morph" pad. (Placeholder until the pad lands.)
class MorphPad : public juce::Component
{
public:
    MorphPad (const juce::StringArray& cornerNames, float x, float y) : corners (cornerNames), padX (x), padY (y) {}

    std::function<void (float, float)> onChange;

private:
    juce::StringArray corners;
    float padX, padY;
};
