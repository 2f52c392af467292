#pragma once

#include "BusLayout.h"
#include "GrooveTypes.h"
#include "KitEngine.h"
#include "DrumLibrary.h"
#include "GrooveModel.h"
#include "KitExport.h"
#include "MidiExport.h"
#include "OfflineRender.h"
#include "PatternSlots.h"
#include "Song.h"
#include "PatternEdits.h"
#include "PlaybackScheduler.h"
#include "Regeneration.h"
#include "ExternalMidi.h"
#include "SeedHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// Threads: the host may call any public member from its own threads (state restores,
// automation), the editor and the plug-in's message thread call them too, and the audio thread
// calls processBlock. Everything that regenerates, edits or publishes the groove, and the kit's
// user samples, happens under one lock (stateLock); the audio thread never takes it and reads the
// published pattern through a tried spin lock.
class KarvoGrovenProcessor : public juce::AudioProcessor,
                             private juce::AudioProcessorValueTreeState::Listener
{
public:
    // The library is the plug-in's own search unless the caller names one (the command-line tool).
    explicit KarvoGrovenProcessor (const juce::File& libraryRoot = findDrumLibrary());
    ~KarvoGrovenProcessor() override;

    static constexpr const char* pluginName = "KARVO GROVEN";

    // Parameters whose changes regenerate the pattern.
    static const juce::StringArray& grooveParameterIds();
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    const juce::String getName() const override { return pluginName; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    bool supportsMPE() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // Notes still held when the host stops processing end in the next block.
    void releaseResources() override { scheduler.endPendingNotes(); }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The XML inside saved state bytes, or nothing when the bytes are not well-formed state.
    static std::unique_ptr<juce::XmlElement> decodeState (const void* data, int sizeInBytes);

    //==============================================================================
    // Reads the groove parameters and the morph pad, builds the pattern and publishes it.
    void regenerate();

    // The kit the menu chose, by name; empty plays the kit of the genre (or of the morph's nearest
    // corner), as does a name the library does not hold. Saved with the state and presets.
    void setKitChoice (const juce::String& kitName);
    juce::String getKitChoice() const;

    // Clamps to the pad and switches regeneration to the four-genre morph.
    void setMorphPosition (float x, float y);
    bool isMorphActive() const noexcept { return morphActive.load(); }
    float getMorphX() const noexcept { return morphX.load(); }
    float getMorphY() const noexcept { return morphY.load(); }
    // The genre (an index into genreNames()) in a corner of the pad, 0 top-left to 3 bottom-right.
    // Saved with the state and presets; a change regenerates while the morph plays.
    void setMorphCorner (int corner, int genreIndex);
    int getMorphCorner (int corner) const noexcept;

    GroovePattern copyCurrentPattern() const;

    // Replaces the playing pattern under the pattern lock; regeneration and edits end here.
    // A pattern published to sound on the next bar line waits there while the groove plays; any
    // other sounds at once. Edits sound at once, regenerations on the next bar unless the switch
    // is set to at once.
    void publishPattern (GroovePattern pattern, bool onNextBar = false);
    // Whether changes of the groove wait for the next bar line (the default) or land at once.
    void setSwitchAtOnce (bool atOnce);
    bool getSwitchAtOnce() const noexcept { return switchAtOnce.load(); }

    //==============================================================================
    // Lanes the user keeps. A locked lane keeps its hits and edits through every regeneration;
    // the others take the new hits and lose their edits. Message thread; each change republishes.
    void setLaneLocked (DrumElement voice, bool shouldBeLocked);
    bool isLaneLocked (DrumElement voice) const;

    // Plays a voice once, at the next block, through the output it is routed to, playing or
    // stopped; the pattern and the MIDI output are untouched. Any thread, lock-free.
    void auditionVoice (DrumElement voice) noexcept;
    static constexpr int auditionVelocity = 100;
    // The same with one of the kit's variations of the voice, before it is chosen.
    void auditionVariation (DrumElement voice, int variation) noexcept;
    // Plays a sound file once as the voice would play it (first 10 seconds), without making it
    // the voice's; false when the file is unusable. Message thread.
    bool previewSampleFile (DrumElement voice, const juce::File& file);

    // A click on a step of a lane: removes its hit, or adds one at the recipe's velocity.
    void toggleStep (DrumElement voice, int bar, int step);
    // The same as one step of a paint stroke along a lane: every step a stroke toggles undoes as
    // one change. A stroke is any number the caller keeps for the stroke's length.
    void toggleStepInStroke (DrumElement voice, int bar, int step, int stroke);
    // Sets the velocity (1..127) of the hit on a step; nothing on an empty step. A drag on one
    // step undoes as one change; with a stroke (0 and up), so does every step the stroke draws.
    void setStepVelocity (DrumElement voice, int bar, int step, int velocity, int stroke = -1);
    // Gives the lane its generated (or kept) hits back.
    void clearLaneEdits (DrumElement voice);
    bool laneHasEdits (DrumElement voice) const;
    // Copies, taken under the lock: another thread may restore state meanwhile.
    PatternEdits getPatternEdits() const;
    // The last regeneration's pattern, before locks and edits.
    GroovePattern getGeneratedPattern() const;
    // The velocity a hit added by hand gets in the lane.
    int recipeVelocity (DrumElement voice) const;

    // Draws only this lane anew, from a seed of its own, and keeps the rest of the groove; the
    // lane plays its new hits until the next regeneration (or for good while it is locked).
    void newPatternForLane (DrumElement voice);

    //==============================================================================
    // Undo and redo over every change of the groove: regenerations, the groove parameters and the
    // morph, step edits, locks, clears, mutes and sample choices. A change is taken when it is
    // recorded: the processor records its own; recordUndoPoint picks up the rest (mutes and
    // sample choices set directly), and the editor calls it as it refreshes.
    static constexpr size_t undoLimit = GrooveModel::historyLimit;
    void recordUndoPoint();
    bool undo();
    bool redo();
    bool canUndo() const;
    bool canRedo() const;

    // Level (dB, VoiceMix::minimumLevelDb and below is silent, up to +6) and pan (-1..1) of a voice,
    // in playback and every export.
    void setVoiceMix (DrumElement voice, VoiceMix mix);
    VoiceMix getVoiceMix (DrumElement voice) const noexcept { return kitEngine.getVoiceMix (voice); }

    //==============================================================================
    // Presets: the state bytes in a file of their own, in the user's application data folder.
    static constexpr const char* presetExtension = ".kgpreset";
    static juce::File presetFolder();
    // Writes the current state to the file, replacing it in one move.
    ExportResult savePreset (const juce::File& file);
    // Restores the state a preset file holds; an unreadable or foreign file changes nothing and
    // says why.
    bool loadPreset (const juce::File& file, juce::String& error);
    // Counts published patterns, so a view can tell cheaply whether it needs to redraw.
    uint32_t getPatternGeneration() const noexcept { return patternGeneration.load(); }

    // MIDI file bytes of the current pattern, built while holding the pattern lock.
    juce::MemoryBlock buildPatternMidi() const;
    juce::MemoryBlock buildVoiceMidi (DrumElement voice) const;

    // What plays now besides the pattern (kit, variations, tone, pitch, output, user samples,
    // mutes), for renders that sound like playback. Message thread.
    RenderSettings currentRenderSettings() const;

    // The Export MIDI action: "KARVO-GROVEN-pattern.mid" on the desktop.
    ExportResult exportMidiToDesktop() const;
    // The Export Audio action: the pattern rendered to "KARVO-GROVEN-pattern.wav" on the desktop.
    ExportResult exportAudioToDesktop() const;
    // The Export Kit action: the folder "KARVO-GROVEN-Kit" on the desktop, shown in the file manager.
    KitExportResult exportKitToDesktop (bool revealWhenDone = true) const;

    // Decodes a sound file (first 10 seconds, channels averaged) as the voice's own sample. False
    // when the file is unusable; the previous sample then stays.
    bool loadUserSample (DrumElement voice, const juce::File& file);
    // Removes a voice's own sample: the kit's plays again.
    void clearUserSample (DrumElement voice);
    juce::String getUserSamplePath (DrumElement voice) const;

    // The user samples the last restored state named whose files could not be used, and a count
    // of restores, so the editor can tell the user once.
    juce::StringArray getMissingUserSamples() const;
    int getRestoreCount() const noexcept { return restoreCount.load(); }

    // Frees replaced user samples that no voice plays any more.
    void releaseUnusedSamples();

    // The settings regeneration would use now, with the raw values truncated and clamped.
    GrooveSettings currentGrooveSettings() const;

    juce::AudioProcessorValueTreeState& getParameters() noexcept { return parameters; }
    KitEngine& getKitEngine() noexcept { return kitEngine; }
    const KitEngine& getKitEngine() const noexcept { return kitEngine; }

    // Counts finished regenerations; lets callers see that a burst of changes coalesced.
    int getRegenerationCount() const noexcept { return regenerationCount.load(); }

    //==============================================================================
    // The stand-alone transport, at the pattern's tempo; a start rewinds to the top of the loop.
    void startTransport() noexcept;
    void stopTransport() noexcept;
    bool isTransportPlaying() const noexcept { return transportPlaying.load(); }
    double getTransportPosition() const noexcept { return transportPosition.load (std::memory_order_relaxed); }

    // What the audio thread played last: whether the pattern runs (with the host or the Play
    // button), and at which tempo. getTransportPosition is then the beat position.
    bool isPlayingNow() const noexcept { return playingNow.load (std::memory_order_relaxed); }
    double getPlayingTempo() const noexcept { return playingTempo.load (std::memory_order_relaxed); }

    void setMuted (DrumElement e, bool shouldBeMuted) noexcept;
    bool isMuted (DrumElement e) const noexcept;

    // The voices' MIDI notes: the MIDI output, the MIDI files and the MIDI input all use them.
    // Saved with the state; an older state brings the default map.
    void setMidiNote (DrumElement e, int note);
    NoteMap getNoteMap() const noexcept;

    // The output bus each voice plays on (0, the main output, by default; see BusLayout.h). A voice
    // routed to a bus the host leaves off plays on the main output. Saved with the state.
    void setOutputBus (DrumElement e, int bus);
    int getOutputBus (DrumElement e) const noexcept;
    // Whether the host (or the stand-alone) has the bus on.
    bool isOutputBusActive (int bus) const noexcept;
    // The group buses that something listens to, one bit a bus: the stand-alone's JACK ports that
    // are patched. A voice routed to an unpatched group plays on the main output. All by default.
    void setListenedBuses (uint32_t mask) noexcept { listenedBuses.store (mask | 1u, std::memory_order_relaxed); }
    // MIDI from beside the host: the stand-alone's JACK MIDI port writes here (shared, so that a
    // device that outlives the processor still writes somewhere).
    const std::shared_ptr<ExternalMidi>& getExternalMidi() const noexcept { return externalMidi; }

    // Where the last "Export to" went, so its dialog opens there again; saved with the state.
    void setExportFolder (const juce::File& folder);
    juce::File getExportFolder() const;

    double getPlaybackSampleRate() const noexcept { return currentSampleRate; }

    // Frames the audio thread has processed since the plug-in was made.
    uint64_t getFramesProcessed() const noexcept { return framesProcessed.load (std::memory_order_relaxed); }
    // What the stand-alone has to say about its audio device, and a count the editor follows.
    void reportDeviceProblem (const juce::String& message, bool isProblem = true);
    juce::String getDeviceProblem() const;
    // False for good news (a device that came back).
    bool isDeviceProblem() const noexcept { return deviceProblemIsError.load(); }
    int getDeviceProblemCount() const noexcept { return deviceProblems.load(); }
    // Set by the stand-alone's own code: what watches its audio device while the plug-in lives.
    static inline std::unique_ptr<juce::Timer> (*standaloneWatch) (KarvoGrovenProcessor&) = nullptr;

    // The seeds since the plug-in was loaded, for the editor's back and forward; it outlives editors.
    SeedHistory& getSeedHistory() noexcept { return seedHistory; }

    //==============================================================================
    // Pattern slots A–H (see PatternSlots.h). The active slot is the groove the parameters, the
    // editor and every edit work on; the others keep theirs. A switch asked for while the groove
    // plays lands on the next bar line (or at the end of the pattern that plays), sample-exact,
    // from the editor, the "slot" parameter or a MIDI note; while stopped it lands at once. The
    // pattern and the mutes switch on the audio thread; the kit, sample choices and mix follow on
    // the message thread a moment later. An empty slot starts as a copy of the slot left.
    static constexpr int numSlots = pattern_slots::count;
    int getActiveSlot() const noexcept { return activeSlot.load(); }
    // The slot that sounds now (it differs from the active one only until the message thread follows).
    int getSoundingSlot() const noexcept { return soundingSlotNow.load(); }
    // The slot asked for that has not landed yet, or -1.
    int getQueuedSlot() const noexcept;
    // Asks for a slot through the "slot" parameter, so the host sees (and may record) the change.
    void selectSlot (int slot);
    // Whether a slot holds a groove; the active one always does.
    bool slotHasContent (int slot) const;
    // A slot's groove as it stands (the active one's is taken now); empty for an empty slot.
    std::optional<pattern_slots::Content> getSlotContent (int slot) const;
    // Copy and paste within this instance; pasting into the active slot loads the groove there.
    void copySlot (int slot);
    bool canPasteSlot() const;
    void pasteSlot (int slot);
    // Empties a slot; the active slot cannot be emptied.
    void clearSlot (int slot);
    // The same genre and locks with a new seed for the rest.
    void newVariationOfSlot (int slot);
    // Whether a switch waits for the end of the playing pattern rather than the next bar line.
    void setSlotSwitchAtPatternEnd (bool atEnd);
    bool getSlotSwitchAtPatternEnd() const noexcept { return slotSwitchAtEnd.load(); }
    void setSlotMidiMap (pattern_slots::MidiMap map);
    pattern_slots::MidiMap getSlotMidiMap() const noexcept;
    // The song as one pattern from the slots as they stand, each slot's muted voices left out of
    // its parts; nothing, and the reason, when a part names an empty slot.
    std::optional<GroovePattern> buildSongPattern (const song::Song& song, std::string& error) const;
    // The song the editor exports (empty: none yet); saved with the state and presets.
    void setSong (const song::Song& newSong);
    song::Song getSong() const;
    // What Export's "Song" writes: the song's pattern and the sound it plays with (each slot's
    // mutes are in its parts already); nothing, and the reason, without a song or with an empty slot in it.
    std::optional<std::pair<GroovePattern, RenderSettings>> songForExport (juce::String& error) const;

    // Song mode: the song plays instead of a slot, from the next bar line, the transport's bar 1 at
    // the song's first bar (so the host's position picks the part); saved with the state. While it
    // sounds, the slot chosen is the one shown and edited, and its kit and mix are the song's sound,
    // as in the song's export.
    void setSongMode (bool on);
    bool isSongMode() const noexcept { return songMode.load(); }
    bool isSongSounding() const noexcept { return songSoundingNow.load(); }
    // Why the song cannot play (empty when it can, or when song mode is off).
    juce::String getSongProblem() const;
    // The part at the transport's position, with its slot, its pass and the passes in all.
    struct SongPlace
    {
        int part = 0, slot = 0, pass = 0, passes = 1;
    };
    std::optional<SongPlace> getSongPlace() const;

private:
    // Where each bus starts in the process buffer, read by the audio thread.
    void updateBusChannels();
    void numChannelsChanged() override { updateBusChannels(); }
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void restoreExtras (const juce::ValueTree& state);

    // The groove as undo sees it: the model's edits with the parameters, morph, mutes and samples.
    GrooveModel::Snapshot takeSnapshot() const;
    void applySnapshot (const GrooveModel::Snapshot& snapshot);
    // The active groove, and the kit and mix it plays with, as a slot holds it.
    pattern_slots::Content captureActiveSlot() const;
    void applySlotContent (const pattern_slots::Content& content);
    // Builds the slot's playing pattern for the audio thread from what it holds, and plans the
    // tuned notes of all unless told not to (a caller that builds several plans once).
    void buildSlotPattern (int slot, bool planNotes = true);
    // Lands a switch the audio thread made, or one asked for while nothing plays, on this side.
    void followSlotSwitch();
    bool slotSwitchNeedsFollowing() const noexcept;
    static constexpr int slotPollMs = 15;
    void startSlotPolling();
    int collectSlotNotes (const juce::MidiBuffer& midi, int numFrames) noexcept;
    // Plans the tuned notes of every slot's pattern along with the one about to play.
    void planAllNotes (const GroovePattern& playing);
    bool goTo (const GrooveModel::Snapshot* target);
    // Regenerates; a restore keeps the edits it brought even on unlocked lanes.
    void regenerateKeepingEdits (bool restoring);
    void publishEdited (bool onNextBar = false);
    // Tells the host that the project changed in a way its parameters do not show.
    void markStateChanged();
    // Regenerations asked for on any thread run on the message thread, through a relay that lives
    // apart: a host may delete the plug-in on its own thread while the relay's callback is about
    // to run on the message thread (LV2 wrappers do), so the relay outlives it there.
    struct UpdateRelay;
    static constexpr int messageThreadWaitMs = 2000;
    void triggerAsyncUpdate() noexcept;
    void handleAsyncUpdate();
    // What the message thread does for changes from any thread: regenerates, then follows a switch.
    void followPendingChanges();
    // Lands a slot switch asked for and not yet followed, on the message thread, waiting for it
    // there at most slotSwitchWaitMs.
    void landPendingSlotSwitch();
    static constexpr int slotSwitchWaitMs = 250;
    float rawValue (const char* parameterID) const;

    struct PendingTrigger
    {
        int frame;
        int note;
        float velocity;
        DrumElement voice;
        int order;
        int sound = KitEngine::currentSound;
    };
    static constexpr int maxTriggersPerBlock = 256;

    // Adds the block's note events to the MIDI buffer and returns the triggers to sound, at most
    // capacity of them.
    int collectHits (int numFrames, juce::MidiBuffer& midi, PendingTrigger* triggers, int capacity);
    // The note-ons that came in, as triggers of their voices at their frames; they sound after the
    // pattern's hits of the same frame.
    int collectInput (const juce::MidiBuffer& midi, int numFrames, PendingTrigger* triggers) const noexcept;
    int collectAuditions (PendingTrigger* triggers, int capacity) noexcept;
    std::atomic<uint32_t> pendingAuditions { 0 };   // a bit per voice
    std::array<std::atomic<int>, numDrumElements> auditionSounds {};   // the sound each plays; currentSound once taken
    void askForAudition (DrumElement voice, int sound) noexcept;
    // A sound file decoded as a voice's own sample is: its first 10 seconds; false when unusable.
    static bool decodeSampleFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& rate);
    void reserveMidiSpace (juce::MidiBuffer& midi) noexcept;
    static constexpr int midiReserveBytes = 1 << 16;   // some 5000 note events

    std::shared_ptr<UpdateRelay> updateRelay;
    juce::AudioProcessorValueTreeState parameters;

    // The one lock of the message side (see the class comment); recursive, since a restore
    // regenerates and a preset load restores.
    mutable juce::CriticalSection stateLock;

    std::atomic<bool> morphActive { false };
    std::atomic<float> morphX { 0.5f };
    std::atomic<float> morphY { 0.5f };
    std::array<std::atomic<int>, 4> morphCorners { defaultMorphCorners[0], defaultMorphCorners[1], defaultMorphCorners[2], defaultMorphCorners[3] };

    // Two slots under patternLock: the latest pattern published, and the one that sounds until
    // the latest takes over at the next bar line. Both are the same slot when nothing waits.
    mutable juce::SpinLock patternLock;
    std::array<GroovePattern, 2> patternSlots;
    std::array<uint32_t, 2> slotGenerations {};
    int latestSlot = 0, soundingSlot = 0;
    bool latestAtOnce = true;                 // the latest was published to sound at once
    std::atomic<uint32_t> patternGeneration { 0 };
    std::atomic<bool> switchAtOnce { false };  // the editor's choice: changes land at once, not on the next bar

    KitEngine kitEngine;

    // Under stateLock: each slot's groove (what the last regeneration made, what the user keeps
    // of it, its history); the active one is what the parameters show.
    std::array<GrooveModel, numSlots> grooves;
    std::array<bool, numSlots> historyStarted {};
    GrooveModel& groove() noexcept { return grooves[(size_t) activeSlot.load()]; }
    const GrooveModel& groove() const noexcept { return grooves[(size_t) activeSlot.load()]; }
    // Under stateLock: what the slots other than the active one hold, and the clipboard.
    std::array<std::optional<pattern_slots::Content>, numSlots> slots;
    std::optional<pattern_slots::Content> slotClipboard;
    song::Song songParts;
    std::atomic<int> activeSlot { 0 };   // written under stateLock

    // The song as the audio thread plays it in song mode (each slot's mutes apply as it plays),
    // under patternLock with where its parts start and their slots, for those mutes.
    std::atomic<bool> songMode { false };
    std::atomic<bool> songSoundingNow { false };
    GroovePattern songPattern;
    uint32_t songPatternGeneration = 0;
    bool songPatternReady = false;
    bool soundingSong = false;
    std::array<int, song::maximumParts + 1> songBarStarts {};
    std::array<int, song::maximumParts> songPartSlots {};
    int songNumParts = 0;
    juce::String songProblem;       // under stateLock
    bool songRefreshHeld = false;   // under stateLock: a restore builds the song once, at its end
    // Builds the song pattern from the slots as they stand, for song mode.
    void refreshSongPattern();
    int songSlotAtBar (int bar) const noexcept;   // under patternLock
    std::array<std::optional<GroovePattern>, numSlots> currentSlotPatterns (bool withoutMutedVoices) const;

    // Under patternLock: each slot's playing pattern, for switches on the audio thread, and which
    // pattern sounds: a slot's own (after a switch there) or the latest of patternSlots.
    std::array<GroovePattern, numSlots> slotPatterns;
    std::array<uint32_t, numSlots> slotPatternGenerations {};
    std::array<bool, numSlots> slotPatternReady {};
    int soundingGrooveSlot = 0;
    bool soundingFromSlotPattern = false;
    int latestGrooveSlot = 0;            // the slot whose pattern patternSlots[latestSlot] is
    std::atomic<int> soundingSlotNow { 0 };
    std::atomic<int> requestedSlot { 0 };
    std::array<std::atomic<uint32_t>, numSlots> slotMutes {};   // a bit per voice
    std::atomic<bool> slotSwitchAtEnd { false };
    std::atomic<int> slotMidiChannel { pattern_slots::MidiMap().channel };
    std::atomic<int> slotMidiFirstNote { pattern_slots::MidiMap().firstNote };
    // The audio thread's own: the last "slot" value it saw, and where in the block a note asked.
    int lastSlotParameter = -1;
    int slotRequestFrame = 0;
    std::atomic<float>* slotParameter = nullptr;

    double currentSampleRate = 44100.0;
    std::atomic<bool> transportPlaying { false };
    std::atomic<uint32_t> transportStarts { 0 };
    std::atomic<bool> playingNow { false };
    std::atomic<double> playingTempo { 120.0 };
    std::atomic<double> patternTempo { 120.0 };
    PlaybackScheduler scheduler;
    juce::MidiBuffer spareMidi;
    bool spareMidiIsSized = true;
    bool audioWasOn = true;
    // The playing beat position: written by the audio thread as it advances and by Play when it rewinds.
    std::atomic<double> transportPosition { 0.0 };
    std::array<std::atomic<int>, numDrumElements> midiNotes {};
    std::array<std::atomic<int>, numDrumElements> outputBuses {};
    std::array<std::atomic<int>, outputs::numBuses> busChannels {};
    std::atomic<uint32_t> listenedBuses { ~0u };
    std::shared_ptr<ExternalMidi> externalMidi = std::make_shared<ExternalMidi>();
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGain { 1.0f };

    std::atomic<float>* kitParameter = nullptr;
    std::atomic<float>* pitchParameter = nullptr;
    std::atomic<float>* gainParameter = nullptr;
    std::atomic<float>* audioOnParameter = nullptr;

    std::atomic<int> regenerationCount { 0 };
    // Groove parameter changes ask for a regeneration by counting up; one that reads the settings
    // after a request has answered it. A restore answers every request made before it, so an
    // update already queued cannot drop the edits it brought.
    std::atomic<uint32_t> regenerationRequests { 0 };
    uint32_t regenerationsAnswered = 0;   // under stateLock

    // Under stateLock.
    std::array<juce::String, numDrumElements> userSamplePaths;
    juce::String kitChoice;            // empty: by genre
    juce::String exportFolder;         // empty: none chosen yet
    std::string grooveKitFamily;       // the family of the groove that plays
    // Selects the chosen kit, else the groove's family, else "House"; else keeps the selection.
    void selectPlayingKit();
    juce::StringArray missingUserSamples;

    std::atomic<int> restoreCount { 0 };
    std::atomic<uint64_t> framesProcessed { 0 };
    std::atomic<int> deviceProblems { 0 };
    std::atomic<bool> deviceProblemIsError { true };
    juce::String deviceProblem;   // under stateLock
    std::unique_ptr<juce::Timer> deviceWatch;
    SeedHistory seedHistory;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KarvoGrovenProcessor)
};
