#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

class DBusBusConnection;

/** Asks the desktop and the login manager over D-Bus not to let the machine
    go idle or sleep while an update runs.

    On Linux the X screen saver is not what suspends a laptop: the desktop's
    idle policy and the login manager decide that elsewhere, and a machine
    that suspends in the middle of a transfer leaves an instrument with part
    of its firmware. So both are asked:
    - the desktop's screen-saver service on the session bus, whose
      inhibition lasts until it is withdrawn with its cookie (or the
      connection that asked for it ends, so that connection stays open);
    - the login manager on the system bus, whose idle and sleep inhibitor
      lasts for as long as the file descriptor it hands out stays open.

    Either may be missing (no desktop session, no login manager, a
    container): what can be had is held, and a bus or service that is
    missing or does not answer costs at most a bounded wait per call.

    acquire() and release() may be called from any thread; they take turns. */
class DBusSleepInhibitor
{
public:
    /** Long enough for a busy desktop to answer, short enough that a
        stuck bus does not freeze the window for long. */
    static constexpr int defaultCallTimeoutMs = 2000;

    /** What acquire() obtained. */
    struct Held
    {
        bool screenSaver = false;   //< the desktop's idle inhibition (session bus)
        bool sleep = false;         //< the login manager's idle and sleep inhibitor (system bus)

        bool any() const noexcept { return screenSaver || sleep; }
    };

    explicit DBusSleepInhibitor (int callTimeoutMs = defaultCallTimeoutMs);

    /** Releases whatever is still held. */
    ~DBusSleepInhibitor();

    DBusSleepInhibitor (const DBusSleepInhibitor&) = delete;
    DBusSleepInhibitor& operator= (const DBusSleepInhibitor&) = delete;

    /** Asks both services, replacing anything this object held before. The
        buses are those of the environment: DBUS_SESSION_BUS_ADDRESS (else
        the user's runtime folder) and DBUS_SYSTEM_BUS_ADDRESS (else the
        standard system socket). */
    Held acquire();

    /** Gives back what is held; does nothing when nothing is. Returns false
        when the desktop did not acknowledge the withdrawal (the inhibition
        still ends with the connection that held it). */
    bool release();

private:
    bool inhibitScreenSaver();
    bool inhibitSleep();
    bool releaseHeld();

    const int callTimeoutMs;

    std::mutex lock;
    std::unique_ptr<DBusBusConnection> screenSaverBus;   //< open while the cookie is held
    uint32_t screenSaverCookie = 0;
    int sleepLock = -1;                                  //< the login manager's descriptor
};
