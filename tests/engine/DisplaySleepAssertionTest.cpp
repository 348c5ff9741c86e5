#include "engine/DisplaySleepAssertion.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <thread>

// The platform's request works, or is refused cleanly when there is no
// display; either way releasing (also from another thread, and twice)
// is safe.
TEST (DisplaySleepAssertion, CreateAndReleaseFromAnyThreadAreSafe)
{
    auto assertion = DisplaySleepAssertion::createForPlatform();
    const auto hasDisplay = ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();

    EXPECT_EQ (assertion->create() == 0, hasDisplay);
    EXPECT_EQ (assertion->release(), 0);
    EXPECT_EQ (assertion->release(), 0);

    assertion->create();
    std::thread other ([&] { EXPECT_EQ (assertion->release(), 0); });
    other.join();

    assertion->create();
    assertion.reset();   // a held request is given back on destruction
}
