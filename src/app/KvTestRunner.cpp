/*
 * Runs the registered juce::UnitTests, all of them or only those registered without a name, and
 * writes a report framed by rules of "=" to standard error. A ScheduleTestsCallback posted at
 * start-up starts the pass once the message loop runs: on the message thread when unattended,
 * otherwise on Pimpl's own thread. An unattended pass then posts a QuitApplication, which asks to
 * quit through systemRequestedQuit. Any failure sets the exit code to 3.
 */
#include "app/KvTestRunner.h"

#include "engine/Environment.h"

#include <iostream>

namespace
{
    const juce::String rule = juce::String::repeatedString ("=", 65);
    const char* const completeBanner = "                   RUNNING COMPLETE TEST SUITE                   ";
    const char* const focusedBanner  = "!!!!!              RUNNING ONLY FOCUSED TESTS               !!!!!";

    void writeLine (const juce::String& text)
    {
        std::cerr << text << "\n";
        std::cerr.flush();
    }

    bool isUnattended()
    {
        // Unattended means the CI environment, or "--test-only" found as text anywhere in the
        // command line, also inside a longer argument.
        return Environment::isCI()
            || juce::JUCEApplicationBase::getCommandLineParameters().contains ("--test-only");
    }
}

KvTestRunner::KvTestRunner()
    : pimpl (std::make_unique<Pimpl>())
{
}

KvTestRunner::~KvTestRunner() = default;

//==============================================================================
KvTestRunner::Pimpl::Pimpl()
    : juce::Thread ("Test Runner")
{
}

KvTestRunner::Pimpl::~Pimpl()
{
    // The pass does not look at stop requests; wait for it to end.
    stopThread (-1);
}

void KvTestRunner::Pimpl::run()
{
    juce::UnitTestRunner runner;
    runner.setAssertOnFailure (false);
    runner.setPassesAreLogged (true);

    // A self-check registered without a name is the one being worked on.
    juce::Array<juce::UnitTest*> focused;

    for (auto* test : juce::UnitTest::getAllTests())
        if (test->getName().isEmpty())
            focused.add (test);

    // Under CI the full suite always runs, so an unnamed test left registered cannot narrow a CI
    // pass to itself.
    if (Environment::isCI() || focused.isEmpty())
    {
        writeLine (rule);
        writeLine (completeBanner);
        writeLine (rule);
        runner.runAllTests (0);
    }
    else
    {
        writeLine (rule);
        writeLine (focusedBanner);
        writeLine (rule);
        runner.runTests (focused, 0);
    }

    int passes = 0;
    int failures = 0;

    // Totals span every result: results with 5 and 3 passes and one failure report "1 failed out
    // of 8".
    for (int i = 0; i < runner.getNumResults(); ++i)
    {
        passes += runner.getResult (i)->passes;
        failures += runner.getResult (i)->failures;
    }

    writeLine (rule);

    if (failures != 0)
    {
        writeLine ("!!! TestSuite Failures !!! : " + juce::String (failures) + " failed out of " + juce::String (passes));

        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->setApplicationReturnValue (failureExitCode);
    }
    else
    {
        writeLine (juce::String (focused.isEmpty() ? "Full" : "Focused") + " TestSuite Passed with " + juce::String (passes) + " tests");
    }

    writeLine (rule);

    // Posted rather than called, so that the quit runs on the message thread even when the pass
    // ran on the runner's thread.
    if (isUnattended())
        (new QuitApplication())->post();
}

//==============================================================================
void ScheduleTestsCallback::messageCallback()
{
    // The unattended pass blocks the message thread until it ends; the runner pointer must outlive
    // this message.
    if (isUnattended())
        pimpl->run();
    else
        pimpl->startThread();
}

void QuitApplication::messageCallback()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
