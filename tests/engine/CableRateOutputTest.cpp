// An output whose far end drops what it cannot hold and cannot tell what it
// holds. Where the kernel's report on the far end's buffer can be read, a
// hand-over waits for room and what the buffer holds is what the output
// says it holds; where it cannot, the bytes handed over count as held until
// the cable could have carried them. Either way a send never ends while
// its last bytes may still be in a driver's buffer. Real time: a case waits
// out a fifth of a second of cable at most.

#include "engine/midi/CableRateOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    constexpr int rate = 3125;

    /** Takes every message whole at once and holds what the test says. */
    class TakesEverything : public MidiOutputPort
    {
    public:
        explicit TakesEverything (int& heldToSay) : held (heldToSay) {}

        juce::MidiDeviceInfo getDeviceInfo() const override  { return { "Far end", "far-end" }; }

        HandOver write (const juce::MidiMessage& message, int, int) override
        {
            return { message.getRawDataSize(), held < 0 };
        }

        int pendingBytes() override  { return held; }

    private:
        int& held;
    };

    juce::MidiMessage sysExOfSize (int size)
    {
        std::vector<juce::uint8> b ((size_t) size, 0x11);
        b.front() = 0xf0;
        b.back() = 0xf7;
        return juce::MidiMessage (b.data(), size);
    }

    double now()  { return juce::Time::getMillisecondCounterHiRes(); }
}

TEST (CableRateOutput, CountsWhatTheCableCannotYetHaveCarriedAsHeld)
{
    int innerHolds = 0;
    CableRateOutput out (std::make_unique<TakesEverything> (innerHolds), rate);
    EXPECT_EQ (out.cableBytesPerSecond(), rate);
    EXPECT_EQ (out.pendingBytes(), 0);

    // 625 bytes are a fifth of a second of cable, whether handed over whole
    // or from the middle of a message on.
    const auto message = sysExOfSize (825);
    const auto handingOverAt = now();
    ASSERT_EQ (out.write (message, 200, 100).taken, 825);

    auto pending = out.pendingBytes();
    EXPECT_GT (pending, 0);
    EXPECT_LE (pending, 625);

    while (pending > 0 && now() - handingOverAt < 200.0 + 5000.0)
    {
        const auto before = pending;
        juce::Thread::sleep (5);
        pending = out.pendingBytes();
        EXPECT_LE (pending, before);
    }

    EXPECT_EQ (pending, 0);
    EXPECT_GE (now() - handingOverAt, 200.0);
}

// What the far end says of itself still counts: more held than the cable
// accounts for, or a failed output.
TEST (CableRateOutput, SaysWhatTheOutputItWrapsSaysWhenThatIsMoreOrAFailure)
{
    int innerHolds = 0;
    CableRateOutput out (std::make_unique<TakesEverything> (innerHolds), rate);
    ASSERT_EQ (out.write (sysExOfSize (10), 0, 100).taken, 10);

    innerHolds = 4000;
    EXPECT_EQ (out.pendingBytes(), 4000);

    innerHolds = -1;
    EXPECT_EQ (out.pendingBytes(), -1);
    EXPECT_TRUE (out.write (sysExOfSize (10), 0, 100).failed);
}

// The far end's buffer as the kernel reports it: a hand-over waits until
// there is room for the rest of the message (a cable that has stopped
// shows as an output that takes nothing), and what it holds is the report's.
TEST (CableRateOutput, WithTheKernelsReportWaitsForRoomAndSaysWhatTheBufferHolds)
{
    int innerHolds = 0;
    std::atomic<int> room { 100 };
    CableRateOutput out (std::make_unique<TakesEverything> (innerHolds), rate, [&]
    {
        return std::optional<DriverBufferReport::Buffer> ({ 4096, room.load() });
    });

    EXPECT_TRUE (out.seesTheBuffer());
    EXPECT_EQ (out.pendingBytes(), 4096 - 100);

    // 256 bytes do not fit in 100: nothing is handed over, however long it waits.
    const auto message = sysExOfSize (256);
    const auto start = now();
    auto r = out.write (message, 0, 300);
    EXPECT_FALSE (r.failed);
    EXPECT_EQ (r.taken, 0);
    EXPECT_GE (now() - start, 300.0);

    // Room comes while it waits: the message goes.
    std::thread drain ([&] { juce::Thread::sleep (100); room = 1000; });
    r = out.write (message, 0, 5000);
    drain.join();
    EXPECT_EQ (r.taken, 256);

    juce::Thread::sleep (20);
    EXPECT_EQ (out.pendingBytes(), 4096 - 1000);

    // The rest of a message needs room for the rest only.
    room = 50;
    juce::Thread::sleep (20);
    EXPECT_EQ (out.write (message, 206, 100).taken, 256);
}

// No report to read: the cable's rate stands in for it.
TEST (CableRateOutput, WithoutAReportCountsByTheCablesRate)
{
    int innerHolds = 0;
    CableRateOutput out (std::make_unique<TakesEverything> (innerHolds), rate,
                         [] { return std::optional<DriverBufferReport::Buffer>(); });

    EXPECT_FALSE (out.seesTheBuffer());
    ASSERT_EQ (out.write (sysExOfSize (625), 0, 100).taken, 625);
    EXPECT_GT (out.pendingBytes(), 0);
}
