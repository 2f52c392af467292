#include "PluginProcessor.h"

#include "BusLayout.h"
#include "StateCodec.h"
#include "ParameterText.h"
#include "DrumLibrary.h"
#include "OfflineRender.h"
#include "PluginEditor.h"
#include "SwitchParameter.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <cmath>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>

namespace
{
constexpr int parameterVersion = 1;
constexpr double gainRampSeconds = 0.02;
constexpr float silenceDecibels = -100.0f;
constexpr double exportSampleRate = 44100.0;
constexpr double userSampleSeconds = 10.0;
const juce::Identifier stateType { "PARAMETERS" };
const juce::Identifier variationsType { "elementVariations" };
const juce::Identifier morphType { "morph" };
const juce::Identifier mutesType { "mutes" };
const juce::Identifier userSamplesType { "userSamples" };
const juce::Identifier mixType { "mix" };
const juce::Identifier editsType { "edits" };
const juce::Identifier kitChoiceType { "kitChoice" };
const juce::Identifier noteMapType { "noteMap" };
const juce::Identifier playbackType { "playback" };
const juce::Identifier outputsType { "outputs" };
const juce::Identifier exportsType { "exports" };
const juce::Identifier slotsType { "slots" };
// The processor whose state this thread is restoring (or rewinding with undo): the parameter
// changes it makes are its own, and it regenerates once for all of them.
thread_local const KarvoGrovenProcessor* restoringOnThisThread = nullptr;

// A preset file is state bytes; nothing real comes near this size.
constexpr juce::int64 maximumPresetBytes = 16 << 20;

juce::ParameterID pid (const char* id)
{
    return { id, parameterVersion };
}

juce::StringArray genreChoices()
{
    juce::StringArray choices;
    for (const auto& name : genreNames())
        choices.add (juce::String::fromUTF8 (name.c_str()));
    return choices;
}

} // namespace

struct KarvoGrovenProcessor::UpdateRelay : juce::AsyncUpdater, juce::Timer
{
    void handleAsyncUpdate() override
    {
        const std::lock_guard<std::mutex> guard (mutex);
        if (owner != nullptr)
            owner->handleAsyncUpdate();
    }

    // A slot switch the audio thread made (or was asked for) is looked for here: posting a message
    // from the audio thread could grow the message queue there.
    void timerCallback() override
    {
        const std::lock_guard<std::mutex> guard (mutex);
        if (owner == nullptr)
            return;
        if (owner->slotSwitchNeedsFollowing())
            owner->handleAsyncUpdate();
        // Kits and samples let go of are freed here too, not only while the editor is open: a
        // host automating the genre with the window closed would otherwise keep every kit it met.
        if (++ticksSinceRelease >= releaseEveryTicks)
        {
            ticksSinceRelease = 0;
            owner->releaseUnusedSamples();
        }
    }

    static constexpr int releaseEveryTicks = 1000 / slotPollMs;
    int ticksSinceRelease = 0;

    std::mutex mutex;
    KarvoGrovenProcessor* owner = nullptr;   // under mutex; null once the processor is going
};

KarvoGrovenProcessor::KarvoGrovenProcessor (const juce::File& libraryRoot)
    : juce::AudioProcessor (outputs::busesProperties<BusesProperties>()),
      updateRelay (std::make_shared<UpdateRelay>()),
      parameters (*this, nullptr, stateType, createParameterLayout())
{
    updateRelay->owner = this;
    startSlotPolling();
    updateBusChannels();

    const NoteMap defaultNotes;
    for (int v = 0; v < numDrumElements; ++v)
    {
        midiNotes[(size_t) v] = defaultNotes.notes[(size_t) v];
        auditionSounds[(size_t) v] = KitEngine::currentSound;
    }

    kitParameter = parameters.getRawParameterValue ("kit");
    pitchParameter = parameters.getRawParameterValue ("kitPitch");
    gainParameter = parameters.getRawParameterValue ("outGain");
    audioOnParameter = parameters.getRawParameterValue ("audioOn");
    slotParameter = parameters.getRawParameterValue ("slot");

    for (const auto& id : grooveParameterIds())
        parameters.addParameterListener (id, this);
    parameters.addParameterListener ("kitPitch", this);
    parameters.addParameterListener ("slot", this);

    spareMidi.ensureSize ((size_t) midiReserveBytes);

    // Kits load here, not when an audio device starts, so that a window without a working device
    // still knows its library, and exports sound. Then a pattern exists, and its kit is chosen,
    // before any editor or audio callback.
    kitEngine.useLibrary (KitEngine::decodeLibrary (libraryRoot), false);
    regenerate();
    // History starts here: the first pattern is nothing to undo.
    groove().startHistory (takeSnapshot());
    historyStarted[0] = true;
    buildSlotPattern (0);

    if (wrapperType == wrapperType_Standalone && standaloneWatch != nullptr)
        deviceWatch = standaloneWatch (*this);
}

KarvoGrovenProcessor::~KarvoGrovenProcessor()
{
    deviceWatch.reset();
    for (const auto& id : grooveParameterIds())
        parameters.removeParameterListener (id, this);
    parameters.removeParameterListener ("kitPitch", this);
    parameters.removeParameterListener ("slot", this);

    if (juce::MessageManager::existsAndIsCurrentThread())
        updateRelay->stopTimer();
    // Waits for a callback that is running, and keeps any other from reaching this processor.
    {
        const std::lock_guard<std::mutex> guard (updateRelay->mutex);
        updateRelay->owner = nullptr;
    }
    updateRelay->cancelPendingUpdate();

    // The parameter tree flushes values into its state on a timer of its own, on the message
    // thread. A host that deletes the plug-in on another thread (LV2 hosts do, as they re-create it
    // for a new rate) could free the tree in the middle of a flush: the timer stops on the message
    // thread, where its callback reads it, and this waits for that (for a while at most, and stops
    // it here should that thread not run), so no flush is still running when the tree goes. The
    // timer is a private base of the tree: only a C-style cast reaches it.
    auto& flushTimer = (juce::Timer&) parameters;
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        flushTimer.stopTimer();
    }
    else
    {
        struct Stop
        {
            std::mutex mutex;
            juce::Timer* timer = nullptr;   // under mutex; null once this processor stops waiting
            juce::WaitableEvent done;
        };
        auto stop = std::make_shared<Stop>();
        stop->timer = &flushTimer;
        const bool posted = juce::MessageManager::callAsync ([stop]
        {
            const std::lock_guard<std::mutex> guard (stop->mutex);
            if (stop->timer != nullptr)
                stop->timer->stopTimer();
            stop->done.signal();
        });
        const bool stopped = posted && stop->done.wait (messageThreadWaitMs);
        {
            const std::lock_guard<std::mutex> guard (stop->mutex);
            stop->timer = nullptr;
        }
        if (! stopped)
            flushTimer.stopTimer();

        // The relay's message may be on its way there too: the relay is deleted there, after it.
        juce::MessageManager::callAsync ([relay = std::move (updateRelay)] {});
    }
}

const juce::StringArray& KarvoGrovenProcessor::grooveParameterIds()
{
    static const juce::StringArray ids { "genre", "seed", "density", "swing", "looseness", "bars", "vary" };
    return ids;
}

juce::AudioProcessorValueTreeState::ParameterLayout KarvoGrovenProcessor::createParameterLayout()
{
    using namespace juce;
    AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<AudioParameterChoice> (pid ("genre"), "Genre", genreChoices(), 0));
    layout.add (std::make_unique<AudioParameterInt> (pid ("seed"), "Seed", 1, 999999, 1));
    // Each continuous parameter reads with its unit, in hosts as in the editor, and takes typed
    // text in that unit; text with no number in it leaves the default.
    const auto withText = [] (auto toText, float scale, float fallback)
    {
        return AudioParameterFloatAttributes()
            .withStringFromValueFunction ([toText] (float value, int) { return toText (value); })
            .withValueFromStringFunction ([scale, fallback] (const String& text)
                                          { return (float) parameter_text::leadingNumber (text).value_or (fallback * scale) / scale; });
    };
    layout.add (std::make_unique<AudioParameterFloat> (pid ("density"), "Density", NormalisableRange<float> (0.0f, 1.0f, 0.001f), 0.6f,
                                                       withText (parameter_text::percent, 100.0f, 0.6f)));
    layout.add (std::make_unique<AudioParameterFloat> (pid ("swing"), "Swing", NormalisableRange<float> (50.0f, 65.0f, 0.1f), 54.0f,
                                                       withText (parameter_text::swingPercent, 1.0f, 54.0f)));
    layout.add (std::make_unique<AudioParameterFloat> (pid ("looseness"), "Looseness", NormalisableRange<float> (0.0f, 1.0f, 0.001f), 0.4f,
                                                       withText (parameter_text::percent, 100.0f, 0.4f)));
    layout.add (std::make_unique<AudioParameterInt> (pid ("bars"), "Bars", 1, 8, 2));
    layout.add (std::make_unique<AudioParameterChoice> (pid ("kit"), "Kit", StringArray { "Clean", "Punchy", "Warm", "Lo-fi" }, 0));
    layout.add (std::make_unique<AudioParameterFloat> (pid ("outGain"), "Output", NormalisableRange<float> (-24.0f, 24.0f, 0.1f), 0.0f,
                                                       withText (parameter_text::decibels, 1.0f, 0.0f)));
    layout.add (std::make_unique<AudioParameterFloat> (pid ("kitPitch"), "Pitch", NormalisableRange<float> (-24.0f, 24.0f, 1.0f), 0.0f,
                                                       withText (parameter_text::semitones, 1.0f, 0.0f)));
    layout.add (std::make_unique<SwitchParameter> (pid ("audioOn"), "Audio", true));
    // Added after the first release: last, so that hosts keep every earlier parameter's place.
    layout.add (std::make_unique<AudioParameterFloat> (ParameterID { "vary", 2 }, "Vary", NormalisableRange<float> (0.0f, 1.0f, 0.001f), defaultVary,
                                                       withText (parameter_text::percent, 100.0f, defaultVary)));
    juce::StringArray slotNames;
    for (int slot = 0; slot < pattern_slots::count; ++slot)
        slotNames.add (pattern_slots::name (slot));
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { "slot", 3 }, "Slot", slotNames, 0));
    return layout;
}

juce::AudioProcessorEditor* KarvoGrovenProcessor::createEditor()
{
    return new KarvoGrovenEditor (*this);
}

bool KarvoGrovenProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return outputs::isSupported (layouts, wrapperType == wrapperType_Standalone);
}

void KarvoGrovenProcessor::updateBusChannels()
{
    const auto table = outputs::channelTable (*this);
    for (size_t bus = 0; bus < table.size(); ++bus)
        busChannels[bus].store (table[bus], std::memory_order_relaxed);
}

void KarvoGrovenProcessor::setOutputBus (DrumElement e, int bus)
{
    if (toIndex (e) < 0 || toIndex (e) >= numDrumElements)
        return;
    outputBuses[(size_t) toIndex (e)] = juce::jlimit (0, outputs::numBuses - 1, bus);
    markStateChanged();
}

void KarvoGrovenProcessor::reportDeviceProblem (const juce::String& message, bool isProblem)
{
    {
        const juce::ScopedLock lock (stateLock);
        deviceProblem = message;
    }
    deviceProblemIsError = isProblem;
    ++deviceProblems;
}

juce::String KarvoGrovenProcessor::getDeviceProblem() const
{
    const juce::ScopedLock lock (stateLock);
    return deviceProblem;
}

void KarvoGrovenProcessor::setExportFolder (const juce::File& folder)
{
    const juce::ScopedLock lock (stateLock);
    if (folder.getFullPathName() != exportFolder)
    {
        exportFolder = folder.getFullPathName();
        markStateChanged();
    }
}

juce::File KarvoGrovenProcessor::getExportFolder() const
{
    const juce::ScopedLock lock (stateLock);
    // Only an absolute path names a folder; anything else in a state is no folder at all.
    return juce::File::isAbsolutePath (exportFolder) ? juce::File (exportFolder) : juce::File();
}

int KarvoGrovenProcessor::getOutputBus (DrumElement e) const noexcept
{
    return toIndex (e) >= 0 && toIndex (e) < numDrumElements ? outputBuses[(size_t) toIndex (e)].load() : outputs::main;
}

bool KarvoGrovenProcessor::isOutputBusActive (int bus) const noexcept
{
    return bus >= 0 && bus < outputs::numBuses && busChannels[(size_t) bus].load (std::memory_order_relaxed) >= 0
           && ((listenedBuses.load (std::memory_order_relaxed) >> bus) & 1u) != 0;
}

void KarvoGrovenProcessor::startSlotPolling()
{
    // Plug-in wrappers may make the processor before their message manager exists: the polling
    // then starts at the first chance after it.
    if (! updateRelay->isTimerRunning() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        updateRelay->startTimer (slotPollMs);
}

void KarvoGrovenProcessor::prepareToPlay (double sampleRate, int)
{
    startSlotPolling();
    // The engine's rate is also what a user sample without one of its own takes.
    const juce::ScopedLock lock (stateLock);
    currentSampleRate = sampleRate;
    updateBusChannels();
    kitEngine.setSampleRate (sampleRate);
    scheduler.setSampleRate (sampleRate);

    if (! spareMidiIsSized)
    {
        spareMidi = juce::MidiBuffer();
        spareMidi.ensureSize ((size_t) midiReserveBytes);
        spareMidiIsSized = true;
    }

    // A level set while stopped applies from the first frame, without a ramp.
    outputGain.reset (sampleRate > 0.0 ? sampleRate : 44100.0, gainRampSeconds);
    outputGain.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (gainParameter->load(), silenceDecibels));
}

void KarvoGrovenProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    kitEngine.beginRenderPass();
    const int numFrames = buffer.getNumSamples();
    framesProcessed.fetch_add ((uint64_t) juce::jmax (0, numFrames), std::memory_order_relaxed);
    buffer.clear();

    kitEngine.setTone (juce::jlimit (0, KitEngine::numToneScales - 1, (int) kitParameter->load()));
    kitEngine.setPitch (pitchParameter->load());
    const bool audioOn = audioOnParameter->load() > 0.5f;

    // Notes held by the receiver end with the sound.
    if (! audioOn && audioWasOn)
        scheduler.endPendingNotes();
    audioWasOn = audioOn;

    reserveMidiSpace (midi);
    const bool externalMidiInUse = externalMidi->isInUse();
    if (externalMidiInUse)
        externalMidi->takeBlock (midi, numFrames);

    // A "slot" value the host changed asks for that slot; so does a slot's MIDI note, from its frame.
    if (const int slotValue = juce::jlimit (0, numSlots - 1, (int) slotParameter->load()); slotValue != lastSlotParameter)
    {
        if (lastSlotParameter >= 0)
            requestedSlot.store (slotValue);
        lastSlotParameter = slotValue;
    }
    collectSlotNotes (midi, numFrames);

    // What came in first: the pattern's events join the same buffer.
    PendingTrigger triggers[maxTriggersPerBlock];
    int numInput = collectInput (midi, numFrames, triggers);
    numInput += collectAuditions (triggers + numInput, maxTriggersPerBlock / 2 - numInput);
    const int numTriggers = numInput + collectHits (numFrames, midi, triggers + numInput, maxTriggersPerBlock - numInput);

    // Where each voice plays: its bus when the host has it on, else the main output.
    std::array<int, numDrumElements> routes {};
    outputs::ChannelTable table {};
    for (size_t v = 0; v < routes.size(); ++v)
        routes[v] = outputBuses[v].load (std::memory_order_relaxed);
    const auto listened = listenedBuses.load (std::memory_order_relaxed);
    for (size_t bus = 0; bus < table.size(); ++bus)
        table[bus] = (listened >> bus) & 1u ? busChannels[bus].load (std::memory_order_relaxed) : -1;
    auto channels = outputs::voiceChannels (routes, table);
    for (auto& c : channels)
        if (c + 1 >= buffer.getNumChannels())
            c = 0;   // a host that gave fewer channels than its layout hears the voice on the main output
    const bool routed = std::any_of (channels.begin(), channels.end(), [] (int c) { return c != 0; });
    const int* elementChannels = routed ? channels.data() : nullptr;

    if (audioOn)
    {
        // By frame, and on one frame in the pattern's order, as an offline render starts them
        // (it decides which voice a choke or a steal meets). Few and nearly sorted: insertion.
        for (int i = 1; i < numTriggers; ++i)
            for (int j = i; j > 0 && std::tie (triggers[j].frame, triggers[j].order) < std::tie (triggers[j - 1].frame, triggers[j - 1].order); --j)
                std::swap (triggers[j], triggers[j - 1]);
        int cursor = 0;

        for (int i = 0; i < numTriggers; ++i)
        {
            const auto& t = triggers[i];

            if (t.frame > cursor)
            {
                kitEngine.renderVoices (buffer, cursor, t.frame - cursor, nullptr, elementChannels);
                cursor = t.frame;
            }

            kitEngine.trigger (t.voice, t.note, t.velocity, t.sound);
        }

        if (cursor < numFrames)
            kitEngine.renderVoices (buffer, cursor, numFrames - cursor, nullptr, elementChannels);
    }
    else
    {
        kitEngine.stopAllVoices();
    }

    kitEngine.markRenderPassFinished();
    if (externalMidiInUse)
        externalMidi->giveBlock (midi);

    outputGain.setTargetValue (juce::Decibels::decibelsToGain (gainParameter->load(), silenceDecibels));

    if (outputGain.isSmoothing() || std::abs (outputGain.getTargetValue() - 1.0f) > 1.0e-6f)
        outputGain.applyGain (buffer, numFrames);
}

void KarvoGrovenProcessor::reserveMidiSpace (juce::MidiBuffer& midi) noexcept
{
    // A host's buffer that has never held an event (the stand-alone's) would grow on this
    // thread; it takes storage sized ahead on the message thread instead.
    if (! spareMidiIsSized || midi.data.begin() != nullptr)
        return;

    midi.swapWith (spareMidi);
    spareMidiIsSized = false;
}

int KarvoGrovenProcessor::collectInput (const juce::MidiBuffer& midi, int numFrames, PendingTrigger* triggers) const noexcept
{
    // Half the room at most, so a flood of input never silences the groove().
    constexpr int room = maxTriggersPerBlock / 2;
    // After every pattern hit of the same frame.
    constexpr int inputOrder = 1 << 24;
    int count = 0;

    for (const auto event : midi)
    {
        if (count >= room || numFrames <= 0)
            break;

        // A note-on on any channel; velocity 0 is a note-off.
        if (event.numBytes < 3 || (event.data[0] & 0xf0) != 0x90 || event.data[2] == 0)
            continue;

        const int note = event.data[1] & 0x7f;
        if (getSlotMidiMap().slotFor ((event.data[0] & 0x0f) + 1, note) >= 0)
            continue;   // switches slots, plays nothing
        for (int v = 0; v < numDrumElements; ++v)
        {
            if (midiNotes[(size_t) v].load (std::memory_order_relaxed) != note)
                continue;

            // The voice sounds at its own note, which is what tunes the tuned ones.
            const auto voice = toElement (v);
            triggers[count] = { juce::jlimit (0, numFrames - 1, event.samplePosition), gmNoteFor (voice), (float) (event.data[2] & 0x7f) / 127.0f,
                                voice, inputOrder + count };
            ++count;
            break;
        }
    }
    return count;
}

int KarvoGrovenProcessor::collectSlotNotes (const juce::MidiBuffer& midi, int numFrames) noexcept
{
    const auto map = getSlotMidiMap();
    int asked = -1;
    for (const auto event : midi)
    {
        if (event.numBytes < 3 || (event.data[0] & 0xf0) != 0x90 || event.data[2] == 0)
            continue;
        if (const int slot = map.slotFor ((event.data[0] & 0x0f) + 1, event.data[1] & 0x7f); slot >= 0)
        {
            // The last note of the block wins; its switch lands on the first bar line from its frame.
            asked = slot;
            requestedSlot.store (slot);
            slotRequestFrame = juce::jlimit (0, juce::jmax (0, numFrames - 1), event.samplePosition);
        }
    }
    return asked;
}

pattern_slots::MidiMap KarvoGrovenProcessor::getSlotMidiMap() const noexcept
{
    return { slotMidiChannel.load (std::memory_order_relaxed), slotMidiFirstNote.load (std::memory_order_relaxed) };
}

void KarvoGrovenProcessor::setSlotMidiMap (pattern_slots::MidiMap map)
{
    slotMidiChannel = juce::jlimit (0, 16, map.channel);
    slotMidiFirstNote = juce::jlimit (0, 127 - (numSlots - 1), map.firstNote);
    markStateChanged();
}

void KarvoGrovenProcessor::setSlotSwitchAtPatternEnd (bool atEnd)
{
    if (slotSwitchAtEnd.exchange (atEnd) != atEnd)
        markStateChanged();
}

void KarvoGrovenProcessor::auditionVoice (DrumElement voice) noexcept
{
    askForAudition (voice, KitEngine::currentSound);
}

void KarvoGrovenProcessor::auditionVariation (DrumElement voice, int variation) noexcept
{
    askForAudition (voice, juce::jlimit (0, KitEngine::maxVariations - 1, variation));
}

void KarvoGrovenProcessor::askForAudition (DrumElement voice, int sound) noexcept
{
    static_assert (numDrumElements <= 32, "a bit per voice");
    if (toIndex (voice) < 0 || toIndex (voice) >= numDrumElements)
        return;
    auditionSounds[(size_t) toIndex (voice)].store (sound, std::memory_order_relaxed);
    pendingAuditions.fetch_or (1u << toIndex (voice), std::memory_order_release);
}

int KarvoGrovenProcessor::collectAuditions (PendingTrigger* triggers, int capacity) noexcept
{
    if (pendingAuditions.load (std::memory_order_relaxed) == 0 || capacity <= 0)
        return 0;

    // At the block's start, after the input of the same frame.
    constexpr int auditionOrder = (1 << 24) + (1 << 20);
    const uint32_t wanted = pendingAuditions.exchange (0, std::memory_order_acquire);
    int count = 0;
    for (int v = 0; v < numDrumElements && count < capacity; ++v)
        if ((wanted & (1u << v)) != 0)
        {
            const auto voice = toElement (v);
            const int sound = auditionSounds[(size_t) v].exchange (KitEngine::currentSound, std::memory_order_relaxed);
            triggers[count] = { 0, gmNoteFor (voice), (float) auditionVelocity / 127.0f, voice, auditionOrder + count, sound };
            ++count;
        }
    return count;
}

int KarvoGrovenProcessor::collectHits (int numFrames, juce::MidiBuffer& midi, PendingTrigger* triggers, int capacity)
{
    if (numFrames <= 0)
        return 0;

    PlaybackScheduler::HostPosition host;

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            host.present = true;
            host.playing = position->getIsPlaying();
            if (const auto ppq = position->getPpqPosition())
                host.ppq = *ppq;
            if (const auto bpm = position->getBpm())
                host.bpm = *bpm;
            if (const auto bar = position->getBarCount())
                host.bar = *bar;
            if (const auto frame = position->getTimeInSamples())
                host.timeInSamples = *frame;
            if (const auto signature = position->getTimeSignature())
            {
                host.numerator = signature->numerator;
                host.denominator = signature->denominator;
            }
        }
    }

    int count = 0;
    const bool locked = patternLock.tryEnter();

    // What sounds, and what takes over next: a slot asked for (on the next bar line at or after
    // the request, or at the end of the playing pattern), else the latest groove of the slot that
    // sounds. The Play button's transport runs at the tempo of the pattern that sounds: a groove
    // that waits for the bar line brings its tempo with it, one that takes over at once (or from
    // a stop) brings it now. The patterns are read only under the lock.
    enum class Next { none, slot, latest, song, leaveSong } nextKind = Next::none;
    const GroovePattern* sounding = nullptr;
    const GroovePattern* next = nullptr;
    uint32_t soundingVersion = 0, nextVersion = 0;
    bool atOnce = false;
    int nextFrom = 0, nextEveryBars = 1;
    const int slotBefore = locked ? soundingGrooveSlot : soundingSlotNow.load();
    const int wanted = requestedSlot.load();
    double tempo = patternTempo.load();
    if (locked)
    {
        sounding = soundingFromSlotPattern ? &slotPatterns[(size_t) soundingGrooveSlot] : &patternSlots[(size_t) soundingSlot];
        soundingVersion = soundingFromSlotPattern ? slotPatternGenerations[(size_t) soundingGrooveSlot] : slotGenerations[(size_t) soundingSlot];
        if (wanted != soundingGrooveSlot && wanted >= 0 && wanted < numSlots && slotPatternReady[(size_t) wanted])
        {
            nextKind = Next::slot;
            next = &slotPatterns[(size_t) wanted];
            nextVersion = slotPatternGenerations[(size_t) wanted];
            nextFrom = slotRequestFrame;
            nextEveryBars = slotSwitchAtEnd.load() ? juce::jmax (1, (int) sounding->bars) : 1;
        }
        else if (latestGrooveSlot == soundingGrooveSlot && (soundingFromSlotPattern || latestSlot != soundingSlot))
        {
            nextKind = Next::latest;
            next = &patternSlots[(size_t) latestSlot];
            nextVersion = slotGenerations[(size_t) latestSlot];
            atOnce = latestAtOnce;
        }

        // The song, in song mode, takes over from what sounds on the next bar line and plays on;
        // leaving it, the slot's groove (or what waits) takes over on the next bar line.
        const bool songWanted = songMode.load() && songPatternReady;
        if (soundingSong || songWanted)
        {
            atOnce = false;
            nextFrom = 0;
            nextEveryBars = 1;
        }
        if (soundingSong && songWanted)
        {
            nextKind = Next::none;
            next = nullptr;
        }
        else if (soundingSong && nextKind == Next::none)
        {
            nextKind = Next::leaveSong;
            next = sounding;
            nextVersion = soundingVersion;
        }
        else if (songWanted)
        {
            nextKind = Next::song;
            next = &songPattern;
            nextVersion = songPatternGeneration;
        }
        if (soundingSong)
        {
            sounding = &songPattern;
            soundingVersion = songPatternGeneration;
        }
        tempo = (next != nullptr && (atOnce || ! scheduler.isPlaying()) ? next : sounding)->tempo;
    }
    const PlaybackScheduler::Standalone standalone { transportPlaying.load(), transportStarts.load(), tempo };

    // Hits of muted voices, by the mutes of the slot whose pattern the hit is of, and beyond the
    // room of one block, sound as MIDI only.
    const uint32_t mutedNow = slotMutes[(size_t) slotBefore].load (std::memory_order_relaxed);
    const uint32_t mutedNext = slotMutes[(size_t) (nextKind == Next::slot ? wanted : slotBefore)].load (std::memory_order_relaxed);
    const bool songNow = sounding != nullptr && sounding == &songPattern, songNext = next != nullptr && next == &songPattern;
    const bool switched = scheduler.processBlock (host, standalone, sounding, numFrames,
                                                  [&] (const PlaybackScheduler::NoteEvent& e)
    {
        const bool known = toIndex (e.voice) >= 0 && toIndex (e.voice) < numDrumElements;
        const int note = known ? midiNotes[(size_t) toIndex (e.voice)].load (std::memory_order_relaxed) : e.note;
        midi.addEvent (juce::MidiMessage (e.on ? 0x99 : 0x89, note, e.velocity), e.frame);

        // A song's hit by the mutes of its part's slot, as they stand.
        const bool ofSong = e.fromNext ? songNext : songNow;
        const uint32_t muted = ofSong ? slotMutes[(size_t) songSlotAtBar (e.bar)].load (std::memory_order_relaxed) : e.fromNext ? mutedNext : mutedNow;
        const bool mutedVoice = known && (muted & (1u << toIndex (e.voice))) != 0;
        if (e.on && ! mutedVoice && count < capacity)
            triggers[count++] = { e.frame, e.note, (float) e.velocity / 127.0f, e.voice, e.order };
    }, soundingVersion, next, nextVersion, atOnce, nextFrom, nextEveryBars);
    slotRequestFrame = 0;

    int slotAfter = slotBefore;
    if (locked)
    {
        if (switched && nextKind == Next::song)
        {
            soundingSong = true;
            patternTempo.store (songPattern.tempo);
        }
        else if (switched && soundingSong)
        {
            soundingSong = false;
            patternTempo.store (next->tempo);
        }
        if (switched && nextKind == Next::slot)
        {
            soundingGrooveSlot = slotAfter = wanted;
            soundingFromSlotPattern = true;
            patternTempo.store (next->tempo);
        }
        else if (switched && nextKind == Next::latest)
        {
            soundingSlot = latestSlot;   // an index: the old pattern is freed by the next publish, not here
            soundingFromSlotPattern = false;
            patternTempo.store (patternSlots[(size_t) soundingSlot].tempo);
        }
        patternLock.exit();
    }

    if (slotAfter != slotBefore)
        soundingSlotNow.store (slotAfter);   // the message thread follows with the slot's kit and mix
    if (locked)
        songSoundingNow.store (soundingSong);

    transportPosition.store (scheduler.getBeatPosition(), std::memory_order_relaxed);
    playingNow.store (scheduler.isPlaying(), std::memory_order_relaxed);
    playingTempo.store (scheduler.getTempo(), std::memory_order_relaxed);
    return count;
}

void KarvoGrovenProcessor::startTransport() noexcept
{
    transportPosition.store (0.0, std::memory_order_relaxed);
    ++transportStarts;
    transportPlaying = true;
}

void KarvoGrovenProcessor::stopTransport() noexcept
{
    transportPlaying = false;
}

void KarvoGrovenProcessor::setMuted (DrumElement e, bool shouldBeMuted) noexcept
{
    if (toIndex (e) >= 0 && toIndex (e) < numDrumElements)
    {
        const auto bit = 1u << toIndex (e);
        auto& mask = slotMutes[(size_t) activeSlot.load()];
        if (shouldBeMuted)
            mask.fetch_or (bit);
        else
            mask.fetch_and (~bit);
    }
}

bool KarvoGrovenProcessor::isMuted (DrumElement e) const noexcept
{
    return toIndex (e) >= 0 && toIndex (e) < numDrumElements && (slotMutes[(size_t) activeSlot.load()].load() & (1u << toIndex (e))) != 0;
}

void KarvoGrovenProcessor::setMidiNote (DrumElement e, int note)
{
    if (toIndex (e) < 0 || toIndex (e) >= numDrumElements)
        return;
    midiNotes[(size_t) toIndex (e)] = juce::jlimit (0, 127, note);
    markStateChanged();
}

NoteMap KarvoGrovenProcessor::getNoteMap() const noexcept
{
    NoteMap map;
    for (int v = 0; v < numDrumElements; ++v)
        map.notes[(size_t) v] = midiNotes[(size_t) v].load();
    return map;
}

//==============================================================================
float KarvoGrovenProcessor::rawValue (const char* parameterID) const
{
    if (auto* value = parameters.getRawParameterValue (parameterID))
        return value->load();

    jassertfalse;
    return 0.0f;
}

GrooveSettings KarvoGrovenProcessor::currentGrooveSettings() const
{
    GrooveSettings settings;
    settings.genreIndex = (int) rawValue ("genre");
    settings.seed = juce::jmax (1, (int) rawValue ("seed"));
    settings.density = rawValue ("density");
    settings.swing = rawValue ("swing");
    settings.looseness = rawValue ("looseness");
    settings.bars = juce::jmax (1, (int) rawValue ("bars"));
    settings.vary = rawValue ("vary");
    settings.morphActive = morphActive.load();
    settings.morphX = morphX.load();
    settings.morphY = morphY.load();
    for (size_t i = 0; i < morphCorners.size(); ++i)
        settings.morphCorners[i] = morphCorners[i].load();
    return settings;
}

void KarvoGrovenProcessor::regenerate()
{
    const juce::ScopedLock lock (stateLock);
    regenerateKeepingEdits (false);
}

void KarvoGrovenProcessor::regenerateKeepingEdits (bool restoring)
{
    const juce::ScopedLock lock (stateLock);
    // The settings are read after this: every request made so far is answered by this pattern.
    regenerationsAnswered = regenerationRequests.load();
    const auto kitFamily = groove().regenerate (currentGrooveSettings(), restoring);
    publishEdited (! restoring);   // a new groove waits for the bar line; a restore sounds at once
    if (! restoring)
        recordUndoPoint();

    grooveKitFamily = kitFamily;
    selectPlayingKit();

    ++regenerationCount;
}

void KarvoGrovenProcessor::selectPlayingKit()
{
    const juce::ScopedLock lock (stateLock);
    auto index = kitChoice.isNotEmpty() ? kitEngine.indexOfKit (kitChoice) : -1;

    if (index < 0)
        index = kitEngine.indexOfKit (juce::String::fromUTF8 (grooveKitFamily.c_str()));
    if (index < 0)
        index = kitEngine.indexOfKit ("House");

    // Without the family's kit or "House" the selection stays; either way it is decoded now.
    kitEngine.selectKit (index >= 0 ? index : kitEngine.getSelectedKit());
}

void KarvoGrovenProcessor::setKitChoice (const juce::String& kitName)
{
    {
        const juce::ScopedLock lock (stateLock);
        if (kitChoice == kitName)
            return;
        kitChoice = kitName;
        selectPlayingKit();
    }
    markStateChanged();
}

juce::String KarvoGrovenProcessor::getKitChoice() const
{
    const juce::ScopedLock lock (stateLock);
    return kitChoice;
}

void KarvoGrovenProcessor::setMorphCorner (int corner, int genreIndex)
{
    if (corner < 0 || corner >= (int) morphCorners.size() || genreIndex < 0 || genreIndex >= (int) genreNames().size())
        return;
    {
        const juce::ScopedLock lock (stateLock);
        if (morphCorners[(size_t) corner].exchange (genreIndex) == genreIndex)
            return;
        if (morphActive.load())
        {
            ++regenerationRequests;
            triggerAsyncUpdate();
        }
        else
        {
            recordUndoPoint();
        }
    }
    markStateChanged();
}

int KarvoGrovenProcessor::getMorphCorner (int corner) const noexcept
{
    return corner >= 0 && corner < (int) morphCorners.size() ? morphCorners[(size_t) corner].load() : 0;
}

void KarvoGrovenProcessor::setMorphPosition (float x, float y)
{
    const juce::ScopedLock lock (stateLock);
    morphX = juce::jlimit (0.0f, 1.0f, x);
    morphY = juce::jlimit (0.0f, 1.0f, y);
    morphActive = true;
    ++regenerationRequests;
    triggerAsyncUpdate();
}

void KarvoGrovenProcessor::publishPattern (GroovePattern pattern, bool onNextBar)
{
    {
        const juce::ScopedLock lock (stateLock);
        planAllNotes (pattern);
    }

    // Swap under the lock and let the old hits go after it, so the audio thread never waits on a
    // free. The count changes under the lock too: the audio thread reads both together.
    {
        const juce::SpinLock::ScopedLockType lock (patternLock);
        // Into the slot that does not sound; a pattern that still waits is replaced.
        if (latestSlot == soundingSlot && ! soundingFromSlotPattern)
            latestSlot = 1 - soundingSlot;
        latestGrooveSlot = activeSlot.load();
        std::swap (patternSlots[(size_t) latestSlot], pattern);
        slotGenerations[(size_t) latestSlot] = ++patternGeneration;
        latestAtOnce = ! onNextBar || switchAtOnce.load();
        if (latestAtOnce)
            patternTempo.store (patternSlots[(size_t) latestSlot].tempo);
    }
    refreshSongPattern();
}

void KarvoGrovenProcessor::publishEdited (bool onNextBar)
{
    publishPattern (groove().playingPattern(), onNextBar);
}

void KarvoGrovenProcessor::setSwitchAtOnce (bool atOnce)
{
    if (switchAtOnce.exchange (atOnce) != atOnce)
        markStateChanged();
}

void KarvoGrovenProcessor::markStateChanged()
{
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

void KarvoGrovenProcessor::setLaneLocked (DrumElement voice, bool shouldBeLocked)
{
    const juce::ScopedLock lock (stateLock);
    groove().setLocked (voice, shouldBeLocked);
    publishEdited();
    markStateChanged();
    recordUndoPoint();
}

void KarvoGrovenProcessor::toggleStep (DrumElement voice, int bar, int step)
{
    const juce::ScopedLock lock (stateLock);
    groove().toggleStep (voice, bar, step);
    publishEdited();
    markStateChanged();
    recordUndoPoint();
}

void KarvoGrovenProcessor::toggleStepInStroke (DrumElement voice, int bar, int step, int stroke)
{
    const juce::ScopedLock lock (stateLock);
    groove().toggleStep (voice, bar, step);
    publishEdited();
    markStateChanged();
    // Below the cells' own keys (0 and up), one key per stroke: the stroke records one undo point.
    groove().recordDrag (takeSnapshot(), -2 - (stroke & 0x3fffffff));
}

void KarvoGrovenProcessor::setStepVelocity (DrumElement voice, int bar, int step, int velocity, int stroke)
{
    const juce::ScopedLock lock (stateLock);
    groove().setStepVelocity (voice, bar, step, velocity);
    publishEdited();
    markStateChanged();
    groove().recordDrag (takeSnapshot(), stroke >= 0 ? -2 - (stroke & 0x3fffffff)
                                                     : (toIndex (voice) * PatternEdits::maximumBars + bar) * PatternEdits::stepsPerBar + step);
}

void KarvoGrovenProcessor::clearLaneEdits (DrumElement voice)
{
    const juce::ScopedLock lock (stateLock);
    groove().clearEdits (voice);
    publishEdited();
    markStateChanged();
    recordUndoPoint();
}

void KarvoGrovenProcessor::setVoiceMix (DrumElement voice, VoiceMix mix)
{
    const juce::ScopedLock lock (stateLock);
    kitEngine.setVoiceMix (voice, mix);
    markStateChanged();
}

int KarvoGrovenProcessor::recipeVelocity (DrumElement voice) const
{
    const juce::ScopedLock lock (stateLock);
    return groove().recipeVelocity (voice);
}

juce::File KarvoGrovenProcessor::presetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (DrumLibraryNames::company)
        .getChildFile (DrumLibraryNames::product)
        .getChildFile ("Presets");
}

void KarvoGrovenProcessor::newPatternForLane (DrumElement voice)
{
    if (toIndex (voice) < 0 || toIndex (voice) >= numDrumElements)
        return;

    const juce::ScopedLock lock (stateLock);
    groove().newPatternForLane (voice, currentGrooveSettings());

    publishEdited();
    markStateChanged();
    recordUndoPoint();
}

GrooveModel::Snapshot KarvoGrovenProcessor::takeSnapshot() const
{
    const juce::ScopedLock lock (stateLock);
    GrooveModel::Snapshot snapshot;
    snapshot.settings = currentGrooveSettings();
    snapshot.edits = groove().patternEdits();
    for (int v = 0; v < numDrumElements; ++v)
    {
        snapshot.muted[(size_t) v] = isMuted (toElement (v));
        snapshot.variations[(size_t) v] = kitEngine.getVariation (toElement (v));
    }
    return snapshot;
}

void KarvoGrovenProcessor::applySnapshot (const GrooveModel::Snapshot& snapshot)
{
    const juce::ScopedLock lock (stateLock);
    const auto& s = snapshot.settings;
    {
        const juce::ScopedValueSetter<const KarvoGrovenProcessor*> rewinding (restoringOnThisThread, this);
        const std::pair<const char*, float> values[] { { "genre", (float) s.genreIndex }, { "seed", (float) s.seed },     { "density", s.density },
                                                       { "swing", s.swing },              { "looseness", s.looseness }, { "bars", (float) s.bars },
                                                       { "vary", s.vary } };
        for (const auto& [id, value] : values)
            if (auto* parameter = parameters.getParameter (id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    // After the genre, whose change leaves the morph.
    morphX = s.morphX;
    morphY = s.morphY;
    morphActive = s.morphActive;
    for (size_t i = 0; i < morphCorners.size(); ++i)
        morphCorners[i] = s.morphCorners[i];
    groove().setPatternEdits (snapshot.edits);
    for (int v = 0; v < numDrumElements; ++v)
    {
        setMuted (toElement (v), snapshot.muted[(size_t) v]);
        kitEngine.setVariation (toElement (v), snapshot.variations[(size_t) v]);
    }
    regenerateKeepingEdits (true);
    markStateChanged();
}

void KarvoGrovenProcessor::recordUndoPoint()
{
    const juce::ScopedLock lock (stateLock);
    // A groove parameter that changed is one step with the regeneration it asks for.
    if (regenerationsAnswered != regenerationRequests.load())
        return;

    groove().record (takeSnapshot());
}

bool KarvoGrovenProcessor::goTo (const GrooveModel::Snapshot* target)
{
    if (target == nullptr)
        return false;
    applySnapshot (*target);
    groove().arrived (takeSnapshot());
    return true;
}

bool KarvoGrovenProcessor::undo()
{
    const juce::ScopedLock lock (stateLock);
    recordUndoPoint();
    return goTo (groove().undoTarget());
}

bool KarvoGrovenProcessor::redo()
{
    const juce::ScopedLock lock (stateLock);
    recordUndoPoint();
    return goTo (groove().redoTarget());
}

bool KarvoGrovenProcessor::canUndo() const
{
    const juce::ScopedLock lock (stateLock);
    return groove().canUndo (takeSnapshot());
}

bool KarvoGrovenProcessor::canRedo() const
{
    const juce::ScopedLock lock (stateLock);
    return groove().canRedo();
}

bool KarvoGrovenProcessor::isLaneLocked (DrumElement voice) const
{
    const juce::ScopedLock lock (stateLock);
    return groove().patternEdits().isLocked (voice);
}

bool KarvoGrovenProcessor::laneHasEdits (DrumElement voice) const
{
    const juce::ScopedLock lock (stateLock);
    return groove().patternEdits().hasEdits (voice);
}

PatternEdits KarvoGrovenProcessor::getPatternEdits() const
{
    const juce::ScopedLock lock (stateLock);
    return groove().patternEdits();
}

GroovePattern KarvoGrovenProcessor::getGeneratedPattern() const
{
    const juce::ScopedLock lock (stateLock);
    return groove().generatedPattern();
}

juce::String KarvoGrovenProcessor::getUserSamplePath (DrumElement voice) const
{
    const juce::ScopedLock lock (stateLock);
    return toIndex (voice) >= 0 && toIndex (voice) < numDrumElements ? userSamplePaths[(size_t) toIndex (voice)] : juce::String();
}

juce::StringArray KarvoGrovenProcessor::getMissingUserSamples() const
{
    const juce::ScopedLock lock (stateLock);
    return missingUserSamples;
}

void KarvoGrovenProcessor::releaseUnusedSamples()
{
    const juce::ScopedLock lock (stateLock);
    kitEngine.releaseUnusedUserSamples();
}

ExportResult KarvoGrovenProcessor::savePreset (const juce::File& file)
{
    juce::MemoryBlock bytes;
    getStateInformation (bytes);
    return writeFileAtomically (file, bytes);
}

bool KarvoGrovenProcessor::loadPreset (const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "no preset file " + file.getFullPathName();
        return false;
    }
    // A device or a pipe has no size to check and may never end: reading one would hang.
    if (std::error_code code; ! std::filesystem::is_regular_file (file.getFullPathName().toStdString(), code))
    {
        error = file.getFullPathName() + " is not a regular file";
        return false;
    }
    if (file.getSize() > maximumPresetBytes)
    {
        error = file.getFileName() + " is too large to be a preset";
        return false;
    }

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
    {
        error = "cannot read " + file.getFullPathName();
        return false;
    }

    const auto xml = decodeState (bytes.getData(), (int) bytes.getSize());
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()))
    {
        error = file.getFileName() + " is not a KARVO GROVEN preset";
        return false;
    }

    setStateInformation (bytes.getData(), (int) bytes.getSize());
    return true;
}

GroovePattern KarvoGrovenProcessor::copyCurrentPattern() const
{
    const juce::SpinLock::ScopedLockType lock (patternLock);
    return patternSlots[(size_t) latestSlot];
}

juce::MemoryBlock KarvoGrovenProcessor::buildPatternMidi() const
{
    std::set<DrumElement> mutedVoices;
    for (int v = 0; v < numDrumElements; ++v)
        if (isMuted (toElement (v)))
            mutedVoices.insert (toElement (v));

    const juce::SpinLock::ScopedLockType lock (patternLock);
    return buildFullKitMidi (patternSlots[(size_t) latestSlot], getNoteMap(), mutedVoices);
}

juce::MemoryBlock KarvoGrovenProcessor::buildVoiceMidi (DrumElement voice) const
{
    const juce::SpinLock::ScopedLockType lock (patternLock);
    return buildElementMidi (patternSlots[(size_t) latestSlot], voice);
}

ExportResult KarvoGrovenProcessor::exportMidiToDesktop() const
{
    // The lock is released before the file is written.
    return saveToDesktop (buildPatternMidi(), exportFileStem (copyCurrentPattern()) + ".mid");
}

RenderSettings KarvoGrovenProcessor::currentRenderSettings() const
{
    const juce::ScopedLock lock (stateLock);
    RenderSettings settings;
    settings.library = kitEngine.getLibrary();
    const auto& kits = kitEngine.kitNames();
    if (const int kit = kitEngine.getSelectedKit(); kit >= 0 && kit < kits.size())
        settings.kitFamily = kits[kit].toStdString();

    settings.notes = getNoteMap();
    settings.tone = juce::jlimit (0, KitEngine::numToneScales - 1, (int) kitParameter->load());
    settings.pitch = pitchParameter->load();
    settings.outputGainDb = gainParameter->load();

    for (int v = 0; v < numDrumElements; ++v)
    {
        const auto voice = toElement (v);
        settings.variations[(size_t) v] = kitEngine.getVariation (voice);
        settings.userSamples[(size_t) v] = kitEngine.getUserSample (voice);
        if (isMuted (voice))
            settings.muted.insert (voice);
        settings.mix[(size_t) v] = kitEngine.getVoiceMix (voice);
    }

    return settings;
}

ExportResult KarvoGrovenProcessor::exportAudioToDesktop() const
{
    const auto pattern = copyCurrentPattern();
    return saveToDesktop (renderPatternToWav (pattern, exportSampleRate, std::nullopt, {}, currentRenderSettings()),
                          exportFileStem (pattern) + ".wav");
}

KitExportResult KarvoGrovenProcessor::exportKitToDesktop (bool revealWhenDone) const
{
    const auto desktop = desktopFolder();

    if (desktop == juce::File())
    {
        KitExportResult unknown;
        unknown.error = "the desktop folder is unknown";
        return unknown;
    }

    const auto pattern = copyCurrentPattern();
    // An earlier export keeps its folder: this one takes the next free name.
    auto result = exportKitToFolder (pattern, buildPatternMidi(), nextFreeName (desktop.getChildFile (exportFileStem (pattern) + " Kit")), {}, {},
                                     currentRenderSettings());

    if (revealWhenDone && result.folder.isDirectory())
        result.folder.revealToUser();

    return result;
}

bool KarvoGrovenProcessor::decodeSampleFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& rate)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return false;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || reader->lengthInSamples <= 0)
        return false;

    // A rate of 0 gives no frames (the override is removed); a hostile rate cannot overflow.
    const double limit = reader->sampleRate * userSampleSeconds;
    const auto frames = limit > 0.0 ? (juce::int64) std::min (std::trunc (limit), (double) reader->lengthInSamples) : (juce::int64) 0;

    if (frames > 0 && ! KitEngine::canDecodeCut (frames, reader->numChannels, reader->sampleRate))
        return false;

    buffer.setSize ((int) juce::jmax (1u, reader->numChannels), (int) frames);
    buffer.clear();

    if (frames > 0 && ! reader->read (&buffer, 0, (int) frames, 0, true, true))
        return false;
    rate = reader->sampleRate;
    return true;
}

bool KarvoGrovenProcessor::previewSampleFile (DrumElement voice, const juce::File& file)
{
    juce::AudioBuffer<float> decoded;
    double rate = 0.0;
    if (toIndex (voice) < 0 || toIndex (voice) >= numDrumElements || ! decodeSampleFile (file, decoded, rate) || decoded.getNumSamples() == 0)
        return false;
    {
        const juce::ScopedLock lock (stateLock);
        kitEngine.setPreviewSample (decoded, rate);
    }
    askForAudition (voice, KitEngine::previewSound);
    return true;
}

bool KarvoGrovenProcessor::loadUserSample (DrumElement voice, const juce::File& file)
{
    juce::AudioBuffer<float> temporary;
    double rate = 0.0;
    if (! decodeSampleFile (file, temporary, rate))
        return false;

    const juce::ScopedLock lock (stateLock);
    kitEngine.setUserSample (voice, temporary, rate);
    if (toIndex (voice) >= 0 && toIndex (voice) < numDrumElements)
        userSamplePaths[(size_t) toIndex (voice)] = file.getFullPathName();
    return true;
}

void KarvoGrovenProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Any thread, and while another holds stateLock: never takes it.
    if (parameterID == "genre")
        morphActive = false;
    if (parameterID == "slot")
    {
        requestedSlot = juce::jlimit (0, numSlots - 1, (int) newValue);
        triggerAsyncUpdate();   // lands at once while nothing plays
        return;
    }
    if (parameterID == "kitPitch")
    {
        triggerAsyncUpdate();   // no new groove, only the tuned notes transposed ahead
        return;
    }
    if (restoringOnThisThread == this)
        return;
    ++regenerationRequests;
    triggerAsyncUpdate();
}

void KarvoGrovenProcessor::triggerAsyncUpdate() noexcept
{
    updateRelay->triggerAsyncUpdate();
}

void KarvoGrovenProcessor::handleAsyncUpdate()
{
    startSlotPolling();
    followPendingChanges();
}

void KarvoGrovenProcessor::followPendingChanges()
{
    const juce::ScopedLock lock (stateLock);
    // Parameter changes first, into the slot in use when they came: a slot left next is kept as
    // it then sounds, and what it holds always matches its pattern.
    const bool regenerating = regenerationsAnswered != regenerationRequests.load();
    if (regenerating)
        regenerate();
    followSlotSwitch();
    if (! regenerating && kitEngine.getPlannedPitch() != pitchParameter->load())
        planAllNotes (copyCurrentPattern());   // the tuned notes, transposed ahead for the new pitch
}

//==============================================================================
void KarvoGrovenProcessor::planAllNotes (const GroovePattern& playing)
{
    const juce::ScopedLock lock (stateLock);
    // A switch on the audio thread may play any slot's tuned notes before this side hears of it.
    GroovePattern all = playing;
    {
        const juce::SpinLock::ScopedLockType patterns (patternLock);
        for (int slot = 0; slot < numSlots; ++slot)
            if (slotPatternReady[(size_t) slot])
                for (const auto& [voice, hits] : slotPatterns[(size_t) slot].hits)
                    all.hits[voice].insert (all.hits[voice].end(), hits.begin(), hits.end());
    }
    kitEngine.planNotes (all, pitchParameter->load());
}

pattern_slots::Content KarvoGrovenProcessor::captureActiveSlot() const
{
    const juce::ScopedLock lock (stateLock);
    pattern_slots::Content content;
    content.groove = takeSnapshot();
    for (int v = 0; v < numDrumElements; ++v)
        content.mix[(size_t) v] = kitEngine.getVoiceMix (toElement (v));
    content.kitChoice = kitChoice;
    return content;
}

void KarvoGrovenProcessor::applySlotContent (const pattern_slots::Content& content)
{
    const juce::ScopedLock lock (stateLock);
    for (int v = 0; v < numDrumElements; ++v)
        kitEngine.setVoiceMix (toElement (v), content.mix[(size_t) v]);
    kitChoice = content.kitChoice;
    applySnapshot (content.groove);   // regenerates, and selects the kit
}

void KarvoGrovenProcessor::buildSlotPattern (int slot, bool planNotes)
{
    const juce::ScopedLock lock (stateLock);
    if (slot < 0 || slot >= numSlots)
        return;

    GroovePattern pattern;
    uint32_t mutes = 0;
    if (slot == activeSlot.load())
    {
        pattern = groove().playingPattern();
        mutes = slotMutes[(size_t) slot].load();
    }
    else if (const auto& content = slots[(size_t) slot])
    {
        auto& model = grooves[(size_t) slot];
        model.setPatternEdits (content->groove.edits);
        model.regenerate (content->groove.settings, true);
        pattern = model.playingPattern();
        for (int v = 0; v < numDrumElements; ++v)
            if (content->groove.muted[(size_t) v])
                mutes |= 1u << v;
        slotMutes[(size_t) slot] = mutes;
    }
    else
    {
        const juce::SpinLock::ScopedLockType patterns (patternLock);
        slotPatternReady[(size_t) slot] = false;
        return;
    }

    {
        const juce::SpinLock::ScopedLockType patterns (patternLock);
        // One that sounds is the same groove already; it is replaced once it no longer sounds.
        if (! (soundingFromSlotPattern && soundingGrooveSlot == slot))
        {
            std::swap (slotPatterns[(size_t) slot], pattern);
            slotPatternGenerations[(size_t) slot] = ++patternGeneration;
            slotPatternReady[(size_t) slot] = true;
        }
    }
    if (planNotes)
        planAllNotes (copyCurrentPattern());
    if (std::any_of (songParts.parts.begin(), songParts.parts.end(), [slot] (const song::Part& part) { return part.slot == slot; }))
        refreshSongPattern();
}

void KarvoGrovenProcessor::followSlotSwitch()
{
    const juce::ScopedLock lock (stateLock);
    const int wanted = juce::jlimit (0, numSlots - 1, requestedSlot.load());
    const int active = activeSlot.load();

    // An empty slot asked for starts as a copy of the active one; the audio thread then takes it.
    if (wanted != active && ! slots[(size_t) wanted].has_value())
    {
        slots[(size_t) wanted] = captureActiveSlot();
        grooves[(size_t) wanted] = GrooveModel();
        historyStarted[(size_t) wanted] = false;
        buildSlotPattern (wanted);
        markStateChanged();
    }

    // Nothing plays, or the song does: the switch lands now, whether or not the audio thread runs.
    if (! isPlayingNow() || songSoundingNow.load())
    {
        const juce::SpinLock::ScopedLockType patterns (patternLock);
        if (soundingGrooveSlot != wanted && slotPatternReady[(size_t) wanted])
        {
            soundingGrooveSlot = wanted;
            soundingFromSlotPattern = true;
            soundingSlotNow.store (wanted);
            patternTempo.store (slotPatterns[(size_t) wanted].tempo);
        }
    }

    const int now = soundingSlotNow.load();
    if (now == active)
        return;

    // The slot left keeps the groove as the user left it, ready to be switched back to.
    slots[(size_t) active] = captureActiveSlot();
    buildSlotPattern (active);

    activeSlot = now;
    const auto content = slots[(size_t) now].value_or (*slots[(size_t) active]);
    slots[(size_t) now].reset();   // the active slot's groove is the live one
    applySlotContent (content);
    if (! historyStarted[(size_t) now])
    {
        groove().startHistory (takeSnapshot());
        historyStarted[(size_t) now] = true;
    }
    else
    {
        groove().arrived (takeSnapshot());
    }

    // The "slot" parameter is left as it is after a switch by a note: hosts echo a plug-in's own
    // parameter changes back to it a block or more later, and the echo would ask for the slot left.
    markStateChanged();
}

bool KarvoGrovenProcessor::slotSwitchNeedsFollowing() const noexcept
{
    const int sounding = soundingSlotNow.load();
    return sounding != activeSlot.load() || requestedSlot.load() != sounding;
}

std::array<std::optional<GroovePattern>, KarvoGrovenProcessor::numSlots> KarvoGrovenProcessor::currentSlotPatterns (bool withoutMutedVoices) const
{
    const juce::ScopedLock lock (stateLock);
    std::array<std::optional<GroovePattern>, numSlots> patterns;
    for (int slot = 0; slot < numSlots; ++slot)
    {
        auto& pattern = patterns[(size_t) slot];
        if (slot == activeSlot.load())
        {
            pattern = groove().playingPattern();
        }
        else if (slots[(size_t) slot])
        {
            const juce::SpinLock::ScopedLockType patternsLock (patternLock);
            if (slotPatternReady[(size_t) slot])
                pattern = slotPatterns[(size_t) slot];
        }
        if (pattern && withoutMutedVoices)
            for (int v = 0; v < numDrumElements; ++v)
                if ((slotMutes[(size_t) slot].load() & (1u << v)) != 0)
                    pattern->hits.erase (toElement (v));
    }
    return patterns;
}

std::optional<GroovePattern> KarvoGrovenProcessor::buildSongPattern (const song::Song& song, std::string& error) const
{
    const auto patterns = currentSlotPatterns (true);
    return song::assemble (song, [&patterns] (int slot) { return patterns[(size_t) slot] ? &*patterns[(size_t) slot] : nullptr; }, error);
}

void KarvoGrovenProcessor::refreshSongPattern()
{
    const juce::ScopedLock lock (stateLock);
    if (! songMode.load() || songRefreshHeld)
        return;

    const auto patterns = currentSlotPatterns (false);
    const auto patternOf = [&patterns] (int slot) { return patterns[(size_t) slot] ? &*patterns[(size_t) slot] : nullptr; };
    std::string why = "no song yet: write one under Export to, Song";
    auto pattern = songParts.parts.empty() ? std::nullopt : song::assemble (songParts, patternOf, why);
    const auto starts = song::partStarts (songParts, patternOf);
    songProblem = pattern ? juce::String() : juce::String::fromUTF8 (why.c_str());

    const juce::SpinLock::ScopedLockType patternsLock (patternLock);
    // A song that cannot play keeps the last one for the audio thread, which leaves it on the bar line.
    songPatternReady = pattern.has_value();
    if (! pattern)
        return;
    std::swap (songPattern, *pattern);   // the old one is freed after the lock
    songPatternGeneration = ++patternGeneration;
    songNumParts = (int) songParts.parts.size();
    for (int part = 0; part < songNumParts; ++part)
    {
        songBarStarts[(size_t) part] = starts[(size_t) part];
        songPartSlots[(size_t) part] = songParts.parts[(size_t) part].slot;
    }
    songBarStarts[(size_t) songNumParts] = starts.back();
}

int KarvoGrovenProcessor::songSlotAtBar (int bar) const noexcept
{
    const auto* end = songBarStarts.data() + songNumParts;
    const auto part = (int) (std::upper_bound (songBarStarts.data(), end, bar) - songBarStarts.data()) - 1;
    return songNumParts > 0 ? songPartSlots[(size_t) juce::jlimit (0, songNumParts - 1, part)] : 0;
}

void KarvoGrovenProcessor::setSongMode (bool on)
{
    if (songMode.exchange (on) == on)
        return;
    if (on)
        refreshSongPattern();
    markStateChanged();
}

juce::String KarvoGrovenProcessor::getSongProblem() const
{
    const juce::ScopedLock lock (stateLock);
    return songMode.load() ? songProblem : juce::String();
}

std::optional<KarvoGrovenProcessor::SongPlace> KarvoGrovenProcessor::getSongPlace() const
{
    const juce::ScopedLock lock (stateLock);
    if (! songMode.load())
        return std::nullopt;
    song::Song parts = songParts;
    std::vector<int> starts;
    {
        const juce::SpinLock::ScopedLockType patternsLock (patternLock);
        if (! songPatternReady)
            return std::nullopt;
        starts.assign (songBarStarts.begin(), songBarStarts.begin() + songNumParts + 1);
    }
    const auto place = song::locate (parts, starts, (int64_t) std::floor (transportPosition.load() / 4.0));
    if (! place)
        return std::nullopt;
    return SongPlace { place->part, parts.parts[(size_t) place->part].slot, place->pass, place->passes };
}

void KarvoGrovenProcessor::setSong (const song::Song& newSong)
{
    {
        const juce::ScopedLock lock (stateLock);
        if (songParts == newSong)
            return;
        songParts = newSong;
    }
    refreshSongPattern();
    markStateChanged();
}

song::Song KarvoGrovenProcessor::getSong() const
{
    const juce::ScopedLock lock (stateLock);
    return songParts;
}

std::optional<std::pair<GroovePattern, RenderSettings>> KarvoGrovenProcessor::songForExport (juce::String& error) const
{
    const juce::ScopedLock lock (stateLock);
    if (songParts.parts.empty())
    {
        error = "no song yet: write one under Export to, Song";
        return std::nullopt;
    }
    std::string why;
    auto pattern = buildSongPattern (songParts, why);
    if (! pattern)
    {
        error = "the song cannot play: " + juce::String::fromUTF8 (why.c_str());
        return std::nullopt;
    }
    auto settings = currentRenderSettings();
    settings.muted.clear();
    return std::make_pair (std::move (*pattern), std::move (settings));
}

int KarvoGrovenProcessor::getQueuedSlot() const noexcept
{
    const int wanted = requestedSlot.load();
    return wanted != soundingSlotNow.load() ? wanted : -1;
}

void KarvoGrovenProcessor::selectSlot (int slot)
{
    if (slot < 0 || slot >= numSlots)
        return;
    if (auto* parameter = parameters.getParameter ("slot"))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) slot));
        parameter->endChangeGesture();
    }
    // The same slot asked for again (say, after a note chose another) still counts.
    requestedSlot = slot;
    triggerAsyncUpdate();
}

bool KarvoGrovenProcessor::slotHasContent (int slot) const
{
    const juce::ScopedLock lock (stateLock);
    return slot == activeSlot.load() || (slot >= 0 && slot < numSlots && slots[(size_t) slot].has_value());
}

std::optional<pattern_slots::Content> KarvoGrovenProcessor::getSlotContent (int slot) const
{
    const juce::ScopedLock lock (stateLock);
    if (slot == activeSlot.load())
        return captureActiveSlot();
    if (slot < 0 || slot >= numSlots)
        return std::nullopt;
    return slots[(size_t) slot];
}

void KarvoGrovenProcessor::copySlot (int slot)
{
    const juce::ScopedLock lock (stateLock);
    if (auto content = getSlotContent (slot))
        slotClipboard = std::move (content);
}

bool KarvoGrovenProcessor::canPasteSlot() const
{
    const juce::ScopedLock lock (stateLock);
    return slotClipboard.has_value();
}

void KarvoGrovenProcessor::pasteSlot (int slot)
{
    const juce::ScopedLock lock (stateLock);
    if (! slotClipboard || slot < 0 || slot >= numSlots)
        return;
    if (slot == activeSlot.load())
    {
        applySlotContent (*slotClipboard);
        recordUndoPoint();
    }
    else
    {
        slots[(size_t) slot] = slotClipboard;
        grooves[(size_t) slot] = GrooveModel();
        historyStarted[(size_t) slot] = false;
        buildSlotPattern (slot);
    }
    markStateChanged();
}

void KarvoGrovenProcessor::clearSlot (int slot)
{
    const juce::ScopedLock lock (stateLock);
    if (slot < 0 || slot >= numSlots || slot == activeSlot.load() || ! slots[(size_t) slot])
        return;
    slots[(size_t) slot].reset();
    grooves[(size_t) slot] = GrooveModel();
    historyStarted[(size_t) slot] = false;
    buildSlotPattern (slot);
    markStateChanged();
}

void KarvoGrovenProcessor::newVariationOfSlot (int slot)
{
    const juce::ScopedLock lock (stateLock);
    auto content = getSlotContent (slot);
    if (! content)
        return;

    const int oldSeed = content->groove.settings.seed;
    int seed = oldSeed;
    while (seed == oldSeed)
        seed = juce::Random::getSystemRandom().nextInt ({ 1, 1000000 });

    if (slot == activeSlot.load())
    {
        // As Regenerate with a new seed: the locked lanes keep theirs.
        if (auto* parameter = parameters.getParameter ("seed"))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) seed));
        return;
    }

    // The slot's own model draws it: unlocked lanes take the new hits and lose their edits.
    content->groove.settings.seed = seed;
    auto& model = grooves[(size_t) slot];
    model.setPatternEdits (content->groove.edits);
    model.regenerate (content->groove.settings, false);
    content->groove.edits = model.patternEdits();
    slots[(size_t) slot] = std::move (content);
    buildSlotPattern (slot);
    markStateChanged();
}

//==============================================================================
void KarvoGrovenProcessor::landPendingSlotSwitch()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || ! slotSwitchNeedsFollowing())
        return;
    // While the groove plays, the switch waits for its bar line whoever follows it: the state
    // saves it as asked, and waiting for the message thread would only hold up the host.
    if (isPlayingNow() && ! songSoundingNow.load())
        return;
    if (messageManager->isThisTheMessageThread())
    {
        followPendingChanges();
        return;
    }
    // On the message thread, where a wrapper tells the host of the parameters the switch writes
    // at once; from any other thread it would tell the host only with the next block.
    auto done = std::make_shared<juce::WaitableEvent>();
    const bool posted = juce::MessageManager::callAsync ([relay = updateRelay, done]
    {
        {
            const std::lock_guard<std::mutex> guard (relay->mutex);
            if (relay->owner != nullptr)
                relay->owner->followPendingChanges();
        }
        done->signal();
    });
    if (posted)
        done->wait (slotSwitchWaitMs);
}

void KarvoGrovenProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    // A slot the host asked for just before saving, whose switch the message thread has not made
    // yet: one that can land now does so first (before the lock, which the message thread takes),
    // so that the state holds the groove that plays next and nothing changes under the host once
    // it has saved.
    landPendingSlotSwitch();

    const juce::ScopedLock lock (stateLock);
    auto state = parameters.copyState();

    if (! state.isValid())
        return;

    juce::ValueTree variations (variationsType), morph (morphType), mutes (mutesType), samples (userSamplesType), mix (mixType);
    for (int i = 0; i < numDrumElements; ++i)
    {
        if (const auto voiceMix = kitEngine.getVoiceMix (toElement (i)); voiceMix != VoiceMix {})
            mix.setProperty (state_codec::voiceKey (i), juce::String (state_codec::exactNumber (voiceMix.levelDb) + " " + state_codec::exactNumber (voiceMix.pan)), nullptr);
        variations.setProperty (state_codec::voiceKey (i), kitEngine.getVariation (toElement (i)), nullptr);
        mutes.setProperty (state_codec::voiceKey (i), isMuted (toElement (i)) ? 1 : 0, nullptr);
        if (userSamplePaths[(size_t) i].isNotEmpty())
            samples.setProperty (state_codec::voiceKey (i), userSamplePaths[(size_t) i], nullptr);
    }
    morph.setProperty ("active", morphActive.load() ? 1 : 0, nullptr);
    // By name, so that a corner survives a change in the order of the genres.
    for (size_t i = 0; i < morphCorners.size(); ++i)
        morph.setProperty ("corner" + juce::String ((int) i), juce::String (genreNames()[(size_t) juce::jlimit (0, (int) genreNames().size() - 1, morphCorners[i].load())]), nullptr);
    juce::ValueTree notes (noteMapType);
    for (int i = 0; i < numDrumElements; ++i)
        notes.setProperty (state_codec::voiceKey (i), midiNotes[(size_t) i].load(), nullptr);
    juce::ValueTree routing (outputsType);
    for (int i = 0; i < numDrumElements; ++i)
        if (const int bus = outputBuses[(size_t) i].load(); bus != outputs::main)
            routing.setProperty (state_codec::voiceKey (i), bus, nullptr);
    juce::ValueTree exports (exportsType);
    if (exportFolder.isNotEmpty())
        exports.setProperty ("folder", exportFolder, nullptr);
    juce::ValueTree playback (playbackType);
    playback.setProperty ("switch", switchAtOnce.load() ? "once" : "bar", nullptr);
    juce::ValueTree slotTree (slotsType);
    slotTree.setProperty ("active", activeSlot.load(), nullptr);
    // One still waiting for its bar line, or for a message thread that did not answer, is asked
    // for again by the restore.
    if (const int requested = juce::jlimit (0, numSlots - 1, requestedSlot.load()); requested != activeSlot.load())
        slotTree.setProperty ("requested", requested, nullptr);
    slotTree.setProperty ("switch", slotSwitchAtEnd.load() ? "end" : "bar", nullptr);
    slotTree.setProperty ("channel", slotMidiChannel.load(), nullptr);
    slotTree.setProperty ("note", slotMidiFirstNote.load(), nullptr);
    if (! songParts.parts.empty())
        slotTree.setProperty ("song", juce::String (song::toText (songParts)), nullptr);
    if (songParts.fills)
        slotTree.setProperty ("songFills", 1, nullptr);
    if (songMode.load())
        slotTree.setProperty ("songMode", 1, nullptr);
    for (int slot = 0; slot < numSlots; ++slot)
        if (slot != activeSlot.load() && slots[(size_t) slot])
            slotTree.appendChild (pattern_slots::save (slot, *slots[(size_t) slot]), nullptr);
    juce::ValueTree chosenKit (kitChoiceType);
    if (kitChoice.isNotEmpty())
        chosenKit.setProperty ("name", kitChoice, nullptr);
    morph.setProperty ("x", state_codec::plainNumber (morphX.load()), nullptr);
    morph.setProperty ("y", state_codec::plainNumber (morphY.load()), nullptr);

    // Older builds read only the parameters and the variations, which stay last.
    for (const auto& type : { morphType, mutesType, userSamplesType, mixType, kitChoiceType, noteMapType, outputsType, exportsType, playbackType,
                              slotsType, editsType, variationsType })
        state.removeChild (state.getChildWithName (type), nullptr);
    for (auto& child : { morph, mutes, samples, mix, chosenKit, notes, routing, exports, playback, slotTree, state_codec::saveEdits (groove().patternEdits()),
                         variations })
        state.appendChild (child, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destination);
}

std::unique_ptr<juce::XmlElement> KarvoGrovenProcessor::decodeState (const void* data, int sizeInBytes)
{
    return state_codec::decode (data, sizeInBytes);
}

void KarvoGrovenProcessor::restoreExtras (const juce::ValueTree& state)
{
    // The slots first: the active one is the state's own groove, which everything below fills. A
    // state from before the slots holds one groove, and it goes to slot A.
    {
        const auto slotTree = state.getChildWithName (slotsType);
        const int active = state_codec::readInt (slotTree.getProperty ("active", 0), 0, numSlots - 1, 0);
        const int requested = state_codec::readInt (slotTree.getProperty ("requested", active), 0, numSlots - 1, active);
        // A state without mutes leaves them as they are (below, the state's own replace them).
        const uint32_t keptMutes = slotMutes[(size_t) activeSlot.load()].load();
        for (int slot = 0; slot < numSlots; ++slot)
        {
            slots[(size_t) slot].reset();
            slotMutes[(size_t) slot] = slot == active ? keptMutes : 0u;
            if (slot != active)
            {
                grooves[(size_t) slot] = GrooveModel();
                historyStarted[(size_t) slot] = false;
            }
        }
        for (const auto& child : slotTree)
            if (auto read = pattern_slots::read (child); read && read->first != active)
                slots[(size_t) read->first] = std::move (read->second);
        slotSwitchAtEnd = slotTree.getProperty ("switch").toString() == "end";
        const pattern_slots::MidiMap defaultMap;
        slotMidiChannel = state_codec::readInt (slotTree.getProperty ("channel", defaultMap.channel), 0, 16, defaultMap.channel);
        slotMidiFirstNote = state_codec::readInt (slotTree.getProperty ("note", defaultMap.firstNote), 0, 127 - (numSlots - 1), defaultMap.firstNote);
        std::string songError;
        songParts = song::parse (slotTree.getProperty ("song").toString().toStdString(), songError).value_or (song::Song {});
        songParts.fills = state_codec::readInt (slotTree.getProperty ("songFills", 0), 0, 1, 0) != 0;
        songMode = state_codec::readInt (slotTree.getProperty ("songMode", 0), 0, 1, 0) != 0;

        activeSlot = active;
        if (auto* parameter = parameters.getParameter ("slot"))
        {
            const juce::ScopedValueSetter<const KarvoGrovenProcessor*> restoring (restoringOnThisThread, this);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) requested));
        }
        // What sounds until the restored groove lands (at once) is the last groove published.
        const juce::SpinLock::ScopedLockType patterns (patternLock);
        requestedSlot = requested;
        soundingGrooveSlot = active;
        soundingFromSlotPattern = false;
        soundingSlotNow = active;
        slotPatternReady = {};
    }

    // Each part restores only when the state has it: older states leave them as they are.
    if (const auto variations = state.getChildWithName (variationsType); variations.isValid())
        for (int i = 0; i < numDrumElements; ++i)
            kitEngine.setVariation (toElement (i), state_codec::readInt (variations.getProperty (state_codec::voiceKey (i), 0), -1, KitEngine::maxVariations, 0));

    if (const auto mutes = state.getChildWithName (mutesType); mutes.isValid())
        for (int i = 0; i < numDrumElements; ++i)
            setMuted (toElement (i), state_codec::readInt (mutes.getProperty (state_codec::voiceKey (i), 0), 0, 1, 0) != 0);

    if (const auto morph = state.getChildWithName (morphType); morph.isValid())
    {
        morphX = (float) juce::jlimit (0.0, 1.0, state_codec::parseNumber (morph.getProperty ("x").toString()).value_or (0.5));
        morphY = (float) juce::jlimit (0.0, 1.0, state_codec::parseNumber (morph.getProperty ("y").toString()).value_or (0.5));
        morphActive = state_codec::readInt (morph.getProperty ("active", 0), 0, 1, 0) != 0;
        // States from before the corners could be chosen, and names no genre has, keep the default.
        const auto& names = genreNames();
        for (size_t i = 0; i < morphCorners.size(); ++i)
        {
            const auto name = morph.getProperty ("corner" + juce::String ((int) i)).toString().toStdString();
            const auto found = std::find (names.begin(), names.end(), name);
            morphCorners[i] = found != names.end() ? (int) (found - names.begin()) : defaultMorphCorners[i];
        }
    }

    // The mix and the edits belong to the state that brings them: one without them has none.
    const auto mix = state.getChildWithName (mixType);
    for (int i = 0; i < numDrumElements; ++i)
    {
        VoiceMix voiceMix;
        if (const auto numbers = state_codec::readRecord (mix.getProperty (state_codec::voiceKey (i)).toString().toStdString()); numbers && numbers->size() == 2)
            voiceMix = VoiceMix::clamped ((float) (*numbers)[0], (float) (*numbers)[1]);
        kitEngine.setVoiceMix (toElement (i), voiceMix);
    }
    groove().setPatternEdits (state_codec::readEdits (state.getChildWithName (editsType)));
    // A state from before the note map brings the default one.
    const auto notes = state.getChildWithName (noteMapType);
    const NoteMap defaultNotes;
    for (int i = 0; i < numDrumElements; ++i)
        midiNotes[(size_t) i] = state_codec::readInt (notes.getProperty (state_codec::voiceKey (i), defaultNotes.notes[(size_t) i]), 0, 127, defaultNotes.notes[(size_t) i]);

    // A state from before the group buses plays every voice on the main output.
    const auto routing = state.getChildWithName (outputsType);
    for (int i = 0; i < numDrumElements; ++i)
        outputBuses[(size_t) i] = state_codec::readInt (routing.getProperty (state_codec::voiceKey (i), outputs::main), 0, outputs::numBuses - 1, outputs::main);

    exportFolder = state.getChildWithName (exportsType).getProperty ("folder").toString();

    // Changes land on the next bar unless the state says at once.
    switchAtOnce = state.getChildWithName (playbackType).getProperty ("switch").toString() == "once";

    // A state from before the kit could be chosen plays the genre's, as it did then.
    kitChoice = state.getChildWithName (kitChoiceType).getProperty ("name").toString();

    if (const auto samples = state.getChildWithName (userSamplesType); samples.isValid())
    {
        juce::StringArray missing;
        for (int i = 0; i < numDrumElements; ++i)
        {
            const auto voice = toElement (i);
            const auto path = samples.getProperty (state_codec::voiceKey (i)).toString();

            if (path.isEmpty())
            {
                clearUserSample (voice);
                continue;
            }

            // A sample that cannot be found now keeps its place in the project, so that saving
            // again does not lose it; the kit's sample plays meanwhile.
            const bool loaded = juce::File::isAbsolutePath (path) && loadUserSample (voice, juce::File (path));
            if (! loaded)
            {
                clearUserSample (voice);
                userSamplePaths[(size_t) i] = path;
                missing.add (juce::String (elementName (voice)) + " (" + path + ")");
            }
        }
        missingUserSamples = missing;
    }
    else
    {
        missingUserSamples.clear();
    }

    ++restoreCount;
}

void KarvoGrovenProcessor::clearUserSample (DrumElement voice)
{
    const juce::ScopedLock lock (stateLock);
    if (toIndex (voice) < 0 || toIndex (voice) >= numDrumElements)
        return;
    if (kitEngine.hasUserSample (voice))
        kitEngine.setUserSample (voice, {}, 0.0);
    userSamplePaths[(size_t) toIndex (voice)].clear();
}

void KarvoGrovenProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data != nullptr && sizeInBytes > 0)
    {
        if (auto xml = decodeState (data, sizeInBytes); xml != nullptr && xml->getTagName().equalsIgnoreCase (stateType.toString()))
        {
            // The framework's own number reading overflows on absurd exponents: every value
            // reaches it as a plain number already checked here, or not at all.
            // The parameter tree takes any child with a matching id as a parameter's, whatever
            // its tag, so every child's value is checked.
            for (auto* child = xml->getFirstChildElement(); child != nullptr;)
            {
                auto* next = child->getNextElement();
                if (child->hasAttribute ("value"))
                {
                    if (const auto value = state_codec::parseNumber (child->getStringAttribute ("value")))
                        child->setAttribute ("value", state_codec::plainNumber (*value));
                    else
                        xml->removeChildElement (child, true);
                }
                child = next;
            }

            // A state saved before "vary" existed plays the recipe as it did then.
            if (xml->getChildByAttribute ("id", "vary") == nullptr)
            {
                auto* vary = xml->createNewChildElement ("PARAM");
                vary->setAttribute ("id", "vary");
                vary->setAttribute ("value", "0");
            }

            // The extras are read from a tree of their own: the parameter tree is the framework's,
            // which its timer writes on the message thread.
            const auto restored = juce::ValueTree::fromXml (*xml);
            const juce::ScopedLock lock (stateLock);
            {
                const juce::ScopedValueSetter<const KarvoGrovenProcessor*> restoring (restoringOnThisThread, this);
                parameters.replaceState (restored.createCopy());
            }
            songRefreshHeld = true;
            restoreExtras (restored);
            regenerateKeepingEdits (true);
            if (auto& started = historyStarted[(size_t) activeSlot.load()]; ! started)
            {
                groove().startHistory (takeSnapshot());
                started = true;
            }
            else
            {
                recordUndoPoint();
            }
            for (int slot = 0; slot < numSlots; ++slot)
                buildSlotPattern (slot, false);
            planAllNotes (copyCurrentPattern());
            songRefreshHeld = false;
            refreshSongPattern();
            // A switch that was waiting when the state was saved is asked for again: at once
            // while nothing plays, else on its bar line.
            if (slotSwitchNeedsFollowing())
            {
                followSlotSwitch();
                triggerAsyncUpdate();
            }
            return;
        }
    }

    // Even rejected bytes end with a fresh pattern from the current parameters.
    regenerate();
}
