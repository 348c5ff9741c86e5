#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace juce { class MidiDataConcatenator; }

/** The receiving state of one in-process virtual MIDI port, shared between
    the port that owns it and the outputs opened on it (which hold it weakly).
    Bytes arrive on the sender's thread, are queued with their arrival time
    and are parsed and delivered on the endpoint's own thread, the way a MIDI
    system hands input to an application. */
class VirtualMidiEndpoint : private juce::Thread
{
public:
    using SendObserver = std::function<void (const juce::MidiMessage&)>;

    VirtualMidiEndpoint (const juce::String& name, const juce::String& identifier,
                         juce::MidiInputCallback* callback);
    ~VirtualMidiEndpoint() override;

    juce::MidiDeviceInfo getDeviceInfo() const  { return info; }
    bool isOpen() const noexcept                { return ! closed.load(); }

    void start();

    /** Returns once no delivery is running; queued bytes are dropped. */
    void stop();

    /** The endpoint vanishes: sends are dropped from now on, and the delivery
        thread has ended when this returns, so the callback is never called
        again. */
    void close();

    /** Called on the sending thread for each message handed to an output
        opened on this endpoint. */
    void receive (const juce::MidiMessage& message);

    /** Returns once no call of an observer is running, so that what an old
        observer used may go once it returns. Not to be called from inside
        an observer. */
    void setSendObserver (SendObserver observer);

private:
    struct Packet
    {
        std::vector<juce::uint8> bytes;
        double time = 0.0;   // seconds
    };

    void run() override;

    const juce::MidiDeviceInfo info;
    juce::MidiInputCallback* const callback;

    std::atomic<bool> running { false };
    std::atomic<bool> closed { false };

    juce::CriticalSection queueLock;
    std::deque<Packet> queue;

    // Held for each delivery, so that stop() can wait for one in progress.
    juce::CriticalSection deliveryLock;
    std::unique_ptr<juce::MidiDataConcatenator> concatenator;

    std::mutex observerLock;
    std::condition_variable observerIdle;
    SendObserver observer;
    int observerCalls = 0;   // calls of an observer running now

    JUCE_DECLARE_NON_COPYABLE (VirtualMidiEndpoint)
};
