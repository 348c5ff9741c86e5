#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <signal.h>

/** Whether an X display number is free for a server of a test's own.

    A server that was killed outright leaves its lock file behind, and the
    lock files of the many servers that tests start pile up: a number whose
    lock names a process that is gone is free (an X server takes it over,
    as it checks the same). */
inline bool isDisplayNumberFree (int number)
{
    const juce::File lock ("/tmp/.X" + juce::String (number) + "-lock");

    if (! lock.exists())
        return ! juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists();

    const auto pid = lock.loadFileAsString().trim().getIntValue();
    return pid > 0 && ::kill ((pid_t) pid, 0) != 0 && errno == ESRCH;
}
