#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

class VirtualMidiEndpoint;

/** An in-process MIDI endpoint that receives: what a MidiOutputPort opened on
    its identifier sends is parsed as a MIDI byte stream (System Exclusive
    reassembled across packets, partial SysEx reported as it arrives) and
    delivered to the callback on the port's own thread, with the arrival time
    (seconds, juce::Time::getMillisecondCounterHiRes() * 0.001) as time stamp
    and a null MidiInput*. Made through MidiSystem::createVirtualPort.
    Destroying it makes the endpoint vanish: later sends to it are dropped,
    and the callback is not called again once the destructor has returned. */
class VirtualMidiPort
{
public:
    ~VirtualMidiPort();

    juce::MidiDeviceInfo getDeviceInfo() const;
    juce::String getName() const;
    juce::String getIdentifier() const;

    /** Delivery starts and stops; while stopped, arriving bytes are dropped.
        stop() returns once no callback is running. */
    void start();
    void stop();

    /** Test seam: called on the sending thread with each message (and its
        sender's time stamp) as it is handed to an output opened on this port,
        before it is queued for delivery. An observer that blocks stalls the
        sender the way a MIDI driver with a full buffer does. Set it before
        sends begin; an empty function removes it. */
    void setSendObserver (std::function<void (const juce::MidiMessage&)> observer);

private:
    friend class MidiSystem;
    explicit VirtualMidiPort (std::shared_ptr<VirtualMidiEndpoint>);

    std::shared_ptr<VirtualMidiEndpoint> endpoint;

    JUCE_DECLARE_NON_COPYABLE (VirtualMidiPort)
};
