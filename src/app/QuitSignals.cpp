#include "app/QuitSignals.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>

namespace
{
    constexpr int handledSignals[] = { SIGTERM, SIGHUP, SIGINT };

    // The pipe's ends, for the handler; -1 while no instance lives.
    std::atomic<int> writeEnd { -1 };

    extern "C" void writeSignalToPipe (int signal)
    {
        const auto savedErrno = errno;
        const auto fd = writeEnd.load();

        if (fd >= 0)
        {
            const auto byte = (unsigned char) signal;
            [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
        }

        errno = savedErrno;
    }
}

class QuitSignals::Reader : public juce::Thread
{
public:
    explicit Reader (QuitSignals& o) : juce::Thread ("Quit Signals"), owner (o)
    {
        if (::pipe (fds) != 0)
        {
            fds[0] = fds[1] = -1;
            return;
        }

        for (auto fd : fds)
            ::fcntl (fd, F_SETFD, FD_CLOEXEC);

        // A handler must never block on a full pipe.
        ::fcntl (fds[1], F_SETFL, ::fcntl (fds[1], F_GETFL) | O_NONBLOCK);
        writeEnd = fds[1];

        struct sigaction action {};
        action.sa_handler = writeSignalToPipe;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;

        for (size_t i = 0; i < std::size (handledSignals); ++i)
            ::sigaction (handledSignals[i], &action, &previous[i]);

        startThread();
    }

    ~Reader() override
    {
        if (fds[1] < 0)
            return;

        for (size_t i = 0; i < std::size (handledSignals); ++i)
            ::sigaction (handledSignals[i], &previous[i], nullptr);

        writeEnd = -1;

        // A zero byte tells the thread to leave.
        const unsigned char stop = 0;
        [[maybe_unused]] const auto written = ::write (fds[1], &stop, 1);
        stopThread (-1);

        ::close (fds[0]);
        ::close (fds[1]);
    }

    void run() override
    {
        for (;;)
        {
            unsigned char byte = 0;
            const auto n = ::read (fds[0], &byte, 1);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0 || byte == 0)
                return;

            owner.received = byte;
            owner.triggerAsyncUpdate();
        }
    }

private:
    QuitSignals& owner;
    int fds[2] { -1, -1 };
    struct sigaction previous[std::size (handledSignals)] {};
};
#else
class QuitSignals::Reader
{
public:
    explicit Reader (QuitSignals&) {}
};
#endif

QuitSignals::QuitSignals (std::function<void (int)> callback)
    : onSignal (std::move (callback))
{
    reader = std::make_unique<Reader> (*this);
}

QuitSignals::~QuitSignals()
{
    reader.reset();
    cancelPendingUpdate();
}

void QuitSignals::handleAsyncUpdate()
{
    if (const auto signal = received.exchange (0); signal != 0 && onSignal)
        onSignal (signal);
}
