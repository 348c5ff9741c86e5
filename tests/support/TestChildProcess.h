#pragma once

#include <juce_core/juce_core.h>

#include <map>

/** Runs one test of this very test program in a process of its own: a
    second copy of the program beside the first, for what only another
    process can show (locks, liveness, a crash).

    The child runs exactly the named test, a DISABLED_ one included, which is
    how a helper that only makes sense in a child stays out of the normal run.
    It inherits the environment, plus the variables given here (set in the
    child alone, so the parent's environment is never written while its
    threads run). Its output goes to a file, read with getOutput(), so a
    chatty child can never block on a full pipe. The child is killed, if
    still running, when the object goes. */
class TestChildProcess
{
public:
    TestChildProcess (const juce::String& testName, const std::map<juce::String, juce::String>& environment);
    ~TestChildProcess();

    bool isRunning() const;

    /** Waits up to timeoutMs for the child to end; true when it ran its one
        test and that test passed. */
    bool waitForPass (int timeoutMs);

    /** Ends the child at once (SIGKILL), as a crash would, and waits for it. */
    void kill();

    /** Everything the child wrote to standard output and standard error. */
    juce::String getOutput() const;

private:
    juce::TemporaryFile output;
    juce::ChildProcess child;

    JUCE_DECLARE_NON_COPYABLE (TestChildProcess)
};
