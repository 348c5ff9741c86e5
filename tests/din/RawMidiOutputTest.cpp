// The raw MIDI output through the stand-in for the kernel's devices: what it
// says it took is what the device's buffer took, what it says it still
// holds is what the buffer holds, a device that has gone fails, and one held
// by someone else is not opened. Its close lets the bytes leave while they
// keep leaving, and no longer.

#include "engine/midi/RawMidiOutput.h"

#include "FakeSoundDevice.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <cerrno>

namespace
{
    constexpr unsigned int dinRate = 3125;
    constexpr int bufferBytes = 4096;

    double now()  { return juce::Time::getMillisecondCounterHiRes(); }

    juce::MidiMessage sysExOfSize (int size)
    {
        std::vector<juce::uint8> b ((size_t) size);

        for (int i = 0; i < size; ++i)
            b[(size_t) i] = (juce::uint8) ((i * 5 + i / 127) & 0x7f);

        b.front() = 0xf0;
        b.back() = 0xf7;
        return juce::MidiMessage (b.data(), size);
    }

    std::vector<uint8_t> bytesOf (const juce::MidiMessage& m)
    {
        return { m.getRawData(), m.getRawData() + m.getRawDataSize() };
    }

    std::unique_ptr<RawMidiOutput> openOutput (const OrvikFakeSndPortAddress& port, int* error)
    {
        return RawMidiOutput::open (port.card, port.device, 0, { "Orvik Dunmere MIDI 1", port.address }, error);
    }

    /** Hands the message over from `from` on until all of it is taken (or
        the output fails); the last hand-over's result. */
    MidiOutputPort::HandOver handOverRest (MidiOutputPort& out, const juce::MidiMessage& m, int from)
    {
        MidiOutputPort::HandOver r { from, false };

        while (! r.failed && r.taken < m.getRawDataSize())
            r = out.write (m, r.taken, 100);

        return r;
    }

    /** Waits up to timeoutMs for the output to hold nothing; what it holds then. */
    int pendingAfterWaiting (MidiOutputPort& out, double timeoutMs)
    {
        const auto deadline = now() + timeoutMs;
        auto pending = out.pendingBytes();

        while (pending > 0 && now() < deadline)
        {
            juce::Thread::sleep (10);
            pending = out.pendingBytes();
        }

        return pending;
    }
}

TEST (RawMidiOutput, TakesWhatTheBufferHasRoomForAndSaysWhatItStillHolds)
{
    FakeSoundDevice sound;
    const auto port = sound.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", dinRate, bufferBytes);
    sound.setCableStopped (port.handle, true);

    int error = 1;
    auto out = openOutput (port, &error);
    ASSERT_NE (out, nullptr);
    EXPECT_EQ (error, 0);
    EXPECT_EQ (out->pendingBytes(), 0);

    // A stopped cable: the buffer's room is taken, and said to be taken,
    // and not a byte more however long the writer waits.
    const auto message = sysExOfSize (6000);
    auto r = out->write (message, 0, 100);
    EXPECT_FALSE (r.failed);
    EXPECT_EQ (r.taken, bufferBytes);
    EXPECT_EQ (sound.getCounts (port.handle).bytesReceived, (uint64_t) bufferBytes);
    EXPECT_EQ (out->pendingBytes(), bufferBytes);

    const auto start = now();
    r = out->write (message, bufferBytes, 300);
    const auto waited = now() - start;
    EXPECT_FALSE (r.failed);
    EXPECT_EQ (r.taken, bufferBytes);
    EXPECT_GE (waited, 299.0);
    EXPECT_LE (waited, 300.0 + 5000.0);
    EXPECT_EQ (sound.getCounts (port.handle).bytesReceived, (uint64_t) bufferBytes);

    // The cable runs again: the rest goes in as room comes, and what the
    // output holds falls to nothing once every byte has left, not before.
    sound.setCableStopped (port.handle, false);
    r = handOverRest (*out, message, r.taken);
    EXPECT_FALSE (r.failed);
    EXPECT_EQ (r.taken, message.getRawDataSize());

    // Compared with the cable held still: a running one drains between the two readings.
    sound.setCableStopped (port.handle, true);
    EXPECT_EQ (out->pendingBytes(), (int) sound.getCounts (port.handle).bytesPending);
    sound.setCableStopped (port.handle, false);
    EXPECT_EQ (pendingAfterWaiting (*out, 10000.0), 0);
    EXPECT_EQ (sound.getSentBytes (port.handle), bytesOf (message));
    EXPECT_EQ (sound.getCounts (port.handle).bytesDropped, 0u);
}

TEST (RawMidiOutput, AnUnpluggedDeviceFailsAndTakesNothingMore)
{
    FakeSoundDevice sound;
    const auto port = sound.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", dinRate, bufferBytes);
    auto out = openOutput (port, nullptr);
    ASSERT_NE (out, nullptr);

    const auto message = sysExOfSize (100);
    EXPECT_EQ (out->write (message, 0, 100).taken, 100);

    sound.removePort (port.handle);
    const auto r = out->write (message, 10, 100);
    EXPECT_TRUE (r.failed);
    EXPECT_EQ (r.taken, 10);
    EXPECT_EQ (out->pendingBytes(), -1);
    EXPECT_TRUE (out->write (message, 0, 100).failed);
}

// The device is held by another program, or by the kernel's bridge for a
// program that holds the port subscribed: refused at once, with the reason.
TEST (RawMidiOutput, ADeviceHeldBySomeoneElseIsNotOpened)
{
    FakeSoundDevice sound;

    {
        SCOPED_TRACE ("held by another program");
        const auto port = sound.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", dinRate, bufferBytes);
        sound.setRawBusy (port.handle, true);
        int error = 0;
        EXPECT_EQ (openOutput (port, &error), nullptr);
        EXPECT_EQ (error, -EBUSY);
        sound.removePort (port.handle);
    }
    {
        SCOPED_TRACE ("held by the bridge for a subscription");
        const auto port = sound.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", dinRate, bufferBytes);
        snd_seq_t* seq = nullptr;
        ASSERT_EQ (snd_seq_open (&seq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK), 0);
        const auto own = snd_seq_create_simple_port (seq, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                     SND_SEQ_PORT_TYPE_APPLICATION);
        ASSERT_EQ (snd_seq_connect_to (seq, own, port.client, port.port), 0);

        int error = 0;
        EXPECT_EQ (openOutput (port, &error), nullptr);
        EXPECT_EQ (error, -EBUSY);

        snd_seq_close (seq);
        EXPECT_NE (openOutput (port, &error), nullptr);
    }
}

// Closing with bytes still in the buffer: a cable that moves is waited for
// until the last byte has left; one that has stopped is given a second
// without progress, and then what is left is dropped (the kernel's own
// close would wait ten seconds for it).
struct CloseCase
{
    const char* name;
    bool cableStops;
};

static void PrintTo (const CloseCase& c, std::ostream* os) { *os << c.name; }

class RawMidiOutputClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P (RawMidiOutputClose, WaitsWhileTheBytesLeaveAndNoLonger)
{
    FakeSoundDevice sound;
    const auto port = sound.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", dinRate, bufferBytes);
    auto out = openOutput (port, nullptr);
    ASSERT_NE (out, nullptr);

    const auto message = sysExOfSize (3125);   // a second of cable
    ASSERT_EQ (out->write (message, 0, 100).taken, message.getRawDataSize());

    if (GetParam().cableStops)
        sound.setCableStopped (port.handle, true);

    const auto start = now();
    out.reset();
    const auto took = now() - start;
    const auto sent = sound.getSent (port.handle);
    const auto counts = sound.getCounts (port.handle);

    EXPECT_EQ (counts.rawOpen, 0);
    EXPECT_EQ (counts.bytesPending, 0u);

    if (GetParam().cableStops)
    {
        EXPECT_LT (sent.size(), (size_t) message.getRawDataSize());
        EXPECT_GE (took, 990.0);
        EXPECT_LE (took, 1000.0 + 5000.0);
    }
    else
    {
        ASSERT_EQ (sent.size(), (size_t) message.getRawDataSize());
        EXPECT_GE (start + took, sent.back().timeMs);
    }
}

INSTANTIATE_TEST_SUITE_P (Cables, RawMidiOutputClose, ::testing::Values (
    CloseCase { "Running", false },
    CloseCase { "Stopped", true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
