#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/** A small HTTP/1.0 server on 127.0.0.1 for tests: fixed responses per path,
    with ways to misbehave (no length, a dropped connection, a slow body). */
class LocalHttpServer
{
public:
    /** Holds a response's body open partway, until released: the client has
        what came before and waits for the rest, for as long as a test needs
        to act in that phase. Shared between a test and the server. */
    class BodyHold
    {
    public:
        /** Waits until a client is being held (true), or the time-out passes. */
        bool waitUntilHeld (int timeoutMs) const  { return heldEvent.wait (timeoutMs); }
        bool isHeld() const noexcept               { return held.load() && ! released.load(); }

        /** Lets the rest of the body go (or the server end, once the client has hung up). */
        void release()                             { released = true; releasedEvent.signal(); }
        bool isReleased() const noexcept           { return released.load(); }

        /** Whether the held client hung up while it was held; waits up to the time-out for it. */
        bool waitUntilClientGone (int timeoutMs) const { return goneEvent.wait (timeoutMs); }

    private:
        friend class LocalHttpServer;
        std::atomic<bool> held { false }, released { false };
        juce::WaitableEvent heldEvent { true }, releasedEvent { true }, goneEvent { true };
    };

    struct Response
    {
        int status = 200;
        juce::MemoryBlock body;
        bool announceLength = true;     //< send Content-Length
        size_t dropAfterBytes = 0;      //< when > 0: close the connection after this many body bytes
        size_t chunkBytes = 0;          //< when > 0: write the body in pieces of this size ...
        int chunkDelayMs = 0;           //< ... with this pause before each piece
        std::shared_ptr<BodyHold> hold; //< when set: hold the body after holdAfterBytes
        size_t holdAfterBytes = 0;
    };

    LocalHttpServer();
    ~LocalHttpServer();

    /** Serves text or bytes at a path (which starts with "/"). */
    void serve (const juce::String& path, const juce::String& body, int status = 200);
    void serve (const juce::String& path, Response response);

    /** "http://127.0.0.1:<port>" followed by the path. */
    juce::String url (const juce::String& path) const;

    int getPort() const noexcept { return port; }

    /** The paths requested so far, in order of arrival. */
    std::vector<juce::String> getRequests() const;

    /** Number of connections being answered right now. */
    int getOpenConnections() const noexcept { return openConnections.load(); }

private:
    void acceptLoop();
    void answer (std::unique_ptr<juce::StreamingSocket> client);
    bool holdBody (juce::StreamingSocket& client, BodyHold& hold);

    juce::StreamingSocket listener;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> openConnections { 0 };

    mutable std::mutex lock;
    std::map<juce::String, Response> routes;
    std::vector<juce::String> requests;
    std::vector<std::thread> workers;
    std::thread acceptThread;
};
