#pragma once

#include "GrooveTypes.h"
#include "KitEngine.h"
#include "MidiExport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KarvoGrovenProcessor;
class SoundBrowser;

// The step grid: one lane per voice of the current pattern, with a mute lamp, the voice's name,
// its sample variations, a LOAD button, a lock, the voice's level and pan, and the hits as
// velocity bars. A click on a step adds or removes a hit, a vertical drag on a hit sets its
// velocity; a right-click on a lane opens its menu (lock, clear edits, reset level and pan).
// Files dropped on a lane become that voice's sample; dragging a lane by its name drags the
// voice out as a MIDI or WAV file.
class LaneGrid : public juce::Component,
                 public juce::FileDragAndDropTarget,
                 public juce::TooltipClient
{
public:
    explicit LaneGrid (KarvoGrovenProcessor& p);
    ~LaneGrid() override;

    bool dragAsWav = false;

    // Called by the editor every 50 ms: repaints when something the grid shows has changed, and
    // moves the playhead by repainting the two step columns it leaves and enters.
    void timerTick();
    bool needsRepaint() const;

    // Where the grid reports what LOAD or a drop did: the message, and whether it failed.
    std::function<void (const juce::String&, bool)> onStatus;

    //==============================================================================
    // Where everything sits for one copy of the pattern at one size.
    struct Geometry
    {
        // With a view of the bars: shownBars of them from firstBar (0: all of them).
        static Geometry of (const GroovePattern& pattern, float width, float height, int firstBar = 0, int shownBars = 0);

        int laneCount() const noexcept { return (int) visibleLanes.size(); }
        float laneTop (int lane) const noexcept { return lanesTop + (float) lane * laneHeight; }
        // -1 outside the lanes.
        int laneAt (float y) const noexcept;

        // Empty for a lane index outside the list.
        juce::Rectangle<float> muteRect (int lane) const noexcept;
        juce::Rectangle<float> loadRect (int lane) const noexcept;
        // Also empty when lanes are too low to hold the picker under the name.
        juce::Rectangle<float> variationRect (int lane) const noexcept;
        // The voice's name, above its picker: a click there plays the voice.
        juce::Rectangle<float> nameRect (int lane) const noexcept;
        // The button that gives a voice its kit's sample back, at the end of the picker's row
        // (in the middle of a low lane); it shows only while the voice plays a sample of the user's.
        juce::Rectangle<float> clearRect (int lane) const noexcept;
        // The padlock, and the voice's level and pan sliders, in the column right of LOAD.
        juce::Rectangle<float> lockRect (int lane) const noexcept;
        juce::Rectangle<float> levelRect (int lane) const noexcept;
        juce::Rectangle<float> panRect (int lane) const noexcept;
        // The step column under x, or -1 outside the steps.
        int stepAt (float x) const noexcept;

        float stepX (int step) const noexcept { return stepsLeft + (float) (step - firstStep) * stepWidth; }
        // The steps in view: firstStep up to (not including) endStep().
        int endStep() const noexcept { return firstStep + shownSteps; }
        bool shows (int step) const noexcept { return step >= firstStep && step < endStep(); }
        bool isZoomed() const noexcept { return shownSteps < stepCount; }
        // The zoom buttons at the ruler's left end.
        juce::Rectangle<float> zoomOutRect() const noexcept { return { stepsLeft - 62.0f, margin, 26.0f, 18.0f }; }
        juce::Rectangle<float> zoomInRect() const noexcept { return { stepsLeft - 32.0f, margin, 26.0f, 18.0f }; }

        // The velocity lane under the lanes, the steps' width: the chosen voice's velocities,
        // drawn with the mouse. Empty when the grid is too low to spare the room.
        juce::Rectangle<float> velocityRect() const noexcept;
        // Its caption, left of it.
        juce::Rectangle<float> velocityCaptionRect() const noexcept;

        static constexpr float margin = 12.0f;
        static constexpr float headerHeight = 22.0f;
        static constexpr float maxLaneHeight = 46.0f;
        static constexpr float defaultLanesHeight = 478.0f;   // the lanes' room in the default window's grid
        static constexpr float minPickerLaneHeight = 22.0f;
        static constexpr float stepsLeft = 236.0f;
        static constexpr int stepsPerBar = 16;
        static constexpr float velocityLaneHeight = 54.0f, velocityGap = 8.0f;
        // The lanes keep at least this much room before the velocity lane takes its share.
        static constexpr float minLanesHeightBesideVelocity = 160.0f;

        float width = 0.0f, height = 0.0f;
        std::vector<DrumElement> visibleLanes;
        float lanesTop = margin, lanesHeight = 0.0f, laneHeight = maxLaneHeight;
        int stepCount = 16;
        int firstStep = 0, shownSteps = 16;
        float stepsRight = margin, stepWidth = 0.0f;
        float velocityHeight = 0.0f;   // 0: no velocity lane
    };

    // The voice the velocity lane shows: the lane last clicked or chosen with the keys, else the first.
    std::optional<DrumElement> velocityVoice (const Geometry&) const;
    // Sets the velocities under a stroke of the velocity lane from one point to the next: each
    // step with a hit between them gets the velocity of the pointer's height over it.
    void drawVelocities (juce::Point<float> from, juce::Point<float> to);

    // The geometry of a fresh copy of the current pattern at the grid's size and view.
    Geometry currentGeometry() const;

    // The view: Ctrl with the wheel or the ruler's - and + zoom, halving or doubling the bars in
    // view (one bar at most, all at least); the wheel scrolls a zoomed view a bar at a time, and
    // the view follows the playhead a page at a time.
    void zoom (bool in);
    void scrollBars (int bars);
    // Scrolls so that the step is in view, a page at a time.
    void showStep (int step);
    int getShownBars() const noexcept { return zoomBars; }   // 0: all
    int getFirstShownBar() const noexcept { return viewFirstBar; }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    // The step the playhead shows, or -1 when nothing plays.
    int getPlayheadStep() const noexcept { return playheadStep; }
    // The step that plays now, from the processor's position, or -1 when nothing plays.
    int playingStep();
    // The area one step's column takes, header marker included.
    juce::Rectangle<int> stepColumnArea (const Geometry&, int step) const;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // What the control under the pointer does.
    juce::String getTooltip() override;
    juce::String tooltipAt (juce::Point<float> position) const;

    // Keys: Up and Down choose a lane, M mutes it, L loads a sample, B browses the library's sounds
    // for it, Left and Right pick the kit's
    // sample, Delete gives a user sample back to the kit, K locks or unlocks the lane, Shift+Delete
    // clears its edits, Shift+Up and Shift+Down change its level by 1 dB, Shift+Left and
    // Shift+Right its pan by 10 %; + and - zoom, Page Up and Page Down scroll a zoomed view.
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    int getFocusLane() const noexcept { return focusLane; }
    // The lane the keys act on, for screen readers: "Kick, lane 1 of 9: playing, sample 2 of 4",
    // then what differs from a fresh lane: "locked", "edited", its level and pan.
    juce::String describeLane (int lane) const;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // Gives the voice its kit's sample again and says so.
    void clearSample (DrumElement voice);

    //==============================================================================
    // What the lane's controls and menu do; each repaints and tells screen readers.
    void toggleLock (DrumElement voice);
    void clearEdits (DrumElement voice);
    void resetMix (DrumElement voice);
    void setMix (DrumElement voice, VoiceMix mix);

    // The lane's menu (right-click on a lane, or the screen reader's menu action).
    enum LaneMenuItem { lockItem = 1, clearEditsItem, resetMixItem, newPatternItem, defaultNoteItem, browseItem,
                        firstNoteItem = 1000,     // firstNoteItem + n: MIDI note n
                        firstOutputItem = 2000 }; // firstOutputItem + b: output bus b
    juce::PopupMenu laneMenu (DrumElement voice) const;
    void laneMenuChosen (DrumElement voice, int item);
    void openLaneMenu (DrumElement voice, juce::Rectangle<int> screenArea);

    // The level slider's travel: silent at the left end, 0 dB at about 70 %, +6 dB at the right.
    static float levelToProportion (float levelDb) noexcept;
    static float proportionToLevel (float proportion) noexcept;
    // "-3.0 dB", "+2.0 dB", "-inf dB" (with a true minus sign); "centre", "40 L", "100 R".
    static juce::String levelText (float levelDb);
    static juce::String panText (float pan);

    // How far the pointer travels for a mix slider's whole range, and the most it may move for a
    // press on a step to count as a click.
    static constexpr float mixDragPixels = 150.0f;
    static constexpr float clickSlop = 4.0f;

    int getHoverLane() const noexcept { return hoverLane; }
    int getDropLane() const noexcept { return dropLane; }
    bool isDragInProgress() const noexcept { return dragInProgress; }

    //==============================================================================
    // LOAD: a chooser in the folder of the last sample chosen (else the music folder, else home),
    // drawn inside the editor with its look; a chosen file becomes the voice's sample.
    void openSampleChooser (DrumElement voice);
    static juce::File sampleChooserFolder();
    // Where the folder of the last chosen sample is kept between sessions.
    static juce::File settingsFile();
    static juce::String chooserTitle (DrumElement voice);
    static constexpr const char* sampleFilePatterns = "*.wav;*.aif;*.aiff;*.flac";
    const juce::FileChooser* getChooser() const noexcept { return chooser.get(); }
    // Beside the chooser's list: a file selected there is heard as the voice would play it,
    // before it is chosen (WAV, AIFF, FLAC).
    juce::FilePreviewComponent* getSamplePreview() const noexcept;

    // The library's sounds for the voice, over the grid, each heard before it is chosen; the one
    // chosen becomes the voice's sample. One browser at a time; B opens it for the focused lane.
    void openSoundBrowser (DrumElement voice);
    SoundBrowser* getSoundBrowser() const noexcept { return soundBrowser.get(); }

    // What the chooser's callback does with its result; a cancelled dialog gives an empty file.
    void sampleChosen (DrumElement voice, const juce::File& file);

    // Loads a file as the voice's sample and reports the outcome through onStatus.
    bool loadSample (DrumElement voice, const juce::File& file);

    // Writes the drag file of one voice into the folder: "<voice>.mid" with the voice's MIDI or
    // "<voice>.wav" with its render. The library is the render's (the default search when empty).
    static ExportResult writeDragFile (const KarvoGrovenProcessor& processor,
                                       DrumElement voice,
                                       bool asWav,
                                       const juce::File& folder,
                                       const juce::File& libraryRoot = {});

    // Writes the voice's drag file and starts the system's file drag; nothing while one runs.
    void dragOutVoice (DrumElement voice);

    // Where drag files go; the system's temporary folder.
    juce::File dragFolder;

protected:
    // Every repaint the grid asks for passes here, so tests can see how much it redraws.
    virtual void repaintArea (juce::Rectangle<int> area) { repaint (area); }

    // The system dialog and the system drag, which tests stand in for. startExternalDrag returns
    // false when no drag started; otherwise it calls onFinished once the drag has ended.
    virtual void launchChooser (juce::FileChooser& fileChooser, DrumElement voice);
    virtual bool startExternalDrag (const juce::File& file, std::function<void()> onFinished);
    // Shows the lane's menu at the screen area; a chosen item goes to laneMenuChosen.
    virtual void launchLaneMenu (juce::PopupMenu menu, DrumElement voice, juce::Rectangle<int> screenArea);

private:
    // Everything the grid draws apart from the pattern's hits, which the generation stands for.
    struct ShownState
    {
        uint32_t patternGeneration = 0;
        bool kitsLoaded = false;
        std::array<bool, numDrumElements> muted {};
        std::array<int, numDrumElements> variationCount {};
        std::array<int, numDrumElements> variation {};
        std::array<bool, numDrumElements> userSample {};
        std::array<bool, numDrumElements> locked {};
        std::array<bool, numDrumElements> edited {};
        std::array<VoiceMix, numDrumElements> mix {};
        int restoreCount = 0;
        int hoverLane = -1, dropLane = -1, focusLane = -1;
        bool focused = false;

        bool operator== (const ShownState&) const = default;
    };

    ShownState readShownState() const;
    void repaintGrid();
    void paintLane (juce::Graphics&, const Geometry&, const GroovePattern&, const ShownState&, int lane, juce::Rectangle<float> clip) const;
    void paintRuler (juce::Graphics&, const Geometry&, juce::Rectangle<float> clip) const;
    void paintVelocityLane (juce::Graphics&, const Geometry&, const GroovePattern&, const ShownState&) const;
    void paintZoom (juce::Graphics&, const Geometry&) const;
    void setDropLane (int lane);
    void changed();
    void report (const juce::String& message);

    // What the press that is down now started on: a step, or one of the mix sliders.
    struct Press
    {
        enum class Kind { none, step, level, pan, name, velocity };
        Kind kind = Kind::none;
        DrumElement voice = DrumElement::Kick;
        int bar = 0, step = 0;
        int startVelocity = 0;   // of the hit on the step; 0 for an empty step
        int lastVelocity = 0;
        bool moved = false;      // further than a click from where it started
        VoiceMix startMix;
        // A press on a step that moves becomes a velocity drag (up and down) or a paint stroke
        // along the lane, which adds hits when it started on an empty step and removes them else.
        enum class StepMode { undecided, velocity, paint };
        StepMode stepMode = StepMode::undecided;
        int lastPainted = -1;   // the last step of the lane the stroke reached, over all bars
        int stroke = 0;
        juce::Point<float> lastPoint;   // where a velocity stroke last drew
    };
    Press press;
    int strokes = 0;
    void paintAlong (float x);

    KarvoGrovenProcessor* processor;
    bool dragInProgress = false;
    // One drag-out per press: a cancelled system drag does not restart while the button is held.
    bool dragStartedThisPress = false;
    int hoverLane = -1;
    int dropLane = -1;
    int focusLane = -1;
    // Where the pointer is over the grid, so that the highlight follows the lane under it when
    // the lanes change beneath a still pointer.
    std::optional<float> hoverY;
    uint32_t hoverGeneration = 0;
    void moveFocusLane (int delta);
    // The kit sample under the point on the lane's picker, or -1.
    int variationAt (const Geometry&, int lane, juce::Point<float> p) const;
    std::pair<int, int> hoverChip { -1, -1 };   // lane and sample last heard on hover
    void changeVariation (DrumElement voice, int delta);
    // The preview outlives the chooser whose dialog shows it.
    struct SamplePreview;
    std::unique_ptr<SamplePreview> samplePreview;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<SoundBrowser> soundBrowser;
    int browsersOpened = 0;
    void closeSoundBrowser();

    // What the grid showed when it last asked for a full repaint.
    std::optional<ShownState> lastRequested;

    int playheadStep = -1;
    int zoomBars = 0, viewFirstBar = 0;
    // The published pattern's generation and length, so that a tick copies the pattern only when it changed.
    uint32_t knownGeneration = 0;
    bool knowsPattern = false;
    int knownBars = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LaneGrid)
};
