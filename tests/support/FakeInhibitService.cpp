/*
 * Fakes a D-Bus inhibit service, on Linux only, over a private connection to the given bus. The
 * constructor takes the role's well-known name and then starts a thread that serves the
 * connection. That thread reads the bus in 10 ms slices and answers each method call through
 * answer(), which records it under the mutex that the getters share. Reply kinds: a cookie, a pipe
 * write end, an empty return, an error, or nothing at all. The destructor stops and joins the
 * thread before closing the connection and every kept read end.
 */
#include "support/FakeInhibitService.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX

#include <dbus/dbus.h>

#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
    // Bounds each read_write() wait, so that the destructor's stopping flag is seen within about
    // this long.
    constexpr int pollIntervalMs = 10;

    struct Names { const char* service; const char* path; const char* interface; };

    Names namesOf (FakeInhibitService::Role role)
    {
        if (role == FakeInhibitService::Role::screenSaver)
            return { "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver" };

        // Any role other than screenSaver gets the login manager's names.
        return { "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager" };
    }

    // Only top-level string and 32-bit unsigned arguments are kept, in order within their kind;
    // any other argument type is skipped, and a null string is recorded as empty.
    FakeInhibitService::Call describe (DBusMessage* m)
    {
        FakeInhibitService::Call c;
        auto text = [] (const char* s) { return std::string (s != nullptr ? s : ""); };
        c.path = text (dbus_message_get_path (m));
        c.interface = text (dbus_message_get_interface (m));
        c.member = text (dbus_message_get_member (m));

        DBusMessageIter args;

        for (bool more = dbus_message_iter_init (m, &args); more; more = dbus_message_iter_next (&args))
        {
            if (dbus_message_iter_get_arg_type (&args) == DBUS_TYPE_STRING)
            {
                const char* s = nullptr;
                dbus_message_iter_get_basic (&args, &s);
                c.strings.push_back (text (s));
            }
            else if (dbus_message_iter_get_arg_type (&args) == DBUS_TYPE_UINT32)
            {
                dbus_uint32_t n = 0;
                dbus_message_iter_get_basic (&args, &n);
                c.numbers.push_back (n);
            }
        }

        return c;
    }
}

FakeInhibitService::FakeInhibitService (const std::string& busAddress, Role roleIn, Answer answerIn)
    : role (roleIn), answerWith (answerIn)
{
    DBusError error;
    dbus_error_init (&error);

    connection = dbus_connection_open_private (busAddress.c_str(), &error);

    // DO_NOT_QUEUE makes the request fail outright when another connection already owns the name,
    // rather than waiting in line for it.
    const auto ready = connection != nullptr
                    && dbus_bus_register (connection, &error)
                    && dbus_bus_request_name (connection, namesOf (role).service, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error)
                           == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;

    dbus_error_free (&error);

    // The throw happens before the thread exists, so the connection is closed here, as no
    // destructor runs.
    if (! ready)
    {
        if (connection != nullptr)
        {
            dbus_connection_close (connection);
            dbus_connection_unref (connection);
        }

        throw std::runtime_error ("FakeInhibitService: cannot take the service's name");
    }

    // Keeps libdbus from exiting the test process when the bus goes away; serve() then just ends.
    dbus_connection_set_exit_on_disconnect (connection, false);
    thread = std::thread ([this] { serve(); });
}

FakeInhibitService::~FakeInhibitService()
{
    stopping = true;
    thread.join();

    dbus_connection_close (connection);
    dbus_connection_unref (connection);

    for (auto fd : lockReadEnds)
        ::close (fd);
}

std::vector<FakeInhibitService::Call> FakeInhibitService::getCalls() const
{
    std::lock_guard<std::mutex> g (lock);
    return calls;
}

uint32_t FakeInhibitService::getLastCookie() const
{
    std::lock_guard<std::mutex> g (lock);
    return lastCookie;
}

size_t FakeInhibitService::getLocksHandedOut() const
{
    std::lock_guard<std::mutex> g (lock);
    return lockReadEnds.size();
}

int FakeInhibitService::lockReadEnd (size_t index) const
{
    std::lock_guard<std::mutex> g (lock);
    return index < lockReadEnds.size() ? lockReadEnds[index] : -1;
}

bool FakeInhibitService::isLockHeld (size_t index) const
{
    // Long enough for the daemon's copy to have gone.
    constexpr int settleMs = 200;
    // An index out of range gives -1 and so counts as not held.
    return lockReadEnd (index) >= 0 && ! waitForLockClosed (index, settleMs);
}

bool FakeInhibitService::waitForLockClosed (size_t index, int timeoutMs) const
{
    // The read end reports a hang-up once every write end is closed.
    const auto fd = lockReadEnd (index);
    pollfd p { fd, POLLIN, 0 };
    // A time-out makes poll return 0, which reads as still open.
    return fd >= 0 && ::poll (&p, 1, timeoutMs) == 1 && (p.revents & POLLHUP) != 0;
}

void FakeInhibitService::serve()
{
    // read_write() fails once the bus has gone away.
    while (! stopping && dbus_connection_read_write (connection, pollIntervalMs))
    {
        // Everything already queued is drained before the next wait; signals and replies are freed
        // unanswered.
        while (auto* m = dbus_connection_pop_message (connection))
        {
            if (dbus_message_get_type (m) == DBUS_MESSAGE_TYPE_METHOD_CALL)
                answer (m);

            dbus_message_unref (m);
        }
    }
}

void FakeInhibitService::answer (DBusMessage* call)
{
    const auto names = namesOf (role);
    const auto description = describe (call);

    // Held until the reply has gone and been freed: the caller may act on
    // the reply while this thread still holds the message, and with it a
    // copy of a handed-out descriptor, which isLockHeld() must not see.
    std::lock_guard<std::mutex> g (lock);
    calls.push_back (description);

    // An ignored call is still recorded, but the caller never gets a reply.
    if (answerWith == Answer::ignore)
        return;

    DBusMessage* reply = nullptr;
    const auto known = dbus_message_has_path (call, names.path) && dbus_message_has_interface (call, names.interface);

    // Calls to another path or interface get UnknownMethod even when refusing; known ones that are
    // refused get AccessDenied.
    if (answerWith == Answer::refuse || ! known)
    {
        reply = dbus_message_new_error (call, known ? DBUS_ERROR_ACCESS_DENIED : DBUS_ERROR_UNKNOWN_METHOD, "refused by the test");
    }
    else if (description.member == "Inhibit" && role == Role::screenSaver)
    {
        // Cookies run 41, 42, … across calls, and lastCookie follows the latest.
        dbus_uint32_t cookie = lastCookie = nextCookie++;
        reply = dbus_message_new_method_return (call);
        dbus_message_append_args (reply, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
    }
    else if (description.member == "Inhibit")
    {
        int ends[2];

        if (::pipe2 (ends, O_CLOEXEC) != 0)
            throw std::runtime_error ("FakeInhibitService: pipe failed");

        reply = dbus_message_new_method_return (call);
        // The service's own write end is closed at once, so afterwards the only write ends are the
        // one in the reply and the copies passed on by the bus.
        dbus_message_append_args (reply, DBUS_TYPE_UNIX_FD, &ends[1], DBUS_TYPE_INVALID);   // takes a duplicate
        ::close (ends[1]);
        lockReadEnds.push_back (ends[0]);
    }
    else
    {
        // Any other member on the known path and interface, not only UnInhibit, gets an empty
        // successful return.
        reply = dbus_message_new_method_return (call);   // UnInhibit
    }

    dbus_connection_send (connection, reply, nullptr);
    dbus_connection_flush (connection);
    dbus_message_unref (reply);
}

#endif
