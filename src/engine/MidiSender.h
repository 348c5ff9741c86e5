#pragma once

#include "engine/ProgressListener.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** Sends one block of bytes to one MIDI output, cut into messages of at most
    chunkSize bytes and paced for a link of bitRate bits per second, from a
    thread of its own ("Sysex Sender"). One send per object. */
class MidiSender
{
public:
    /** Opens the output named by the device's identifier (nothing is opened
        for an empty one). data is not owned and must outlive send(). */
    MidiSender (juce::MidiDeviceInfo device, juce::MemoryBlock* data, int chunkSize, float bitRate,
                ProgressListener* listener);
    ~MidiSender();

    /** Blocks until the block has been sent (true, also after a cancel), or
        fails: no output, nothing to send, a pace below one message a second,
        a sender thread that could not be started, or a time-out (false).
        No message is ever left out: one that finds the sender late goes at
        once. When the output has held the sender up, or the delay is long,
        the rest of the schedule moves back by as much (so the spacing after
        it stays as planned, and a stall that outlasts the time-out fails the
        send); a short delay with another cause is caught up.

        A send cut short (a cancel, or a time-out) after bytes that leave a
        System Exclusive message open, an F0 handed over and the last byte
        not F7, ends that message with a lone F7 in the next message's slot,
        so that the receiver does not join the next transfer onto it. Nothing
        else is sent after the cut; the F7 is not counted as a message. */
    bool send();

    /** The pace of a send: everything that follows from the block size, the
        message size and the bit rate. Kept apart so that the arithmetic can
        be checked without sitting through sends. */
    struct Pace
    {
        int32_t bytesPerSecond = 0;
        int32_t messagesPerSecond = 0;
        int32_t messageCount = 0;
        int32_t timeOutSeconds = 0;     // 0 when nothing will be sent
        double spacingMs = 0.0;         // between the time stamps of two messages

        /** A send happens only with at least one message and one message a second. */
        bool canSend() const noexcept   { return messageCount >= 1 && messagesPerSecond >= 1; }

        /** How long send() waits for the sender thread before giving up. */
        int waitMs() const noexcept     { return timeOutSeconds * 1000 + 3000; }
    };

    static Pace paceFor (int32_t size, int chunkSize, float bitRate);

    class Pimpl;

private:
    std::unique_ptr<Pimpl> pimpl;

    JUCE_DECLARE_NON_COPYABLE (MidiSender)
};
