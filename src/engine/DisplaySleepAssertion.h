#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

/** Keeps the display, and where the system allows it the machine, from
    sleeping while an update runs. */
class DisplaySleepAssertion
{
public:
    virtual ~DisplaySleepAssertion() = default;

    /** Asks the system to keep the display awake. Message thread. Returns 0
        when the request is held (on Linux: when any of the ways of asking
        took it), else the system's error code. */
    virtual int32_t create() = 0;

    /** Gives the request back. Any thread; does nothing when none is held.
        Returns 0, or the system's error code. */
    virtual int32_t release() = 0;

    /** The implementation for the platform the program runs on. */
    static std::unique_ptr<DisplaySleepAssertion> createForPlatform();
};
