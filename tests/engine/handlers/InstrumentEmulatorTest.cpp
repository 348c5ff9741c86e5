// The emulator stands at the far end of every handler test that goes through
// the MIDI layer, so a fault of its own would pass a broken transfer or fail
// a correct one.

#include "engine/DeviceConnector.h"
#include "engine/JUCEInterface.h"

#include "support/InstrumentEmulator.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    /** Firmware of 8-bit data, unframed: the connector adds F0 and F7. */
    Bytes eightBitData (size_t size)
    {
        Bytes b (size);

        for (size_t i = 0; i < size; ++i)
            b[i] = (juce::uint8) ((i * 7 + 3) & 0xff);

        b.front() = 0x10;
        b.back() = 0x20;
        return b;
    }

    Bytes framed (const Bytes& data)
    {
        Bytes b (data.size() + 2);
        b.front() = 0xf0;
        std::copy (data.begin(), data.end(), b.begin() + 1);
        b.back() = 0xf7;
        return b;
    }
}

// The sender cuts a framed block into 256-byte pieces. With 8-bit data a
// piece in the middle may end in F7 or begin with F0; only the framing (the
// last piece of a block, the one after it beginning a new message) ends one.
TEST (InstrumentEmulator, EightBitSysExEndsOnlyWhereTheFramingSays)
{
    // 768 bytes framed: the first piece ends in F7, the third begins with F0
    // and ends the message with a piece that is full.
    auto first = eightBitData (766);
    first[254] = 0xf7;
    first[510] = 0x00;
    first[511] = 0xf0;

    // Exactly one full piece ending in F7, with nothing after it.
    const auto second = eightBitData (254);

    InstrumentEmulator instrument ("Orvik Dunmere Updater", InstrumentEmulator::Protocol::systemExclusive);
    DeviceConnector connector { std::make_unique<JUCEInterface>() };
    connector.pimpl->scanPorts();
    const auto info = connector.getDevice (instrument.getName());

    for (const auto& data : { first, second })
    {
        juce::MemoryBlock block (data.data(), data.size());
        ASSERT_TRUE (connector.sendSysExData (info, &block, 0));
    }

    const auto pieces = instrument.getPieces();
    ASSERT_EQ (pieces.size(), 4u);
    EXPECT_EQ (pieces[0].bytes.back(), 0xf7);
    EXPECT_EQ (pieces[2].bytes.front(), 0xf0);

    EXPECT_TRUE (instrument.getViolations().empty()) << instrument.getViolations().front();

    const auto t = instrument.getTransfers();
    ASSERT_EQ (t.size(), 2u);
    EXPECT_EQ (t[0].bytes, framed (first));
    EXPECT_EQ (t[0].messages, 3);
    EXPECT_EQ (t[1].bytes, framed (second));
    EXPECT_EQ (t[1].messages, 1);
}
