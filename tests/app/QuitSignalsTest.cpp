// The signals that end a session reach the message thread as quit requests,
// from a thread of their own: no other thread ever sees them, so none of
// their waits is cut short, and none comes back to the default action that
// would end the process mid-transfer.

#include "support/MessagePump.h"
#include "app/QuitSignals.h"
#include "engine/handlers/HandlerSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <unistd.h>

namespace
{
    struct SignalCase
    {
        const char* name;
        int signal;
    };

    void PrintTo (const SignalCase& c, std::ostream* os) { *os << c.name; }

    bool isPending (int signal)
    {
        sigset_t pending;
        sigpending (&pending);
        return sigismember (&pending, signal) == 1;
    }

    /** Whether the signal is blocked in the calling thread. */
    bool isBlockedHere (int signal)
    {
        sigset_t mask;
        ::pthread_sigmask (SIG_SETMASK, nullptr, &mask);
        return sigismember (&mask, signal) == 1;
    }

    class QuitSignalsFixture : public ::testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE (QuitSignals::blockInEveryThread()); }
    };
}

class QuitSignalsTest : public QuitSignalsFixture,
                        public ::testing::WithParamInterface<SignalCase> {};

TEST_P (QuitSignalsTest, ReachesTheMessageThreadAndStaysPendingOnceNobodyTakesIt)
{
    const auto signal = GetParam().signal;

    {
        std::atomic<int> received { 0 };
        std::atomic<bool> onMessageThread { false };

        const QuitSignals signals ([&] (int s)
        {
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            received = s;
        });

        ASSERT_TRUE (signals.isHandling());
        ASSERT_EQ (::kill (::getpid(), signal), 0);
        EXPECT_TRUE (MessagePump::runUntil ([&] { return received.load() != 0; }, 10000));
        EXPECT_EQ (received.load(), signal);
        EXPECT_TRUE (onMessageThread.load());
    }

    // As during the shutdown: nobody takes it, and it does nothing.
    ASSERT_EQ (::kill (::getpid(), signal), 0);
    EXPECT_TRUE (isPending (signal));
}

INSTANTIATE_TEST_SUITE_P (SessionEnds, QuitSignalsTest, ::testing::Values (
    SignalCase { "Terminate", SIGTERM },
    SignalCase { "HangUp", SIGHUP },
    SignalCase { "Interrupt", SIGINT }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// An instrument restarting is waited for with a sleep; a signal that cut it
// short would have the next file sent into a restart.
TEST_F (QuitSignalsFixture, ABurstOfSignalsLeavesEveryThreadsSleepWhole)
{
    std::atomic<int> received { 0 };
    const QuitSignals signals ([&] (int) { ++received; });

    constexpr int sleepMs = 1500;
    std::atomic<bool> sleeping { false }, blockedInWorker { false };
    std::chrono::steady_clock::duration slept {};

    std::thread worker ([&]
    {
        blockedInWorker = isBlockedHere (SIGTERM) && isBlockedHere (SIGHUP) && isBlockedHere (SIGINT);
        sleeping = true;
        const auto before = std::chrono::steady_clock::now();
        HandlerSupport::sleep (sleepMs);
        slept = std::chrono::steady_clock::now() - before;
    });

    while (! sleeping)
        std::this_thread::yield();

    for (int i = 0; i < 200; ++i)
    {
        ::kill (::getpid(), SIGTERM);
        ::kill (::getpid(), SIGHUP);
    }

    worker.join();
    EXPECT_TRUE (blockedInWorker.load());
    EXPECT_GE (std::chrono::duration_cast<std::chrono::milliseconds> (slept).count(), sleepMs);
    EXPECT_TRUE (MessagePump::runUntil ([&] { return received.load() > 0; }, 10000));
}

// A program started from the process (a library's helper) is stoppable as usual.
TEST_F (QuitSignalsFixture, AChildProcessStartsWithTheSignalsUnblocked)
{
    juce::ChildProcess child;
    ASSERT_TRUE (child.start ("grep SigBlk /proc/self/status"));
    const auto line = child.readAllProcessOutput().fromFirstOccurrenceOf (":", false, false).trim();
    ASSERT_TRUE (line.isNotEmpty());

    const auto mask = (juce::uint64) line.getHexValue64();
    const auto bit = [] (int signal) { return (juce::uint64) 1 << (signal - 1); };
    EXPECT_EQ (mask & (bit (SIGTERM) | bit (SIGHUP) | bit (SIGINT)), 0u) << line;
}

// Without the signals blocked, taking them would still leave other threads
// to the default action: that is said, not hidden.
TEST (QuitSignalsUnblocked, SaysSoAndHandlesNothing)
{
    std::thread other ([]
    {
        sigset_t set;
        sigemptyset (&set);
        sigaddset (&set, SIGTERM);
        ::pthread_sigmask (SIG_UNBLOCK, &set, nullptr);

        ::testing::internal::CaptureStderr();
        bool handling = true;
        {
            const QuitSignals signals ([] (int) {});
            handling = signals.isHandling();
        }
        const auto said = ::testing::internal::GetCapturedStderr();

        EXPECT_FALSE (handling);
        EXPECT_NE (said.find ("ERROR: the session's signals are not blocked"), std::string::npos) << said;
    });

    other.join();
}
