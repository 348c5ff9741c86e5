#include "engine/DBusBusConnection.h"

#include <chrono>

namespace
{
    constexpr const char* busService   = "org.freedesktop.DBus";
    constexpr const char* busPath      = "/org/freedesktop/DBus";
    constexpr const char* busInterface = "org.freedesktop.DBus";

    /** Frees a DBusError's texts when it goes out of scope. */
    struct ScopedError
    {
        ScopedError()  { dbus_error_init (&error); }
        ~ScopedError() { dbus_error_free (&error); }

        DBusError error;
    };
}

DBusBusConnection::DBusBusConnection (const std::string& address, int callTimeoutMs)
    : timeoutMs (callTimeoutMs)
{
    if (address.empty())
    {
        lastError = "no bus address";
        return;
    }

    ScopedError e;
    connection = dbus_connection_open_private (address.c_str(), &e.error);

    if (connection == nullptr)
    {
        fail ("cannot connect", e.error);
        return;
    }

    dbus_connection_set_exit_on_disconnect (connection, false);

    // Registering by hand rather than with dbus_bus_register(), whose wait
    // for the bus's answer has no bound we could set.
    if (call (newCall (busService, busPath, busInterface, "Hello")) == nullptr)
    {
        lastError = "cannot register on the bus: " + lastError;
        dbus_connection_close (connection);
        dbus_connection_unref (connection);
        connection = nullptr;
    }
}

DBusBusConnection::~DBusBusConnection()
{
    if (connection != nullptr)
    {
        // A private connection must be closed before its last reference goes.
        dbus_connection_close (connection);
        dbus_connection_unref (connection);
    }
}

DBusBusConnection::Message DBusBusConnection::newCall (const char* service, const char* path,
                                                       const char* interface, const char* method)
{
    Message m (dbus_message_new_method_call (service, path, interface, method));

    if (m != nullptr)
        dbus_message_set_auto_start (m.get(), false);

    return m;
}

DBusBusConnection::Message DBusBusConnection::call (const Message& request)
{
    if (connection == nullptr)
        return {};

    const auto* method = request != nullptr ? dbus_message_get_member (request.get()) : "call";
    DBusPendingCall* pending = nullptr;

    // Not dbus_connection_send_with_reply_and_block(): before waiting it
    // flushes the message out with no time limit, which never ends when the
    // peer accepted the connection but does not speak (a stuck bus, a
    // stale socket). So the connection is driven here, against one
    // deadline that covers sending, authenticating and the reply.
    if (request == nullptr || ! dbus_connection_send_with_reply (connection, request.get(), &pending, timeoutMs))
    {
        lastError = std::string (method) + ": out of memory";
        return {};
    }

    if (pending == nullptr)
    {
        lastError = std::string (method) + ": disconnected";
        return {};
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! dbus_pending_call_get_completed (pending))
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();

        // Dispatching is what hands a reply that has arrived to its call;
        // false means the bus is gone (its pending calls fail at once).
        if (left <= 0 || ! dbus_connection_read_write_dispatch (connection, (int) left))
            break;
    }

    Message reply;

    if (dbus_pending_call_get_completed (pending))
        reply.reset (dbus_pending_call_steal_reply (pending));
    else
        dbus_pending_call_cancel (pending);

    dbus_pending_call_unref (pending);

    if (reply == nullptr)
    {
        lastError = std::string (method) + ": no reply within " + std::to_string (timeoutMs) + " ms";
        return {};
    }

    ScopedError e;

    if (dbus_set_error_from_message (&e.error, reply.get()))
    {
        fail (method, e.error);
        return {};
    }

    return reply;
}

void DBusBusConnection::fail (const std::string& what, DBusError& error)
{
    lastError = what + ": " + (dbus_error_is_set (&error) ? std::string (error.name) + " (" + error.message + ")"
                                                          : std::string ("failed"));
}
