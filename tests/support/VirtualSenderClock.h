#pragma once

#include "engine/SenderClock.h"

#include <atomic>

/** A sender clock that stands still until the sender sleeps, when it jumps
    to the deadline (and once, for one deadline, a given time beyond it, as
    for a thread that wakes late), or until a test moves it on. A sender runs
    through its schedule at full speed on it, every time it sees is exact,
    and a test can tell whether it slept at all. Put in place for the
    senders made while it lives.

    The sender also waits on its thread's event while its next message is
    more than 20 ms away, in real time: use it for paces of more than 50
    messages a second. */
class VirtualSenderClock : public SenderClock
{
public:
    static constexpr juce::uint32 start = 1000;

    VirtualSenderClock() : previous (SenderClock::setCurrent (this)) {}
    ~VirtualSenderClock() override { SenderClock::setCurrent (previous); }

    juce::uint32 getMillisecondCounter() override { return now.load(); }

    void sleepUntil (juce::uint32 target) override
    {
        if (difference (target, now) > 0)
            now = target;

        if (target == lateFor)
            now += lateByMs;
    }

    void advance (juce::uint32 ms) { now += ms; }

    std::atomic<juce::uint32> now { start };
    juce::uint32 lateFor = 0, lateByMs = 0;

private:
    SenderClock* const previous;

    JUCE_DECLARE_NON_COPYABLE (VirtualSenderClock)
};
