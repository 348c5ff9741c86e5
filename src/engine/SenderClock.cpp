#include "engine/SenderClock.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

namespace
{
    /** Sleeps to an absolute deadline instead of waiting in the way
        juce::Time::waitForMillisecondCounter does: that yields in a loop for
        the last 2 ms of every wait, which at 1302 messages a second keeps a
        core busy for the whole transfer, and on a loaded machine each yield
        can lose the core for a whole time slice. An absolute deadline also
        keeps the time spent before the sleep from adding to it. */
    class SystemClock : public SenderClock
    {
    public:
        juce::uint32 getMillisecondCounter() override
        {
            return juce::Time::getMillisecondCounter();
        }

        void sleepUntil (juce::uint32 target) override
        {
           #if JUCE_LINUX || JUCE_BSD
            // The counter is CLOCK_MONOTONIC in whole milliseconds, so the
            // moment it reaches target is a whole millisecond on that clock.
            timespec now {};
            clock_gettime (CLOCK_MONOTONIC, &now);
            const auto nowMs = (int64_t) now.tv_sec * 1000 + now.tv_nsec / 1000000;
            const auto ahead = difference (target, (juce::uint32) nowMs);

            if (ahead <= 0)
                return;

            const auto deadlineMs = nowMs + ahead;
            const timespec deadline { (time_t) (deadlineMs / 1000), (long) (deadlineMs % 1000) * 1000000L };

            // A signal handler may end the sleep early; the deadline stays.
            while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {}
           #else
            // Elsewhere (macOS) the counter comes from the same tick source as
            // the standard library's steady clock, whose sleep_until is as
            // good there; the loop covers a counter that lags that clock.
            using namespace std::chrono;

            for (;;)
            {
                const auto ahead = difference (target, juce::Time::getMillisecondCounter());

                if (ahead <= 0)
                    return;

                const auto nowMs = duration_cast<milliseconds> (steady_clock::now().time_since_epoch());
                std::this_thread::sleep_until (steady_clock::time_point (nowMs + milliseconds (ahead)));
            }
           #endif
        }
    };

    std::atomic<SenderClock*> replacement { nullptr };
}

SenderClock& SenderClock::system()
{
    // Never destroyed: a sender thread left to end by itself may still be
    // pacing while the process exits.
    static auto* clock = new SystemClock();
    return *clock;
}

SenderClock& SenderClock::current()
{
    if (auto* clock = replacement.load())
        return *clock;

    return system();
}

SenderClock* SenderClock::setCurrent (SenderClock* clock)
{
    return replacement.exchange (clock);
}
