/*
 * Takes and gives back the two inhibitions that DBusSleepInhibitor holds, each over its own
 * DBusBusConnection. acquire() first gives back anything still held, then asks the session bus's
 * screen-saver service for a cookie and the system bus's login manager for a file descriptor. A
 * failed step only prints a warning and returns false, so the other step still runs. The session
 * connection is kept as a member beside the cookie, because that inhibition lasts while it is
 * open; the system connection is dropped once the descriptor is in hand. release() and the
 * destructor withdraw the cookie, close that connection and close the descriptor, all under the
 * mutex that acquire() also holds.
 */
#include "engine/DBusSleepInhibitor.h"

#include "engine/DBusBusConnection.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr const char* applicationName = "Orvik Firmware Updater";
    constexpr const char* inhibitReason   = "Firmware Update In Progress";

    namespace ScreenSaver
    {
        constexpr const char* service   = "org.freedesktop.ScreenSaver";
        constexpr const char* path      = "/org/freedesktop/ScreenSaver";
        constexpr const char* interface = "org.freedesktop.ScreenSaver";
    }

    namespace LoginManager
    {
        constexpr const char* service   = "org.freedesktop.login1";
        constexpr const char* path      = "/org/freedesktop/login1";
        constexpr const char* interface = "org.freedesktop.login1.Manager";
        constexpr const char* what      = "idle:sleep";
        constexpr const char* mode      = "block";   // not "delay": the transfer cannot be hurried
    }

    /** The libdbus default when DBUS_SYSTEM_BUS_ADDRESS is not set. */
    constexpr const char* defaultSystemBusAddress = "unix:path=/var/run/dbus/system_bus_socket";

    // Returns "" both for an unset variable and for one set to nothing, so callers treat the two
    // alike.
    std::string environment (const char* name)
    {
        const auto* value = std::getenv (name);
        return value != nullptr ? value : "";
    }

    // Builds a unix-socket address with the path escaped as D-Bus addresses require; for example
    // /run/user/1000/bus needs no escaping and yields unix:path=/run/user/1000/bus.
    std::string unixSocketAddress (const std::string& path)
    {
        std::string address = "unix:path=";

        if (auto* escaped = dbus_address_escape_value (path.c_str()))
        {
            address += escaped;
            dbus_free (escaped);
        }

        return address;
    }

    /** The session bus as libdbus would find it, except that it never
        launches a bus of its own (the "autolaunch:" fallback): no desktop
        would be listening on one, and launching it can take long. */
    std::string sessionBusAddress()
    {
        if (auto address = environment ("DBUS_SESSION_BUS_ADDRESS"); ! address.empty())
            return address;

        // The per-user socket in the runtime folder is used only if it exists and is a socket; an
        // empty result makes DBusBusConnection report "no bus address", and the screen-saver
        // request then ends with a warning.
        if (const auto runtime = environment ("XDG_RUNTIME_DIR"); ! runtime.empty())
        {
            const auto socket = runtime + "/bus";
            struct stat info {};

            if (::stat (socket.c_str(), &info) == 0 && S_ISSOCK (info.st_mode))
                return unixSocketAddress (socket);
        }

        return {};
    }

    std::string systemBusAddress()
    {
        if (auto address = environment ("DBUS_SYSTEM_BUS_ADDRESS"); ! address.empty())
            return address;

        return defaultSystemBusAddress;
    }

    // Only prints; callers go on and return false, so a missing service never stops the other
    // request.
    void warn (const char* what, const std::string& why)
    {
        std::cout << "WARNING: " << what << ": " << why << std::endl;
    }
}

DBusSleepInhibitor::DBusSleepInhibitor (int callTimeoutMsIn)
    : callTimeoutMs (callTimeoutMsIn)
{
}

DBusSleepInhibitor::~DBusSleepInhibitor()
{
    release();
}

DBusSleepInhibitor::Held DBusSleepInhibitor::acquire()
{
    std::lock_guard<std::mutex> g (lock);
    // Giving back what is held first keeps a second acquire() from losing the earlier cookie or
    // descriptor; whether the desktop acknowledged that withdrawal is not reported here.
    releaseHeld();

    Held held;
    held.screenSaver = inhibitScreenSaver();
    // Asked even when the screen-saver request failed, since either service may be missing on its
    // own.
    held.sleep = inhibitSleep();
    return held;
}

bool DBusSleepInhibitor::release()
{
    std::lock_guard<std::mutex> g (lock);
    return releaseHeld();
}

bool DBusSleepInhibitor::inhibitScreenSaver()
{
    constexpr const char* what = "the desktop may still go idle";
    // Made on the heap because on success the connection is moved into screenSaverBus and stays
    // open for as long as the cookie is held.
    auto bus = std::make_unique<DBusBusConnection> (sessionBusAddress(), callTimeoutMs);

    if (! bus->isOpen())
    {
        warn (what, "session bus: " + bus->getLastError());
        return false;
    }

    auto request = DBusBusConnection::newCall (ScreenSaver::service, ScreenSaver::path, ScreenSaver::interface, "Inhibit");

    // If the message could not be built, call() receives null and reports it as out of memory, so
    // no separate check is needed.
    if (request != nullptr)
        dbus_message_append_args (request.get(),
                                  DBUS_TYPE_STRING, &applicationName,
                                  DBUS_TYPE_STRING, &inhibitReason,
                                  DBUS_TYPE_INVALID);

    const auto reply = bus->call (request);

    if (reply == nullptr)
    {
        warn (what, bus->getLastError());
        return false;
    }

    dbus_uint32_t cookie = 0;

    // A reply whose argument is not a 32-bit unsigned number only yields the warning below; bus
    // then closes when this function returns.
    if (! dbus_message_get_args (reply.get(), nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID))
    {
        warn (what, "Inhibit: the reply holds no cookie");
        return false;
    }

    // Stored only once everything succeeded, so a non-null screenSaverBus means a cookie is held.
    screenSaverBus = std::move (bus);
    screenSaverCookie = cookie;
    return true;
}

bool DBusSleepInhibitor::inhibitSleep()
{
    constexpr const char* what = "the system may still suspend";

    // The descriptor keeps the inhibitor; the connection is not needed once
    // it has arrived, so it closes at the end of this scope.
    DBusBusConnection bus (systemBusAddress(), callTimeoutMs);

    if (! bus.isOpen())
    {
        warn (what, "system bus: " + bus.getLastError());
        return false;
    }

    auto request = DBusBusConnection::newCall (LoginManager::service, LoginManager::path, LoginManager::interface, "Inhibit");

    if (request != nullptr)
        dbus_message_append_args (request.get(),
                                  DBUS_TYPE_STRING, &LoginManager::what,
                                  DBUS_TYPE_STRING, &applicationName,
                                  DBUS_TYPE_STRING, &inhibitReason,
                                  DBUS_TYPE_STRING, &LoginManager::mode,
                                  DBUS_TYPE_INVALID);

    const auto reply = bus.call (request);

    if (reply == nullptr)
    {
        warn (what, bus.getLastError());
        return false;
    }

    // libdbus hands over a duplicate of the descriptor, marked close-on-exec
    // so that no program started later keeps the inhibitor alive.
    int descriptor = -1;

    // A negative value is refused too, so sleepLock keeps -1, its mark for nothing held.
    if (! dbus_message_get_args (reply.get(), nullptr, DBUS_TYPE_UNIX_FD, &descriptor, DBUS_TYPE_INVALID) || descriptor < 0)
    {
        warn (what, "Inhibit: the reply holds no file descriptor");
        return false;
    }

    sleepLock = descriptor;
    return true;
}

bool DBusSleepInhibitor::releaseHeld()
{
    // Starts true, so releasing with nothing held, or with only the descriptor held, counts as
    // acknowledged.
    bool acknowledged = true;

    if (screenSaverBus != nullptr)
    {
        auto request = DBusBusConnection::newCall (ScreenSaver::service, ScreenSaver::path, ScreenSaver::interface, "UnInhibit");
        // A local copy because dbus_message_append_args takes the address of each value.
        dbus_uint32_t cookie = screenSaverCookie;

        if (request != nullptr)
            dbus_message_append_args (request.get(), DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);

        if (screenSaverBus->call (request) == nullptr)
        {
            warn ("the desktop did not confirm the end of the idle inhibition", screenSaverBus->getLastError());
            acknowledged = false;
        }

        // Closing the connection also ends the inhibition with desktops that
        // track who asked, should the withdrawal above have been lost.
        screenSaverBus.reset();
        screenSaverCookie = 0;
    }

    // Closing the descriptor is what ends the login manager's inhibitor; no call is made, so it
    // does not affect the result.
    if (sleepLock >= 0)
    {
        ::close (sleepLock);
        sleepLock = -1;
    }

    return acknowledged;
}
