#include "KitEngine.h"

namespace
{
constexpr int maxVariations = 5;

bool isVoice (DrumElement e) noexcept
{
    return toIndex (e) >= 0 && toIndex (e) < numDrumElements;
}
} // namespace

int KitEngine::indexOfKit (const juce::String& name) const
{
    for (int i = 0; i < names.size(); ++i)
        if (names[i].equalsIgnoreCase (name))
            return i;

    return -1;
}

void KitEngine::selectKit (int index) noexcept
{
    const int count = names.size();
    selectedKit.store (count == 0 || index < 0 ? 0 : juce::jmin (index, count - 1));
}

int KitEngine::getVariation (DrumElement e) const noexcept
{
    return isVoice (e) ? variations[(size_t) toIndex (e)].load() : 0;
}

void KitEngine::setVariation (DrumElement e, int variation) noexcept
{
    if (isVoice (e))
        variations[(size_t) toIndex (e)].store (juce::jlimit (0, maxVariations - 1, variation));
}
