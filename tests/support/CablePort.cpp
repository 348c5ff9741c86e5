/*
 * Simulates a MIDI output at the end of a slow cable: make() builds the port and a State that the
 * test keeps after the port is gone, and every write, count or look first calls drain() under the
 * state's lock, so the bytes leave the buffer at the configured rate by wall-clock time. Holding
 * mode hands back partial progress through write()'s return value, and dropping mode always
 * reports the whole message taken.
 */
#include "support/CablePort.h"

#include <cmath>

std::pair<std::unique_ptr<CablePort>, std::shared_ptr<CablePort::State>> CablePort::make (Settings settings)
{
    auto state = std::make_shared<State> (settings);
    return { std::unique_ptr<CablePort> (new CablePort (state)), state };
}

CablePort::CablePort (std::shared_ptr<State> s) : state (std::move (s)) {}

CablePort::~CablePort()
{
    // Lets waitForPortGone() see that the sender has let go of the port while the test still holds
    // the State.
    state->portGone.signal();
}

juce::MidiDeviceInfo CablePort::getDeviceInfo() const
{
    return { "Cable Port", "cable-port" };
}

int CablePort::cableBytesPerSecond() const
{
    // Only the dropping contract states the cable's rate; a holding port answers 0.
    return state->settings.mode == Mode::dropping ? (int) state->settings.bytesPerSecond : 0;
}

void CablePort::State::drain()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();

    // The first look, or a look at an empty buffer, only restarts the clock at now, so idle time
    // is never credited as bytes that left later.
    if (drainedUpToMs < 0.0 || queueHead == queue.size())
    {
        drainedUpToMs = now;
        return;
    }

    // At the default 3125 bytes per second each byte takes 0.32 ms; 1 ms after the last drain,
    // three bytes leave, stamped 0.32, 0.64 and 0.96 ms later.
    const auto msPerByte = 1000.0 / settings.bytesPerSecond;

    while (queueHead < queue.size() && drainedUpToMs + msPerByte <= now)
    {
        // Once stopAfterBytes have left, the clock is pinned to now and the queue stays full, so
        // holding writes find no room.
        if (settings.stopAfterBytes >= 0 && (int64_t) gone.size() >= settings.stopAfterBytes)
        {
            drainedUpToMs = now;
            return;
        }

        drainedUpToMs += msPerByte;
        gone.push_back ({ queue[queueHead++], drainedUpToMs });
    }

    // The vector is compacted only when fully consumed, since the consumed bytes before queueHead
    // are kept until then.
    if (queueHead == queue.size())
    {
        queue.clear();
        queueHead = 0;
    }
}

MidiOutputPort::HandOver CablePort::write (const juce::MidiMessage& message, int from, int maxWaitMs)
{
    // The events are manual-reset, so after release() every later write passes this check without
    // blocking.
    if (state->settings.neverReturn && ! state->released.wait (0))
    {
        state->stuck.signal();
        state->released.wait (-1);
    }

    const auto* bytes = message.getRawData();
    const auto size = message.getRawDataSize();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, maxWaitMs);
    int taken = from;

    for (;;)
    {
        {
            const juce::ScopedLock sl (state->lock);
            state->drain();
            // Room counts only unconsumed bytes: with 4096 bytes of buffer and 4090 pending, a
            // 10-byte message from 0 gets 6 taken and returns 6.
            const auto room = state->settings.bufferBytes - (int) (state->queue.size() - state->queueHead);

            if (state->settings.mode == Mode::dropping)
            {
                if (room < size - taken)
                {
                    state->dropped += size - taken;
                    ++state->droppedMessages;
                }
                else
                {
                    state->queue.insert (state->queue.end(), bytes + taken, bytes + size);
                }

                // A whole message is dropped rather than cut, yet it is still reported as fully
                // taken.
                return { size, false };
            }

            const auto n = juce::jmin (room, size - taken);

            if (n > 0)
            {
                state->queue.insert (state->queue.end(), bytes + taken, bytes + taken + n);
                return { taken + n, false };
            }
        }

        // Waits in 2 ms sleeps outside the lock, so drain() can make room, until maxWaitMs runs
        // out; a return of from means nothing more was taken.
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return { taken, false };

        juce::Thread::sleep (2);
    }
}

int CablePort::pendingBytes()
{
    if (state->settings.mode == Mode::dropping)
        return 0;

    const juce::ScopedLock sl (state->lock);
    state->drain();
    return (int) (state->queue.size() - state->queueHead);
}

std::vector<CablePort::Left> CablePort::State::left() const
{
    const juce::ScopedLock sl (lock);
    // Draining here makes the answer reflect time that has passed even when nobody has written
    // since.
    const_cast<State*> (this)->drain();
    return gone;
}

int64_t CablePort::State::leftCount() const
{
    const juce::ScopedLock sl (lock);
    const_cast<State*> (this)->drain();
    return (int64_t) gone.size();
}

int64_t CablePort::State::droppedBytes() const
{
    const juce::ScopedLock sl (lock);
    return dropped;
}

int CablePort::State::overruns() const
{
    const juce::ScopedLock sl (lock);
    return droppedMessages;
}

void CablePort::State::release()               { released.signal(); }
bool CablePort::State::waitForPortGone (int t)  { return portGone.wait (t); }
bool CablePort::State::waitForStuckWrite (int t) { return stuck.wait (t); }
