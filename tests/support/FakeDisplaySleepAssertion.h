#pragma once

#include "engine/DisplaySleepAssertion.h"

#include <atomic>

/** A display-awake request that keeps no display awake: create() answers with
    the result it was given (0: the request is held) and counts; release()
    gives back a held request once, counting what it gave back, and is
    harmless when nothing is held. Safe from any thread, as the real one is
    (the download thread releases it). */
class FakeDisplaySleepAssertion : public DisplaySleepAssertion
{
public:
    explicit FakeDisplaySleepAssertion (int32_t createResult = 0) : result (createResult) {}

    int32_t create() override
    {
        ++created;
        held = (result == 0);
        return result;
    }

    int32_t release() override
    {
        if (held.exchange (false))
            ++released;

        return 0;
    }

    const int32_t result;
    std::atomic<int> created { 0 }, released { 0 };
    std::atomic<bool> held { false };
};
