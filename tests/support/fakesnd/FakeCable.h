#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

/** The output side of one instrument's MIDI interface: the raw MIDI output
    buffer and the cable it drains into.

    A byte stays in the buffer until it has left the cable, at the end of its
    ten-bit frame at the cable's rate; a cable of rate 0 takes each byte at
    once (USB). The drain is worked out lazily from the times given to each
    call, so there is no thread: callers pass a monotonic "now" in
    milliseconds, never smaller than the last one.

    Not thread-safe: the kernel model calls it under its own lock. */
class FakeCable
{
public:
    FakeCable (unsigned int bytesPerSecond, size_t bufferBytes);

    /** Moves every byte whose frame has ended by nowMs out of the buffer. */
    void advance (double nowMs);

    /** Room left in the buffer (the raw MIDI "avail"). */
    size_t room (double nowMs);
    size_t pending (double nowMs);
    size_t bufferSize() const noexcept { return bufferBytes; }

    /** Sets a new buffer size; refused (false) while bytes are pending. */
    bool resize (size_t newSize, double nowMs);

    /** Puts up to count bytes into the buffer and returns how many it took. */
    size_t write (const uint8_t* bytes, size_t count, double nowMs);

    /** Discards what is still in the buffer. */
    void drop (double nowMs);

    void setStopped (bool shouldStop, double nowMs);
    bool isStopped() const noexcept { return stopped; }

    /** When the next byte leaves the buffer, or a negative value when
        nothing will leave without a change (empty buffer, stopped cable). */
    double nextLeaveMs() const;

    const std::vector<uint8_t>& sentBytes() const noexcept { return sent; }
    const std::vector<double>& sentTimesMs() const noexcept { return sentTimes; }
    void clearSent() { sent.clear(); sentTimes.clear(); }

private:
    double frameMs() const { return 1000.0 / rate; }

    unsigned int rate;
    size_t bufferBytes;
    bool stopped = false;
    std::deque<uint8_t> buffer;
    double headStartMs = 0.0;   // when the first byte in the buffer began its frame
    double lastEndMs = 0.0;
    std::vector<uint8_t> sent;
    std::vector<double> sentTimes;
};
