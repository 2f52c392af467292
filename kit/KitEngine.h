#pragma once

#include "GrooveTypes.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

// The processor's sample player. Kits are chosen by regeneration; variations by the step grid and
// saved state.
class KitEngine
{
public:
    KitEngine() = default;

    const juce::StringArray& kitNames() const noexcept { return names; }

    // First kit whose name equals the given one ignoring case, or -1.
    int indexOfKit (const juce::String& name) const;

    // Clamped to the loaded kits; 0 when none is loaded or the index is negative.
    void selectKit (int index) noexcept;
    int getSelectedKit() const noexcept { return selectedKit.load(); }

    int getVariation (DrumElement e) const noexcept;
    void setVariation (DrumElement e, int variation) noexcept;

protected:
    juce::StringArray names;

private:
    std::atomic<int> selectedKit { 0 };
    std::array<std::atomic<int>, numDrumElements> variations {};

    JUCE_DECLARE_NON_COPYABLE (KitEngine)
};
