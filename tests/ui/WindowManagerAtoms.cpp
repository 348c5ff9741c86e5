// JUCE's own table of X functions (loaded at run time, as JUCE loads them);
// kept apart from the tests, whose framework has names that Xlib's macros
// would replace.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/ScreenTestSupport.h"

bool ScreenTest::makeWindowManagerAtoms()
{
    auto* x11 = juce::X11Symbols::getInstance();

    if (! x11->loadAllSymbols())
        return false;

    // Kept open: the server keeps the atoms at least as long.
    static auto* display = x11->xOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    for (auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE",
                        "_NET_WM_PING", "_MOTIF_WM_HINTS", "_NET_WM_NAME", "_NET_WM_PID",
                        "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                        "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN",
                        "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE" })
        x11->xInternAtom (display, name, False);

    x11->xSync (display, False);
    return true;
}
