#include "engine/DisplaySleepAssertion.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <thread>

#if JUCE_LINUX
 #include "support/TestDesktop.h"
 #include "support/TempFolder.h"
#endif

// The platform's request works, or is refused cleanly when there is no
// display (and, on Linux, no desktop or login manager to ask); either way
// releasing (also from another thread, and twice) is safe.
TEST (DisplaySleepAssertion, CreateAndReleaseFromAnyThreadAreSafe)
{
   #if JUCE_LINUX
    TempFolder nowhere;
    TestDesktop::useBuses ("unix:path=" + nowhere.get().getChildFile ("session").getFullPathName().toStdString(),
                           "unix:path=" + nowhere.get().getChildFile ("system").getFullPathName().toStdString());
   #endif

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

#if JUCE_LINUX
// The X screen saver does not decide when a laptop suspends: the desktop and
// the login manager are asked as well, display or not, and are given back
// by the same release, from whatever thread the update ends on.
TEST (DisplaySleepAssertion, OnLinuxTheDesktopAndLoginManagerAreAskedToo)
{
    TestDesktop desktop;
    auto assertion = DisplaySleepAssertion::createForPlatform();

    EXPECT_EQ (assertion->create(), 0);
    ASSERT_EQ (desktop.screenSaver.getCalls().size(), 1u);
    EXPECT_EQ (desktop.screenSaver.getCalls()[0].member, "Inhibit");
    ASSERT_EQ (desktop.loginManager.getLocksHandedOut(), 1u);
    EXPECT_TRUE (desktop.loginManager.isLockHeld (0));

    std::thread other ([&] { EXPECT_EQ (assertion->release(), 0); });
    other.join();

    ASSERT_EQ (desktop.screenSaver.getCalls().size(), 2u);
    EXPECT_EQ (desktop.screenSaver.getCalls()[1].member, "UnInhibit");
    EXPECT_EQ (desktop.screenSaver.getCalls()[1].numbers, std::vector<uint32_t> { desktop.screenSaver.getLastCookie() });
    EXPECT_TRUE (desktop.loginManager.waitForLockClosed (0));

    EXPECT_EQ (assertion->release(), 0);
    EXPECT_EQ (desktop.screenSaver.getCalls().size(), 2u);

    // Destroyed while held, as when the program quits mid-update.
    assertion->create();
    assertion.reset();
    EXPECT_EQ (desktop.screenSaver.getCalls().back().member, "UnInhibit");
    EXPECT_TRUE (desktop.loginManager.waitForLockClosed (1));
}
#endif
