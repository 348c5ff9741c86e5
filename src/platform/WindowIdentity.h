#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** Gives a desktop window its icon and its title in the forms the task bar,
    Alt+Tab and the desktop's switchers read.

    JUCE 7.0.5 on X11 writes a window's title into WM_NAME only, which
    today's window managers read after _NET_WM_NAME, and a peer's icon as
    one image into _NET_WM_ICON: a window manager then scales that one image
    to every size it shows, which at 16 px turns the mark into a blur. So
    JUCE's setIcon is used (it also writes the icon pixmap of WM_HINTS, for
    window managers of old), and then _NET_WM_ICON is written again with
    every size, and _NET_WM_NAME as UTF8_STRING. Both are written once for
    each new native window (JUCE makes a new one when the window's style
    changes), and the name again whenever the component's name changes.
    Elsewhere the peer's own setIcon is all there is. */
class WindowIdentity : private juce::ComponentListener
{
public:
    /** icons: the same mark at several sizes, each square; the one nearest
        48 px goes to JUCE's setIcon. */
    WindowIdentity (juce::Component& window, std::vector<juce::Image> icons);
    ~WindowIdentity() override;

private:
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentNameChanged (juce::Component&) override;

    void followNativeWindow();
    void writeName();
    void writeIcons();

    juce::Component& window;
    const std::vector<juce::Image> icons;
    void* nativeWindow = nullptr;

    JUCE_DECLARE_NON_COPYABLE (WindowIdentity)
};
