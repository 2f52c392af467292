/*
 * Supplies what screen readers are told about labels and combo boxes, and how the knob answers the
 * mouse, typed text and changes of look. The accessibility objects hold references to their
 * control and ask it afresh at each query, so they keep no copy of its text. The knob works
 * through a label that the slider creates and may replace, so its editing rules are applied again
 * after each event that resets them.
 */
#include "Controls.h"
#include "ParameterText.h"

std::unique_ptr<juce::AccessibilityHandler> ValueLabel::createAccessibilityHandler()
{
    struct Value : juce::AccessibilityTextValueInterface
    {
        explicit Value (ValueLabel& l) : label (l) {}
        bool isReadOnly() const override { return ! label.isEditable(); }
        juce::String getCurrentValueAsString() const override { return label.getText(); }
        void setValueAsString (const juce::String& text) override
        {
            // The notification is synchronous, so listeners have acted on the new text before the
            // screen reader's call returns.
            if (label.isEditable())
                label.setText (text, juce::sendNotificationSync);
        }
        ValueLabel& label;
    };

    // The role is chosen once, when the handler is made, whereas isReadOnly() follows later
    // changes to the label.
    return std::make_unique<juce::AccessibilityHandler> (*this, isEditable() ? juce::AccessibilityRole::editableText : juce::AccessibilityRole::staticText,
                                                         juce::AccessibilityActions(),
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<Value> (*this) });
}

std::unique_ptr<juce::AccessibilityHandler> KarvoComboBox::createAccessibilityHandler()
{
    struct Value : juce::AccessibilityTextValueInterface
    {
        explicit Value (KarvoComboBox& b) : box (b) {}
        bool isReadOnly() const override { return false; }
        juce::String getCurrentValueAsString() const override { return box.getText(); }

        // A screen reader may set the box by an item's name.
        void setValueAsString (const juce::String& text) override
        {
            // The match is exact, upper and lower case included; text that names no item leaves
            // the selection alone.
            for (int i = 0; i < box.getNumItems(); ++i)
                if (box.getItemText (i) == text)
                    box.setSelectedItemIndex (i, juce::sendNotificationAsync);
        }

        KarvoComboBox& box;
    };

    struct Handler : juce::AccessibilityHandler
    {
        explicit Handler (KarvoComboBox& b)
            : juce::AccessibilityHandler (b, juce::AccessibilityRole::comboBox,
                                          juce::AccessibilityActions()
                                              .addAction (juce::AccessibilityActionType::press, [&b] { b.showPopup(); })
                                              .addAction (juce::AccessibilityActionType::showMenu, [&b] { b.showPopup(); }),
                                          Interfaces { std::make_unique<Value> (b) }),
              box (b)
        {
        }

        juce::AccessibleState getCurrentState() const override
        {
            const auto state = juce::AccessibilityHandler::getCurrentState().withExpandable();
            return box.isPopupActive() ? state.withExpanded() : state.withCollapsed();
        }

        KarvoComboBox& box;
    };

    return std::make_unique<Handler> (*this);
}

ValueKnob::ValueKnob()
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, valueHeight);
    setTextBoxIsEditable (true);
    setVelocityBasedMode (false);
    setSliderSnapsToMousePosition (false);
    // The figure is the pixels of travel for the full range, so a drag of 110 pixels covers half
    // of it.
    setMouseDragSensitivity (normalSensitivity);
    setScrollWheelEnabled (true);
    editOnDoubleClickOnly();
}

juce::Label* ValueKnob::getValueLabel() const
{
    // The slider does not hand out its text box, so it is found by type among the children. The
    // result is null when there is no text box, and it must not be kept across a change of look.
    for (auto* child : getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

void ValueKnob::editOnDoubleClickOnly()
{
    // The framework makes the value editable on a single click, which a drag that starts on the
    // text would open by accident.
    if (auto* label = getValueLabel(); label != nullptr && isEnabled())
    {
        label->setEditable (false, true, false);
        label->setWantsKeyboardFocus (false);   // Tab goes from knob to knob
    }
}

void ValueKnob::lookAndFeelChanged()
{
    // The base class rebuilds the text box here, so the editing rules have to follow it; set
    // earlier, they would go to a label that is then thrown away.
    juce::Slider::lookAndFeelChanged();
    editOnDoubleClickOnly();
}

void ValueKnob::enablementChanged()
{
    // The base class sets the label's editability anew. A disabled knob keeps that setting, since
    // editOnDoubleClickOnly() then does nothing.
    juce::Slider::enablementChanged();
    editOnDoubleClickOnly();
}

void ValueKnob::mouseDown (const juce::MouseEvent& e)
{
    const auto mods = e.mods;
    if (isEnabled() && mods.isLeftButtonDown() && (mods.isAltDown() || mods.isCtrlDown()))
    {
        // Returning before the base class sees the press keeps a reset from also starting a drag.
        setValue (defaultValue, juce::sendNotificationSync);
        return;
    }
    // Shift counts only at the moment of the press. A drag of 22 pixels moves a tenth of the range
    // normally and a hundredth with Shift.
    setMouseDragSensitivity (mods.isShiftDown() ? fineSensitivity : normalSensitivity);
    juce::Slider::mouseDown (e);
}

void ValueKnob::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);
    setMouseDragSensitivity (normalSensitivity);
}

void ValueKnob::mouseDoubleClick (const juce::MouseEvent&)
{
    if (isEnabled())
        showTextBox();
}

double ValueKnob::getValueFromText (const juce::String& text)
{
    // Text without a number leaves the value where it is rather than at the parameter's fallback.
    return parameter_text::leadingNumber (text).has_value() ? juce::Slider::getValueFromText (text) : getValue();
}
