#include "Controls.h"

std::unique_ptr<juce::AccessibilityHandler> ValueLabel::createAccessibilityHandler()
{
    struct Value : juce::AccessibilityTextValueInterface
    {
        explicit Value (ValueLabel& l) : label (l) {}
        bool isReadOnly() const override { return ! label.isEditable(); }
        juce::String getCurrentValueAsString() const override { return label.getText(); }
        void setValueAsString (const juce::String& text) override
        {
            if (label.isEditable())
                label.setText (text, juce::sendNotificationSync);
        }
        ValueLabel& label;
    };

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
