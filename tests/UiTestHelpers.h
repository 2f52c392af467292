#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>

void parkRealPointer();
void moveRealPointer (int x, int y);

namespace testing_helpers
{
inline void pumpMessages (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Pumps until the condition holds or the time is up; slow builds (sanitizers) need the slack.
template <typename Condition>
inline bool pumpUntil (Condition&& condition, int timeoutMilliseconds = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pumpMessages (10);
    }
    return true;
}

inline juce::Image snapshotOf (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

inline bool coloursNear (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// A component in a real window of its own, driven the way the system drives it: mouse and keys
// arrive through the window's peer, so hover, drag, focus and key handling are the real ones.
struct OnScreen
{
    explicit OnScreen (juce::Component& c) : component (c)
    {
        parkRealPointer();
        component.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        component.setVisible (true);
        // The window takes the keyboard focus, which makes this the application in front. The
        // server tells the window so a little later; on a busy machine that news could arrive in
        // the middle of a test and move the focus from under it, so the test waits for it first.
        component.toFront (true);
        pumpMessages (20);
        pumpUntil ([this] { auto* p = component.getPeer(); return p == nullptr || p->isFocused(); }, 3000);
        pumpMessages (10);
    }

    ~OnScreen()
    {
        mouseTo ({ -100.0f, -100.0f });
        parkRealPointer();
        component.removeFromDesktop();
    }

    juce::ComponentPeer& peer() const { return *component.getPeer(); }

    // Positions are in the component's own coordinates.
    void mouseTo (juce::Point<float> at, juce::ModifierKeys mods = {})
    {
        const auto onScreen = component.localPointToGlobal (at).roundToInt();
        moveRealPointer (onScreen.x, onScreen.y);

        if (auto* p = component.getPeer())
            p->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods, juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }

    void press (juce::Point<float> at) { mouseTo (at, juce::ModifierKeys::leftButtonModifier); }
    void release (juce::Point<float> at) { mouseTo (at); }

    void click (juce::Point<float> at)
    {
        press (at);
        release (at);
    }

    // The centre of a component anywhere inside this one.
    juce::Point<float> centreOf (juce::Component& inside) const
    {
        return component.getLocalPoint (&inside, inside.getLocalBounds().getCentre()).toFloat();
    }

    bool key (const juce::KeyPress& k) { return peer().handleKeyPress (k); }

    juce::Component& component;
};

// The first component of type T at any depth inside the parent.
template <typename T>
T* findInside (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<T*> (child))
            return found;
        if (auto* deeper = findInside<T> (*child))
            return deeper;
    }
    return nullptr;
}

inline juce::Button* buttonNamed (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}
} // namespace testing_helpers
