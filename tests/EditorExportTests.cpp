#include "CommandLine.h"
#include "DrumLibrary.h"
#include "MidiExport.h"
#include "OfflineRender.h"
#include "Palette.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>

#include <signal.h>
#include <time.h>
#include <unistd.h>

using testing_helpers::pumpMessages;
using testing_helpers::TempFolder;

namespace
{
// A drum library where the search for one finds it (this process's private home), removed again
// with the object so that later tests see none.
struct InstalledLibrary
{
    explicit InstalledLibrary (int sampleFrames = 2000)
    {
        // Long samples, so that a render has many voices sounding at once and takes a while.
        testing_helpers::writeConstantKit (folder.getChildFile ("House"), sampleFrames, 0.5f, 44100.0);
    }

    ~InstalledLibrary() { folder.getParentDirectory().deleteRecursively(); }

    const juce::File folder = applicationDataLibraryFolder (juce::File::userApplicationDataDirectory);
};

juce::File desktop() { return juce::File::getSpecialLocation (juce::File::userDesktopDirectory); }

// A clean desktop for each export.
void clearDesktop()
{
    desktop().deleteRecursively();
    desktop().createDirectory();
}

// A click reaches its button as a message; the export then starts.
void startExport (KarvoGrovenEditor& editor, juce::Button& button)
{
    button.triggerClick();
    for (int i = 0; i < 100 && ! editor.isExportRunning(); ++i)
        pumpMessages (2);
}

void waitForExport (KarvoGrovenEditor& editor)
{
    for (int i = 0; i < 3000 && editor.isExportRunning(); ++i)
        pumpMessages (10);
    ASSERT_FALSE (editor.isExportRunning()) << "the export never finished";
}

void setParameter (KarvoGrovenProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.getParameters().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    processor.regenerate();
}

bool statusIsError (KarvoGrovenEditor& editor)
{
    return editor.getStatusLabel().findColour (juce::Label::backgroundColourId) == Palette::warningRed;
}

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// Ticks every 5 ms on the message thread and keeps the longest gap between two ticks, both as
// time on the clock and as time the message thread itself spent working. The clock also counts
// waiting for a core on a busy machine; the thread's own time counts only work done on it.
struct BlockingProbe : juce::Timer
{
    BlockingProbe() { startTimer (5); }

    void restart()
    {
        lastWall = juce::Time::getMillisecondCounterHiRes() * 1.0e-3;
        lastBusy = threadSeconds();
        longestWall = longestBusy = 0.0;
        ticks = 0;
    }

    void timerCallback() override
    {
        const double wall = juce::Time::getMillisecondCounterHiRes() * 1.0e-3, busy = threadSeconds();
        longestWall = juce::jmax (longestWall, wall - lastWall);
        longestBusy = juce::jmax (longestBusy, busy - lastBusy);
        lastWall = wall;
        lastBusy = busy;
        ++ticks;
        if (onTick != nullptr)
            onTick();
    }

    double lastWall = 0.0, lastBusy = 0.0, longestWall = 0.0, longestBusy = 0.0;
    int ticks = 0;
    std::function<void()> onTick;
};

// This process's children, as "state name" per child.
juce::StringArray childProcesses()
{
    juce::StringArray children;
    const auto self = (int) getpid();

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto afterName = stat.fromLastOccurrenceOf (")", false, false).trim();
        const auto fields = juce::StringArray::fromTokens (afterName, " ", "");
        if (fields.size() > 1 && fields[1].getIntValue() == self)
            children.add (fields[0] + " " + stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false));
    }

    return children;
}

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define KARVO_SANITIZED_BUILD 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define KARVO_SANITIZED_BUILD 1
#endif
#ifdef KARVO_SANITIZED_BUILD
constexpr bool sanitizedBuild = true;
#else
constexpr bool sanitizedBuild = false;
#endif

// PATH set to one folder for the object's life.
struct ScopedPath
{
    explicit ScopedPath (const juce::File& folder) : previous (juce::SystemStats::getEnvironmentVariable ("PATH", {}))
    {
        setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedPath() { setenv ("PATH", previous.toRawUTF8(), 1); }

    juce::String previous;
};
} // namespace

//==============================================================================
// A long kit export (eight bars, every voice) runs while a 5 ms timer probes the message thread:
// it never works for more than 50 ms between two ticks, and the status line counts the files.
TEST (EditorExports, TheMessageThreadIsNeverBlockedWhileAKitExports)
{
    InstalledLibrary library (882000);   // twenty-second samples: long renders, long tails
    clearDesktop();
    KarvoGrovenProcessor processor;
    ASSERT_FALSE (processor.getKitEngine().kitNames().isEmpty());
    setParameter (processor, "bars", 8.0f);
    setParameter (processor, "density", 1.0f);

    KarvoGrovenEditor editor (processor);
    editor.revealExportedKit = false;
    testing_helpers::OnScreen screen (editor);
    pumpMessages (300);

    // A kit export streams a dozen files at once and takes a few milliseconds for eight bars; a
    // long, slow pattern keeps it running long enough to watch.
    auto longPattern = processor.copyCurrentPattern();
    longPattern.bars = 256;
    longPattern.tempo = 40.0;
    processor.publishPattern (longPattern);

    BlockingProbe probe;

    // The probe sees a blocked thread: 80 ms of work on it.
    probe.restart();
    bool blocked = false;
    juce::MessageManager::callAsync ([&blocked]
    {
        const double end = threadSeconds() + 0.08;
        while (threadSeconds() < end) {}
        blocked = true;
    });
    for (int i = 0; i < 1000 && ! (blocked && probe.ticks > 3); ++i)
        pumpMessages (5);
    EXPECT_GE (probe.longestBusy, 0.07);

    juce::StringArray statuses;
    probe.onTick = [&] { statuses.addIfNotAlreadyThere (editor.getStatusLabel().getText()); };
    probe.restart();
    startExport (editor, editor.getExportKitButton());
    EXPECT_TRUE (editor.isExportRunning());
    EXPECT_FALSE (editor.getExportAudioButton().isEnabled()) << "one export at a time";

    int ticksWhileRunning = 0;
    const double started = juce::Time::getMillisecondCounterHiRes();
    while (editor.isExportRunning() && ticksWhileRunning < 100000)
    {
        pumpMessages (5);
        ticksWhileRunning = probe.ticks;
    }
    const double exportMilliseconds = juce::Time::getMillisecondCounterHiRes() - started;
    pumpMessages (50);

    // Done on this thread, the export would have blocked it for longer than the limit. Sanitized
    // builds paint many times slower, so the limits hold for the optimized build only.
    if (! sanitizedBuild)
    {
        EXPECT_GT (exportMilliseconds, 100.0) << "the export was too short to tell (twice the limit at least)";
        EXPECT_LT (probe.longestBusy, 0.05) << "the message thread worked " << probe.longestBusy * 1000 << " ms without a break";
        EXPECT_LT (probe.longestWall, 0.4) << "the message thread did not tick for " << probe.longestWall * 1000 << " ms";
    }
    std::cout << "longest gap " << probe.longestWall * 1000 << " ms, longest work " << probe.longestBusy * 1000 << " ms, "
              << ticksWhileRunning << " ticks in " << exportMilliseconds << " ms of exporting\n";

    bool countedFiles = false;
    for (const auto& text : statuses)
        countedFiles = countedFiles || (text.startsWith ("Exporting Kit") && text.contains (" of ") && text.endsWith ("files"));
    EXPECT_TRUE (countedFiles) << statuses.joinIntoString (" | ");

    const auto kitName = exportFileStem (longPattern) + " Kit";
    EXPECT_EQ (editor.getStatusLabel().getText(), "Saved " + kitName + " to " + desktop().getFullPathName());
    EXPECT_FALSE (statusIsError (editor));
    EXPECT_TRUE (desktop().getChildFile (kitName + "/MIX.wav").existsAsFile());
    EXPECT_TRUE (editor.getExportAudioButton().isEnabled());
}

// Each failure says why in red and never "Saved"; nothing is left on the desktop.
TEST (EditorExports, FailuresAreReportedAndNeverCalledSaved)
{
    enum class Button { midi, audio, kit };
    struct Case
    {
        const char* name;
        Button button;
        bool library, desktopIsAFile, allMuted;
        const char* reason;
    };
    const Case cases[] = {
        { "audio without a kit", Button::audio, false, false, false, "no kit loaded" },
        { "kit without a kit", Button::kit, false, false, false, "no kit loaded" },
        { "audio with every voice muted", Button::audio, true, false, true, "muted" },
        { "MIDI onto a desktop that is a file", Button::midi, true, true, false, "" },
        { "audio onto a desktop that is a file", Button::audio, true, true, false, "" },
        { "kit onto a desktop that is a file", Button::kit, true, true, false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::optional<InstalledLibrary> library;
        if (c.library)
            library.emplace();
        clearDesktop();
        if (c.desktopIsAFile)
        {
            desktop().deleteRecursively();
            desktop().replaceWithText ("in the way");
        }

        KarvoGrovenProcessor processor;
        if (c.allMuted)
            for (int v = 0; v < numDrumElements; ++v)
                processor.setMuted (toElement (v), true);

        KarvoGrovenEditor editor (processor);
        editor.revealExportedKit = false;
        auto& button = c.button == Button::midi ? editor.getExportMidiButton() : c.button == Button::audio ? editor.getExportAudioButton() : editor.getExportKitButton();
        startExport (editor, button);
        waitForExport (editor);

        const auto text = editor.getStatusLabel().getText();
        EXPECT_TRUE (editor.getStatusLabel().isVisible());
        EXPECT_TRUE (statusIsError (editor)) << text;
        EXPECT_TRUE (text.contains ("export failed")) << text;
        EXPECT_TRUE (text.contains (c.reason)) << text;
        EXPECT_FALSE (text.containsIgnoreCase ("saved")) << text;

        if (! c.desktopIsAFile)
        {
            EXPECT_EQ (desktop().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        }
        desktop().deleteRecursively();
    }
}

// Export Kit shows the folder through xdg-open, which gets the folder's path; without an opener
// the status says so and where the kit is. Either way no finished child process stays behind.
TEST (EditorExports, TheKitFolderIsShownOrWhereItIsSaid)
{
    InstalledLibrary library;
    TempFolder bin ("karvo-bin");
    const auto opened = bin / "opened.txt";

    for (const bool hasOpener : { true, false })
    {
        SCOPED_TRACE (hasOpener ? "with xdg-open" : "without xdg-open");
        clearDesktop();
        opened.deleteFile();
        (bin / "xdg-open").deleteFile();
        if (hasOpener)
        {
            (bin / "xdg-open").replaceWithText ("#!/bin/sh\necho \"$1\" > '" + opened.getFullPathName() + "'\n", false, false, "\n");
            (bin / "xdg-open").setExecutePermission (true);
        }

        const ScopedPath path (bin.folder);
        KarvoGrovenProcessor processor;
        KarvoGrovenEditor editor (processor);
        ASSERT_TRUE (editor.revealExportedKit);
        startExport (editor, editor.getExportKitButton());
        waitForExport (editor);

        const auto kit = desktop().getChildFile (exportFileStem (processor.copyCurrentPattern()) + " Kit");
        const auto text = editor.getStatusLabel().getText();
        ASSERT_TRUE (kit.isDirectory()) << text;

        if (hasOpener)
        {
            for (int i = 0; i < 200 && opened.loadFileAsString().trim().isEmpty(); ++i)
                pumpMessages (10);
            EXPECT_EQ (opened.loadFileAsString().trim(), kit.getFullPathName());
            EXPECT_FALSE (statusIsError (editor)) << text;
            EXPECT_EQ (text, "Saved " + kit.getFileName() + " to " + desktop().getFullPathName());
        }
        else
        {
            // Saved all the same: a notice, never the red strip of a failure.
            EXPECT_FALSE (statusIsError (editor)) << text;
            EXPECT_TRUE (text.contains (kit.getFullPathName())) << text;
            EXPECT_TRUE (text.contains ("xdg-open")) << text;
        }

        pumpMessages (100);
        const auto children = childProcesses();
        for (const auto& child : children)
        {
            EXPECT_FALSE (child.startsWith ("Z ")) << "a finished child stayed: " << child;
            const auto name = child.fromFirstOccurrenceOf (" ", false, false);
            EXPECT_FALSE (name == "sh" || name == "dash" || name == "xdg-open") << child;
        }
    }
}

namespace
{
// The Export to dialog, answered by the test: it keeps the chooser's offer and answers later.
struct ExportToEditor : KarvoGrovenEditor
{
    using KarvoGrovenEditor::KarvoGrovenEditor;
    void launchExportChooser (juce::FileChooser&, ExportKind kind) override { launched = kind; }
    std::optional<ExportKind> launched;
};
} // namespace

// Export to offers the export's own name in the folder of the last one (the desktop at first),
// writes exactly where it was told, remembers the folder with the project, and makes a kit a new
// folder beside any earlier one.
TEST (EditorExports, ExportToWritesWhereTheDialogSaysAndRemembersTheFolder)
{
    InstalledLibrary library;
    clearDesktop();
    TempFolder elsewhere;
    using Kind = KarvoGrovenEditor::ExportKind;

    KarvoGrovenProcessor processor;
    ExportToEditor editor (processor);
    editor.revealExportedKit = false;
    const auto stem = exportFileStem (processor.copyCurrentPattern());

    editor.exportTo (Kind::midi);
    EXPECT_EQ (editor.launched, Kind::midi);
    EXPECT_EQ (editor.getExportOffer(), desktop().getChildFile (stem + ".mid")) << "the desktop at first";

    // A chosen name without its extension gets it; an existing file the dialog confirmed is replaced.
    const auto chosen = elsewhere.folder.getChildFile ("my groove.mid");
    chosen.replaceWithText ("old");
    editor.exportChosen (Kind::midi, elsewhere.folder.getChildFile ("my groove"));
    waitForExport (editor);
    EXPECT_FALSE (statusIsError (editor)) << editor.getStatusLabel().getText();
    EXPECT_EQ (chosen.loadFileAsString().substring (0, 4), "MThd");
    EXPECT_EQ (processor.getExportFolder(), elsewhere.folder);

    editor.exportTo (Kind::audio);
    EXPECT_EQ (editor.getExportOffer(), elsewhere.folder.getChildFile (stem + ".wav")) << "where the last one went";
    editor.exportChosen (Kind::audio, editor.getExportOffer());
    waitForExport (editor);
    EXPECT_TRUE (editor.getExportOffer().existsAsFile());
    editor.exportTo (Kind::audio);
    EXPECT_EQ (editor.getExportOffer(), elsewhere.folder.getChildFile (stem + " 2.wav")) << "an earlier export's name is not offered";

    // A kit never fills an existing folder: it takes the next free name.
    const auto kit = elsewhere.folder.getChildFile ("Kit");
    ASSERT_TRUE (kit.createDirectory());
    ASSERT_TRUE (kit.getChildFile ("keep.txt").replaceWithText ("mine"));
    editor.exportChosen (Kind::kit, kit);
    waitForExport (editor);
    EXPECT_TRUE (elsewhere.folder.getChildFile ("Kit 2/MIX.wav").existsAsFile());
    EXPECT_EQ (kit.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // Cancelled: nothing happens. The folder comes back with the project.
    editor.exportChosen (Kind::midi, {});
    EXPECT_FALSE (editor.isExportRunning());
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    KarvoGrovenProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.getExportFolder(), elsewhere.folder);
    EXPECT_EQ (desktop().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "nothing went to the desktop";

    // The real dialog opens inside the editor, in that folder, with the editor's look.
    KarvoGrovenEditor plain (restored);
    plain.exportTo (Kind::kit);
    pumpMessages (50);
    juce::FileChooserDialogBox* dialog = nullptr;
    std::function<void (juce::Component&)> find = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (child))
                dialog = box;
            else
                find (*child);
        }
    };
    find (plain);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (&dialog->getLookAndFeel(), &plain.getLookAndFeel());
    EXPECT_EQ (plain.getExportOffer().getParentDirectory(), elsewhere.folder);
    dialog->exitModalState (0);
    pumpMessages (50);
    desktop().deleteRecursively();
}

// Export to's "Song": the slots in the song's order, as MIDI and as audio, the same bytes the tool
// writes for a song from the same slots (a preset of them); without a song, or with an empty slot
// in it, nothing is written and the status says why.
TEST (EditorExports, ASongExportsAsTheToolRendersIt)
{
    InstalledLibrary library;
    clearDesktop();
    TempFolder elsewhere;
    using Kind = KarvoGrovenEditor::ExportKind;

    KarvoGrovenProcessor processor;
    ExportToEditor editor (processor);
    processor.setMuted (DrumElement::Closed_Hat, true);
    processor.selectSlot (1);
    pumpMessages (40);
    ASSERT_EQ (processor.getActiveSlot(), 1);
    auto* seed = processor.getParameters().getParameter ("seed");
    seed->setValueNotifyingHost (seed->convertTo0to1 (77.0f));
    processor.regenerate();
    processor.setMuted (DrumElement::Closed_Hat, false);

    editor.exportChosen (Kind::songMidi, elsewhere.folder.getChildFile ("none"));
    EXPECT_TRUE (statusIsError (editor)) << "no song yet";
    EXPECT_FALSE (elsewhere.folder.getChildFile ("none.mid").exists());

    std::string error;
    processor.setSong (*song::parse ("A1 C1", error));
    editor.exportChosen (Kind::songMidi, elsewhere.folder.getChildFile ("empty"));
    EXPECT_TRUE (statusIsError (editor)) << editor.getStatusLabel().getText();
    EXPECT_TRUE (editor.getStatusLabel().getText().contains ("slot C")) << editor.getStatusLabel().getText();

    editor.songTyped ("A1 Q2");
    EXPECT_TRUE (statusIsError (editor)) << "no slot Q";
    EXPECT_EQ (song::toText (processor.getSong()), "A1 C1") << "the song stays as it was";
    editor.songTyped ("a, b*2 A");
    EXPECT_FALSE (statusIsError (editor)) << editor.getStatusLabel().getText();
    EXPECT_EQ (song::toText (processor.getSong()), "A1 B2 A1");
    editor.exportTo (Kind::songAudio);
    EXPECT_TRUE (editor.getExportOffer().getFileName().endsWith (" song.wav")) << editor.getExportOffer().getFullPathName();
    editor.exportChosen (Kind::songMidi, elsewhere.folder.getChildFile ("my song"));
    waitForExport (editor);
    editor.exportChosen (Kind::songAudio, elsewhere.folder.getChildFile ("my song"));
    waitForExport (editor);
    EXPECT_FALSE (statusIsError (editor)) << editor.getStatusLabel().getText();

    // The tool, given the same slots as a preset and the same order, writes the same bytes.
    const auto preset = elsewhere.folder.getChildFile ("slots.kgpreset");
    ASSERT_TRUE (processor.savePreset (preset).written);
    const auto songFile = elsewhere.folder.getChildFile ("slots.song");
    songFile.replaceWithText ("preset slots.kgpreset\nplay A1 B2 A1\n");
    for (const auto& [command, file] : { std::pair { "midi", "tool.mid" }, std::pair { "render", "tool.wav" } })
    {
        std::ostringstream out, err;
        juce::StringArray arguments { command, "--song", songFile.getFullPathName(), "-o", elsewhere.folder.getChildFile (file).getFullPathName() };
        if (juce::String (command) == "render")
            arguments.addArray ({ "--library", library.folder.getFullPathName() });
        ASSERT_EQ (cli::run (arguments, out, err), 0) << err.str();
    }
    juce::MemoryBlock exported, tool;
    elsewhere.folder.getChildFile ("my song.mid").loadFileAsData (exported);
    elsewhere.folder.getChildFile ("tool.mid").loadFileAsData (tool);
    EXPECT_GT (exported.getSize(), 100u);
    EXPECT_EQ (exported, tool);
    elsewhere.folder.getChildFile ("my song.wav").loadFileAsData (exported);
    elsewhere.folder.getChildFile ("tool.wav").loadFileAsData (tool);
    EXPECT_GT (exported.getSize(), 44100u * 6);
    EXPECT_EQ (exported, tool);

    // Slot A's muted hats stay out of its parts, slot B's hats play in its own.
    juce::String why;
    const auto made = processor.songForExport (why);
    ASSERT_TRUE (made.has_value());
    std::set<int> hatBars;
    for (const auto& hit : made->first.hits.at (DrumElement::Closed_Hat))
        hatBars.insert (hit.bar);
    EXPECT_EQ (*hatBars.begin(), 2) << "none in slot A's two bars";
    EXPECT_LT (*hatBars.rbegin(), 6) << "none in slot A's closing bars";

    // With a fill ending each part, as a kit folder: the tool, given only the preset (which keeps
    // the song), writes the same files.
    auto withFills = processor.getSong();
    withFills.fills = true;
    processor.setSong (withFills);
    editor.exportTo (Kind::songKit);
    EXPECT_TRUE (editor.getExportOffer().getFileName().endsWith (" song Kit")) << editor.getExportOffer().getFullPathName();
    editor.exportChosen (Kind::songKit, elsewhere.folder.getChildFile ("song kit"));
    waitForExport (editor);
    EXPECT_FALSE (statusIsError (editor)) << editor.getStatusLabel().getText();
    ASSERT_TRUE (processor.savePreset (preset).written);
    songFile.replaceWithText ("preset slots.kgpreset   # its own song\n");
    {
        std::ostringstream out, err;
        ASSERT_EQ (cli::run ({ "kit", "--song", songFile.getFullPathName(), "-o", elsewhere.folder.getChildFile ("tool kit").getFullPathName(),
                               "--library", library.folder.getFullPathName() }, out, err), 0) << err.str();
    }
    for (const auto* name : { "MIX.wav", "pattern.mid", "Kick.wav" })
    {
        juce::MemoryBlock fromEditor, fromTool;
        ASSERT_TRUE (elsewhere.folder.getChildFile ("song kit").getChildFile (name).loadFileAsData (fromEditor)) << name;
        elsewhere.folder.getChildFile ("tool kit").getChildFile (name).loadFileAsData (fromTool);
        EXPECT_EQ (fromEditor, fromTool) << name;
    }
    juce::MemoryBlock withoutFills;
    elsewhere.folder.getChildFile ("tool.mid").loadFileAsData (withoutFills);
    elsewhere.folder.getChildFile ("song kit").getChildFile ("pattern.mid").loadFileAsData (exported);
    EXPECT_NE (exported, withoutFills) << "the fills are in the song";

    // The song comes back with the project.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    KarvoGrovenProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.getSong(), processor.getSong());
    EXPECT_EQ (desktop().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "nothing went to the desktop";
}
