#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** The time base of the paced MIDI sender: a millisecond counter on the
    monotonic clock (the one juce::Time::getMillisecondCounter() reads), and
    a wait until that counter reaches a given value.

    The counter is 32 bits wide and wraps every 2^32 ms (49.7 days of
    uptime), so two readings are only ever compared through difference(),
    which stays right across the wrap for readings less than 24.8 days apart.

    Senders use current(): the system clock, unless a test or a benchmark
    has put another clock in its place. */
class SenderClock
{
public:
    virtual ~SenderClock() = default;

    /** Milliseconds on the monotonic clock, wrapping at 2^32. */
    virtual juce::uint32 getMillisecondCounter() = 0;

    /** Returns once the counter has reached target (at once when it already
        has), without keeping a core busy meanwhile. */
    virtual void sleepUntil (juce::uint32 target) = 0;

    /** target - now as a signed count of milliseconds: positive while target
        is ahead, negative once it has passed. */
    static int32_t difference (juce::uint32 target, juce::uint32 now) noexcept
    {
        // Two's complement on every target we build for; C++20 makes it the rule.
        return static_cast<int32_t> (target - now);
    }

    /** The clock of the machine: sleeps to an absolute deadline on the
        monotonic clock. */
    static SenderClock& system();

    /** The clock that senders read. */
    static SenderClock& current();

    /** Puts another clock in place for the senders created from now on
        (nullptr restores the system clock); returns the previous one, or
        nullptr for the system clock. Not for use while a send runs. */
    static SenderClock* setCurrent (SenderClock* clock);
};
