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
    struct Response
    {
        int status = 200;
        juce::MemoryBlock body;
        bool announceLength = true;     //< send Content-Length
        size_t dropAfterBytes = 0;      //< when > 0: close the connection after this many body bytes
        size_t chunkBytes = 0;          //< when > 0: write the body in pieces of this size ...
        int chunkDelayMs = 0;           //< ... with this pause before each piece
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
