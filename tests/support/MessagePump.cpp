/*
 * Pumps the system message queue on the message thread, one message at a time, until a condition
 * holds or the time runs out.
 */
#include "support/MessagePump.h"

namespace juce
{
    // The library's single dispatch step, defined with its platform's message queue.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

void MessagePump::runFor (int milliseconds)
{
    runUntil ([] { return false; }, milliseconds);
}

bool MessagePump::runUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());

    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return condition();

        // When nothing is pending the dispatch returns false at once, and a 1 ms sleep keeps the
        // loop from spinning.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}
