/*
 * Runs the grid's interaction around a processor that holds the pattern, kit, mix and lane
 * settings, while the grid keeps view state such as the focused, hovered and drop lanes. Keys,
 * menu choices, dropped files and chooser results become processor calls, and changes to the
 * picture ask for a repaint. timerTick() finds changes made elsewhere by comparing a fresh
 * ShownState with the one from the last full repaint request; otherwise it repaints just the
 * playhead's columns. Lane numbers index a Geometry's visible lanes, so they hold only while the
 * pattern stays the same.
 */
#include "LaneGrid.h"
#include "LaneGridParts.h"

#include "DrumLibrary.h"
#include "OfflineRender.h"
#include "Palette.h"
#include "PluginProcessor.h"
#include "SoundBrowser.h"

#include <climits>
#include <cmath>

using namespace Palette;
using namespace lane_grid;

//==============================================================================
LaneGrid::LaneGrid (KarvoGrovenProcessor& p)
    : dragFolder (juce::File::getSpecialLocation (juce::File::tempDirectory)),
      processor (&p)
{
    setWantsKeyboardFocus (true);
}

LaneGrid::~LaneGrid() = default;

// Built anew from a copy of the pattern on each call, so a lane or step number from one geometry
// may not fit the next. Handlers that ask several related questions, such as filesDropped(), keep
// one in a local.
LaneGrid::Geometry LaneGrid::currentGeometry() const
{
    return Geometry::of (processor->copyCurrentPattern(), (float) getWidth(), (float) getHeight(), viewFirstBar, zoomBars);
}

// Whatever alters the picture without passing through repaintGrid() has to be collected here,
// because needsRepaint() looks at nothing else.
LaneGrid::ShownState LaneGrid::readShownState() const
{
    ShownState state;
    state.patternGeneration = processor->getPatternGeneration();

    const auto& kit = processor->getKitEngine();
    state.kitsLoaded = ! kit.kitNames().isEmpty();

    for (int i = 0; i < numDrumElements; ++i)
    {
        const auto e = toElement (i);
        state.muted[(size_t) i] = processor->isMuted (e);
        state.variationCount[(size_t) i] = kit.variationCount (e);
        state.variation[(size_t) i] = kit.getVariation (e);
        state.userSample[(size_t) i] = kit.hasUserSample (e);
        state.locked[(size_t) i] = processor->isLaneLocked (e);
        state.edited[(size_t) i] = processor->laneHasEdits (e);
        state.mix[(size_t) i] = processor->getVoiceMix (e);
    }

    state.restoreCount = processor->getRestoreCount();
    state.hoverLane = hoverLane;
    state.dropLane = dropLane;
    state.focusLane = focusLane;
    // False leaves child components out: the grid counts as focused only when it holds the focus
    // itself.
    state.focused = hasKeyboardFocus (false);
    return state;
}

// The state is taken when the repaint is asked for, not when it is painted: a partial paint (a
// label hiding above the grid) must not count as having shown a newer state everywhere.
void LaneGrid::repaintGrid()
{
    lastRequested = readShownState();
    repaintArea (getLocalBounds());
}

// Before the first repaintGrid() there is no snapshot to compare with, so the first tick paints
// everything.
bool LaneGrid::needsRepaint() const
{
    return ! lastRequested.has_value() || *lastRequested != readShownState();
}

// The order matters. Hover and focus lanes are corrected first because they are part of the
// compared state, then a zoomed view follows the playhead, then a full repaint is considered, and
// only if none is due are single columns repainted.
void LaneGrid::timerTick()
{
    // New lanes under a still pointer: the highlight goes to the lane now under it.
    if (const auto generation = processor->getPatternGeneration(); generation != hoverGeneration)
    {
        hoverGeneration = generation;
        if (hoverY.has_value())
            hoverLane = currentGeometry().laneAt (*hoverY);
        // With five lanes and focus on lane 4, a new pattern of three lanes moves the focus to
        // lane 2. A pattern without lanes leaves -1, which means no lane.
        if (focusLane >= currentGeometry().laneCount())
            focusLane = currentGeometry().laneCount() - 1;
    }

    const int step = playingStep();
    if (step >= 0 && zoomBars > 0 && ! currentGeometry().shows (step))
        showStep (step);   // repaints it all

    if (needsRepaint())
    {
        // The full repaint covers the old and the new column, so the playhead is moved along with
        // it; otherwise the next tick would repaint them again.
        playheadStep = step;
        repaintGrid();
        return;
    }

    if (step == playheadStep)
        return;

    // Only the column the playhead leaves and the one it enters change.
    const auto geometry = currentGeometry();
    if (playheadStep >= 0)
        repaintArea (stepColumnArea (geometry, playheadStep));
    // The old column has to be requested before this line forgets it. When playback stops, step is
    // -1 and only the old column is repainted.
    playheadStep = step;
    if (playheadStep >= 0)
        repaintArea (stepColumnArea (geometry, playheadStep));
}

// Maps the transport position to a step in the looping pattern, or -1 when nothing plays. For a
// two-bar pattern the loop is 8 beats: position 9.3 wraps to beat 1.3, times four is 5.2, so step
// 5.
int LaneGrid::playingStep()
{
    if (! processor->isPlayingNow())
        return -1;

    // The bar count is cached so that the pattern is copied only when its generation changes, not
    // on each timer tick. knowsPattern covers the first call, when knownGeneration has not been
    // filled yet.
    if (const auto generation = processor->getPatternGeneration(); ! knowsPattern || generation != knownGeneration)
    {
        knownGeneration = generation;
        // At least one bar, because fmod by zero gives no number; the upper limit keeps knownBars
        // * stepsPerBar within an int.
        knownBars = juce::jlimit (1, INT_MAX / stepsPerBar, processor->copyCurrentPattern().bars);
        knowsPattern = true;
    }

    // The loop runs over the pattern's bars of four beats, four steps to the beat.
    const double loopBeats = knownBars * 4.0;
    double beat = std::fmod (processor->getTransportPosition(), loopBeats);
    // fmod keeps the sign of the position, so a position before zero is moved into the loop: in
    // one bar, -0.5 becomes beat 3.5, step 14.
    if (beat < 0.0)
        beat += loopBeats;
    // An infinite position comes out of fmod as NaN. This has to be caught before the cast below,
    // since converting NaN to int is undefined.
    if (! std::isfinite (beat))
        return -1;

    // The limit is needed at the top end: a tiny negative beat plus loopBeats can round to
    // loopBeats itself, which would be one step past the last.
    return juce::jlimit (0, knownBars * stepsPerBar - 1, (int) std::floor (beat * 4.0));
}

// The column is a pixel wider on both sides and rounded outwards, so fractional step edges leave
// no stale pixels behind. A step scrolled out of view gives an empty area.
juce::Rectangle<int> LaneGrid::stepColumnArea (const Geometry& geometry, int step) const
{
    if (! geometry.shows (step))
        return {};
    const float left = geometry.stepX (step), right = geometry.stepX (step + 1);
    const float bottom = geometry.laneTop (geometry.laneCount());
    return juce::Rectangle<float>::leftTopRightBottom (left - 1.0f, Geometry::margin, right + 1.0f, bottom + 1.0f)
        .getSmallestIntegerContainer()
        .getIntersection (getLocalBounds());
}

//==============================================================================
bool LaneGrid::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
        for (const char* extension : { ".wav", ".aif", ".aiff", ".flac" })
            if (path.endsWithIgnoreCase (extension))
                return true;

    return false;
}

void LaneGrid::setDropLane (int lane)
{
    dropLane = lane;
    repaintGrid();
}

void LaneGrid::fileDragEnter (const juce::StringArray&, int, int y)
{
    setDropLane (currentGeometry().laneAt ((float) y));
}

void LaneGrid::fileDragMove (const juce::StringArray&, int, int y)
{
    // Move events arrive for each small movement of the pointer, so a repaint is asked for only
    // when the lane under it changes.
    const int lane = currentGeometry().laneAt ((float) y);
    if (lane != dropLane)
        setDropLane (lane);
}

void LaneGrid::fileDragExit (const juce::StringArray&)
{
    setDropLane (-1);
}

// The lane comes from the drop point, not from the dropLane highlight, and the highlight is
// cleared even if the drop misses the lanes. getChildFile() takes an absolute path as it is and
// resolves a relative one against the working directory.
void LaneGrid::filesDropped (const juce::StringArray& files, int, int y)
{
    const auto geometry = currentGeometry();
    const int lane = geometry.laneAt ((float) y);
    dropLane = -1;

    // Only the first file counts, whatever its extension: the drag was accepted for any of them.
    if (lane >= 0 && ! files.isEmpty())
        loadSample (geometry.visibleLanes[(size_t) lane], juce::File::getCurrentWorkingDirectory().getChildFile (files[0]));

    repaintGrid();
}

//==============================================================================
juce::String LaneGrid::chooserTitle (DrumElement voice)
{
    return juce::String ("Load a sample for ") + elementName (voice);
}

juce::File LaneGrid::settingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (DrumLibraryNames::company)
        .getChildFile (DrumLibraryNames::product)
        .getChildFile ("editor.settings");
}

namespace
{
constexpr const char* lastSampleFolderKey = "lastSampleFolder";

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = DrumLibraryNames::product;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // A negative delay turns timed saving off, so a changed value reaches the disk through
    // saveIfNeeded() or when the PropertiesFile is destroyed.
    options.millisecondsBeforeSaving = -1;
    return options;
}
} // namespace

// Picks the folder the chooser opens in. A remembered folder that has since been deleted or
// unmounted is passed over for the music folder, and that in turn for the home folder, so the
// chooser is not sent to a missing path.
juce::File LaneGrid::sampleChooserFolder()
{
    const juce::PropertiesFile settings (settingsFile(), settingsOptions());
    if (const juce::File last (settings.getValue (lastSampleFolderKey)); juce::File::isAbsolutePath (last.getFullPathName()) && last.isDirectory())
        return last;

    if (const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory); music.isDirectory())
        return music;

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

// The panel beside the chooser's file list. Each new selection is played through the processor as
// the given voice, and the outcome is kept in heard and selected for paint() to put into words.
struct LaneGrid::SamplePreview : juce::FilePreviewComponent
{
    SamplePreview (KarvoGrovenProcessor& p, DrumElement v) : processor (p), voice (v) { setSize (170, 80); }

    void selectedFileChanged (const juce::File& file) override
    {
        // Only a sound file, and only once per selection: a folder or anything else stays silent.
        heard = file.existsAsFile() && file.hasFileExtension ("wav;aif;aiff;flac") && processor.previewSampleFile (voice, file);
        // A folder leaves the name empty, which brings the prompt back instead of a message about
        // a file that could not be played.
        selected = file.existsAsFile() ? file.getFileName() : juce::String();
        repaint();
    }

    void paint (juce::Graphics& g) override
    {
        g.setColour (Palette::sand);
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        auto area = getLocalBounds().reduced (8, 6);
        g.drawText ("PREVIEW", area.removeFromTop (16), juce::Justification::centredLeft, true);
        g.setColour (Palette::textLight);
        g.setFont (juce::Font (13.0f));
        g.drawFittedText (selected.isEmpty() ? juce::String ("Select a sound to hear it") : (heard ? "Playing " : "Cannot play ") + selected, area,
                          juce::Justification::topLeft, 3, 0.9f);
    }

    KarvoGrovenProcessor& processor;
    DrumElement voice;
    juce::String selected;
    bool heard = false;
};

juce::FilePreviewComponent* LaneGrid::getSamplePreview() const noexcept
{
    return samplePreview.get();
}

void LaneGrid::openSampleChooser (DrumElement voice)
{
    // Not the system's dialog: the framework's own, inside the editor, so that it has the editor's look.
    auto* owner = getParentComponent() != nullptr ? getParentComponent() : this;
    // The dialog stays open after this method returns, so the chooser and its preview have to be
    // members. The chooser is replaced first, while the preview handed to the earlier one still
    // exists.
    chooser = std::make_unique<juce::FileChooser> (chooserTitle (voice), sampleChooserFolder(), sampleFilePatterns, false, false, owner);
    samplePreview = std::make_unique<SamplePreview> (*processor, voice);
    launchChooser (*chooser, voice);
}

void LaneGrid::launchChooser (juce::FileChooser& fileChooser, DrumElement voice)
{
    const auto openOneFile = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    // The callback runs when the dialog closes, by which time the editor may be gone; the
    // SafePointer is then null and the choice is dropped.
    fileChooser.launchAsync (openOneFile, [safeThis = juce::Component::SafePointer<LaneGrid> (this), voice] (const juce::FileChooser& finished)
    {
        if (safeThis != nullptr)
            safeThis->sampleChosen (voice, finished.getResult());
    }, samplePreview.get());
}

void LaneGrid::sampleChosen (DrumElement voice, const juce::File& file)
{
    // A cancelled dialog delivers an empty File. Leaving here also keeps the remembered folder as
    // it was.
    if (file == juce::File() || ! file.existsAsFile())
        return;

    // The result is not looked at: the folder below is remembered even for a file that did not
    // load, and loadSample() has already reported the failure.
    loadSample (voice, file);

    // The next LOAD starts where this one ended, in this session and the next.
    juce::PropertiesFile settings (settingsFile(), settingsOptions());
    settings.setValue (lastSampleFolderKey, file.getParentDirectory().getFullPathName());
    settings.saveIfNeeded();

    repaintGrid();
}

void LaneGrid::openSoundBrowser (DrumElement voice)
{
    if (! isVoice (voice))
        return;

    closeSoundBrowser();
    auto* owner = getParentComponent() != nullptr ? getParentComponent() : this;
    // A serial number for the browser being opened. If browser 3 asks to close and browser 4 opens
    // before the queued call runs, 3 no longer equals browsersOpened and browser 4 stays open.
    const int opened = ++browsersOpened;
    soundBrowser = std::make_unique<SoundBrowser> (
        *processor, voice,
        [safeThis = juce::Component::SafePointer<LaneGrid> (this), voice] (const juce::File& file)
        {
            if (safeThis != nullptr && safeThis->loadSample (voice, file))
                safeThis->repaintGrid();
        },
        [safeThis = juce::Component::SafePointer<LaneGrid> (this), opened]
        {
            // Later: the browser's own key or button handler is still running. Only this browser,
            // not one opened since.
            juce::MessageManager::callAsync ([safeThis, opened]
            {
                if (safeThis != nullptr && safeThis->browsersOpened == opened)
                    safeThis->closeSoundBrowser();
            });
        });

    // Over the grid's steps, inside the editor.
    const auto over = owner == this ? getLocalBounds() : getBounds();
    // The centre must be in the owner's coordinates: the grid's own bounds when the parent is the
    // owner, its local bounds when it owns the browser itself. The next line shifts the browser
    // back inside the owner, or shrinks it if it is too large.
    auto area = soundBrowser->getBounds().withCentre (over.getCentre());
    soundBrowser->setBounds (area.constrainedWithin (owner->getLocalBounds()));
    owner->addAndMakeVisible (*soundBrowser);
    // Comes after addAndMakeVisible(), because a component can take the keyboard only once it is
    // showing.
    soundBrowser->getList().grabKeyboardFocus();
}

// Does nothing when no browser is open, so openSoundBrowser() can call it without asking.
// Otherwise the keyboard goes back to the grid, provided the grid is on screen, as a hidden
// component cannot take it.
void LaneGrid::closeSoundBrowser()
{
    if (soundBrowser == nullptr)
        return;
    soundBrowser.reset();
    if (isShowing())
        grabKeyboardFocus();
}

// The common path for drops, the chooser and the sound browser. It reports the outcome but does
// not repaint; the callers do that, the browser's callback only after a successful load.
bool LaneGrid::loadSample (DrumElement voice, const juce::File& file)
{
    const bool loaded = processor->loadUserSample (voice, file);

    if (onStatus != nullptr)
    {
        // The second argument tells an error (true) from ordinary news (false).
        if (loaded)
            onStatus (displayName (voice) + " now plays " + file.getFileName(), false);
        else
            onStatus ("Could not use " + file.getFileName() + " for " + displayName (voice) + ": not a readable audio file", true);
    }

    return loaded;
}

void LaneGrid::clearSample (DrumElement voice)
{
    if (! processor->getKitEngine().hasUserSample (voice))
        return;

    processor->clearUserSample (voice);
    if (onStatus != nullptr)
        onStatus (displayName (voice) + " plays the kit's sample again", false);
    repaintGrid();
}

//==============================================================================
void LaneGrid::changed()
{
    repaintGrid();
    // The grid's accessible value describes the focused lane, so an edit may change what a screen
    // reader should say. The handler can be null, for example while the grid is in no window.
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

void LaneGrid::report (const juce::String& message)
{
    if (onStatus != nullptr)
        onStatus (message, false);
}

void LaneGrid::toggleLock (DrumElement voice)
{
    processor->setLaneLocked (voice, ! processor->isLaneLocked (voice));
    changed();
}

void LaneGrid::clearEdits (DrumElement voice)
{
    if (! processor->laneHasEdits (voice))
        return;

    processor->clearLaneEdits (voice);
    report (displayName (voice) + ": edits cleared");
    changed();
}

void LaneGrid::resetMix (DrumElement voice)
{
    // An empty VoiceMix is the default one, the same value laneMenu() compares with to decide
    // whether the reset is offered.
    setMix (voice, {});
}

// Stores -3.27 dB as -3.3. A level at or below the minimum is set to exactly the minimum without
// rounding, so the tests in levelText() that show it as silence keep matching.
void LaneGrid::setMix (DrumElement voice, VoiceMix mix)
{
    // A tenth of a dB is finer than anyone hears, and keeps what the tooltip says exact.
    const float level = mix.levelDb <= VoiceMix::minimumLevelDb ? VoiceMix::minimumLevelDb : std::round (mix.levelDb * 10.0f) / 10.0f;
    processor->setVoiceMix (voice, VoiceMix::clamped (level, mix.pan));
    changed();
}

// Built from the processor's present state each time it opens. laneMenuChosen() decodes the item
// numbers: a note is firstNoteItem plus the note, an output firstOutputItem plus the bus, so
// neither range may overlap the other or the single items.
juce::PopupMenu LaneGrid::laneMenu (DrumElement voice) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (displayName (voice));
    menu.addItem (lockItem, processor->isLaneLocked (voice) ? "Unlock lane" : "Lock lane");
    menu.addItem (clearEditsItem, "Clear edits", processor->laneHasEdits (voice));
    menu.addItem (resetMixItem, "Reset level and pan", processor->getVoiceMix (voice) != VoiceMix {});
    menu.addItem (newPatternItem, "New pattern for this lane");
    menu.addItem (browseItem, "Browse library sounds...");

    // The voice's MIDI note, an octave a submenu; notes other voices take say so.
    const auto map = processor->getNoteMap();
    const int current = map.noteFor (voice);
    // The last argument names middle C as octave 3, so note 60 reads C3.
    const auto noteName = [] (int note) { return juce::MidiMessage::getMidiNoteName (note, true, true, 3); };
    juce::PopupMenu notes;
    for (int octave = 0; octave * 12 < 128; ++octave)
    {
        juce::PopupMenu octaveMenu;
        // 128 notes do not divide into twelves: the eleventh submenu starts at 120 and ends at
        // 127, hence the limit here and in its title.
        for (int note = octave * 12; note < std::min (128, octave * 12 + 12); ++note)
        {
            juce::String text = juce::String (note) + "  " + noteName (note);
            // Several voices may share a note. The names are only a hint and the item stays
            // enabled; each other voice on that note is added.
            for (int v = 0; v < numDrumElements; ++v)
                if (toElement (v) != voice && map.notes[(size_t) v] == note)
                    text << "  (" << displayName (toElement (v)) << ")";
            octaveMenu.addItem (firstNoteItem + note, text, true, note == current);
        }
        // The last argument ticks the octave holding the current note, so it can be found without
        // opening the others: note 38 gives 38 / 12 = 3, the submenu from 36 to 47.
        notes.addSubMenu (noteName (octave * 12) + " .. " + noteName (std::min (127, octave * 12 + 11)), octaveMenu, true, nullptr,
                          current / 12 == octave);
    }
    notes.addSeparator();
    notes.addItem (defaultNoteItem, "Default (" + juce::String (NoteMap().noteFor (voice)) + ")", current != NoteMap().noteFor (voice));
    menu.addSubMenu ("MIDI note: " + juce::String (current) + " " + noteName (current), notes);

    // The output the voice plays on; a bus the host has off sends it to the main output meanwhile.
    const int bus = processor->getOutputBus (voice);
    juce::PopupMenu routing;
    for (int b = 0; b < outputs::numBuses; ++b)
    {
        juce::String text (outputs::menuName (b));
        // The stand-alone has a bus's ports on JACK only, and plays there once they are patched.
        if (! processor->isOutputBusActive (b))
            text << (processor->wrapperType == juce::AudioProcessor::wrapperType_Standalone ? "  (connect its JACK ports: plays on Main)"
                                                                                            : "  (off in the host: plays on Main)");
        // The tick shows the bus that was chosen, even if it is inactive and the voice is heard on
        // the main output. An inactive bus can still be picked.
        routing.addItem (firstOutputItem + b, text, true, b == bus);
    }
    menu.addSubMenu (juce::String ("Output: ") + outputs::menuName (bus), routing);
    return menu;
}

// JUCE reports a dismissed menu as 0, a number no item may use, so nothing is done then. Notes and
// outputs are turned back by subtraction: firstNoteItem + 38 sets note 38. Those choices ask for
// no repaint, as readShownState() holds neither.
void LaneGrid::laneMenuChosen (DrumElement voice, int item)
{
    if (item == lockItem)
        toggleLock (voice);
    else if (item == clearEditsItem)
        clearEdits (voice);
    else if (item == resetMixItem)
        resetMix (voice);
    else if (item == newPatternItem)
    {
        processor->newPatternForLane (voice);
        changed();
    }
    else if (item == browseItem)
        openSoundBrowser (voice);
    else if (item == defaultNoteItem)
        processor->setMidiNote (voice, NoteMap().noteFor (voice));
    else if (item >= firstNoteItem && item < firstNoteItem + 128)
        processor->setMidiNote (voice, item - firstNoteItem);
    else if (item >= firstOutputItem && item < firstOutputItem + outputs::numBuses)
        processor->setOutputBus (voice, item - firstOutputItem);
}

void LaneGrid::openLaneMenu (DrumElement voice, juce::Rectangle<int> screenArea)
{
    launchLaneMenu (laneMenu (voice), voice, screenArea);
}

void LaneGrid::launchLaneMenu (juce::PopupMenu menu, DrumElement voice, juce::Rectangle<int> screenArea)
{
    menu.setLookAndFeel (&getLookAndFeel());
    // withTargetComponent() also sets the target area to the whole component, so
    // withTargetScreenArea() has to come after it or the menu would open against the grid instead
    // of the given spot.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (screenArea).withStandardItemHeight (22),
                        [safeThis = juce::Component::SafePointer<LaneGrid> (this), voice] (int item)
                        {
                            if (safeThis != nullptr)
                                safeThis->laneMenuChosen (voice, item);
                        });
}

float LaneGrid::levelToProportion (float levelDb) noexcept
{
    // The top of the travel holds the levels that matter, as on a mixer's fader.
    const float range = VoiceMix::maximumLevelDb - VoiceMix::minimumLevelDb;
    const float below = juce::jlimit (0.0f, range, VoiceMix::maximumLevelDb - levelDb);
    return 1.0f - std::sqrt (below / range);
}

// The inverse of levelToProportion(): half travel gives 0.5 * 0.5 = 0.25 of the range below the
// maximum. The two must be changed together, or a control would jump when its level is read back.
float LaneGrid::proportionToLevel (float proportion) noexcept
{
    const float range = VoiceMix::maximumLevelDb - VoiceMix::minimumLevelDb;
    const float fromTop = 1.0f - juce::jlimit (0.0f, 1.0f, proportion);
    return VoiceMix::maximumLevelDb - range * fromTop * fromTop;
}

juce::String LaneGrid::levelText (float levelDb)
{
    if (levelDb <= VoiceMix::minimumLevelDb)
        return minusSign() + "inf dB";

    // Rounded before the sign is chosen, so that -0.04 dB becomes zero and reads "0.0 dB" without
    // a minus.
    const float tenths = std::round (levelDb * 10.0f) / 10.0f;
    const auto number = juce::String (std::abs (tenths), 1);
    return (tenths < 0.0f ? minusSign() : tenths > 0.0f ? juce::String ("+") : juce::String()) + number + " dB";
}

// Works on the rounded percentage, so a pan of 0.004 reads "centre" and not "0 R"; -0.25 reads "25
// L".
juce::String LaneGrid::panText (float pan)
{
    const int percent = juce::roundToInt (std::abs (pan) * 100.0f);
    if (percent == 0)
        return "centre";

    return juce::String (percent) + (pan < 0.0f ? " L" : " R");
}

//==============================================================================
juce::String LaneGrid::getTooltip()
{
    return tooltipAt (getMouseXYRelative().toFloat());
}

// The first match wins. Several areas are widened by a margin and may reach over a neighbour, so
// the order of the tests decides which text appears there; the general lane text comes last.
juce::String LaneGrid::tooltipAt (juce::Point<float> p) const
{
    const auto geometry = currentGeometry();
    if (geometry.stepCount > stepsPerBar && geometry.zoomOutRect().contains (p))
        return "Zoom out: more bars in view (or Ctrl with the mouse wheel)";
    if (geometry.stepCount > stepsPerBar && geometry.zoomInRect().contains (p))
        return "Zoom in: fewer bars, wider steps; the wheel then scrolls a bar at a time";
    if (const auto voice = velocityVoice (geometry); voice && geometry.velocityRect().getUnion (geometry.velocityCaptionRect()).contains (p))
        return "Velocities of " + displayName (*voice) + ": click or sweep to draw them (the lane clicked last, or chosen with Up and Down, shows here)";

    const int lane = geometry.laneAt (p.y);
    if (lane < 0)
        return {};

    const auto e = geometry.visibleLanes[(size_t) lane];
    const auto name = displayName (e);
    const auto& kit = processor->getKitEngine();

    if (p.x >= Geometry::stepsLeft)
    {
        const int s = geometry.stepAt (p.x);
        if (s < 0)
            return {};
        // The step counts through the bars, so it is split for the lookup: with sixteen steps to
        // the bar, step 21 is bar 1, step 5. A velocity of 0 means there is no hit.
        if (const int velocity = velocityOnStep (processor->copyCurrentPattern(), e, s / stepsPerBar, s % stepsPerBar); velocity > 0)
            return name + " hit, velocity " + juce::String (velocity) + ": click to remove it, drag up or down to change its velocity";
        return juce::String ("Click to add ") + (juce::String ("AEIOU").containsChar (name[0]) ? "an " : "a ") + name + " hit";
    }

    if (geometry.lockRect (lane).expanded (hitMargin).contains (p))
        return processor->isLaneLocked (e) ? "Unlock: let this lane's hits change when the groove regenerates"
                                           : "Lock: keep this lane's hits when the groove regenerates";

    // Only x is tested, since y has already chosen the lane. Its upper half is level and its lower
    // half pan: in a lane 30 high starting at 100, y = 114 is level and 115 is pan.
    if (const auto level = geometry.levelRect (lane); p.x >= level.getX() - hitMargin && p.x < level.getRight() + hitMargin)
    {
        const auto mix = processor->getVoiceMix (e);
        if (p.y < geometry.laneTop (lane) + geometry.laneHeight / 2)
            return "Level " + levelText (mix.levelDb) + " (drag to change, double-click for 0 dB)";
        return "Pan " + panText (mix.pan) + " (drag to change, double-click for the centre)";
    }

    if (geometry.muteRect (lane).expanded (hitMargin).contains (p))
        return (processor->isMuted (e) ? "Unmute " : "Mute ") + name;
    if (geometry.loadRect (lane).expanded (hitMargin).contains (p))
        return "Load a sample of your own for " + name + " (or drop a file on the lane)";
    // A user sample replaces the kit's choice, so the variation picker's text is not reached; away
    // from the clear button the tooltip names the file instead.
    if (kit.hasUserSample (e))
    {
        if (geometry.clearRect (lane).expanded (hitMargin).contains (p))
            return "Back to the kit's sample for " + name;
        return name + " plays " + processor->getUserSamplePath (e);
    }
    if (geometry.variationRect (lane).expanded (0.0f, pickerClickSlack).contains (p) && kit.variationCount (e) > 0)
        return "Which of the kit's " + juce::String (kit.variationCount (e)) + " " + name + " samples plays";

    return "Drag the lane out to drop " + name + " into your project as " + (dragAsWav ? "WAV" : "MIDI")
           + "; right-click to lock it, clear its edits or reset its level and pan";
}

// Gives the lane in words for screen readers, counting from one, as in "lane 2 of 6: playing,
// sample 3 of 8". A number outside the present lanes gives an empty text.
juce::String LaneGrid::describeLane (int lane) const
{
    const auto geometry = currentGeometry();
    if (lane < 0 || lane >= geometry.laneCount())
        return {};

    const auto e = geometry.visibleLanes[(size_t) lane];
    const auto& kit = processor->getKitEngine();
    auto text = displayName (e) + ", lane " + juce::String (lane + 1) + " of " + juce::String (geometry.laneCount()) + ": "
                + (processor->isMuted (e) ? "muted" : "playing");

    if (kit.hasUserSample (e))
        text << ", plays " << juce::File (processor->getUserSamplePath (e)).getFileName();
    else if (const int n = kit.variationCount (e); n > 0)
        text << ", sample " << (kit.getVariation (e) + 1) << " of " << n;

    // What the user changed; a fresh lane reads as before.
    if (processor->isLaneLocked (e))
        text << ", locked";
    if (processor->laneHasEdits (e))
        text << ", edited";
    const auto mix = processor->getVoiceMix (e);
    // An exact comparison is enough for levels stored by setMix(): it rounds to tenths, so -0.04
    // dB has become zero and is not mentioned.
    if (mix.levelDb != 0.0f)
        text << ", level " << levelText (mix.levelDb);
    if (mix.pan != 0.0f)
        text << ", pan " << panText (mix.pan);

    return text;
}

void LaneGrid::focusGained (FocusChangeType)
{
    // Only a grid without a focused lane starts at the top; coming back later keeps the lane the
    // keys last acted on.
    if (focusLane < 0 && currentGeometry().laneCount() > 0)
        focusLane = 0;
    repaintGrid();
}

void LaneGrid::focusLost (FocusChangeType)
{
    repaintGrid();
}

void LaneGrid::moveFocusLane (int delta)
{
    const int count = currentGeometry().laneCount();
    if (count == 0)
        return;

    // Stops at the first and last lane instead of wrapping. From -1, Up and Down both land on lane
    // 0.
    focusLane = juce::jlimit (0, count - 1, focusLane + delta);
    repaintGrid();

    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

// The choice stops at either end and the voice is still played there, so the key gives a response.
// It does nothing while a user sample replaces the kit's.
void LaneGrid::changeVariation (DrumElement voice, int delta)
{
    auto& kit = processor->getKitEngine();
    if (const int n = kit.variationCount (voice); n > 0 && ! kit.hasUserSample (voice))
    {
        kit.setVariation (voice, juce::jlimit (0, n - 1, kit.getVariation (voice) + delta));
        processor->auditionVoice (voice);   // heard as it is picked
        repaintGrid();
    }
}

// Moving between lanes, zooming and scrolling are handled before the check for a focused lane
// because they need none; the keys after it act on that lane. Returning false hands the key on to
// the parent component.
bool LaneGrid::keyPressed (const juce::KeyPress& key)
{
    const auto geometry = currentGeometry();
    if (geometry.laneCount() == 0)
        return false;

    const bool shift = key.getModifiers().isShiftDown();
    const int code = key.getKeyCode();
    const bool vertical = code == juce::KeyPress::upKey || code == juce::KeyPress::downKey;
    const bool horizontal = code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey;

    if (vertical && ! shift)
    {
        moveFocusLane (code == juce::KeyPress::upKey ? -1 : 1);
        return true;
    }

    // + and - zoom, Page Up and Page Down scroll a zoomed view a bar at a time.
    if (const auto typed = key.getTextCharacter(); typed == '+' || typed == '=' || typed == '-')
    {
        // '=' counts as plus, so zooming in needs no Shift on keyboards where the two share a key.
        zoom (typed != '-');
        return true;
    }
    if (code == juce::KeyPress::pageUpKey || code == juce::KeyPress::pageDownKey)
    {
        scrollBars (code == juce::KeyPress::pageUpKey ? -1 : 1);
        return true;
    }

    if (focusLane < 0 || focusLane >= geometry.laneCount())
        return false;

    const auto e = geometry.visibleLanes[(size_t) focusLane];
    if (! isVoice (e))
        return false;

    const auto character = juce::CharacterFunctions::toLowerCase (key.getTextCharacter());
    const bool erase = code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey;

    // Has to precede the plain arrow branch further down, or Shift with Left or Right would change
    // the variation instead of the pan.
    if (shift && (vertical || horizontal))
    {
        // The mix in steps: 1 dB up or down (out of silence to the bottom of the scale), 10 % of pan.
        auto mix = processor->getVoiceMix (e);
        // Up from silence lands 1 dB above the minimum, while Down from the minimum goes under it
        // and is brought back by setMix(). Pan is rounded to hundredths so that steps out from the
        // centre and back end on exactly 0.
        if (vertical)
            mix.levelDb = juce::jmax (mix.levelDb, VoiceMix::minimumLevelDb) + (code == juce::KeyPress::upKey ? 1.0f : -1.0f);
        else
            mix.pan = std::round ((mix.pan + (code == juce::KeyPress::leftKey ? -0.1f : 0.1f)) * 100.0f) / 100.0f;
        setMix (e, mix);
        return true;
    }

    if (character == 'm')
        processor->setMuted (e, ! processor->isMuted (e));
    else if (character == 'l')
        openSampleChooser (e);
    else if (character == 'b')
        openSoundBrowser (e);
    else if (character == 'k')
        toggleLock (e);
    else if (horizontal)
        changeVariation (e, code == juce::KeyPress::leftKey ? -1 : 1);
    else if (erase && shift)
        clearEdits (e);
    else if (erase)
        clearSample (e);
    else
        return false;

    // Needed for mute, which goes straight to the processor. Some of the other branches have
    // already called it, and a second request does no more than ask again.
    changed();
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> LaneGrid::createAccessibilityHandler()
{
    // The lane the keys act on is the grid's value; the lanes themselves are painted, not components.
    struct LaneValue : juce::AccessibilityTextValueInterface
    {
        explicit LaneValue (LaneGrid& g) : grid (g) {}
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override
        {
            return grid.focusLane >= 0 ? grid.describeLane (grid.focusLane) : juce::String (grid.currentGeometry().laneCount()) + " lanes";
        }
        // The interface requires this method, but the value is read-only, so a new text is
        // ignored.
        void setValueAsString (const juce::String&) override {}
        LaneGrid& grid;
    };

    // The menu action opens the chosen lane's menu beside its name.
    const auto showMenu = [this]
    {
        // Read when the action runs, not when the handler is made, because the lanes may have
        // changed by then. The menu is placed against the strip from the mute button to where the
        // steps begin.
        const auto geometry = currentGeometry();
        if (focusLane >= 0 && focusLane < geometry.laneCount())
            openLaneMenu (geometry.visibleLanes[(size_t) focusLane],
                          localAreaToGlobal (geometry.muteRect (focusLane).withWidth (Geometry::stepsLeft - geometry.muteRect (focusLane).getX()).toNearestInt()));
    };

    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::group,
                                                         juce::AccessibilityActions()
                                                             .addAction (juce::AccessibilityActionType::focus, [this] { grabKeyboardFocus(); })
                                                             .addAction (juce::AccessibilityActionType::showMenu, showMenu),
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<LaneValue> (*this) });
}

//==============================================================================
ExportResult LaneGrid::writeDragFile (const KarvoGrovenProcessor& p, DrumElement voice, bool asWav, const juce::File& folder, const juce::File& libraryRoot)
{
    // The name depends only on the voice and the format, so dragging the same voice again reuses
    // the path of the earlier drag.
    const auto fileName = juce::String (elementName (voice)) + (asWav ? ".wav" : ".mid");

    if (folder == juce::File())
        return ExportResult::failure ({}, "there is no temporary folder");

    const auto file = folder.getChildFile (fileName);

    // The WAV render runs on a copy, so the lock is not held for the render's length. It sounds
    // as the voice plays, even when muted: dragging it out asks for it.
    auto settings = asWav ? p.currentRenderSettings() : RenderSettings {};
    settings.muted.erase (voice);
    if (libraryRoot != juce::File())
        settings.library = nullptr;   // a library named here is the render's, not the one that plays
    const auto bytes = asWav ? renderElementToWav (p.copyCurrentPattern(), voice, dragSampleRate, libraryRoot, settings)
                             : p.buildVoiceMidi (voice);

    // Checked before anything is written, so an empty result leaves a file already at that path
    // untouched.
    if (bytes.isEmpty())
        return ExportResult::failure (file, "nothing to write");

    return writeFileAtomically (file, bytes);
}

void LaneGrid::dragOutVoice (DrumElement voice)
{
    // One drag at a time: a second one of the same voice would rewrite the file the first is still
    // offering.
    if (dragInProgress)
        return;

    const auto result = writeDragFile (*processor, voice, dragAsWav, dragFolder);

    // A failed write would otherwise offer the previous drag's file, or none at all.
    if (! result.written)
    {
        if (onStatus != nullptr)
            onStatus ("Could not write " + result.file.getFileName() + " for dragging: " + result.error, true);
        return;
    }

    // Set before the drag starts, because the end callback may run before startExternalDrag()
    // returns. Set afterwards, it would overwrite that callback's false and block later drags.
    dragInProgress = true;

    const bool started = startExternalDrag (result.file, [safeThis = juce::Component::SafePointer<LaneGrid> (this)]
    {
        if (safeThis != nullptr)
            safeThis->dragInProgress = false;
    });

    // A drag the system refused never reports its end; without this no drag would start again.
    if (! started)
        dragInProgress = false;
}

bool LaneGrid::startExternalDrag (const juce::File& file, std::function<void()> onFinished)
{
    // The first false forbids moving the file, so the receiver has to copy it. The return value
    // says only whether the drag began; its end is reported through the callback.
    return juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, nullptr,
        [finished = std::move (onFinished)]
        {
            // The grid is touched on the message thread only, whichever thread ends the drag.
            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                finished();
            else
                juce::MessageManager::callAsync (finished);
        });
}
