/*
 * Exercises the process-wide cancel broadcast. ManagedCancelListener::create puts each listener in
 * the CancelListenerSingleton list, and destroying it takes it out.
 * CancelListeners::broadcastCancel then calls setCancel on every listed object, newest first.
 * Recorder logs each call through a global pointer that LogScope sets, so a test can read the call
 * order. Cases cover duplicate adds, removal of unlisted objects, a setCancel that shrinks the
 * list mid-walk, and listeners created and destroyed while another thread broadcasts. The last
 * test checks Environment::isCI against values of VRX_TEST.
 */
#include "engine/CancelListener.h"
#include "engine/Environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
    // Null outside a LogScope, so recorders made in tests without one log nothing.
    std::vector<int>* callLog = nullptr;

    class Recorder : public ManagedCancelListener
    {
    public:
        explicit Recorder (int idIn) : id (idIn) {}

        void setCancel (bool c) override
        {
            cancel.exchange (c);

            if (callLog != nullptr)
                callLog->push_back (id);
        }

        const int id;
        // Atomic because the race test broadcasts from a thread other than the one that made the
        // recorder.
        std::atomic<bool> cancel { false };
    };

    int listedCount()
    {
        return CancelListenerSingleton::getInstance().getListeners()->size();
    }

    struct LogScope
    {
        LogScope()  { callLog = &log; }
        ~LogScope() { callLog = nullptr; }
        std::vector<int> log;
    };
}

TEST (CancelListeners, BroadcastWithNoListenersDoesNothing)
{
    // The list is process-wide, so any earlier test that leaked a listener shows up here as a
    // non-zero count.
    ASSERT_EQ (listedCount(), 0);
    CancelListeners::broadcastCancel (true);
    CancelListeners::broadcastCancel (false);
    EXPECT_EQ (listedCount(), 0);
}

TEST (CancelListeners, LastRegisteredIsCalledFirstAndFlagsFollowBroadcasts)
{
    LogScope scope;
    auto a = ManagedCancelListener::create<Recorder> (1);
    auto b = ManagedCancelListener::create<Recorder> (2);
    auto c = ManagedCancelListener::create<Recorder> (3);
    EXPECT_EQ (listedCount(), 3);

    CancelListeners::broadcastCancel (true);
    // The walk runs from the end of the list: created 1, 2, 3, so called 3, 2, 1.
    EXPECT_EQ (scope.log, (std::vector<int> { 3, 2, 1 }));
    EXPECT_TRUE (a->cancel && b->cancel && c->cancel);

    // A listener made after the broadcast starts clear.
    auto late = ManagedCancelListener::create<Recorder> (4);
    EXPECT_FALSE (late->cancel);

    CancelListeners::broadcastCancel (false);
    EXPECT_FALSE (a->cancel || b->cancel || c->cancel || late->cancel);

    b.reset();
    scope.log.clear();
    CancelListeners::broadcastCancel (true);
    // With 2 destroyed, the walk skips it and is still newest first: 4, 3, 1.
    EXPECT_EQ (scope.log, (std::vector<int> { 4, 3, 1 }));

    a.reset(); c.reset(); late.reset();
    EXPECT_EQ (listedCount(), 0);
}

TEST (CancelListeners, ListHoldsEachListenerOnceAndRemovalOfStrangersChangesNothing)
{
    LogScope scope;
    auto a = ManagedCancelListener::create<Recorder> (1);
    auto* list = CancelListenerSingleton::getInstance().getListeners();

    list->add (a.get());                // already there
    // Adding a listed listener again makes no second entry. The count stays 1, and the broadcast
    // below calls it once.
    EXPECT_EQ (listedCount(), 1);

    Recorder stranger (9);              // built without create(): never listed
    list->remove (&stranger);
    EXPECT_EQ (listedCount(), 1);

    CancelListeners::broadcastCancel (true);
    EXPECT_EQ (scope.log, (std::vector<int> { 1 }));
    // The stranger was never listed, so no broadcast reaches it.
    EXPECT_FALSE (stranger.cancel);
}

namespace
{
    /** Removes other listeners from inside its setCancel. */
    class Remover : public ManagedCancelListener
    {
    public:
        void setCancel (bool) override
        {
            ++calls;
            for (auto* victim : victims)
                CancelListenerSingleton::getInstance().getListeners()->remove (victim);
        }

        std::vector<CancelListener*> victims;
        int calls = 0;
    };
}

TEST (CancelListeners, SetCancelThatShrinksTheListNeverReadsPastItsEnd)
{
    LogScope scope;
    auto first = ManagedCancelListener::create<Recorder> (1);
    auto second = ManagedCancelListener::create<Recorder> (2);
    auto third = ManagedCancelListener::create<Recorder> (3);
    auto remover = ManagedCancelListener::create<Remover>();

    // The remover is called first; it takes out everything before it, so
    // the walk must stop without touching the removed entries.
    remover->victims = { first.get(), second.get(), third.get() };
    CancelListeners::broadcastCancel (true);

    EXPECT_EQ (remover->calls, 1);
    EXPECT_TRUE (scope.log.empty());
    // Only the remover is still listed, and no recorder logged a call.
    EXPECT_EQ (listedCount(), 1);

    // Put them back so their destructors find themselves listed.
    auto* list = CancelListenerSingleton::getInstance().getListeners();
    remover->victims.clear();
    list->add (first.get()); list->add (second.get()); list->add (third.get());
}

TEST (CancelListeners, BroadcastsRaceSafelyWithListenersBuiltAndDestroyedOnOtherThreads)
{
    // Run under ThreadSanitizer (ORVIK_SANITIZE=thread) this shows that no
    // setCancel reaches an object that is half built or half destroyed.
    std::atomic<bool> stop { false };
    std::atomic<long> broadcasts { 0 };

    std::thread broadcaster ([&]
    {
        bool flag = false;
        while (! stop)
        {
            // Alternates true and false so flags keep changing while makers come and go.
            CancelListeners::broadcastCancel (flag = ! flag);
            ++broadcasts;
        }
    });

    std::vector<std::thread> makers;
    for (int t = 0; t < 4; ++t)
    {
        makers.emplace_back ([t]
        {
            for (int i = 0; i < 2000; ++i)
            {
                std::vector<std::unique_ptr<Recorder>> batch;
                for (int k = 0; k < 4; ++k)
                    batch.push_back (ManagedCancelListener::create<Recorder> (t * 10 + k));
                // Destroy in an order other than creation.
                batch.erase (batch.begin() + 1);
                // Clearing destroys the rest, so every listener is short-lived and each one leaves
                // the list while broadcasts may be walking it.
                batch.clear();
            }
        });
    }

    for (auto& m : makers)
        m.join();

    stop = true;
    broadcaster.join();

    EXPECT_GT (broadcasts.load(), 0);
    // Every maker destroyed all it made, so the list ends empty. At least one broadcast must have
    // run for the race to have been exercised.
    EXPECT_EQ (listedCount(), 0);
}

// CI is on only for the exact lowercase value gitlab. Other cases, surrounding whitespace, a
// newline or another name all give false, as does an unset variable.
TEST (Environment, IsCIOnlyForExactlyGitlab)
{
    struct Case { const char* value; bool expected; };
    const Case cases[] = {
        { nullptr, false }, { "", false }, { "Gitlab", false }, { "GITLAB", false },
        { " gitlab", false }, { "gitlab ", false }, { "gitlab\n", false }, { "github", false },
        { "gitlab", true },
    };

    // Copied into a string because the setenv calls below can invalidate the pointer getenv
    // returned. The saved value is restored at the end so later tests see the environment as
    // before.
    const auto* saved = std::getenv ("VRX_TEST");
    const std::string previous = saved != nullptr ? saved : "";
    const bool hadValue = saved != nullptr;

    for (auto& c : cases)
    {
        // Labels each case in a failure message; an unset variable gets the label "unset".
        SCOPED_TRACE (c.value == nullptr ? "unset" : c.value);

        if (c.value == nullptr)
            unsetenv ("VRX_TEST");
        else
            setenv ("VRX_TEST", c.value, 1);

        EXPECT_EQ (Environment::isCI(), c.expected);
    }

    if (hadValue)
        setenv ("VRX_TEST", previous.c_str(), 1);
    else
        unsetenv ("VRX_TEST");
}
