/*
 * Drives saving and loading of presets through the editor's buttons and handlers, and checks the
 * outcome in the files, the processor's state and the status line. Most tests use an editor
 * subclass that answers the dialogs from values set beforehand, while one works the real dialogs
 * as child components. A processor is changed and saved to a file, then another processor or a
 * later call reads it back. Button clicks arrive through the message loop, so it has to run before
 * their results are checked, whereas handlers called directly are checked at once. The tests write
 * into the real preset folder under fixed names, so they delete those files themselves.
 */
#include "KarvoLookAndFeel.h"
#include "Palette.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

#include <optional>

using testing_helpers::buttonNamed;
using testing_helpers::findInside;

namespace
{
// Needed after triggerClick(), which only posts the click: without running the loop, the button's
// handler would not have run when the expectations are evaluated.
void pumpMessages (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// The editor with its dialogs replaced by answers given in advance.
struct PresetEditor : KarvoGrovenEditor
{
    using KarvoGrovenEditor::KarvoGrovenEditor;

    // Records the suggestion even when the dialog counts as cancelled, then answers within the
    // same call, so savePreset() called directly has finished by the time it returns.
    void askPresetName (const juce::String& suggestion, std::function<void (const juce::String&)> onName) override
    {
        suggestions.add (suggestion);
        if (name.has_value())
            onName (*name);
    }

    // Refusing means not calling onReplace at all; the question is recorded either way, so a test
    // can tell "asked and refused" from "not asked".
    void askToReplace (const juce::String& existing, std::function<void()> onReplace) override
    {
        replaceQuestions.add (existing);
        if (replace)
            onReplace();
    }

    // Counts the launch and shows nothing. The user's pick is then played by calling
    // presetChosen() with a file, or with an empty one for a cancelled chooser.
    void launchPresetChooser (juce::FileChooser&) override { ++choosersLaunched; }
    juce::Array<juce::File> factoryPresets() const override { return factory; }

    std::optional<juce::String> name;   // none: the name dialog is cancelled
    bool replace = false;
    juce::StringArray suggestions, replaceQuestions;
    int choosersLaunched = 0;
    juce::Array<juce::File> factory;   // none unless a test gives some
};

// The serialised state as one block, so that a single comparison covers whatever the processor
// saves, not just the values a test happens to name.
juce::MemoryBlock stateOf (KarvoGrovenProcessor& processor)
{
    juce::MemoryBlock bytes;
    processor.getStateInformation (bytes);
    return bytes;
}

// A file that does not exist gives an empty block.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// Looks at the background colour alone, not at whether the label is showing, so visibility has to
// be checked separately.
bool isError (KarvoGrovenEditor& editor)
{
    return editor.getStatusLabel().findColour (juce::Label::backgroundColourId) == Palette::warningRed;
}
} // namespace

// Save Preset writes the state under the name given, asking before it replaces a preset of that
// name; Load Preset in a fresh editor brings back the locks, the edits and the lanes' mix.
TEST (EditorPresets, SaveThenLoadInAFreshEditorBringsBackLocksEditsAndMix)
{
    const auto file = KarvoGrovenProcessor::presetFolder().getChildFile ("Late Night.kgpreset");
    // A file left from an earlier run would bring up the replace question, which this editor
    // refuses by default, and the first save would not happen.
    file.deleteFile();

    KarvoGrovenProcessor first;
    PresetEditor saver (first);
    // Kick gets both a lock and an edit, Snare an edit alone. That way the checks after loading
    // can tell the two flags apart: Snare must come back edited but not locked.
    first.setLaneLocked (DrumElement::Kick, true);
    first.toggleStep (DrumElement::Snare, 0, 1);
    first.toggleStep (DrumElement::Kick, 0, 3);
    first.setVoiceMix (DrumElement::Clap, VoiceMix::clamped (-6.0f, 0.5f));

    // The surrounding spaces must be gone from the file name and from the status text.
    saver.name = "  Late Night ";
    saver.getSavePresetButton().triggerClick();
    pumpMessages();
    EXPECT_EQ (saver.suggestions, juce::StringArray ("Amapiano 1"));
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (saver.getStatusLabel().getText(), "Preset saved: Late Night");
    const auto firstSave = bytesOf (file);

    // The same name again: nothing is replaced unless the user says so.
    first.setVoiceMix (DrumElement::Clap, VoiceMix::clamped (-12.0f, -1.0f));
    saver.getSavePresetButton().triggerClick();
    pumpMessages();
    // One entry after two saves: the first, with no file in the way, asked nothing.
    EXPECT_EQ (saver.replaceQuestions, juce::StringArray ("Late Night"));
    EXPECT_EQ (bytesOf (file), firstSave);

    saver.replace = true;
    saver.getSavePresetButton().triggerClick();
    pumpMessages();
    EXPECT_NE (bytesOf (file), firstSave);
    EXPECT_EQ (saver.getStatusLabel().getText(), "Preset saved: Late Night");
    EXPECT_FALSE (isError (saver));

    // A separate processor shares nothing with the first but the file, so what it shows afterwards
    // must have come from the preset.
    KarvoGrovenProcessor second;
    PresetEditor loader (second);
    loader.getLoadPresetButton().triggerClick();
    pumpMessages();
    EXPECT_EQ (loader.choosersLaunched, 1);
    ASSERT_NE (loader.getPresetChooser(), nullptr);
    loader.presetChosen (file);

    EXPECT_EQ (loader.getStatusLabel().getText(), "Preset loaded: Late Night");
    EXPECT_TRUE (second.isLaneLocked (DrumElement::Kick));
    EXPECT_FALSE (second.isLaneLocked (DrumElement::Snare));
    EXPECT_TRUE (second.laneHasEdits (DrumElement::Snare));
    EXPECT_TRUE (second.laneHasEdits (DrumElement::Kick));
    // -12 dB hard left is the mix of the confirmed second save; -6 and 0.5 here would mean the
    // first file was still in place.
    EXPECT_EQ (second.getVoiceMix (DrumElement::Clap), VoiceMix::clamped (-12.0f, -1.0f));
    EXPECT_EQ (second.copyCurrentPattern().hits, first.copyCurrentPattern().hits);
    EXPECT_TRUE (loader.getLaneGrid().describeLane (0).contains ("Kick, lane 1 of 9: playing")) << loader.getLaneGrid().describeLane (0);
    EXPECT_TRUE (loader.getLaneGrid().describeLane (0).endsWith (", locked, edited")) << loader.getLaneGrid().describeLane (0);
    file.deleteFile();
}

// A file that is no preset, one that is gone, a name with nothing usable in it: the state stays
// as it was and the status line says why, in red. Cancelled dialogs do nothing at all.
TEST (EditorPresets, AFailedLoadOrSaveChangesNothingAndSaysWhy)
{
    const auto folder = KarvoGrovenProcessor::presetFolder();
    folder.createDirectory();
    folder.getChildFile ("Broken.kgpreset").replaceWithText ("not a preset at all");

    struct Case
    {
        const char* name;
        std::function<void (PresetEditor&)> act;
        // Compared as a prefix, so a case may give just the start of the message, as the one for
        // the missing file does.
        const char* status;   // nullptr: no status at all
    };
    const Case cases[] = {
        { "a garbage preset", [&] (PresetEditor& e) { e.presetChosen (folder.getChildFile ("Broken.kgpreset")); },
          "Could not load the preset: Broken.kgpreset is not a KARVO GROVEN preset" },
        { "a preset that is gone", [&] (PresetEditor& e) { e.presetChosen (folder.getChildFile ("Gone.kgpreset")); }, "Could not load the preset: " },
        { "a name of slashes", [] (PresetEditor& e) { e.name = "///"; e.savePreset(); }, "A preset needs a name" },
        { "a cancelled chooser", [] (PresetEditor& e) { e.presetChosen ({}); }, nullptr },
        { "a cancelled name", [] (PresetEditor& e) { e.savePreset(); }, nullptr },
    };

    // A new processor and editor for each case keep one case's status message from showing up in
    // the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KarvoGrovenProcessor processor;
        PresetEditor editor (processor);
        // The state is moved off its defaults first, so a failed load that reset the processor
        // would also show as a difference.
        processor.setLaneLocked (DrumElement::Snare, true);
        processor.setVoiceMix (DrumElement::Kick, VoiceMix::clamped (-3.0f, 0.2f));
        const auto before = stateOf (processor);
        const auto files = folder.findChildFiles (juce::File::findFiles, false);

        c.act (editor);

        EXPECT_EQ (stateOf (processor), before);
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), files.size());
        EXPECT_EQ (editor.getStatusLabel().isVisible(), c.status != nullptr);
        if (c.status != nullptr)
        {
            EXPECT_TRUE (editor.getStatusLabel().getText().startsWith (c.status)) << editor.getStatusLabel().getText();
            EXPECT_TRUE (isError (editor));
        }
    }

    folder.getChildFile ("Broken.kgpreset").deleteFile();
}

// The real dialogs open inside the editor with its look: the name offered for Save, the question
// before replacing, and the chooser that starts in the preset folder.
TEST (EditorPresets, TheDialogsOpenInsideTheEditorWithItsLook)
{
    const auto file = KarvoGrovenProcessor::presetFolder().getChildFile ("Dialog Test.kgpreset");
    file.deleteFile();

    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);
    auto* lookAndFeel = &editor.getLookAndFeel();

    // Waits for the dialog, checks it, fills in its text field if it has one, and presses the
    // named button. A failed ASSERT leaves just this lambda, not the whole test; the trace tells
    // which dialog it was.
    const auto answerDialog = [&] (const juce::String& title, const juce::String& button, const juce::String& text)
    {
        SCOPED_TRACE (title + " " + button);
        pumpMessages (50);
        auto* dialog = findInside<juce::AlertWindow> (editor);
        ASSERT_NE (dialog, nullptr) << "a child of the editor, not a window of the system's";
        EXPECT_EQ (dialog->getName(), title);
        EXPECT_EQ (&dialog->getLookAndFeel(), lookAndFeel);
        EXPECT_TRUE (editor.getLocalBounds().contains (dialog->getBounds())) << dialog->getBounds().toString();
        if (auto* field = dialog->getTextEditor ("field"))
        {
            EXPECT_EQ (field->getText(), editor.suggestedPresetName());
            field->setText (text);
        }
        auto* pressed = buttonNamed (*dialog, button);
        ASSERT_NE (pressed, nullptr);
        // Has to be taken before the click: answering deletes the dialog, which leaves the plain
        // pointers dangling, while the SafePointer turns null and so proves the deletion.
        const juce::Component::SafePointer<juce::AlertWindow> answered (dialog);
        pressed->triggerClick();
        pumpMessages (50);
        EXPECT_EQ (answered.getComponent(), nullptr) << "gone once answered";
    };

    editor.getSavePresetButton().triggerClick();
    answerDialog ("Save preset", "Save", "Dialog Test");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (editor.getStatusLabel().getText(), "Preset saved: Dialog Test");

    // The name is now taken, so confirming it leads to a second dialog, which is cancelled. The
    // save after that is cancelled at the name itself, and the text already typed must not become
    // a file.
    editor.getSavePresetButton().triggerClick();
    answerDialog ("Save preset", "Save", "Dialog Test");
    answerDialog ("Replace preset", "Cancel", {});
    editor.getSavePresetButton().triggerClick();
    answerDialog ("Save preset", "Cancel", "Never Saved");
    EXPECT_FALSE (KarvoGrovenProcessor::presetFolder().getChildFile ("Never Saved.kgpreset").exists());
    EXPECT_EQ (findInside<juce::AlertWindow> (editor), nullptr);

    editor.getLoadPresetButton().triggerClick();
    pumpMessages (50);
    auto* chooser = findInside<juce::FileChooserDialogBox> (editor);
    ASSERT_NE (chooser, nullptr);
    EXPECT_EQ (&chooser->getLookAndFeel(), lookAndFeel);
    auto* browser = findInside<juce::FileBrowserComponent> (*chooser);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), KarvoGrovenProcessor::presetFolder());
    // Dismisses the chooser with result 0, as a cancel. The loop then runs so that the dismissal
    // is delivered while the editor still exists.
    chooser->exitModalState (0);
    pumpMessages (50);
    file.deleteFile();
}

// With factory presets, Load offers them by name in a menu, apart from the user's: one chosen
// loads, the menu's first item opens the user's chooser. Without any, Load opens the chooser.
TEST (EditorPresets, LoadOffersTheFactoryPresetsApartFromTheUsers)
{
    const testing_helpers::TempFolder folder { "karvo-factory" };
    juce::Array<juce::File> factory;
    for (const auto& [name, genre] : { std::pair { "Dubstep Halftime", 6.0f }, std::pair { "Trap Rolls", 20.0f } })
    {
        KarvoGrovenProcessor maker;
        auto* parameter = maker.getParameters().getParameter ("genre");
        // Hosts pass parameters as 0 to 1, so the genre's index is converted first; index 20 for
        // "Trap Rolls" is what the loaded settings are compared with below.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (genre));
        maker.regenerate();
        factory.add (folder.folder.getChildFile (juce::String (name) + KarvoGrovenProcessor::presetExtension));
        ASSERT_TRUE (maker.savePreset (factory.getLast()).written);
    }

    KarvoGrovenProcessor processor;
    PresetEditor editor (processor);
    editor.factory = factory;
    std::vector<std::pair<int, juce::String>> items;
    const auto menu = editor.loadPresetMenu (factory);
    // Section headers are skipped because they cannot be chosen; what remains is the user's entry
    // and the factory presets in list order.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSectionHeader)
            items.emplace_back (it.getItem().itemID, it.getItem().text);
    EXPECT_EQ (items, (std::vector<std::pair<int, juce::String>> { { 1, juce::String::fromUTF8 ("Your presets\xe2\x80\xa6") },
                                                                  { 100, "Dubstep Halftime" }, { 101, "Trap Rolls" } }));

    // Factory items are numbered from 100 by their place in the list, so 101 is factory[1], "Trap
    // Rolls". The handler must therefore be given the same list the menu was built from.
    editor.loadPresetMenuChosen (factory, 101);
    EXPECT_EQ (editor.getStatusLabel().getText(), "Preset loaded: Trap Rolls");
    EXPECT_EQ (processor.currentGrooveSettings().genreIndex, 20);
    EXPECT_EQ (editor.choosersLaunched, 0);
    editor.loadPresetMenuChosen (factory, 1);
    EXPECT_EQ (editor.choosersLaunched, 1);

    // The Load button takes its list from factoryPresets(), which returns this array, so emptying
    // it leaves nothing to offer. The launch count carries over from above: 1 becomes 2.
    editor.factory.clear();
    editor.getLoadPresetButton().triggerClick();
    pumpMessages();
    EXPECT_EQ (editor.choosersLaunched, 2) << "no factory presets: the chooser at once";
}
