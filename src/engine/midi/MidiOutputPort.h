#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>

/** An opened MIDI output: a port of the system's MIDI service, or an
    in-process virtual endpoint. Takes the place of juce::MidiOutput so that
    both kinds can be opened by identifier. */
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;

    virtual juce::MidiDeviceInfo getDeviceInfo() const = 0;

    /** Sends the message's bytes at once, unchanged. Sending to an endpoint
        that has gone away does nothing, as with a vanished hardware port. */
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};
