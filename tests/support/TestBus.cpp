/*
 * On Linux, starts a private dbus-daemon as a child process, using a generated configuration whose
 * socket lies in the fixture's temporary folder. The daemon's standard output goes to a pipe, and
 * the constructor reads it until the first line, which is the bus address. stop() sends SIGTERM,
 * waits a grace period, then kills and reaps. The same stop path serves the destructor and a
 * failed start.
 */
#include "support/TestBus.h"

#if JUCE_LINUX

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // How long the constructor waits for the daemon to print its address.
    constexpr int startTimeoutMs = 10000;
    // How long stop() waits after SIGTERM before it sends SIGKILL.
    constexpr auto stopGrace = std::chrono::seconds (5);

    // Listens only on the given socket and authenticates by EXTERNAL. Its default policy lets any
    // client send anywhere, eavesdrop and own any name.
    juce::String configuration (const juce::File& socket)
    {
        return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:path=" + socket.getFullPathName() + "</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n";
    }

    /** Looked up before forking: between fork and exec in a process with
        threads only async-signal-safe calls are allowed, and execvp's own
        search is not one. */
    std::string findProgram (const char* name)
    {
        juce::StringArray dirs;
        // Falls back to "/usr/bin:/bin" when PATH is unset.
        dirs.addTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"), ":", "");

        for (const auto& dir : dirs)
        {
            const auto candidate = juce::File (dir).getChildFile (name);

            if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return candidate.getFullPathName().toStdString();
        }

        // Thrown before anything is forked, so a missing daemon leaves no child behind.
        throw std::runtime_error (std::string ("TestBus: ") + name + " not found");
    }
}

TestBus::TestBus()
{
    const auto program = findProgram ("dbus-daemon");
    // The socket path is "bus" inside the same folder as the configuration, so both are removed
    // with it.
    const auto config = folder.write ("bus.conf", configuration (folder.get().getChildFile ("bus")));
    const auto configArgument = "--config-file=" + config.getFullPathName().toStdString();

    // --nofork keeps the daemon itself as the forked child, so pid is the daemon's.
    // --print-address writes the address to standard output, which becomes the pipe.
    std::vector<char*> argv { const_cast<char*> (program.c_str()),
                              const_cast<char*> (configArgument.c_str()),
                              const_cast<char*> ("--nofork"),
                              const_cast<char*> ("--nopidfile"),
                              const_cast<char*> ("--print-address"),
                              nullptr };

    int addressPipe[2];

    // Close-on-exec keeps both raw ends out of the daemon. dup2 gives it a fresh standard output
    // without that flag.
    if (::pipe2 (addressPipe, O_CLOEXEC) != 0)
        throw std::runtime_error ("TestBus: pipe failed");

    // Taken before the fork so the child can tell whether its parent is still the one that started
    // it.
    const auto parent = ::getpid();
    pid = ::fork();

    if (pid == 0)
    {
        // Ends with the thread that started it, should the test die first.
        ::prctl (PR_SET_PDEATHSIG, SIGTERM);

        // If the parent died before prctl ran, no death signal will ever come, so the child gives
        // up at once.
        if (::getppid() != parent)
            ::_exit (127);

        ::dup2 (addressPipe[1], STDOUT_FILENO);
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }

    ::close (addressPipe[1]);

    // When the fork failed, no child exists, so only the read end is left to close.
    if (pid < 0)
    {
        ::close (addressPipe[0]);
        throw std::runtime_error ("TestBus: fork failed");
    }

    // The daemon prints its address once it is listening.
    std::string printed;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) startTimeoutMs;

    while (printed.find ('\n') == std::string::npos)
    {
        // The unsigned difference turns negative once the deadline has passed: a deadline of 11000
        // read at 11003 gives -3, which ends the wait.
        const auto left = (int) (deadline - juce::Time::getMillisecondCounter());
        pollfd p { addressPipe[0], POLLIN, 0 };

        if (left <= 0 || ::poll (&p, 1, left) <= 0)
            break;

        char buffer[256];
        const auto n = ::read (addressPipe[0], buffer, sizeof (buffer));

        // A read of 0 means end of file: the daemon exited or closed its output without a full
        // line.
        if (n <= 0)
            break;

        printed.append (buffer, (size_t) n);
    }

    ::close (addressPipe[0]);

    // Only the first line is the address; anything printed after it is dropped.
    if (const auto end = printed.find ('\n'); end != std::string::npos)
        address = printed.substr (0, end);

    if (address.empty())
    {
        // The destructor does not run when a constructor throws, so the child must be stopped and
        // reaped here.
        stop();
        throw std::runtime_error ("TestBus: dbus-daemon did not start");
    }
}

TestBus::~TestBus()
{
    stop();
}

void TestBus::stop()
{
    // A pid of -1 means stop() already ran, so calling it again, or from the destructor
    // afterwards, does nothing.
    if (pid <= 0)
        return;

    ::kill (pid, SIGTERM);
    const auto giveUp = std::chrono::steady_clock::now() + stopGrace;

    // WNOHANG returns 0 while the child still runs, and the pid once it has been reaped.
    while (::waitpid (pid, nullptr, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > giveUp)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
            break;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    // Marks the daemon as gone so later calls return at once.
    pid = -1;
}

#endif
