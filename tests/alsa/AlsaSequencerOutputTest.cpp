// The app's sequencer output, through alsa-lib and the stand-in for the
// kernel's device: what reaches an instrument's wire for each kind of piece
// the sender hands over, and what happens when the instrument goes.

#include "SequencerTestSupport.h"

#include "engine/midi/MidiSystem.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

using namespace SequencerTestSupport;

namespace
{
    struct PieceCase
    {
        const char* name;
        Bytes piece;
        uint64_t events;   // sequencer events that reach the port
        Bytes wire {};     // when not the piece itself: the kernel's bridge
                           // writes control changes with running status
    };

    Bytes sysExStartOf256()
    {
        Bytes b { 0xf0 };

        for (int i = 1; i < 256; ++i)
            b.push_back ((juce::uint8) (i & 0x7f));

        return b;
    }

    const PieceCase pieceCases[] = {
        { "StartOnly",       { 0xf0, 0x7d, 0x01, 0x02, 0x03 },      1 },
        { "DataOnly",        { 0x04, 0x05, 0x06 },                  1 },
        { "EndOnly",         { 0x07, 0x08, 0xf7 },                  1 },
        { "LoneEnd",         { 0xf7 },                              1 },
        { "WholeMessage",    { 0xf0, 0x7d, 0x09, 0x0a, 0xf7 },      1 },
        { "OneByte",         { 0x0b },                              1 },
        { "Piece256",        sysExStartOf256(),                     1 },
        { "ControlChange",   { 0xb0, 0x26, 0x05 },                  1 },
        // The Solvane's announce: eight control changes in one message.
        { "EightControls",   { 0xb0, 0x76, 0x7f, 0xb0, 0x75, 0x00, 0xb0, 0x75, 0x00, 0xb0, 0x75, 0x1c,
                               0xb0, 0x75, 0x00, 0xb0, 0x75, 0x00, 0xb0, 0x75, 0x00, 0xb0, 0x76, 0x7e }, 8,
                             { 0xb0, 0x76, 0x7f, 0x75, 0x00, 0x75, 0x00, 0x75, 0x1c,
                               0x75, 0x00, 0x75, 0x00, 0x75, 0x00, 0x76, 0x7e } },
        { "CutControl",      { 0xb0, 0x26 },                        1 },
        { "ControlThenStart", { 0xb0, 0x26, 0x05, 0xf0, 0x01 },     2 },
    };

    class SequencerOutput : public ::testing::Test
    {
    protected:
        FakeSoundDevice fake;
    };

    class SequencerPieces : public SequencerOutput,
                            public ::testing::WithParamInterface<PieceCase> {};
}

TEST_P (SequencerPieces, ReachTheWireByteForByteAsOneEventEachMessage)
{
    const auto& c = GetParam();
    const auto port = fake.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", 0);
    auto output = openOnTheSequencer (port);
    ASSERT_NE (output, nullptr);

    const juce::MidiMessage message (c.piece.data(), (int) c.piece.size(), 0.0);
    const auto r = output->write (message, 0, 1000);

    EXPECT_FALSE (r.failed);
    EXPECT_EQ (r.taken, (int) c.piece.size());
    const auto& wire = c.wire.empty() ? c.piece : c.wire;
    EXPECT_EQ (waitForWire (fake, port.handle, wire.size()), wire);
    EXPECT_EQ (fake.getCounts (port.handle).eventsReceived, c.events);
    EXPECT_EQ (fake.getCounts (port.handle).bytesDropped, 0u);
}

INSTANTIATE_TEST_SUITE_P (Table, SequencerPieces, ::testing::ValuesIn (pieceCases),
                          [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

TEST_F (SequencerOutput, PiecesOfAFramedBlockArriveInOrderAndTheRestOfAMessageFromAnOffset)
{
    // 600 bytes framed, in pieces of 256 as the sender cuts them: the very
    // pattern that reaches no wire through an encoder reset after each piece.
    Bytes block { 0xf0 };

    for (int i = 0; i < 598; ++i)
        block.push_back ((juce::uint8) ((i * 7) & 0x7f));

    block.push_back (0xf7);

    const auto port = fake.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", 0);
    auto output = openOnTheSequencer (port);
    ASSERT_NE (output, nullptr);

    for (size_t at = 0; at < block.size(); at += 256)
    {
        const auto n = std::min<size_t> (256, block.size() - at);
        EXPECT_EQ (output->write (juce::MidiMessage (block.data() + at, (int) n, 0.0), 0, 1000).taken, (int) n);
    }

    // A hand-over asked to go on from the middle of a message sends the rest.
    const Bytes whole { 0xf0, 0x11, 0x22, 0x33, 0xf7 };
    EXPECT_EQ (output->write (juce::MidiMessage (whole.data(), (int) whole.size(), 0.0), 2, 1000).taken, 5);

    auto expected = block;
    expected.insert (expected.end(), whole.begin() + 2, whole.end());
    EXPECT_EQ (waitForWire (fake, port.handle, expected.size()), expected);
}

TEST_F (SequencerOutput, AnInstrumentThatGoesFailsTheHandOverNeverASilentSuccess)
{
    struct Case { const char* name; uint64_t removeAfterEvents; size_t failingWrite; };

    // Unplugged before the first piece, and while its third piece arrives.
    for (const auto& c : { Case { "now", 0, 0 }, Case { "atThirdEvent", 3, 2 } })
    {
        SCOPED_TRACE (c.name);
        const auto port = fake.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", 0);
        auto output = openOnTheSequencer (port);
        ASSERT_NE (output, nullptr);

        if (c.removeAfterEvents == 0)
            fake.removePort (port.handle);
        else
            fake.removePortAfterEvents (port.handle, c.removeAfterEvents);

        const Bytes piece { 0xf0, 0x01, 0x02 };
        const juce::MidiMessage message (piece.data(), (int) piece.size(), 0.0);

        for (size_t i = 0; i < c.failingWrite; ++i)
            EXPECT_FALSE (output->write (message, 0, 1000).failed) << "write " << i;

        EXPECT_TRUE (output->write (message, 0, 1000).failed);
        EXPECT_EQ (output->pendingBytes(), -1);
        EXPECT_TRUE (output->write (message, 0, 1000).failed) << "a failed output must stay failed";
    }
}

TEST_F (SequencerOutput, OpeningWhatIsNoOutputGivesNothing)
{
    const auto port = fake.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", 0);
    const auto busy = fake.addPort ("Orvik Aurelin", "Orvik Aurelin MIDI 1", 0);
    fake.setRawBusy (busy.handle, true);

    ASSERT_NE (MidiSystem::openOutput (identifierOf (port)), nullptr);

    // What the console gets: alsa-lib's reason, in one line.
    {
        std::ostringstream said;
        auto* previous = std::cout.rdbuf (said.rdbuf());
        const auto output = MidiSystem::openOutput ("200-0");
        std::cout.rdbuf (previous);

        EXPECT_EQ (output, nullptr);
        EXPECT_EQ (said.str(), "ERROR: cannot open the MIDI port 200-0: " + std::string (snd_strerror (-ENXIO)) + "\n");
    }

    for (const auto* identifier : { "200-0",            // no such client
                                    "0-1",              // the announce port: takes no writes
                                    "",
                                    "abc", "16", "16-", "-0", "16-0-1", "1000-0", "16-x" })
        EXPECT_EQ (MidiSystem::openOutput (identifier), nullptr) << "\"" << identifier << "\"";

    // A port whose device another program holds cannot be subscribed to.
    EXPECT_EQ (MidiSystem::openOutput (identifierOf (busy)), nullptr);
}

TEST_F (SequencerOutput, ClosingAnOutputTakesItsPortAndSubscriptionAway)
{
    const auto port = fake.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", 0);

    const auto ownPorts = [this]
    {
        int n = 0;

        for (const auto& e : fake.list())
            n += (juce::String (e.clientName) == "Orvik Firmware Updater" && e.port >= 0) ? 1 : 0;

        return n;
    };

    {
        auto first = openOnTheSequencer (port);
        auto second = openOnTheSequencer (port);
        ASSERT_NE (second, nullptr);
        EXPECT_EQ (ownPorts(), 2);
        EXPECT_EQ (fake.getCounts (port.handle).subscribers, 2);
    }

    EXPECT_EQ (ownPorts(), 0);
    EXPECT_EQ (fake.getCounts (port.handle).subscribers, 0);
}
