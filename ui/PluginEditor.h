#pragma once

#include "Controls.h"
#include "ExportRunner.h"
#include "KarvoLookAndFeel.h"
#include "LaneGrid.h"
#include "MorphPad.h"
#include "OfflineRender.h"
#include "SlotStrip.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

class KarvoGrovenProcessor;

class KarvoGrovenEditor : public juce::AudioProcessorEditor,
                          private juce::Timer,
                          private juce::KeyListener
{
public:
    explicit KarvoGrovenEditor (KarvoGrovenProcessor&);
    ~KarvoGrovenEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;

    static constexpr int defaultWidth = 1220, defaultHeight = 760;
    static constexpr int minimumWidth = 960, minimumHeight = 600;
    static constexpr int maximumWidth = 2400, maximumHeight = 1500;
    static constexpr const char* makerWebsite = "https://karvo.audio";

    // How much the layout grows at a window size: 1 up to the default size, then as much as the
    // window has room for in both directions.
    static float scaleForSize (int width, int height) noexcept;
    float getLayoutScale() const noexcept { return layoutScale; }
    // A rectangle of the layout (as the getters below give them) in the window's pixels.
    juce::Rectangle<int> toWindow (juce::Rectangle<int> layoutArea) const;

    // Shows a short message in the header for about four seconds; failures in red.
    void showStatus (const juce::String& message, bool isError);

    // Export Kit opens the folder in the file manager unless this is off (tests turn it off).
    bool revealExportedKit = true;

    // Exports run on a thread of their own, one at a time; the status line follows them.
    bool isExportRunning() const noexcept { return exports.isBusy(); }

    //==============================================================================
    // The parts, for tests that drive the real components.
    juce::ComboBox& getGenreBox() noexcept { return genreBox; }
    juce::ComboBox& getToneBox() noexcept { return toneBox; }
    juce::ComboBox& getKitBox() noexcept { return kitBox; }
    juce::TextButton& getSwitchButton() noexcept { return switchButton; }
    SlotStrip& getSlotStrip() noexcept { return slotStrip; }
    static constexpr int numKnobs = 6;
    juce::Slider& getKnob (int index) noexcept;   // DENSITY, SWING, LOOSENESS, PITCH, OUTPUT, VARY
    juce::Label& getKnobCaption (int index) noexcept;
    juce::TextButton& getPlayButton() noexcept { return playButton; }
    juce::TextButton& getRegenerateButton() noexcept { return regenerateButton; }
    juce::TextButton& getUndoButton() noexcept { return undoButton; }
    juce::TextButton& getRedoButton() noexcept { return redoButton; }
    juce::TextButton& getExportMidiButton() noexcept { return exportMidiButton; }
    juce::TextButton& getExportAudioButton() noexcept { return exportAudioButton; }
    juce::TextButton& getExportKitButton() noexcept { return exportKitButton; }
    juce::TextButton& getSavePresetButton() noexcept { return savePresetButton; }
    juce::TextButton& getLoadPresetButton() noexcept { return loadPresetButton; }
    juce::TextButton& getDragModeButton() noexcept { return dragModeButton; }
    juce::TextButton& getAudioButton() noexcept { return audioButton; }
    juce::Label& getSeedField() noexcept { return seedField; }
    juce::TextButton& getSeedBackButton() noexcept { return seedBackButton; }
    juce::TextButton& getSeedForwardButton() noexcept { return seedForwardButton; }
    juce::ComboBox& getBarsBox() noexcept { return barsBox; }
    juce::Label& getTempoReadout() noexcept { return tempoReadout; }
    juce::Label& getTempoCaption() noexcept { return tempoCaption; }
    // Whether the morph pad plays rather than the genre box, as the editor shows it, and where
    // each shows that it plays.
    bool showsMorphPlaying() const noexcept { return morphPlays; }
    // The word beside the lamp of genre or morph: whether the pattern plays.
    juce::String getSourceLampText() const { return lampPlaying ? "PLAYING" : "IN USE"; }
    juce::Rectangle<int> getGenrePlayingArea() const noexcept { return genrePlayingArea; }
    juce::Rectangle<int> getMorphPlayingArea() const noexcept { return morphPlayingArea; }
    LaneGrid& getLaneGrid() noexcept { return laneGrid; }
    MorphPad& getMorphPad() noexcept { return morphPad; }
    juce::Label& getLibraryWarning() noexcept { return libraryWarning; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    juce::Rectangle<int> getKnobPanelArea() const noexcept { return knobPanelArea; }
    juce::Rectangle<int> getButtonPanelArea() const noexcept { return buttonPanelArea; }
    const juce::Image& getLogo() const noexcept { return logo; }

    // One timer tick, as the 50 ms timer runs it.
    void timerCallback() override;

    //==============================================================================
    // Presets live in the processor's preset folder, one file per name. Save asks for a name
    // (and before replacing a preset of that name); Load offers the factory presets that come
    // with the library in a menu, apart from the user's, which the menu's first item (or Load
    // itself, without factory presets) offers in a chooser drawn inside the editor. Both report
    // in the status line.
    void savePreset();
    void loadPreset();
    void openPresetChooser();
    // The factory presets, by name; the menu Load shows for them (ids: 1 the user's, 100 + index).
    virtual juce::Array<juce::File> factoryPresets() const;
    juce::PopupMenu loadPresetMenu (const juce::Array<juce::File>& factory) const;
    void loadPresetMenuChosen (const juce::Array<juce::File>& factory, int item);
    // The file a preset of this name is kept in; none for a name with nothing usable in it.
    static juce::File presetFileFor (const juce::String& name);
    // What the dialogs' answers lead to: the name Save was given, the file Load chose (none when
    // cancelled).
    void presetNamed (const juce::String& name);
    void presetChosen (const juce::File& file);
    const juce::FileChooser* getPresetChooser() const noexcept { return presetChooser.get(); }
    // The name a new preset is offered: the genre (or the morph) and the seed.
    juce::String suggestedPresetName() const;

    // Export to…: a save dialog for the chosen kind, in the folder of the last one (the desktop
    // at first), offering the export's own name; exportChosen is what its answer leads to.
    enum class ExportKind { midi, audio, kit, songMidi, songAudio, songKit };
    void exportTo (ExportKind kind);
    void exportChosen (ExportKind kind, const juce::File& target);
    // Asks for the song's text ("A4 B8 C1 B8"); songTyped is what its answer leads to: a song
    // that reads is kept (with a warning when a slot in it is empty), one that does not is refused.
    void editSong();
    void songTyped (const juce::String& text);
    // Song mode on or off; on without a song asks for one instead.
    void setSongMode (bool on);
    juce::TextButton& getExportToButton() noexcept { return exportToButton; }
    const juce::FileChooser* getExportChooser() const noexcept { return exportChooser.get(); }
    // The file (or kit folder) the last dialog offered.
    juce::File getExportOffer() const { return exportOffer; }

    // A click on a corner's name on the morph pad offers the genres; the one chosen goes there.
    void chooseMorphCorner (int corner);
    void morphCornerChosen (int corner, int genreIndex);

protected:
    // The genre menu of a morph corner; tests stand in for it. Calls back only with a choice.
    virtual void launchCornerMenu (juce::PopupMenu menu, int corner);
    // The dialogs, which tests stand in for. Each calls back on the message thread, only with
    // an answer: a cancelled dialog calls nothing.
    virtual void askPresetName (const juce::String& suggestion, std::function<void (const juce::String&)> onName);
    virtual void askToReplace (const juce::String& name, std::function<void()> onReplace);
    virtual void launchPresetChooser (juce::FileChooser&);
    virtual void launchExportChooser (juce::FileChooser&, ExportKind);

private:
    void setUpKnob (ValueKnob&, juce::Label&, const juce::String& text);
    void setUpSectionCaption (juce::Label&, const juce::String& text);
    void drawPanel (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius) const;
    void updateAudioButtonText();
    void togglePlay();
    void updatePlayButton();
    void updateKitBox();
    void updateSwitchButton();
    // Says so when a groove control the user just moved can change nothing, or only one way.
    void explainReach (const char* parameterId, const juce::String& name);
    void describeControls();
    void listenForKeysOn (juce::Component* window);
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    using juce::Component::keyPressed;
    void regenerateSeed();
    // Sets the seed parameter; the pattern follows. A chosen seed joins the history.
    void applySeed (int seed, bool addToHistory);
    void seedTyped();
    void stepThroughSeeds (bool forward);
    void updatePatternReadouts();
    void updateWhichPlays();
    void updateSlotStrip();
    void slotMenuItemChosen (int slot, int item);
    void slotSettingChosen (int item);
    // To the desktop under a free name, or to the target a dialog chose.
    void exportMidi (const juce::File& target = {});
    void exportAudio (const juce::File& target = {});
    void exportKit (const juce::File& target = {});
    void exportKitOf (GroovePattern pattern, RenderSettings settings, juce::MemoryBlock midi, const juce::File& target);
    // The song of the slots, to the file the dialog chose.
    void exportSong (ExportKind kind, const juce::File& target);

    void showExportToMenu();
    void startExport (const juce::String& what, ExportRunner::Job job);
    void showExportProgress();
    void giveStandaloneWindowItsIcon();
    void writePreset (const juce::File& file);
    // A question in a window inside the editor, with the editor's look; the callback gets the
    // number of the button pressed and the text of the field, when there is one.
    void showDialog (const juce::String& title, const juce::String& message, std::optional<juce::String> field,
                     const juce::StringArray& buttons, std::function<void (int, const juce::String&)> onAnswer);

    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    KarvoGrovenProcessor& processor;
    KarvoLookAndFeel lookAndFeel;
    juce::Image logo;

    KarvoComboBox genreBox, kitBox, toneBox;
    ValueKnob densityKnob, swingKnob, loosenessKnob, outputKnob, pitchKnob, varyKnob;
    juce::Label densityCaption, swingCaption, loosenessCaption, outputCaption, pitchCaption, varyCaption;
    juce::Label genreCaption, kitCaption, toneCaption;
    juce::Label seedCaption, barsCaption, tempoCaption;
    ValueLabel seedField, tempoReadout;
    juce::TextButton seedBackButton, seedForwardButton;
    KarvoComboBox barsBox;
    bool morphPlays = false;
    bool lampPlaying = false;
    juce::Rectangle<int> genrePlayingArea, morphPlayingArea;
    uint32_t tempoGeneration = 0;
    double patternTempo = 0.0;
    juce::TextButton playButton { "Play" }, regenerateButton { "Regenerate" }, exportMidiButton { "Export MIDI" },
        exportAudioButton { "Export Audio" }, exportKitButton { "Export Kit" }, dragModeButton { "DRAG: MIDI" }, audioButton { "AUDIO ON" },
        exportToButton { juce::String::fromUTF8 ("Export to\xe2\x80\xa6") }, savePresetButton { "Save Preset" }, loadPresetButton { "Load Preset" }, undoButton { "Undo" }, redoButton { "Redo" },
                     switchButton { "NEXT BAR" };
    LaneGrid laneGrid;
    MorphPad morphPad;
    SlotStrip slotStrip;
    bool playSongWhenTyped = false;   // song mode was asked for before there was a song
    juce::Label libraryWarning;
    juce::Label statusLabel;
    int statusTicksLeft = 0;
    ExportRunner exports;
    juce::ComponentPeer* iconPeer = nullptr;
    std::unique_ptr<juce::FileChooser> presetChooser, exportChooser;
    juce::File exportOffer;
    juce::Component::SafePointer<juce::AlertWindow> openDialog;
    int shownRestoreCount = 0;
    int shownDeviceProblems = 0;

    juce::Rectangle<int> knobPanelArea, buttonPanelArea;
    float layoutScale = 1.0f;

    std::unique_ptr<juce::ParameterAttachment> genreAttachment;
    std::unique_ptr<ComboBoxAttachment> toneAttachment, barsAttachment;
    juce::Component::SafePointer<juce::Component> keyWindow;
    // Shows every control's tooltip, inside the editor so that hosts need no window of their own.
    juce::TooltipWindow tooltipWindow { this, 700 };
    std::unique_ptr<SliderAttachment> varyAttachment, densityAttachment, swingAttachment, loosenessAttachment, outputAttachment, pitchAttachment;
    std::unique_ptr<ButtonAttachment> audioAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KarvoGrovenEditor)
};
