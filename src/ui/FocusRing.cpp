/*
 * Draws a focus outline that a screen moves on request. follow() reads the focused component and a
 * keyboard-in-use flag shared across the file, then either places the ring around that component
 * or hides it. paint strokes the outline.
 */
#include "ui/FocusRing.h"

namespace
{
    // One flag shared by every ring in the process, read and written only through the static
    // accessors.
    bool keyboardInUse = false;
}

FocusRing::FocusRing()
{
    setName ("focus ring");
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setAlwaysOnTop (true);
}

bool FocusRing::isKeyboardInUse() noexcept        { return keyboardInUse; }
void FocusRing::setKeyboardInUse (bool inUse) noexcept { keyboardInUse = inUse; }

void FocusRing::follow()
{
    auto* screen = getParentComponent();
    auto* target = juce::Component::getCurrentlyFocusedComponent();

    const auto shown = keyboardInUse && screen != nullptr && target != nullptr && target != screen
                    && screen->isParentOf (target) && target->isShowing();

    if (! shown)
    {
        setVisible (false);
        return;
    }

    // Example: a 100×30 control at (20, 40) in the screen gives a ring at (16, 36) of 108×38.
    setBounds (screen->getLocalArea (target, target->getLocalBounds()).expanded (gap));
    setVisible (true);
    toFront (false);
    repaint();
}

void FocusRing::paint (juce::Graphics& g)
{
    g.setColour (findColour (ringColourId));
    // Inset by half the stroke so the whole 3-pixel line stays inside the ring's bounds.
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (thickness * 0.5f), corner, thickness);
}
