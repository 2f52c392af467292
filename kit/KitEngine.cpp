#include "KitEngine.h"

#include "BandLimited.h"
#include "SoftClip.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

namespace
{
constexpr int numSoundFolders = 6;
constexpr int percSlot = 18;
constexpr double fallbackSampleRate = 48000.0;
constexpr double defaultEngineRate = 44100.0;
constexpr double decaySeconds = 4.0;
constexpr float silenceLevel = 0.0008f;
// A stolen or choked voice fades out over this long instead of stopping with a click.
constexpr double fadeSeconds = 0.003;
constexpr float minimumVelocity = 0.05f;
constexpr float maximumPitch = 24.0f;
constexpr float toneDecayScales[KitEngine::numToneScales] { 1.0f, 0.7f, 1.45f, 0.9f };
// Voices are mixed into this many frames at a time on the stack.
constexpr int mixChunk = 256;

// A voice's frame added into a mix, or written where it is mixed later.
template <bool accumulate>
inline void store (float& to, float value) noexcept
{
    if constexpr (accumulate)
        to += value;
    else
        to = value;
}

// 256 MB of decoded floats: far beyond any drum sample, well below what a header could claim.
constexpr juce::int64 maxDecodedFloats = (juce::int64) 1 << 26;
// Headers are trusted only this far beyond what the file's bytes can hold (compressed formats
// decode to more than their size); small files always get a million floats.
constexpr juce::int64 maxFloatsPerFileByte = 16;
constexpr juce::int64 smallFileFloats = (juce::int64) 1 << 20;
constexpr unsigned maxChannels = 64;
// Sample files up to this size are read whole before they are decoded.
constexpr juce::int64 wholeReadBytes = (juce::int64) 16 << 20;
constexpr double maximumSampleRate = 768000.0;

bool isVoice (DrumElement e) noexcept
{
    return toIndex (e) >= 0 && toIndex (e) < numDrumElements;
}

bool fitsInMemory (juce::int64 frames, unsigned channels, juce::int64 fileBytes) noexcept
{
    const auto allowed = juce::jmin (maxDecodedFloats, juce::jmax (smallFileFloats, fileBytes * maxFloatsPerFileByte));
    return frames > 0 && channels <= maxChannels && frames <= allowed && frames * (juce::int64) juce::jmax (1u, channels) <= allowed;
}

juce::Array<juce::File> sortedChildren (const juce::File& folder, int whatToFind, const juce::String& pattern)
{
    auto children = folder.findChildFiles (whatToFind, false, pattern);
    std::sort (children.begin(), children.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });
    return children;
}
} // namespace

KitEngine::KitEngine (Use use)
{
    if (use == Use::live)
        bandlimited::SincInterpolator::get();

    for (int e = 0; e < numDrumElements; ++e)
        setVoiceMix (toElement (e), {});
}

KitEngine::~KitEngine()
{
    for (auto& slot : userSampleSlots)
        slot.store (nullptr);
    previewSlot.store (nullptr);
}

//==============================================================================
const char* KitEngine::kitFolderName (DrumElement e) noexcept
{
    switch (e)
    {
        case DrumElement::Kick:       return "Kick";
        case DrumElement::Snare:      return "Snare";
        case DrumElement::Clap:       return "Clap";
        case DrumElement::Closed_Hat: return "Closed Hat";
        case DrumElement::Open_Hat:   return "Open Hat";
        case DrumElement::Perc_1:     return "Perc";
        default:                      return "";
    }
}

int KitEngine::sampleSlotFor (DrumElement e) noexcept
{
    return kitFolderName (e)[0] != '\0' ? toIndex (e) : percSlot;
}

const char* KitEngine::voiceFolderName (DrumElement e) noexcept
{
    switch (e)
    {
        case DrumElement::Rim:        return "Rim";
        case DrumElement::Low_Tom:    return "Low Tom";
        case DrumElement::Mid_Tom:    return "Mid Tom";
        case DrumElement::High_Tom:   return "High Tom";
        case DrumElement::Shaker:     return "Shaker";
        case DrumElement::Conga:      return "Conga";
        case DrumElement::Cowbell:    return "Cowbell";
        case DrumElement::Tambourine: return "Tambourine";
        case DrumElement::Timbale:    return "Timbale";
        case DrumElement::Cuica:      return "Cuica";
        case DrumElement::Crash:      return "Crash";
        case DrumElement::Ride:       return "Ride";
        case DrumElement::Log_Drum:   return "Log Drum";
        default:                      return kitFolderName (e);
    }
}

const KitEngine::KitBank::value_type& KitEngine::placesFor (const KitBank& bank, DrumElement e) noexcept
{
    // A voice's own folder when the kit has one, else the shared sound it falls back to.
    const auto& own = bank[(size_t) toIndex (e)];
    const bool hasOwn = std::any_of (own.begin(), own.end(), [] (const KitSample::Ptr& sample) { return sample != nullptr; });
    return hasOwn ? own : bank[(size_t) sampleSlotFor (e)];
}

bool KitEngine::playsOwnFolder (DrumElement e) const noexcept
{
    const auto* bank = selectedBank();
    if (! isVoice (e) || hasUserSample (e) || bank == nullptr || sampleSlotFor (e) == toIndex (e))
        return false;

    return &placesFor (*bank, e) == &(*bank)[(size_t) toIndex (e)];
}

bool KitEngine::isTunedVoice (DrumElement e) noexcept
{
    switch (e)
    {
        case DrumElement::Low_Tom:
        case DrumElement::Mid_Tom:
        case DrumElement::High_Tom:
        case DrumElement::Conga:
        case DrumElement::Cowbell:
        case DrumElement::Timbale:
        case DrumElement::Cuica:
        case DrumElement::Log_Drum:
            return true;
        default:
            return false;
    }
}

bool KitEngine::canDecode (juce::int64 frames, unsigned channels, juce::int64 fileBytes) noexcept
{
    return fitsInMemory (frames, channels, fileBytes);
}

bool KitEngine::canDecodeCut (juce::int64 frames, unsigned channels, double rate) noexcept
{
    return frames > 0 && channels >= 1 && channels <= maxChannels && rate > 0.0 && rate <= maximumSampleRate
           && frames * (juce::int64) channels <= maxDecodedFloats;
}

KitSample::Ptr KitEngine::loadKitSample (juce::AudioFormatManager& formats, const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || file.isDirectory())
        return nullptr;

    // A sample of a usual size is read in one go and decoded from memory: streamed from the file,
    // the header alone costs dozens of small reads and size queries.
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (const auto bytes = file.getSize(); bytes > 0 && bytes <= wholeReadBytes)
    {
        juce::MemoryBlock data;
        if (! file.loadFileAsData (data))
            return nullptr;
        // The format its name says, as for a file read from disk; no other decoder sees it.
        if (auto* format = formats.findFormatForFileExtension (file.getFileExtension()))
            reader.reset (format->createReaderFor (new juce::MemoryInputStream (std::move (data)), true));
    }
    else
    {
        reader.reset (formats.createReaderFor (file));
    }

    if (reader == nullptr || reader->lengthInSamples <= 0)
        return nullptr;

    // The buffer is sized from the header; a hostile header must not ask for more than fits.
    if (! fitsInMemory (reader->lengthInSamples, reader->numChannels, file.getSize()))
        return nullptr;

    const auto frames = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> decoded ((int) juce::jmax (1u, reader->numChannels), frames);
    decoded.clear();
    if (! reader->read (&decoded, 0, frames, 0, true, true))
        return nullptr;

    const double rate = reader->sampleRate > 0.0 ? reader->sampleRate : fallbackSampleRate;
    return new KitSample (std::move (decoded), frames, rate);
}

namespace
{
// What identifies a library's content without decoding it: every listed file with its size and
// time, read from the directory listings alone.
struct LibraryFingerprint
{
    struct Entry
    {
        juce::String path;
        juce::int64 size;
        juce::int64 modified;

        bool operator== (const Entry&) const = default;
    };

    juce::String root;
    std::vector<Entry> entries;

    bool operator== (const LibraryFingerprint&) const = default;
};

// The last library of this process, reused while its files are unchanged.
struct LibraryCache
{
    std::mutex lock;
    LibraryFingerprint fingerprint;
    std::shared_ptr<const KitEngine::DecodedLibrary> library;
};

LibraryCache& libraryCache()
{
    static LibraryCache cache;
    return cache;
}

// Which sample files each sound folder of a kit holds, in name order; the files counted as the
// kit's samples (five a folder at most). With entries, each file's size and time too.
int listKitFolder (const juce::File& kitFolder, KitEngine::DecodedLibrary::KitFiles& kit, std::vector<LibraryFingerprint::Entry>* entries)
{
    int inKit = 0;
    for (int v = 0; v < numDrumElements; ++v)
    {
        const juce::String folderName (KitEngine::voiceFolderName (toElement (v)));
        if (folderName.isEmpty())
            continue;

        // One look at each file: the listing's own size and time, no further queries. A
        // missing folder, or a file of that name, lists nothing.
        std::vector<LibraryFingerprint::Entry> files;
        for (const auto& entry : juce::RangedDirectoryIterator (kitFolder.getChildFile (folderName), false, "*.wav", juce::File::findFiles))
            if (! entry.getFile().getFileName().startsWith ("._"))
                files.push_back ({ entry.getFile().getFullPathName(), entry.getFileSize(), entry.getModificationTime().toMilliseconds() });
        std::sort (files.begin(), files.end(), [] (const auto& a, const auto& b) { return a.path.compareIgnoreCase (b.path) < 0; });

        for (auto& file : files)
        {
            kit[(size_t) v].push_back (juce::File (file.path));
            if (entries != nullptr)
                entries->push_back (std::move (file));
        }

        inKit += juce::jmin ((int) kit[(size_t) v].size(), KitEngine::maxVariations);
    }
    return inKit;
}
} // namespace

KitEngine::DecodedLibrary::DecodedLibrary (size_t kits)
    : files (kits), banks (kits), kept (kits), lastUsed (kits, 0)
{
}

void KitEngine::DecodedLibrary::releaseIdleKits (juce::uint32 idleMilliseconds) const
{
    // Under the lock no one can take a new reference from the weak one, and a kit only this
    // library holds is played by no engine: each let go of it only once no voice played it.
    // Only the kit left last stays for the while: a session trying kit after kit would otherwise
    // hold every one it tried in the last moments, some 20 MB each at a session's rate.
    const auto now = juce::Time::getMillisecondCounter();
    const std::lock_guard<std::mutex> guard (decodeLock);
    std::optional<size_t> lastLeft;
    for (size_t k = 0; k < kept.size(); ++k)
    {
        if (kept[k] == nullptr)
            continue;
        if (kept[k].use_count() != 1)
        {
            lastUsed[k] = now;   // the while counts from when it was left
            continue;
        }
        if (now - lastUsed[k] >= idleMilliseconds)
        {
            kept[k].reset();
            continue;
        }
        if (lastLeft.has_value() && (juce::int32) (lastUsed[k] - lastUsed[*lastLeft]) < 0)
        {
            kept[k].reset();
            continue;
        }
        if (lastLeft.has_value())
            kept[*lastLeft].reset();
        lastLeft = k;
    }
}

std::shared_ptr<const KitEngine::KitBank> KitEngine::DecodedLibrary::decodedKit (int index) const
{
    if (index < 0 || index >= (int) files.size())
        return nullptr;
    const std::lock_guard<std::mutex> guard (decodeLock);
    return banks[(size_t) index].lock();
}

int KitEngine::DecodedLibrary::decodedKitCount() const
{
    int count = 0;
    for (int k = 0; k < (int) files.size(); ++k)
        count += decodedKit (k) != nullptr ? 1 : 0;
    return count;
}

std::shared_ptr<const KitEngine::KitBank> KitEngine::DecodedLibrary::decodeKit (int index) const
{
    static const auto empty = std::make_shared<const KitBank>();
    if (index < 0 || index >= (int) files.size())
        return empty;

    const std::lock_guard<std::mutex> guard (decodeLock);
    lastUsed[(size_t) index] = juce::Time::getMillisecondCounter();
    if (auto ready = banks[(size_t) index].lock())
    {
        kept[(size_t) index] = ready;
        return ready;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto bank = std::make_shared<KitBank>();

    // The first five that decode, in name order.
    for (int v = 0; v < numDrumElements; ++v)
    {
        int place = 0;
        for (const auto& file : files[(size_t) index][(size_t) v])
        {
            if (place >= maxVariations)
                break;
            if (auto sample = loadKitSample (formats, file))
                (*bank)[(size_t) v][(size_t) place++] = std::move (sample);
        }
    }

    banks[(size_t) index] = bank;
    kept[(size_t) index] = bank;
    return bank;
}

std::shared_ptr<const KitEngine::DecodedLibrary> KitEngine::decodeLibrary (const juce::File& libraryRoot)
{
    if (libraryRoot == juce::File() || ! libraryRoot.isDirectory())
        return std::make_shared<DecodedLibrary>();

    // The folders only: which kits there are and which files each sound folder holds.
    LibraryFingerprint fingerprint { libraryRoot.getFullPathName(), {} };
    juce::StringArray names;
    std::vector<DecodedLibrary::KitFiles> kits;
    int found = 0;

    for (const auto& kitFolder : sortedChildren (libraryRoot, juce::File::findDirectories, "*"))
    {
        DecodedLibrary::KitFiles kit;
        const int inKit = listKitFolder (kitFolder, kit, &fingerprint.entries);
        if (inKit > 0)
        {
            names.add (kitFolder.getFileName());
            kits.push_back (std::move (kit));
            found += inKit;
        }
    }

    auto& cache = libraryCache();
    const std::lock_guard<std::mutex> guard (cache.lock);
    if (cache.library != nullptr && cache.fingerprint == fingerprint)
        return cache.library;

    auto library = std::make_shared<DecodedLibrary> (kits.size());
    library->names = std::move (names);
    library->files = std::move (kits);
    library->sampleCount = found;

    cache.fingerprint = std::move (fingerprint);
    cache.library = library;
    return library;
}

std::shared_ptr<const KitEngine::DecodedLibrary> KitEngine::decodeKitFor (const juce::File& libraryRoot, const juce::StringArray& candidates,
                                                                          const std::array<int, numDrumElements>& places)
{
    if (libraryRoot == juce::File() || ! libraryRoot.isDirectory())
        return std::make_shared<DecodedLibrary>();

    // The kit the whole library's selection would find, reading only the folders it looks at.
    const auto folders = sortedChildren (libraryRoot, juce::File::findDirectories, "*");
    std::vector<bool> looked (folders.size());
    DecodedLibrary::KitFiles kit;
    juce::String name;
    int found = 0;
    const auto tryFolder = [&] (int index)
    {
        if (looked[(size_t) index])
            return false;
        looked[(size_t) index] = true;
        DecodedLibrary::KitFiles files;
        if (const int count = listKitFolder (folders[index], files, nullptr); count > 0)
        {
            kit = std::move (files);
            name = folders[index].getFileName();
            found = count;
            return true;
        }
        return false;
    };
    bool chosen = false;
    for (const auto& candidate : candidates)
        for (int i = 0; i < folders.size() && ! chosen && candidate.isNotEmpty(); ++i)
            chosen = folders[i].getFileName().equalsIgnoreCase (candidate) && tryFolder (i);
    for (int i = 0; i < folders.size() && ! chosen; ++i)
        chosen = tryFolder (i);
    if (! chosen)
        return std::make_shared<DecodedLibrary>();

    auto library = std::make_shared<DecodedLibrary> (1);
    library->names.add (name);
    library->files.front() = std::move (kit);
    library->sampleCount = found;

    // Each slot decoded in name order up to the places asked of it, going on where it stopped.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto bank = std::make_shared<KitBank>();
    std::array<size_t, numDrumElements> nextFile {};
    std::array<int, numDrumElements> decoded {};
    const auto& files = library->files.front();
    const auto decodeUpTo = [&] (int slot, int wanted)
    {
        wanted = juce::jmin (wanted, maxVariations);
        auto& next = nextFile[(size_t) slot];
        while (decoded[(size_t) slot] < wanted && next < files[(size_t) slot].size())
            if (auto sample = loadKitSample (formats, files[(size_t) slot][next++]))
                (*bank)[(size_t) slot][(size_t) decoded[(size_t) slot]++] = std::move (sample);
    };

    for (int v = 0; v < numDrumElements; ++v)
        if (places[(size_t) v] > 0)
            decodeUpTo (v, places[(size_t) v]);
    for (int v = 0; v < numDrumElements; ++v)
        if (places[(size_t) v] > 0 && decoded[(size_t) v] == 0)
            decodeUpTo (sampleSlotFor (toElement (v)), places[(size_t) v]);
    const auto anyDecoded = [&] { return std::any_of (decoded.begin(), decoded.end(), [] (int n) { return n > 0; }); };
    for (int v = 0; v < numDrumElements && ! anyDecoded(); ++v)
        decodeUpTo (v, 1);

    library->pinned = std::move (bank);
    library->banks.front() = library->pinned;
    return library;
}

void KitEngine::forgetDecodedLibrary()
{
    auto& cache = libraryCache();
    const std::lock_guard<std::mutex> guard (cache.lock);
    cache.library.reset();
    cache.fingerprint = {};
}

int KitEngine::loadLibrary (const juce::File& libraryRoot)
{
    return useLibrary (decodeLibrary (libraryRoot));
}

int KitEngine::useLibrary (std::shared_ptr<const DecodedLibrary> decoded, bool decodeSelectedKit)
{
    // Voices let go of the old kits here, never later on the audio thread.
    for (auto& voice : voices)
    {
        voice.active = false;
        voice.sample = nullptr;
        voice.source = nullptr;
        voice.transposed = nullptr;
    }

    library = decoded != nullptr ? std::move (decoded) : std::make_shared<const DecodedLibrary>();

    // The kit that plays is decoded before any block can read it.
    const int count = kitNames().size();
    selectedKit.store (count == 0 ? 0 : juce::jlimit (0, count - 1, selectedKit.load()));
    playBank (count > 0 && decodeSelectedKit ? library->decodeKit (selectedKit.load()) : nullptr);

    return library->sampleCount;
}

void KitEngine::playBank (std::shared_ptr<const KitBank> bank)
{
    prepareSessionRate (bank.get());
    playingBank.store (bank.get());
    // Sequentially consistent with the audio thread's begin flag and pointer load, as for a
    // replaced user sample: a block that starts after this reads the new kit.
    const bool passRunning = renderPassActive.load();
    if (heldBank != nullptr && heldBank != bank)
        retiredBanks.push_back ({ std::move (heldBank), renderPasses.load(), ! passRunning });
    heldBank = std::move (bank);
    releaseUnusedUserSamples();
}

const KitEngine::KitBank* KitEngine::selectedBank() const noexcept
{
    return playingBank.load();
}

const juce::StringArray& KitEngine::kitNames() const noexcept
{
    static const juce::StringArray none;
    return library != nullptr ? library->names : none;
}

int KitEngine::indexOfKit (const juce::String& name) const
{
    const auto& names = kitNames();
    for (int i = 0; i < names.size(); ++i)
        if (names[i].equalsIgnoreCase (name))
            return i;

    return -1;
}

void KitEngine::selectKit (int index)
{
    const int count = kitNames().size();
    const int chosen = count == 0 || index < 0 ? 0 : juce::jmin (index, count - 1);
    if (count > 0)
        playBank (library->decodeKit (chosen));
    selectedKit.store (chosen);
}

int KitEngine::variationCount (DrumElement e) const noexcept
{
    const auto* bank = selectedBank();
    if (! isVoice (e) || bank == nullptr)
        return 0;

    const auto& places = placesFor (*bank, e);
    return (int) std::count_if (places.begin(), places.end(), [] (const KitSample::Ptr& s) { return s != nullptr; });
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

KitSample::Ptr KitEngine::sampleFor (DrumElement e, int sound) const noexcept
{
    if (! isVoice (e))
        return nullptr;

    if (sound == previewSound)
    {
        auto* preview = previewSlot.load();
        return preview != nullptr && preview->getLength() >= 1 ? preview : nullptr;
    }

    if (auto* user = userSampleSlots[(size_t) toIndex (e)].load(); sound < 0 && user != nullptr && user->getLength() >= 1)
        return user;

    const auto* bank = selectedBank();
    if (bank == nullptr)
        return nullptr;

    const auto& places = placesFor (*bank, e);
    if (sound >= 0)
    {
        const auto& sample = places[(size_t) juce::jlimit (0, maxVariations - 1, sound)];
        return sample != nullptr && sample->getLength() >= 1 ? sample : nullptr;
    }

    // A choice beyond what this kit holds (a restored state, another kit) plays its last sample.
    for (int variation = juce::jlimit (0, maxVariations - 1, variations[(size_t) toIndex (e)].load()); variation >= 0; --variation)
        if (const auto& sample = places[(size_t) variation]; sample != nullptr && sample->getLength() >= 1)
            return sample;

    return nullptr;
}

//==============================================================================
void KitEngine::setUserSample (DrumElement e, const juce::AudioBuffer<float>& buffer, double rate)
{
    if (! isVoice (e))
        return;

    KitSample::Ptr replacement;

    if (buffer.getNumSamples() > 0)
        replacement = new KitSample (buffer, buffer.getNumSamples(), rate > 0.0 ? rate : sampleRate);

    shareUserSample (e, std::move (replacement));
}

KitSample::Ptr KitEngine::getUserSample (DrumElement e) const noexcept
{
    return isVoice (e) ? installedUserSamples[(size_t) toIndex (e)] : nullptr;
}

void KitEngine::shareUserSample (DrumElement e, KitSample::Ptr replacement)
{
    if (! isVoice (e))
        return;

    const auto index = (size_t) toIndex (e);
    if (replacement != nullptr)
        replacement->prepareAtRate (sampleRate);
    userSampleSlots[index].store (replacement.get());

    retire (std::move (installedUserSamples[index]));
    installedUserSamples[index] = std::move (replacement);
    prepareSessionRate (selectedBank());   // its transpositions for the planned notes
    releaseUnusedUserSamples();
}

void KitEngine::retire (KitSample::Ptr sample)
{
    if (sample == nullptr)
        return;
    // Sequentially consistent with the audio thread's begin flag and pointer load: a block
    // that starts after this reads the new pointer.
    const bool passRunning = renderPassActive.load();
    retiredUserSamples.push_back ({ std::move (sample), renderPasses.load(), ! passRunning });
}

void KitEngine::setPreviewSample (const juce::AudioBuffer<float>& buffer, double rate)
{
    KitSample::Ptr replacement;
    if (buffer.getNumSamples() > 0)
    {
        replacement = new KitSample (buffer, buffer.getNumSamples(), rate > 0.0 ? rate : sampleRate);
        replacement->prepareAtRate (sampleRate);
    }
    previewSlot.store (replacement.get());
    retire (std::move (installedPreview));
    installedPreview = std::move (replacement);
    releaseUnusedUserSamples();
}

bool KitEngine::hasUserSample (DrumElement e) const noexcept
{
    return isVoice (e) && userSampleSlots[(size_t) toIndex (e)].load() != nullptr;
}

void KitEngine::releaseUnusedUserSamples()
{
    const auto passes = renderPasses.load();

    retiredTables.erase (std::remove_if (retiredTables.begin(), retiredTables.end(),
                                         [passes] (const Retired<VersionTable>& r) { return r.noPassRunning || passes > r.retiredAtPass; }),
                         retiredTables.end());

    // Once a render pass has finished since the swap, no reader is still between loading the old
    // pointer and taking its reference; a count of one then means only this list holds it.
    retiredUserSamples.erase (std::remove_if (retiredUserSamples.begin(), retiredUserSamples.end(),
                                              [passes] (const RetiredSample& r)
                                              { return (r.noPassRunning || passes > r.retiredAtPass) && r.sample->getReferenceCount() == 1; }),
                              retiredUserSamples.end());

    // A kit left goes the same way once no voice plays any of its samples (a voice's reference
    // must never be a sample's last, or the audio thread would free it); the library then keeps
    // it while it is of recent use.
    const auto unplayed = [] (const KitBank& bank)
    {
        return std::all_of (bank.begin(), bank.end(), [] (const auto& places)
                            { return std::all_of (places.begin(), places.end(), [] (const KitSample::Ptr& s) { return s == nullptr || s->getReferenceCount() == 1; }); });
    };
    retiredBanks.erase (std::remove_if (retiredBanks.begin(), retiredBanks.end(),
                                        [&] (const Retired<KitBank>& r) { return (r.noPassRunning || passes > r.retiredAtPass) && unplayed (*r.item); }),
                        retiredBanks.end());
    if (library != nullptr)
        library->releaseIdleKits (idleKitMilliseconds);
}

//==============================================================================
float VoiceMix::levelGain() const noexcept
{
    return levelDb <= minimumLevelDb ? 0.0f : std::pow (10.0f, std::min (levelDb, maximumLevelDb) * 0.05f);
}

namespace
{
// The far side's share: a quarter sine from 1 at the centre to exactly 0 at the edge.
float farSide (float pan) noexcept
{
    const float amount = std::min (std::abs (pan), 1.0f);
    return amount >= 1.0f ? 0.0f : std::cos (amount * juce::MathConstants<float>::halfPi);
}
} // namespace

float VoiceMix::leftGain() const noexcept
{
    return pan <= 0.0f ? levelGain() : levelGain() * farSide (pan);
}

float VoiceMix::rightGain() const noexcept
{
    return pan >= 0.0f ? levelGain() : levelGain() * farSide (pan);
}

VoiceMix VoiceMix::clamped (float levelDb, float pan) noexcept
{
    VoiceMix mix;
    mix.levelDb = std::isfinite (levelDb) ? juce::jlimit (minimumLevelDb, maximumLevelDb, levelDb) : (levelDb < 0.0f ? minimumLevelDb : 0.0f);
    mix.pan = std::isfinite (pan) ? juce::jlimit (-1.0f, 1.0f, pan) : 0.0f;
    return mix;
}

void KitEngine::setVoiceMix (DrumElement e, VoiceMix mix) noexcept
{
    if (! isVoice (e))
        return;

    mix = VoiceMix::clamped (mix.levelDb, mix.pan);
    const auto index = (size_t) toIndex (e);
    mixLevels[index].store (mix.levelDb);
    mixPans[index].store (mix.pan);
    mixLeftGains[index].store (mix.leftGain());
    mixRightGains[index].store (mix.rightGain());
}

VoiceMix KitEngine::getVoiceMix (DrumElement e) const noexcept
{
    if (! isVoice (e))
        return {};
    return { mixLevels[(size_t) toIndex (e)].load(), mixPans[(size_t) toIndex (e)].load() };
}

void KitEngine::setSampleRate (double rate)
{
    sampleRate = rate > 0.0 ? rate : defaultEngineRate;
    stopAllVoices();
    prepareSessionRate (selectedBank());
}

double KitEngine::transposedRate (double sessionRate, double semitones) noexcept
{
    return sessionRate / std::pow (2.0, semitones / 12.0);
}

KitSample* KitEngine::findVersion (const VersionTable& table, const KitSample* original, double rate) noexcept
{
    const auto less = [] (const TransposedVersion& v, const std::pair<const KitSample*, double>& key)
    { return std::less<const KitSample*>() (v.original, key.first) || (v.original == key.first && v.rate < key.second); };
    const auto found = std::lower_bound (table.begin(), table.end(), std::pair (original, rate), less);
    return found != table.end() && found->original == original && found->rate == rate ? found->version : nullptr;
}

void KitEngine::prepareSessionRate (const KitBank* bank)
{
    if (bank != nullptr)
        for (const auto& places : *bank)
            for (const auto& sample : places)
                if (sample != nullptr)
                    sample->prepareAtRate (sampleRate);

    for (const auto& sample : installedUserSamples)
        if (sample != nullptr)
            sample->prepareAtRate (sampleRate);

    // The planned notes' transpositions: those made before are kept, the rest made now.
    VersionTable table;
    std::vector<KitSample::Ptr> held;
    const auto want = [&] (const KitSample& original, double rate)
    {
        if (std::any_of (table.begin(), table.end(), [&] (const TransposedVersion& v) { return v.original == &original && v.rate == rate; }))
            return;
        KitSample* made = heldVersionTable != nullptr ? findVersion (*heldVersionTable, &original, rate) : nullptr;
        KitSample::Ptr version = made != nullptr ? KitSample::Ptr (made) : original.resampledTo (rate);
        if (version == nullptr)
            return;
        table.push_back ({ &original, rate, version.get() });
        held.push_back (std::move (version));
    };
    for (int v = 0; v < numDrumElements; ++v)
    {
        const auto e = toElement (v);
        const auto& user = installedUserSamples[(size_t) v];
        if (plannedNotes[(size_t) v].empty() || (user == nullptr && bank == nullptr))
            continue;

        // The same sum as a trigger makes, so the version it looks for is the one made here.
        const bool ownFolder = user == nullptr && sampleSlotFor (e) != v && &placesFor (*bank, e) == &(*bank)[(size_t) v];
        for (const int note : plannedNotes[(size_t) v])
        {
            double semitones = plannedPitch;
            if (! ownFolder)
                semitones += note - 60;
            if (semitones == 0.0)
                continue;

            const double rate = transposedRate (sampleRate, semitones);
            if (user != nullptr)
                want (*user, rate);
            else
                for (const auto& sample : placesFor (*bank, e))
                    if (sample != nullptr)
                        want (*sample, rate);
        }
    }
    std::sort (table.begin(), table.end(), [] (const TransposedVersion& a, const TransposedVersion& b)
               { return std::less<const KitSample*>() (a.original, b.original) || (a.original == b.original && a.rate < b.rate); });

    const auto same = [] (const TransposedVersion& a, const TransposedVersion& b) { return a.original == b.original && a.rate == b.rate && a.version == b.version; };
    if (heldVersionTable != nullptr && std::equal (table.begin(), table.end(), heldVersionTable->begin(), heldVersionTable->end(), same))
        return;

    // Published like a kit: the old table goes once no block can read it, each version no longer
    // planned once no voice plays it either.
    auto next = std::make_shared<const VersionTable> (std::move (table));
    versionTable.store (next.get());
    const bool passRunning = renderPassActive.load();
    if (heldVersionTable != nullptr)
        retiredTables.push_back ({ std::move (heldVersionTable), renderPasses.load(), ! passRunning });
    heldVersionTable = std::move (next);
    for (auto& version : heldVersions)
        if (std::find (held.begin(), held.end(), version) == held.end())
            retire (std::move (version));
    heldVersions = std::move (held);
}

void KitEngine::planNotes (const GroovePattern& pattern, float kitPitch)
{
    for (int v = 0; v < numDrumElements; ++v)
    {
        auto& notes = plannedNotes[(size_t) v];
        notes.clear();
        const auto hits = pattern.hits.find (toElement (v));
        if (! isTunedVoice (toElement (v)) || hits == pattern.hits.end())
            continue;

        for (const auto& hit : hits->second)
            if (std::find (notes.begin(), notes.end(), hit.note) == notes.end())
                notes.push_back (hit.note);
    }

    plannedPitch = juce::jlimit (-maximumPitch, maximumPitch, std::isfinite (kitPitch) ? kitPitch : 0.0f);
    prepareSessionRate (selectedBank());
}

void KitEngine::stopAllVoices() noexcept
{
    for (auto& voice : voices)
        endVoice (voice);
}

void KitEngine::endVoice (KitVoice& voice) noexcept
{
    voice.active = false;

    // Drop the handle only while someone else holds the sample too (its bank, the override slot or
    // the release list), so this never frees memory on the audio thread yet lets replaced user
    // samples go as soon as their voices end.
    if (voice.sample != nullptr && voice.sample->getReferenceCount() > 1
        && (voice.transposed == nullptr || voice.transposed->getReferenceCount() > 1))
    {
        voice.sample = nullptr;
        voice.source = nullptr;
        voice.transposed = nullptr;
    }
}

void KitEngine::fadeOut (KitVoice& voice) noexcept
{
    if (voice.active && voice.fadeLeft == 0)
    {
        voice.fadeLength = juce::jmax (1, (int) (fadeSeconds * sampleRate));
        voice.fadeLeft = voice.fadeLength;
    }
}

int KitEngine::chooseVoice() noexcept
{
    int sounding = 0, free = -1;
    for (int i = 0; i < numSlots; ++i)
    {
        const auto& v = voices[(size_t) i];
        sounding += v.active && v.fadeLeft == 0 ? 1 : 0;
        if (! v.active && free < 0)
            free = i;
    }

    if (sounding >= numVoices)
    {
        // All busy: the oldest voice makes way with a short fade, never one that starts on this
        // very frame (two hits on one frame both sound).
        int oldest = -1;
        for (int i = 0; i < numSlots; ++i)
        {
            const auto& v = voices[(size_t) i];
            if (v.active && v.fadeLeft == 0 && v.age > 0 && (oldest < 0 || v.serial < voices[(size_t) oldest].serial))
                oldest = i;
        }

        if (oldest < 0)
            return -1;

        fadeOut (voices[(size_t) oldest]);
    }

    if (free < 0)
    {
        // Every slot sounds or fades: the fade closest to its end is cut.
        for (int i = 0; i < numSlots; ++i)
        {
            const auto& v = voices[(size_t) i];
            if (v.fadeLeft > 0 && (free < 0 || v.fadeLeft < voices[(size_t) free].fadeLeft))
                free = i;
        }
    }

    return free;
}

void KitEngine::trigger (DrumElement e, int note, float velocity, int sound) noexcept
{
    // An open hat stops when the closed hat plays, as on the machines these grooves come from.
    if (e == DrumElement::Closed_Hat)
        for (auto& v : voices)
            if (v.active && v.element == DrumElement::Open_Hat)
                fadeOut (v);

    const int chosen = chooseVoice();
    if (chosen < 0)
        return;

    auto& voice = voices[(size_t) chosen];
    voice.sample = nullptr;
    voice.source = nullptr;
    voice.transposed = nullptr;
    voice.active = true;
    voice.element = e;
    voice.fadeLeft = 0;
    voice.velocity = juce::jlimit (minimumVelocity, 1.0f, velocity);
    voice.serial = ++serialCounter;
    voice.envelope = 1.0f;
    voice.position = 0.0;
    voice.age = 0;
    voice.gainLeft = mixLeftGains[(size_t) toIndex (e)].load (std::memory_order_relaxed);
    voice.gainRight = mixRightGains[(size_t) toIndex (e)].load (std::memory_order_relaxed);

    auto sample = sampleFor (e, sound);

    if (sample == nullptr)
    {
        voice.active = false;
        return;
    }

    // Tuned voices play the shared sound at their note; a folder of their own is already at pitch,
    // and so is a sound heard before it is chosen.
    double semitones = pitchSemitones;
    if (isTunedVoice (e) && ! playsOwnFolder (e) && sound != previewSound)
        semitones += note - 60;

    // The version made for this note and pitch when there is one; else the player converts as it goes.
    const KitSample* source = nullptr;
    if (const auto* table = versionTable.load(); table != nullptr && semitones != 0.0)
        if (auto* version = findVersion (*table, sample.get(), transposedRate (sampleRate, semitones)))
        {
            voice.transposed = version;   // never its last holder: the list it is retired to waits for voices
            source = version;
        }
    if (source != nullptr)
    {
        voice.increment = 1.0;
    }
    else
    {
        source = sample->atRate (sampleRate);
        if (source == nullptr)
            source = sample.get();
        const double rateRatio = sampleRate > 0.0 ? source->getSampleRate() / sampleRate : 1.0;
        voice.increment = std::pow (2.0, semitones / 12.0) * rateRatio;
    }
    voice.sincKernel = bandlimited::SincInterpolator::kernelFor (voice.increment);
    voice.source = source;

    voice.decay = voiceDecay();
    voice.sample = std::move (sample);
}

float KitEngine::voiceDecay() const noexcept
{
    const double decayLength = (double) decayScale * decaySeconds * sampleRate;
    return (float) std::exp (-1.0 / std::max (decayLength, 1.0));
}

void KitEngine::prepareEnvelopeCurve()
{
    int longest = 0;
    for (int e = 0; e < numDrumElements; ++e)
        if (const auto sample = sampleFor (toElement (e)))
        {
            const auto* played = sample->atRate (sampleRate);
            longest = std::max (longest, (played != nullptr ? played : sample.get())->getLength());
        }

    envelopeCurveDecay = voiceDecay();
    envelopeCurveReachesSilence = false;
    envelopeCurve.clear();
    envelopeCurve.reserve ((size_t) longest + 1);

    float envelope = 1.0f;
    envelopeCurve.push_back (envelope);
    while ((int) envelopeCurve.size() <= longest && ! envelopeCurveReachesSilence)
    {
        envelope *= envelopeCurveDecay;
        envelopeCurve.push_back (envelope);
        envelopeCurveReachesSilence = envelope < silenceLevel;
    }
}

// The frame loop below for a voice that reads its sample one frame per frame: the interpolation
// weight is 0, so a frame is the sample value itself (up to the sign of a zero, which no sum
// starting from +0 can show), and the envelope comes from the curve. Ends the voice exactly where
// the frame loop would. False when the voice does not qualify.
template <bool accumulate>
__attribute__ ((always_inline)) inline int KitEngine::renderAlongCurve (KitVoice& voice, float* out, int frames) noexcept
{
    const KitSample* sample = voice.source;
    const int lastIndex = (int) envelopeCurve.size() - 1;

    if (sample == nullptr || voice.fadeLeft > 0 || voice.increment != 1.0 || voice.decay != envelopeCurveDecay
        || voice.age < 0 || voice.age > lastIndex || voice.position != std::floor (voice.position)
        || voice.position > (double) std::numeric_limits<int>::max() || envelopeCurve[(size_t) voice.age] != voice.envelope)
        return -1;

    const int start = (int) voice.position;
    const int length = sample->getLength();
    const int beforeSampleEnd = length < 2 ? 0 : std::max (0, length - 1 - start);
    const int curveLeft = lastIndex - voice.age;

    int count;
    bool ended;
    if (envelopeCurveReachesSilence && curveLeft <= std::min (frames, beforeSampleEnd))
    {
        count = curveLeft;   // the envelope falls below silence after this frame
        ended = true;
    }
    else if (beforeSampleEnd < frames)
    {
        count = beforeSampleEnd;   // the next frame starts at the sample's last index
        ended = true;
    }
    else
    {
        count = frames;
        ended = false;
    }

    if (count > curveLeft)
        return -1;   // a sample longer than the curve: the frame loop handles it

    const float* x = sample->getData() + start;
    const float* envelope = envelopeCurve.data() + voice.age;
    const float velocity = voice.velocity;
    for (int i = 0; i < count; ++i)
        store<accumulate> (out[i], x[i] * envelope[i] * velocity);

    voice.position += count;
    voice.age += count;
    voice.envelope = envelopeCurve[(size_t) voice.age];

    if (ended)
        endVoice (voice);
    return count;
}

template <bool accumulate>
__attribute__ ((always_inline)) inline int KitEngine::renderVoice (KitVoice& voice, float* out, int frames) noexcept
{
    if (const int along = renderAlongCurve<accumulate> (voice, out, frames); along >= 0)
        return along;

    const KitSample* sample = voice.source;
    const int length = sample != nullptr ? sample->getLength() : 0;
    const float* x = sample != nullptr ? sample->getData() : nullptr;
    const double lastStart = (double) (length - 1);

    // Locals, so the stores cannot force the state back to memory every frame.
    double position = voice.position;
    const double increment = voice.increment;
    float envelope = voice.envelope;
    const float decay = voice.decay;
    const float velocity = voice.velocity;
    bool ended = false;
    int i = 0;

    // At its own rate and pitch a voice reads its frames as they are; any other speed reads
    // through the band-limited kernel, so nothing aliases.
    const bool changesSpeed = increment != 1.0;
    const auto* sinc = changesSpeed ? &bandlimited::SincInterpolator::get() : nullptr;
    const int sincKernel = voice.sincKernel;
    const auto frameAt = [&] (double at) noexcept
    {
        if (changesSpeed)
            return sinc->at (x, length, at, sincKernel, increment);
        const int i0 = (int) at;
        const float f = (float) (at - i0);
        return x[i0] + (x[i0 + 1] - x[i0]) * f;
    };

    if (voice.fadeLeft > 0)
    {
        // A stolen or choked voice: the same frames under a straight ramp to silence.
        const float fadeStep = 1.0f / (float) voice.fadeLength;
        int fadeLeft = voice.fadeLeft;

        for (; i < frames; ++i)
        {
            if (length < 2 || position >= lastStart || fadeLeft <= 0)
            {
                ended = true;
                break;
            }

            const float s = frameAt (position);
            position += increment;
            store<accumulate> (out[i], s * envelope * velocity * ((float) fadeLeft * fadeStep));
            envelope *= decay;
            --fadeLeft;
        }

        voice.fadeLeft = fadeLeft;
        ended = ended || fadeLeft <= 0;
    }
    else
    {
        for (; i < frames; ++i)
        {
            if (length < 2 || position >= lastStart)
            {
                ended = true;
                break;
            }

            const float s = frameAt (position);
            position += increment;
            store<accumulate> (out[i], s * envelope * velocity);
            envelope *= decay;

            if (envelope < silenceLevel)
            {
                ended = true;
                ++i;   // this frame was rendered
                break;
            }
        }
    }

    voice.position = position;
    voice.envelope = envelope;
    voice.age += i;

    if (ended)
        endVoice (voice);
    return i;
}

void KitEngine::renderVoices (juce::AudioBuffer<float>& output, int firstFrame, int numFrames, float* const* stems,
                              const int* elementChannels) noexcept
{
    if (numFrames <= 0)
        return;

    for (int done = 0; done < numFrames; done += mixChunk)
    {
        // Silence adds nothing: with no voice sounding the rest of the range stays as it is.
        if (std::none_of (voices.begin(), voices.end(), [] (const KitVoice& v) { return v.active; }))
            return;

        const int frames = juce::jmin (mixChunk, numFrames - done);

        if (elementChannels == nullptr)
        {
            mixChunkInto (output, 0, firstFrame + done, frames, stems, nullptr, 0);
            continue;
        }

        // The sounding voices grouped by output, the outputs from the lowest channel up and each
        // one's voices in index order.
        uint8_t grouped[numSlots];
        int count = 0;
        for (int lastChannel = -1;;)
        {
            int next = std::numeric_limits<int>::max();
            for (const auto& voice : voices)
                if (voice.active && elementChannels[toIndex (voice.element)] > lastChannel)
                    next = juce::jmin (next, elementChannels[toIndex (voice.element)]);
            if (next == std::numeric_limits<int>::max())
                break;

            const int first = count;
            for (int v = 0; v < numSlots; ++v)
                if (voices[(size_t) v].active && elementChannels[toIndex (voices[(size_t) v].element)] == next)
                    grouped[count++] = (uint8_t) v;
            mixChunkInto (output, next, firstFrame + done, frames, stems, grouped + first, count - first);
            lastChannel = next;
        }
    }
}

void KitEngine::mixChunkInto (juce::AudioBuffer<float>& output, int channel, int at, int frames, float* const* stems,
                              const uint8_t* only, int onlyCount) noexcept
{
    // Centred voices share one signal; panned ones add to their sides on top of it.
    float centre[mixChunk], left[mixChunk], right[mixChunk], voiceOut[mixChunk];
    std::fill (centre, centre + frames, 0.0f);
    bool sides = false;

    // Voice by voice: every frame still sums its voices in index order.
    const int voiceCount = only != nullptr ? onlyCount : numSlots;
    for (int n = 0; n < voiceCount; ++n)
    {
        auto& voice = voices[(size_t) (only != nullptr ? only[n] : n)];
        if (! voice.active)
            continue;

        const auto element = (size_t) toIndex (voice.element);

        const float targetLeft = mixLeftGains[element].load (std::memory_order_relaxed);
        const float targetRight = mixRightGains[element].load (std::memory_order_relaxed);
        const bool wantsStem = stems != nullptr && stems[element] != nullptr;

        // The usual voice, centred at its full level, goes straight into the shared signal.
        if (! wantsStem && targetLeft == 1.0f && targetRight == 1.0f && voice.gainLeft == 1.0f && voice.gainRight == 1.0f)
        {
            renderVoice<true> (voice, centre, frames);
            continue;
        }

        const int count = renderVoice<false> (voice, voiceOut, frames);

        if (wantsStem)
        {
            float* stem = stems[element] + at;
            for (int i = 0; i < count; ++i)
                stem[i] += voiceOut[i];
        }

        const bool gliding = voice.gainLeft != targetLeft || voice.gainRight != targetRight;

        if (! gliding && targetLeft == targetRight)
        {
            if (targetLeft == 1.0f)
                for (int i = 0; i < count; ++i)
                    centre[i] += voiceOut[i];
            else
                for (int i = 0; i < count; ++i)
                    centre[i] += voiceOut[i] * targetLeft;
            continue;
        }

        if (! sides)
        {
            std::fill (left, left + frames, 0.0f);
            std::fill (right, right + frames, 0.0f);
            sides = true;
        }

        if (! gliding)
        {
            for (int i = 0; i < count; ++i)
            {
                left[i] += voiceOut[i] * targetLeft;
                right[i] += voiceOut[i] * targetRight;
            }
            continue;
        }

        // A level or pan that changed glides over this chunk instead of stepping.
        const float stepLeft = (targetLeft - voice.gainLeft) / (float) frames;
        const float stepRight = (targetRight - voice.gainRight) / (float) frames;
        for (int i = 0; i < count; ++i)
        {
            left[i] += voiceOut[i] * (voice.gainLeft + stepLeft * (float) (i + 1));
            right[i] += voiceOut[i] * (voice.gainRight + stepRight * (float) (i + 1));
        }
        voice.gainLeft = targetLeft;
        voice.gainRight = targetRight;
    }

    // Each output has its own output stage; one without channels still advanced its voices.
    const int channels = juce::jmax (0, output.getNumChannels() - channel);

    if (! sides)
    {
        softClipInPlace (centre, frames);   // silence stays exactly silent: softClip (0) is 0
        for (int c = 0; c < juce::jmin (channels, 2); ++c)
            output.addFrom (channel + c, at, centre, frames);
        return;
    }

    if (channels == 1)
    {
        for (int i = 0; i < frames; ++i)
            left[i] = centre[i] + 0.5f * (left[i] + right[i]);
        softClipInPlace (left, frames);
        output.addFrom (channel, at, left, frames);
        return;
    }

    for (int i = 0; i < frames; ++i)
    {
        left[i] += centre[i];
        right[i] += centre[i];
    }
    softClipInPlace (left, frames);
    softClipInPlace (right, frames);
    if (channels > 0)
        output.addFrom (channel, at, left, frames);
    if (channels > 1)
        output.addFrom (channel + 1, at, right, frames);
}

int KitEngine::activeVoiceCount() const noexcept
{
    return (int) std::count_if (voices.begin(), voices.end(), [] (const KitVoice& v) { return v.active; });
}

KitEngine::VoiceState KitEngine::getVoiceState (int index) const noexcept
{
    const auto& v = voices[(size_t) juce::jlimit (0, numSlots - 1, index)];
    return { v.active, v.envelope, v.decay, v.velocity, v.serial, v.position, v.increment, v.sample.get(), v.fadeLeft > 0 };
}

void KitEngine::setTone (int index) noexcept
{
    toneIndex = juce::jlimit (0, numToneScales - 1, index);
    decayScale = toneDecayScales[toneIndex];
}

void KitEngine::setPitch (float semitones) noexcept
{
    pitchSemitones = juce::jlimit (-maximumPitch, maximumPitch, semitones);
}
