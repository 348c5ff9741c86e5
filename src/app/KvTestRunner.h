#pragma once

#include <juce_events/juce_events.h>

#include <memory>

/** Runs the program's built-in self-checks (the registered juce::UnitTests)
    and writes a framed report to standard error; after any failure the
    application's exit code becomes 3. */
class KvTestRunner
{
public:
    KvTestRunner();
    ~KvTestRunner();

    class Pimpl;
    std::unique_ptr<Pimpl> pimpl;

private:
    JUCE_DECLARE_NON_COPYABLE (KvTestRunner)
};

/** The pass itself, on the "Test Runner" thread or, unattended, on the
    caller's. It never looks at the thread's stop request: destroying the
    runner mid-pass waits for the pass to end. */
class KvTestRunner::Pimpl : public juce::Thread
{
public:
    Pimpl();
    ~Pimpl() override;

    void run() override;

    /** The process exit code after a pass with failures. */
    static constexpr int failureExitCode = 3;

private:
    JUCE_DECLARE_NON_COPYABLE (Pimpl)
};

/** Posted at start-up with "--enable-tests": runs the pass once the message
    loop runs, unattended ("--test-only", or the CI environment) on the
    message thread, otherwise on the runner's thread. */
class ScheduleTestsCallback : public juce::CallbackMessage
{
public:
    explicit ScheduleTestsCallback (KvTestRunner::Pimpl* runner) : pimpl (runner) {}

    void messageCallback() override;

private:
    KvTestRunner::Pimpl* pimpl;
};

/** Posted at the end of an unattended pass: asks the application to quit. */
class QuitApplication : public juce::CallbackMessage
{
public:
    void messageCallback() override;
};
