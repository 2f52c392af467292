#include "MidiExport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int ticksPerQuarter = 480;
constexpr int ticksPerStep = 120;
constexpr int ticksPerBar = 16 * ticksPerStep;
constexpr int32_t latestTick = 1 << 27;
// General MIDI's percussion channel (10), so a host's drum map plays the notes.
constexpr uint8_t noteOnStatus = 0x99;
constexpr uint8_t noteOffStatus = 0x89;
constexpr int noteLengthTicks = 90;
constexpr int chokedNoteLengthTicks = 24;

struct MidiNoteEvent
{
    int32_t tick;
    int32_t kind;   // 0 note-off, 1 note-on: offs sort first so a note starting where another ends is not cut
    uint8_t status;
    uint8_t note;
    uint8_t velocity;
};

struct VoiceNote
{
    DrumElement voice;
    int note;
};

void writeVariableLength (juce::MemoryOutputStream& out, uint32_t value)
{
    uint8_t groups[5];
    int count = 0;

    do
    {
        groups[count++] = (uint8_t) (value & 0x7f);
        value >>= 7;
    } while (value != 0 && count < 5);

    while (count > 1)
        out.writeByte ((char) (groups[--count] | 0x80));

    out.writeByte ((char) groups[0]);
}

std::vector<MidiNoteEvent> buildEvents (const GroovePattern& pattern, const std::vector<VoiceNote>& voices)
{
    std::vector<MidiNoteEvent> events;

    for (const auto& [voice, noteNumber] : voices)
    {
        const auto found = pattern.hits.find (voice);

        if (found == pattern.hits.end())
            continue;

        const auto note = (uint8_t) std::clamp (noteNumber, 0, 127);

        for (const auto& hit : found->second)
        {
            const auto offsetTicks = std::round (hit.offsetMs * pattern.tempo * ticksPerQuarter / 60000.0);
            const auto gridTicks = ((double) hit.bar * 16.0 + hit.step) * ticksPerStep;
            const auto tick = (int32_t) std::clamp (offsetTicks + gridTicks, 0.0, (double) latestTick);
            const auto length = hit.choked ? chokedNoteLengthTicks : noteLengthTicks;
            const auto velocity = (uint8_t) std::clamp (hit.velocity, 1, 127);

            events.push_back ({ tick, 1, noteOnStatus, note, velocity });
            events.push_back ({ tick + length, 0, noteOffStatus, note, 0 });
        }
    }

    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b)
                      { return a.tick != b.tick ? a.tick < b.tick : a.kind < b.kind; });
    return events;
}

juce::MemoryBlock buildMidiFile (const GroovePattern& pattern, const std::vector<VoiceNote>& voices, const juce::String& trackName)
{
    juce::MemoryOutputStream track;

    const auto nameBytes = trackName.toUTF8();
    const auto nameLength = (uint32_t) nameBytes.sizeInBytes() - 1;
    track.writeByte (0);
    track.writeByte ((char) 0xff);
    track.writeByte (0x03);
    writeVariableLength (track, nameLength);
    track.write (nameBytes.getAddress(), nameLength);

    const double tempo = pattern.tempo > 1.0 ? pattern.tempo : 1.0;
    const auto microsPerQuarter = (uint32_t) std::min (std::round (60000000.0 / tempo), (double) 0xffffff);
    const uint8_t tempoEvent[] { 0x00, 0xff, 0x51, 0x03, (uint8_t) (microsPerQuarter >> 16), (uint8_t) (microsPerQuarter >> 8), (uint8_t) microsPerQuarter };
    track.write (tempoEvent, sizeof (tempoEvent));

    const uint8_t timeSignature[] { 0x00, 0xff, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08 };
    track.write (timeSignature, sizeof (timeSignature));

    int32_t previousTick = 0;
    for (const auto& event : buildEvents (pattern, voices))
    {
        writeVariableLength (track, (uint32_t) (event.tick - previousTick));
        previousTick = event.tick;
        const uint8_t message[] { event.status, event.note, event.velocity };
        track.write (message, sizeof (message));
    }

    // The track lasts the whole pattern, so a clip made from it loops at the pattern's length;
    // a note sounding past the end moves the end to its note-off.
    const auto patternEnd = (int32_t) std::min ((int64_t) std::max (1, pattern.bars) * ticksPerBar, (int64_t) latestTick);
    writeVariableLength (track, (uint32_t) (std::max (patternEnd, previousTick) - previousTick));
    const uint8_t endOfTrack[] { 0xff, 0x2f, 0x00 };
    track.write (endOfTrack, sizeof (endOfTrack));

    juce::MemoryOutputStream file;
    file.write ("MThd", 4);
    file.writeIntBigEndian (6);
    file.writeShortBigEndian (0);
    file.writeShortBigEndian (1);
    file.writeShortBigEndian ((short) ticksPerQuarter);
    file.write ("MTrk", 4);
    file.writeIntBigEndian ((int) track.getDataSize());
    file.write (track.getData(), track.getDataSize());
    return file.getMemoryBlock();
}
} // namespace

juce::MemoryBlock buildFullKitMidi (const GroovePattern& pattern, const NoteMap& notes, const std::set<DrumElement>& muted)
{
    std::vector<VoiceNote> voices;
    for (const auto& entry : pattern.hits)
        if (muted.count (entry.first) == 0)
            voices.push_back ({ entry.first, notes.noteFor (entry.first) });

    return buildMidiFile (pattern, voices, "Full Kit (" + juce::String::fromUTF8 (pattern.genre.c_str()) + ")");
}

juce::MemoryBlock buildElementMidi (const GroovePattern& pattern, DrumElement voice)
{
    return buildMidiFile (pattern, { { voice, 60 } }, elementName (voice));
}

namespace
{
// The most numbered names tried before an export gives up.
constexpr int maximumNumberedName = 10000;

// Moves the finished temporary file to its place; says which file was written, or why none.
using Placer = std::function<ExportResult (const juce::TemporaryFile&)>;

// Writes into a hidden temporary file beside target, then lets place move it.
ExportResult writeThroughTemporary (const juce::File& target, const StreamWriter& write, const Placer& place)
{
    if (target == juce::File())
        return ExportResult::failure (target, "no file name");

    const auto folder = target.getParentDirectory();

    if (! folder.isDirectory())
    {
        if (folder.existsAsFile() || ! folder.createDirectory().wasOk())
            return ExportResult::failure (target, "cannot create the folder " + folder.getFullPathName());
    }

    // File::replaceWithData would move a half-written temporary file into place when the disk
    // fills up, so every step is checked here; the temporary file goes when this returns.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    // Unbuffered, so that every write itself reports a failure; no fsync, as replaceWithData.
    auto out = std::make_unique<juce::FileOutputStream> (temporary.getFile(), 0);
    if (! out->openedOk() || ! write (std::move (out)))
        return ExportResult::failure (target, "cannot write " + target.getFullPathName());

    return place (temporary);
}

StreamWriter writerOf (const juce::MemoryBlock& bytes)
{
    return [&bytes] (std::unique_ptr<juce::FileOutputStream> out)
    {
        const bool written = out->write (bytes.getData(), bytes.getSize());
        const auto file = out->getFile();
        out.reset();
        return written && file.getSize() == (juce::int64) bytes.getSize();
    };
}

// A dangling link holds its name too.
bool isTaken (const juce::File& file)
{
    return file.exists() || file.isSymbolicLink();
}

enum class Move
{
    done,
    taken,
    failed
};

// A rename that fails rather than replace what has the name, so a file that appears between
// choosing the name and the move is kept.
Move moveWithoutReplacing (const juce::File& from, const juce::File& to)
{
    const auto source = from.getFullPathName().toStdString();
    const auto destination = to.getFullPathName().toStdString();

#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2 (AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
        return Move::done;
    if (errno == EEXIST)
        return Move::taken;
    if (errno != EINVAL && errno != ENOSYS)
        return Move::failed;
#endif

    // A file system without that rename: a new hard link is just as exclusive.
    if (::link (source.c_str(), destination.c_str()) == 0)
    {
        ::unlink (source.c_str());
        return Move::done;
    }
    if (errno == EEXIST)
        return Move::taken;

    // Nor links (FAT drives): the name is checked right before the move instead.
    if (isTaken (to))
        return Move::taken;
    return from.moveFileTo (to) ? Move::done : Move::failed;
}
} // namespace

ExportResult writeStreamAtomically (const juce::File& target, const StreamWriter& write)
{
    if (target.isDirectory())
        return ExportResult::failure (target, target.getFullPathName() + " is a folder");

    return writeThroughTemporary (target, write, [&target] (const juce::TemporaryFile& temporary)
    {
        if (! temporary.overwriteTargetFileWithTemporary())
            return ExportResult::failure (target, "cannot replace " + target.getFullPathName());

        return ExportResult::success (target);
    });
}

ExportResult writeFileAtomically (const juce::File& target, const juce::MemoryBlock& bytes)
{
    if (bytes.isEmpty())
        return ExportResult::failure (target, "nothing to write");

    return writeStreamAtomically (target, writerOf (bytes));
}

juce::String exportFileStem (const GroovePattern& pattern)
{
    juce::String genre;
    for (const auto c : juce::String::fromUTF8 (pattern.genre.c_str()).replace ("&", " and "))
        if (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128)
            genre << juce::String::charToString (c);
        else if (c == '-' || c == ' ' || c == '_')
            genre << (c == '-' ? "-" : " ");

    genre = genre.trim();
    while (genre.contains ("  "))
        genre = genre.replace ("  ", " ");

    const double tempo = std::isfinite (pattern.tempo) ? juce::jlimit (1.0, 1000.0, pattern.tempo) : 120.0;
    juce::String stem ("KARVO-GROVEN");
    if (genre.isNotEmpty())
        stem << " " << genre.substring (0, 60);
    return stem << " " << juce::String (juce::roundToInt (tempo)) << "bpm seed" << juce::String (pattern.seed);
}

juce::File desktopFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
}

juce::File nextFreeName (const juce::File& wanted)
{
    if (wanted == juce::File() || ! isTaken (wanted))
        return wanted;

    const auto folder = wanted.getParentDirectory();
    const auto stem = wanted.getFileNameWithoutExtension();
    const auto extension = wanted.getFileExtension();

    for (int number = 2; number <= maximumNumberedName; ++number)
        if (const auto candidate = folder.getChildFile (stem + " " + juce::String (number) + extension); ! isTaken (candidate))
            return candidate;

    return {};
}

ExportResult saveToDesktop (const juce::MemoryBlock& bytes, const juce::String& fileName)
{
    const auto desktop = desktopFolder();

    // An unknown desktop must not turn into a relative or root path.
    if (desktop == juce::File() || ! juce::File::isAbsolutePath (desktop.getFullPathName()))
        return ExportResult::failure ({}, "the desktop folder is unknown");

    const auto wanted = desktop.getChildFile (fileName);
    if (bytes.isEmpty())
        return ExportResult::failure (wanted, "nothing to write");

    return writeThroughTemporary (wanted, writerOf (bytes), [&wanted] (const juce::TemporaryFile& temporary)
    {
        // Whatever takes the chosen name meanwhile keeps it; the export takes the next one. Each
        // round the name is free on disk, so only another writer racing this one repeats it.
        for (int attempt = 0; attempt < maximumNumberedName; ++attempt)
        {
            const auto target = nextFreeName (wanted);
            if (target == juce::File())
                break;

            switch (moveWithoutReplacing (temporary.getFile(), target))
            {
                case Move::done:   return ExportResult::success (target);
                case Move::taken:  continue;
                case Move::failed: return ExportResult::failure (target, "cannot write " + target.getFullPathName());
            }
        }

        return ExportResult::failure (wanted, "no free name beside " + wanted.getFullPathName());
    });
}
