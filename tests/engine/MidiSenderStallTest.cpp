// An output that stalls once in the middle of a transfer, through the
// connector and a firmware handler: a stall the time-out leaves room for is
// absorbed with every byte delivered and the pace kept; a longer one fails
// the update instead of finishing it with messages missing. Real time: the
// sender's lead-ins, end pauses and the stall itself are waited out.

#include "engine/JUCEInterface.h"
#include "engine/handlers/DunmereFirmwareHandler.h"
#include "engine/handlers/SolvaneFirmwareHandler.h"

#include "engine/handlers/TransferRun.h"
#include "support/StallingPort.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    Bytes hexBytes (const char* hex)
    {
        juce::MemoryBlock b;
        b.loadFromHexString (hex);
        return { b.begin(), b.end() };
    }

    void append (Bytes& to, const Bytes& more)
    {
        to.insert (to.end(), more.begin(), more.end());
    }

    /** One model's release and what it puts on the wire. */
    struct Release
    {
        juce::String port;
        FirmwareDevice device;
        Bytes file;
        Bytes wire;                   // every byte the port must receive, in order
        size_t stallAt;               // the message whose hand-over stalls
        juce::String failureLine;     // the handler's line when that send fails
    };

    /** 1205 bytes, 900 of them with the top bit set: 1205 + 3 * 900 = 3905
        control changes, 3.0 s at 1302 a second; the time-out allows 7 s from
        the start of the sender thread, 3 s more than the stream and the end
        pause take. The stall comes after 1000 of them. */
    Release solvane()
    {
        Release r { "Orvik Solvane", makeDevice ("Solvane", { "Orvik Solvane" }), Bytes (1205), {}, 2 + 1000,
                    "ERROR: sending bootstrap message timed out" };

        for (size_t i = 0; i < r.file.size(); ++i)
            r.file[i] = (juce::uint8) (i % 4 == 0 || i >= 1200 ? (i & 0x7f) : (0x80 | (i & 0x7f)));

        r.wire = hexBytes ("B0 76 7F B0 75 00 B0 75 00 B0 75 1C B0 75 00 B0 75 00 B0 75 00 B0 76 7E");
        append (r.wire, hexBytes ("B0 63 07 B0 62 75 B0 06 2B B0 26 22 B0 62 7F B0 06 7F"));

        for (auto b : r.file)
        {
            if (b >= 0x80)
                append (r.wire, hexBytes (SolvaneFirmwareHandler::dataPrefix));

            append (r.wire, { 0xb0, 0x26, (juce::uint8) (b & 0x7f) });
        }

        return r;
    }

    /** One System Exclusive message of 15,000 bytes: 59 pieces of 256 bytes
        (the last of 152), 3.9 s at 15 a second; the time-out allows 8 s, 3.1 s
        more than the pieces and the end pause take. The stall comes after 10
        pieces. */
    Release dunmere()
    {
        Release r { "Orvik Dunmere Updater", makeDevice ("Dunmere", { "Dunmere" }), { 0xf0 }, {}, 10,
                    "ERROR: sending sysEx timed out" };

        for (size_t i = 0; i < 14998; ++i)
            r.file.push_back ((juce::uint8) ((i * 5 + 1) & 0x7f));

        r.file.push_back (0xf7);
        r.wire = r.file;
        return r;
    }

    struct Outcome
    {
        TransferOutcome run;
        std::vector<StallingPort::Piece> pieces;
        Bytes wire;
    };

    /** The handler sends the release to a port that stalls once; its own
        waits for the instrument are skipped. */
    template <typename Handler>
    Outcome sendThroughStall (const Release& release, int stallMs)
    {
        StallingPort port (release.port, (int) release.stallAt, stallMs);
        DeviceConnector connector (std::make_unique<JUCEInterface>());
        connector.pimpl->scanPorts();

        Handler handler (&connector);
        FakeSleep sleep;
        TempFolder folder;

        const auto file = folder.get().getChildFile ("fw.syx");
        EXPECT_TRUE (file.replaceWithData (release.file.data(), release.file.size()));

        handler.prepare (release.device, release.port);
        auto run = runTransfer (handler, folder.get(), makeVersion ({ "fw.syx" }));
        return { std::move (run), port.getPieces(), port.getRawBytes() };
    }

    /** No message goes before its own due time on the sender's schedule:
        its time stamp (as the whole-millisecond target the sender rounds it
        to), and after the stall that target moved back by the stall.

        The move is read off the port, not off a quiet machine: the sender
        reads its clock for the message after the stalled one only once the
        stalled hand-over has returned, and it moves that message (and every
        one after it) back by at least the time from its target to then. A
        delay of the machine's own making before any message may be caught
        up, which only brings messages nearer their due times, never before.
        A burst that makes up the stall, or a schedule left where it was,
        hands the messages after the stall over sooner than this. */
    void expectNoMessageBeforeItsDueTime (const std::vector<StallingPort::Piece>& pieces, size_t stalled, int stallMs)
    {
        const auto resumed = stalled + 1;
        ASSERT_LT (resumed, pieces.size());
        ASSERT_GT (pieces[stalled].returnedMs, 0u) << "the port never stalled";

        const auto target = [&] (size_t j) { return std::nearbyint (pieces[j].stampMs); };

        // The stall did hold the sender: the hand-over took the stall's length.
        EXPECT_GE ((double) pieces[stalled].returnedMs - pieces[stalled].handedMs, stallMs - 1.0);

        const auto moved = (double) pieces[stalled].returnedMs - target (resumed);
        size_t tooSoon = 0, firstTooSoon = 0;
        double worstMs = 0.0;

        for (size_t j = 0; j < pieces.size(); ++j)
        {
            const auto due = target (j) + (j >= resumed ? moved : 0.0);
            const auto early = due - pieces[j].handedMs;

            if (early > 0.001)
            {
                if (tooSoon++ == 0)
                    firstTooSoon = j;

                worstMs = std::max (worstMs, early);
            }
        }

        EXPECT_EQ (tooSoon, 0u) << "first at message " << firstTooSoon << ", up to " << worstMs << " ms early";
    }
}

//==============================================================================
enum class Model { solvane, dunmere };

struct StallCase
{
    const char* name;
    Model model;
    int stallMs;
    bool delivered;
};

static void PrintTo (const StallCase& c, std::ostream* os) { *os << c.name; }

class MidiSenderStall : public ::testing::TestWithParam<StallCase> {};

TEST_P (MidiSenderStall, NeverLosesAMessage)
{
    const auto& c = GetParam();
    const auto release = c.model == Model::solvane ? solvane() : dunmere();
    const auto out = c.model == Model::solvane ? sendThroughStall<SolvaneFirmwareHandler> (release, c.stallMs)
                                               : sendThroughStall<DunmereFirmwareHandler> (release, c.stallMs);
    const auto& lines = out.run.lines;

    if (c.delivered)
    {
        EXPECT_EQ (out.run.records.back(), finishedRecord);
        EXPECT_TRUE (out.wire == release.wire) << out.wire.size() << " of " << release.wire.size() << " bytes";
        expectNoMessageBeforeItsDueTime (out.pieces, release.stallAt, c.stallMs);

        // A line names the stall (a loaded machine may hold the sender up
        // long enough for one of its own); nothing else is said.
        EXPECT_GE (out.run.stalls.size(), 1u);
        EXPECT_TRUE (lines.empty()) << lines.front();
        return;
    }

    // The time-out ends the send with the rest unsent: the update fails.
    EXPECT_EQ (out.run.records.back(), errorRecord (3));
    EXPECT_EQ (std::count (out.run.records.begin(), out.run.records.end(), finishedRecord), 0);
    EXPECT_EQ (lines, (std::vector<juce::String> { "TIMED OUT", release.failureLine }));

    // What went out before the time-out went whole and in order; a System
    // Exclusive message left open is then ended by one F7.
    auto sent = out.wire;

    if (c.model == Model::dunmere)
    {
        ASSERT_FALSE (sent.empty());
        EXPECT_EQ (sent.back(), 0xf7);
        sent.pop_back();
    }

    ASSERT_LT (sent.size(), release.wire.size());
    EXPECT_TRUE (std::equal (sent.begin(), sent.end(), release.wire.begin()));
}

// Every send's time-out leaves about 3 s beyond its schedule, so a 1 s stall
// ends in time with every message sent, with 2 s to spare for a loaded
// machine. 4.6 s overruns it by more than a second whatever the machine
// does (a slower machine only ends later): the time-out comes while
// messages are still due. (Skipping what had fallen behind, the sender once finished such
// a send in time, reporting success with most of it missing.)
INSTANTIATE_TEST_SUITE_P (Stalls, MidiSenderStall, ::testing::Values (
    StallCase { "Solvane300ms",          Model::solvane, 300,  true },
    StallCase { "Solvane1s",             Model::solvane, 1000, true },
    StallCase { "SolvanePastTheTimeOut", Model::solvane, 4600, false },
    StallCase { "Dunmere300ms",          Model::dunmere, 300,  true },
    StallCase { "Dunmere1s",             Model::dunmere, 1000, true },
    StallCase { "DunmerePastTheTimeOut", Model::dunmere, 4600, false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
