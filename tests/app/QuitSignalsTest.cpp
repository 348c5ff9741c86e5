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
#include <vector>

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

// An instrument restarting is waited for with a sleep on the transfer's
// thread; a signal that cut it short would have the next file sent into a
// restart. The kernel hands a process's signal to any thread that does not
// block it, so each case aims its signals at that very thread while it
// sleeps, and the sleep must still run to its end.
namespace
{
    std::atomic<int> otherHandlerRuns { 0 };

    extern "C" void countOtherSignal (int) { ++otherHandlerRuns; }

    /** A handler for a signal that is not the session's, as a library may
        install one: it interrupts whatever the thread it lands on waits in. */
    struct OtherHandler
    {
        explicit OtherHandler (int s) : signal (s)
        {
            struct sigaction action {};
            action.sa_handler = countOtherSignal;
            sigemptyset (&action.sa_mask);
            ::sigaction (signal, &action, &saved);
        }

        ~OtherHandler() { ::sigaction (signal, &saved, nullptr); }

        int signal;
        struct sigaction saved {};
    };

    struct InterruptCase
    {
        const char* name;
        std::vector<int> signals;   // sent in turn, every round
        int rounds;
    };

    void PrintTo (const InterruptCase& c, std::ostream* os) { *os << c.name; }
}

class QuitSignalsSleep : public QuitSignalsFixture,
                         public ::testing::WithParamInterface<InterruptCase> {};

TEST_P (QuitSignalsSleep, ASleepingTransferThreadSleepsToTheEnd)
{
    const QuitSignals signals ([] (int) {});
    const OtherHandler other (SIGUSR1);

    constexpr int sleepMs = 1500;
    std::atomic<bool> sleeping { false }, sendingDone { false }, blockedInWorker { false };
    std::chrono::steady_clock::duration slept {};

    std::thread worker ([&]
    {
        blockedInWorker = isBlockedHere (SIGTERM) && isBlockedHere (SIGHUP) && isBlockedHere (SIGINT);
        sleeping = true;
        const auto before = std::chrono::steady_clock::now();
        HandlerSupport::sleep (sleepMs);
        slept = std::chrono::steady_clock::now() - before;

        // Alive until the last signal has been aimed at it.
        while (! sendingDone)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });

    while (! sleeping)
        std::this_thread::yield();

    // Spread over the first part of the sleep, so that some land inside it
    // however the threads are scheduled.
    for (int i = 0; i < GetParam().rounds; ++i)
    {
        for (auto signal : GetParam().signals)
            ASSERT_EQ (::pthread_kill (worker.native_handle(), signal), 0);

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    sendingDone = true;
    worker.join();

    EXPECT_TRUE (blockedInWorker.load());
    EXPECT_GE (std::chrono::duration_cast<std::chrono::milliseconds> (slept).count(), sleepMs);
}

INSTANTIATE_TEST_SUITE_P (Signals, QuitSignalsSleep, ::testing::Values (
    InterruptCase { "Terminate", { SIGTERM }, 1 },
    InterruptCase { "BurstOfTerminateAndHangUp", { SIGTERM, SIGHUP }, 200 },
    InterruptCase { "AnotherCaughtSignal", { SIGUSR1 }, 200 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// A burst at the process, as a session manager that keeps insisting sends:
// every signal is taken on the signals' own thread and nothing else happens.
TEST_F (QuitSignalsFixture, ABurstAtTheProcessBecomesQuitRequests)
{
    std::atomic<int> received { 0 };
    const QuitSignals signals ([&] (int) { ++received; });

    for (int i = 0; i < 200; ++i)
    {
        ASSERT_EQ (::kill (::getpid(), SIGTERM), 0);
        ASSERT_EQ (::kill (::getpid(), SIGHUP), 0);
    }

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
