#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps X events from waiting unseen in Xlib's queue.

    JUCE 7.0.5 on X11 handles events only when its message loop sees the
    connection's socket become readable. But every round trip to the server
    made elsewhere on the message thread (a repaint waits for its image to be
    drawn, a query of the pointer) reads whatever has arrived meanwhile into
    Xlib's own queue, and the socket is then empty. An event that arrived in
    such a moment waits until some later event wakes the loop: in a window
    that has gone quiet, a click, or the close button's request, is ignored
    until the mouse next moves over the window (seen: a close request left
    unanswered for good after the error screen came up).

    So a light timer looks into Xlib's queue without reading the socket and,
    when events wait there, sends the window an event of no meaning to JUCE.
    Its arrival makes the socket readable, and JUCE then handles everything
    queued. Elsewhere than on X11 it does nothing. */
class X11QueueWatch : private juce::Timer
{
public:
    /** Watches for the window's connection; the window must be on the desktop. */
    explicit X11QueueWatch (juce::Component& window);
    ~X11QueueWatch() override;

    /** Looks once (what the timer does). */
    void check();

    /** A click held back this long is not felt as lost, and the loop wakes
        no more often than it does without the watch (20 ms added about a
        quarter to the idle start screen's wake-ups). */
    static constexpr int intervalMs = 100;

private:
    void timerCallback() override { check(); }

    juce::Component& window;
    unsigned long wakeAtom = 0;

    JUCE_DECLARE_NON_COPYABLE (X11QueueWatch)
};
