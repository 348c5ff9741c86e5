// The signals that end a session reach the message thread as quit requests,
// and the handlers found before come back afterwards.

#include "support/MessagePump.h"
#include "app/QuitSignals.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
    std::atomic<int> earlierHandlerSaw { 0 };

    extern "C" void earlierHandler (int signal) { earlierHandlerSaw = signal; }

    /** Puts a handler of the test's own in place for the signal, and the
        one before back when it goes. */
    struct EarlierHandler
    {
        explicit EarlierHandler (int s) : signal (s)
        {
            struct sigaction action {};
            action.sa_handler = earlierHandler;
            sigemptyset (&action.sa_mask);
            ::sigaction (signal, &action, &saved);
            earlierHandlerSaw = 0;
        }

        ~EarlierHandler() { ::sigaction (signal, &saved, nullptr); }

        int signal;
        struct sigaction saved {};
    };
}

class QuitSignalsTest : public ::testing::TestWithParam<int> {};

TEST_P (QuitSignalsTest, ReachesTheMessageThreadAndLeavesTheEarlierHandlerAsItWas)
{
    const auto signal = GetParam();
    const EarlierHandler earlier (signal);

    {
        std::atomic<int> received { 0 };
        std::atomic<bool> onMessageThread { false };

        const QuitSignals signals ([&] (int s)
        {
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            received = s;
        });

        ASSERT_EQ (::raise (signal), 0);
        EXPECT_TRUE (MessagePump::runUntil ([&] { return received.load() != 0; }, 10000));
        EXPECT_EQ (received.load(), signal);
        EXPECT_TRUE (onMessageThread.load());
        EXPECT_EQ (earlierHandlerSaw.load(), 0);
    }

    ASSERT_EQ (::raise (signal), 0);
    EXPECT_EQ (earlierHandlerSaw.load(), signal);
}

INSTANTIATE_TEST_SUITE_P (SessionEnds, QuitSignalsTest, ::testing::Values (SIGTERM, SIGHUP, SIGINT),
    [] (const auto& testInfo) { return std::string (testInfo.param == SIGTERM ? "Terminate"
                                                   : testInfo.param == SIGHUP ? "HangUp" : "Interrupt"); });
