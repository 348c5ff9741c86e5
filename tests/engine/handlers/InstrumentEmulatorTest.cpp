// The emulator stands at the far end of every handler test that goes through
// the MIDI layer, so a fault of its own would pass a broken transfer or fail
// a correct one.

#include "engine/DeviceConnector.h"
#include "engine/JUCEInterface.h"
#include "engine/midi/MidiSystem.h"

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

//==============================================================================
// Pieces handed to the port one by one, as a sender would hand them.
namespace
{
    using SysExData = InstrumentEmulator::SysExData;

    struct Message
    {
        Bytes bytes;
        bool complete;
        int pieces;
    };

    struct CutCase
    {
        const char* name;
        SysExData data;
        std::vector<Bytes> pieces;
        std::vector<Message> transfers;
        std::vector<juce::String> violations;
    };

    void PrintTo (const CutCase& c, std::ostream* os) { *os << c.name; }

    /** F0 and 255 seven-bit data bytes: one full piece that leaves its message open. */
    Bytes openingPiece()
    {
        Bytes b { 0xf0 };

        for (int i = 0; i < 255; ++i)
            b.push_back ((juce::uint8) (i & 0x7f));

        return b;
    }

    Bytes operator+ (Bytes a, const Bytes& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }
}

class InstrumentEmulatorCut : public ::testing::TestWithParam<CutCase> {};

TEST_P (InstrumentEmulatorCut, EndsAMessageWhereAReceiverWould)
{
    const auto& c = GetParam();
    InstrumentEmulator instrument ("Orvik Kestrin-8", InstrumentEmulator::Protocol::systemExclusive, c.data);

    std::unique_ptr<MidiOutputPort> output;
    for (const auto& d : MidiSystem::getAvailableOutputs())
        if (d.name == instrument.getName())
            output = MidiSystem::openOutput (d.identifier);

    ASSERT_NE (output, nullptr);

    for (const auto& piece : c.pieces)
        ASSERT_TRUE (output->writeWhole (juce::MidiMessage (piece.data(), (int) piece.size(), 0.0), 1000));

    const auto t = instrument.getTransfers();
    ASSERT_EQ (t.size(), c.transfers.size());

    for (size_t i = 0; i < t.size(); ++i)
    {
        EXPECT_EQ (t[i].bytes, c.transfers[i].bytes) << "message " << i;
        EXPECT_EQ (t[i].complete, c.transfers[i].complete) << "message " << i;
        EXPECT_EQ (t[i].messages, c.transfers[i].pieces) << "message " << i;
    }

    EXPECT_EQ (instrument.getViolations(), c.violations);
}

INSTANTIATE_TEST_SUITE_P (Cases, InstrumentEmulatorCut, ::testing::Values (
    // A transfer cut between two pieces: the next one's F0 ends it and
    // begins a message of its own.
    CutCase { "F0CutsTheOpenMessage", SysExData::sevenBit,
              { openingPiece(), { 0xf0, 0x01, 0x02, 0xf7 } },
              { { openingPiece(), false, 1 }, { { 0xf0, 0x01, 0x02, 0xf7 }, true, 1 } },
              { "System Exclusive message cut short after 256 bytes by f0" } },
    // Any status byte cuts it; what it begins is not part of the next one.
    CutCase { "NoteOnCutsItInsideAPiece", SysExData::sevenBit,
              { { 0xf0, 0x01, 0x02, 0x90, 0x40, 0x7f, 0xf0, 0x03, 0xf7 } },
              { { { 0xf0, 0x01, 0x02 }, false, 1 }, { { 0xf0, 0x03, 0xf7 }, true, 1 } },
              { "System Exclusive message cut short after 3 bytes by 90", "bytes outside a System Exclusive message" } },
    CutCase { "RealTimeBytesLeaveItOpen", SysExData::sevenBit,
              { { 0xf0, 0x01, 0xf8, 0x02 }, { 0xfe, 0x03, 0xf7 } },
              { { { 0xf0, 0x01, 0x02, 0x03, 0xf7 }, true, 2 } },
              {} },
    CutCase { "AnOpenMessageIsNotListed", SysExData::sevenBit,
              { openingPiece() },
              {},
              {} },
    // A cut transfer ended by a lone F7, then the next one: two messages,
    // read alike both ways.
    CutCase { "LoneF7EndsACutTransferSevenBit", SysExData::sevenBit,
              { openingPiece(), { 0xf7 }, { 0xf0, 0x05, 0xf7 } },
              { { openingPiece() + Bytes { 0xf7 }, true, 2 }, { { 0xf0, 0x05, 0xf7 }, true, 1 } },
              {} },
    CutCase { "LoneF7EndsACutTransferEightBit", SysExData::eightBit,
              { openingPiece(), { 0xf7 }, { 0xf0, 0x05, 0xf7 } },
              { { openingPiece() + Bytes { 0xf7 }, true, 2 }, { { 0xf0, 0x05, 0xf7 }, true, 1 } },
              {} }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
