// The sender through an output at the end of a cable slower than its pace:
// an output that holds the writer back while its buffer is full, and one
// that drops what does not fit, as the kernel's sequencer bridge does.
// Every byte must arrive, the send must end only once they have left, the
// progress must count what has left, and only a cable that stops taking
// bytes may fail a send. Real time: each case runs a few seconds of cable.

#include "engine/MidiSender.h"

#include "engine/MidiTestSupport.h"
#include "support/CablePort.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
    std::vector<juce::uint8> sysexOfSize (int size)
    {
        std::vector<juce::uint8> b ((size_t) size);

        for (int i = 0; i < size; ++i)
            b[(size_t) i] = (juce::uint8) ((i * 7 + i / 127) % 0x7f);

        b.front() = 0xf0;
        b.back() = 0xf7;
        return b;
    }

    std::vector<juce::uint8> controlChanges (int count)
    {
        std::vector<juce::uint8> b;

        for (int i = 0; i < count; ++i)
            b.insert (b.end(), { 0xb0, 0x26, (juce::uint8) (i % 0x80) });

        return b;
    }

    std::vector<juce::uint8> bytesThatLeft (const std::vector<CablePort::Left>& left)
    {
        std::vector<juce::uint8> bytes;

        for (auto& l : left)
            bytes.push_back (l.byte);

        return bytes;
    }

    double now()  { return juce::Time::getMillisecondCounterHiRes(); }
}

//==============================================================================
struct CableCase
{
    const char* name;
    CablePort::Mode mode;
    int bufferBytes;
    double bytesPerSecond;
    std::vector<juce::uint8> block;   // plain bytes: see CaseBlock
    int chunkSize;
};

static void PrintTo (const CableCase& c, std::ostream* os) { *os << c.name; }

class MidiSenderCable : public ::testing::TestWithParam<CableCase> {};

TEST_P (MidiSenderCable, EveryByteArrivesAndTheSendEndsOnceTheyHaveLeft)
{
    const auto& c = GetParam();
    auto [port, cable] = CablePort::make ({ c.mode, c.bufferBytes, c.bytesPerSecond, -1, false });
    const auto size = (int64_t) c.block.size();

    // Each report may count only messages whose bytes have all left, as far
    // as the output can tell (one that drops cannot: it is paced instead).
    RecordingListener listener;
    std::atomic<int> countedAheadOfTheCable { 0 };
    listener.onReport = [&, state = cable] (SenderProgress p)
    {
        if (c.mode == CablePort::Mode::holding && p.active && std::min ((int64_t) p.sent * c.chunkSize, size) > state->leftCount())
            ++countedAheadOfTheCable;
    };

    juce::MemoryBlock block (c.block.data(), c.block.size());
    MidiSender sender (std::move (port), &block, c.chunkSize, 31250.0f, &listener);

    ::testing::internal::CaptureStdout();
    const auto result = sender.send();
    const auto returnedAt = now();
    ::testing::internal::GetCapturedStdout();

    EXPECT_TRUE (result);
    EXPECT_EQ (cable->overruns(), 0);
    EXPECT_EQ (cable->droppedBytes(), 0);

    const auto left = cable->left();
    EXPECT_TRUE (bytesThatLeft (left) == c.block) << left.size() << " of " << size << " bytes left";
    EXPECT_EQ (countedAheadOfTheCable.load(), 0);

    const auto values = listener.getValues();
    ASSERT_GE (values.size(), 2u);
    const auto total = (int32_t) ((size + c.chunkSize - 1) / c.chunkSize);
    EXPECT_EQ (values[values.size() - 2], (SenderProgress { true, total, total, 0 }));

    // The send ends, and its end pause starts, once the last byte has left
    // (an output that cannot tell what it holds is paced so that it holds
    // no more than a message).
    ASSERT_FALSE (left.empty());

    if (c.mode == CablePort::Mode::holding)
        EXPECT_GE (returnedAt - left.back().atMs, 900.0);
    else
        EXPECT_LE (left.back().atMs, returnedAt);
}

// A 4096-byte buffer would take minutes of send to overflow; a small one
// shows the same within seconds. The slow cable takes more than twice as
// long as the schedule, past what the old fixed time-out allowed (6 s).
INSTANTIATE_TEST_SUITE_P (Cables, MidiSenderCable, ::testing::Values (
    //          name                 mode                       buffer  bytes/s  block                    chunk
    CableCase { "HoldingSysEx",      CablePort::Mode::holding,  512,    3125.0,  sysexOfSize (6144),      256 },
    CableCase { "HoldingCC",         CablePort::Mode::holding,  512,    3125.0,  controlChanges (3000),   3 },
    CableCase { "DroppingSysEx",     CablePort::Mode::dropping, 1024,   3125.0,  sysexOfSize (6144),      256 },
    CableCase { "DroppingCC",        CablePort::Mode::dropping, 1024,   3125.0,  controlChanges (3000),   3 },
    CableCase { "HoldingSlowCable",  CablePort::Mode::holding,  256,    1000.0,  sysexOfSize (10240),     256 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST (MidiSenderCableStall, ACableThatStopsFailsTheSendAfterTheStallTimeOut)
{
    constexpr int64_t stopAfter = 2000;
    auto [port, cable] = CablePort::make ({ CablePort::Mode::holding, 512, 3125.0, stopAfter, false });
    RecordingListener listener;

    const auto bytes = sysexOfSize (6144);
    juce::MemoryBlock block (bytes.data(), bytes.size());
    MidiSender sender (std::move (port), &block, 256, 31250.0f, &listener);

    ::testing::internal::CaptureStdout();
    const auto result = sender.send();
    const auto out = ::testing::internal::GetCapturedStdout();

    EXPECT_FALSE (result);
    EXPECT_TRUE (out.rfind ("TIMED OUT\n", 0) == 0) << out;

    const auto left = cable->left();
    ASSERT_EQ ((int64_t) left.size(), stopAfter);
    EXPECT_TRUE (std::equal (left.begin(), left.end(), block.begin(),
                             [] (const CablePort::Left& l, char b) { return l.byte == (juce::uint8) b; }));

    // The time-out counts from the last byte that left, never from the
    // start of the send: it comes no sooner than the stall time-out after
    // it, and within seconds of it.
    const auto reports = listener.getReports();
    const auto error = std::find_if (reports.begin(), reports.end(),
                                     [] (auto& r) { return r.progress.error == SenderProgress::errorTimedOut; });
    ASSERT_NE (error, reports.end());
    EXPECT_EQ (error->progress, (SenderProgress { false, 0, 1, SenderProgress::errorTimedOut }));
    EXPECT_GE (error->atMs - left.back().atMs, (double) MidiSender::stallTimeOutMs);
    EXPECT_LE (error->atMs - left.back().atMs, (double) MidiSender::stallTimeOutMs + 5000.0);

    // Before it, the progress never counted more than had left.
    for (auto r = reports.begin(); r != error; ++r)
        EXPECT_LE ((int64_t) r->progress.sent * 256, stopAfter);

    EXPECT_EQ (reports.back().progress, SenderProgress{});
}

//==============================================================================
TEST (MidiSenderHandOverBound, AnOutputThatNeverReturnsIsLeftToEndAndTheSendFails)
{
    auto [port, cable] = CablePort::make ({ CablePort::Mode::holding, 4096, 3125.0, -1, true });
    auto listener = std::make_unique<RecordingListener>();
    std::atomic<bool> listenerGone { false };
    std::atomic<int> reportsAfterItWent { 0 };
    listener->onReport = [&] (SenderProgress) { if (listenerGone) ++reportsAfterItWent; };

    const auto bytes = sysexOfSize (1024);
    auto block = std::make_unique<juce::MemoryBlock> (bytes.data(), bytes.size());
    auto sender = std::make_unique<MidiSender> (std::move (port), block.get(), 256, 31250.0f, listener.get());

    ::testing::internal::CaptureStdout();
    const auto start = now();
    const auto result = sender->send();
    const auto took = now() - start;
    const auto out = ::testing::internal::GetCapturedStdout();

    EXPECT_FALSE (result);
    EXPECT_EQ (out, "TIMED OUT\nERROR: the MIDI output has not returned; the send is left to end by itself\n");
    EXPECT_TRUE (cable->waitForStuckWrite (0));

    // The lead-in, the stall time-out and the wait for the thread, with
    // seconds to spare for a loaded machine.
    EXPECT_GE (took, 1000.0 + MidiSender::stallTimeOutMs + MidiSender::abandonAfterMs - 200.0);
    EXPECT_LE (took, 1000.0 + MidiSender::stallTimeOutMs + MidiSender::abandonAfterMs + 5000.0);

    const auto values = listener->getValues();
    ASSERT_FALSE (values.empty());
    EXPECT_EQ (values.back(), (SenderProgress { false, 0, 1, SenderProgress::errorTimedOut }));

    // Everything the caller owns goes; the thread still holds the output.
    sender.reset();
    block.reset();
    listenerGone = true;
    listener.reset();
    EXPECT_FALSE (cable->waitForPortGone (0));

    // Once the output returns, the thread ends by itself and lets it go,
    // having touched nothing of what was destroyed.
    cable->release();
    EXPECT_TRUE (cable->waitForPortGone (10000));
    EXPECT_EQ (reportsAfterItWent.load(), 0);
}
