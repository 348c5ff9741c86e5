#pragma once

#include "engine/ProgressListener.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

class MidiOutputPort;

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
    /** Sends to an output that the caller has opened (null: none). */
    MidiSender (std::unique_ptr<MidiOutputPort> output, juce::MemoryBlock* data, int chunkSize, float bitRate,
                ProgressListener* listener);

    ~MidiSender();

    /** Blocks until the block has been sent and has left the computer
        (true, also after a cancel), or fails: no output, nothing to send, a
        pace below one message a second, a sender thread that could not be
        started, an output that failed, or a stall (false).

        The pace is the bit rate's, or the output's cable rate where that is
        lower: a cable that carries less than the pace would otherwise have
        its driver's buffer overflow, and some drivers drop what does not fit
        without a word.

        No message is ever left out: one that finds the sender late goes at
        once. When the output has held the sender up, or the delay is long,
        the rest of the schedule moves back by as much (so the spacing after
        it stays as planned); a short delay with another cause is caught up.

        The send is judged by progress, not by its length: it fails only
        when the output has taken nothing, and nothing it holds has left,
        for stallTimeOutMs while the sender was waiting on it. A slow cable
        that keeps taking bytes never fails a send, however long it takes.

        After the last message the send waits until the output holds none of
        its bytes (as far as the output can tell), so that what follows a
        send (an instrument's restart wait) starts once the bytes have gone.
        The progress counts the messages that have left, not those handed
        over.

        A send cut short (a cancel, or a stall) after bytes that leave a
        System Exclusive message open, an F0 handed over and the last byte
        not F7, ends that message with a lone F7 in the next message's slot,
        so that the receiver does not join the next transfer onto it. Nothing
        else is sent after the cut; the F7 is not counted as a message.

        After a stall send() waits at most abandonAfterMs for the thread to
        end. An output stuck inside the system (a driver that never returns)
        may keep it longer: send() then fails all the same, and the thread,
        which owns everything it uses, is left to end by itself; it reports
        nothing more to the listener. */
    bool send();

    /** How long the output may take nothing, and let nothing leave, while
        the sender waits on it, before the send fails. The fixed time-out
        this replaces, (messages a second + messages + 1) / messages a second
        seconds plus 3 s, left any send between 2 s and 3 s beyond its
        schedule and end pause for hold-ups, added up over the whole send;
        the most it ever forgave now applies to each stall on its own. */
    static constexpr int stallTimeOutMs = 3000;

    /** How long send(), after a stall, waits for its thread before leaving
        it: the thread's last hand-over step (100 ms), the F7 that closes a
        cut message (at most 1 s) and its end pause (1 s), with room for a
        loaded machine. */
    static constexpr int abandonAfterMs = 5000;

    /** The pace of a send: everything that follows from the block size, the
        message size, the bit rate and the cable's rate. Kept apart so that
        the arithmetic can be checked without sitting through sends. */
    struct Pace
    {
        int32_t bytesPerSecond = 0;
        int32_t messagesPerSecond = 0;
        int32_t messageCount = 0;
        double spacingMs = 0.0;         // between the time stamps of two messages

        /** A send happens only with at least one message and one message a second. */
        bool canSend() const noexcept   { return messageCount >= 1 && messagesPerSecond >= 1; }
    };

    /** cableBytesPerSecond: what the output's link carries (0: keeps up with any pace). */
    static Pace paceFor (int32_t size, int chunkSize, float bitRate, int cableBytesPerSecond = 0);

    class Pimpl;

private:
    std::unique_ptr<Pimpl> pimpl;

    JUCE_DECLARE_NON_COPYABLE (MidiSender)
};
