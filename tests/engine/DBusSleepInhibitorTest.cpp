#include <juce_core/juce_core.h>

#if JUCE_LINUX

#include "engine/DBusSleepInhibitor.h"
#include "support/TestDesktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using Call = FakeInhibitService::Call;

static void PrintTo (const Call& c, std::ostream* os)
{
    *os << c.path << " " << c.interface << "." << c.member << "(";

    for (const auto& s : c.strings)  *os << " \"" << s << "\"";
    for (const auto n : c.numbers)   *os << " " << n;

    *os << " )";
}

namespace
{
    using Role = FakeInhibitService::Role;
    using Answer = FakeInhibitService::Answer;

    const Call screenSaverInhibit { "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "Inhibit",
                                    { "Orvik Firmware Updater", "Firmware Update In Progress" }, {} };

    const Call sleepInhibit { "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
                              { "idle:sleep", "Orvik Firmware Updater", "Firmware Update In Progress", "block" }, {} };

    Call screenSaverUnInhibit (uint32_t cookie)
    {
        return { "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "UnInhibit", {}, { cookie } };
    }

    struct DBusSleepInhibitorTest : ::testing::Test, TestDesktop {};
}

TEST_F (DBusSleepInhibitorTest, AsksBothServicesAndGivesBackOnce)
{
    DBusSleepInhibitor inhibitor;

    const auto held = inhibitor.acquire();
    EXPECT_TRUE (held.screenSaver);
    EXPECT_TRUE (held.sleep);
    EXPECT_EQ (screenSaver.getCalls(), std::vector<Call> { screenSaverInhibit });
    EXPECT_EQ (loginManager.getCalls(), std::vector<Call> { sleepInhibit });
    ASSERT_EQ (loginManager.getLocksHandedOut(), 1u);
    EXPECT_TRUE (loginManager.isLockHeld (0));

    const auto cookie = screenSaver.getLastCookie();
    EXPECT_TRUE (inhibitor.release());
    EXPECT_EQ (screenSaver.getCalls(), (std::vector<Call> { screenSaverInhibit, screenSaverUnInhibit (cookie) }));
    EXPECT_TRUE (loginManager.waitForLockClosed (0));

    EXPECT_TRUE (inhibitor.release());
    EXPECT_EQ (screenSaver.getCalls().size(), 2u);
    EXPECT_EQ (loginManager.getCalls().size(), 1u);
}

// Whatever thread gives the request back, and however it ends (replaced by a
// new one, or its owner destroyed), the cookie goes back and the descriptor
// is closed.
TEST_F (DBusSleepInhibitorTest, GivenBackFromAnyThreadWhenReplacedAndOnDestruction)
{
    auto inhibitor = std::make_unique<DBusSleepInhibitor>();

    inhibitor->acquire();
    const auto first = screenSaver.getLastCookie();
    std::thread ([&] { EXPECT_TRUE (inhibitor->release()); }).join();
    EXPECT_EQ (screenSaver.getCalls().back(), screenSaverUnInhibit (first));
    EXPECT_TRUE (loginManager.waitForLockClosed (0));

    inhibitor->acquire();
    const auto second = screenSaver.getLastCookie();
    inhibitor->acquire();
    const auto third = screenSaver.getLastCookie();
    EXPECT_EQ (screenSaver.getCalls(), (std::vector<Call> { screenSaverInhibit, screenSaverUnInhibit (first),
                                                            screenSaverInhibit, screenSaverUnInhibit (second),
                                                            screenSaverInhibit }));
    EXPECT_TRUE (loginManager.waitForLockClosed (1));
    EXPECT_TRUE (loginManager.isLockHeld (2));

    inhibitor.reset();
    EXPECT_EQ (screenSaver.getCalls().back(), screenSaverUnInhibit (third));
    EXPECT_TRUE (loginManager.waitForLockClosed (2));
}

// A completion on the download thread may give the request back while the
// message thread takes a new one: both finish, and a last release leaves
// nothing behind.
TEST_F (DBusSleepInhibitorTest, TakingAndGivingBackAtOnceLeavesNothingHeld)
{
    DBusSleepInhibitor inhibitor;
    constexpr int rounds = 20;

    std::thread other ([&] { for (int i = 0; i < rounds; ++i) inhibitor.release(); });

    for (int i = 0; i < rounds; ++i)
        inhibitor.acquire();

    other.join();
    inhibitor.release();

    ASSERT_EQ (loginManager.getLocksHandedOut(), (size_t) rounds);

    for (size_t i = 0; i < (size_t) rounds; ++i)
        EXPECT_TRUE (loginManager.waitForLockClosed (i)) << "descriptor " << i;

    size_t inhibits = 0, unInhibits = 0;

    for (const auto& c : screenSaver.getCalls())
        (c.member == "Inhibit" ? inhibits : unInhibits)++;

    EXPECT_EQ (inhibits, (size_t) rounds);
    EXPECT_EQ (unInhibits, (size_t) rounds);
}

// The desktop's bus goes away while its inhibition is held (the session
// ended, the bus crashed): the release says the withdrawal was not
// confirmed, still closes the login manager's descriptor, and does not hang.
TEST_F (DBusSleepInhibitorTest, ABusThatGoesAwayWhileHeld)
{
    DBusSleepInhibitor inhibitor;
    inhibitor.acquire();

    sessionBus.stop();

    EXPECT_FALSE (inhibitor.release());
    EXPECT_TRUE (loginManager.waitForLockClosed (0));
    EXPECT_TRUE (inhibitor.release());
}

//==============================================================================
namespace
{
    enum class BusKind
    {
        absent,      //< nothing listens at the address
        mute,        //< a socket that accepts but never speaks D-Bus
        noService,   //< a bus on which nobody owns the service's name
        grant,
        refuse,
        ignore       //< the service never replies
    };

    /** A socket that connections queue on but that nobody ever reads. */
    class MuteSocket
    {
    public:
        explicit MuteSocket (const juce::File& path)
        {
            sockaddr_un a {};
            a.sun_family = AF_UNIX;
            path.getFullPathName().copyToUTF8 (a.sun_path, sizeof (a.sun_path));

            fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

            if (fd < 0 || ::bind (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a)) != 0 || ::listen (fd, 8) != 0)
                throw std::runtime_error ("MuteSocket: cannot listen");
        }

        ~MuteSocket() { ::close (fd); }

    private:
        int fd = -1;
    };

    /** One of a case's two buses, as the case wants it. */
    struct CaseBus
    {
        CaseBus (BusKind kind, Role role, const juce::File& socketPath)
        {
            if (kind == BusKind::absent || kind == BusKind::mute)
            {
                address = "unix:path=" + socketPath.getFullPathName().toStdString();

                if (kind == BusKind::mute)
                    mute = std::make_unique<MuteSocket> (socketPath);

                return;
            }

            bus = std::make_unique<TestBus>();
            address = bus->getAddress();

            if (kind != BusKind::noService)
                service = std::make_unique<FakeInhibitService> (address, role, kind == BusKind::grant  ? Answer::grant
                                                                             : kind == BusKind::refuse ? Answer::refuse
                                                                                                       : Answer::ignore);
        }

        std::string address;
        std::unique_ptr<MuteSocket> mute;
        std::unique_ptr<TestBus> bus;
        std::unique_ptr<FakeInhibitService> service;
    };
}

// What can be had is held; whatever is missing, refuses or never answers
// costs at most the time-out of each call and is simply not held.
TEST (DBusSleepInhibitor, WhatIsMissingIsSkippedWithoutHanging)
{
    struct Case { const char* name; BusKind session, system; bool screenSaverHeld, sleepHeld; };

    const Case cases[] = {
        { "no buses at all",                      BusKind::absent,    BusKind::absent,    false, false },
        { "a desktop without a login manager",    BusKind::grant,     BusKind::absent,    true,  false },
        { "a login manager without a desktop",    BusKind::absent,    BusKind::grant,     false, true  },
        { "buses without the services",           BusKind::noService, BusKind::noService, false, false },
        { "services that refuse",                 BusKind::refuse,    BusKind::refuse,    false, false },
        { "a desktop that refuses",               BusKind::refuse,    BusKind::grant,     false, true  },
        { "services that never answer",           BusKind::ignore,    BusKind::ignore,    false, false },
        { "sockets that never speak D-Bus",       BusKind::mute,      BusKind::mute,      false, false },
    };

    constexpr int callTimeoutMs = 250;

    // Far more than the few calls' time-outs together, far less than one
    // wait without a time-out (libdbus's default is 25 s).
    constexpr auto noHang = std::chrono::seconds (10);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        TempFolder folder;
        CaseBus session (c.session, Role::screenSaver, folder.get().getChildFile ("session"));
        CaseBus system (c.system, Role::loginManager, folder.get().getChildFile ("system"));
        TestDesktop::useBuses (session.address, system.address);

        DBusSleepInhibitor inhibitor (callTimeoutMs);
        const auto start = std::chrono::steady_clock::now();

        const auto held = inhibitor.acquire();
        EXPECT_EQ (held.screenSaver, c.screenSaverHeld);
        EXPECT_EQ (held.sleep, c.sleepHeld);
        EXPECT_EQ (held.any(), c.screenSaverHeld || c.sleepHeld);

        EXPECT_TRUE (inhibitor.release());
        EXPECT_LT (std::chrono::steady_clock::now() - start, noHang);

        if (c.screenSaverHeld)
        {
            EXPECT_EQ (session.service->getCalls().back(), screenSaverUnInhibit (session.service->getLastCookie()));
        }

        if (c.sleepHeld)
        {
            EXPECT_TRUE (system.service->waitForLockClosed (0));
        }
    }
}

#endif
