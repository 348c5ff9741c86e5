#pragma once

// For tests that open windows of their own in process: Xlib's headers
// through JUCE's, which the includer must have asked for
// (JUCE_GUI_BASICS_INCLUDE_XHEADERS, after gtest's header).

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

/** The display, made ready for windows, for as long as it lives.

    JUCE only uses the window-manager atoms that exist when it connects,
    and asks the server with the missing ones as none: an X error, which
    ends a test program (only an application gets JUCE's error
    handlers). A bare X server has none. So they are made first, on a
    connection held open while the test runs so that the server keeps
    them. */
class ReadyDisplay
{
public:
    ReadyDisplay()
    {
        static bool madeBefore = false;

        // Too late once JUCE has connected, unless an earlier test of
        // this process made the atoms.
        if (juce::XWindowSystem::getInstanceWithoutCreating() != nullptr && ! madeBefore)
            return;

        // JUCE unloads the X library at shutdown while it still holds
        // allocations in its static data, which a leak checker would
        // then report; held here, the library stays.
        static const auto* library = dlopen ("libX11.so.6", RTLD_NOW);
        juce::ignoreUnused (library);

        auto* x11 = juce::X11Symbols::getInstance();

        if (! x11->loadAllSymbols() || (keeper = x11->xOpenDisplay (nullptr)) == nullptr)
            return;

        // As tests/app/X11Probe.cpp makes them for the app.
        for (const char* atom : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE",
                                  "_MOTIF_WM_HINTS", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
                                  "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_RESIZE",
                                  "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE" })
            x11->xInternAtom (keeper, atom, False);

        x11->xSync (keeper, False);
        madeBefore = true;
        ready = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    }

    ~ReadyDisplay()
    {
        if (keeper != nullptr)
            juce::X11Symbols::getInstance()->xCloseDisplay (keeper);
    }

    bool isReady() const { return ready; }

private:
    ::Display* keeper = nullptr;
    bool ready = false;
};
