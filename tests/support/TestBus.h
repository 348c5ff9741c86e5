#pragma once

#include "support/TempFolder.h"

#include <string>

#include <sys/types.h>

/** A D-Bus message bus of the test's own: a dbus-daemon that lets anyone
    own any name, listening on a socket in a temporary folder, so that a test
    never talks to the machine's real session or system bus.

    The daemon is a child of this process: it is stopped and reaped when the
    fixture goes, and the kernel ends it should the test process die first. */
class TestBus
{
public:
    /** Starts the daemon and waits until it listens; throws when it cannot. */
    TestBus();
    ~TestBus();

    TestBus (const TestBus&) = delete;
    TestBus& operator= (const TestBus&) = delete;

    /** The address to connect to, as the daemon printed it. */
    const std::string& getAddress() const noexcept { return address; }

    /** Ends the daemon now: the bus goes away under its clients. */
    void stop();

private:
    TempFolder folder;
    pid_t pid = -1;
    std::string address;
};
