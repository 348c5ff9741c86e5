/*
 * Writes MIDI bytes to an ALSA raw MIDI device opened non-blocking: write() copies what fits and
 * polls for room within the caller's wait, pendingBytes() derives what the buffer holds from the
 * free room reported, and the destructor lets that drain while it moves. A failed write, poll or
 * status call marks the output failed for good.
 */
#include "engine/midi/RawMidiOutput.h"

#if JUCE_LINUX
 #include <cerrno>
 #include <iostream>

namespace
{
    /** How long the close waits for the buffer to move before it drops what
        is left: well above the time one byte takes on a DIN cable. */
    constexpr juce::uint32 closeStallMs = 1000;
    constexpr int closePollMs = 10;

    // Read signed, so a wrap of the millisecond counter still gives the small elapsed time.
    juce::int32 since (juce::uint32 then)
    {
        return (juce::int32) (juce::Time::getMillisecondCounter() - then);
    }
}

juce::String RawMidiOutput::deviceName (int card, int device, int subdevice)
{
    return "hw:" + juce::String (card) + "," + juce::String (device) + "," + juce::String (subdevice);
}

std::unique_ptr<RawMidiOutput> RawMidiOutput::open (int card, int device, int subdevice,
                                                    const juce::MidiDeviceInfo& info, int* error)
{
    snd_rawmidi_t* handle = nullptr;
    const auto name = deviceName (card, device, subdevice);
    auto result = snd_rawmidi_open (nullptr, &handle, name.toRawUTF8(), SND_RAWMIDI_NONBLOCK);

    if (result >= 0)
    {
        snd_rawmidi_params_t* params = nullptr;
        snd_rawmidi_params_alloca (&params);
        // The buffer size is read once; pendingBytes() subtracts the driver's reported free room
        // from it.
        result = snd_rawmidi_params_current (handle, params);

        if (result >= 0)
        {
            if (error != nullptr)
                *error = 0;

            return std::unique_ptr<RawMidiOutput> (new RawMidiOutput (handle, info,
                                                                      snd_rawmidi_params_get_buffer_size (params)));
        }

        snd_rawmidi_close (handle);
    }

    if (error != nullptr)
        *error = result;

    return {};
}

RawMidiOutput::RawMidiOutput (snd_rawmidi_t* h, const juce::MidiDeviceInfo& i, size_t size)
    : handle (h), info (i), bufferSize (size)
{
    descriptors.resize ((size_t) juce::jmax (0, snd_rawmidi_poll_descriptors_count (handle)));
    snd_rawmidi_poll_descriptors (handle, descriptors.data(), (unsigned int) descriptors.size());
}

RawMidiOutput::~RawMidiOutput()
{
    auto last = pendingBytes();
    auto movedAt = juce::Time::getMillisecondCounter();

    // The limit counts from the last drop in held bytes, so a slow but moving cable drains fully;
    // a failed status gives -1 and ends the wait.
    while (last > 0 && since (movedAt) < (juce::int32) closeStallMs)
    {
        juce::Thread::sleep (closePollMs);
        const auto now = pendingBytes();

        if (now < last)
            movedAt = juce::Time::getMillisecondCounter();

        last = now;
    }

    // After a stall, what is still held is discarded.
    if (last > 0)
        snd_rawmidi_drop (handle);

    snd_rawmidi_close (handle);
}

MidiOutputPort::HandOver RawMidiOutput::write (const juce::MidiMessage& message, int from, int maxWaitMs)
{
    if (failed)
        return { from, true };

    const auto* bytes = message.getRawData();
    const auto size = message.getRawDataSize();
    const auto start = juce::Time::getMillisecondCounter();
    int taken = from;

    while (taken < size)
    {
        const auto n = snd_rawmidi_write (handle, bytes + taken, (size_t) (size - taken));

        if (n > 0)
        {
            taken += (int) n;
            continue;
        }

        // EAGAIN means the buffer is full; EINTR and a zero count are treated the same; any other
        // code fails the output.
        if (n != -EAGAIN && n != -EINTR && n != 0)
        {
            failWith ("write", (int) n);
            return { taken, true };
        }

        const auto left = maxWaitMs - since (start);

        // Something was taken: the sender counts it and comes back for the rest.
        if (taken > from || left <= 0)
            break;

        for (auto& d : descriptors)
            d.revents = 0;

        // Whatever ends the poll (room, timeout, signal), the loop tries the write again; after a
        // timeout that write's EAGAIN meets left <= 0 and breaks.
        if (::poll (descriptors.data(), (nfds_t) descriptors.size(), left) < 0 && errno != EINTR)
        {
            failWith ("poll", -errno);
            return { taken, true };
        }
    }

    // E.g. a 10-byte message from 0 with 6 bytes taken before EAGAIN gives {6, false}.
    return { taken, false };
}

int RawMidiOutput::pendingBytes()
{
    if (failed)
        return -1;

    snd_rawmidi_status_t* status = nullptr;
    snd_rawmidi_status_alloca (&status);

    if (const auto result = snd_rawmidi_status (handle, status); result < 0)
    {
        failWith ("status", result);
        return -1;
    }

    const auto avail = snd_rawmidi_status_get_avail (status);
    // avail is the free room, so held bytes are the buffer size minus it, floored at 0.
    return avail >= bufferSize ? 0 : (int) (bufferSize - avail);
}

void RawMidiOutput::failWith (const juce::String& what, int error)
{
    failed = true;
    std::cout << ("ERROR: the raw MIDI output to \"" + info.name + "\" (" + info.identifier + ") failed: " + what
                  + ": " + snd_strerror (error))
              << std::endl;
}
#endif
