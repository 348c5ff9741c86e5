/*
 * Starts a second copy of the running test executable through env and sh, filtered to one named
 * test. The child's combined output is redirected into a temporary file. waitForPass() requires
 * both a zero exit code and the passed line in that output. kill() and the destructor end the
 * child with SIGKILL and wait for it.
 */
#include "support/TestChildProcess.h"

TestChildProcess::TestChildProcess (const juce::String& testName, const std::map<juce::String, juce::String>& environment)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    // env sets the given variables in the child alone, then runs the rest of the arguments as the
    // command.
    juce::StringArray args { "/usr/bin/env" };

    for (const auto& [name, value] : environment)
        args.add (name + "=" + value);

    // The shell only redirects the output; "$0" and "$@" pass the program
    // and its arguments through untouched, whatever characters they hold.
    args.addArray ({ "/bin/sh", "-c", "exec \"$0\" \"$@\" > \"$ORVIK_CHILD_OUTPUT\" 2>&1",
                     self.getFullPathName(),
                     "--gtest_filter=" + testName,
                     "--gtest_also_run_disabled_tests" });
    // Inserted right after env, among the assignments; placed after "/bin/sh" it would be read as
    // part of the command. It names the file the shell redirects into.
    args.insert (1, "ORVIK_CHILD_OUTPUT=" + output.getFile().getFullPathName());

    // Stream flags 0 leave the child's output unpiped, so only the shell's redirection captures
    // it.
    if (! child.start (args, 0))
        throw std::runtime_error ("TestChildProcess: cannot start " + testName.toStdString());
}

TestChildProcess::~TestChildProcess()
{
    if (child.isRunning())
        kill();
}

bool TestChildProcess::isRunning() const
{
    return child.isRunning();
}

// A timeout returns false and leaves the child running.
bool TestChildProcess::waitForPass (int timeoutMs)
{
    if (! child.waitForProcessToFinish (timeoutMs))
        return false;

    // A filter that matched nothing also ends with 0.
    return child.getExitCode() == 0 && getOutput().contains ("[  PASSED  ] 1 test.");
}

void TestChildProcess::kill()
{
    child.kill();
    // Waits up to 10 s so the killed child is reaped.
    child.waitForProcessToFinish (10000);
}

juce::String TestChildProcess::getOutput() const
{
    // Reads the whole file again on every call, so it reflects what the child has written so far.
    return output.getFile().loadFileAsString();
}
