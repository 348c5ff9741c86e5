#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

/** Turns the signals that end a session (SIGTERM at a logout or a kill,
    SIGHUP when the terminal closes, SIGINT for Ctrl-C) into quit requests
    on the message thread, where the same rules apply as for the close
    button. Left to themselves, SIGTERM and SIGHUP end the process at once,
    mid-transfer, and JUCE's own SIGINT handling stops the message loop
    straight away, freezing the window until a running transfer ends.

    A signal handler may do almost nothing safely, so it only writes the
    signal's number into a pipe; a thread of this object's reads it and
    passes it on through the message queue. One instance at a time; the
    previous handlers come back when it goes. POSIX only (elsewhere it does
    nothing). */
class QuitSignals : private juce::AsyncUpdater
{
public:
    /** onSignal is called on the message thread with the signal's number. */
    explicit QuitSignals (std::function<void (int signal)> onSignal);
    ~QuitSignals() override;

private:
    void handleAsyncUpdate() override;

    class Reader;

    std::function<void (int)> onSignal;
    std::atomic<int> received { 0 };
    std::unique_ptr<Reader> reader;

    JUCE_DECLARE_NON_COPYABLE (QuitSignals)
};
