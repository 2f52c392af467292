/*
 * Builds the plug-in's window, ties its controls to the processor, and runs the exports, presets
 * and song dialogs. Controls write through parameter attachments or direct calls, and a timer
 * reads the processor back into the readouts, lamps and slot strip, so a change made by the host
 * or a restore shows up without being announced. Exports copy their data on the message thread and
 * hand a job to a runner that takes one at a time. Menus, dialogs and jobs answer later, so their
 * callbacks hold a SafePointer and test it first. The layout is made in unscaled units, and areas
 * used for repaints or menus go through toWindow.
 */
#include "PluginEditor.h"

#include "BinaryData.h"
#include "DrumLibrary.h"
#include "FolderOpener.h"
#include "Palette.h"
#include "PluginProcessor.h"

using namespace Palette;

namespace
{
constexpr int timerMilliseconds = 50;
// While nothing moves and nobody is at the window: an open editor then costs next to nothing.
constexpr int idleTimerMilliseconds = 250;
// This holds because timerCallback keeps the fast rate while a status is showing; at the idle rate
// 80 ticks would take 20 seconds.
constexpr int statusTicks = 80;   // four seconds of 50 ms ticks
constexpr int headerBottom = 68;

juce::Font boldFont (float height, float kerning = 0.0f)
{
    return juce::Font (height, juce::Font::bold).withExtraKerningFactor (kerning);
}

// The exports' rate; their names say what they hold (exportFileStem), as the processor's own
// desktop exports name them.
constexpr double exportSampleRate = 44100.0;

// Why a render of the pattern would be silent, or nothing when it sounds. A silent file is no
// export: the user would find it empty later.
juce::String whyRenderIsSilent (const GroovePattern& pattern, const RenderSettings& settings)
{
    // The flags narrow step by step: some voice has hits, one of those is not muted, one of those
    // plays a user sample. The first that fails gives the reason, so the message names the most
    // basic cause.
    bool anyHit = false, anyUnmuted = false, anyUserSample = false;

    for (const auto& [voice, hits] : pattern.hits)
    {
        if (hits.empty())
            continue;

        anyHit = true;
        if (settings.muted.count (voice) != 0)
            continue;

        anyUnmuted = true;
        // The index is checked before it is used on userSamples, since a voice out of range would
        // read outside the array.
        if (toIndex (voice) >= 0 && toIndex (voice) < numDrumElements && settings.userSamples[(size_t) toIndex (voice)] != nullptr)
            anyUserSample = true;
    }

    if (! anyHit)
        return "the pattern has no hits";
    if (! anyUnmuted)
        return "every voice that has hits is muted";
    // A user sample on an unmuted voice is enough to be heard, so the library is only decoded when
    // there is none. The export jobs call this function themselves, which keeps that work off the
    // message thread.
    if (! anyUserSample && ! renderKitFor (pattern, decodeRenderLibrary ({}), settings).playsSamples)
        return "no kit loaded (the drum library was not found), so it would be silent";
    return {};
}

// One section of the genre menu. startsNewColumn puts a column break before its heading.
struct GenreFamily
{
    const char* name;
    std::vector<const char*> genres;
    bool startsNewColumn;
};

// The genre menu's sections, in three columns short enough for the smallest window.
const std::vector<GenreFamily>& genreFamilies()
{
    // The names have to match genreNames() exactly: one that matches nothing is passed over, and a
    // genre listed in no family turns up under "Other". The list is built on the first call and
    // kept.
    static const std::vector<GenreFamily> families {
        { "House", { "House", "Tech House", "Bass House", "Deep House" }, true },
        { "UK", { "UK Garage", "Bassline", "UK Bass", "Dubstep" }, false },
        { "Drum & Bass", { "Drum & Bass", "Neurofunk", "Liquid DnB", "Jump-up DnB" }, false },
        { "African", { "Amapiano", "Sgija", "Gqom", "Afrobeats", "Afro House" }, true },
        { "Brazilian Funk", { "Baile Funk", "BH Funk", "Mandelao", "Automotivo", "Rasteirinha" }, false },
        { "Latin", { "Reggaeton", "Modern Reggaeton", "Perreo", "Latin Trap", "Guaracha" }, true },
        { "Pop & Trap", { "Dance-Pop", "Trap-Pop", "Trap" }, false },
    };
    return families;
}

// The first field of an Outcome says whether the export failed; startExport's finished callback
// hands it to showStatus, which picks the colours by it.
ExportRunner::Outcome failedExport (const juce::String& what, const juce::String& why)
{
    return { true, what + " export failed: " + why };
}

ExportRunner::Outcome savedExport (const juce::File& file)
{
    return { false, "Saved " + file.getFileName() + " to " + file.getParentDirectory().getFullPathName() };
}
} // namespace

KarvoGrovenEditor::KarvoGrovenEditor (KarvoGrovenProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      laneGrid (p),
      morphPad ({ "Amapiano", "UK Garage", "Baile Funk", "Dubstep" }, 0.5f, 0.5f)
{
    setLookAndFeel (&lookAndFeel);
    logo = juce::ImageCache::getFromMemory (BinaryData::karvologo_png, BinaryData::karvologo_pngSize);

    auto& parameters = processor.getParameters();

    // The genre menu in families, three columns: ids stay the parameter's index plus one.
    {
        auto& menu = *genreBox.getRootMenu();
        const auto& names = genreNames();
        // The genres already in the menu, by index. It keeps a genre named by two families from
        // appearing twice, and afterwards shows which ones still need a place.
        juce::Array<int> placed;
        for (const auto& family : genreFamilies())
        {
            // The first family asks for a new column too, but a break before any item would leave
            // an empty column in front.
            if (family.startsNewColumn && menu.getNumItems() > 0)
                menu.addColumnBreak();
            menu.addSectionHeader (family.name);
            for (const auto* genre : family.genres)
                for (int i = 0; i < (int) names.size(); ++i)
                    if (names[(size_t) i] == genre && ! placed.contains (i))
                    {
                        // Plus one because a ComboBox reports 0 when nothing is selected, so index
                        // 0 could not be told from no choice.
                        menu.addItem (i + 1, juce::String::fromUTF8 (genre));
                        placed.add (i);
                    }
        }

        // A genre no family names still gets its place.
        bool other = false;
        for (int i = 0; i < (int) names.size(); ++i)
            if (! placed.contains (i) && ! names[(size_t) i].empty())
            {
                if (! other)
                    menu.addSectionHeader ("Other");
                other = true;
                menu.addItem (i + 1, juce::String::fromUTF8 (names[(size_t) i].c_str()));
            }
    }
    addAndMakeVisible (genreBox);
    if (auto* genre = parameters.getParameter ("genre"))
    {
        // A ComboBoxAttachment goes by an item's position in the list, and here the families
        // decide the positions. This attachment works with ids instead: index 7 selects id 8
        // wherever it stands in the menu.
        genreAttachment = std::make_unique<juce::ParameterAttachment> (*genre, [this] (float index)
        {
            // Without a notification, as onChange would otherwise send the value straight back to
            // the parameter it came from.
            genreBox.setSelectedId (juce::roundToInt (index) + 1, juce::dontSendNotification);
        });
        genreBox.onChange = [this]
        {
            // An id of 0 means nothing is selected and must not become index -1. The complete
            // gesture lets the host record the choice as one change.
            if (const int id = genreBox.getSelectedId(); id > 0)
                genreAttachment->setValueAsCompleteGesture ((float) (id - 1));
        };
        // The attachment does not show the parameter's present value by itself, so the box would
        // stay blank until the next change.
        genreAttachment->sendInitialUpdate();
    }

    // The kit that plays: the genre's own, or one of the library's whatever the genre.
    addAndMakeVisible (kitBox);
    updateKitBox();
    kitBox.onChange = [this]
    {
        // Item 1, "By genre", is handed on as an empty string and the others by name. updateKitBox
        // looks the choice up by name too, so it does not depend on the order of the library's
        // kits.
        if (const int id = kitBox.getSelectedId(); id > 0)
            processor.setKitChoice (id == 1 ? juce::String() : kitBox.getItemText (kitBox.indexOfItemId (id)));
    };
    setUpSectionCaption (kitCaption, "KIT");
    addAndMakeVisible (kitCaption);

    // The tone presets shape whichever kit plays.
    toneBox.addItemList ({ "Clean", "Punchy", "Warm", "Lo-fi" }, 1);
    addAndMakeVisible (toneBox);
    // The parameter called "kit" carries the tone; which kit plays is not a parameter here but
    // goes through setKitChoice. The items have to be in the box first, because the attachment
    // selects the current one as it is made.
    toneAttachment = std::make_unique<ComboBoxAttachment> (parameters, "kit", toneBox);

    setUpSectionCaption (toneCaption, "TONE");
    addAndMakeVisible (toneCaption);

    setUpKnob (densityKnob, densityCaption, "DENSITY");
    setUpKnob (varyKnob, varyCaption, "VARY");
    setUpKnob (swingKnob, swingCaption, "SWING");
    setUpKnob (loosenessKnob, loosenessCaption, "LOOSENESS");
    setUpKnob (pitchKnob, pitchCaption, "PITCH");
    setUpKnob (outputKnob, outputCaption, "OUTPUT");

    // A SliderAttachment gives its knob the parameter's range and value, which is why no ranges
    // are set here. The default values set further down are converted to those same units.
    densityAttachment = std::make_unique<SliderAttachment> (parameters, "density", densityKnob);
    varyAttachment = std::make_unique<SliderAttachment> (parameters, "vary", varyKnob);
    swingAttachment = std::make_unique<SliderAttachment> (parameters, "swing", swingKnob);
    loosenessAttachment = std::make_unique<SliderAttachment> (parameters, "looseness", loosenessKnob);
    pitchAttachment = std::make_unique<SliderAttachment> (parameters, "kitPitch", pitchKnob);
    outputAttachment = std::make_unique<SliderAttachment> (parameters, "outGain", outputKnob);

    // Alt- or Ctrl-click puts a knob back where the plug-in starts.
    for (const auto& [knob, id] : { std::pair { &densityKnob, "density" }, std::pair { &varyKnob, "vary" }, std::pair { &swingKnob, "swing" },
                                    std::pair { &loosenessKnob, "looseness" },
                                    std::pair { &pitchKnob, "kitPitch" }, std::pair { &outputKnob, "outGain" } })
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters.getParameter (id)))
            knob->setDefaultValue (parameter->convertFrom0to1 (parameter->getDefaultValue()));

    setUpSectionCaption (genreCaption, "GENRE");
    addAndMakeVisible (genreCaption);

    // The pattern's own numbers: seed (typed, or back and forward through the seeds so far),
    // bars, and the tempo that plays.
    for (auto* caption : { &seedCaption, &barsCaption, &tempoCaption })
    {
        setUpSectionCaption (*caption, {});
        addAndMakeVisible (*caption);
    }
    seedCaption.setText ("SEED", juce::dontSendNotification);
    barsCaption.setText ("BARS", juce::dontSendNotification);
    tempoCaption.setText ("TEMPO", juce::dontSendNotification);

    // A single or double click starts editing. The last argument keeps the typed text when the
    // field loses the keyboard, so leaving it hands the text to seedTyped just as Return does.
    seedField.setEditable (true, true, false);
    seedField.setJustificationType (juce::Justification::centred);
    seedField.setFont (boldFont (14.0f));
    seedField.setColour (juce::Label::backgroundColourId, ink);
    seedField.setColour (juce::Label::outlineColourId, bronze);
    seedField.setColour (juce::Label::textColourId, textLight);
    seedField.onTextChange = [this] { seedTyped(); };
    addAndMakeVisible (seedField);

    seedBackButton.setButtonText (juce::String::fromUTF8 ("\xe2\x97\x80"));
    seedForwardButton.setButtonText (juce::String::fromUTF8 ("\xe2\x96\xb6"));
    seedBackButton.onClick = [this] { stepThroughSeeds (false); };
    seedForwardButton.onClick = [this] { stepThroughSeeds (true); };
    addAndMakeVisible (seedBackButton);
    addAndMakeVisible (seedForwardButton);

    for (int bars = 1; bars <= 8; ++bars)
        barsBox.addItem (juce::String (bars), bars);
    addAndMakeVisible (barsBox);
    barsAttachment = std::make_unique<ComboBoxAttachment> (parameters, "bars", barsBox);

    tempoReadout.setJustificationType (juce::Justification::centred);
    tempoReadout.setFont (boldFont (14.0f));
    tempoReadout.setColour (juce::Label::textColourId, amber);
    tempoReadout.setColour (juce::Label::backgroundColourId, ink);
    tempoReadout.setColour (juce::Label::outlineColourId, alpha (bronze, 128));
    addAndMakeVisible (tempoReadout);

    // Tells the history which seed plays as the window opens. Seeds that are typed or regenerated
    // are added to it by applySeed.
    processor.getSeedHistory().begin (processor.currentGrooveSettings().seed);

    addAndMakeVisible (laneGrid);
    addAndMakeVisible (morphPad);
    morphPad.onPositionChanged = [this] (float x, float y) { processor.setMorphPosition (x, y); };
    morphPad.onCornerClicked = [this] (int corner) { chooseMorphCorner (corner); };

    addAndMakeVisible (slotStrip);
    slotStrip.onSelect = [this] (int slot) { processor.selectSlot (slot); };
    slotStrip.onSlotMenuItem = [this] (int slot, int item) { slotMenuItemChosen (slot, item); };
    slotStrip.onSettingsItem = [this] (int item) { slotSettingChosen (item); };
    // Filled once here so that the strip is right when first painted, before the timer has ticked.
    updateSlotStrip();
    laneGrid.onStatus = [this] (const juce::String& message, bool isError) { showStatus (message, isError); };

    for (auto* button : { &playButton, &regenerateButton, &exportMidiButton, &exportAudioButton, &exportKitButton, &exportToButton, &savePresetButton,
                          &loadPresetButton, &dragModeButton, &audioButton, &undoButton, &redoButton, &switchButton })
        addAndMakeVisible (button);
    undoButton.onClick = [this] { processor.undo(); };
    // Whether a new groove waits for the bar line or lands at once.
    switchButton.onClick = [this] { processor.setSwitchAtOnce (! processor.getSwitchAtOnce()); updateSwitchButton(); };
    updateSwitchButton();
    redoButton.onClick = [this] { processor.redo(); };
    // Asked when the drag ends, so that the message speaks of the value the knob was left at and
    // does not flicker on the way there.
    densityKnob.onDragEnd = [this] { explainReach ("density", "Density"); };
    swingKnob.onDragEnd = [this] { explainReach ("swing", "Swing"); };

    playButton.onClick = [this] { togglePlay(); };
    regenerateButton.onClick = [this] { regenerateSeed(); };

    exportMidiButton.onClick = [this] { exportMidi(); };
    exportAudioButton.onClick = [this] { exportAudio(); };
    exportKitButton.onClick = [this] { exportKit(); };
    exportToButton.onClick = [this] { showExportToMenu(); };
    savePresetButton.onClick = [this] { savePreset(); };
    loadPresetButton.onClick = [this] { loadPreset(); };

    // The flag lives in the grid, which reads it when a lane is dragged out; the button only flips
    // it and shows the result.
    dragModeButton.onClick = [this]
    {
        laneGrid.dragAsWav = ! laneGrid.dragAsWav;
        dragModeButton.setButtonText (laneGrid.dragAsWav ? "DRAG: WAV" : "DRAG: MIDI");
    };

    audioButton.setClickingTogglesState (true);
    audioButton.onClick = [this] { updateAudioButtonText(); };
    if (parameters.getParameter ("audioOn") != nullptr)
        audioAttachment = std::make_unique<ButtonAttachment> (parameters, "audioOn", audioButton);
    // The attachment has just set the toggle from the parameter, so the label is brought into line
    // with it; clicks do that through onClick.
    updateAudioButtonText();

    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setFont (boldFont (12.0f));
    statusLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (statusLabel);

    libraryWarning.setText (juce::String ("Drum library not found. Please reinstall KARVO GROVEN from ") + makerWebsite
                                + " so the built-in sounds load.",
                            juce::dontSendNotification);
    libraryWarning.setJustificationType (juce::Justification::centred);
    libraryWarning.setFont (boldFont (13.0f));
    libraryWarning.setColour (juce::Label::textColourId, juce::Colours::white);
    libraryWarning.setColour (juce::Label::backgroundColourId, warningRed);
    addChildComponent (libraryWarning);
    // A notice over the controls' top edge, not a lid on them: clicks go through to what lies under.
    libraryWarning.setInterceptsMouseClicks (false, false);
    libraryWarning.setVisible (processor.getKitEngine().kitNames().isEmpty());

    describeControls();

    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    // Comes this late because setSize runs resized() at once, which places the children made
    // above, and the limits must be known by then.
    setSize (defaultWidth, defaultHeight);
    updatePatternReadouts();
    updateWhichPlays();
    // Started last, as a tick touches nearly all that the constructor has set up.
    startTimer (timerMilliseconds);
}

KarvoGrovenEditor::~KarvoGrovenEditor()
{
    // First, so that no tick can reach an editor that is being taken apart.
    stopTimer();
    // A dialog that has closed leaves a null pointer here, and deleting null does nothing. One
    // still open goes now, and its callback then finds its own pointer null and gives no answer.
    delete openDialog.getComponent();
    // The window can outlive the editor, for example when a host closes only the plug-in's view,
    // and would go on calling a listener that is gone.
    listenForKeysOn (nullptr);
    // The callback writes through genreAttachment, so it is dropped before the members are
    // destroyed.
    genreBox.onChange = nullptr;

    // The look-and-feel is a member too. JUCE wants no component to be using one when it is
    // destroyed, so the knobs and then the editor let go of it here.
    for (auto* knob : { &densityKnob, &varyKnob, &swingKnob, &loosenessKnob, &outputKnob, &pitchKnob })
        knob->setLookAndFeel (nullptr);

    setLookAndFeel (nullptr);
}

void KarvoGrovenEditor::describeControls()
{
    struct Description
    {
        juce::Component* control;
        const char* name;
        const char* tip;
    };

    // One table feeds the title, the help text, the tooltip and the Tab order. A new control
    // therefore belongs at its place in the window, not simply at the end.
    const Description descriptions[] {
        { &undoButton, "Undo", "Takes back the last change of the groove: a regeneration, an edit, a lock, a mute or a sample (Ctrl+Z)." },
        { &redoButton, "Redo", "Brings back the change you took back (Ctrl+Shift+Z or Ctrl+Y)." },
        { &switchButton, "Switch", "When a new groove (a genre, a seed, Regenerate) takes over while the pattern plays: NEXT BAR "
                                   "waits for the bar line so the groove never breaks mid-bar; AT ONCE switches immediately. "
                                   "Step edits always sound at once." },
        { &genreBox, "Genre", "The genre whose groove plays. Choosing one leaves the morph pad." },
        { &kitBox, "Kit", "The kit that plays. By genre plays the genre's own kit (or that of the morph's nearest corner); "
                          "any other plays that kit whatever the genre." },
        { &toneBox, "Tone", "The kit's character: Clean, Punchy, Warm or Lo-fi." },
        { &morphPad, "Groove morph", "Click or drag to blend the four corner genres; the nearest corner weighs most. Click a corner's name to choose its genre. "
                                     "Playing the morph replaces the genre until you choose one again. Arrow keys move the puck." },
        { &seedBackButton, "Previous seed", "Back to the seed before (undoes Regenerate)." },
        { &seedField, "Seed", "The number the pattern grows from. Click and type a whole number from 1 to 999999." },
        { &seedForwardButton, "Next seed", "Forward to the next seed again (redoes Regenerate)." },
        { &barsBox, "Bars", "How many bars the pattern loops over, 1 to 8." },
        { &tempoReadout, "Tempo", "The tempo that plays: the host's while the host plays, else the genre's own." },
        { &slotStrip, "Pattern slots", "Eight grooves, A to H. Click one (or press 1 to 8) to switch: while playing, the switch lands on the next bar line "
                                       "or at the end of the pattern. Right-click a slot to copy, paste, vary or clear it. MIDI notes switch them too. "
                                       "SONG plays the slots in the song's order, the part following the transport's bar; right-click it for fills "
                                       "and the song itself." },
        { &laneGrid, "Step grid", "One lane per voice. Click a lamp to mute, a number to pick a sample, LOAD for a sample of your own, "
                                  "the padlock to keep the lane's hits when the groove regenerates; drag the small sliders for the "
                                  "voice's level and pan. Click a step to add or remove a hit, drag a hit up or down for its velocity; "
                                  "right-click a lane for its menu; drag a lane out by its name as MIDI or WAV. Keys: Up and Down "
                                  "choose a lane, M mutes, L loads, K locks, Left and Right pick a sample, Delete goes back to the "
                                  "kit's sample, Shift+Delete clears the lane's edits, Shift with the arrows sets level and pan, + and - zoom, "
                                  "Page Up and Page Down scroll. The velocity lane under the lanes draws the chosen lane's velocities." },
        { &densityKnob, "Density", "How many hits the pattern has. Drag up or down (Shift: finely); double-click to type a value; Alt-click resets." },
        { &varyKnob, "Vary", "How far the groove strays from the genre's recipe: 0 plays the recipe, higher draws more of the style's "
                             "alternatives from the seed, so Regenerate gives a new groove. Drag up or down (Shift: finely); double-click to type a value; Alt-click resets." },
        { &swingKnob, "Swing", "How late the off-beat steps fall; 50 % is straight. Drag up or down (Shift: finely); double-click to type a value; Alt-click resets." },
        { &loosenessKnob, "Looseness", "How far hits stray from the grid in time and strength. Drag up or down (Shift: finely); double-click to type a value; Alt-click resets." },
        { &pitchKnob, "Pitch", "Tunes the whole kit in semitones. Drag up or down (Shift: finely); double-click to type a value; Alt-click resets." },
        { &outputKnob, "Output", "The output level in decibels. Drag up or down (Shift: finely); double-click to type a value; Alt-click resets." },
        { &playButton, "Play", "Plays the pattern at its tempo, or stops it (Space). Lit while the pattern plays, also with the host." },
        { &regenerateButton, "Regenerate", "A new pattern of the same genre from a new random seed; Undo takes it back with any edits it replaced." },
        { &audioButton, "Audio", "Whether the kit sounds; off, the plug-in sends MIDI only." },
        { &dragModeButton, "Drag format", "Whether a lane dragged out of the grid becomes a MIDI file or a WAV file." },
        { &exportMidiButton, "Export MIDI", "Saves the pattern as a MIDI file on the desktop." },
        { &exportAudioButton, "Export Audio", "Renders the pattern as it plays to a WAV file on the desktop." },
        { &exportKitButton, "Export Kit", "Saves a folder on the desktop with the mix, the MIDI and one WAV per voice, and opens it." },
        { &exportToButton, "Export to", "Exports the MIDI, the audio or the kit to a file or folder you choose; the dialog opens where you last exported." },
        { &savePresetButton, "Save preset", "Saves everything you set, locks, edits and the lanes' mix included, as a preset under a name." },
        { &loadPresetButton, "Load preset", "Brings back a saved preset: the groove, its locks and edits, the kit and the lanes' mix." },
    };

    int order = 1;
    for (const auto& d : descriptions)
    {
        d.control->setTitle (d.name);
        d.control->setHelpText (d.tip);
        // A control that cannot show a tooltip still gets its title and help text, which screen
        // readers use.
        if (auto* tooltipClient = dynamic_cast<juce::SettableTooltipClient*> (d.control))
            tooltipClient->setTooltip (d.tip);

        // Tab and shift-Tab follow the window from top left to bottom right.
        d.control->setWantsKeyboardFocus (d.control != &tempoReadout);
        // The order counts from 1, as JUCE reads 0 as no explicit order.
        d.control->setExplicitFocusOrder (order++);
    }

    tempoReadout.setAccessible (true);
    for (auto* box : { &genreBox, &kitBox, &toneBox, &barsBox })
        box->setRepaintsOnMouseActivity (true);

    // Makes the editor the boundary within which Tab moves, so the order given above applies to
    // its controls as one group.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    setWantsKeyboardFocus (true);
}

// Called when the editor is put into a window or moved to another, which is when the top-level
// component can change.
void KarvoGrovenEditor::parentHierarchyChanged()
{
    // Space plays and stops from anywhere in the window, not only when the editor has the focus:
    // the key reaches the window's own listeners when no control used it.
    listenForKeysOn (getTopLevelComponent());
}

// Moves the key listener from one window to the next. The old one is let go first, so a key is not
// heard from two windows; passing null only lets go, as the destructor does.
void KarvoGrovenEditor::listenForKeysOn (juce::Component* window)
{
    if (window == keyWindow.getComponent())
        return;

    if (auto* previous = keyWindow.getComponent())
        previous->removeKeyListener (this);

    keyWindow = window;
    if (window != nullptr)
        window->addKeyListener (this);
}

// The result tells JUCE whether the key was used. Anything not handled here returns false and
// stays available to the host or the window.
bool KarvoGrovenEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (key == juce::KeyPress::spaceKey)
    {
        togglePlay();
        return true;
    }

    // Ctrl+Z undoes, Ctrl+Shift+Z (or Ctrl+Y) redoes any change of the groove.
    const auto modifiers = key.getModifiers();
    // The command key is Ctrl on Windows and Linux and Cmd on macOS. Alt is ruled out because
    // AltGr on many keyboards arrives as Ctrl and Alt together, and typing with it must not undo
    // anything.
    if (modifiers.isCommandDown() && ! modifiers.isAltDown())
    {
        const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
        if (code == 'Z' || code == 'Y')
        {
            // Y redoes with or without Shift; Z redoes only with Shift and otherwise undoes.
            if (code == 'Y' || modifiers.isShiftDown())
                processor.redo();
            else
                processor.undo();
            return true;
        }
    }

    return false;
}

// The numbering is fixed by this array and must match getKnobCaption, or captions end up under the
// wrong knobs. It is not the order on screen, which resized() decides. An index out of range gives
// the nearest knob instead of reading outside the array.
juce::Slider& KarvoGrovenEditor::getKnob (int index) noexcept
{
    juce::Slider* knobs[] { &densityKnob, &swingKnob, &loosenessKnob, &pitchKnob, &outputKnob, &varyKnob };
    return *knobs[juce::jlimit (0, numKnobs - 1, index)];
}

juce::Label& KarvoGrovenEditor::getKnobCaption (int index) noexcept
{
    juce::Label* captions[] { &densityCaption, &swingCaption, &loosenessCaption, &pitchCaption, &outputCaption, &varyCaption };
    return *captions[juce::jlimit (0, numKnobs - 1, index)];
}

void KarvoGrovenEditor::setUpKnob (ValueKnob& knob, juce::Label& caption, const juce::String& text)
{
    // Angles run clockwise from the top: 1.2 pi is 216 degrees and 2.8 pi is 504, a sweep of 288
    // degrees with a gap of 72 centred on the bottom. The last argument stops a drag at the ends
    // so that it cannot jump across the gap.
    knob.setRotaryParameters (juce::MathConstants<float>::pi * 1.2f, juce::MathConstants<float>::pi * 2.8f, true);
    knob.setRepaintsOnMouseActivity (true);
    knob.setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (knob);

    caption.setText (text, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setColour (juce::Label::textColourId, sand);
    caption.setFont (boldFont (11.0f, 0.14f));
    addAndMakeVisible (caption);
}

void KarvoGrovenEditor::setUpSectionCaption (juce::Label& caption, const juce::String& text)
{
    caption.setText (text, juce::dontSendNotification);
    caption.setColour (juce::Label::textColourId, sand);
    caption.setFont (boldFont (11.0f, 0.18f));
}

//==============================================================================
float KarvoGrovenEditor::scaleForSize (int width, int height) noexcept
{
    // The smaller ratio wins, so the scaled layout fits both ways, and 1 is the floor. If the
    // default were 1000 by 600, a window of 1500 by 1200 would get 1.5, not 2.
    return juce::jmax (1.0f, juce::jmin ((float) width / (float) defaultWidth, (float) height / (float) defaultHeight));
}

// From layout units to the editor's pixels. Rounding goes outwards so that a repaint does not miss
// a fraction at the edge: at a scale of 1.25, x 33 and width 90 become 41.25 to 153.75 and then 41
// to 154.
juce::Rectangle<int> KarvoGrovenEditor::toWindow (juce::Rectangle<int> layoutArea) const
{
    return layoutArea.toFloat().transformedBy (juce::AffineTransform::scale (layoutScale)).getSmallestIntegerContainer();
}

void KarvoGrovenEditor::resized()
{
    // Up to the default size the controls keep their size and the grid takes the room; above it
    // everything grows together: the layout is made at a size no larger than the default's in at
    // least one direction, then scaled to the window.
    layoutScale = scaleForSize (getWidth(), getHeight());
    // The window's size in layout units: 1500 by 1200 at a scale of 1.5 is laid out as 1000 by
    // 800.
    const auto bounds = juce::Rectangle<int> (juce::roundToInt ((float) getWidth() / layoutScale), juce::roundToInt ((float) getHeight() / layoutScale));

    const int W = bounds.getWidth();
    libraryWarning.setBounds (0, headerBottom, W, 26);

    // Each removeFrom call cuts a strip off what is left, so the order of the calls is the layout:
    // header, bottom panels, left column, slot strip, and the grid gets the rest. Moving one of
    // these lines moves the controls that follow.
    auto area = bounds.reduced (20);
    const auto header = area.removeFromTop (48);

    auto bottom = area.removeFromBottom (132);
    knobPanelArea = bottom.removeFromLeft (568);
    bottom.removeFromLeft (16);
    buttonPanelArea = bottom;

    auto knobs = knobPanelArea.reduced (16, 12);
    const int columnWidth = knobs.getWidth() / numKnobs;
    // Vary sits beside density, the other groove control it works with.
    for (const int i : { 0, 5, 1, 2, 3, 4 })
    {
        auto column = knobs.removeFromLeft (columnWidth);
        getKnobCaption (i).setBounds (column.removeFromBottom (15));
        getKnob (i).setBounds (column.reduced (3, 3));
    }

    // Six exports and presets in one row would leave labels too narrow to read at the smallest
    // windows: there the exports take a row of their own and the presets one below.
    auto buttons = buttonPanelArea.reduced (14, 16);
    // Six columns need 80 pixels each. A button panel 500 wide has 472 inside its margins, less
    // than 480, and so gets three rows.
    const bool threeRows = buttons.getWidth() < 6 * 80;
    if (threeRows)
        buttons = buttonPanelArea.reduced (14, 8);
    // The panel is 132 high. Two rows get (132 - 32) / 2 = 50 each and buttons of 36 after the
    // gaps; three rows get (132 - 16) / 3 = 38 and buttons of 32.
    const int rowHeight = buttons.getHeight() / (threeRows ? 3 : 2);
    const int rowGap = threeRows ? 3 : 7;
    const auto layRow = [&] (std::initializer_list<juce::Button*> row, int columns)
    {
        auto cells = buttons.removeFromTop (rowHeight);
        const int width = cells.getWidth() / columns;
        for (auto* button : row)
            button->setBounds (cells.removeFromLeft (width).reduced (4, rowGap));
    };
    if (threeRows)
    {
        // The transport row by the length of its labels: AUDIO ON has its lamp too.
        auto cells = buttons.removeFromTop (rowHeight);
        // The 308 units are the sum of the row's widths: 52, 80 and 94 for the three buttons
        // listed, which leaves 82 for the drag button. That one takes whatever remains, so
        // rounding cannot leave a hole at the end.
        const float unit = (float) cells.getWidth() / 308.0f;
        for (const auto& [button, width] : { std::pair<juce::Button*, int> { &playButton, 52 }, { &regenerateButton, 80 }, { &audioButton, 94 } })
            button->setBounds (cells.removeFromLeft (juce::roundToInt ((float) width * unit)).reduced (2, rowGap));
        dragModeButton.setBounds (cells.reduced (2, rowGap));
        layRow ({ &exportMidiButton, &exportAudioButton, &exportKitButton, &exportToButton }, 4);
        layRow ({ &savePresetButton, &loadPresetButton }, 2);
    }
    else
    {
        layRow ({ &playButton, &regenerateButton, &audioButton, &dragModeButton }, 4);
        layRow ({ &exportMidiButton, &exportAudioButton, &exportKitButton, &exportToButton, &savePresetButton, &loadPresetButton }, 6);
    }

    area.removeFromBottom (16);

    auto column = area.removeFromLeft (306);
    genreCaption.setBounds (column.removeFromTop (18));
    column.removeFromTop (2);
    genreBox.setBounds (column.removeFromTop (34));
    column.removeFromTop (12);
    {
        // Kit and tone share a row, the kit's names being the longer.
        auto captionRow = column.removeFromTop (18);
        column.removeFromTop (2);
        auto boxRow = column.removeFromTop (34);
        // Of the column's 306 pixels the kit gets 177, the gap 10 and the tone 119. Caption and
        // box rows are cut by the same amounts so that each caption stands above its box.
        const int kitWidth = juce::roundToInt (boxRow.getWidth() * 0.58f);
        kitCaption.setBounds (captionRow.removeFromLeft (kitWidth));
        kitBox.setBounds (boxRow.removeFromLeft (kitWidth));
        captionRow.removeFromLeft (10);
        boxRow.removeFromLeft (10);
        toneCaption.setBounds (captionRow);
        toneBox.setBounds (boxRow);
    }
    column.removeFromTop (30);
    // As wide as the column at most and square then, but 96 pixels are held back for the rows
    // below, which need 14 + 16 + 2 + 30 = 62. In a very low window the height stops at 0 instead
    // of going negative.
    morphPad.setBounds (column.removeFromTop (juce::jmax (0, juce::jmin (column.getHeight() - 96, column.getWidth()))));

    // Under the pad: seed with back and forward, bars, tempo.
    column.removeFromTop (14);
    auto captions = column.removeFromTop (16);
    column.removeFromTop (2);
    auto fields = column.removeFromTop (30);
    // Out of 306 pixels, the seed gets 150 and the bars 64; after two gaps of 8 the tempo has the
    // remaining 76.
    const int seedWidth = juce::roundToInt (fields.getWidth() * 0.49f), barsWidth = juce::roundToInt (fields.getWidth() * 0.21f);
    const int gap = 8;

    seedCaption.setBounds (captions.removeFromLeft (seedWidth));
    auto seedRow = fields.removeFromLeft (seedWidth);
    seedBackButton.setBounds (seedRow.removeFromLeft (28));
    seedForwardButton.setBounds (seedRow.removeFromRight (28));
    seedField.setBounds (seedRow.reduced (3, 0));
    captions.removeFromLeft (gap);
    fields.removeFromLeft (gap);
    barsCaption.setBounds (captions.removeFromLeft (barsWidth));
    barsBox.setBounds (fields.removeFromLeft (barsWidth));
    captions.removeFromLeft (gap);
    fields.removeFromLeft (gap);
    tempoCaption.setBounds (captions);
    tempoReadout.setBounds (fields);

    // Where paint puts the lamp: at the right end of the genre's caption row, or of the pad's
    // title row, which lies in the 30 pixels left free above the pad.
    genrePlayingArea = genreCaption.getBounds().removeFromRight (90);
    const auto pad = morphPad.getBounds();
    morphPlayingArea = { pad.getRight() - 90, pad.getY() - 18, 90, 15 };

    area.removeFromLeft (18);
    slotStrip.setBounds (area.removeFromTop (30));
    area.removeFromTop (10);
    laneGrid.setBounds (area);

    // The status sits in the header between the title and the tagline, over nothing else.
    const int statusLeft = header.getX() + 400;
    // Placed from the right edge. In a layout 1100 wide this is 852, and the status runs from 420
    // to 704, followed by Undo at 716, Redo at 784 and Switch at 856. A narrow layout gives the
    // status no width rather than a negative one.
    const int historyRight = juce::jmax (0, W - 36) - 212;
    const int statusRight = historyRight - 148;
    statusLabel.setBounds (statusLeft, 20, juce::jmax (0, statusRight - statusLeft), 28);
    redoButton.setBounds (historyRight - 68, 20, 64, 28);
    undoButton.setBounds (historyRight - 136, 20, 64, 28);
    switchButton.setBounds (historyRight + 4, 20, 84, 28);

    // The children were placed in layout units, and the transform brings them to the window's
    // size. The tooltip window, the resizers and the dialogs are left out because they are placed
    // in window pixels and would be scaled a second time.
    const auto transform = layoutScale > 1.0f ? juce::AffineTransform::scale (layoutScale) : juce::AffineTransform();
    for (auto* child : getChildren())
        if (child != &tooltipWindow && dynamic_cast<juce::ResizableCornerComponent*> (child) == nullptr
            && dynamic_cast<juce::ResizableBorderComponent*> (child) == nullptr && dynamic_cast<juce::FileChooserDialogBox*> (child) == nullptr
            && dynamic_cast<juce::AlertWindow*> (child) == nullptr)
            child->setTransform (transform);
}

void KarvoGrovenEditor::updateSwitchButton()
{
    // The timer asks too, as the setting can change without a click here; the button is touched
    // only when its text would differ.
    const auto text = processor.getSwitchAtOnce() ? "AT ONCE" : "NEXT BAR";
    if (switchButton.getButtonText() != text)
        switchButton.setButtonText (text);
}

void KarvoGrovenEditor::updateKitBox()
{
    // The library's kits, and the choice as the processor has it (a restore may change it).
    const auto& names = processor.getKitEngine().kitNames();
    juce::StringArray items { "By genre" };
    items.addArray (names);
    const auto choice = processor.getKitChoice();
    if (choice.isNotEmpty() && ! names.contains (choice))
        items.add (choice);   // a saved choice this library lacks: kept, and the genre's kit plays

    // Runs on each tick, so the list is compared first and rebuilt only when it differs.
    // Rebuilding clears the selection, which is why the selection is set afterwards.
    bool same = kitBox.getNumItems() == items.size();
    for (int i = 0; same && i < items.size(); ++i)
        same = kitBox.getItemText (i) == items[i];
    if (! same)
    {
        kitBox.clear (juce::dontSendNotification);
        kitBox.addItemList (items, 1);
    }

    // Ids are list positions plus one: "By genre" is 1, and a kit at position 3 has id 4. Setting
    // it without a notification keeps onChange from reporting the processor's own choice back to
    // it.
    const int id = choice.isEmpty() ? 1 : items.indexOf (choice) + 1;
    if (kitBox.getSelectedId() != id)
        kitBox.setSelectedId (id, juce::dontSendNotification);
}

void KarvoGrovenEditor::drawPanel (juce::Graphics& g, juce::Rectangle<float> r, float c) const
{
    // The layers go from back to front: a shadow shifted down by 1.5 pixels, the body, a faint
    // sheen and the bronze outline. Another order would bury the lines under the body.
    g.setColour (alpha (juce::Colours::black, 102));
    g.fillRoundedRectangle (r.translated (0.0f, 1.5f), c);

    g.setGradientFill (juce::ColourGradient (panelRaised, r.getCentreX(), r.getY(), panel.darker (0.15f), r.getCentreX(), r.getBottom(), false));
    g.fillRoundedRectangle (r, c);

    // The sheen outlines about the upper half: a panel 132 high gives 130.8 - 66 = 64.8. Very flat
    // panels stop at 0.
    const float sheenHeight = juce::jmax (0.0f, juce::jmax (0.0f, r.getHeight() - 1.2f) - r.getHeight() * 0.5f);
    g.setColour (alpha (juce::Colours::white, 8));
    g.drawRoundedRectangle (r.getX() + 0.6f, r.getY() + 0.6f, juce::jmax (0.0f, r.getWidth() - 1.2f), sheenHeight, c, 1.0f);

    g.setColour (alpha (bronze, 89));
    g.drawRoundedRectangle (r.reduced (0.5f), c, 1.0f);
}

void KarvoGrovenEditor::paint (juce::Graphics& g)
{
    // Drawn in the layout's units, as the controls are placed.
    g.addTransform (juce::AffineTransform::scale (layoutScale));
    // Rounded as in resized(), so that the painted panels and lines meet the controls.
    const int layoutWidth = juce::roundToInt ((float) getWidth() / layoutScale), layoutHeight = juce::roundToInt ((float) getHeight() / layoutScale);
    const float W = (float) layoutWidth;
    const float H = (float) layoutHeight;

    g.setGradientFill (juce::ColourGradient (backgroundTop, W / 2, 0.0f, background, W / 2, H, false));
    g.fillAll();

    // A warm glow that fades out 220 pixels down. The header band is painted over its top part
    // next, so the two must stay in this order.
    g.setGradientFill (juce::ColourGradient (alpha (amberGlow, 13), 0.0f, 0.0f, alpha (amberGlow, 0), 0.0f, 220.0f, false));
    g.fillRect (0.0f, 0.0f, W, 220.0f);

    g.setGradientFill (juce::ColourGradient (panel.brighter (0.06f), 0.0f, 0.0f, panel.darker (0.25f), 0.0f, (float) headerBottom, false));
    g.fillRect (0.0f, 0.0f, W, (float) headerBottom);

    if (W > 0)
    {
        g.setColour (alpha (juce::Colours::white, 10));
        g.fillRect (0.0f, 1.0f, W, 1.0f);
    }

    g.setColour (alpha (juce::Colours::black, 153));
    g.fillRect (0.0f, (float) headerBottom, W, 1.0f);
    g.setColour (alpha (bronze, 178));
    g.fillRect (0.0f, (float) headerBottom - 1, W, 1.0f);

    // The height of the header's text: 68 - 28 = 40 pixels, with 14 free above and below it.
    const int F = juce::jmax (0, juce::jmin (layoutHeight, headerBottom) - 28);
    const int right = juce::jmax (0, layoutWidth - 36);

    if (logo.isValid())
    {
        g.drawImageWithin (logo, 18, 14, 150, F, juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid);
    }
    else
    {
        // Without the image the name is written in its place, in the same box, so the title beside
        // it stays where it is.
        g.setColour (amber);
        g.setFont (boldFont (26.0f));
        g.drawText ("KARVO", 18, 14, 150, F, juce::Justification::centredLeft, true);
    }

    g.setColour (titleGold);
    g.setFont (boldFont (30.0f, 0.1f));
    g.drawText ("groven", 180, 14, right - 162, F, juce::Justification::centredLeft, true);

    g.setColour (alpha (sand, 217));
    g.setFont (boldFont (11.0f, 0.26f));
    g.drawText ("GROOVE ENGINE", right - 202, 14, 220, F, juce::Justification::centredRight, true);

    drawPanel (g, knobPanelArea.toFloat(), 10.0f);
    drawPanel (g, buttonPanelArea.toFloat(), 10.0f);

    const auto pad = morphPad.getBounds();
    g.setColour (sand);
    g.setFont (boldFont (11.0f, 0.18f));
    g.drawText (juce::String ("Groove Morph").toUpperCase(), pad.getX(), pad.getY() - 18, pad.getWidth(), 15, juce::Justification::centredLeft, true);

    // A lamp beside whichever of genre and morph the pattern comes from; its word and glow say
    // whether the pattern plays, so a stopped session never reads as playing.
    const auto area = (morphPlays ? morphPlayingArea : genrePlayingArea).toFloat();
    const float lampSize = 8.0f;
    // The lamp sits 4 pixels inside its area and the glow reaches 2 pixels around it, so both stay
    // within what updatePlayButton and updateWhichPlays repaint.
    const juce::Rectangle<float> lamp (area.getX() + 4, area.getCentreY() - lampSize / 2, lampSize, lampSize);
    if (lampPlaying)
    {
        g.setColour (alpha (amber, 90));
        g.fillEllipse (lamp.expanded (2.0f));
    }
    g.setColour (amber);
    g.fillEllipse (lamp);
    g.setFont (boldFont (11.0f, 0.14f));
    g.drawText (getSourceLampText(), area.withTrimmedLeft (lampSize + 8), juce::Justification::centredLeft, true);
}

//==============================================================================
void KarvoGrovenEditor::updateSlotStrip()
{
    // The strip gets one complete snapshot instead of single changes, so it cannot show parts of
    // two different states.
    SlotStrip::State state;
    state.active = processor.getActiveSlot();
    state.sounding = processor.getSoundingSlot();
    // A queued slot is shown only while something plays; -1 stands for none.
    state.queued = processor.isPlayingNow() ? processor.getQueuedSlot() : -1;
    for (int slot = 0; slot < SlotStrip::numSlots; ++slot)
        state.filled[(size_t) slot] = processor.slotHasContent (slot);
    state.canPaste = processor.canPasteSlot();
    state.atPatternEnd = processor.getSlotSwitchAtPatternEnd();
    const auto map = processor.getSlotMidiMap();
    state.midiChannel = map.channel;
    state.midiFirstNote = map.firstNote;
    state.songMode = processor.isSongMode();
    state.songFills = processor.getSong().fills;
    // The song's text is either a notice that it cannot play or the place it has reached. pass
    // counts from 0 and is shown from 1, so the second of four passes reads 2/4.
    if (state.songMode)
    {
        if (const auto problem = processor.getSongProblem(); problem.isNotEmpty())
            state.songText = "cannot play";
        else if (const auto place = processor.getSongPlace())
            state.songText = pattern_slots::name (place->slot) + " " + juce::String (place->pass + 1) + "/" + juce::String (place->passes);
        // The part that plays is the slot that sounds.
        if (const auto place = processor.getSongPlace(); place && processor.isSongSounding())
            state.sounding = place->slot;
    }
    slotStrip.setState (state);
    slotStrip.tick();
}

void KarvoGrovenEditor::slotMenuItemChosen (int slot, int item)
{
    const auto name = pattern_slots::name (slot);
    switch (item)
    {
        case SlotStrip::copyItem:  processor.copySlot (slot); showStatus ("Copied slot " + name, false); break;
        case SlotStrip::pasteItem: processor.pasteSlot (slot); showStatus ("Pasted into slot " + name, false); break;
        case SlotStrip::varyItem:  processor.newVariationOfSlot (slot); showStatus ("New variation in slot " + name, false); break;
        case SlotStrip::clearItem: processor.clearSlot (slot); showStatus ("Cleared slot " + name, false); break;
        // Anything else, such as a menu closed without a choice, leaves before the refresh.
        default: return;
    }
    // Shows the result at once; at the idle rate the next tick could be a quarter of a second
    // away.
    updateSlotStrip();
}

void KarvoGrovenEditor::slotSettingChosen (int item)
{
    // One number carries several kinds of choice. Channels and first notes are ranges counted from
    // a base: the item at firstNoteItems + 36 means note 36. The branches for them only edit this
    // copy of the map.
    auto map = processor.getSlotMidiMap();
    if (item == SlotStrip::nextBarItem || item == SlotStrip::patternEndItem)
        processor.setSlotSwitchAtPatternEnd (item == SlotStrip::patternEndItem);
    else if (item >= SlotStrip::channelItems && item <= SlotStrip::channelItems + 16)
        map.channel = item - SlotStrip::channelItems;
    else if (item >= SlotStrip::firstNoteItems && item < SlotStrip::firstNoteItems + 128)
        map.firstNote = item - SlotStrip::firstNoteItems;
    else if (item == SlotStrip::songModeItem)
        setSongMode (! processor.isSongMode());
    else if (item == SlotStrip::songFillsItem)
    {
        // The song is fetched, changed and handed back whole, so its parts stay as they were and
        // only the fills flip.
        auto song = processor.getSong();
        song.fills = ! song.fills;
        processor.setSong (song);
    }
    else if (item == SlotStrip::songEditItem)
        editSong();
    // Most choices leave the map alone, and comparing first means the processor is told only about
    // a real change.
    if (map != processor.getSlotMidiMap())
        processor.setSlotMidiMap (map);
    updateSlotStrip();
}

void KarvoGrovenEditor::timerCallback()
{
    // Mutes and sample choices set straight on the kit become steps of undo here.
    processor.recordUndoPoint();
    // Asked after recordUndoPoint, so a change recorded on this very tick already lights the
    // button.
    undoButton.setEnabled (processor.canUndo());
    updateSwitchButton();
    redoButton.setEnabled (processor.canRedo());
    laneGrid.timerTick();
    updateKitBox();
    updatePlayButton();
    updatePatternReadouts();
    updateWhichPlays();
    updateSlotStrip();

    // Checked again on each tick, as the warning has to go once kits are found while the window is
    // open.
    const bool none = processor.getKitEngine().kitNames().isEmpty();
    if (libraryWarning.isVisible() != none)
        libraryWarning.setVisible (none);

    // An export renews its own text while it runs and the countdown waits. Otherwise the count
    // falls to 0, hides the label once and stays there, because the first test then fails.
    if (exports.isBusy())
        showExportProgress();
    else if (statusTicksLeft > 0 && --statusTicksLeft == 0)
        statusLabel.setVisible (false);

    // Replaced user samples are freed here, on the message thread, once no voice plays them.
    processor.releaseUnusedSamples();

    giveStandaloneWindowItsIcon();

    // The fast rate is kept for whatever the eye or the hand could notice: playback, an export, a
    // status counting down, the mouse over the editor or its children, or an open dialog.
    const bool busy = processor.isPlayingNow() || exports.isBusy() || statusTicksLeft > 0 || isMouseOver (true) || openDialog != nullptr;
    // The timer is restarted only when the rate changes, because startTimer begins its interval
    // anew.
    if (const int interval = busy ? timerMilliseconds : idleTimerMilliseconds; getTimerInterval() != interval)
        startTimer (interval);

    if (processor.getDeviceProblemCount() != shownDeviceProblems)
    {
        // A count is compared, not the text, so the same problem coming up a second time is shown
        // again.
        shownDeviceProblems = processor.getDeviceProblemCount();
        showStatus (processor.getDeviceProblem(), processor.isDeviceProblem());
    }

    // A restored project names user samples whose files are gone: say which, once.
    if (processor.getRestoreCount() != shownRestoreCount)
    {
        // The count is noted before anything is shown, so one restore gives one message however
        // many ticks follow.
        shownRestoreCount = processor.getRestoreCount();
        if (const auto& missing = processor.getMissingUserSamples(); ! missing.isEmpty())
            showStatus ("Missing user samples, kit sounds play instead: " + missing.joinIntoString (", "), true);
    }
}

void KarvoGrovenEditor::giveStandaloneWindowItsIcon()
{
    // The stand-alone wrapper's window has no icon of its own, so task bars and window switchers
    // show a blank; its peer exists only once the window is on screen, and may be recreated.
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return;

    // The icon is set once for each peer. iconPeer serves for comparison alone and is not
    // followed, since the peer it names may be gone by then.
    auto* peer = getTopLevelComponent()->getPeer();
    if (peer == nullptr || peer == iconPeer)
        return;

    peer->setIcon (juce::ImageCache::getFromMemory (BinaryData::icon_png, BinaryData::icon_pngSize));
    iconPeer = peer;
}

void KarvoGrovenEditor::updateAudioButtonText()
{
    const juce::String text = audioButton.getToggleState() ? "AUDIO ON" : "AUDIO OFF";
    if (audioButton.getButtonText() != text)
        audioButton.setButtonText (text);
}

void KarvoGrovenEditor::togglePlay()
{
    if (! processor.isTransportPlaying())
        processor.startTransport();
    else
        processor.stopTransport();

    // Shows the new state at once instead of on the next tick.
    updatePlayButton();
}

void KarvoGrovenEditor::updatePlayButton()
{
    // The button is lit whenever the pattern plays, with the host too; it stops only its own transport.
    const juce::String text = processor.isTransportPlaying() ? "Stop" : "Play";
    if (playButton.getButtonText() != text)
        playButton.setButtonText (text);

    // Lit for either reason: the pattern is playing, with the host perhaps, or the plug-in's own
    // transport is running.
    const bool lit = processor.isPlayingNow() || processor.isTransportPlaying();
    if (playButton.getToggleState() != lit)
        playButton.setToggleState (lit, juce::dontSendNotification);

    if (lampPlaying != lit)
    {
        lampPlaying = lit;
        // Only the small area around the lamp is repainted. The area is in layout units, so it
        // goes through toWindow.
        repaint (toWindow ((morphPlays ? morphPlayingArea : genrePlayingArea).expanded (4)));
    }
}

// Tells the user when turning a knob further can do nothing. It asks reachOf whether values below
// or above the present one would change the groove, and says nothing when both would.
void KarvoGrovenEditor::explainReach (const char* parameterId, const juce::String& name)
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters().getParameter (parameterId));
    if (parameter == nullptr)
        return;

    auto settings = processor.currentGrooveSettings();
    // A pointer to the member the knob controls, so the rest works the same for both. Any id other
    // than "swing" is taken as density.
    float GrooveSettings::*control = juce::String (parameterId) == "swing" ? &GrooveSettings::swing : &GrooveSettings::density;
    // The parameter stores 0 to 1; this puts the knob's value into the copied settings in its own
    // units, the ones range.start and range.end are in.
    settings.*control = parameter->convertFrom0to1 (parameter->getValue());
    const auto& range = parameter->getNormalisableRange();
    const auto reach = reachOf (settings, control, range.start, range.end);

    const bool atVaryZero = settings.vary <= 0.0f;
    // Added for density alone, and only while VARY stands at 0, where raising it is what gives
    // density something to do.
    const juce::String cure = control == &GrooveSettings::density && atVaryZero ? " Raise VARY to let density thin or fill the groove." : juce::String();
    if (! reach.lower && ! reach.higher)
        showStatus (name + " changes nothing here: " + (control == &GrooveSettings::swing ? "no voice of this groove swings." : "the recipe plays whole at any density.") + cure,
                    false);
    else if (! reach.higher)
        showStatus ("More " + name.toLowerCase() + " adds nothing here: the recipe already plays whole." + cure, false);
    else if (! reach.lower)
        showStatus ("Less " + name.toLowerCase() + " takes nothing away here." + cure, false);
}

void KarvoGrovenEditor::regenerateSeed()
{
    // A seed other than the one that plays, so that Regenerate always changes the pattern.
    const int current = processor.currentGrooveSettings().seed;
    // Starts out equal to the current seed so that the loop runs at least once. The range leaves
    // out its end, so the draw is from 1 to 999999, the same limits seedTyped accepts.
    int seed = current;
    while (seed == current)
        seed = juce::Random::getSystemRandom().nextInt ({ 1, 1000000 });
    applySeed (seed, true);
}

void KarvoGrovenEditor::applySeed (int seed, bool addToHistory)
{
    // The host and the parameter speak in 0 to 1, so the seed is converted first.
    if (auto* parameter = processor.getParameters().getParameter ("seed"))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) seed));

    // Stepping back or forward passes false: it moves within the seeds already there, and adding
    // them again would fill the history with repeats.
    if (addToHistory)
        processor.getSeedHistory().add (seed);
    updatePatternReadouts();
}

void KarvoGrovenEditor::seedTyped()
{
    const auto text = seedField.getText().trim();
    // At most six digits, so the number fits an int with room to spare. Anything else, a minus
    // sign or a space in the middle included, becomes 0 and is refused below; "007" passes as 7.
    const bool digitsOnly = text.isNotEmpty() && text.length() <= 6 && text.containsOnly ("0123456789");
    const int seed = digitsOnly ? text.getIntValue() : 0;

    if (seed < 1 || seed > 999999)
    {
        showStatus ("A seed is a whole number from 1 to 999999", true);
        // Puts back the seed that plays. A notification here would call seedTyped again for text
        // nobody typed.
        seedField.setText (juce::String (processor.currentGrooveSettings().seed), juce::dontSendNotification);
        return;
    }

    applySeed (seed, true);
}

void KarvoGrovenEditor::stepThroughSeeds (bool forward)
{
    auto& history = processor.getSeedHistory();
    // The history answers with nothing when there is no seed in that direction, and then the
    // pattern stays as it is.
    if (const auto seed = forward ? history.forward() : history.back())
        applySeed (*seed, false);
}

void KarvoGrovenEditor::updatePatternReadouts()
{
    const auto settings = processor.currentGrooveSettings();
    // While someone is typing, the field is left alone, or a tick would wipe out half a number.
    if (! seedField.isBeingEdited())
        if (const juce::String text (settings.seed); seedField.getText() != text)
            seedField.setText (text, juce::dontSendNotification);

    const auto& history = processor.getSeedHistory();
    seedBackButton.setEnabled (history.canGoBack());
    seedForwardButton.setEnabled (history.canGoForward());

    // The tempo that plays: the host's while it runs the pattern, else the pattern's own.
    if (const auto generation = processor.getPatternGeneration(); generation != tempoGeneration || patternTempo <= 0.0)
    {
        // Copying a whole pattern for its tempo is worth doing only when a new one has been
        // generated. The second half of the test covers the first call, before any tempo has been
        // read.
        tempoGeneration = generation;
        patternTempo = processor.copyCurrentPattern().tempo;
    }

    // Playing while the plug-in's own transport stands still means that the host is driving.
    const bool hostTempo = processor.isPlayingNow() && ! processor.isTransportPlaying();
    const double tempo = hostTempo ? processor.getPlayingTempo() : patternTempo;
    // A tempo within 0.05 of a whole number is shown without a decimal: 127.96 reads as 128 BPM,
    // while 92.5 keeps its half.
    const auto tempoText = (std::abs (tempo - std::round (tempo)) < 0.05 ? juce::String (juce::roundToInt (tempo)) : juce::String (tempo, 1)) + " BPM";
    if (tempoReadout.getText() != tempoText)
        tempoReadout.setText (tempoText, juce::dontSendNotification);

    const juce::String caption = hostTempo ? "TEMPO (HOST)" : "TEMPO";
    if (tempoCaption.getText() != caption)
        tempoCaption.setText (caption, juce::dontSendNotification);
}

void KarvoGrovenEditor::chooseMorphCorner (int corner)
{
    // The genre menu as the genre box shows it, in families, item ids the genres' indices plus one.
    juce::PopupMenu menu;
    // The items are copied out of the genre box's menu, so the tick can mark this corner's genre
    // without changing the box itself.
    menu.addSectionHeader ("Corner genre");
    if (const auto* genres = genreBox.getRootMenu())
        for (juce::PopupMenu::MenuItemIterator it (*genres); it.next();)
        {
            auto item = it.getItem();
            // Item ids are genre indices plus one, so the corner's index needs the same step up
            // before comparing.
            item.isTicked = item.itemID == processor.getMorphCorner (corner) + 1;
            menu.addItem (std::move (item));
        }
    launchCornerMenu (menu, corner);
}

void KarvoGrovenEditor::launchCornerMenu (juce::PopupMenu menu, int corner)
{
    // The name's area is in the pad's coordinates. Adding the pad's position brings it into the
    // layout, clipping keeps its widened edge inside the pad, and toWindow and localAreaToGlobal
    // take it to the screen.
    const auto area = toWindow (morphPad.getBounds().getIntersection (morphPad.cornerLabelArea (corner).toNearestInt() + morphPad.getPosition()));
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (localAreaToGlobal (area)).withParentComponent (this),
                        [safeThis = juce::Component::SafePointer<KarvoGrovenEditor> (this), corner] (int id)
                        {
                            // A menu closed without a choice answers 0. Otherwise the id goes down
                            // by one to become the genre's index again.
                            if (safeThis != nullptr && id > 0)
                                safeThis->morphCornerChosen (corner, id - 1);
                        });
}

void KarvoGrovenEditor::morphCornerChosen (int corner, int genreIndex)
{
    processor.setMorphCorner (corner, genreIndex);
    // Shows the corner's new name without waiting for the timer.
    updateWhichPlays();
}

void KarvoGrovenEditor::updateWhichPlays()
{
    // Sets the puck and the names before the early return below, because both can change while the
    // same source goes on playing. The pad itself skips what has not changed.
    morphPad.showPosition (processor.getMorphX(), processor.getMorphY());
    juce::StringArray corners;
    for (int corner = 0; corner < 4; ++corner)
        corners.add (juce::String (genreNames()[(size_t) juce::jlimit (0, (int) genreNames().size() - 1, processor.getMorphCorner (corner))]));
    morphPad.setCornerNames (corners);

    const bool morph = processor.isMorphActive();
    // Both are compared because a new pad starts out active: going by morphPlays alone could leave
    // it looking as if the morph played.
    if (morph == morphPlays && morphPad.isActive() == morph)
        return;

    morphPlays = morph;
    morphPad.setActive (morph);
    // The genre's name is dimmed while the morph plays, since the box then shows a genre that is
    // not what sounds.
    genreBox.setColour (juce::ComboBox::textColourId, morph ? alpha (sand, 150) : textLight);
    // Both places are repainted, as the lamp leaves one and appears at the other.
    repaint (toWindow (genrePlayingArea.expanded (4)));
    repaint (toWindow (morphPlayingArea.expanded (4)));
}

void KarvoGrovenEditor::showStatus (const juce::String& message, bool isError)
{
    // A new message replaces the one showing and starts the countdown afresh. Errors get a red
    // background; for other messages it is fully transparent, so the header shows through.
    statusLabel.setText (message, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, isError ? juce::Colours::white : amber);
    statusLabel.setColour (juce::Label::backgroundColourId, isError ? warningRed : alpha (ink, 0));
    statusLabel.setVisible (true);
    statusTicksLeft = statusTicks;
}

//==============================================================================
// Each export copies what it needs here, on the message thread, and does the rest elsewhere.
// A chosen file was confirmed in the dialog, so it is replaced; the buttons' exports to the
// desktop never replace anything.
void KarvoGrovenEditor::exportMidi (const juce::File& target)
{
    // The captures are worked out here, before the job starts, so the file holds the pattern as it
    // was at the click even if it changes meanwhile. The job itself touches nothing of the editor.
    startExport ("MIDI", [bytes = processor.buildPatternMidi(), name = exportFileStem (processor.copyCurrentPattern()) + ".mid", target] (ExportRunner::Progress&)
    {
        // An empty target stands for the button's own export to the desktop; a target from the
        // dialog is written as chosen.
        const auto result = target == juce::File() ? saveToDesktop (bytes, name) : writeFileAtomically (target, bytes);
        return result.written ? savedExport (result.file) : failedExport ("MIDI", result.error);
    });
}

void KarvoGrovenEditor::exportAudio (const juce::File& target)
{
    startExport ("Audio", [pattern = processor.copyCurrentPattern(), settings = processor.currentRenderSettings(), target] (ExportRunner::Progress&)
    {
        // Tested inside the job and before rendering, so a silent result leaves no file behind.
        if (const auto why = whyRenderIsSilent (pattern, settings); why.isNotEmpty())
            return failedExport ("Audio", why);

        const auto wav = renderPatternToWav (pattern, exportSampleRate, std::nullopt, {}, settings);
        const auto result = target == juce::File() ? saveToDesktop (wav, exportFileStem (pattern) + ".wav") : writeFileAtomically (target, wav);
        return result.written ? savedExport (result.file) : failedExport ("Audio", result.error);
    });
}

void KarvoGrovenEditor::exportKit (const juce::File& target)
{
    // Gathers the current pattern's parts; exportSong gathers a song's and ends in the same
    // function.
    exportKitOf (processor.copyCurrentPattern(), processor.currentRenderSettings(), processor.buildPatternMidi(), target);
}

void KarvoGrovenEditor::exportKitOf (GroovePattern pattern, RenderSettings settings, juce::MemoryBlock midi, const juce::File& target)
{
    // The parts are moved into the job instead of copied again. The reveal flag is copied, so that
    // the job has no need to read the editor from another thread.
    startExport ("Kit", [pattern = std::move (pattern), settings = std::move (settings), midi = std::move (midi), reveal = revealExportedKit,
                         target] (ExportRunner::Progress& progress)
    {
        // The desktop matters only when no target was chosen; an unknown one does not stop an
        // export to a chosen place.
        const auto desktop = desktopFolder();
        if (target == juce::File() && desktop == juce::File())
            return failedExport ("Kit", "the desktop folder is unknown");

        if (const auto why = whyRenderIsSilent (pattern, settings); why.isNotEmpty())
            return failedExport ("Kit", why);

        // An earlier export keeps its folder, also one chosen again: this one takes the next free name.
        const auto wanted = target != juce::File() ? target : desktop.getChildFile (exportFileStem (pattern) + " Kit");
        const auto result = exportKitToFolder (pattern, midi, nextFreeName (wanted), {},
                                               [&progress] (int done, int total)
                                               {
                                                   progress.total = total;
                                                   progress.done = done;
                                               },
                                               settings, exportSampleRate);
        if (! result.written)
            return failedExport ("Kit", result.error);

        // From here on the kit is on disk, so the outcome stays a success and only its wording can
        // change.
        auto outcome = savedExport (result.folder);
        if (reveal)
        {
            // The kit is saved either way: a file manager that cannot show it is a notice, not a failure.
            if (const auto why = showFolderInFileManager (result.folder); why.isNotEmpty())
                outcome.message = "Saved the kit to " + result.folder.getFullPathName() + " (no file manager could show it: " + why + ")";
        }
        return outcome;
    });
}

void KarvoGrovenEditor::exportSong (ExportKind kind, const juce::File& target)
{
    juce::String error;
    // The result is empty when the song cannot be built, and error then holds the reason for the
    // status line.
    auto song = processor.songForExport (error);
    if (! song)
    {
        showStatus ("Song not exported: " + error, true);
        return;
    }

    if (kind == ExportKind::songKit)
    {
        // The MIDI has to be built before the next line moves the pattern out of the song; the
        // other way round it would be made from an emptied pattern.
        auto midi = buildFullKitMidi (song->first, processor.getNoteMap(), {});
        exportKitOf (std::move (song->first), std::move (song->second), std::move (midi), target);
        return;
    }
    if (kind == ExportKind::songMidi)
    {
        startExport ("MIDI", [bytes = buildFullKitMidi (song->first, processor.getNoteMap(), {}), target] (ExportRunner::Progress&)
        {
            // There is no desktop fallback here, unlike in the pattern's exports: exportChosen
            // passes on a file the user picked.
            const auto result = writeFileAtomically (target, bytes);
            return result.written ? savedExport (result.file) : failedExport ("MIDI", result.error);
        });
        return;
    }

    startExport ("Audio", [pattern = std::move (song->first), settings = std::move (song->second), target] (ExportRunner::Progress&)
    {
        if (const auto why = whyRenderIsSilent (pattern, settings); why.isNotEmpty())
            return failedExport ("Audio", why);
        juce::AudioBuffer<float> scratch;
        // A song can be far longer than a pattern. This call is given the target file itself,
        // where exportAudio first collects the whole WAV in memory and then saves it.
        const auto result = renderPatternToWavFile (target, pattern, exportSampleRate, std::nullopt, renderLibraryFor ({}, settings), scratch, settings);
        return result.written ? savedExport (result.file) : failedExport ("Audio", result.error);
    });
}

void KarvoGrovenEditor::editSong()
{
    const auto current = processor.getSong();
    showDialog ("Song", "The slots in the order they play, each with its passes, as A4 B8 C1 B8:",
                current.parts.empty() ? juce::String ("A4 B4") : juce::String (song::toText (current)), { "OK", "Cancel" },
                [safeThis = juce::Component::SafePointer<KarvoGrovenEditor> (this)] (int button, const juce::String& text)
                {
                    if (safeThis == nullptr)
                        return;
                    if (button == 1)
                        safeThis->songTyped (text);
                    // Cleared whatever the answer was. After Cancel or a text that could not be
                    // read, the wish to start the song must not linger and switch it on at some
                    // later edit.
                    safeThis->playSongWhenTyped = false;
                });
}

void KarvoGrovenEditor::songTyped (const juce::String& text)
{
    std::string error;
    auto parsed = song::parse (text.toStdString(), error);
    if (! parsed)
    {
        showStatus ("Song not kept: " + juce::String::fromUTF8 (error.c_str()), true);
        return;
    }
    // The typed text says nothing about fills, so the present setting is carried over; otherwise
    // each edit would reset it.
    parsed->fills = processor.getSong().fills;
    std::string why;
    // A trial run to find out whether the song can play now. It may name slots that are still
    // empty, so a failure here is reported but the song is kept.
    if (! processor.buildSongPattern (*parsed, why))
        showStatus ("Song kept, but it cannot play yet: " + juce::String::fromUTF8 (why.c_str()), true);
    else
        showStatus ("Song: " + juce::String (song::toText (*parsed)), false);
    // Stored before song mode is switched on below, because setSongMode looks at the stored song
    // and would ask for one again.
    processor.setSong (*parsed);
    // Reads the wish and clears it in one step, so it is used once.
    if (std::exchange (playSongWhenTyped, false))
        setSongMode (true);
}

void KarvoGrovenEditor::setSongMode (bool on)
{
    // Without a song, turning it on asks for one first.
    if (on && processor.getSong().parts.empty())
    {
        // Set before the dialog opens: editSong returns at once, and songTyped finds the flag when
        // the answer comes.
        playSongWhenTyped = true;
        editSong();
        return;
    }
    // The mode is set even when the song cannot play, and the problem is asked for afterwards, so
    // the message fits the state that was just entered.
    processor.setSongMode (on);
    if (! on)
        showStatus ("Song off: slot " + pattern_slots::name (processor.getActiveSlot()) + " plays from the next bar line", false);
    else if (const auto problem = processor.getSongProblem(); problem.isNotEmpty())
        showStatus ("The song cannot play: " + problem, true);
    else
        showStatus ("Song on: " + juce::String (song::toText (processor.getSong())) + (processor.isPlayingNow() ? ", from the next bar line" : ""), false);
    updateSlotStrip();
}

void KarvoGrovenEditor::showExportToMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, juce::String::fromUTF8 ("MIDI file\xe2\x80\xa6"));
    menu.addItem (2, juce::String::fromUTF8 ("Audio file\xe2\x80\xa6"));
    menu.addItem (3, juce::String::fromUTF8 ("Kit folder\xe2\x80\xa6"));
    menu.addSeparator();
    const auto song = processor.getSong();
    // Without a song its exports are listed but greyed out, and the last item invites the user to
    // write one.
    const bool hasSong = ! song.parts.empty();
    menu.addSectionHeader (hasSong ? "Song: " + juce::String (song::toText (song)) : juce::String ("Song: the slots in an order"));
    menu.addItem (4, juce::String::fromUTF8 ("Song as MIDI file\xe2\x80\xa6"), hasSong);
    menu.addItem (5, juce::String::fromUTF8 ("Song as audio file\xe2\x80\xa6"), hasSong);
    menu.addItem (7, juce::String::fromUTF8 ("Song as kit folder\xe2\x80\xa6"), hasSong);
    menu.addItem (6, juce::String::fromUTF8 (hasSong ? "Change the song\xe2\x80\xa6" : "Write a song\xe2\x80\xa6"));
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (exportToButton).withParentComponent (this),
                        [safeThis = juce::Component::SafePointer<KarvoGrovenEditor> (this)] (int item)
                        {
                            if (safeThis == nullptr || item < 1 || item > 7)
                                return;
                            // Item 6 opens the song's dialog and does not reach the array. Its
                            // sixth entry only fills the gap, so that item 7 finds the song's kit
                            // at index 6.
                            if (item == 6)
                                safeThis->editSong();
                            else
                                safeThis->exportTo (std::array<ExportKind, 7> { ExportKind::midi, ExportKind::audio, ExportKind::kit, ExportKind::songMidi,
                                                                                 ExportKind::songAudio, ExportKind::songKit,
                                                                                 ExportKind::songKit }[(size_t) item - 1]);
                        });
}

void KarvoGrovenEditor::exportTo (ExportKind kind)
{
    auto folder = processor.getExportFolder();
    // The remembered folder may have been moved or deleted, or not be set yet; the desktop stands
    // in for it.
    if (! folder.isDirectory())
        folder = desktopFolder();

    const bool song = kind == ExportKind::songMidi || kind == ExportKind::songAudio || kind == ExportKind::songKit;
    const bool midi = kind == ExportKind::midi || kind == ExportKind::songMidi;
    const bool kit = kind == ExportKind::kit || kind == ExportKind::songKit;
    const auto stem = exportFileStem (processor.copyCurrentPattern()) + (song ? " song" : "");
    // The offer is a name not yet taken, so accepting it as it stands replaces nothing. Song
    // exports get "song" in the name to tell them from the pattern's.
    exportOffer = nextFreeName (folder.getChildFile (kit ? stem + " Kit" : stem + (midi ? ".mid" : ".wav")));
    const auto* title = kit ? (song ? "Export the song's kit to" : "Export the kit to")
                            : song ? (midi ? "Export the song's MIDI to" : "Export the song's audio to")
                                   : (midi ? "Export the MIDI to" : "Export the audio to");
    const auto* pattern = kit ? "*" : midi ? "*.mid" : "*.wav";

    // The framework's own dialog, inside the editor, as the preset dialogs are.
    exportChooser = std::make_unique<juce::FileChooser> (title, exportOffer, pattern, false, false, this);
    // The chooser is a member because it has to stay alive until its callback has run, long after
    // this function returns.
    launchExportChooser (*exportChooser, kind);
}

void KarvoGrovenEditor::launchExportChooser (juce::FileChooser& chooser, ExportKind kind)
{
    // A kit is a new folder: its name is typed, not an existing file picked.
    const auto browserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                     | (kind == ExportKind::kit || kind == ExportKind::songKit ? 0 : juce::FileBrowserComponent::warnAboutOverwriting);
    // The chooser answers after the user is done, by which time the editor may have been closed;
    // the pointer is then null and nothing happens.
    chooser.launchAsync (browserFlags, [safeThis = juce::Component::SafePointer<KarvoGrovenEditor> (this), kind] (const juce::FileChooser& finished)
    {
        if (safeThis != nullptr)
            safeThis->exportChosen (kind, finished.getResult());
    });
}

void KarvoGrovenEditor::exportChosen (ExportKind kind, const juce::File& target)
{
    if (target == juce::File())
        return;   // cancelled

    // The dialog opens here next time, also after the project is reopened.
    processor.setExportFolder (target.getParentDirectory());

    // The file is given the ending that fits its content: "take.mid" stays, "take" and "take.txt"
    // both become "take.mid". A kit is a folder and keeps its name as typed.
    auto file = target;
    if ((kind == ExportKind::midi || kind == ExportKind::songMidi) && ! file.hasFileExtension ("mid;midi"))
        file = file.withFileExtension ("mid");
    if ((kind == ExportKind::audio || kind == ExportKind::songAudio) && ! file.hasFileExtension ("wav"))
        file = file.withFileExtension ("wav");

    // The last branch takes the three kinds of song export, which exportSong tells apart itself.
    if (kind == ExportKind::midi)
        exportMidi (file);
    else if (kind == ExportKind::audio)
        exportAudio (file);
    else if (kind == ExportKind::kit)
        exportKit (file);
    else
        exportSong (kind, file);
}

void KarvoGrovenEditor::startExport (const juce::String& what, ExportRunner::Job job)
{
    // One export at a time. The buttons are greyed out meanwhile, but a dialog opened earlier can
    // still get here.
    if (exports.isBusy())
    {
        showStatus ("Wait: the " + exports.currentExport() + " export is still running", true);
        return;
    }

    // Runs when the job is done. The editor may have been closed during a long render, so the
    // pointer is tested before any button is touched.
    const auto finished = [safeThis = juce::Component::SafePointer<KarvoGrovenEditor> (this)] (const ExportRunner::Outcome& outcome)
    {
        if (safeThis == nullptr)
            return;

        for (auto* button : { &safeThis->exportMidiButton, &safeThis->exportAudioButton, &safeThis->exportKitButton, &safeThis->exportToButton })
            button->setEnabled (true);
        safeThis->showStatus (outcome.message, outcome.failed);
    };

    // The buttons are switched off only after the job has really started; if it had not, no
    // finished callback would come to switch them on again.
    if (! exports.start (what, std::move (job), finished))
        return;

    for (auto* button : { &exportMidiButton, &exportAudioButton, &exportKitButton, &exportToButton })
        button->setEnabled (false);
    showExportProgress();
}

void KarvoGrovenEditor::showExportProgress()
{
    auto text = "Exporting " + exports.currentExport() + juce::String::fromUTF8 ("\xe2\x80\xa6");
    // The count is added only once the job has said how many steps there are; an export that
    // reports none shows just its name.
    if (const int total = exports.stepsTotal(); total > 0)
        text << " " << exports.stepsDone() << " of " << total << " files";

    if (statusLabel.getText() != text || ! statusLabel.isVisible())
        showStatus (text, false);
    // Held at the full count while the export runs, so the label cannot time out in the middle of
    // it.
    statusTicksLeft = statusTicks;
}

//==============================================================================
juce::String KarvoGrovenEditor::suggestedPresetName() const
{
    const auto settings = processor.currentGrooveSettings();
    const auto& names = genreNames();
    // The name says what the groove comes from, then its seed, such as "House 1234". The index is
    // checked before it is used on the names, and one outside them gives "Groove".
    const juce::String groove = settings.morphActive ? juce::String ("Morph")
                              : settings.genreIndex >= 0 && settings.genreIndex < (int) names.size()
                                  ? juce::String::fromUTF8 (names[(size_t) settings.genreIndex].c_str())
                                  : juce::String ("Groove");
    return groove + " " + juce::String (settings.seed);
}

// Gives an empty File when nothing usable is left of the name, and the caller has to test for
// that.
juce::File KarvoGrovenEditor::presetFileFor (const juce::String& name)
{
    // What a file name cannot hold goes; a name made only of that is no name.
    const auto legal = juce::File::createLegalFileName (name.trim()).trim();
    // A name of dots alone is refused as well, since "." and ".." stand for folders.
    if (legal.isEmpty() || legal.containsOnly ("."))
        return {};

    return KarvoGrovenProcessor::presetFolder().getChildFile (legal + KarvoGrovenProcessor::presetExtension);
}

void KarvoGrovenEditor::savePreset()
{
    // The first of up to three steps that follow one another through callbacks: presetNamed checks
    // the name, askToReplace comes in only if the file exists, and writePreset saves.
    askPresetName (suggestedPresetName(), [safeThis = juce::Component::SafePointer<KarvoGrovenEditor> (this)] (const juce::String& name)
    {
        if (safeThis != nullptr)
            safeThis->presetNamed (name);
    });
}

void KarvoGrovenEditor::presetNamed (const juce::String& name)
{
    const auto file = presetFileFor (name);
    if (file == juce::File())
    {
        showStatus ("A preset needs a name with letters or digits in it", true);
        return;
    }

    // A name not in use is saved without a question.
    if (! file.exists())
    {
        writePreset (file);
        return;
    }

    // The file is captured by value, so the answer applies to the preset that was named in the
    // question.
    askToReplace (file.getFileNameWithoutExtension(), [safeThis = juce::Component::SafePointer<KarvoGrovenEditor> (this), file]
    {
        if (safeThis != nullptr)
            safeThis->writePreset (file);
    });
}

void KarvoGrovenEditor::writePreset (const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();
    if (const auto result = processor.savePreset (file); result.written)
        showStatus ("Preset saved: " + name, false);
    else
        showStatus ("Could not save the preset " + name + ": " + result.error, true);
}

juce::Array<juce::File> KarvoGrovenEditor::factoryPresets() const
{
    const auto folder = findDrumLibrary().getChildFile ("Presets");
    // Without the library or its folder the list is empty, and loadPreset then goes straight to
    // the file chooser. Sorting gives the menu a steady order, since a folder search promises
    // none.
    auto files = folder.isDirectory() ? folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + KarvoGrovenProcessor::presetExtension)
                                      : juce::Array<juce::File>();
    files.sort();
    return files;
}

juce::PopupMenu KarvoGrovenEditor::loadPresetMenu (const juce::Array<juce::File>& factory) const
{
    juce::PopupMenu menu;
    // Id 1 opens the user's own presets and the factory ones count from 100, so the third of them
    // is 102. loadPresetMenuChosen undoes the same sum.
    menu.addItem (1, juce::String::fromUTF8 ("Your presets\xe2\x80\xa6"));
    menu.addSectionHeader ("Factory presets");
    for (int i = 0; i < factory.size(); ++i)
        menu.addItem (100 + i, factory[i].getFileNameWithoutExtension());
    return menu;
}

void KarvoGrovenEditor::loadPresetMenuChosen (const juce::Array<juce::File>& factory, int item)
{
    // A menu closed without a choice answers 0 and matches neither branch.
    if (item == 1)
        openPresetChooser();
    else if (item >= 100 && item - 100 < factory.size())
        presetChosen (factory[item - 100]);
}

void KarvoGrovenEditor::loadPreset()
{
    const auto factory = factoryPresets();
    if (factory.isEmpty())
    {
        openPresetChooser();
        return;
    }
    // The callback keeps its own copy of the list, so an item number still means the file shown in
    // the menu even if the folder has changed since.
    loadPresetMenu (factory).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (loadPresetButton).withParentComponent (this),
                                            [safeThis = juce::Component::SafePointer<KarvoGrovenEditor> (this), factory] (int item)
                                            {
                                                if (safeThis != nullptr)
                                                    safeThis->loadPresetMenuChosen (factory, item);
                                            });
}

void KarvoGrovenEditor::openPresetChooser()
{
    // The chooser opens in the preset folder, even before the first preset is saved.
    const auto folder = KarvoGrovenProcessor::presetFolder();
    folder.createDirectory();

    // Not the system's dialog: the framework's own, inside the editor, so that it has the editor's look.
    presetChooser = std::make_unique<juce::FileChooser> ("Load a preset", folder, juce::String ("*") + KarvoGrovenProcessor::presetExtension,
                                                         false, false, this);
    // Kept as a member for the same reason as exportChooser: it must outlive this call.
    launchPresetChooser (*presetChooser);
}

void KarvoGrovenEditor::launchPresetChooser (juce::FileChooser& chooser)
{
    const auto openOneFile = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    chooser.launchAsync (openOneFile, [safeThis = juce::Component::SafePointer<KarvoGrovenEditor> (this)] (const juce::FileChooser& finished)
    {
        if (safeThis != nullptr)
            safeThis->presetChosen (finished.getResult());
    });
}

void KarvoGrovenEditor::presetChosen (const juce::File& file)
{
    // An empty File means that the dialog was cancelled.
    if (file == juce::File())
        return;

    if (juce::String error; ! processor.loadPreset (file, error))
    {
        showStatus ("Could not load the preset: " + error, true);
        return;
    }

    showStatus ("Preset loaded: " + file.getFileNameWithoutExtension(), false);
    // Lets the grid take in the loaded groove now instead of on the timer's next tick.
    laneGrid.timerTick();
}

void KarvoGrovenEditor::askPresetName (const juce::String& suggestion, std::function<void (const juce::String&)> onName)
{
    // "Save" stands first and so answers 1; "Cancel" and Escape answer 0, and the name is dropped.
    showDialog ("Save preset", "The preset's name:", suggestion, { "Save", "Cancel" },
                [onName = std::move (onName)] (int button, const juce::String& text)
                {
                    if (button == 1)
                        onName (text);
                });
}

void KarvoGrovenEditor::askToReplace (const juce::String& name, std::function<void()> onReplace)
{
    // No text field here, so the text handed to the callback is empty and goes unused.
    showDialog ("Replace preset", "A preset named " + name + " exists. Replace it?", std::nullopt, { "Replace", "Cancel" },
                [onReplace = std::move (onReplace)] (int button, const juce::String&)
                {
                    if (button == 1)
                        onReplace();
                });
}

void KarvoGrovenEditor::showDialog (const juce::String& title, const juce::String& message, std::optional<juce::String> field,
                                    const juce::StringArray& buttons, std::function<void (int, const juce::String&)> onAnswer)
{
    // Only one dialog is open at a time. Whichever was still waiting is deleted, and its callback
    // then finds its pointer null and does not answer.
    delete openDialog.getComponent();

    // Inside the editor rather than a window of its own, so that a host's window keeps it and it
    // has the editor's look. The last button cancels, as Escape does; the others count from 1.
    auto* dialog = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, this);
    if (field.has_value())
        dialog->addTextEditor ("field", *field);
    for (int i = 0; i < buttons.size(); ++i)
    {
        // With { "Replace", "Cancel" } the answers are 1 and 0. Return presses the first button,
        // and buttons between the first and the last have no key of their own.
        const bool cancels = i == buttons.size() - 1;
        dialog->addButton (buttons[i], cancels ? 0 : i + 1,
                           cancels ? juce::KeyPress (juce::KeyPress::escapeKey) : i == 0 ? juce::KeyPress (juce::KeyPress::returnKey) : juce::KeyPress());
    }

    addAndMakeVisible (dialog);
    dialog->setCentrePosition (getLocalBounds().getCentre());
    // Kept so that the destructor and the next showDialog can delete it, and so that the timer
    // stays at its fast rate while it is open.
    openDialog = dialog;

    // The dialog deletes itself once every callback has run; closing the editor deletes it sooner.
    dialog->enterModalState (true, juce::ModalCallbackFunction::create (
        [safeDialog = juce::Component::SafePointer<juce::AlertWindow> (dialog), onAnswer = std::move (onAnswer)] (int button)
        {
            // The text is read here because the dialog still exists while its callbacks run.
            // Without a field of that name the contents come back empty.
            if (safeDialog != nullptr)
                onAnswer (button, safeDialog->getTextEditorContents ("field"));
        }), true);

    // The field takes the keyboard at once, its suggestion selected so that typing replaces it;
    // left with the button that opened the dialog, letters went nowhere and Space played.
    if (auto* text = dialog->getTextEditor ("field"))
    {
        text->grabKeyboardFocus();
        text->selectAll();
    }
}
