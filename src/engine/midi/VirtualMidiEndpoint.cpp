#include "engine/midi/VirtualMidiEndpoint.h"

// The parser that JUCE's own MIDI inputs use (System Exclusive reassembled
// across packets, partial pieces reported as they come, running status,
// real-time bytes inside other messages). The module builds it into its
// native inputs but does not export it through its header, so it is taken
// from the module's sources here rather than written a second time.
#include <juce_audio_basics/midi/juce_MidiDataConcatenator.h>

VirtualMidiEndpoint::VirtualMidiEndpoint (const juce::String& name, const juce::String& identifier,
                                          juce::MidiInputCallback* cb)
    : juce::Thread ("Virtual MIDI In"),
      info (name, identifier),
      callback (cb),
      concatenator (std::make_unique<juce::MidiDataConcatenator> (256))
{
    startThread();
}

VirtualMidiEndpoint::~VirtualMidiEndpoint()
{
    close();
}

void VirtualMidiEndpoint::start()
{
    if (! isOpen())
        return;

    {
        const juce::ScopedLock sl (deliveryLock);
        concatenator->reset();
    }

    running = true;
}

void VirtualMidiEndpoint::stop()
{
    running = false;

    const juce::ScopedLock waitForDelivery (deliveryLock);
    const juce::ScopedLock sl (queueLock);
    queue.clear();
}

void VirtualMidiEndpoint::close()
{
    closed = true;
    stop();
    stopThread (-1);
}

void VirtualMidiEndpoint::setSendObserver (SendObserver newObserver)
{
    // A sender stuck in an observer (a test's hold) may still be inside it
    // when its owner goes: the owner waits here until it has come out.
    std::unique_lock<std::mutex> l (observerLock);
    observer = std::move (newObserver);
    observerIdle.wait (l, [this] { return observerCalls == 0; });
}

void VirtualMidiEndpoint::receive (const juce::MidiMessage& message)
{
    if (closed)
        return;

    const auto arrival = juce::Time::getMillisecondCounterHiRes() * 0.001;

    SendObserver toCall;
    {
        const std::lock_guard<std::mutex> l (observerLock);
        toCall = observer;
        observerCalls += toCall ? 1 : 0;
    }

    if (toCall)
    {
        toCall (message);
        toCall = nullptr;

        const std::lock_guard<std::mutex> l (observerLock);
        --observerCalls;
        observerIdle.notify_all();
    }

    if (! running || closed || message.getRawDataSize() <= 0)
        return;

    Packet packet;
    packet.bytes.assign (message.getRawData(), message.getRawData() + message.getRawDataSize());
    packet.time = arrival;

    {
        const juce::ScopedLock sl (queueLock);
        queue.push_back (std::move (packet));
    }

    notify();
}

void VirtualMidiEndpoint::run()
{
    std::deque<Packet> batch;

    while (! threadShouldExit())
    {
        {
            const juce::ScopedLock sl (queueLock);
            batch.swap (queue);
        }

        if (batch.empty())
        {
            wait (-1);
            continue;
        }

        for (auto& packet : batch)
        {
            const juce::ScopedLock sl (deliveryLock);

            if (! running || callback == nullptr)
                break;

            concatenator->pushMidiData (packet.bytes.data(), (int) packet.bytes.size(), packet.time,
                                       static_cast<juce::MidiInput*> (nullptr), *callback);
        }

        batch.clear();
    }
}
