#include "engine/MidiSender.h"

#include "engine/CancelListener.h"
#include "engine/MidiTestSupport.h"
#include "engine/SenderClock.h"
#include "support/MidiRecorder.h"
#include "support/StallingPort.h"
#include "support/VirtualSenderClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#if defined (__GLIBC__)
 #include <pthread.h>
#endif

//==============================================================================
// The pace arithmetic, checked against worked numbers without sitting
// through the sends.
struct PaceCase
{
    const char* name;
    int32_t size;
    int chunkSize;
    float bitRate;
    int cableBytesPerSecond;
    int32_t bytesPerSecond, messagesPerSecond, messageCount;
    double spacingMs, lastDueMs;
};

static void PrintTo (const PaceCase& c, std::ostream* os) { *os << c.name; }

class MidiSenderPace : public ::testing::TestWithParam<PaceCase> {};

TEST_P (MidiSenderPace, MatchesWorkedNumbers)
{
    const auto& c = GetParam();
    const auto pace = MidiSender::paceFor (c.size, c.chunkSize, c.bitRate, c.cableBytesPerSecond);

    EXPECT_EQ (pace.bytesPerSecond, c.bytesPerSecond);
    EXPECT_EQ (pace.messagesPerSecond, c.messagesPerSecond);
    EXPECT_EQ (pace.messageCount, c.messageCount);
    EXPECT_TRUE (pace.canSend());
    EXPECT_NEAR (pace.spacingMs, c.spacingMs, 0.005);
    EXPECT_NEAR ((pace.messageCount - 1) * pace.spacingMs, c.lastDueMs, 0.5);
    EXPECT_LE (pace.messagesPerSecond * c.chunkSize, c.cableBytesPerSecond > 0 ? c.cableBytesPerSecond : 3906);
}

// A 5-pin DIN cable carries 10 bits a byte at 31250 bit/s: 3125 bytes a
// second, less than the 3906 that 8 bits a byte would give.
INSTANTIATE_TEST_SUITE_P (WorkedNumbers, MidiSenderPace, ::testing::Values (
    //        name          size     chunk  bit/s     cable  B/s   msg/s  count  spacing   last due
    PaceCase { "SysEx100k", 100000,  256,   31250.0f, 0,     3906, 15,   391,   66.667,   26000.0 },
    PaceCase { "CC30k",     30000,   3,     31250.0f, 0,     3906, 1302, 10000, 0.768,    7680.0 },
    PaceCase { "Exact512",  512,     256,   31250.0f, 0,     3906, 15,   2,     66.667,   66.667 },
    PaceCase { "Short511",  511,     256,   31250.0f, 0,     3906, 15,   2,     66.667,   66.667 },
    PaceCase { "One24",     24,      24,    31250.0f, 0,     3906, 162,  1,     6.173,    0.0 },
    PaceCase { "One18",     18,      18,    31250.0f, 0,     3906, 217,  1,     4.608,    0.0 },
    PaceCase { "Slow1000",  30,      3,     1000.0f,  0,     125,  41,   10,    24.390,   219.5 },
    PaceCase { "SysExDin",  100000,  256,   31250.0f, 3125,  3125, 12,   391,   83.333,   32500.0 },
    PaceCase { "CCDin",     30000,   3,     31250.0f, 3125,  3125, 1041, 10000, 0.961,    9605.2 },
    PaceCase { "FastCable", 512,     256,   31250.0f, 10000, 3906, 15,   2,     66.667,   66.667 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (MidiSenderPace, RefusesWhatCannotBeSent)
{
    EXPECT_FALSE (MidiSender::paceFor (0, 256, 31250.0f).canSend());      // empty block
    EXPECT_FALSE (MidiSender::paceFor (300, 4000, 31250.0f).canSend());   // message larger than a second's bytes
    EXPECT_EQ (MidiSender::paceFor (300, 4000, 31250.0f).messagesPerSecond, 0);
    EXPECT_FALSE (MidiSender::paceFor (10, 0, 31250.0f).canSend());       // no message size
    EXPECT_FALSE (MidiSender::paceFor (10, -3, 31250.0f).canSend());
}

//==============================================================================
// Real sends to a virtual port: what is handed to the port, what arrives,
// and what the listener hears.
struct SendCase
{
    const char* name;
    CaseBlock block;
    int chunkSize;
    float bitRate;
    std::vector<int> pieces;
    double spacingMs;
    int messagesArriving;
};

static juce::MemoryBlock sysexOfSize (int size)
{
    juce::MemoryBlock b ((size_t) size);
    auto* d = static_cast<juce::uint8*> (b.getData());

    for (int i = 0; i < size; ++i)
        d[i] = (juce::uint8) (i % 0x7f);

    d[0] = 0xf0;
    d[size - 1] = 0xf7;
    return b;
}

static juce::MemoryBlock noteOns (int n)
{
    juce::MemoryBlock b;

    for (int i = 0; i < n; ++i)
        b.append (hexBlock ("90 63 07").getData(), 3);

    return b;
}

static void PrintTo (const SendCase& c, std::ostream* os) { *os << c.name; }

class MidiSenderSend : public ::testing::TestWithParam<SendCase> {};

TEST_P (MidiSenderSend, DeliversEveryPieceOnSchedule)
{
    const auto& c = GetParam();
    MidiRecorder recorder;
    SentMessages sent;
    juce::String senderThread;
    recorder.getPort().setSendObserver ([&] (const juce::MidiMessage& m)
    {
        if (auto* t = juce::Thread::getCurrentThread())
            senderThread = t->getThreadName();

        sent.add (m);
    });

    auto block = c.block.toBlock();
    RecordingListener listener;
    MidiSender sender (recorder.getDeviceInfo(), &block, c.chunkSize, c.bitRate, &listener);

    ASSERT_TRUE (sender.send());

    EXPECT_EQ (sent.getSizes(), c.pieces);
    EXPECT_EQ (senderThread, "Sysex Sender");

    const auto stamps = sent.getStamps();
    for (size_t i = 1; i < stamps.size(); ++i)
        EXPECT_NEAR (stamps[i] - stamps[i - 1], c.spacingMs, 1e-6) << "between pieces " << i - 1 << " and " << i;

    ASSERT_TRUE (recorder.waitForMessages (c.messagesArriving, 10000));
    EXPECT_EQ (recorder.getAllBytes(), c.block.bytes);
    EXPECT_EQ (bytesOf (block), c.block.bytes) << "the caller's block is not changed";

    const auto total = (int32_t) c.pieces.size();
    std::vector<SenderProgress> expected { { true, 0, total, 0 } };
    for (int32_t i = 1; i <= total; ++i)
        expected.push_back ({ true, i, total, 0 });
    expected.push_back ({});

    EXPECT_EQ (listener.getValues(), expected);
}

INSTANTIATE_TEST_SUITE_P (Blocks, MidiSenderSend, ::testing::Values (
    SendCase { "Sysex511", sysexOfSize (511), 256, 31250.0f, { 256, 255 }, 1000.0 / 15, 1 },
    SendCase { "Sysex512", sysexOfSize (512), 256, 31250.0f, { 256, 256 }, 1000.0 / 15, 1 },
    SendCase { "NoteOnsAt1000", noteOns (10), 3, 1000.0f, std::vector<int> (10, 3), 1000.0 / 41, 10 },
    SendCase { "OneWholeMessage", sysexOfSize (24), 24, 31250.0f, { 24 }, 0.0, 1 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// Sends that fail at once: no thread, no pause.
struct RefusedCase
{
    const char* name;
    bool withPort;
    int blockSize;
    int chunkSize;
    const char* line;
    std::vector<SenderProgress> reports;
};

static void PrintTo (const RefusedCase& c, std::ostream* os) { *os << c.name; }

class MidiSenderRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P (MidiSenderRefused, FailsAtOnce)
{
    const auto& c = GetParam();
    MidiRecorder recorder;
    juce::MemoryBlock block ((size_t) c.blockSize, true);
    RecordingListener listener;

    const auto device = c.withPort ? recorder.getDeviceInfo() : juce::MidiDeviceInfo();
    VirtualSenderClock clock;
    MidiSender sender (device, &block, c.chunkSize, 31250.0f, &listener);

    ::testing::internal::CaptureStdout();
    const auto result = sender.send();
    const auto out = ::testing::internal::GetCapturedStdout();

    EXPECT_FALSE (result);
    EXPECT_EQ (out, std::string (c.line));
    EXPECT_EQ (listener.getValues(), c.reports);
    EXPECT_EQ (clock.now.load(), VirtualSenderClock::start) << "no lead-in is paid";
    EXPECT_EQ (recorder.getNumMessages(), 0);
}

INSTANTIATE_TEST_SUITE_P (Cases, MidiSenderRefused, ::testing::Values (
    RefusedCase { "EmptyBlock", true, 0, 256, "", {} },
    RefusedCase { "ChunkAboveBytesPerSecond", true, 300, 4000, "", {} },
    RefusedCase { "ZeroChunkSize", true, 0, 0, "", {} },
    RefusedCase { "EmptyIdentifier", false, 10, 256, "ERROR: lost connection with the device\n", { { false, 0, 1, 1 } } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (MidiSender, VanishedPortIsALostConnection)
{
    auto recorder = std::make_unique<MidiRecorder>();
    const auto device = recorder->getDeviceInfo();
    recorder.reset();

    juce::MemoryBlock block = noteOns (2);
    RecordingListener listener;
    MidiSender sender (device, &block, 3, 31250.0f, &listener);

    ::testing::internal::CaptureStdout();
    EXPECT_FALSE (sender.send());
    EXPECT_EQ (::testing::internal::GetCapturedStdout(), "ERROR: lost connection with the device\n");
    EXPECT_EQ (listener.getValues(), (std::vector<SenderProgress> { { false, 0, 1, 1 } }));
}

TEST (MidiSender, PortUnpluggedMidSendFailsTheSend)
{
    // A firmware whose instrument went away part-way has not been sent: the
    // send fails as a lost connection instead of reporting success.
    auto recorder = std::make_unique<MidiRecorder>();
    juce::MemoryBlock block = noteOns (200);   // 200 messages at 15 a second
    RecordingListener listener;
    MidiSender sender (recorder->getDeviceInfo(), &block, 3, 360.0f, &listener);

    std::thread unplug ([&]
    {
        EXPECT_TRUE (recorder->waitForMessages (3, 10000));
        recorder.reset();
    });

    ::testing::internal::CaptureStdout();
    const auto sent = sender.send();
    unplug.join();
    const auto out = ::testing::internal::GetCapturedStdout();

    EXPECT_FALSE (sent);
    EXPECT_NE (out.find ("ERROR: lost connection with the device\n"), std::string::npos);
    const auto values = listener.getValues();
    ASSERT_FALSE (values.empty());
    EXPECT_NE (std::find (values.begin(), values.end(),
                          SenderProgress { false, 0, 1, SenderProgress::errorPortFailed }), values.end());
}

TEST (MidiSender, WorksWithoutListener)
{
    MidiRecorder recorder;
    auto block = noteOns (2);
    MidiSender sender (recorder.getDeviceInfo(), &block, 3, 31250.0f, nullptr);

    EXPECT_TRUE (sender.send());
    EXPECT_TRUE (recorder.waitForMessages (2, 10000));
}

//==============================================================================
TEST (MidiSenderCancel, BeforeSendStopsBeforeTheFirstMessage)
{
    MidiRecorder recorder;
    SentMessages sent;
    recorder.getPort().setSendObserver ([&] (const juce::MidiMessage& m) { sent.add (m); });

    auto block = noteOns (5);
    RecordingListener listener;
    MidiSender sender (recorder.getDeviceInfo(), &block, 3, 31250.0f, &listener);

    CancelListeners::broadcastCancel (true);
    const auto result = sender.send();
    CancelListeners::broadcastCancel (false);

    EXPECT_TRUE (result);
    EXPECT_TRUE (sent.getSizes().empty());
    EXPECT_EQ (listener.getValues(), (std::vector<SenderProgress> { { true, 0, 5, 0 }, {} }));
}

TEST (MidiSenderCancel, CreatedAfterABroadcastStartsClear)
{
    CancelListeners::broadcastCancel (true);

    MidiRecorder recorder;
    auto block = noteOns (1);
    MidiSender sender (recorder.getDeviceInfo(), &block, 3, 31250.0f, nullptr);
    const auto result = sender.send();
    CancelListeners::broadcastCancel (false);

    EXPECT_TRUE (result);
    EXPECT_TRUE (recorder.waitForMessages (1, 10000));
}

TEST (MidiSenderCancel, DuringSendNothingAfterTheCurrentMessage)
{
    MidiRecorder recorder;
    SentMessages sent;
    // The cancel comes while the third message is being handed over.
    recorder.getPort().setSendObserver ([&] (const juce::MidiMessage& m)
    {
        sent.add (m);

        if (sent.getSizes().size() == 3)
            CancelListeners::broadcastCancel (true);
    });

    auto block = noteOns (20);
    RecordingListener listener;
    MidiSender sender (recorder.getDeviceInfo(), &block, 3, 1000.0f, &listener);

    const auto result = sender.send();
    CancelListeners::broadcastCancel (false);

    EXPECT_TRUE (result);
    EXPECT_EQ (sent.getSizes().size(), 3u);
    EXPECT_TRUE (recorder.waitForMessages (3, 10000));
    juce::Thread::sleep (50);
    EXPECT_EQ (recorder.getNumMessages(), 3);

    const auto values = listener.getValues();
    ASSERT_FALSE (values.empty());
    EXPECT_EQ (values.back(), SenderProgress{});
    EXPECT_EQ (values[values.size() - 2], (SenderProgress { true, 3, 20, 0 }));
}

//==============================================================================
// A send cut short inside a System Exclusive message ends it with one F7
// and sends nothing more: a receiver left inside the message would take the
// next transfer's F0, and all that follows, for more of this one.
enum class Cut { cancelBeforeSend, cancel, timeOut };

struct CutCase
{
    const char* name;
    CaseBlock block;
    Cut cut;
    size_t cutAfter;              // 256-byte pieces handed over when the cut comes
    bool closed;                  // a lone F7 follows them
    std::vector<size_t> arriving; // sizes of the whole messages a MIDI receiver takes from them
};

static void PrintTo (const CutCase& c, std::ostream* os) { *os << c.name; }

static juce::MemoryBlock twoWholeMessages()
{
    auto b = sysexOfSize (256);
    const auto one = b;   // appending a block to itself would read it after its move
    b.append (one.getData(), one.getSize());
    return b;
}

/** Data bytes may be 8-bit: an F7 among them is not where the message ends
    for such a receiver. */
static juce::MemoryBlock sysexWithF7InTheData()
{
    auto b = sysexOfSize (1024);
    b[100] = (char) 0xf7;
    return b;
}

class MidiSenderCut : public ::testing::TestWithParam<CutCase> {};

TEST_P (MidiSenderCut, EndsAnOpenSysExWithOneF7AndNothingMore)
{
    const auto& c = GetParam();
    MidiRecorder recorder;
    RecordingListener listener;

    struct Handed
    {
        std::vector<juce::uint8> bytes;
        double stampMs;
        juce::uint32 atMs;
    };

    juce::CriticalSection lock;
    std::vector<Handed> handed;

    // The cut comes while the chosen piece is being handed over: a cancel
    // from the Cancel button, or an output that holds the sender up until
    // it has given up.
    recorder.getPort().setSendObserver ([&] (const juce::MidiMessage& m)
    {
        size_t count;

        {
            const juce::ScopedLock sl (lock);
            handed.push_back ({ { m.getRawData(), m.getRawData() + m.getRawDataSize() }, m.getTimeStamp(),
                                SenderClock::system().getMillisecondCounter() });
            count = handed.size();
        }

        if (count == c.cutAfter && c.cut == Cut::cancel)
            CancelListeners::broadcastCancel (true);

        if (count == c.cutAfter && c.cut == Cut::timeOut)
            for (int i = 0; i < 20000 && ! juce::Thread::currentThreadShouldExit(); ++i)
                juce::Thread::sleep (1);
    });

    auto block = c.block.toBlock();
    MidiSender sender (recorder.getDeviceInfo(), &block, 256, 31250.0f, &listener);

    if (c.cut == Cut::cancelBeforeSend)
        CancelListeners::broadcastCancel (true);

    ::testing::internal::CaptureStdout();
    const auto result = sender.send();
    ::testing::internal::GetCapturedStdout();
    CancelListeners::broadcastCancel (false);

    EXPECT_EQ (result, c.cut != Cut::timeOut);

    // send() has joined the sender thread: what was handed over is final.
    const auto& all = c.block.bytes;
    std::vector<std::vector<juce::uint8>> expected;

    for (size_t k = 0; k < c.cutAfter; ++k)
        expected.emplace_back (all.begin() + (long) (k * 256), all.begin() + (long) std::min (all.size(), (k + 1) * 256));

    if (c.closed)
        expected.push_back ({ 0xf7 });

    std::vector<std::vector<juce::uint8>> got;
    for (auto& h : handed)
        got.push_back (h.bytes);

    EXPECT_EQ (got, expected);

    // The F7 takes the slot of the first piece left out, and never goes
    // before it.
    if (c.closed && handed.size() >= 2)
    {
        const auto& f7 = handed.back();
        EXPECT_NEAR (f7.stampMs - handed[handed.size() - 2].stampMs, 1000.0 / 15, 1e-6);
        EXPECT_GE (SenderClock::difference (f7.atMs, (juce::uint32) (juce::uint64) std::nearbyint (f7.stampMs)), 0);
    }

    // It is no message of the send's own count.
    for (auto& p : listener.getValues())
        EXPECT_LE (p.sent, (int32_t) c.cutAfter);

    // A MIDI receiver takes what arrived as whole messages, the cut one ended.
    EXPECT_TRUE (recorder.waitForMessages ((int) c.arriving.size(), 2000));
    std::vector<juce::uint8> stream;
    for (auto& piece : expected)
        stream.insert (stream.end(), piece.begin(), piece.end());

    const auto messages = recorder.getMessages();
    ASSERT_EQ (messages.size(), c.arriving.size());

    for (size_t k = 0, offset = 0; k < messages.size(); offset += c.arriving[k++])
    {
        ASSERT_LE (offset + c.arriving[k], stream.size());
        EXPECT_EQ (messages[k].bytes, std::vector<juce::uint8> (stream.begin() + (long) offset,
                                                                stream.begin() + (long) (offset + c.arriving[k])));
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, MidiSenderCut, ::testing::Values (
    //         name                        block                    cut                     after  F7     arriving
    CutCase { "CancelBetweenPieces",       sysexOfSize (1024),      Cut::cancel,            2,     true,  { 513 } },
    CutCase { "CancelAfterTheFirstPiece",  sysexOfSize (1024),      Cut::cancel,            1,     true,  { 257 } },
    CutCase { "TimeOutBetweenPieces",      sysexOfSize (1024),      Cut::timeOut,           2,     true,  { 513 } },
    CutCase { "CancelAtTheLastPiece",      sysexOfSize (1024),      Cut::cancel,            4,     false, { 1024 } },
    CutCase { "CancelBeforeTheFirstPiece", sysexOfSize (1024),      Cut::cancelBeforeSend,  0,     false, {} },
    CutCase { "CancelAfterAWholeMessage",  twoWholeMessages(),      Cut::cancel,            1,     false, { 256 } },
    CutCase { "CancelAfterAnF7InTheData",  sysexWithF7InTheData(),  Cut::cancel,            1,     true,  { 101 } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST (MidiSenderStall, TimesOutThenReportsIdleAboutASecondLater)
{
    MidiRecorder recorder;
    juce::WaitableEvent released;
    RecordingListener listener;

    // The port stalls on the first message (as a driver with a full buffer
    // would) until the sender has given up on it.
    recorder.getPort().setSendObserver ([&] (const juce::MidiMessage&) { released.wait (20000); });
    listener.onReport = [&] (SenderProgress p) { if (p.error == 2) released.signal(); };

    auto block = sysexOfSize (24);
    MidiSender sender (recorder.getDeviceInfo(), &block, 24, 31250.0f, &listener);

    ::testing::internal::CaptureStdout();
    const auto result = sender.send();
    const auto out = ::testing::internal::GetCapturedStdout();

    EXPECT_FALSE (result);
    EXPECT_EQ (out, "TIMED OUT\n");

    // The message never left before the time-out, so it is never counted;
    // taken after it, it does not undo the error either.
    const auto reports = listener.getReports();
    ASSERT_EQ (reports.size(), 3u);
    EXPECT_EQ (reports[0].progress, (SenderProgress { true, 0, 1, 0 }));
    EXPECT_EQ (reports[1].progress, (SenderProgress { false, 0, 1, 2 }));
    EXPECT_EQ (reports[2].progress, SenderProgress{});

    // The time-out judges how long the port took nothing, from the moment
    // it was given the message; the idle report follows the sender
    // thread's end pause.
    EXPECT_GE (reports[1].atMs - reports[0].atMs, (double) MidiSender::stallTimeOutMs);
    EXPECT_GE (reports[2].atMs - reports[1].atMs, 900.0);
}

//==============================================================================
struct LateCase
{
    const char* name;
    juce::uint32 outputHoldMs;   // the output keeps the sender this long handing over message 10
    juce::uint32 wakeLateMs;     // the sender wakes this late for message 10
    bool movesBack;              // else the messages that fell due go at once
    const char* line;
};

static void PrintTo (const LateCase& c, std::ostream* os) { *os << c.name; }

class MidiSenderLate : public ::testing::TestWithParam<LateCase> {};

TEST_P (MidiSenderLate, SendsEveryMessageAndMovesTheScheduleOnlyForAStall)
{
    const auto& c = GetParam();
    constexpr size_t count = 30, held = 10;

    // 166 messages a second: each has a whole millisecond of its own.
    const auto pace = MidiSender::paceFor (3 * (int32_t) count, 3, 4000.0f);
    VirtualSenderClock clock;
    const auto t0 = clock.now.load() + 1000;   // the first message follows the lead-in
    const auto target = [&] (size_t k) { return t0 + (juce::uint32) std::nearbyint ((double) k * pace.spacingMs); };
    clock.lateFor = c.wakeLateMs > 0 ? target (held) : 0;
    clock.lateByMs = c.wakeLateMs;

    MidiRecorder recorder;
    std::vector<juce::uint32> handed;   // on the sender thread only, until send() returns
    recorder.getPort().setSendObserver ([&] (const juce::MidiMessage&)
    {
        handed.push_back (clock.now.load());

        if (handed.size() == held + 1)
            clock.advance (c.outputHoldMs);
    });

    auto block = noteOns ((int) count);
    RecordingListener listener;
    MidiSender sender (recorder.getDeviceInfo(), &block, 3, 4000.0f, &listener);

    ::testing::internal::CaptureStdout();
    const auto result = sender.send();
    const auto out = ::testing::internal::GetCapturedStdout();

    EXPECT_TRUE (result);
    EXPECT_EQ (out, std::string (c.line));
    EXPECT_TRUE (recorder.waitForMessages ((int) count, 10000));
    EXPECT_EQ (recorder.getAllBytes(), bytesOf (block));

    std::vector<SenderProgress> expectedReports { { true, 0, (int32_t) count, 0 } };
    for (int32_t i = 1; i <= (int32_t) count; ++i)
        expectedReports.push_back ({ true, i, (int32_t) count, 0 });
    expectedReports.push_back ({});
    EXPECT_EQ (listener.getValues(), expectedReports);

    // Until message 10 each goes at its time; the sender carries on at resume.
    const auto resume = target (held) + c.wakeLateMs + c.outputHoldMs;
    const auto movedBy = resume - target (held + 1);
    std::vector<juce::uint32> expected;

    for (size_t k = 0; k < count; ++k)
        expected.push_back (k < held   ? target (k)
                          : k == held  ? target (k) + c.wakeLateMs
                          : c.movesBack ? target (k) + movedBy
                                        : std::max (target (k), resume));

    EXPECT_EQ (handed, expected);
}

// The line names the message that found the sender late, and by how much.
INSTANTIATE_TEST_SUITE_P (Cases, MidiSenderLate, ::testing::Values (
    LateCase { "OutputStall300ms",      300, 0,   true,  "WARNING: MIDI send stalled for 294 ms at message 12 of 30; "
                                                         "the rest of the send moves back by as much\n" },
    LateCase { "OutputStall50ms",       50,  0,   true,  "" },
    LateCase { "OutputHeldBriefly",     15,  0,   false, "" },
    LateCase { "SenderWokeLate150ms",   0,   150, false, "" },
    LateCase { "SenderWokeLate300ms",   0,   300, true,  "WARNING: MIDI send stalled for 294 ms at message 12 of 30; "
                                                         "the rest of the send moves back by as much\n" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
namespace
{
    /** The system clock with its counter moved on by a fixed amount, put in
        place for the senders made while it lives. */
    class ShiftedClock : public SenderClock
    {
    public:
        explicit ShiftedClock (juce::uint32 shiftMs) : shift (shiftMs), previous (SenderClock::setCurrent (this)) {}
        ~ShiftedClock() override { SenderClock::setCurrent (previous); }

        juce::uint32 getMillisecondCounter() override { return system().getMillisecondCounter() + shift; }
        void sleepUntil (juce::uint32 target) override { system().sleepUntil (target - shift); }

        const juce::uint32 shift;

    private:
        SenderClock* const previous;
    };
}

struct WrapCase
{
    const char* name;
    int messages;
    int chunkSize;
    float bitRate;
    int wrapAfterFirstMs;   // when the counter wraps, from the first message's time stamp
};

static void PrintTo (const WrapCase& c, std::ostream* os) { *os << c.name; }

class MidiSenderWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P (MidiSenderWrap, KeepsThePaceAcrossTheCounterWrap)
{
    const auto& c = GetParam();
    StallingPort port ("Recorder", -1, 0);
    // Control changes, or one System Exclusive message.
    juce::MemoryBlock block ((size_t) (c.messages * c.chunkSize));
    auto* d = static_cast<juce::uint8*> (block.getData());

    for (size_t i = 0; i < block.getSize(); ++i)
        d[i] = (juce::uint8) (c.chunkSize == 3 ? (i % 3 == 0 ? 0xb0 : i % 0x7f) : i % 0x7f);

    if (c.chunkSize > 3)
    {
        d[0] = 0xf0;
        d[block.getSize() - 1] = 0xf7;
    }

    // The first message is stamped once the one-second lead-in is over.
    const auto firstStamp = SenderClock::system().getMillisecondCounter() + 1000u;
    ShiftedClock clock ((juce::uint32) -c.wrapAfterFirstMs - firstStamp);

    MidiSender sender (port.getDeviceInfo(), &block, c.chunkSize, c.bitRate, nullptr);

    ::testing::internal::CaptureStdout();
    const auto result = sender.send();
    const auto out = ::testing::internal::GetCapturedStdout();

    EXPECT_TRUE (result);
    EXPECT_EQ (port.getRawBytes(), bytesOf (block));

    // The wrap is no stall. A loaded machine may hold the sender up for a
    // line of its own, but for no time near the 49.7 days that a comparison
    // across the wrap would see.
    juce::StringArray lines;
    lines.addLines (juce::String (out));
    lines.removeEmptyStrings();

    for (auto& line : lines)
    {
        EXPECT_TRUE (line.startsWith ("WARNING: MIDI send stalled for ")) << line;
        EXPECT_LT (line.fromFirstOccurrenceOf ("stalled for ", false, false).getLargeIntValue(), 10000) << line;
    }

    // Not one message ahead of its whole-millisecond target, taken back to
    // the system clock (the send ending in time shows that none waited for a
    // counter value that had already passed).
    const auto pieces = port.getPieces();
    ASSERT_EQ (pieces.size(), (size_t) c.messages);

    for (size_t i = 0; i < pieces.size(); ++i)
    {
        const auto target = (juce::uint32) (juce::uint64) std::nearbyint (pieces[i].stampMs) - clock.shift;
        const auto handed = (juce::uint32) (juce::uint64) pieces[i].handedMs;
        ASSERT_GE (SenderClock::difference (handed, target), 0) << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, MidiSenderWrap, ::testing::Values (
    //        name                  messages  chunk  bit/s     wrap after the first
    WrapCase { "ControlChanges",    1302,     3,     31250.0f, 500 },
    WrapCase { "SysExPieces",       30,       256,   31250.0f, 1000 },
    WrapCase { "JustBeforeFirst",   200,      3,     31250.0f, -3 },
    WrapCase { "JustAfterFirst",    200,      3,     31250.0f, 3 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
#if defined (__GLIBC__)
TEST (MidiSender, AThreadThatCannotStartFailsTheSend)
{
    MidiRecorder recorder;
    auto block = noteOns (5);
    RecordingListener listener;
    MidiSender sender (recorder.getDeviceInfo(), &block, 3, 31250.0f, &listener);

    // Threads created from here on ask for a stack larger than the address
    // space, so creating one fails, as it does when a system runs out.
    pthread_attr_t previous, huge;
    ASSERT_EQ (pthread_getattr_default_np (&previous), 0);
    ASSERT_EQ (pthread_attr_init (&huge), 0);
    ASSERT_EQ (pthread_attr_setstacksize (&huge, (size_t) 1 << 47), 0);
    ASSERT_EQ (pthread_setattr_default_np (&huge), 0);

    ::testing::internal::CaptureStdout();
    const auto result = sender.send();
    const auto out = ::testing::internal::GetCapturedStdout();

    pthread_setattr_default_np (&previous);
    pthread_attr_destroy (&huge);
    pthread_attr_destroy (&previous);

    EXPECT_FALSE (result);
    EXPECT_EQ (out, "ERROR: the MIDI sender thread could not be started\n");
    EXPECT_EQ (listener.getValues(), (std::vector<SenderProgress> { { true, 0, 5, 0 }, {} }));
    juce::Thread::sleep (50);
    EXPECT_EQ (recorder.getNumMessages(), 0);
}
#endif
