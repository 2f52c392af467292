#include "KarvoLookAndFeel.h"
#include "Palette.h"
#include "ParameterText.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

using testing_helpers::OnScreen;
using testing_helpers::pumpMessages;
using testing_helpers::pumpUntil;
using testing_helpers::TempFolder;

namespace
{
struct Control
{
    juce::Component* component;
    const char* title;
    const char* value;   // what a screen reader reads as its value; nullptr: it has none
};

// Every control of the editor in the order Tab visits them.
std::vector<Control> controlsOf (KarvoGrovenEditor& e)
{
    return {
        { &e.getUndoButton(), "Undo", nullptr },
        { &e.getRedoButton(), "Redo", nullptr },
        { &e.getSwitchButton(), "Switch", nullptr },
        { &e.getGenreBox(), "Genre", "Amapiano" },
        { &e.getKitBox(), "Kit", "By genre" },
        { &e.getToneBox(), "Tone", "Clean" },
        { &e.getMorphPad(), "Groove morph", "off, the genre plays; press to morph from 25%  Amapiano" },
        { &e.getSeedBackButton(), "Previous seed", nullptr },
        { &e.getSeedField(), "Seed", "1" },
        { &e.getSeedForwardButton(), "Next seed", nullptr },
        { &e.getBarsBox(), "Bars", "2" },
        { &e.getSlotStrip(), "Pattern slots", "A in use" },
        { &e.getLaneGrid(), "Step grid", "9 lanes" },
        { &e.getKnob (0), "Density", "60 %" },
        { &e.getKnob (5), "Vary", "50 %" },
        { &e.getKnob (1), "Swing", "54.0 %" },
        { &e.getKnob (2), "Looseness", "40 %" },
        { &e.getKnob (3), "Pitch", "0 st" },
        { &e.getKnob (4), "Output", "0.0 dB" },
        { &e.getPlayButton(), "Play", nullptr },
        { &e.getRegenerateButton(), "Regenerate", nullptr },
        { &e.getAudioButton(), "Audio", nullptr },
        { &e.getDragModeButton(), "Drag format", nullptr },
        { &e.getExportMidiButton(), "Export MIDI", nullptr },
        { &e.getExportAudioButton(), "Export Audio", nullptr },
        { &e.getExportKitButton(), "Export Kit", nullptr },
        { &e.getExportToButton(), "Export to", nullptr },
        { &e.getSavePresetButton(), "Save preset", nullptr },
        { &e.getLoadPresetButton(), "Load preset", nullptr },
    };
}

juce::String valueOf (juce::Component& c)
{
    if (auto* handler = c.getAccessibilityHandler())
    {
        if (auto* value = handler->getValueInterface())
            return value->getCurrentValueAsString();
        if (auto* text = handler->getTextInterface())
            return text->getText ({ 0, text->getTotalNumCharacters() });
    }
    return {};
}

bool isAmberish (juce::Colour c)
{
    return c.getRed() > 150 && c.getGreen() > 100 && c.getRed() > c.getBlue() + 80;
}

struct HostHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setPpqPosition (2.0);
        info.setBpm (122.0);
        return info;
    }
};
} // namespace

// Each control says what it does (tooltip), what it is (name) and, where it has one, its value.
TEST (EditorAccess, EveryControlHasATooltipANameAndAValue)
{
    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);
    OnScreen screen (editor);   // accessibility lives in windows
    editor.timerCallback();

    for (const auto& c : controlsOf (editor))
    {
        SCOPED_TRACE (c.title);
        auto* handler = c.component->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getTitle(), c.title);
        EXPECT_GT (handler->getHelp().length(), 20) << "help says what the control does";
        EXPECT_FALSE (handler->isIgnored());

        auto* tooltip = dynamic_cast<juce::TooltipClient*> (c.component);
        ASSERT_NE (tooltip, nullptr);
        if (c.component != &editor.getLaneGrid())   // the grid's tooltip follows the pointer
        {
            EXPECT_EQ (tooltip->getTooltip(), handler->getHelp());
        }

        if (c.value != nullptr)
        {
            EXPECT_TRUE (valueOf (*c.component).startsWith (c.value)) << valueOf (*c.component);
        }
    }

    EXPECT_EQ (editor.getTempoReadout().getAccessibilityHandler()->getTitle(), "Tempo");
    EXPECT_EQ (valueOf (editor.getTempoReadout()), "113 BPM");

    // A value follows its control.
    editor.getKnob (0).setValue (0.25, juce::sendNotificationSync);
    EXPECT_EQ (valueOf (editor.getKnob (0)), "25 %");
    editor.getGenreBox().setSelectedId (7, juce::sendNotificationSync);
    EXPECT_EQ (valueOf (editor.getGenreBox()), "Dubstep");
}

// The real tooltip window shows a control's tooltip once the pointer rests on it.
TEST (EditorAccess, TheTooltipShowsUnderAPointerThatRests)
{
    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);
    OnScreen screen (editor);
    screen.mouseTo (screen.centreOf (editor.getKnob (1)));

    juce::TooltipWindow* shown = nullptr;
    for (int i = 0; i < 300 && shown == nullptr; ++i)
    {
        pumpMessages (10);
        for (auto* child : editor.getChildren())
            if (auto* window = dynamic_cast<juce::TooltipWindow*> (child); window != nullptr && window->isVisible())
                shown = window;
    }

    ASSERT_NE (shown, nullptr);
    EXPECT_EQ (shown->getTipFor (editor.getKnob (1)), editor.getKnob (1).getTooltip());
    EXPECT_TRUE (shown->getBounds().intersects (editor.getLocalBounds()));
}

// Tab walks the controls from the top left to the bottom right; shift-Tab walks back.
TEST (EditorAccess, TabFollowsTheWindowFromTopLeftToBottomRight)
{
    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);
    OnScreen screen (editor);
    const auto controls = controlsOf (editor);

    // Both seed arrows enabled: two seeds back from a third.
    for (auto* button : { &editor.getRegenerateButton(), &editor.getRegenerateButton(), &editor.getSeedBackButton() })
    {
        button->triggerClick();
        pumpMessages (10);
    }
    ASSERT_TRUE (pumpUntil ([&] { return editor.getSeedBackButton().isEnabled() && editor.getSeedForwardButton().isEnabled(); }));
    // And a step to undo and one to redo, once the last click's regeneration has landed: one
    // landing after the undo would take a new step and leave nothing to redo.
    ASSERT_TRUE (pumpUntil ([&] { return processor.copyCurrentPattern().seed == processor.currentGrooveSettings().seed; }));
    ASSERT_TRUE (pumpUntil ([&] { return processor.canUndo(); }));
    processor.undo();
    ASSERT_TRUE (pumpUntil ([&] { return editor.getUndoButton().isEnabled() && editor.getRedoButton().isEnabled(); }));

    // The seed field takes the keys itself while it is open for typing: it is the text box inside.
    const auto focused = [&]
    {
        auto* c = juce::Component::getCurrentlyFocusedComponent();
        return c != nullptr && dynamic_cast<juce::TextEditor*> (c) != nullptr ? c->getParentComponent() : c;
    };

    controls.front().component->grabKeyboardFocus();
    pumpMessages (10);
    for (size_t i = 1; i < controls.size(); ++i)
    {
        screen.key (juce::KeyPress (juce::KeyPress::tabKey));
        pumpMessages (5);
        EXPECT_EQ (focused(), controls[i].component) << "after " << controls[i - 1].title << " comes " << controls[i].title;
    }

    for (size_t i = controls.size() - 1; i-- > 0;)
    {
        screen.key (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
        pumpMessages (5);
        EXPECT_EQ (focused(), controls[i].component) << "back to " << controls[i].title;
    }
}

// Space plays and stops wherever the focus is, except while a seed is being typed; a focused
// button is not clicked by it.
TEST (EditorAccess, SpaceTogglesPlay)
{
    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);
    OnScreen screen (editor);
    const auto space = juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys(), ' ');

    EXPECT_TRUE (screen.key (space));
    EXPECT_TRUE (processor.isTransportPlaying());
    EXPECT_EQ (editor.getPlayButton().getButtonText(), "Stop");

    const int seed = processor.currentGrooveSettings().seed;
    editor.getRegenerateButton().grabKeyboardFocus();
    screen.key (space);
    pumpMessages (20);
    EXPECT_FALSE (processor.isTransportPlaying());
    EXPECT_EQ (processor.currentGrooveSettings().seed, seed) << "Space is not a click on the focused button";

    editor.getKnob (2).grabKeyboardFocus();
    screen.key (space);
    EXPECT_TRUE (processor.isTransportPlaying());

    screen.click (screen.centreOf (editor.getSeedField()));
    pumpMessages (10);
    ASSERT_NE (editor.getSeedField().getCurrentTextEditor(), nullptr);
    screen.key (space);
    EXPECT_TRUE (processor.isTransportPlaying()) << "typing a seed keeps its spaces";
}

// Play is lit while the pattern plays, from its own button or from the host, and the lamp of
// genre or morph says so too; stopped, it says only which of them is in use.
TEST (EditorAccess, PlayIsLitWhileThePatternPlays)
{
    enum class Source { none, button, host };
    KarvoGrovenProcessor processor;
    processor.prepareToPlay (48000.0, 480);
    KarvoGrovenEditor editor (processor);
    HostHead head;
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;

    for (const auto source : { Source::none, Source::button, Source::host })
    {
        SCOPED_TRACE ((int) source);
        if (source == Source::button)
            editor.getPlayButton().triggerClick();
        if (source == Source::host)
        {
            editor.getPlayButton().triggerClick();   // stops the button's transport
            pumpMessages (10);
            processor.setPlayHead (&head);
        }
        pumpMessages (10);
        processor.processBlock (buffer, midi);
        editor.timerCallback();

        const bool lit = source != Source::none;
        EXPECT_EQ (editor.getPlayButton().getToggleState(), lit);
        EXPECT_EQ (editor.getPlayButton().getButtonText(), source == Source::button ? "Stop" : "Play");
        EXPECT_EQ (editor.getSourceLampText(), lit ? "PLAYING" : "IN USE");

        // The amber bar along the button's lower edge.
        const auto image = testing_helpers::snapshotOf (editor.getPlayButton());
        EXPECT_EQ (isAmberish (image.getPixelAt (image.getWidth() / 2, image.getHeight() - 2)), lit)
            << image.getPixelAt (image.getWidth() / 2, image.getHeight() - 2).toDisplayString (true);
    }
    processor.setPlayHead (nullptr);
}

// Combo boxes light their outline under the pointer.
TEST (EditorAccess, ComboBoxesShowHover)
{
    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);
    OnScreen screen (editor);

    for (auto* box : { &editor.getGenreBox(), &editor.getToneBox(), &editor.getBarsBox() })
    {
        SCOPED_TRACE (box->getTitle());
        screen.mouseTo ({ 600.0f, 30.0f });
        pumpMessages (10);
        const auto rest = testing_helpers::snapshotOf (*box);
        screen.mouseTo (screen.centreOf (*box));
        pumpMessages (10);
        const auto hover = testing_helpers::snapshotOf (*box);

        // The outline along the top edge turns from bronze to amber.
        const int x = box->getWidth() / 2;
        const auto r = rest.getPixelAt (x, 0), h = hover.getPixelAt (x, 0);
        EXPECT_GT (h.getRed(), r.getRed() + 40) << r.toDisplayString (true) << " then " << h.toDisplayString (true);
        EXPECT_GT (h.getGreen(), r.getGreen() + 40) << r.toDisplayString (true) << " then " << h.toDisplayString (true);
    }
}

// The genre menu: families in columns, shorter than the smallest window.
TEST (EditorAccess, TheGenreMenuIsGroupedAndFitsTheWindow)
{
    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);
    editor.setSize (KarvoGrovenEditor::minimumWidth, KarvoGrovenEditor::minimumHeight);
    OnScreen screen (editor);

    int headers = 0;
    for (juce::PopupMenu::MenuItemIterator it (*editor.getGenreBox().getRootMenu()); it.next();)
        headers += it.getItem().isSectionHeader ? 1 : 0;
    EXPECT_GE (headers, 6);

    editor.getGenreBox().showPopup();
    pumpMessages (100);

    juce::Component* menu = nullptr;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent (i); c != &editor && c->isShowing() && c->getHeight() > 100)
            menu = c;

    ASSERT_NE (menu, nullptr);
    EXPECT_LT (menu->getHeight(), KarvoGrovenEditor::minimumHeight - 100) << menu->getBounds().toString();
    EXPECT_GT (menu->getWidth(), 3 * 150) << "three columns";
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (50);
}

// A name typed into Save Preset keeps its spaces and its letters: none of them reaches the
// editor's shortcuts.
TEST (EditorAccess, ThePresetNameFieldTakesTheKeyboard)
{
    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);
    OnScreen screen (editor);

    editor.getSavePresetButton().triggerClick();
    pumpMessages (10);
    auto* dialog = [&]() -> juce::AlertWindow*
    {
        for (auto* child : editor.getChildren())
            if (auto* window = dynamic_cast<juce::AlertWindow*> (child))
                return window;
        return nullptr;
    }();
    ASSERT_NE (dialog, nullptr);
    auto* field = dialog->getTextEditor ("field");
    ASSERT_NE (field, nullptr);
    EXPECT_TRUE (field->hasKeyboardFocus (false));

    for (const auto c : juce::String ("Late Night "))
        screen.key (juce::KeyPress ((int) c, juce::ModifierKeys(), c));
    pumpMessages (5);
    EXPECT_FALSE (processor.isTransportPlaying());
    EXPECT_EQ (field->getText(), "Late Night ") << "the suggestion is replaced by what is typed";
    dialog->exitModalState (0);
    pumpMessages (5);
}

// Every knob shows its value with its unit; a double-click opens it for typing, in that unit, and
// Return sets the parameter (within its range; text without a number changes nothing).
TEST (EditorAccess, KnobsShowTheirValueAndTakeATypedOne)
{
    struct Case
    {
        int knob;
        const char* parameter;
        const char* typed;
        float value;
        const char* shown;
    };
    const Case cases[] {
        { 0, "density", "62", 0.62f, "62 %" },
        { 0, "density", "33.3 %", 0.333f, "33 %" },
        { 5, "vary", "0", 0.0f, "0 %" },
        { 1, "swing", "57.5 %", 57.5f, "57.5 %" },
        { 1, "swing", "90", 65.0f, "65.0 %" },
        { 2, "looseness", "abc", 0.4f, "40 %" },
        { 3, "kitPitch", "+2 st", 2.0f, "+2 st" },
        { 3, "kitPitch", "-2.4", -2.0f, "\xe2\x88\x92" "2 st" },
        { 4, "outGain", "\xe2\x88\x92" "3", -3.0f, "\xe2\x88\x92" "3.0 dB" },
        { 4, "outGain", "+30 dB", 24.0f, "+24.0 dB" },
    };

    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);
    OnScreen screen (editor);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.parameter) + " typed " + juce::String::fromUTF8 (c.typed));
        auto& knob = dynamic_cast<ValueKnob&> (editor.getKnob (c.knob));
        auto* label = knob.getValueLabel();
        ASSERT_NE (label, nullptr);

        screen.click (screen.centreOf (knob));
        screen.click (screen.centreOf (knob));
        pumpMessages (10);
        ASSERT_NE (label->getCurrentTextEditor(), nullptr) << "a double-click opens the value for typing";

        label->getCurrentTextEditor()->selectAll();
        for (const auto ch : juce::String::fromUTF8 (c.typed))
            screen.key (juce::KeyPress ((int) ch, juce::ModifierKeys(), ch));
        screen.key (juce::KeyPress (juce::KeyPress::returnKey));
        pumpMessages (10);

        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters().getParameter (c.parameter));
        ASSERT_NE (parameter, nullptr);
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValue()), c.value, 1.0e-4f);
        EXPECT_EQ (label->getText(), juce::String::fromUTF8 (c.shown));
        EXPECT_EQ (label->getCurrentTextEditor(), nullptr);
        EXPECT_FALSE (processor.isTransportPlaying()) << "typing reached no shortcut";
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
        pumpMessages (5);
    }
}

// Alt- or Ctrl-click puts a knob back to its default, Shift drags a tenth as far, the wheel steps,
// and the value under the knob follows all of them.
TEST (EditorAccess, KnobsResetDragFinelyAndStepWithTheWheel)
{
    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);
    OnScreen screen (editor);
    auto& knob = dynamic_cast<ValueKnob&> (editor.getKnob (0));   // density, 0.6 by default
    const auto centre = screen.centreOf (knob);

    // The keys held come from the keyboard's state, which the window system keeps.
    const auto holding = [] (juce::ModifierKeys::Flags keys) { juce::ModifierKeys::currentModifiers = juce::ModifierKeys (keys); };

    for (const auto modifier : { juce::ModifierKeys::altModifier, juce::ModifierKeys::ctrlModifier })
    {
        knob.setValue (0.2, juce::sendNotificationSync);
        holding (modifier);
        screen.mouseTo (centre, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | modifier));
        screen.mouseTo (centre, juce::ModifierKeys (modifier));
        holding (juce::ModifierKeys::noModifiers);
        pumpMessages (5);
        EXPECT_NEAR (knob.getValue(), 0.6, 1.0e-6) << modifier;
        EXPECT_EQ (knob.getValueLabel()->getText(), "60 %");
    }

    const auto dragUp = [&] (juce::ModifierKeys::Flags extra)
    {
        knob.setValue (0.5, juce::sendNotificationSync);
        const auto held = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra);
        holding (extra);
        screen.mouseTo (centre, held);
        for (int dy = 4; dy <= 44; dy += 4)
            screen.mouseTo (centre.translated (0.0f, (float) -dy), held);
        screen.mouseTo (centre.translated (0.0f, -44.0f), juce::ModifierKeys (extra));
        holding (juce::ModifierKeys::noModifiers);
        pumpMessages (5);
        return knob.getValue() - 0.5;
    };
    const double coarse = dragUp (juce::ModifierKeys::noModifiers);
    EXPECT_EQ (knob.getValueLabel()->getText(), parameter_text::percent ((float) knob.getValue()));
    const double fine = dragUp (juce::ModifierKeys::shiftModifier);
    EXPECT_GT (coarse, 0.1);
    EXPECT_GT (fine, 0.0);
    EXPECT_NEAR (fine, coarse / 10.0, coarse / 40.0);
    EXPECT_EQ (knob.getMouseDragSensitivity(), ValueKnob::normalSensitivity) << "fine only while Shift drags";

    knob.setValue (0.5, juce::sendNotificationSync);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.1f;
    screen.peer().handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, centre, juce::Time::currentTimeMillis(), wheel);
    pumpMessages (5);
    EXPECT_GT (knob.getValue(), 0.5);
    EXPECT_EQ (knob.getValueLabel()->getText(), parameter_text::percent ((float) knob.getValue()));
}

// The control that holds the keyboard's focus shows it: a ring around a knob or a button.
TEST (EditorAccess, TheFocusedControlShowsARing)
{
    KarvoGrovenProcessor processor;
    KarvoGrovenEditor editor (processor);
    OnScreen screen (editor);
    screen.mouseTo ({ 600.0f, 30.0f });

    auto& knob = editor.getKnob (2);
    auto& button = editor.getRegenerateButton();
    const auto ringOfKnob = [&]
    {
        const auto rotary = knob.getLookAndFeel().getSliderLayout (knob).sliderBounds;
        const float radius = (float) juce::jmin (rotary.getWidth() - 8, rotary.getHeight() - 8) / 2 + 2.5f;
        const auto image = testing_helpers::snapshotOf (knob);
        return image.getPixelAt (rotary.getCentreX(), juce::roundToInt ((float) rotary.getCentreY() - radius));
    };
    const auto edgeOfButton = [&]
    {
        const auto image = testing_helpers::snapshotOf (button);
        return image.getPixelAt (image.getWidth() / 3, 1);
    };

    EXPECT_FALSE (isAmberish (ringOfKnob())) << ringOfKnob().toDisplayString (true);
    EXPECT_FALSE (isAmberish (edgeOfButton())) << edgeOfButton().toDisplayString (true);

    // The focus arrives when the window holds the server's, which may come a little later.
    knob.grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&] { return knob.hasKeyboardFocus (false); }, 3000));
    EXPECT_TRUE (isAmberish (ringOfKnob())) << ringOfKnob().toDisplayString (true);

    button.grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&] { return button.hasKeyboardFocus (false); }, 3000));
    EXPECT_FALSE (isAmberish (ringOfKnob())) << ringOfKnob().toDisplayString (true);
    EXPECT_TRUE (isAmberish (edgeOfButton())) << edgeOfButton().toDisplayString (true);
}
