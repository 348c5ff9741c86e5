/*
 * Checks that the message pump keeps delivering queued work after a wait returns: two clicks in
 * turn, then a repeating timer that must fire at least three times.
 */
#include "support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

TEST (MessagePump, DeliversClicksAndTimersMoreThanOnce)
{
    juce::TextButton button ("b");
    int clicks = 0;
    button.onClick = [&] { ++clicks; };

    for (int round = 1; round <= 2; ++round)
    {
        button.triggerClick();
        // Each round waits for its own count, so a pump that delivers only once fails on round
        // two.
        EXPECT_TRUE (MessagePump::runUntil ([&] { return clicks == round; }, 10000));
    }

    int ticks = 0;
    struct Ticker : juce::Timer
    {
        int& n;
        explicit Ticker (int& t) : n (t) { startTimer (10); }
        void timerCallback() override { ++n; }
    } ticker (ticks);

    EXPECT_TRUE (MessagePump::runUntil ([&] { return ticks >= 3; }, 10000));
}
