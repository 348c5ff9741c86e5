#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct DBusConnection;
struct DBusMessage;

/** The desktop's screen-saver service or the login manager, faked on a
    test bus: it owns the service's name, records every call that reaches it
    and answers as told, on a thread of its own.

    The screen saver hands out cookies from 41 up; the login manager hands
    out the write end of a pipe whose read end it keeps, so a test can see
    when the caller has closed its descriptor. */
class FakeInhibitService
{
public:
    enum class Role { screenSaver, loginManager };
    enum class Answer { grant, refuse, ignore };   //< ignore: never reply

    struct Call
    {
        std::string path, interface, member;
        std::vector<std::string> strings;
        std::vector<uint32_t> numbers;

        bool operator== (const Call& o) const
        {
            return path == o.path && interface == o.interface && member == o.member
                && strings == o.strings && numbers == o.numbers;
        }
    };

    /** Connects to the bus, takes the role's name and starts answering;
        throws when the name cannot be had. */
    FakeInhibitService (const std::string& busAddress, Role role, Answer answer = Answer::grant);
    ~FakeInhibitService();

    FakeInhibitService (const FakeInhibitService&) = delete;
    FakeInhibitService& operator= (const FakeInhibitService&) = delete;

    std::vector<Call> getCalls() const;

    /** The cookie handed out by the latest Inhibit, 0 before any. */
    uint32_t getLastCookie() const;

    /** Number of login-manager descriptors handed out so far. */
    size_t getLocksHandedOut() const;

    /** Whether the descriptor handed out as the index-th stays open
        (looked at for a moment, so that the daemon's copy cannot count). */
    bool isLockHeld (size_t index) const;

    /** Waits until the descriptor handed out as the index-th has been
        closed by everyone; false when it is still open after the time-out.
        The bus daemon, which passed it on, closes its own copy a moment
        after the caller has it, so a close is waited for, not looked at. */
    bool waitForLockClosed (size_t index, int timeoutMs = 5000) const;

private:
    void serve();
    void answer (DBusMessage* call);
    int lockReadEnd (size_t index) const;

    const Role role;
    const Answer answerWith;

    DBusConnection* connection = nullptr;
    std::atomic<bool> stopping { false };
    std::thread thread;

    mutable std::mutex lock;
    std::vector<Call> calls;
    uint32_t nextCookie = 41, lastCookie = 0;
    std::vector<int> lockReadEnds;
};
