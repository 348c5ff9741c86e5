#pragma once

#include "rig/RigRecording.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

/** The test rig running in a process of its own, with what it prints
    collected line by line (see tests/rig/RigApplication.cpp for the lines). */
class RigProcess
{
public:
    /** Starts the rig with these instruments ("Model" or "Model=Port name")
        and any further options (--hold-archive, --hold-port N); its
        recording goes to a fresh folder. */
    explicit RigProcess (const juce::StringArray& instruments, const juce::StringArray& options = {});
    ~RigProcess();

    bool isRunning() const { return process.isRunning(); }

    /** Lets a hold of the rig go: "release-archive" or "release-port". */
    void release (const juce::String& what);

    /** Sends the rig a signal (its process id is the one it printed). */
    bool sendSignal (int signal);

    /** Waits for a printed line for which the condition holds, searching
        from the line numbered `from`; returns it, or "" after the time-out. */
    juce::String waitForLine (const std::function<bool (const juce::String&)>& condition, int timeoutMs,
                              size_t from = 0);

    /** Waits until the condition holds for every line printed so far
        (looked at each time a line arrives); false after the time-out. */
    bool waitUntil (const std::function<bool (const juce::StringArray&)>& condition, int timeoutMs);

    /** The last line that begins with the prefix, without it ("" when none). */
    juce::String lastWithPrefix (const juce::String& prefix);

    /** Waits for "screen <name>" printed after the line numbered `from`. */
    bool waitForScreen (const juce::String& name, int timeoutMs, size_t from = 0);

    /** The number of lines printed so far. */
    size_t getNumLines();

    /** Every printed line so far. */
    juce::StringArray getLines();

    /** The last text printed for a label of a screen ("" when none). */
    juce::String getLabel (const juce::String& screen, const juce::String& labelName);

    /** Waits for the process to end; its exit code, or -1 after the time-out (it is then killed). */
    int waitForExit (int timeoutMs);

    /** What the emulated instrument of a model received (after the exit). */
    RigRecording::Received received (const juce::String& model) const;

private:
    void readOutput();

    juce::File folder;
    juce::ChildProcess process;
    std::mutex lock;
    std::condition_variable arrived;
    juce::StringArray lines;
    bool ended = false;
    std::thread reader;
};
