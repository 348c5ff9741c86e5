#pragma once

#include "support/FakeInhibitService.h"
#include "support/TestBus.h"

#include <cstdlib>
#include <string>

/** A desktop session and a login manager that grant every inhibition, each
    on a bus of the test's own, with the environment pointed at those buses
    so that code looking for the session and system buses finds them and
    never the machine's own. */
struct TestDesktop
{
    TestDesktop() { useBuses (sessionBus.getAddress(), systemBus.getAddress()); }

    /** Points the environment at these bus addresses. Each test runs in a
        process of its own, so no other test sees the change. */
    static void useBuses (const std::string& session, const std::string& system)
    {
        ::setenv ("DBUS_SESSION_BUS_ADDRESS", session.c_str(), 1);
        ::setenv ("DBUS_SYSTEM_BUS_ADDRESS", system.c_str(), 1);
    }

    TestBus sessionBus, systemBus;
    FakeInhibitService screenSaver { sessionBus.getAddress(), FakeInhibitService::Role::screenSaver };
    FakeInhibitService loginManager { systemBus.getAddress(), FakeInhibitService::Role::loginManager };
};
