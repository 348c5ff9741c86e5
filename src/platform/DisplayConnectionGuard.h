#pragma once

#include <functional>

/** When the connection to the X server breaks (the server ends, the session
    is torn down), Xlib calls an I/O error handler and then ends the process
    as soon as that handler returns. JUCE's handler returns at once, so an
    instrument being written at that moment is left half-written.

    This handler, put in place of JUCE's, first lets the write end: nothing
    can be drawn any more, but the transfer runs on threads of its own and
    needs neither the display nor the message loop. It waits on the thread
    that lost the display (the message thread), asking as a quit does
    (stopUnlessWriting: an update not yet writing never will), then says
    why on standard error and ends the process with exit code 1.

    One instance at a time; the previous handler comes back when it goes.
    X11 only (elsewhere it does nothing). */
class DisplayConnectionGuard
{
public:
    /** stopUnlessWriting: true once nothing is, or will be, written to an
        instrument. beforeExit: a last act before the process ends (it must
        not touch the display). */
    DisplayConnectionGuard (std::function<bool()> stopUnlessWriting, std::function<void()> beforeExit);
    ~DisplayConnectionGuard();

private:
    DisplayConnectionGuard (const DisplayConnectionGuard&) = delete;
    DisplayConnectionGuard& operator= (const DisplayConnectionGuard&) = delete;
};
