/*
 * Models a MIDI output buffer draining over a cable, worked out lazily: each call first moves
 * bytes out up to the caller's nowMs. Bytes that leave go into sent, with the time their frame
 * ended. A cable of rate 0 passes bytes straight through while running. Stopping freezes the
 * drain, and resuming restarts the head byte's frame.
 */
#include "FakeCable.h"

#include <algorithm>

FakeCable::FakeCable (unsigned int bytesPerSecond, size_t size)
    : rate (bytesPerSecond), bufferBytes (size)
{
}

void FakeCable::advance (double nowMs)
{
    if (rate == 0 || stopped)
        return;

    // At 3125 bytes a second a frame lasts 0.32 ms. With the head starting at 10.0 and now 10.7,
    // two bytes leave, at 10.32 and 10.64; the third would end at 10.96, so it stays.
    while (! buffer.empty() && headStartMs + frameMs() <= nowMs)
    {
        auto endMs = headStartMs + frameMs();
        sent.push_back (buffer.front());
        sentTimes.push_back (endMs);
        buffer.pop_front();
        // Remembered so that a later write into an empty buffer cannot start its frame before this
        // one ended.
        lastEndMs = endMs;
        headStartMs = endMs;
    }
}

size_t FakeCable::room (double nowMs)
{
    advance (nowMs);
    return bufferBytes - std::min (bufferBytes, buffer.size());
}

size_t FakeCable::pending (double nowMs)
{
    advance (nowMs);
    return buffer.size();
}

bool FakeCable::resize (size_t newSize, double nowMs)
{
    if (newSize == bufferBytes)
        return true;

    // A buffer that still holds bytes cannot be resized; pending() first drains up to nowMs.
    if (pending (nowMs) > 0)
        return false;

    bufferBytes = newSize;
    return true;
}

size_t FakeCable::write (const uint8_t* bytes, size_t count, double nowMs)
{
    // A running rate-0 cable never buffers: every byte leaves at nowMs and all count bytes are
    // taken. A stopped rate-0 cable buffers like any other.
    if (rate == 0 && ! stopped)
    {
        for (size_t i = 0; i < count; ++i)
        {
            sent.push_back (bytes[i]);
            sentTimes.push_back (nowMs);
        }

        return count;
    }

    auto taken = std::min (count, room (nowMs));

    if (taken > 0 && buffer.empty())
        headStartMs = std::max (nowMs, lastEndMs);

    buffer.insert (buffer.end(), bytes, bytes + taken);
    return taken;
}

void FakeCable::drop (double nowMs)
{
    // Drained first, so bytes that had already left still count as sent.
    advance (nowMs);
    buffer.clear();
}

void FakeCable::setStopped (bool shouldStop, double nowMs)
{
    if (shouldStop == stopped)
        return;

    advance (nowMs);
    stopped = shouldStop;

    if (stopped)
        return;

    // A rate-0 cable resuming sends everything it held while stopped, all at nowMs.
    if (rate == 0)
    {
        for (auto byte : buffer)
        {
            sent.push_back (byte);
            sentTimes.push_back (nowMs);
        }

        buffer.clear();
    }

    // A byte cut off by the stop is sent again whole.
    headStartMs = nowMs;
}

double FakeCable::nextLeaveMs() const
{
    if (stopped || buffer.empty() || rate == 0)
        return -1.0;

    // The end of the head byte's frame.
    return headStartMs + frameMs();
}
