/*
 * Stores a pattern slot's content as a ValueTree and reads it back. save writes the settings as
 * properties, the per-voice values as space-separated lists, and the edits as a child tree; read
 * mirrors it under the same keys. A tree of another type or without a usable index is refused as a
 * whole, while a damaged or absent value inside falls back or is limited on its own. The keys and
 * their formats are therefore shared by both functions and must change together.
 */
#include "PatternSlots.h"

#include "StateCodec.h"

#include <algorithm>

namespace pattern_slots
{
namespace
{
const juce::Identifier slotType { "slot" };
const juce::Identifier editsType { "edits" };

// Text that doesn't parse takes the fallback, then the result is held to the range: a density of
// 1.4 reads as 1.0.
double readNumber (const juce::ValueTree& tree, const char* key, double low, double high, double fallback)
{
    return juce::jlimit (low, high, state_codec::parseNumber (tree.getProperty (key).toString()).value_or (fallback));
}

// A name that is no longer in the list gives the fallback instead of an error.
int genreIndexFor (const juce::String& name, int fallback)
{
    const auto& names = genreNames();
    const auto found = std::find (names.begin(), names.end(), name.toStdString());
    return found != names.end() ? (int) (found - names.begin()) : fallback;
}

juce::String genreName (int index)
{
    const auto& names = genreNames();
    // The index is limited to the list, so one out of range saves the nearest end's name.
    return juce::String::fromUTF8 (names[(size_t) juce::jlimit (0, (int) names.size() - 1, index)].c_str());
}
} // namespace

juce::String name (int slot)
{
    // Slot 0 is "A" and slot 2 is "C"; outside the slots the name is empty.
    return slot >= 0 && slot < count ? juce::String::charToString ((juce::juce_wchar) ('A' + slot)) : juce::String();
}

int MidiMap::slotFor (int noteChannel, int note) const noexcept
{
    if (channel != anyChannel && noteChannel != channel)
        return -1;
    // Slots lie on consecutive notes from firstNote: the note after it is slot 1, and one below it
    // goes negative and gives -1.
    const int slot = note - firstNote;
    return slot >= 0 && slot < count ? slot : -1;
}

juce::ValueTree save (int slot, const Content& content)
{
    using state_codec::plainNumber;
    const auto& s = content.groove.settings;
    juce::ValueTree tree (slotType);
    tree.setProperty ("index", slot, nullptr);
    // Genres by name, as the morph corners are: a slot survives a change in the genres' order.
    tree.setProperty ("genre", genreName (s.genreIndex), nullptr);
    tree.setProperty ("seed", (int) s.seed, nullptr);
    tree.setProperty ("density", plainNumber (s.density), nullptr);
    tree.setProperty ("swing", plainNumber (s.swing), nullptr);
    tree.setProperty ("looseness", plainNumber (s.looseness), nullptr);
    tree.setProperty ("bars", (int) s.bars, nullptr);
    tree.setProperty ("vary", plainNumber (s.vary), nullptr);
    tree.setProperty ("morph", s.morphActive ? 1 : 0, nullptr);
    tree.setProperty ("x", plainNumber (s.morphX), nullptr);
    tree.setProperty ("y", plainNumber (s.morphY), nullptr);
    for (size_t i = 0; i < s.morphCorners.size(); ++i)
        tree.setProperty ("corner" + juce::String ((int) i), genreName (s.morphCorners[i]), nullptr);

    juce::StringArray mutes, variations;
    for (int v = 0; v < numDrumElements; ++v)
    {
        mutes.add (content.groove.muted[(size_t) v] ? "1" : "0");
        variations.add (juce::String (content.groove.variations[(size_t) v]));
        // Only a mix that differs from the default is written, level first and then pan. read
        // relies on this: a voice without the record keeps what a new Content holds.
        if (const auto& mix = content.mix[(size_t) v]; mix != VoiceMix {})
            tree.setProperty (state_codec::voiceKey (v),
                              juce::String (state_codec::exactNumber (mix.levelDb) + " " + state_codec::exactNumber (mix.pan)), nullptr);
    }
    tree.setProperty ("mutes", mutes.joinIntoString (" "), nullptr);
    tree.setProperty ("variations", variations.joinIntoString (" "), nullptr);
    // Left out when empty, and an absent property reads back as empty text.
    if (content.kitChoice.isNotEmpty())
        tree.setProperty ("kit", content.kitChoice, nullptr);
    tree.appendChild (state_codec::saveEdits (content.groove.edits), nullptr);
    return tree;
}

std::optional<std::pair<int, Content>> read (const juce::ValueTree& tree)
{
    if (! tree.hasType (slotType) || ! tree.hasProperty ("index"))
        return std::nullopt;
    // The bounds reach one past the valid slots at each end, so an index held to either bound is
    // still refused below and can't overwrite the first or last slot.
    const int slot = state_codec::readInt (tree.getProperty ("index"), -1, count, -1);
    if (slot < 0 || slot >= count)
        return std::nullopt;

    Content content;
    auto& s = content.groove.settings;
    const GrooveSettings defaults;
    s.genreIndex = genreIndexFor (tree.getProperty ("genre").toString(), 0);
    s.seed = state_codec::readInt (tree.getProperty ("seed"), 1, 999999, defaults.seed);
    s.density = (float) readNumber (tree, "density", 0.0, 1.0, defaults.density);
    s.swing = (float) readNumber (tree, "swing", 50.0, 65.0, defaults.swing);
    s.looseness = (float) readNumber (tree, "looseness", 0.0, 1.0, defaults.looseness);
    s.bars = state_codec::readInt (tree.getProperty ("bars"), 1, 8, defaults.bars);
    // These have fixed fallbacks: a slot without the keys reads as no variation, morph off and the
    // point in the centre.
    s.vary = (float) readNumber (tree, "vary", 0.0, 1.0, 0.0);
    s.morphActive = state_codec::readInt (tree.getProperty ("morph"), 0, 1, 0) != 0;
    s.morphX = (float) readNumber (tree, "x", 0.0, 1.0, 0.5);
    s.morphY = (float) readNumber (tree, "y", 0.0, 1.0, 0.5);
    for (size_t i = 0; i < s.morphCorners.size(); ++i)
        s.morphCorners[i] = genreIndexFor (tree.getProperty ("corner" + juce::String ((int) i)).toString(), defaultMorphCorners[i]);

    const auto mutes = state_codec::readRecord (tree.getProperty ("mutes").toString().toStdString());
    const auto variations = state_codec::readRecord (tree.getProperty ("variations").toString().toStdString());
    for (int v = 0; v < numDrumElements; ++v)
    {
        // A list may be shorter than the number of voices: three entries set voices 0 to 2, and
        // the rest keep their initial value.
        if (mutes && (size_t) v < mutes->size())
            content.groove.muted[(size_t) v] = (*mutes)[(size_t) v] != 0.0;
        // Limited while still a double, because converting a number too large for an int is
        // undefined.
        if (variations && (size_t) v < variations->size())
            content.groove.variations[(size_t) v] = (int) std::clamp ((*variations)[(size_t) v], -1.0, (double) KitEngine::maxVariations);
        if (const auto numbers = state_codec::readRecord (tree.getProperty (state_codec::voiceKey (v)).toString().toStdString());
            numbers && numbers->size() == 2)
            content.mix[(size_t) v] = VoiceMix::clamped ((float) (*numbers)[0], (float) (*numbers)[1]);
    }
    content.kitChoice = tree.getProperty ("kit").toString();
    content.groove.edits = state_codec::readEdits (tree.getChildWithName (editsType));
    return std::make_pair (slot, std::move (content));
}
} // namespace pattern_slots
