#pragma once

#include <dbus/dbus.h>

#include <memory>
#include <string>

/** A private connection to one D-Bus message bus whose every call waits a
    bounded time.

    libdbus's ready-made ways of asking wait without a bound that we can set:
    its shared connections register with a 25-second wait and end the
    process when the bus goes away, and its blocking call first flushes
    the request out with no time limit at all, which never ends on a
    socket that accepted the connection but does not answer. A program
    that only wants a favour from the desktop must do none of that: here a
    bus that is missing, stuck or gone costs at most the time-out of each
    call, and its loss is reported as a failed call. */
class DBusBusConnection
{
public:
    struct MessageUnref { void operator() (DBusMessage* m) const noexcept { dbus_message_unref (m); } };
    using Message = std::unique_ptr<DBusMessage, MessageUnref>;

    /** Connects to the bus at a D-Bus address and registers on it; see
        isOpen(). An empty address is a bus that is not there. */
    DBusBusConnection (const std::string& address, int callTimeoutMs);
    ~DBusBusConnection();

    DBusBusConnection (const DBusBusConnection&) = delete;
    DBusBusConnection& operator= (const DBusBusConnection&) = delete;

    bool isOpen() const noexcept { return connection != nullptr; }

    /** A method call addressed to a service that is already running: a
        service the bus would first have to start cannot be keeping the
        machine awake or putting it to sleep, so starting one only adds
        delay. */
    static Message newCall (const char* service, const char* path, const char* interface, const char* method);

    /** Sends a method call and waits at most the time-out for its reply.
        Returns the reply, or null with the reason in getLastError(). */
    Message call (const Message& request);

    /** Why the connection or the last call failed. */
    const std::string& getLastError() const noexcept { return lastError; }

private:
    void fail (const std::string& what, DBusError& error);

    DBusConnection* connection = nullptr;
    const int timeoutMs;
    std::string lastError;
};
