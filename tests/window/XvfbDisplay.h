#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

/** A private X server for one test: Xvfb on a free display number, made the
    process's DISPLAY so that the programs the test starts use it.

    JUCE on X11 only uses window-manager atoms (WM_PROTOCOLS,
    WM_DELETE_WINDOW, _MOTIF_WM_HINTS) that already exist when it starts, and
    a bare Xvfb has none: close requests would be ignored and no size hints
    set. So the atoms are made here, on a server that keeps them (-noreset),
    before any program under test connects. */
class XvfbDisplay
{
public:
    XvfbDisplay();
    ~XvfbDisplay();

    bool isRunning() const { return running; }
    juce::String getName() const { return ":" + juce::String (number); }

    /** The top-level window whose name is exactly the title, or 0 after the time-out. */
    unsigned long waitForWindow (const juce::String& title, int timeoutMs) const;

    /** The window's size as the server has it. */
    juce::Rectangle<int> getGeometry (unsigned long window) const;

    /** The size limits that the window asked the window manager for (WM_NORMAL_HINTS). */
    struct SizeHints { bool hasMin = false, hasMax = false; int minW = 0, minH = 0, maxW = 0, maxH = 0; };
    SizeHints getSizeHints (unsigned long window) const;

    /** What a window manager sends when the user presses the close button. */
    void requestClose (unsigned long window) const;

    /** A left click at a point of the window, through xdotool. */
    void click (unsigned long window, int x, int y) const;

    /** A key (an xdotool key name) pressed with the window given the focus. */
    void pressKey (unsigned long window, const juce::String& key) const;

    /** The window as a PNG, through ImageMagick's import (for looking at a failure). */
    void saveScreenshot (unsigned long window, const juce::File& png) const;

    /** The window as an image (null when it cannot be taken). */
    juce::Image screenshot (unsigned long window) const;

    /** Ends the server, as when a session is torn down. This object's own
        connection is dropped unclosed (Xlib would end this process on the
        broken connection); nothing else may be asked of it afterwards. */
    void killServer();

private:
    struct Connection;

    int number = 0;
    bool running = false;
    std::unique_ptr<juce::ChildProcess> server;
    std::unique_ptr<Connection> connection;
};
