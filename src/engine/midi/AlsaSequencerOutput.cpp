#include "engine/midi/AlsaSequencerOutput.h"

#if JUCE_LINUX
 #include <cerrno>
 #include <cstring>
 #include <iostream>

namespace
{
    /** Status bytes that begin a message alsa-lib's encoder turns into an
        event of its own: the channel messages, the defined system common
        messages, and the defined real-time bytes. F0 and F7 are left out:
        System Exclusive always goes as the bytes themselves. */
    bool beginsEncodedMessage (juce::uint8 b) noexcept
    {
        if (b >= 0x80 && b < 0xf0)
            return true;

        switch (b)
        {
            case 0xf1: case 0xf2: case 0xf3: case 0xf6:
            case 0xf8: case 0xfa: case 0xfb: case 0xfc: case 0xfe: case 0xff:
                return true;
            default:
                return false;
        }
    }

    /** The length of the complete message that begins at `at`, or 0 when
        none does (no such status byte, or the message is cut short by the
        end of the bytes or by another status byte). */
    int completeMessageAt (const juce::uint8* bytes, int size, int at) noexcept
    {
        if (! beginsEncodedMessage (bytes[at]))
            return 0;

        const auto length = juce::MidiMessage::getMessageLengthFromFirstByte (bytes[at]);

        if (length < 1 || at + length > size)
            return 0;

        for (int k = 1; k < length; ++k)
            if (bytes[at + k] >= 0x80)
                return 0;

        return length;
    }

    constexpr size_t encoderBufferBytes = 16;   // only short messages are encoded
}

//==============================================================================
std::vector<AlsaSequencerOutput::Run> AlsaSequencerOutput::runsOf (const juce::uint8* bytes, int size)
{
    std::vector<Run> runs;
    int rawStart = -1;

    for (int i = 0; i < size;)
    {
        if (const auto length = completeMessageAt (bytes, size, i); length > 0)
        {
            if (rawStart >= 0)
                runs.push_back ({ rawStart, i - rawStart, false });

            rawStart = -1;
            runs.push_back ({ i, length, true });
            i += length;
            continue;
        }

        if (rawStart < 0)
            rawStart = i;

        ++i;
    }

    if (rawStart >= 0)
        runs.push_back ({ rawStart, size - rawStart, false });

    return runs;
}

//==============================================================================
std::unique_ptr<MidiOutputPort> AlsaSequencerOutput::open (const std::shared_ptr<AlsaSequencer>& client,
                                                           const AlsaSequencer::PortFacts& destination)
{
    const auto identifier = juce::String (destination.address.client) + "-" + juce::String (destination.address.port);
    const auto what = "the MIDI port \"" + destination.name + "\" (" + identifier + ")";

    if (client == nullptr)
        return {};

    if (! destination.takesWrites)
    {
        std::cout << ("ERROR: cannot open " + what + ": it takes no output") << std::endl;
        return {};
    }

    snd_midi_event_t* encoder = nullptr;

    if (const auto error = snd_midi_event_new (encoderBufferBytes, &encoder); error < 0)
    {
        std::cout << ("ERROR: cannot open " + what + ": " + snd_strerror (error)) << std::endl;
        return {};
    }

    const auto ownPort = client->openOutputPort (destination.address);

    if (ownPort < 0)
    {
        snd_midi_event_free (encoder);
        std::cout << ("ERROR: cannot open " + what + ": " + snd_strerror (ownPort)) << std::endl;
        return {};
    }

    return std::unique_ptr<MidiOutputPort> (new AlsaSequencerOutput (client, destination, ownPort, encoder));
}

AlsaSequencerOutput::AlsaSequencerOutput (std::shared_ptr<AlsaSequencer> c, const AlsaSequencer::PortFacts& d,
                                          int port, snd_midi_event_t* e)
    : client (std::move (c)),
      destination (d.address),
      info (d.name, juce::String (d.address.client) + "-" + juce::String (d.address.port)),
      ownPort (port),
      encoder (e),
      writeDescriptors (client->writeDescriptors())
{
}

AlsaSequencerOutput::~AlsaSequencerOutput()
{
    client->closeOutputPort (ownPort);
    snd_midi_event_free (encoder);
}

MidiOutputPort::HandOver AlsaSequencerOutput::write (const juce::MidiMessage& message, int from, int maxWaitMs)
{
    if (failed)
        return { from, true };

    const auto total = message.getRawDataSize();

    if (from >= total)
        return { total, false };

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, maxWaitMs);
    const auto* bytes = message.getRawData() + from;
    int taken = from;

    for (const auto& run : runsOf (bytes, total - from))
    {
        snd_seq_event_t event;
        snd_seq_ev_clear (&event);

        bool encoded = false;

        if (run.encoded)
        {
            snd_midi_event_reset_encode (encoder);
            const auto used = snd_midi_event_encode (encoder, bytes + run.start, run.size, &event);
            encoded = used == run.size && event.type != SND_SEQ_EVENT_NONE;
        }

        // Whatever the encoder would not make into one whole event goes as
        // the bytes themselves: nothing is ever left out.
        if (! encoded)
        {
            snd_seq_ev_clear (&event);
            // The library's macro clears flag bits with an int mask.
           #pragma GCC diagnostic push
           #pragma GCC diagnostic ignored "-Wsign-conversion"
            snd_seq_ev_set_sysex (&event, (unsigned int) run.size, const_cast<juce::uint8*> (bytes + run.start));
           #pragma GCC diagnostic pop
        }

        if (! send (event, deadline))
            break;

        taken += run.size;
    }

    if (! failed && ! client->isSubscribed (ownPort, destination))
        failWith ("the port has gone");

    return { taken, failed };
}

bool AlsaSequencerOutput::send (snd_seq_event_t& event, juce::uint32 deadline)
{
    for (;;)
    {
        const auto result = client->sendDirect (ownPort, event);

        if (result >= 0)
            return true;

        if (result != -EAGAIN && result != -EINTR)
        {
            failWith (snd_strerror (result));
            return false;
        }

        const auto left = (juce::int32) (deadline - juce::Time::getMillisecondCounter());

        if (left <= 0)
            return false;

        auto descriptors = writeDescriptors;

        if (::poll (descriptors.data(), (nfds_t) descriptors.size(), left) < 0 && errno != EINTR)
        {
            failWith ("poll: " + juce::String (std::strerror (errno)));
            return false;
        }
    }
}

int AlsaSequencerOutput::pendingBytes()
{
    // Events go to the destination as they are written; what a driver's port
    // still holds is not known to the sequencer.
    return failed ? -1 : 0;
}

void AlsaSequencerOutput::failWith (const juce::String& why)
{
    failed = true;
    std::cout << ("ERROR: the MIDI output to \"" + info.name + "\" (" + info.identifier + ") failed: " + why)
              << std::endl;
}
#endif
