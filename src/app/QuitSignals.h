#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

/** Turns the signals that end a session (SIGTERM at a logout or a kill,
    SIGHUP when the terminal closes, SIGINT for Ctrl-C) into quit requests
    on the message thread, where the same rules apply as for the close
    button.

    The threat: left to themselves, SIGTERM and SIGHUP end the process at
    once, mid-transfer, and JUCE's own SIGINT handling stops the message
    loop straight away. A handler of our own is no cure either: it runs on
    whichever thread the kernel picks, cutting short the sleep of a handler
    waiting out an instrument's restart, and it has to be taken down again
    while the shutdown may still be waiting for a transfer to end.

    So the signals are blocked in every thread for the whole life of the
    process (blockInEveryThread(), first thing in main), and one thread of
    this object's takes them with sigwait: no wait anywhere is ever
    interrupted, and a signal that comes while no instance lives (before
    the window, during the shutdown) stays pending and does nothing. A
    child process starts with the signals as they were before.

    One instance at a time. POSIX only (elsewhere it does nothing). */
class QuitSignals : private juce::AsyncUpdater
{
public:
    /** Blocks the signals in the calling thread, and so in every thread
        started from it afterwards. Call it before any other thread starts.
        False, said on standard error, when it could not. */
    static bool blockInEveryThread();

    /** onSignal is called on the message thread with the signal's number.
        When the signals are not blocked in the calling thread, or no thread
        can be started, says so on standard error and handles nothing. */
    explicit QuitSignals (std::function<void (int signal)> onSignal);
    ~QuitSignals() override;

    /** Whether the signals are being taken. */
    bool isHandling() const noexcept;

private:
    void handleAsyncUpdate() override;

    class Waiter;

    std::function<void (int)> onSignal;
    std::atomic<int> received { 0 };
    std::unique_ptr<Waiter> waiter;

    JUCE_DECLARE_NON_COPYABLE (QuitSignals)
};

/** JUCE's START_JUCE_APPLICATION, with the session's signals blocked before
    anything else runs. */
#define START_APPLICATION_WITH_QUIT_SIGNALS_BLOCKED(AppClass) \
    JUCE_CREATE_APPLICATION_DEFINE (AppClass) \
    int main (int argc, char* argv[]) \
    { \
        QuitSignals::blockInEveryThread(); \
        juce::JUCEApplicationBase::createInstance = &juce_CreateApplication; \
        return juce::JUCEApplicationBase::main (argc, (const char**) argv); \
    }
