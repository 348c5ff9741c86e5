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

    /** How often the thread looks at what the output still holds, once
        everything has been handed over, and how often send() looks at
        whether the output has stopped moving. */
    constexpr int drainPollMs = 10;
    constexpr int watchStepMs = 100;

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

/** The sender thread and everything it uses, owned jointly by the send and
    by the thread's own keeper: a thread stuck inside an output that never
    returns can be left to end by itself without anything it touches being
    destroyed under it. */
class SenderThread : public juce::Thread
{
public:
    SenderThread (std::unique_ptr<MidiOutputPort> out, ProgressListener* progressListener)
        : juce::Thread ("Sysex Sender"),
          output (std::move (out)),
          listener (progressListener),
          clock (SenderClock::current())
    {
    }

    ~SenderThread() override
    {
        // Only ever destroyed once the thread has ended.
        stopThread (-1);
    }

    void report (SenderProgress p)
    {
        const juce::ScopedLock sl (listenerLock);

        if (listener != nullptr)
            listener->setProgress (p);
    }

    /** From now on the thread reports to no one: its listener may be gone. */
    void forgetListener()
    {
        const juce::ScopedLock sl (listenerLock);
        listener = nullptr;
    }

    /** How long the thread has been waiting on an output that has neither
        taken a byte nor let one leave; 0 while it is not waiting on it. */
    juce::uint32 stalledForMs() const
    {
        if (! waitingOnOutput)
            return 0;

        const auto since = lastMovedMs.load();
        return (juce::uint32) juce::jmax (0, SenderClock::difference (realTime(), since));
    }

    // Set up by the send before the thread starts; the thread's own from then on.
    std::unique_ptr<MidiOutputPort> output;
    std::vector<juce::MidiMessage> messages;
    int32_t size = 0;
    int32_t chunkSize = 1;

    AtomicSenderProgress progress;
    std::atomic<bool> cancel { false };

    // Set by the thread when the output failed (it has gone away).
    std::atomic<bool> outputFailed { false };

    // Signalled by the thread as its last act, so that send() can sleep
    // until then instead of polling the thread's state.
    juce::WaitableEvent finished { true };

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

    bool shouldStop() const  { return threadShouldExit() || cancel; }

    enum class HandOverEnd { whole, cut, failed };

    /** Hands the whole message over, a step at a time, until it has all gone,
        the output fails or the thread is told to stop, which may cut the
        message: what was taken of it counts as handed over. */
    HandOverEnd handOver (const juce::MidiMessage& message);

    /** Waits until the output holds none of the send's bytes, it fails, or
        the thread is told to stop. */
    void waitUntilDrained();

    /** Counts what has left the computer into the progress; false once the
        output has failed. */
    bool publishWhatHasLeft();

    // The stall watch runs on real time whatever clock paces the send: it
    // is about an output that has stopped, not about the schedule.
    static juce::uint32 realTime()  { return SenderClock::system().getMillisecondCounter(); }

    void startWaitingOnOutput()
    {
        if (! waitingOnOutput)
        {
            lastMovedMs = realTime();
            waitingOnOutput = true;
        }
    }

    void outputMoved()          { lastMovedMs = realTime(); }
    void stopWaitingOnOutput()  { waitingOnOutput = false; }

    juce::CriticalSection listenerLock;
    ProgressListener* listener;

    SenderClock& clock;

    std::atomic<bool> waitingOnOutput { false };
    std::atomic<juce::uint32> lastMovedMs { 0 };

    // What has been handed over so far, for closing a cut message and for
    // telling what has left.
    int64_t bytesHanded = 0;
    int lastPending = 0;
    bool sysExStartHanded = false;
    juce::uint8 lastByteHanded = 0;

    JUCE_DECLARE_NON_COPYABLE (SenderThread)
};

//==============================================================================
class MidiSender::Pimpl : public ManagedCancelListener
{
public:
    Pimpl (const juce::MidiDeviceInfo& device, juce::MemoryBlock* block, int chunk, float rate,
           ProgressListener* progressListener)
        : deviceName (device.name),
          deviceIdentifier (device.identifier),
          chunkSize (chunk),
          bitRate (rate),
          data (block),
          listener (progressListener),
          thread (std::make_shared<SenderThread> (deviceIdentifier.isNotEmpty() ? MidiSystem::openOutput (deviceIdentifier)
                                                                                : nullptr,
                                                  progressListener))
    {
    }

    Pimpl (std::unique_ptr<MidiOutputPort> opened, juce::MemoryBlock* block, int chunk, float rate,
           ProgressListener* progressListener)
        : deviceName (opened != nullptr ? opened->getDeviceInfo().name : juce::String()),
          deviceIdentifier (opened != nullptr ? opened->getDeviceInfo().identifier : juce::String()),
          chunkSize (chunk),
          bitRate (rate),
          data (block),
          listener (progressListener),
          thread (std::make_shared<SenderThread> (std::move (opened), progressListener))
    {
    }

    ~Pimpl() override
    {
        // send() has joined the thread, or handed it to its keeper; this only
        // guards against a Pimpl destroyed in some other way.
        if (thread != nullptr)
            thread->stopThread (-1);
    }

    void setCancel (bool shouldCancel) override
    {
        if (thread != nullptr)
            thread->cancel = shouldCancel;
    }

    bool send();

private:
    void fail (SenderProgress p)
    {
        thread->progress.store (p);
        thread->report (p);
    }

    /** Leaves a thread that has not ended to end by itself: a keeper thread
        waits for it without limit and then lets it go, so that it is never
        destroyed while it runs and the process can still exit meanwhile. */
    static void leaveToEnd (std::shared_ptr<SenderThread> stuck);

    juce::String deviceName;
    juce::String deviceIdentifier;
    int32_t chunkSize;
    float bitRate;
    juce::MemoryBlock* data;
    ProgressListener* listener;
    std::shared_ptr<SenderThread> thread;
};

//==============================================================================
bool MidiSender::Pimpl::send()
{
    if (thread->output == nullptr)
    {
        std::cout << "ERROR: lost connection with the device" << std::endl;
        fail ({ false, 0, 1, SenderProgress::errorOpeningPort });
        return false;
    }

    if (data == nullptr)
        return false;

    const auto size = (int32_t) data->getSize();
    const auto pace = paceFor (size, chunkSize, bitRate, thread->output->cableBytesPerSecond());

    if (! pace.canSend())
        return false;

    thread->progress.store ({ true, 0, pace.messageCount, 0 });

    // The lead-in and the end pause go by the sender's own clock too, so a
    // test on a clock of its own sees every wait the sender makes.
    auto& clock = SenderClock::current();
    clock.sleepUntil (clock.getMillisecondCounter() + leadInMs);

    thread->report (thread->progress.load());

    const auto t0 = clock.getMillisecondCounter();

    {
        auto& messages = thread->messages;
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

        thread->size = size;
        thread->chunkSize = chunkSize;
    }

    if (! thread->startThread())
    {
        // Waiting would find no thread and take that for a finished send.
        std::cout << "ERROR: the MIDI sender thread could not be started" << std::endl;
        fail ({});
        return false;
    }

    while (! thread->finished.wait (watchStepMs))
    {
        if (thread->stalledForMs() < (juce::uint32) stallTimeOutMs)
            continue;

        std::cout << "TIMED OUT" << std::endl;
        fail ({ false, 0, 1, SenderProgress::errorTimedOut });

        // The thread leaves its loop at its next step, closes a cut message,
        // pauses and reports.
        thread->signalThreadShouldExit();
        thread->notify();

        if (thread->finished.wait (abandonAfterMs))
        {
            thread->waitForThreadToExit (-1);
            return false;
        }

        std::cout << "ERROR: the MIDI output has not returned; the send is left to end by itself" << std::endl;
        thread->forgetListener();
        leaveToEnd (std::move (thread));
        return false;
    }

    // The thread has done its last act; let it leave before the caller may
    // destroy this object.
    thread->waitForThreadToExit (-1);

    if (! thread->outputFailed)
        return true;

    std::cout << "ERROR: lost connection with the device" << std::endl;
    fail ({ false, 0, 1, SenderProgress::errorPortFailed });
    return false;
}

void MidiSender::Pimpl::leaveToEnd (std::shared_ptr<SenderThread> stuck)
{
    auto keep = [stuck] { stuck->waitForThreadToExit (-1); };

    if (juce::Thread::launch (std::move (keep)))
        return;

    // With no thread to wait in, it is kept for the life of the process:
    // reachable, and never destroyed while it runs.
    static juce::CriticalSection lock;
    static auto* keptForever = new std::vector<std::shared_ptr<SenderThread>>();
    const juce::ScopedLock sl (lock);
    keptForever->push_back (std::move (stuck));
}

//==============================================================================
void SenderThread::run()
{
    size_t i = 0;
    const auto count = messages.size();
    bool cutInsideMessage = false;
    juce::uint32 delay = 0;      // how far stalls have moved the schedule back
    bool outputHeldUp = false;   // the last hand-over took longer than outputStallMs

    while (! shouldStop() && i < count)
    {
        const auto now = clock.getMillisecondCounter();
        const auto due = counterTarget (messages[i].getTimeStamp()) + delay;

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
    }

    if (! outputFailed && ! cutInsideMessage && i >= count)
        waitUntilDrained();

    stopWaitingOnOutput();

    // Cut short by a cancel or by send() giving up, inside a System Exclusive
    // message: a receiver left inside it would take the next transfer's F0
    // and all that follows for more of this one. Its end goes in the slot of
    // the first message left out, and nothing else follows.
    if ((i < count || cutInsideMessage) && ! outputFailed && leavesSysExOpen())
    {
        const auto stamp = i < count ? messages[i].getTimeStamp() : messages[count - 1].getTimeStamp();
        clock.sleepUntil (counterTarget (stamp) + delay);

        if (! output->writeWhole (juce::MidiMessage (&sysExEnd, 1, stamp), closingEndWaitMs))
            std::cout << "WARNING: the end of the cut System Exclusive message could not be handed over" << std::endl;
    }

    messages.clear();

    clock.sleepUntil (clock.getMillisecondCounter() + endPauseMs);

    report (SenderProgress{});
    finished.signal();
}

SenderThread::HandOverEnd SenderThread::handOver (const juce::MidiMessage& message)
{
    const auto* bytes = message.getRawData();
    const auto messageSize = message.getRawDataSize();
    int taken = 0;

    while (taken < messageSize)
    {
        startWaitingOnOutput();
        const auto r = output->write (message, taken, handOverStepMs);

        if (r.failed)
            return HandOverEnd::failed;

        for (auto b = taken; b < r.taken; ++b)
            sysExStartHanded = sysExStartHanded || bytes[b] == sysExStart;

        if (r.taken > taken)
        {
            lastByteHanded = bytes[r.taken - 1];
            bytesHanded += r.taken - taken;
            outputMoved();
        }

        taken = r.taken;

        if (! publishWhatHasLeft())
            return HandOverEnd::failed;

        if (taken < messageSize && shouldStop())
            return HandOverEnd::cut;
    }

    stopWaitingOnOutput();
    return HandOverEnd::whole;
}

void SenderThread::waitUntilDrained()
{
    startWaitingOnOutput();

    while (! shouldStop())
    {
        if (! publishWhatHasLeft())
        {
            outputFailed = true;
            return;
        }

        if (lastPending == 0)
            return;

        wait (drainPollMs);
    }
}

bool SenderThread::publishWhatHasLeft()
{
    const auto pending = output->pendingBytes();

    if (pending < 0)
        return false;

    if (pending < lastPending)
        outputMoved();

    lastPending = pending;

    const auto left = juce::jlimit ((int64_t) 0, (int64_t) size, bytesHanded - pending);
    const auto messagesLeft = (int32_t) (left >= size ? (int64_t) messages.size() : left / chunkSize);

    // Once the send has ended (a time-out, an idle report) the record is no
    // longer this thread's to count into.
    const auto before = progress.load();

    if (! before.active || before.sent == messagesLeft)
        return true;

    const auto p = progress.update ([messagesLeft] (SenderProgress current)
    {
        return current.active ? SenderProgress { true, messagesLeft, current.total, 0 } : current;
    });

    if (p.active)
        report (p);

    return true;
}

//==============================================================================
MidiSender::Pace MidiSender::paceFor (int32_t size, int chunkSize, float bitRate, int cableBytesPerSecond)
{
    Pace pace;

    // A message size below one byte would divide by zero; such a send has
    // nothing to cut, so it is refused like an empty block.
    if (chunkSize < 1)
        return pace;

    pace.bytesPerSecond = (int32_t) (bitRate * 0.125f);

    if (cableBytesPerSecond > 0)
        pace.bytesPerSecond = juce::jmin (pace.bytesPerSecond, (int32_t) cableBytesPerSecond);

    pace.messagesPerSecond = pace.bytesPerSecond / chunkSize;
    pace.messageCount = size / chunkSize + (size % chunkSize != 0 ? 1 : 0);

    if (! pace.canSend())
        return pace;

    pace.spacingMs = 1000.0 / pace.messagesPerSecond;
    return pace;
}

MidiSender::MidiSender (juce::MidiDeviceInfo device, juce::MemoryBlock* data, int chunkSize, float bitRate,
                        ProgressListener* listener)
    : pimpl (ManagedCancelListener::create<Pimpl> (device, data, chunkSize, bitRate, listener))
{
}

MidiSender::MidiSender (std::unique_ptr<MidiOutputPort> output, juce::MemoryBlock* data, int chunkSize,
                        float bitRate, ProgressListener* listener)
    : pimpl (ManagedCancelListener::create<Pimpl> (std::move (output), data, chunkSize, bitRate, listener))
{
}

MidiSender::~MidiSender() = default;

bool MidiSender::send()
{
    return pimpl->send();
}
