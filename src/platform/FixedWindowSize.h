#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Tells the window manager that a desktop window has one size only: its
    minimum and maximum size are both that size, so that the window can be
    neither resized nor maximised.

    JUCE 7.0.5 on X11 writes equal minimum and maximum sizes for a window
    that is not resizable, but replaces them at once, whenever it sets the
    native window's bounds, with the position and size alone, which leave a
    window manager free to resize it. It sets the bounds on every move or
    resize of the window made in code and, without telling the component,
    at the first paint after each time it has dropped its drawing buffer
    (after three seconds without painting). So the limits are put into
    every size hint that JUCE writes for the window, and written once for
    each new native window (JUCE makes a new one when the window's style
    changes).
    Elsewhere JUCE's own limits hold, and this does nothing. */
class FixedWindowSize : private juce::ComponentListener
{
public:
    FixedWindowSize (juce::Component& window, int width, int height);
    ~FixedWindowSize() override;

private:
    void componentParentHierarchyChanged (juce::Component&) override;

    void followNativeWindow();

    juce::Component& window;
    const int width, height;
    void* nativeWindow = nullptr;

    JUCE_DECLARE_NON_COPYABLE (FixedWindowSize)
};
