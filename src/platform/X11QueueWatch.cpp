// JUCE's own X11 layer: its display connection, its lock and its table of
// X functions.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "platform/X11QueueWatch.h"

X11QueueWatch::X11QueueWatch (juce::Component& w) : window (w)
{
   #if JUCE_LINUX || JUCE_BSD
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
    {
        if (auto* display = windowSystem->getDisplay())
        {
            const juce::XWindowSystemUtilities::ScopedXLock xLock;
            wakeAtom = (unsigned long) juce::X11Symbols::getInstance()->xInternAtom (display, "_ORVIK_WAKE", False);
        }
    }

    startTimer (intervalMs);
   #endif
}

X11QueueWatch::~X11QueueWatch()
{
    stopTimer();
}

void X11QueueWatch::check()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    auto* peer = window.getPeer();

    if (display == nullptr || peer == nullptr || wakeAtom == 0)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock xLock;

    // QueuedAlready: what Xlib holds, without reading the socket.
    if (x11->xEventsQueued (display, QueuedAlready) <= 0)
        return;

    // A client message of a type JUCE does not know, which it passes over.
    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = (::Window) peer->getNativeHandle();
    wake.xclient.message_type = (Atom) wakeAtom;
    wake.xclient.format = 32;

    x11->xSendEvent (display, wake.xclient.window, False, NoEventMask, &wake);
    x11->xFlush (display);
   #endif
}
