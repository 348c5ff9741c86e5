// An instrument's output buffer and cable behind the sequencer's bridge: the
// drain at the cable's rate, the overrun when a burst does not fit, a
// stopped cable, a port unplugged partway.

#include "FakeSoundDevice.h"
#include "SeqClient.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace
{
    constexpr unsigned int dinRate = 3125;
    constexpr double dinFrameMs = 1000.0 / dinRate;

    double nowMs()
    {
        timespec ts {};
        clock_gettime (CLOCK_MONOTONIC, &ts);
        return (double) ts.tv_sec * 1000.0 + (double) ts.tv_nsec / 1.0e6;
    }

    /** Waits until nothing is left in the port's buffer, or a generous minute. */
    void waitUntilDrained (const FakeSoundDevice& fake, int handle)
    {
        auto deadline = nowMs() + 60000.0;

        while (fake.getCounts (handle).bytesPending > 0 && nowMs() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

TEST (FakeSndCable, ABurstBiggerThanTheBufferOverrunsAndTheSendsStillSucceed)
{
    FakeSoundDevice fake;
    auto port = fake.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", dinRate, 4096);
    SeqClient app ("sender");
    ASSERT_EQ (0, snd_seq_connect_to (app.get(), app.port, port.client, port.port));

    constexpr size_t messages = 40, messageBytes = 1000;   // 12.8 s of cable
    auto start = nowMs();

    for (size_t i = 0; i < messages; ++i)
        ASSERT_GT (app.sendSysEx (sysEx (messageBytes - 2, (unsigned char) i)), 0) << i;

    auto elapsedMs = nowMs() - start;
    auto counts = fake.getCounts (port.handle);

    EXPECT_EQ (messages * messageBytes, counts.bytesReceived);
    EXPECT_GE (counts.overruns, 1u);
    auto kept = counts.bytesReceived - counts.bytesDropped;
    // No more than the buffer, and what the cable took while the burst lasted.
    EXPECT_LE (kept, 4096.0 + elapsedMs / dinFrameMs + 1.0);
    EXPECT_EQ (kept, counts.bytesPending + counts.bytesSent);

    // What has left so far left one frame after the other, never faster.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    auto sent = fake.getSent (port.handle);
    ASSERT_GT (sent.size(), 1u);

    for (size_t i = 1; i < sent.size(); ++i)
        ASSERT_GE (sent[i].timeMs - sent[i - 1].timeMs, dinFrameMs - 1.0e-6) << i;
}

TEST (FakeSndCable, SendsPacedBelowTheRateLoseNothing)
{
    FakeSoundDevice fake;
    auto port = fake.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", dinRate, 4096);
    SeqClient app ("sender");
    ASSERT_EQ (0, snd_seq_connect_to (app.get(), app.port, port.client, port.port));

    // 250 bytes every 100 ms: 2500 bytes a second, 6000 in all, more than the buffer holds.
    std::vector<unsigned char> all;
    std::vector<double> writtenAtMs;

    for (unsigned char i = 0; i < 24; ++i)
    {
        auto message = sysEx (248, i);
        writtenAtMs.push_back (nowMs());
        ASSERT_GT (app.sendSysEx (message), 0);
        all.insert (all.end(), message.begin(), message.end());
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    waitUntilDrained (fake, port.handle);
    auto counts = fake.getCounts (port.handle);
    EXPECT_EQ (0u, counts.overruns);
    EXPECT_EQ (0u, counts.bytesDropped);

    auto sent = fake.getSent (port.handle);
    EXPECT_EQ (all, fake.getSentBytes (port.handle));

    // A byte leaves no earlier than one frame after its message was written.
    for (size_t m = 0; m < writtenAtMs.size() && m * 250 < sent.size(); ++m)
        EXPECT_GE (sent[m * 250].timeMs, writtenAtMs[m] + dinFrameMs - 1.0e-6) << m;
}

TEST (FakeSndCable, AStoppedCableHoldsItsBytesUntilItRunsAgain)
{
    FakeSoundDevice fake;
    auto port = fake.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", dinRate, 4096);
    SeqClient app ("sender");
    ASSERT_EQ (0, snd_seq_connect_to (app.get(), app.port, port.client, port.port));

    fake.setCableStopped (port.handle, true);
    auto message = sysEx (98);
    ASSERT_GT (app.sendSysEx (message), 0);
    std::this_thread::sleep_for (std::chrono::milliseconds (100));   // 312 frames' time
    EXPECT_EQ (0u, fake.getCounts (port.handle).bytesSent);
    EXPECT_EQ (100u, fake.getCounts (port.handle).bytesPending);

    auto resumedMs = nowMs();
    fake.setCableStopped (port.handle, false);
    waitUntilDrained (fake, port.handle);
    auto sent = fake.getSent (port.handle);
    ASSERT_EQ (100u, sent.size());
    EXPECT_GE (sent.front().timeMs, resumedMs);
    EXPECT_EQ (message, fake.getSentBytes (port.handle));
}

TEST (FakeSndCable, APortUnpluggedPartwayTakesNothingMore)
{
    struct Case
    {
        const char* what;
        uint64_t afterEvents, afterBytes;
        size_t bytesOnCable;
    };

    const Case cases[] {
        { "after its 50th byte, inside the second message", 0, 50, 50 },
        { "after its 2nd event", 2, 0, 80 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeSoundDevice fake;
        auto port = fake.addPort ("Orvik Kestrin-8", "Orvik Kestrin-8 MIDI 1", 0);
        SeqClient app ("sender");
        ASSERT_EQ (0, snd_seq_connect_to (app.get(), app.port, port.client, port.port));

        if (c.afterEvents > 0)
            fake.removePortAfterEvents (port.handle, c.afterEvents);
        else
            fake.removePortAfterBytes (port.handle, c.afterBytes);

        ASSERT_GT (app.sendSysEx (sysEx (38)), 0);
        app.sendSysEx (sysEx (38));   // the unplug happens during this one
        EXPECT_EQ (c.bytesOnCable, fake.getSent (port.handle).size());
        EXPECT_EQ (1, fake.getCounts (port.handle).removed);

        EXPECT_EQ (-ENOENT, app.sendSysEx (sysEx (38), port.client));
        fake.removePort (port.handle);
    }
}
