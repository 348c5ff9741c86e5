// A Kestrin-8 update cancelled in the middle of a boot-load file, then
// started again: the instrument must read the cut transfer as a message that
// has ended, and the next update's files as messages of their own, never
// one long message of both. The sender's lead-ins and end pauses are real;
// the handler's waits for the instrument are not.

#include "engine/JUCEInterface.h"
#include "engine/handlers/Kestrin8FirmwareHandler.h"

#include "engine/handlers/TransferRun.h"
#include "support/InstrumentEmulator.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    /** A file of seven-bit data, unframed: the connector adds F0 and F7. */
    Bytes sevenBitData (size_t size, int seed)
    {
        Bytes b (size);

        for (size_t i = 0; i < size; ++i)
            b[i] = (juce::uint8) ((i * 3 + (size_t) seed) & 0x7f);

        return b;
    }

    Bytes framed (Bytes data)
    {
        data.insert (data.begin(), 0xf0);
        data.push_back (0xf7);
        return data;
    }
}

TEST (CancelledSysExTransfer, EndsBeforeTheNextUpdateBegins)
{
    // 1024 bytes framed: four pieces; the cancel comes with the second.
    const auto boot = sevenBitData (1022, 1);
    const auto firmware = sevenBitData (1500, 2);

    InstrumentEmulator instrument ("Orvik Kestrin-8", InstrumentEmulator::Protocol::systemExclusive,
                                   InstrumentEmulator::SysExData::sevenBit);
    DeviceConnector connector { std::make_unique<JUCEInterface>() };
    connector.pimpl->scanPorts();
    Kestrin8FirmwareHandler handler (&connector);
    FakeSleep sleep;

    TempFolder folder;
    folder.get().getChildFile ("boot.syx").replaceWithData (boot.data(), boot.size());
    folder.get().getChildFile ("fw.syx").replaceWithData (firmware.data(), firmware.size());
    const auto version = makeVersion ({ "boot.syx", "fw.syx" });

    instrument.onPiece = [] (size_t count) { if (count == 2) CancelListeners::broadcastCancel (true); };
    handler.prepare (makeDevice ("Kestrin-8", { "Kestrin" }), "Orvik Kestrin-8");
    const auto cancelled = runTransfer (handler, folder.get(), version);
    instrument.onPiece = nullptr;

    EXPECT_EQ (cancelled.records.back(), idleRecord);

    // The two pieces sent, then the end of their message, and nothing more.
    const auto cut = instrument.getPieces();
    ASSERT_FALSE (cut.empty());
    EXPECT_EQ (cut.size(), 3u);
    EXPECT_EQ (cut.back().bytes, Bytes { 0xf7 });

    const auto framedBoot = framed (boot);
    Bytes cutMessage (framedBoot.begin(), framedBoot.begin() + 512);
    cutMessage.push_back (0xf7);

    // The user confirms again.
    CancelListeners::broadcastCancel (false);
    handler.prepare (makeDevice ("Kestrin-8", { "Kestrin" }), "Orvik Kestrin-8");
    const auto resumed = runTransfer (handler, folder.get(), version);
    EXPECT_EQ (resumed.records.back(), finishedRecord);

    EXPECT_TRUE (instrument.getViolations().empty()) << instrument.getViolations().front();

    const auto t = instrument.getTransfers();
    ASSERT_EQ (t.size(), 4u);
    EXPECT_EQ (t[0].bytes, cutMessage);
    EXPECT_EQ (t[1].bytes, framedBoot);
    EXPECT_EQ (t[2].bytes, framedBoot);
    EXPECT_EQ (t[3].bytes, framed (firmware));

    for (const auto& transfer : t)
        EXPECT_TRUE (transfer.complete);
}
