#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>

/** An opened MIDI output: a port of the system's MIDI service, or an
    in-process virtual endpoint, opened by identifier.

    A hand-over never blocks without limit. An output whose buffer is full
    says so by taking less than it was given, and the sender decides how long
    to keep trying; an output that has gone away (an instrument unplugged
    mid-transfer) says so by failing, never by taking bytes it cannot
    deliver, because a firmware reported as sent that never arrived leaves
    the instrument half-written. */
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;

    virtual juce::MidiDeviceInfo getDeviceInfo() const = 0;

    /** How far a hand-over got. */
    struct HandOver
    {
        /** Bytes of the message the output has taken, counted from the
            message's start: the `from` given when it had no room, the
            message's size once all of it has gone. */
        int taken = 0;

        /** The output has gone or refused the message; nothing more of it
            will be taken. */
        bool failed = false;
    };

    /** Hands over the message's bytes from `from` on, unchanged, waiting at
        most about maxWaitMs for room. An output that can only pass a message
        whole takes all of the rest of it or nothing. */
    virtual HandOver write (const juce::MidiMessage& message, int from, int maxWaitMs) = 0;

    /** Bytes taken that have not yet left the computer, as far as the output
        can tell (0 for one that delivers at once); -1 once it has failed. */
    virtual int pendingBytes()  { return 0; }

    /** Bytes a second that the output's link carries, when the output may
        lose what arrives faster than that (a driver that drops what does
        not fit in its buffer instead of holding the writer back); 0 for an
        output that takes no more than it can deliver. Senders keep their
        pace at or below it. */
    virtual int cableBytesPerSecond() const  { return 0; }

    /** Hands the whole message over, waiting up to maxWaitMs in all; whether
        all of it was taken. */
    bool writeWhole (const juce::MidiMessage& message, int maxWaitMs);
};
