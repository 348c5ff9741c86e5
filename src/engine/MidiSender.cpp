#include "engine/MidiSender.h"

#include "engine/AtomicSenderProgress.h"
#include "engine/CancelListener.h"
#include "engine/SenderClock.h"
#include "engine/midi/MidiSystem.h"

#include <atomic>
#include <cmath>
#include <iostream>
#include <vector>

namespace
{
    /** While the next message is further away than this, the thread sleeps on
        its own event (which a stop ends early); the last stretch it sleeps to
        the message's deadline. */
    constexpr int32_t deadlineSleepMs = 20;

    /** A hand-over that keeps the sender longer than this means the output
        is not keeping up (a driver whose buffer has filled blocks its
        writer). Sending the messages that fell due meanwhile in a burst
        would only pile more into it, so after such a hand-over a late
        message moves the rest of the schedule back by its lateness instead,
        and the spacing between messages stays as planned. */
    constexpr int32_t outputStallMs = 20;

    /** Lateness from anywhere else (a thread started late, a busy machine) is
        caught up by sending at once, as long as it stays below this: the
        output was idle meanwhile, so what it receives never runs ahead of the
        schedule, and moving the schedule for every such delay would add them
        all up into drift. A longer delay moves the schedule back whatever its
        cause, so no more than this much of the schedule ever goes out in one
        burst. It is also the delay that gets a line on the console: shorter
        ones come with any busy machine. */
    constexpr int32_t longStallMs = 200;

    /** How long one hand-over step may wait for room in the output before
        the thread looks again at whether it should stop. */
    constexpr int handOverStepMs = 100;

    /** How long the F7 that closes a cut message may wait for room. */
    constexpr int closingEndWaitMs = 1000;

    /** Before the first message, and after the last before the send returns. */
    constexpr juce::uint32 leadInMs = 1000;
    constexpr juce::uint32 endPauseMs = 1000;

    /** A message's time stamp as a target on the 32-bit counter. Through 64
        bits, so that a stamp past the counter's wrap wraps too. */
    juce::uint32 counterTarget (double stampMs)
    {
        return (juce::uint32) (juce::uint64) std::nearbyint (stampMs);
    }

    constexpr juce::uint8 sysExStart = 0xf0, sysExEnd = 0xf7;
}

class MidiSender::Pimpl : public juce::Thread,
                          public ManagedCancelListener
{
public:
    Pimpl (const juce::MidiDeviceInfo& device, juce::MemoryBlock* block, int chunk, float rate,
           ProgressListener* progressListener)
        : juce::Thread ("Sysex Sender"),
          deviceName (device.name),
          deviceIdentifier (device.identifier),
          chunkSize (chunk),
          bitRate (rate),
          data (block),
          listener (progressListener),
          clock (SenderClock::current())
    {
        if (deviceIdentifier.isNotEmpty())
            output = MidiSystem::openOutput (deviceIdentifier);
    }

    ~Pimpl() override
    {
        // send() has always joined the thread; this only guards against a
        // Pimpl destroyed in some other way.
        stopThread (-1);

        const juce::ScopedLock sl (lock);
        messages.clear();
    }

    void setCancel (bool shouldCancel) override
    {
        cancel = shouldCancel;
    }

    bool send();

private:
    void run() override;

    /** Whether the bytes handed over so far leave a System Exclusive message
        open: they hold an F0 and do not end with F7. An F7 further back is
        not taken for its end, since the data between F0 and F7 may be 8-bit
        (the bytes are sent as they are); for a receiver that did take it so,
        one more F7 is a stray end that MIDI receivers ignore. */
    bool leavesSysExOpen() const noexcept
    {
        return sysExStartHanded && lastByteHanded != sysExEnd;
    }

    enum class HandOverEnd { whole, cut, failed };

    /** Hands the whole message over, a step at a time, until it has all gone,
        the output fails or the thread is told to stop, which may cut the
        message: what was taken of it counts as handed over. */
    HandOverEnd handOver (const juce::MidiMessage& message);

    void report (SenderProgress p)
    {
        if (listener != nullptr)
            listener->setProgress (p);
    }

    juce::String deviceName;
    juce::String deviceIdentifier;
    int32_t chunkSize;
    float bitRate;
    juce::MemoryBlock* data;
    std::unique_ptr<MidiOutputPort> output;
    juce::CriticalSection lock;
    std::vector<juce::MidiMessage> messages;
    AtomicSenderProgress progress;
    std::atomic<bool> cancel { false };
    ProgressListener* listener;

    // What has been handed over so far, for closing a cut message.
    bool sysExStartHanded = false;
    juce::uint8 lastByteHanded = 0;

    // Set by the thread when the output failed (it has gone away).
    std::atomic<bool> outputFailed { false };

    SenderClock& clock;

    // Signalled by the thread as its last act, so that send() can sleep
    // until then instead of polling the thread's state.
    juce::WaitableEvent finished { true };
};

//==============================================================================
bool MidiSender::Pimpl::send()
{
    if (output == nullptr)
    {
        std::cout << "ERROR: lost connection with the device" << std::endl;
        progress.store ({ false, 0, 1, SenderProgress::errorOpeningPort });
        report (progress.load());
        return false;
    }

    if (data == nullptr)
        return false;

    const auto size = (int32_t) data->getSize();
    const auto pace = paceFor (size, chunkSize, bitRate);

    if (! pace.canSend())
        return false;

    progress.store ({ true, 0, pace.messageCount, 0 });

    // The lead-in and the end pause go by the sender's own clock too, so a
    // test on a clock of its own sees every wait the sender makes.
    clock.sleepUntil (clock.getMillisecondCounter() + leadInMs);

    report (progress.load());

    const auto t0 = clock.getMillisecondCounter();

    {
        const juce::ScopedLock sl (lock);
        messages.reserve ((size_t) pace.messageCount);

        const auto* bytes = static_cast<const juce::uint8*> (data->getData());
        int32_t offset = 0, remaining = size, i = 0;

        while (remaining >= 1)
        {
            const auto n = juce::jmin (chunkSize, remaining);
            messages.emplace_back (bytes + offset, (int) n, (double) t0 + i * (1000.0 / pace.messagesPerSecond));
            offset += n;
            remaining -= n;
            ++i;
        }

    }

    if (! startThread())
    {
        // Waiting would find no thread and take that for a finished send.
        std::cout << "ERROR: the MIDI sender thread could not be started" << std::endl;
        progress.store ({});
        report (progress.load());
        return false;
    }

    if (finished.wait (pace.waitMs()))
    {
        // The thread has done its last act; let it leave before the caller
        // may destroy this object.
        waitForThreadToExit (-1);

        if (! outputFailed)
            return true;

        std::cout << "ERROR: lost connection with the device" << std::endl;
        progress.store ({ false, 0, 1, SenderProgress::errorPortFailed });
        report (progress.load());
        return false;
    }

    std::cout << "TIMED OUT" << std::endl;
    progress.store ({ false, 0, 1, SenderProgress::errorTimedOut });
    report (progress.load());

    // The thread leaves its loop at its next pass, then pauses and reports.
    signalThreadShouldExit();
    notify();
    finished.wait (-1);
    stopThread (-1);
    return false;
}

void MidiSender::Pimpl::run()
{
    size_t i = 0;
    bool cutInsideMessage = false;
    juce::uint32 delay = 0;      // how far stalls have moved the schedule back
    bool outputHeldUp = false;   // the last hand-over took longer than outputStallMs

    while (! threadShouldExit() && ! cancel)
    {
        const auto now = clock.getMillisecondCounter();
        juce::uint32 due;
        size_t count;

        {
            const juce::ScopedLock sl (lock);
            due = counterTarget (messages[i].getTimeStamp()) + delay;
            count = messages.size();
        }

        // Signed differences: the counter wraps every 49.7 days.
        const auto ahead = SenderClock::difference (due, now);

        if (ahead > deadlineSleepMs)
        {
            wait ((int) (ahead - deadlineSleepMs));
            continue;
        }

        if (ahead > 0)
        {
            clock.sleepUntil (due);
        }
        else if (ahead < 0 && (outputHeldUp || ahead <= -longStallMs))
        {
            const auto late = now - due;
            delay += late;

            if (late >= (juce::uint32) longStallMs)
                std::cout << ("WARNING: MIDI send stalled for " + juce::String (late) + " ms at message "
                              + juce::String (i + 1) + " of " + juce::String (count)
                              + "; the rest of the send moves back by as much\n")
                          << std::flush;
        }

        const auto index = i++;

        const auto p = progress.update ([] (SenderProgress current)
        {
            return SenderProgress { current.active, current.sent + 1, current.total, 0 };
        });

        report (p);

        // The list is only emptied by this thread, after the loop.
        const auto handOverStart = clock.getMillisecondCounter();

        const auto end = handOver (messages[index]);

        if (end == HandOverEnd::failed)
            outputFailed = true;

        if (end != HandOverEnd::whole)
        {
            cutInsideMessage = true;
            break;
        }

        outputHeldUp = SenderClock::difference (clock.getMillisecondCounter(), handOverStart) > outputStallMs;

        if (i >= count)
            signalThreadShouldExit();
    }

    // Cut short by a cancel or by send() giving up, inside a System Exclusive
    // message: a receiver left inside it would take the next transfer's F0
    // and all that follows for more of this one. Its end goes in the slot of
    // the first message left out, and nothing else follows.
    size_t count;

    {
        const juce::ScopedLock sl (lock);
        count = messages.size();
    }

    if ((i < count || cutInsideMessage) && ! outputFailed && leavesSysExOpen())
    {
        const auto stamp = i < count ? messages[i].getTimeStamp() : messages[count - 1].getTimeStamp();
        clock.sleepUntil (counterTarget (stamp) + delay);

        if (! output->writeWhole (juce::MidiMessage (&sysExEnd, 1, stamp), closingEndWaitMs))
            std::cout << "WARNING: the end of the cut System Exclusive message could not be handed over" << std::endl;
    }

    {
        const juce::ScopedLock sl (lock);
        messages.clear();
    }

    clock.sleepUntil (clock.getMillisecondCounter() + endPauseMs);

    report (SenderProgress{});
    finished.signal();
}

MidiSender::Pimpl::HandOverEnd MidiSender::Pimpl::handOver (const juce::MidiMessage& message)
{
    const auto* bytes = message.getRawData();
    const auto size = message.getRawDataSize();
    int taken = 0;

    while (taken < size)
    {
        const auto r = output->write (message, taken, handOverStepMs);

        if (r.failed)
            return HandOverEnd::failed;

        for (auto b = taken; b < r.taken; ++b)
            sysExStartHanded = sysExStartHanded || bytes[b] == sysExStart;

        if (r.taken > taken)
            lastByteHanded = bytes[r.taken - 1];

        taken = r.taken;

        if (taken < size && (threadShouldExit() || cancel))
            return HandOverEnd::cut;
    }

    return HandOverEnd::whole;
}

//==============================================================================
MidiSender::Pace MidiSender::paceFor (int32_t size, int chunkSize, float bitRate)
{
    Pace pace;

    // A message size below one byte would divide by zero; such a send has
    // nothing to cut, so it is refused like an empty block.
    if (chunkSize < 1)
        return pace;

    pace.bytesPerSecond = (int32_t) (bitRate * 0.125f);
    pace.messagesPerSecond = pace.bytesPerSecond / chunkSize;
    pace.messageCount = size / chunkSize + (size % chunkSize != 0 ? 1 : 0);

    if (! pace.canSend())
        return pace;

    pace.timeOutSeconds = (pace.messagesPerSecond + pace.messageCount + 1) / pace.messagesPerSecond;
    pace.spacingMs = 1000.0 / pace.messagesPerSecond;
    return pace;
}

MidiSender::MidiSender (juce::MidiDeviceInfo device, juce::MemoryBlock* data, int chunkSize, float bitRate,
                        ProgressListener* listener)
    : pimpl (ManagedCancelListener::create<Pimpl> (device, data, chunkSize, bitRate, listener))
{
}

MidiSender::~MidiSender() = default;

bool MidiSender::send()
{
    return pimpl->send();
}
