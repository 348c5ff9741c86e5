/*
 * Runs the test rig as a child process with its own temporary recording folder, and gathers its
 * printed output line by line on a reader thread so that tests can wait on it. The constructor
 * builds the command line and starts the reader. readOutput appends each line under the lock,
 * wakes waiters through the condition variable, and sets ended when output stops. The wait methods
 * scan from a given line index and sleep on that condition variable until a match, the end of
 * output or the deadline. release and received work through the folder, which the destructor
 * deletes after killing the rig and joining the reader.
 */
#include "window/RigProcess.h"

#include "rig/RigCatalogue.h"

#include <iostream>

#include <signal.h>

#ifndef ORVIK_TEST_RIG_PATH
 #error "ORVIK_TEST_RIG_PATH must name the rig's executable"
#endif

namespace
{
    /** The stand-in for the kernel's sound devices, for a rig whose
        instruments are its ports. */
    juce::StringArray sequencerPreload (const juce::StringArray& options)
    {
       #ifdef ORVIK_FAKE_SND_LIBRARY
        // The preload is added only when the library path is compiled in and the options ask for
        // sequencer instruments.
        if (options.contains ("--sequencer-instruments"))
            return { ORVIK_FAKE_SND_LIBRARY };
       #endif

        // Keeps the parameter used in builds where the macro is undefined.
        juce::ignoreUnused (options);
        return {};
    }
}

RigProcess::RigProcess (const juce::StringArray& instruments, const juce::StringArray& options)
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("orvik-rig-" + juce::Uuid().toString()))
{
    // A fresh Uuid in the name keeps each rig's recordings apart; the folder is passed to the rig
    // as its --received argument.
    folder.createDirectory();

    juce::StringArray args;

    // Libraries the rig must start with (the sanitizer's runtime, under
    // AddressSanitizer), given to the rig alone.
    juce::StringArray preloads;

    if (const auto* preload = std::getenv ("ORVIK_APP_PRELOAD"))
        preloads.add (preload);

    preloads.addArray (sequencerPreload (options));

    // Going through env gives LD_PRELOAD to the rig alone, not to this test process; two preloads
    // become one value joined by ":".
    if (! preloads.isEmpty())
        args.addArray ({ "env", "LD_PRELOAD=" + preloads.joinIntoString (":") });

    args.addArray ({ ORVIK_TEST_RIG_PATH, "--received", folder.getFullPathName() });

    for (auto& i : instruments)
        args.addArray ({ "--instrument", i });

    args.addArray (options);

    // When the start fails, no reader runs, so ended is set here; each wait then scans once and
    // returns instead of sleeping to its deadline.
    if (process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        reader = std::thread ([this] { readOutput(); });
    else
        ended = true;
}

RigProcess::~RigProcess()
{
    if (process.isRunning())
        process.kill();

    // Joined after the kill so the reader no longer touches this object; its read loop ends once
    // the rig's output ends.
    if (reader.joinable())
        reader.join();

    folder.deleteRecursively();
}

void RigProcess::readOutput()
{
    // The library reads the pipe through fread(), which waits until the
    // whole request is filled: ask for one byte at a time, so that each line
    // arrives when it is printed (stdio buffers underneath).
    juce::MemoryOutputStream pending;
    char c = 0;

    while (process.readProcessOutput (&c, 1) == 1)
    {
        if (c != '\n')
        {
            pending.writeByte (c);
            continue;
        }

        {
            const auto line = pending.toUTF8();
            pending.reset();

            if (std::getenv ("ORVIK_RIG_ECHO") != nullptr)
                std::cerr << "rig| " << line << std::endl;

            // Only the append and the notify hold the lock; the echo to stderr happens outside it.
            const std::lock_guard<std::mutex> g (lock);
            lines.add (line);
            arrived.notify_all();
        }
    }

    // Setting ended under the lock and notifying wakes every blocked waiter for its last scan.
    const std::lock_guard<std::mutex> g (lock);
    ended = true;
    arrived.notify_all();
}

void RigProcess::release (const juce::String& what)
{
    folder.getChildFile (what).create();
}

bool RigProcess::sendSignal (int signal)
{
    // No "rig: pid " line within 30 s gives an empty string, whose integer value 0 makes this
    // return false without any kill.
    const auto pid = waitForLine ([] (const juce::String& l) { return l.startsWith ("rig: pid "); }, 30000)
                         .fromFirstOccurrenceOf ("rig: pid ", false, false).getIntValue();
    return pid > 0 && ::kill ((pid_t) pid, signal) == 0;
}

juce::String RigProcess::waitForLine (const std::function<bool (const juce::String&)>& condition, int timeoutMs,
                                      size_t from)
{
    std::unique_lock<std::mutex> g (lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    // next survives each wake-up, so every line is tested once.
    auto next = (int) from;

    for (;;)
    {
        for (; next < lines.size(); ++next)
            if (condition (lines[next]))
                return lines[next];

        // Lines added while waiting are scanned once more before giving up with an empty string.
        if (ended || arrived.wait_until (g, deadline) == std::cv_status::timeout)
        {
            for (; next < lines.size(); ++next)
                if (condition (lines[next]))
                    return lines[next];

            return {};
        }
    }
}

bool RigProcess::waitUntil (const std::function<bool (const juce::StringArray&)>& condition, int timeoutMs)
{
    std::unique_lock<std::mutex> g (lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        if (condition (lines))
            return true;

        // After the end or the deadline the answer is the condition on the final lines.
        if (ended || arrived.wait_until (g, deadline) == std::cv_status::timeout)
            return condition (lines);
    }
}

juce::String RigProcess::lastWithPrefix (const juce::String& prefix)
{
    const std::lock_guard<std::mutex> g (lock);

    // Scanning from the last line makes the most recent value win.
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].startsWith (prefix))
            return lines[i].substring (prefix.length());

    return {};
}

bool RigProcess::waitForScreen (const juce::String& name, int timeoutMs, size_t from)
{
    std::unique_lock<std::mutex> g (lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        for (auto i = (int) from; i < lines.size(); ++i)
            if (lines[i] == "screen " + name)
                return true;

        if (ended || arrived.wait_until (g, deadline) == std::cv_status::timeout)
            return false;
    }
}

size_t RigProcess::getNumLines()
{
    const std::lock_guard<std::mutex> g (lock);
    return (size_t) lines.size();
}

juce::StringArray RigProcess::getLines()
{
    const std::lock_guard<std::mutex> g (lock);
    return lines;
}

juce::String RigProcess::getLabel (const juce::String& screen, const juce::String& labelName)
{
    const std::lock_guard<std::mutex> g (lock);
    const auto prefix = "label " + screen + "/" + labelName + " ";

    // Label text arrives with newlines escaped as backslash-n; they are restored so
    // multi-paragraph labels compare whole.
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].startsWith (prefix))
            return lines[i].substring (prefix.length()).replace ("\\n", "\n");

    return {};
}

int RigProcess::waitForExit (int timeoutMs)
{
    // On timeout the rig is killed and -1 returned without joining the reader.
    if (! process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        return -1;
    }

    // Joining lets the reader take in any remaining output before the exit code is returned, so
    // later getLines calls see it all.
    if (reader.joinable())
        reader.join();

    return (int) process.getExitCode();
}

RigRecording::Received RigProcess::received (const juce::String& model) const
{
    // Each model's recording lies in the folder under that model's stem.
    return RigRecording::read (folder.getChildFile (RigCatalogue::stem (model)));
}
