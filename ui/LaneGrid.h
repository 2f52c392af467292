#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class KarvoGrovenProcessor;

// The step grid: one lane per voice of the current pattern. (Placeholder until the grid lands.)
class LaneGrid : public juce::Component
{
public:
    explicit LaneGrid (KarvoGrovenProcessor& p) : processor (&p) {}

    bool dragAsWav = false;

    // Called by the editor every 50 ms: repaints when something the grid shows has changed.
    void timerTick() { repaint(); }

    // Where the grid reports what LOAD or a drop did: the message, and whether it failed.
    std::function<void (const juce::String&, bool)> onStatus;

private:
    KarvoGrovenProcessor* processor;
};
