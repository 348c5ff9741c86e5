/*
 * Answers each HTTP request on its own worker thread. An accept thread hands each connection to
 * answer(), which reads the request head, looks the path up among the routes set by serve(), and
 * writes that response, with the body cut short, paced in chunks or held at a byte count as the
 * Response asks. The lock guards the routes, the request log and the worker list; the destructor
 * joins every thread.
 */
#include "support/LocalHttpServer.h"

#include <chrono>
#include <csignal>

LocalHttpServer::LocalHttpServer()
{
   #if ! JUCE_WINDOWS
    // A client that hangs up mid-body must make write() fail, not kill the
    // test process with SIGPIPE.
    std::signal (SIGPIPE, SIG_IGN);
   #endif

    // Port 0 lets the system pick a free port, which is read back before the accept thread starts.
    if (! listener.createListener (0, "127.0.0.1"))
        throw std::runtime_error ("LocalHttpServer: cannot listen on 127.0.0.1");

    port = listener.getBoundPort();
    acceptThread = std::thread ([this] { acceptLoop(); });
}

LocalHttpServer::~LocalHttpServer()
{
    // Closing the listener makes waitForNextConnection() return null, and stopping tells the loop
    // to end rather than retry. The accept thread is joined before the workers are swapped out, so
    // no worker can be added afterwards.
    stopping = true;
    listener.close();
    acceptThread.join();

    std::vector<std::thread> toJoin;
    {
        std::lock_guard<std::mutex> g (lock);
        toJoin.swap (workers);
    }

    for (auto& t : toJoin)
        t.join();
}

void LocalHttpServer::serve (const juce::String& path, const juce::String& body, int status)
{
    Response r;
    r.status = status;
    r.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
    serve (path, std::move (r));
}

void LocalHttpServer::serve (const juce::String& path, Response response)
{
    std::lock_guard<std::mutex> g (lock);
    routes[path] = std::move (response);
}

juce::String LocalHttpServer::url (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

std::vector<juce::String> LocalHttpServer::getRequests() const
{
    std::lock_guard<std::mutex> g (lock);
    return requests;
}

void LocalHttpServer::acceptLoop()
{
    while (! stopping)
    {
        std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

        if (client == nullptr)
        {
            if (stopping)
                return;

            continue;
        }

        // The worker is counted and listed under the lock, so the destructor's swap sees it.
        std::lock_guard<std::mutex> g (lock);
        ++openConnections;
        workers.emplace_back ([this, c = client.release()]() mutable
        {
            answer (std::unique_ptr<juce::StreamingSocket> (c));
            --openConnections;
        });
    }
}

namespace
{
    // A socket's write may take only part of a large block: send the rest.
    bool writeAll (juce::StreamingSocket& socket, const char* data, size_t size)
    {
        while (size > 0)
        {
            // Waits up to 5 seconds for the socket to take more data, and writes at most 1 MiB per
            // call. A stall or a write error returns false.
            if (socket.waitUntilReady (false, 5000) != 1)
                return false;

            const int n = socket.write (data, (int) std::min<size_t> (size, 1 << 20));

            if (n < 0)
                return false;

            data += n;
            size -= (size_t) n;
        }

        return true;
    }
}

bool LocalHttpServer::holdBody (juce::StreamingSocket& client, BodyHold& hold)
{
    hold.held = true;
    hold.heldEvent.signal();

    // Meanwhile, watch for the client hanging up: a read that finds the end
    // of its stream (the client sends nothing after its request).
    while (! hold.released && ! stopping)
    {
        // Checks every 10 ms. A release ends the hold. A readable socket whose read gives nothing
        // means the client has closed, which is reported through goneEvent.
        if (hold.releasedEvent.wait (10))
            break;

        const auto ready = client.waitUntilReady (true, 0);
        char c = 0;

        if (ready < 0 || (ready == 1 && client.read (&c, 1, false) <= 0))
        {
            hold.goneEvent.signal();
            return false;
        }
    }

    return ! stopping;
}

void LocalHttpServer::answer (std::unique_ptr<juce::StreamingSocket> client)
{
    // Read the request head (we never need a request body).
    juce::String head;
    char buffer[1024];

    // Reads until the blank line that ends the head, or 64 KiB. Five seconds of silence or a
    // closed socket drops the connection with no reply.
    while (! head.contains ("\r\n\r\n") && head.length() < 65536)
    {
        if (client->waitUntilReady (true, 5000) != 1)
            return;

        const int n = client->read (buffer, (int) sizeof (buffer), false);

        if (n <= 0)
            return;

        head += juce::String::fromUTF8 (buffer, n);
    }

    const auto requestLine = head.upToFirstOccurrenceOf ("\r\n", false, false);
    const auto target = requestLine.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
    // "GET /a.json?x=1 HTTP/1.0" gives the path "/a.json". The path is logged even when no route
    // matches it.
    const auto path = target.upToFirstOccurrenceOf ("?", false, false);

    Response response;
    bool found = false;
    {
        std::lock_guard<std::mutex> g (lock);
        requests.push_back (path);

        if (auto it = routes.find (path); it != routes.end())
        {
            // The response is copied under the lock, so a later serve() cannot change an answer
            // already under way. The BodyHold stays shared with the test.
            response = it->second;
            found = true;
        }
    }

    if (! found)
    {
        response.status = 404;
        response.body.replaceAll ("not found", 9);
    }

    juce::String header;
    header << "HTTP/1.0 " << response.status << (response.status == 200 ? " OK" : " Error") << "\r\n"
           << "Content-Type: application/octet-stream\r\n"
           << "Connection: close\r\n";

    if (response.announceLength)
        header << "Content-Length: " << (juce::int64) response.body.getSize() << "\r\n";

    header << "\r\n";

    if (! writeAll (*client, header.toRawUTF8(), header.getNumBytesAsUTF8()))
        return;

    const auto* data = static_cast<const char*> (response.body.getData());
    size_t toSend = response.body.getSize();

    // With dropAfterBytes 10 and a 100-byte body, 10 bytes go out and then the connection closes,
    // while Content-Length still announces 100.
    if (response.dropAfterBytes > 0)
        toSend = std::min (toSend, response.dropAfterBytes);

    size_t chunk = response.chunkBytes > 0 ? response.chunkBytes : std::max<size_t> (toSend, 1);
    auto* hold = response.hold.get();

    for (size_t sent = 0; sent < toSend && ! stopping;)
    {
        if (hold != nullptr && sent >= response.holdAfterBytes)
        {
            if (! holdBody (*client, *hold))
                return;

            // The body is held only once per answer.
            hold = nullptr;
        }

        if (response.chunkDelayMs > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (response.chunkDelayMs));

        auto n = std::min (chunk, toSend - sent);

        // No piece crosses holdAfterBytes. With chunkBytes 30 and holdAfterBytes 50, pieces of 30
        // and 20 are sent, the hold starts at byte 50, and then pieces of 30 and 20 finish a
        // 100-byte body.
        if (hold != nullptr && sent < response.holdAfterBytes)
            n = std::min (n, response.holdAfterBytes - sent);

        if (! writeAll (*client, data + sent, n))
            return;

        sent += n;
    }

    client->close();
}
