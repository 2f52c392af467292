#pragma once

#include "GrooveTypes.h"
#include "KitSample.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// A voice's place in the mix: its level in dB (silent at or below minimumLevelDb) and its pan,
// -1 (left) .. +1 (right). Centre leaves both channels at the level, so the default changes nothing.
struct VoiceMix
{
    static constexpr float minimumLevelDb = -60.0f;
    static constexpr float maximumLevelDb = 6.0f;

    float levelDb = 0.0f;
    float pan = 0.0f;

    bool operator== (const VoiceMix&) const = default;

    float levelGain() const noexcept;
    // The channel gains, level included: the far side falls along a quarter sine, the near side stays.
    float leftGain() const noexcept;
    float rightGain() const noexcept;
    static VoiceMix clamped (float levelDb, float pan) noexcept;
};

// The sample player: decoded kits, the per-voice choice of sample, a fixed pool of 32 voices, and
// the tone and pitch that shape voices as they start. Everything the audio thread calls is
// allocation-free and lock-free.
class KitEngine
{
public:
    static constexpr int numVoices = 32;
    // Beyond the 32 sounding voices, room for the short fades of stolen ones.
    static constexpr int numFadeSlots = 8;
    static constexpr int numSlots = numVoices + numFadeSlots;
    static constexpr int maxVariations = 5;
    static constexpr int numToneScales = 4;

    // A live engine makes the band-limited interpolator's table here, so that the audio thread
    // never does; an offline one leaves it to the first voice that changes speed, if any does.
    enum class Use { live, offline };
    explicit KitEngine (Use use = Use::live);
    ~KitEngine();

    //==============================================================================
    // Reads the kit folders under the library root and decodes the selected kit; replaces the
    // loaded kits. Must not run while another thread renders this engine. Returns the number of
    // sample files the library holds. A library whose files are unchanged since the last load in
    // this process is shared, with the kits it already decoded.
    int loadLibrary (const juce::File& libraryRoot);

    struct DecodedLibrary;
    // Plays an already read library; returns its sample count. The selected kit is decoded at
    // once unless the caller selects one itself before anything plays (offline renders).
    int useLibrary (std::shared_ptr<const DecodedLibrary> decoded, bool decodeSelectedKit = true);

    static KitSample::Ptr loadKitSample (juce::AudioFormatManager& formats, const juce::File& file);

    // False for a file whose header asks for more decoded audio than any sample needs, or than a
    // file of its size can plausibly hold.
    static bool canDecode (juce::int64 frames, unsigned channels, juce::int64 fileBytes) noexcept;
    // For a sample cut to a fixed length (a user sample): the cut bounds the memory, so only the
    // header's rate and channels must be plausible, whatever the file's size.
    static bool canDecodeCut (juce::int64 frames, unsigned channels, double rate) noexcept;

    // The sound folder of a voice ("" for the fourteen that share "Perc") and its sample slot.
    static const char* kitFolderName (DrumElement e) noexcept;
    static int sampleSlotFor (DrumElement e) noexcept;
    // The folder a kit may hold for the voice alone, named as the grid shows it ("Low Tom"); a
    // voice without one in the selected kit plays its shared folder as above.
    static const char* voiceFolderName (DrumElement e) noexcept;
    // True while the voice plays a folder of its own rather than the shared "Perc".
    bool playsOwnFolder (DrumElement e) const noexcept;

    // The library this engine plays (message thread).
    std::shared_ptr<const DecodedLibrary> getLibrary() const noexcept { return library; }

    const juce::StringArray& kitNames() const noexcept;
    int indexOfKit (const juce::String& name) const;
    // Decodes the kit first when it is new to this library; never on the audio thread.
    void selectKit (int index);
    int getSelectedKit() const noexcept { return selectedKit.load(); }

    int variationCount (DrumElement e) const noexcept;
    int getVariation (DrumElement e) const noexcept;
    void setVariation (DrumElement e, int variation) noexcept;

    // What a voice plays now: the user override, else the selected kit's chosen variation. With a
    // sound other than currentSound: that variation of the kit (0 and up), or the preview.
    static constexpr int currentSound = -1, previewSound = -2;
    KitSample::Ptr sampleFor (DrumElement e, int sound = currentSound) const noexcept;

    // A sound to hear before it is chosen (a file in a dialog): kept apart from every voice's own,
    // replaced by the next, freed as replaced user samples are. An empty buffer removes it.
    void setPreviewSample (const juce::AudioBuffer<float>& buffer, double rate);

    // Installs a copy of the buffer as the voice's override; an empty buffer removes it. The
    // replaced sample is kept until no voice plays it and is freed on this (message) thread.
    void setUserSample (DrumElement e, const juce::AudioBuffer<float>& buffer, double rate);
    bool hasUserSample (DrumElement e) const noexcept;
    // The installed override (message thread), and the same decoded sample given to another
    // engine, as an offline render of what plays does.
    KitSample::Ptr getUserSample (DrumElement e) const noexcept;
    void shareUserSample (DrumElement e, KitSample::Ptr sample);

    // Frees replaced user samples, and kits this engine has stopped playing, once nothing plays
    // them any more. Message thread only.
    void releaseUnusedUserSamples();
    // How long a kit no engine plays stays decoded (a test shortens it).
    juce::uint32 idleKitMilliseconds = DecodedLibrary::defaultIdleMilliseconds;
    int pendingReleaseCount() const noexcept { return (int) (retiredUserSamples.size() + retiredBanks.size()); }
    // The transposed versions the plan holds (each planned note's, per sample it may play).
    int transposedVersionCount() const noexcept { return (int) heldVersions.size(); }

    // Level and pan of every voice of an element; sounding voices glide to a change within a block.
    void setVoiceMix (DrumElement e, VoiceMix mix) noexcept;
    VoiceMix getVoiceMix (DrumElement e) const noexcept;

    //==============================================================================
    // Also brings the samples that can play to this rate; never on the audio thread.
    void setSampleRate (double rate);
    double getSampleRate() const noexcept { return sampleRate; }
    void stopAllVoices() noexcept;
    // Starts a voice of the element; sound as for sampleFor.
    void trigger (DrumElement e, int note, float velocity, int sound = currentSound) noexcept;
    // Adds the voices to the first two channels (a mono output gets both sides). With stems, each
    // element's own signal, before its level, pan and the soft clip, is also added to
    // stems[element] (null: not wanted) from firstFrame on. With elementChannels, each element's
    // voices go to the channel pair starting at elementChannels[element] instead, each pair
    // through an output stage of its own.
    void renderVoices (juce::AudioBuffer<float>& output, int firstFrame, int numFrames, float* const* stems = nullptr,
                       const int* elementChannels = nullptr) noexcept;
    int activeVoiceCount() const noexcept;

    // Every voice's envelope is the same chain of products from 1, so it can be worked out once:
    // voices at their sample's own rate and pitch then render many frames at a time, with the same
    // bits as frame by frame. Covers the current rate, tone and the longest sample the selected
    // kit plays. Allocates, so offline renders only; without it every voice takes the plain loop.
    void prepareEnvelopeCurve();

    void setTone (int index) noexcept;
    int getTone() const noexcept { return toneIndex; }
    float getDecayScale() const noexcept { return decayScale; }
    void setPitch (float semitones) noexcept;
    float getPitch() const noexcept { return pitchSemitones; }

    // Tuned voices are transposed by (note - 60): toms, conga, cowbell, timbale, cuica, log drum.
    static bool isTunedVoice (DrumElement e) noexcept;

    // The notes the tuned voices will play, at the kit's pitch: their samples are transposed ahead,
    // off the audio thread, as they are brought to the session's rate, so those voices read them
    // frame by frame. Kept for later changes of kit, rate or user sample. Any other note or pitch
    // still plays, through the band-limited interpolator. Never on the audio thread.
    void planNotes (const GroovePattern& pattern, float kitPitch);
    float getPlannedPitch() const noexcept { return plannedPitch; }

    struct VoiceState
    {
        bool active;
        float envelope, decay, velocity;
        int serial;
        double position, increment;
        const KitSample* sample;
        bool fading;
    };
    VoiceState getVoiceState (int index) const noexcept;

    // Bracket every audio block: a replaced user sample is freed only once no block that could
    // still read the old one is running.
    void beginRenderPass() noexcept { renderPassActive.store (true); }
    void markRenderPassFinished() noexcept
    {
        renderPasses.fetch_add (1);
        renderPassActive.store (false);
    }

private:
    struct KitVoice
    {
        bool active = false;
        float envelope = 0.0f;
        float decay = 1.0f;
        float velocity = 0.0f;
        int serial = 0;
        KitSample::Ptr sample;
        const KitSample* source = nullptr;   // what it reads: the sample, or its version at the session's rate
        KitSample::Ptr transposed;   // the planned note's version it reads, held while it plays
        double position = 0.0;
        double increment = 1.0;
        int sincKernel = 0;   // when it changes speed, the band-limited read's kernel
        int age = 0;   // frames rendered since the trigger
        DrumElement element = DrumElement::Kick;
        int fadeLeft = 0;     // frames left of a fade-out; 0 when not fading
        int fadeLength = 1;
        float gainLeft = 1.0f, gainRight = 1.0f;   // the mix gains it plays at now
    };

public:
    // Up to five variations for each of the twenty sample slots of one kit.
    using KitBank = std::array<std::array<KitSample::Ptr, maxVariations>, numDrumElements>;

    // Every kit of one library, shared between engines. The folders are read at once; a kit is
    // decoded when it is first selected and lives while an engine plays it (or a render holds
    // it) and a while after, so a session holds the kits it plays, not all twelve. A decoded kit
    // never changes.
    struct DecodedLibrary
    {
        using KitFiles = std::array<std::vector<juce::File>, numDrumElements>;

        juce::StringArray names;
        std::vector<KitFiles> files;   // per kit and slot, the candidates in name order
        int sampleCount = 0;           // sample files found, at most five a folder

        DecodedLibrary() = default;
        explicit DecodedLibrary (size_t kits);

        // The kit's samples, decoded when no one holds them yet. Message thread or an offline
        // render's thread; never the audio thread.
        std::shared_ptr<const KitBank> decodeKit (int index) const;
        // The kit's samples while someone holds them, else null. Not for the audio thread.
        std::shared_ptr<const KitBank> decodedKit (int index) const;
        int decodedKitCount() const;

        // Lets go of the kits that no engine or render holds, but the one left last until it has
        // been idle for idleMilliseconds: going back to it costs nothing, and is then freed.
        void releaseIdleKits (juce::uint32 idleMilliseconds) const;
        static constexpr juce::uint32 defaultIdleMilliseconds = 20000;

    private:
        friend class KitEngine;
        mutable std::mutex decodeLock;
        mutable std::vector<std::weak_ptr<const KitBank>> banks;
        mutable std::vector<std::shared_ptr<const KitBank>> kept;
        mutable std::vector<juce::uint32> lastUsed;
        // A render's own library keeps its one kit for as long as it lives.
        std::shared_ptr<const KitBank> pinned;
    };

    // Reads the library's folders (shared in this process while its files are unchanged).
    static std::shared_ptr<const DecodedLibrary> decodeLibrary (const juce::File& libraryRoot);

    // One kit, decoded only as far as a render of one pattern plays it, without reading the rest
    // of the library: the first kit named in candidates that holds samples (names compared
    // ignoring case), else the library's first kit. Of that kit, each voice's samples up to
    // places[voice] (its choice plus one; 0 for a voice that does not play), in name order, and
    // the folder it falls back to when its own has none that decode. A kit whose voices that play
    // have nothing to decode still gets its first sample that decodes, so that whether it plays
    // anything reads as it does for the whole library. Not shared with other engines.
    static std::shared_ptr<const DecodedLibrary> decodeKitFor (const juce::File& libraryRoot, const juce::StringArray& candidates,
                                                              const std::array<int, numDrumElements>& places);

    // The variations a voice plays from a kit's bank.
    static const KitBank::value_type& placesFor (const KitBank& bank, DrumElement e) noexcept;

    // Drops the process's shared decoded library, so the next load decodes from disk again.
    static void forgetDecodedLibrary();

private:

    struct RetiredSample
    {
        KitSample::Ptr sample;
        uint64_t retiredAtPass;
        bool noPassRunning;   // no block was running at the swap, so none can hold the old pointer
    };

    void endVoice (KitVoice& voice) noexcept;
    void fadeOut (KitVoice& voice) noexcept;
    // A free slot for a new voice, stealing the oldest when 32 sound; -1 when none may be taken.
    int chooseVoice() noexcept;
    float voiceDecay() const noexcept;
    // Brings every sample the selected kit and the overrides hold to the session's rate, and the
    // planned tuned notes' samples to their transpositions, so those voices read them frame by frame.
    void prepareSessionRate (const KitBank* bank);
    // The rate whose version of a sample, read frame by frame, sounds `semitones` higher.
    static double transposedRate (double sessionRate, double semitones) noexcept;
    // The selected kit's samples, or nullptr when there are none.
    const KitBank* selectedBank() const noexcept;
    // One chunk of voices (those of `only`, else all) through an output stage, added to the
    // channel pair from `channel` at frame `at`.
    void mixChunkInto (juce::AudioBuffer<float>& output, int channel, int at, int frames, float* const* stems,
                       const uint8_t* only, int onlyCount) noexcept;
    // A voice's next frames written (or added) into out; returns how many (fewer when it ended).
    template <bool accumulate>
    int renderVoice (KitVoice& voice, float* out, int frames) noexcept;
    // The same along the envelope curve; -1 when the voice cannot take it.
    template <bool accumulate>
    int renderAlongCurve (KitVoice& voice, float* out, int frames) noexcept;

    double sampleRate = 44100.0;
    std::array<KitVoice, numSlots> voices;
    int serialCounter = 0;

    std::shared_ptr<const DecodedLibrary> library;
    std::atomic<int> selectedKit { 0 };
    // The kit that plays: held here, read by the audio thread through the pointer. A kit left is
    // kept until no block and no voice can still use it, like a replaced user sample.
    std::shared_ptr<const KitBank> heldBank;
    std::atomic<const KitBank*> playingBank { nullptr };
    // What the audio thread may still read, from the pass it was swapped out in.
    template <typename Item>
    struct Retired
    {
        std::shared_ptr<const Item> item;
        uint64_t retiredAtPass;
        bool noPassRunning;
    };
    std::vector<Retired<KitBank>> retiredBanks;
    void playBank (std::shared_ptr<const KitBank> bank);
    std::array<std::atomic<int>, numDrumElements> variations {};

    // The tuned voices' samples transposed for the planned notes. Each player makes its own (the
    // library's samples are shared by every instance, each at a pitch of its own) and lets go of
    // those no plan uses any more, as of a replaced user sample. The audio thread finds them in
    // one table, sorted by sample and rate.
    struct TransposedVersion
    {
        const KitSample* original;
        double rate;
        KitSample* version;
    };
    using VersionTable = std::vector<TransposedVersion>;
    std::vector<KitSample::Ptr> heldVersions;   // what the table points to
    std::shared_ptr<const VersionTable> heldVersionTable;
    std::atomic<const VersionTable*> versionTable { nullptr };
    std::vector<Retired<VersionTable>> retiredTables;
    static KitSample* findVersion (const VersionTable& table, const KitSample* original, double rate) noexcept;

    // The audio thread reads a raw pointer and takes a reference; the message thread owns one
    // reference to every installed or replaced sample, so a read never meets a freed one.
    std::array<std::atomic<KitSample*>, numDrumElements> userSampleSlots {};
    std::array<KitSample::Ptr, numDrumElements> installedUserSamples;
    std::vector<RetiredSample> retiredUserSamples;
    std::atomic<KitSample*> previewSlot { nullptr };
    KitSample::Ptr installedPreview;
    void retire (KitSample::Ptr sample);
    std::atomic<uint64_t> renderPasses { 0 };
    std::atomic<bool> renderPassActive { false };

    // Per element: the mix as set, and the gains it makes, for the audio thread.
    std::array<std::atomic<float>, numDrumElements> mixLevels {}, mixPans {};
    std::array<std::atomic<float>, numDrumElements> mixLeftGains {}, mixRightGains {};

    // What planNotes was told (message thread): each tuned voice's notes, and the kit's pitch.
    std::array<std::vector<int>, numDrumElements> plannedNotes;
    float plannedPitch = 0.0f;

    int toneIndex = 0;
    float decayScale = 1.0f;
    float pitchSemitones = 0.0f;

    // envelopeCurve[k] is a voice's envelope after k frames; it ends at the first value below
    // silence or at the longest sample.
    std::vector<float> envelopeCurve;
    float envelopeCurveDecay = 0.0f;
    bool envelopeCurveReachesSilence = false;

    JUCE_DECLARE_NON_COPYABLE (KitEngine)
};
