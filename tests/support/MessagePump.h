#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Runs the message loop of a test for a while, so that button clicks
    (triggerClick() posts a message), timers and asynchronous updates are
    delivered on this, the message thread.

    JUCE offers runDispatchLoopUntil() only where modal loops are allowed,
    which this program turns off, and runDispatchLoop() can be stopped only
    once per process. So this pumps the system queue one message at a time
    through the library's own dispatch step (Linux). */
class MessagePump
{
public:
    MessagePump() = delete;

    /** Delivers messages for that long. */
    static void runFor (int milliseconds);

    /** Delivers messages until the condition holds (checked after every
        message and every few milliseconds) or the time is up; returns the
        condition's last value. */
    static bool runUntil (const std::function<bool()>& condition, int timeoutMilliseconds);
};
