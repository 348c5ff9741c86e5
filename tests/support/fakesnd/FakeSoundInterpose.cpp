// The preloaded face of the stand-in: the libc calls that alsa-lib makes on
// the sound device files, and the control functions of FakeSoundDevice.h.
//
// Every call on another path or descriptor goes on to the next definition
// (libc, or whatever is preloaded after this library), found with
// dlsym (RTLD_NEXT). A sanitizer's runtime, preloaded before this library,
// intercepts the same calls first and then reaches these.

#include "FakeSoundDevice.h"
#include "FakeSoundKernel.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace
{
    // Finds the definition that follows this library in the search order, so each wrapper reaches
    // libc, or an interposer loaded after it, rather than itself; callers keep the result in a
    // function-local static, looked up once on first use.
    template <typename Function>
    Function next (const char* name)
    {
        return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    }

    using OpenFunction = int (*) (const char*, int, ...);
    using OpenAtFunction = int (*) (int, const char*, int, ...);
    using OpenCheckedFunction = int (*) (const char*, int);
    using OpenAtCheckedFunction = int (*) (int, const char*, int);
    using CloseFunction = int (*) (int);
    using IoctlFunction = int (*) (int, unsigned long, ...);
    using ReadFunction = ssize_t (*) (int, void*, size_t);
    using ReadCheckedFunction = ssize_t (*) (int, void*, size_t, size_t);
    using WriteFunction = ssize_t (*) (int, const void*, size_t);
    using PollFunction = int (*) (pollfd*, nfds_t, int);
    using PpollFunction = int (*) (pollfd*, nfds_t, const timespec*, const sigset_t*);

    // O_TMPFILE is a group of bits that includes O_DIRECTORY, so the whole group must be present;
    // only with O_CREAT or O_TMPFILE does the caller pass a mode to read from the variable
    // arguments.
    bool needsMode (int flags)
    {
        return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    }

    /** The result of a call on the model, as libc returns it. */
    template <typename Result>
    Result settle (Result result)
    {
        // The model returns -errno on failure: -EBUSY becomes -1 with errno set to EBUSY, as a
        // libc call reports it; results of zero or more pass through unchanged.
        if (result < 0)
        {
            errno = (int) -result;
            return -1;
        }

        return result;
    }

    int openFake (const char* path, int flags)
    {
        return settle (FakeSoundKernel::open (path, flags));
    }

    bool isFakePath (const char* path)
    {
        return FakeSoundKernel::classify (path) != FakeSoundKernel::PathKind::notOurs;
    }

    bool isFakeAt (int directory, const char* path)
    {
        // A path relative to another directory descriptor goes on to libc unexamined; an absolute
        // path, or one relative to the working directory, is judged by name, and classify knows
        // only absolute names.
        return path != nullptr && (path[0] == '/' || directory == AT_FDCWD) && isFakePath (path);
    }

    double monotonicMs()
    {
        timespec ts {};
        clock_gettime (CLOCK_MONOTONIC, &ts);
        return (double) ts.tv_sec * 1000.0 + (double) ts.tv_nsec / 1.0e6;
    }

    // Readiness of the model's descriptors changes with time (a cable
    // draining) as well as with events; a poll over them looks again at
    // least this often.
    constexpr double pollSliceMs = 2.0;

    /** poll() over a set holding at least one of the model's descriptors:
        theirs from the model, the others from the real poll, waiting in
        short slices. timeoutMs < 0 waits for ever. */
    int pollMixed (pollfd* fds, nfds_t count, double timeoutMs, const sigset_t* mask)
    {
        // The real ppoll does the waiting, one slice at a time, with the caller's signal mask when
        // ppoll was called.
        static auto realPpoll = next<PpollFunction> ("ppoll");
        std::vector<bool> fake (count);

        for (nfds_t i = 0; i < count; ++i)
            fake[i] = fds[i].fd >= 0 && FakeSoundKernel::isOurs (fds[i].fd);

        // -1 means no deadline. With a timeout of 5 ms and nothing ready, the slices are 2, 2 and
        // 1 ms, and 0 is returned at the deadline.
        auto deadline = timeoutMs < 0 ? -1.0 : monotonicMs() + timeoutMs;
        std::vector<pollfd> passed (fds, fds + count);

        for (;;)
        {
            int fakeReady = 0;

            for (nfds_t i = 0; i < count; ++i)
            {
                if (! fake[i])
                    continue;

                // Asked before the wait, so a descriptor already ready makes the slice zero and
                // the real poll only samples the others.
                fds[i].revents = FakeSoundKernel::pollEvents (fds[i].fd, fds[i].events);
                // A reading client's descriptor is readable while it has events:
                // the real poll then wakes at once.
                passed[i].events = POLLIN;
                fakeReady += fds[i].revents != 0 ? 1 : 0;
            }

            auto sliceMs = fakeReady > 0 ? 0.0 : pollSliceMs;

            if (deadline >= 0)
                sliceMs = std::min (sliceMs, std::max (0.0, deadline - monotonicMs()));

            timespec slice {};
            // Splits milliseconds into the timespec: 2.5 ms gives tv_sec 0 and tv_nsec 2 500 000.
            slice.tv_sec = (time_t) (sliceMs / 1000.0);
            slice.tv_nsec = (long) ((sliceMs - (double) slice.tv_sec * 1000.0) * 1.0e6);

            // passed is reused each round, so its revents are cleared before the call.
            for (auto& p : passed)
                p.revents = 0;

            auto result = realPpoll (passed.data(), count, &slice, mask);

            // A failure of the real ppoll, such as EINTR when a signal arrives, is returned at
            // once with errno as it left it.
            if (result < 0)
                return result;

            int ready = 0;

            for (nfds_t i = 0; i < count; ++i)
            {
                if (fake[i])
                {
                    // Asked again after the wait, since a cable may have gained room meanwhile;
                    // the model, not the eventfd, gives the answer for its own descriptors.
                    if (fds[i].revents == 0)
                        fds[i].revents = FakeSoundKernel::pollEvents (fds[i].fd, fds[i].events);
                }
                else
                {
                    fds[i].revents = passed[i].revents;
                }

                ready += fds[i].revents != 0 ? 1 : 0;
            }

            // Returns the number of entries with any revents, as poll does; otherwise it goes
            // round again until the deadline, if there is one.
            if (ready > 0 || (deadline >= 0 && monotonicMs() >= deadline))
                return ready;
        }
    }

    bool anyFake (const pollfd* fds, nfds_t count)
    {
        for (nfds_t i = 0; i < count; ++i)
            if (fds[i].fd >= 0 && FakeSoundKernel::isOurs (fds[i].fd))
                return true;

        return false;
    }

    struct LoadPortsFromEnvironment
    {
        LoadPortsFromEnvironment()
        {
            // A static object of the preloaded library is built when it loads, before the
            // program's main, so ports named in ORVIK_FAKE_SND_PORTS exist before anything opens
            // the sequencer.
            FakeSoundKernel::addPortsFromEnvironment (std::getenv ("ORVIK_FAKE_SND_PORTS"));
        }
    };

    LoadPortsFromEnvironment loadPortsFromEnvironment;
}

extern "C"
{
// ------------------------------------------------------------------ opening

int open (const char* path, int flags, ...)
{
    mode_t mode = 0;

    // The mode is read only when the flags say one was passed, since otherwise there is no such
    // argument to read.
    if (needsMode (flags))
    {
        va_list args;
        va_start (args, flags);
        mode = va_arg (args, mode_t);
        va_end (args);
    }

    // A model path ignores the mode: its descriptors are eventfds, not files.
    if (isFakePath (path))
        return openFake (path, flags);

    // The mode is passed on even when 0; libc reads it only when the flags call for one.
    static auto real = next<OpenFunction> ("open");
    return real (path, flags, mode);
}

int open64 (const char* path, int flags, ...)
{
    mode_t mode = 0;

    if (needsMode (flags))
    {
        va_list args;
        va_start (args, flags);
        mode = va_arg (args, mode_t);
        va_end (args);
    }

    if (isFakePath (path))
        return openFake (path, flags);

    static auto real = next<OpenFunction> ("open64");
    return real (path, flags, mode);
}

int openat (int directory, const char* path, int flags, ...)
{
    mode_t mode = 0;

    if (needsMode (flags))
    {
        va_list args;
        va_start (args, flags);
        mode = va_arg (args, mode_t);
        va_end (args);
    }

    if (isFakeAt (directory, path))
        return openFake (path, flags);

    static auto real = next<OpenAtFunction> ("openat");
    return real (directory, path, flags, mode);
}

int openat64 (int directory, const char* path, int flags, ...)
{
    mode_t mode = 0;

    if (needsMode (flags))
    {
        va_list args;
        va_start (args, flags);
        mode = va_arg (args, mode_t);
        va_end (args);
    }

    if (isFakeAt (directory, path))
        return openFake (path, flags);

    static auto real = next<OpenAtFunction> ("openat64");
    return real (directory, path, flags, mode);
}

// Builds with _FORTIFY_SOURCE call these checked forms for two-argument opens, so they are routed
// the same way, or such callers would reach the real device files.
int __open_2 (const char* path, int flags)
{
    if (isFakePath (path))
        return openFake (path, flags);

    static auto real = next<OpenCheckedFunction> ("__open_2");
    return real (path, flags);
}

int __open64_2 (const char* path, int flags)
{
    if (isFakePath (path))
        return openFake (path, flags);

    static auto real = next<OpenCheckedFunction> ("__open64_2");
    return real (path, flags);
}

int __openat_2 (int directory, const char* path, int flags)
{
    if (isFakeAt (directory, path))
        return openFake (path, flags);

    static auto real = next<OpenAtCheckedFunction> ("__openat_2");
    return real (directory, path, flags);
}

int __openat64_2 (int directory, const char* path, int flags)
{
    if (isFakeAt (directory, path))
        return openFake (path, flags);

    static auto real = next<OpenAtCheckedFunction> ("__openat64_2");
    return real (directory, path, flags);
}

// ------------------------------------------------------------------ using

int close (int fd)
{
    static auto real = next<CloseFunction> ("close");

    // The model forgets the descriptor before the real close: once closed, its number may at once
    // be handed out again to another thread's open and must not then be taken for the model's.
    // release may wait for a drain, so closing a raw output can block for up to ten seconds.
    if (fd >= 0 && FakeSoundKernel::isOurs (fd))
        FakeSoundKernel::release (fd);

    return real (fd);
}

int ioctl (int fd, unsigned long request, ...)
{
    va_list args;
    va_start (args, request);
    // The third argument is taken as one pointer-sized word and handed on as such to the real
    // ioctl as well.
    auto* arg = va_arg (args, void*);
    va_end (args);

    if (fd >= 0 && FakeSoundKernel::isOurs (fd))
        return (int) settle (FakeSoundKernel::ioctl (fd, request, arg));

    static auto real = next<IoctlFunction> ("ioctl");
    return real (fd, request, arg);
}

ssize_t read (int fd, void* buffer, size_t count)
{
    if (fd >= 0 && FakeSoundKernel::isOurs (fd))
        return settle (FakeSoundKernel::read (fd, buffer, count));

    static auto real = next<ReadFunction> ("read");
    return real (fd, buffer, count);
}

ssize_t __read_chk (int fd, void* buffer, size_t count, size_t bufferSize)
{
    // A model descriptor reads at most the smaller of count and bufferSize.
    if (fd >= 0 && FakeSoundKernel::isOurs (fd))
        return settle (FakeSoundKernel::read (fd, buffer, std::min (count, bufferSize)));

    static auto real = next<ReadCheckedFunction> ("__read_chk");
    return real (fd, buffer, count, bufferSize);
}

ssize_t write (int fd, const void* buffer, size_t count)
{
    if (fd >= 0 && FakeSoundKernel::isOurs (fd))
        return settle (FakeSoundKernel::write (fd, buffer, count));

    static auto real = next<WriteFunction> ("write");
    return real (fd, buffer, count);
}

int poll (pollfd* fds, nfds_t count, int timeout)
{
    // Only a set holding at least one model descriptor goes through pollMixed; the rest reach the
    // real poll untouched.
    if (anyFake (fds, count))
        return pollMixed (fds, count, timeout < 0 ? -1.0 : (double) timeout, nullptr);

    static auto real = next<PollFunction> ("poll");
    return real (fds, count, timeout);
}

int ppoll (pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask)
{
    if (anyFake (fds, count))
        return pollMixed (fds, count,
                          timeout == nullptr ? -1.0 : (double) timeout->tv_sec * 1000.0 + (double) timeout->tv_nsec / 1.0e6,
                          mask);

    static auto real = next<PpollFunction> ("ppoll");
    return real (fds, count, timeout, mask);
}

// ------------------------------------------------------------------ control

int orvik_fake_snd_api_version (void)
{
    return ORVIK_FAKE_SND_API_VERSION;
}

int orvik_fake_snd_add_port (const char* clientName, const char* portName,
                             unsigned int bytesPerSecond, unsigned int bufferBytes,
                             OrvikFakeSndPortAddress* out)
{
    return FakeSoundKernel::addPort (clientName, portName, bytesPerSecond, bufferBytes, out);
}

int orvik_fake_snd_remove_port (int handle)
{
    return FakeSoundKernel::removePort (handle);
}

int orvik_fake_snd_remove_port_after_events (int handle, uint64_t events)
{
    // removePortAfter stores both triggers, so setting the events trigger here clears any bytes
    // trigger, and the call below does the reverse.
    return FakeSoundKernel::removePortAfter (handle, events, 0);
}

int orvik_fake_snd_remove_port_after_bytes (int handle, uint64_t bytes)
{
    return FakeSoundKernel::removePortAfter (handle, 0, bytes);
}

int orvik_fake_snd_set_cable_stopped (int handle, int stopped)
{
    return FakeSoundKernel::setCableStopped (handle, stopped != 0);
}

int orvik_fake_snd_set_raw_busy (int handle, int busy)
{
    return FakeSoundKernel::setRawBusy (handle, busy != 0);
}

long orvik_fake_snd_get_sent (int handle, uint8_t* bytes, double* timesMs, size_t maxBytes)
{
    // Returns the total that has left the cable, which may be more than maxBytes.
    return FakeSoundKernel::getSent (handle, bytes, timesMs, maxBytes);
}

int orvik_fake_snd_clear_sent (int handle)
{
    return FakeSoundKernel::clearSent (handle);
}

int orvik_fake_snd_get_counts (int handle, OrvikFakeSndPortCounts* out)
{
    return FakeSoundKernel::getCounts (handle, out);
}

int orvik_fake_snd_seq_opens (int* total, int* openNow)
{
    return FakeSoundKernel::seqOpens (total, openNow);
}

int orvik_fake_snd_list (OrvikFakeSndPortEntry* entries, int maxEntries)
{
    return FakeSoundKernel::list (entries, maxEntries);
}
} // extern "C"
