// An output whose far end drops what it cannot hold and cannot tell what it
// holds: the bytes handed over count as held until the cable could have
// carried them, so that a send never ends while its last bytes may still
// be in a driver's buffer. Real time: each case waits out a fifth of a
// second of cable.

#include "engine/midi/CableRateOutput.h"

#include <gtest/gtest.h>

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
