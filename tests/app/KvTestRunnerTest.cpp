#include "app/KvTestRunner.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace juce
{
    // JUCE on Linux keeps the command line here, set by the app's main(); a
    // test program has none unless it sets one.
    extern const char* const* juce_argv;
    extern int juce_argc;
}

namespace
{
    /** A self-check that notes where the pass ran it. This test program
        links none of the program's own self-checks, so a pass runs this one
        alone, in a moment. */
    class WhereProbe : public juce::UnitTest
    {
    public:
        WhereProbe() : juce::UnitTest ("WhereProbe") {}

        void runTest() override
        {
            beginTest ("where");
            onMessageThread = juce::MessageManager::existsAndIsCurrentThread();

            if (auto* thread = juce::Thread::getCurrentThread())
                threadName = thread->getThreadName();

            ran = true;
        }

        std::atomic<bool> onMessageThread { false };
        juce::String threadName;   //< written before ran is set
        std::atomic<bool> ran { false };
    };

    /** The process as the app started with that command line and VRX_TEST
        value (null: unset); both are put back when it goes. */
    class StartedAs
    {
    public:
        StartedAs (const std::vector<const char*>& arguments, const char* vrxTest)
            : savedArgv (juce::juce_argv), savedArgc (juce::juce_argc)
        {
            if (const auto* value = std::getenv ("VRX_TEST"))
                savedVrxTest = value;

            argv.push_back ("Orvik Firmware Updater");
            argv.insert (argv.end(), arguments.begin(), arguments.end());
            juce::juce_argv = argv.data();
            juce::juce_argc = (int) argv.size();

            setVrxTest (vrxTest);
        }

        ~StartedAs()
        {
            juce::juce_argv = savedArgv;
            juce::juce_argc = savedArgc;
            setVrxTest (savedVrxTest ? savedVrxTest->c_str() : nullptr);
        }

    private:
        static void setVrxTest (const char* value)
        {
            if (value != nullptr)
                setenv ("VRX_TEST", value, 1);
            else
                unsetenv ("VRX_TEST");
        }

        std::vector<const char*> argv;
        const char* const* savedArgv;
        int savedArgc;
        std::optional<std::string> savedVrxTest;
    };

    struct Case
    {
        const char* what;
        std::vector<const char*> arguments;
        const char* vrxTest;
        bool unattended;
    };

    /** The unattended pass blocks the message loop until it ends and quits
        afterwards; the pass beside a usable window runs on its own thread. */
    TEST (KvTestRunner, AnUnattendedPassRunsOnTheMessageThreadBeforeTheStartReturns)
    {
        const Case cases[] { { "--test-only", { "--enable-tests", "--test-only" }, nullptr, true },
                             { "VRX_TEST=gitlab", { "--enable-tests" }, "gitlab", true },
                             { "--enable-tests alone", { "--enable-tests" }, nullptr, false } };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            StartedAs startedAs (c.arguments, c.vrxTest);
            WhereProbe probe;
            KvTestRunner runner;

            // As MainComponent's posted message is delivered.
            ScheduleTestsCallback start (runner.pimpl.get());
            start.messageCallback();
            const bool ranBeforeStartReturned = probe.ran;

            ASSERT_TRUE (MessagePump::runUntil ([&] { return probe.ran.load(); }, 10000));
            EXPECT_EQ (probe.onMessageThread.load(), c.unattended);
            EXPECT_EQ (probe.threadName, juce::String (c.unattended ? "" : "Test Runner"));

            if (c.unattended)
            {
                EXPECT_TRUE (ranBeforeStartReturned);
            }

            // Delivers the unattended pass's quit request (with no application, it does nothing).
            MessagePump::runFor (20);
        }
    }
}
