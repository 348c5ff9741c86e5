#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Whether this process can show a window at all.

    JUCE carries on without a screen when it cannot open one (on X11 it
    leaves the desktop with no displays), and the first window then crashes
    while it centres itself. Asking here before any window is built turns
    that into a line the user can act on. */
class DesktopAvailability
{
public:
    DesktopAvailability() = delete;

    /** Empty when a window can be shown; otherwise one line for the user
        that names the display that could not be opened and what to do. */
    static juce::String findProblem();
};
