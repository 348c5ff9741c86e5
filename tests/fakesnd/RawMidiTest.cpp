// An instrument's raw MIDI device through alsa-lib's snd_rawmidi_* calls:
// the same output buffer and cable as its sequencer port.

#include "FakeSoundDevice.h"
#include "SeqClient.h"

#include <alsa/asoundlib.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
    // One byte on a 3125-baud cable takes 1000 / 3125 = 0.32 ms, so 625 bytes need 200 ms to leave
    // it; the timing checks below are built on this.
    constexpr unsigned int dinRate = 3125;
    constexpr double dinFrameMs = 1000.0 / dinRate;

    // A monotonic clock, so that a change of the wall clock during a test cannot shorten or
    // stretch a measured wait.
    double nowMs()
    {
        timespec ts {};
        clock_gettime (CLOCK_MONOTONIC, &ts);
        return (double) ts.tv_sec * 1000.0 + (double) ts.tv_nsec / 1.0e6;
    }

    std::string hwName (const OrvikFakeSndPortAddress& port)
    {
        // The raw MIDI name alsa-lib parses as card, device and subdevice; the subdevice is always
        // 0 here.
        return "hw:" + std::to_string (port.card) + "," + std::to_string (port.device) + ",0";
    }

    /** An output opened as a program opens one; closed on destruction. */
    struct RawOutput
    {
        RawOutput (const OrvikFakeSndPortAddress& port, int mode)
        {
            // The open's return is kept rather than asserted, so that tests can expect failures
            // such as -EBUSY from it.
            result = snd_rawmidi_open (nullptr, &handle, hwName (port).c_str(), mode);
        }

        ~RawOutput()
        {
            // Closes only an output that was opened, which lets a failed open destruct quietly.
            if (handle != nullptr)
                snd_rawmidi_close (handle);
        }

        RawOutput (const RawOutput&) = delete;
        RawOutput& operator= (const RawOutput&) = delete;

        // Returns the events poll() reported on the output's first descriptor, or 0 when poll
        // times out or fails, so callers test single bits such as POLLOUT or POLLERR.
        short pollOut (int timeoutMs) const
        {
            pollfd descriptor {};
            snd_rawmidi_poll_descriptors (handle, &descriptor, 1);
            return poll (&descriptor, 1, timeoutMs) > 0 ? descriptor.revents : 0;
        }

        size_t avail() const
        {
            snd_rawmidi_status_t* status = nullptr;
            snd_rawmidi_status_alloca (&status);
            // A failing status call marks the test failed but still returns whatever the status
            // block holds.
            EXPECT_EQ (0, snd_rawmidi_status (handle, status));
            return snd_rawmidi_status_get_avail (status);
        }

        snd_rawmidi_t* handle = nullptr;
        int result = 0;
    };

    std::vector<unsigned char> bytes (size_t count)
    {
        std::vector<unsigned char> data (count);

        // Masked to seven bits, so every byte is a data byte and none can be read as a status
        // byte; values run 0 to 127 and then wrap.
        for (size_t i = 0; i < count; ++i)
            data[i] = (unsigned char) (i & 0x7F);

        return data;
    }
}

TEST (FakeSndRawMidi, ANonBlockingWriteTakesWhatFitsThenSaysTryAgain)
{
    FakeSoundDevice fake;
    auto port = fake.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", dinRate, 4096);
    RawOutput out (port, SND_RAWMIDI_NONBLOCK);
    ASSERT_EQ (0, out.result);
    EXPECT_EQ (4096u, out.avail());

    fake.setCableStopped (port.handle, true);
    auto data = bytes (6000);
    // The cable is stopped, so nothing drains: the write takes exactly the 4096 bytes the buffer
    // holds and leaves 1904 of the 6000 unwritten.
    EXPECT_EQ (4096, snd_rawmidi_write (out.handle, data.data(), data.size()));
    // A full buffer with a non-blocking handle gives -EAGAIN rather than a partial count of zero.
    EXPECT_EQ (-EAGAIN, snd_rawmidi_write (out.handle, data.data(), data.size()));
    EXPECT_EQ (0u, out.avail());
    EXPECT_EQ (0, out.pollOut (0));

    fake.setCableStopped (port.handle, false);
    // Restarting the cable frees room, which must wake a poll that waits for POLLOUT well within
    // the 5 s allowed.
    EXPECT_NE (0, out.pollOut (5000) & POLLOUT);
    EXPECT_GT (out.avail(), 0u);
    // The 1904 bytes that found no room were refused, not taken and lost.
    EXPECT_EQ (0u, fake.getCounts (port.handle).bytesDropped);
}

TEST (FakeSndRawMidi, ABlockingWriteWaitsForRoomAndDrainWaitsForTheCable)
{
    FakeSoundDevice fake;
    auto port = fake.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", dinRate, 4096);
    RawOutput out (port, 0);
    ASSERT_EQ (0, out.result);

    auto data = bytes (4096 + 625);
    auto start = nowMs();
    // 4721 bytes into a 4096-byte buffer: the blocking write returns only after the last 625 have
    // fit.
    EXPECT_EQ ((ssize_t) data.size(), snd_rawmidi_write (out.handle, data.data(), data.size()));
    // The last 625 bytes found room only once as many had left the cable.
    EXPECT_GE (nowMs() - start, 625 * dinFrameMs - 1.0);

    EXPECT_EQ (0, snd_rawmidi_drain (out.handle));
    auto drainedMs = nowMs();
    auto sent = fake.getSent (port.handle);
    ASSERT_EQ (data.size(), sent.size());
    EXPECT_LE (sent.back().timeMs, drainedMs);
    // All 4721 bytes take 4721 × 0.32 ≈ 1511 ms on the cable; the 1 ms is slack for clock
    // rounding.
    EXPECT_GE (sent.back().timeMs - start, (double) data.size() * dinFrameMs - 1.0);
    EXPECT_EQ (std::vector<uint8_t> (data.begin(), data.end()), fake.getSentBytes (port.handle));
}

TEST (FakeSndRawMidi, OneSubstreamIsSharedWithTheSequencersBridge)
{
    FakeSoundDevice fake;
    auto port = fake.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", dinRate, 4096);

    {
        SCOPED_TRACE ("held by another program");
        // Marks the device as held by some other program, without any open in this process.
        fake.setRawBusy (port.handle, true);
        RawOutput out (port, SND_RAWMIDI_NONBLOCK);
        EXPECT_EQ (-EBUSY, out.result);
        fake.setRawBusy (port.handle, false);
    }
    {
        SCOPED_TRACE ("held by the bridge while a sequencer client writes to the port");
        SeqClient app ("sender");
        ASSERT_EQ (0, snd_seq_connect_to (app.get(), app.port, port.client, port.port));
        RawOutput out (port, SND_RAWMIDI_NONBLOCK);
        EXPECT_EQ (-EBUSY, out.result);
    }
    {
        // The raw output is held here, so a subscription, which needs the bridge to open the same
        // substream, is refused with -EAGAIN.
        SCOPED_TRACE ("open raw: the bridge cannot have it");
        RawOutput out (port, SND_RAWMIDI_NONBLOCK);
        ASSERT_EQ (0, out.result);
        SeqClient app ("sender");
        EXPECT_EQ (-EAGAIN, snd_seq_connect_to (app.get(), app.port, port.client, port.port));
    }
}

TEST (FakeSndRawMidi, AnUnpluggedDeviceFailsItsWrites)
{
    FakeSoundDevice fake;
    auto port = fake.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", dinRate, 4096);
    RawOutput out (port, SND_RAWMIDI_NONBLOCK);
    ASSERT_EQ (0, out.result);

    auto data = bytes (10);
    EXPECT_EQ (10, snd_rawmidi_write (out.handle, data.data(), data.size()));
    fake.removePort (port.handle);

    EXPECT_EQ (-ENODEV, snd_rawmidi_write (out.handle, data.data(), data.size()));
    EXPECT_NE (0, out.pollOut (0) & POLLERR);

    RawOutput again (port, SND_RAWMIDI_NONBLOCK);
    EXPECT_NE (0, again.result);
}

// A writer that waits for room in poll() while another thread reads the
// port's counters: the model is reached from inside a sanitizer's own
// interceptor for the poll on one thread and directly on the other, and
// both drain the same cable. Every byte arrives once and in order; under
// ThreadSanitizer no access to the model may be taken for a race.
TEST (FakeSndRawMidi, AWriterWaitingInPollAndAReaderOfTheCountsShareTheModel)
{
    FakeSoundDevice fake;
    // Four times the rate (0.08 ms a byte) keeps the 3000 bytes to about 240 ms while still
    // draining slowly enough for the buffer to fill.
    auto port = fake.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", dinRate * 4, 4096);
    RawOutput out (port, SND_RAWMIDI_NONBLOCK);
    ASSERT_EQ (0, out.result);

    snd_rawmidi_params_t* params = nullptr;
    snd_rawmidi_params_alloca (&params);
    ASSERT_EQ (0, snd_rawmidi_params_current (out.handle, params));
    // A 64-byte buffer makes the writer hit -EAGAIN and wait in poll() again and again, so the two
    // threads overlap inside the model many times.
    ASSERT_EQ (0, snd_rawmidi_params_set_buffer_size (out.handle, params, 64));
    ASSERT_EQ (0, snd_rawmidi_params (out.handle, params));

    const auto data = bytes (3000);
    std::atomic<bool> written { false };

    std::thread counter ([&]
    {
        // Reads the counters in a tight loop until the writer is done, to overlap as many accesses
        // as possible with the writer's.
        while (! written)
            fake.getCounts (port.handle);
    });

    size_t at = 0;

    while (at < data.size())
    {
        // A non-blocking write may take only part of what is left; the loop advances by what it
        // took.
        const auto n = snd_rawmidi_write (out.handle, data.data() + at, data.size() - at);

        if (n > 0)
            at += (size_t) n;
        else if (n == -EAGAIN)
            out.pollOut (1000);
        else
            break;
    }

    EXPECT_EQ (0, snd_rawmidi_drain (out.handle));
    written = true;
    counter.join();

    // Every byte was accepted once: a byte written twice or skipped would show here or in the
    // cable's bytes.
    EXPECT_EQ (data.size(), at);
    EXPECT_EQ (std::vector<uint8_t> (data.begin(), data.end()), fake.getSentBytes (port.handle));
}

// The kernel's report on the device, which any program may read: the
// buffer's size and free room show while someone (a program, or the bridge
// for a subscription) has the device open, and not otherwise.
TEST (FakeSndRawMidi, TheKernelsReportShowsTheBufferWhileTheDeviceIsOpen)
{
    FakeSoundDevice fake;
    auto port = fake.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", dinRate, 4096);
    const auto path = "/proc/asound/card" + std::to_string (port.card) + "/midi0";

    const auto report = [&]
    {
        std::string text;
        const auto fd = open (path.c_str(), O_RDONLY);

        if (fd < 0)
            return std::string ("(cannot open)");

        // A 16-byte buffer makes the reader take the report in many short reads, so the report
        // must come out whole across them.
        char chunk[16];   // in pieces, as a reader may take it

        for (ssize_t n; (n = read (fd, chunk, sizeof (chunk))) > 0;)
            text.append (chunk, (size_t) n);

        close (fd);
        return text;
    };

    const std::string closed = "Orvik Dunmere\n\nOutput 0\n  Tx bytes     : 0\nInput 0\n  Rx bytes     : 0\n";
    EXPECT_EQ (report(), closed);

    {
        RawOutput out (port, SND_RAWMIDI_NONBLOCK);
        ASSERT_EQ (0, out.result);
        // With the cable stopped the 100 bytes stay in the buffer, so Avail reads 4096 − 100 =
        // 3996 and Tx bytes stays 0.
        fake.setCableStopped (port.handle, true);
        auto data = bytes (100);
        ASSERT_EQ (100, snd_rawmidi_write (out.handle, data.data(), data.size()));

        EXPECT_EQ (report(), "Orvik Dunmere\n\nOutput 0\n  Tx bytes     : 0\n  Owner PID    : " + std::to_string (getpid())
                                 + "\n  Mode         : native\n  Buffer size  : 4096\n  Avail        : 3996\n"
                                   "Input 0\n  Rx bytes     : 0\n");
        // Restarted before the output closes, so the 100 bytes can leave the cable; the last
        // report counts them as Tx bytes.
        fake.setCableStopped (port.handle, false);
    }
    {
        SeqClient app ("sender");
        ASSERT_EQ (0, snd_seq_connect_to (app.get(), app.port, port.client, port.port));
        // The subscription makes the bridge open the device, so the buffer shows, empty, with all
        // 4096 bytes free.
        EXPECT_NE (report().find ("  Avail        : 4096\n"), std::string::npos);
    }

    EXPECT_EQ (report(), "Orvik Dunmere\n\nOutput 0\n  Tx bytes     : 100\nInput 0\n  Rx bytes     : 0\n");
    // No card 9 exists, so the open fails with ENOENT rather than giving an empty report.
    EXPECT_LT (open ("/proc/asound/card9/midi0", O_RDONLY), 0);
    EXPECT_EQ (errno, ENOENT);
}
