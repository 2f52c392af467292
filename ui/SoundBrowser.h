#pragma once

#include "GrooveTypes.h"
#include "KitEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class KarvoGrovenProcessor;

// The library's sounds for one voice, kit by kit. Each is heard as it is selected (click, arrow
// keys) or as the pointer comes onto it, before it is chosen; Enter, a double-click or USE makes
// it the voice's sample, Escape or CLOSE leaves everything as it was.
class SoundBrowser : public juce::Component,
                     private juce::ListBoxModel
{
public:
    struct Sound
    {
        juce::String kit;
        juce::File file;
    };

    // What the library offers a voice: each kit's files for it, kits in the library's order. A
    // kit with no folder of the voice's own offers the folder the voice plays from there.
    static std::vector<Sound> soundsFor (const KitEngine::DecodedLibrary&, DrumElement voice);

    // onChosen gets the sound to use; onClosed runs once the browser is done, chosen or not.
    SoundBrowser (KarvoGrovenProcessor&, DrumElement voice,
                  std::function<void (const juce::File&)> onChosen, std::function<void()> onClosed);
    ~SoundBrowser() override;

    DrumElement getVoice() const noexcept { return voice; }
    const std::vector<Sound>& getSounds() const noexcept { return sounds; }
    juce::ListBox& getList() noexcept { return list; }
    // The row last heard, or -1.
    int getHeardRow() const noexcept { return heardRow; }

    // Plays the row's sound once; nothing for a row heard last or outside the list.
    void hear (int row);
    void choose (int row);
    void close();

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseMove (const juce::MouseEvent&) override;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int lastRowSelected) override;
    void deleteKeyPressed (int) override {}
    juce::String getNameForRow (int row) override;

    KarvoGrovenProcessor& processor;
    const DrumElement voice;
    std::vector<Sound> sounds;
    std::function<void (const juce::File&)> onChosen;
    std::function<void()> onClosed;
    juce::ListBox list;
    int playingKitRow = -1;   // where the list opens, until it has
    juce::TextButton useButton { "USE" }, closeButton { "CLOSE" };
    int heardRow = -1;
    juce::uint32 heardAt = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundBrowser)
};
