/*
 * On POSIX systems, turns SIGTERM, SIGHUP and SIGINT into calls on the message thread.
 * blockInEveryThread() blocks them once for the process, and each Waiter runs a thread that
 * collects them with sigwait. The Waiter starts that thread only when the calling thread already
 * has them blocked. Each signal number goes through the atomic received field and
 * triggerAsyncUpdate(); handleAsyncUpdate() swaps it back to zero and calls onSignal, so signals
 * that arrive before the update runs collapse into the last one. On other platforms both the
 * Waiter and the blocking do nothing.
 */
#include "app/QuitSignals.h"

#include <iostream>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <csignal>
 #include <pthread.h>
 #include <thread>

namespace
{
    // One set serves the blocking, the check and sigwait, so the three always agree.
    sigset_t quitSignalSet()
    {
        sigset_t set;
        sigemptyset (&set);
        sigaddset (&set, SIGTERM);
        sigaddset (&set, SIGHUP);
        sigaddset (&set, SIGINT);
        return set;
    }

    // The mask before the signals were blocked, for the child processes.
    sigset_t maskBefore;

    // Registered with pthread_atfork, so it runs in a forked child and gives it back maskBefore.
    extern "C" void restoreMaskInChild()
    {
        ::pthread_sigmask (SIG_SETMASK, &maskBefore, nullptr);
    }

    bool blockedInThisThread()
    {
        sigset_t current;
        ::pthread_sigmask (SIG_SETMASK, nullptr, &current);

        // All three signals must be in the calling thread's mask; passing a null new set to
        // pthread_sigmask only reads the mask.
        return sigismember (&current, SIGTERM) == 1
            && sigismember (&current, SIGHUP) == 1
            && sigismember (&current, SIGINT) == 1;
    }
}

bool QuitSignals::blockInEveryThread()
{
    static std::atomic<bool> done { false };

    // Only the first call blocks the signals, even if that call failed; later calls only report
    // the calling thread's mask.
    if (done.exchange (true))
        return blockedInThisThread();

    const auto set = quitSignalSet();

    // maskBefore receives the mask as it was before blocking, which children get back.
    if (const auto error = ::pthread_sigmask (SIG_BLOCK, &set, &maskBefore); error != 0)
    {
        std::cerr << "ERROR: cannot block the session's signals (" << error << "); SIGTERM and SIGHUP may end a transfer" << std::endl;
        return false;
    }

    // A program started from here (a helper of a library) must still be
    // stoppable as usual.
    ::pthread_atfork (nullptr, nullptr, restoreMaskInChild);
    return true;
}

class QuitSignals::Waiter
{
public:
    explicit Waiter (QuitSignals& o) : owner (o)
    {
        // Without the block, the thread is never started and isRunning() stays false.
        if (! blockedInThisThread())
        {
            std::cerr << "ERROR: the session's signals are not blocked; SIGTERM and SIGHUP may end a transfer" << std::endl;
            return;
        }

        try
        {
            thread = std::thread ([this] { run(); });
        }
        catch (const std::system_error& e)
        {
            std::cerr << "ERROR: cannot start the thread that takes the session's signals: " << e.what() << std::endl;
        }
    }

    ~Waiter()
    {
        // No thread started, so there is nothing to stop.
        if (! thread.joinable())
            return;

        // Sent to the thread itself, it is the one signal that thread takes
        // next; one of the session's that comes meanwhile stays pending.
        stopping = true;
        ::pthread_kill (thread.native_handle(), SIGTERM);
        thread.join();
    }

    bool isRunning() const noexcept { return thread.joinable(); }

private:
    void run()
    {
        const auto set = quitSignalSet();

        for (;;)
        {
            int signal = 0;

            // A failed sigwait is retried rather than ending the thread.
            if (::sigwait (&set, &signal) != 0)
                continue;

            // Set by the destructor before its own SIGTERM, so that signal ends the loop instead
            // of being reported.
            if (stopping)
                return;

            // The number is stored before the trigger so handleAsyncUpdate() finds it.
            owner.received = signal;
            owner.triggerAsyncUpdate();
        }
    }

    QuitSignals& owner;
    std::atomic<bool> stopping { false };
    std::thread thread;
};
#else
class QuitSignals::Waiter
{
public:
    explicit Waiter (QuitSignals&) {}
    bool isRunning() const noexcept { return false; }
};

bool QuitSignals::blockInEveryThread() { return true; }
#endif

QuitSignals::QuitSignals (std::function<void (int)> callback)
    : onSignal (std::move (callback))
{
    waiter = std::make_unique<Waiter> (*this);
}

QuitSignals::~QuitSignals()
{
    // The thread is joined first, so no triggerAsyncUpdate() can follow the cancel.
    waiter.reset();
    cancelPendingUpdate();
}

bool QuitSignals::isHandling() const noexcept
{
    return waiter != nullptr && waiter->isRunning();
}

void QuitSignals::handleAsyncUpdate()
{
    // Zero means nothing is pending; the exchange consumes the number so it is reported once.
    if (const auto signal = received.exchange (0); signal != 0 && onSignal)
        onSignal (signal);
}
