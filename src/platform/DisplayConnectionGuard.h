#pragma once

#include <functional>

/** When the connection to the X server breaks (the server ends, the session
    is torn down), Xlib calls an I/O error handler and then ends the process
    as soon as that handler returns. JUCE's handler returns at once, so an
    instrument being written at that moment is left half-written, and one
    whose transfer was cancelled may lose the end of its cut message.

    This handler, put in place of JUCE's, first keeps an update that is not
    yet writing from ever writing, then waits until no transfer thread runs
    at all, cancelled or not: nothing can be drawn any more, but a transfer
    runs on threads of its own and needs neither the display nor the
    message loop. It waits on the thread that lost the display (the message
    thread), then says why on standard error and ends the process with exit
    code 1.

    One instance at a time; the previous handler comes back when it goes.
    X11 only (elsewhere it does nothing). */
class DisplayConnectionGuard
{
public:
    struct Actions
    {
        /** Keeps whatever is not yet being written from ever being. */
        std::function<void()> stopUnlessWriting;

        /** Whether a thread may still send to an instrument. */
        std::function<bool()> isTransferRunning;

        /** A last act before the process ends (it must not touch the display). */
        std::function<void()> beforeExit;
    };

    explicit DisplayConnectionGuard (Actions actions);
    ~DisplayConnectionGuard();

    /** What the handler does once the display is gone, short of ending the
        process: stops what is not yet writing, waits for every transfer
        thread to end, then runs beforeExit. */
    void handleLoss();

private:
    Actions actions;

    using AnyFunction = void (*)();
    AnyFunction previous = nullptr;

    DisplayConnectionGuard (const DisplayConnectionGuard&) = delete;
    DisplayConnectionGuard& operator= (const DisplayConnectionGuard&) = delete;
};
