// Transfers through the MIDI layer to an emulated instrument. The sender's
// one-second lead-in and end pause are real in all of these; the handlers'
// own waits are real only in the tests named RealTime.

#include "catalogue/ArchiveUnpacker.h"
#include "engine/JUCEInterface.h"
#include "engine/handlers/AurelinFirmwareHandler.h"
#include "engine/handlers/DunmereFirmwareHandler.h"
#include "engine/handlers/Kestrin8FirmwareHandler.h"
#include "engine/handlers/SolvaneFirmwareHandler.h"

#include "engine/handlers/TransferRun.h"
#include "support/InstrumentEmulator.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
    using Protocol = InstrumentEmulator::Protocol;
    using Kind = InstrumentEmulator::Transfer::Kind;
    using Bytes = std::vector<juce::uint8>;

    Bytes everyByteValue (size_t size)
    {
        Bytes b (size);

        for (size_t i = 0; i < size; ++i)
            b[i] = (juce::uint8) (i & 0xff);

        return b;
    }

    /** A file that is already one System Exclusive message of 7-bit data. */
    Bytes framedSysEx (size_t dataSize)
    {
        Bytes b { 0xf0 };

        for (size_t i = 0; i < dataSize; ++i)
            b.push_back ((juce::uint8) ((i * 5 + 1) & 0x7f));

        b.push_back (0xf7);
        return b;
    }

    /** The file as it must arrive: framed by the connector where it was not. */
    Bytes asSysEx (Bytes file)
    {
        if (file.empty() || file.front() != 0xf0)
            file.insert (file.begin(), 0xf0);

        if (file.back() != 0xf7)
            file.push_back (0xf7);

        return file;
    }

    /** Writes the file; an empty one too (juce::File::replaceWithData deletes
        the file for no data). */
    void writeFile (const TempFolder& folder, const juce::String& name, const Bytes& bytes)
    {
        const auto file = folder.get().getChildFile (name);
        ASSERT_TRUE (file.create());
        ASSERT_TRUE (bytes.empty() || file.replaceWithData (bytes.data(), bytes.size()));
    }

    /** The time from one arrival to the next, against the time it should
        be: the sender's end pause and lead-in (one second each) plus the
        handler's wait. Those are sleeps, which never end early, so the gap
        is at least that; a loaded machine may make each later, so the upper
        bound leaves seconds. (The number of passes of a wait is checked
        through the records each pass publishes.) */
    void expectGap (double fromMs, double toMs, double expectedSeconds)
    {
        const auto gap = (toMs - fromMs) * 0.001;
        EXPECT_GE (gap, expectedSeconds - 0.005);
        EXPECT_LE (gap, expectedSeconds + 5.0);
    }

    std::vector<StageProgress> operator+ (std::vector<StageProgress> a, const std::vector<StageProgress>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    /** A connector over the process's MIDI outputs, the emulators among them. */
    struct Link
    {
        Link() { connector.pimpl->scanPorts(); }
        ~Link() { CancelListeners::broadcastCancel (false); }

        DeviceConnector connector { std::make_unique<JUCEInterface>() };
    };

    void printFigures (const char* model, const InstrumentEmulator& emulator, size_t fileBytes, double seconds)
    {
        std::cout << "figures: " << model << ": " << fileBytes << " file bytes, " << emulator.getRawBytes().size()
                  << " bytes and " << emulator.getPieces().size() << " messages on the wire, "
                  << juce::String (seconds, 1) << " s wall time" << std::endl;
    }

    FirmwareDevice solvane() { return makeDevice ("Solvane", { "Orvik Solvane" }); }
}

//==============================================================================
TEST (HandlerEndToEnd, SolvaneRealTime)
{
    InstrumentEmulator instrument ("Orvik Solvane", Protocol::controlChange);
    Link link;
    SolvaneFirmwareHandler handler (&link.connector);
    TempFolder folder;
    const auto file = everyByteValue (4096);
    writeFile (folder, "fw.syx", file);
    handler.prepare (solvane(), "Orvik Solvane");

    const auto run = runTransfer (handler, folder.get(), makeVersion ({ "fw.syx" }));

    EXPECT_TRUE (run.lines.empty());
    EXPECT_TRUE (instrument.getViolations().empty()) << instrument.getViolations().front();

    const auto t = instrument.getTransfers();
    ASSERT_EQ (t.size(), 3u);
    EXPECT_EQ (t[0].kind, Kind::announce);
    EXPECT_EQ (t[1].kind, Kind::bootload);
    EXPECT_EQ (t[2].kind, Kind::data);
    EXPECT_EQ (t[2].bytes, file);
    EXPECT_EQ (t[2].messages, 4096 + 3 * 2048);

    expectGap (t[0].lastMs, t[1].firstMs, 2.5);    // end pause, 0.5 s, lead-in
    expectGap (t[1].lastMs, t[2].firstMs, 13.0);   // end pause, 11 s, lead-in

    // 1302 three-byte messages a second. No message goes before its time,
    // and the first may have been up to 200 ms late and then caught up (a
    // longer delay moves the rest back), so the stream is at most that much
    // shorter than its schedule; a loaded machine only makes it longer.
    const auto streamSeconds = (t[2].lastMs - t[2].firstMs) * 0.001;
    const auto scheduleSeconds = (t[2].messages - 1) * (1.0 / 1302);
    EXPECT_GE (streamSeconds, scheduleSeconds - 0.201);
    EXPECT_LE (streamSeconds, scheduleSeconds + 5.0);

    EXPECT_EQ (run.records, (std::vector<StageProgress> { idleRecord, { true, 1, 0, 2, 0 }, idleRecord }
                             + waitRecords (50)
                             + std::vector<StageProgress> { { true, 1, 1, 1, 0 }, finishedRecord }));

    printFigures ("Solvane", instrument, file.size(), run.seconds);
}

namespace
{
    /** A whole System Exclusive release in real time: what arrives, the
        gaps between the messages, and the records published on the way. */
    struct SysExRelease
    {
        juce::String port;
        FirmwareDevice device;
        std::vector<Bytes> files;          // written as a.syx, b.syx, ...
        std::vector<Bytes> arrivals;       // the messages the instrument must receive
        std::vector<double> gaps;          // seconds between them
        std::vector<StageProgress> records;
    };

    template <typename Handler>
    void sendInRealTime (const SysExRelease& release)
    {
        InstrumentEmulator instrument (release.port, Protocol::systemExclusive);
        Link link;
        Handler handler (&link.connector);
        TempFolder folder;
        std::vector<juce::String> names;
        size_t fileBytes = 0;

        for (const auto& file : release.files)
        {
            names.push_back (juce::String::charToString ((juce::juce_wchar) ('a' + names.size())) + ".syx");
            writeFile (folder, names.back(), file);
            fileBytes += file.size();
        }

        handler.prepare (release.device, release.port);
        const auto run = runTransfer (handler, folder.get(), makeVersion (names));

        EXPECT_TRUE (run.lines.empty());
        EXPECT_TRUE (instrument.getViolations().empty());

        const auto t = instrument.getTransfers();
        ASSERT_EQ (t.size(), release.arrivals.size());

        for (size_t i = 0; i < t.size(); ++i)
        {
            EXPECT_EQ (t[i].bytes, release.arrivals[i]) << "message " << i;
            EXPECT_EQ ((size_t) t[i].messages, (release.arrivals[i].size() + 255) / 256) << "message " << i;

            if (i > 0)
                expectGap (t[i - 1].lastMs, t[i].firstMs, release.gaps[i - 1]);
        }

        EXPECT_EQ (run.records, release.records);
        printFigures (release.device.name.toRawUTF8(), instrument, fileBytes, run.seconds);
    }

    std::vector<StageProgress> sending (int done, int total)
    {
        return { { true, 1, done, total, 0 } };
    }
}

// Each file once, the first (unframed, every byte value) followed by the
// restart; a framed file goes unchanged, an empty one as F0 F7.
TEST (HandlerEndToEnd, DunmereRealTime)
{
    const Bytes a = everyByteValue (4096), b = framedSysEx (3000), c;

    sendInRealTime<DunmereFirmwareHandler> ({
        "Orvik Dunmere Updater", makeDevice ("Dunmere", { "Dunmere" }), { a, b, c },
        { asSysEx (a), b, asSysEx (c) },
        { 23.0, 2.0 },
        std::vector<StageProgress> { idleRecord } + sending (1, 3) + waitRecords (20) + sending (2, 3) + sending (3, 3)
            + std::vector<StageProgress> { finishedRecord } });
}

TEST (HandlerEndToEnd, Kestrin8RealTime)
{
    const Bytes boot = framedSysEx (2000), firmware = everyByteValue (4096);

    sendInRealTime<Kestrin8FirmwareHandler> ({
        "Orvik Kestrin-8", makeDevice ("Kestrin-8", { "Kestrin" }), { boot, firmware },
        { boot, boot, asSysEx (firmware) },
        { 8.0, 8.0 },
        std::vector<StageProgress> { idleRecord } + sending (1, 3) + waitRecords (5) + sending (2, 3) + waitRecords (5)
            + sending (3, 3) + std::vector<StageProgress> { finishedRecord } });
}

TEST (HandlerEndToEnd, AurelinRealTime)
{
    const Bytes a = framedSysEx (3000), b = everyByteValue (4096), c;

    sendInRealTime<AurelinFirmwareHandler> ({
        "Orvik Aurelin", makeDevice ("Aurelin", { "aurelin" }), { a, b, c },
        { a, asSysEx (b), asSysEx (c) },
        { 18.0, 18.0 },
        std::vector<StageProgress> { idleRecord } + sending (1, 3) + waitRecords (15) + sending (2, 3) + waitRecords (15)
            + sending (3, 3) + std::vector<StageProgress> { finishedRecord } });
}

//==============================================================================
namespace
{
    /** One emulated instrument and its model's handler over the MIDI layer,
        with the handler's waits taken by a fake sleep. An emulator that
        must be seen as well is made before the rig, so that the scan finds it. */
    template <typename Handler>
    struct FastRig
    {
        FastRig (const juce::String& port, Protocol protocol, FirmwareDevice device, const juce::String& chosenPort)
            : instrument (port, protocol)
        {
            handler.prepare (std::move (device), chosenPort);
        }

        TransferOutcome run (std::vector<juce::String> files)
        {
            return runTransfer (handler, folder.get(), makeVersion (std::move (files)));
        }

        InstrumentEmulator instrument;
        Link link;
        Handler handler { &link.connector };
        FakeSleep sleep;
        TempFolder folder;
    };

    struct SolvaneRig : FastRig<SolvaneFirmwareHandler>
    {
        SolvaneRig() : FastRig ("Orvik Solvane", Protocol::controlChange, solvane(), "Orvik Solvane") {}
    };
}

TEST (HandlerEndToEnd, SolvaneStreamCarriesTheTopBitThroughTheDataPrefix)
{
    SolvaneRig rig;
    const Bytes firmware { 0x00, 0x7f, 0x80, 0xff, 0x26 };
    writeFile (rig.folder, "fw.syx", firmware);

    const auto run = rig.run ({ "fw.syx" });
    EXPECT_TRUE (run.lines.empty());

    const Bytes prefix { 0xb0, 0x63, 0x07, 0xb0, 0x62, 0x76, 0xb0, 0x06, 0x01 };
    Bytes expected;
    juce::MemoryBlock fixed;
    fixed.loadFromHexString ("B0 76 7F B0 75 00 B0 75 00 B0 75 1C B0 75 00 B0 75 00 B0 75 00 B0 76 7E"
                             "B0 63 07 B0 62 75 B0 06 2B B0 26 22 B0 62 7F B0 06 7F");
    expected.assign (fixed.begin(), fixed.end());

    for (const auto& part : { Bytes { 0xb0, 0x26, 0x00 }, Bytes { 0xb0, 0x26, 0x7f }, prefix, Bytes { 0xb0, 0x26, 0x00 },
                              prefix, Bytes { 0xb0, 0x26, 0x7f }, Bytes { 0xb0, 0x26, 0x26 } })
        expected.insert (expected.end(), part.begin(), part.end());

    EXPECT_EQ (rig.instrument.getRawBytes(), expected);

    // The fixed messages go whole; the stream one control change at a time.
    const auto pieces = rig.instrument.getPieces();
    ASSERT_EQ (pieces.size(), 2u + 5u + 3u * 2u);
    EXPECT_EQ (pieces[0].bytes.size(), 24u);
    EXPECT_EQ (pieces[1].bytes.size(), 18u);

    const auto t = rig.instrument.getTransfers();
    ASSERT_EQ (t.size(), 3u);
    EXPECT_EQ (t[2].bytes, firmware);
    EXPECT_EQ (run.records.back(), finishedRecord);
}

TEST (HandlerEndToEnd, SolvaneEmptyFileFailsAfterTheWaitWithNothingStreamed)
{
    SolvaneRig rig;
    writeFile (rig.folder, "fw.syx", {});

    const auto run = rig.run ({ "fw.syx" });

    EXPECT_EQ (run.lines, std::vector<juce::String> { "ERROR: sending bootstrap message timed out" });
    EXPECT_EQ (run.records.back(), errorRecord (3));
    EXPECT_EQ (rig.sleep.totalMs(), 11500);

    const auto t = rig.instrument.getTransfers();
    ASSERT_EQ (t.size(), 2u);
    EXPECT_EQ (t[0].kind, Kind::announce);
    EXPECT_EQ (t[1].kind, Kind::bootload);
}

TEST (HandlerEndToEnd, SolvaneCancelDuringTheWaitSendsNothingFurther)
{
    SolvaneRig rig;
    rig.sleep.onSleep = [] (size_t i) { if (i == 10) CancelListeners::broadcastCancel (true); };
    writeFile (rig.folder, "fw.syx", everyByteValue (64));

    const auto run = rig.run ({ "fw.syx" });

    EXPECT_TRUE (run.lines.empty());
    EXPECT_EQ (run.records.back(), idleRecord);
    EXPECT_EQ (rig.sleep.sleeps.size(), 11u);
    EXPECT_EQ (rig.instrument.getTransfers().size(), 2u);
    EXPECT_EQ (rig.instrument.getPieces().size(), 2u);
}

TEST (HandlerEndToEnd, PortChosenAsAConnectionStringIsDetectedUnlessAnotherWasStored)
{
    InstrumentEmulator other ("USB MIDI Interface", Protocol::systemExclusive);
    const auto device = makeDevice ("Dunmere", { "Dunmere" });
    FastRig<DunmereFirmwareHandler> rig ("Orvik Dunmere Updater", Protocol::systemExclusive, device, "Dunmere");
    writeFile (rig.folder, "a.syx", framedSysEx (10));

    // A fresh handler detects the port.
    EXPECT_EQ (rig.run ({ "a.syx" }).records.back(), finishedRecord);
    EXPECT_EQ (rig.instrument.getTransfers().size(), 1u);
    EXPECT_EQ (other.getTransfers().size(), 0u);

    // A port stored by an earlier prepare stays in force.
    rig.handler.prepare (device, "USB MIDI Interface");
    rig.handler.prepare (device, "Dunmere");
    EXPECT_EQ (rig.run ({ "a.syx" }).records.back(), finishedRecord);
    EXPECT_EQ (rig.instrument.getTransfers().size(), 1u);
    EXPECT_EQ (other.getTransfers().size(), 1u);
}

TEST (HandlerEndToEnd, DunmereWithoutItsFirstFileSendsTheOthersWithoutWaiting)
{
    // No connection strings: the chosen port takes every file.
    FastRig<DunmereFirmwareHandler> rig ("Orvik Dunmere Updater", Protocol::systemExclusive,
                                         makeDevice ("Dunmere", {}), "Orvik Dunmere Updater");
    writeFile (rig.folder, "b.syx", framedSysEx (300));
    writeFile (rig.folder, "c.syx", everyByteValue (300));

    const auto run = rig.run ({ "a.syx", "b.syx", "c.syx" });

    EXPECT_TRUE (run.lines.empty());
    EXPECT_TRUE (rig.sleep.sleeps.empty());

    const auto t = rig.instrument.getTransfers();
    ASSERT_EQ (t.size(), 2u);
    EXPECT_EQ (t[0].bytes, framedSysEx (300));
    EXPECT_EQ (t[1].bytes, asSysEx (everyByteValue (300)));
    expectGap (t[0].lastMs, t[1].firstMs, 2.0);
    EXPECT_EQ (run.records, (std::vector<StageProgress> { idleRecord, { true, 1, 2, 3, 0 }, { true, 1, 3, 3, 0 }, finishedRecord }));
}

TEST (HandlerEndToEnd, AurelinFindsItsPortByNameWhateverWasChosen)
{
    InstrumentEmulator chosen ("USB MIDI Interface", Protocol::systemExclusive);
    FastRig<AurelinFirmwareHandler> rig ("Orvik Aurelin", Protocol::systemExclusive,
                                         makeDevice ("Aurelin", { "aurelin" }), "USB MIDI Interface");
    writeFile (rig.folder, "a.syx", framedSysEx (100));
    writeFile (rig.folder, "b.syx", framedSysEx (200));

    // The third file is missing: the wait after the second still happens.
    const auto run = rig.run ({ "a.syx", "b.syx", "c.syx" });

    EXPECT_TRUE (run.lines.empty());
    EXPECT_EQ (rig.sleep.totalMs(), 32000);
    EXPECT_EQ (rig.instrument.getTransfers().size(), 2u);
    EXPECT_TRUE (chosen.getPieces().empty());
    EXPECT_EQ (run.records.back(), finishedRecord);
}

TEST (HandlerEndToEnd, Kestrin8WithoutItsFirmwareFileFailsAfterBothBootloads)
{
    FastRig<Kestrin8FirmwareHandler> rig ("Orvik Kestrin-8", Protocol::systemExclusive,
                                          makeDevice ("Kestrin-8", { "Kestrin" }), "Orvik Kestrin-8");
    writeFile (rig.folder, "boot.syx", everyByteValue (200));

    const auto run = rig.run ({ "boot.syx", "fw.syx" });

    EXPECT_EQ (run.lines, std::vector<juce::String> { "ERROR: Kestrin-8 firmware file is missing" });
    EXPECT_EQ (run.records.back(), errorRecord (2));
    EXPECT_EQ (rig.sleep.totalMs(), 12000);

    const auto t = rig.instrument.getTransfers();
    ASSERT_EQ (t.size(), 2u);
    EXPECT_EQ (t[0].bytes, asSysEx (everyByteValue (200)));
    EXPECT_EQ (t[1].bytes, t[0].bytes);
}

TEST (HandlerEndToEnd, AReleaseWithANameOutsideTheFolderSendsNothing)
{
    FastRig<DunmereFirmwareHandler> rig ("Orvik Dunmere Updater", Protocol::systemExclusive,
                                         makeDevice ("Dunmere", { "Dunmere" }), "");
    TempFolder outside;
    outside.write ("private.txt", "the user's own document");
    writeFile (rig.folder, "a.syx", framedSysEx (20));
    writeFile (rig.folder, "b.syx", framedSysEx (30));
    const auto name = "../" + outside.get().getFileName() + "/private.txt";

    const auto run = rig.run ({ "a.syx", "b.syx", name });

    EXPECT_EQ (run.lines, std::vector<juce::String> { "ERROR: firmware file name reaches outside the folder: " + name });
    EXPECT_EQ (run.records, (std::vector<StageProgress> { idleRecord, errorRecord (2) }));
    EXPECT_TRUE (rig.instrument.getPieces().empty());
}

namespace
{
    juce::MemoryBlock makeZip (const std::vector<std::pair<juce::String, Bytes>>& entries)
    {
        juce::ZipFile::Builder builder;

        // A time from 1980 on: the library packs the year less 1980 by shifting it.
        for (const auto& [name, bytes] : entries)
            builder.addEntry (new juce::MemoryInputStream (bytes.data(), bytes.size(), true), 9, name,
                              juce::Time::getCurrentTime());

        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }
}

// A release whose archive keeps its files in folders (one named with the
// other separator) unpacks cleanly, so its handler must find every file
// where the unpacker put it.
TEST (HandlerEndToEnd, AReleaseUnpackedIntoSubfoldersIsSentWhole)
{
    FastRig<DunmereFirmwareHandler> rig ("Orvik Dunmere Updater", Protocol::systemExclusive,
                                         makeDevice ("Dunmere", { "Dunmere" }), "");
    const Bytes boot = everyByteValue (600), app = framedSysEx (300), extra = everyByteValue (50);
    const std::vector<juce::String> names { "fw/boot.syx", "fw/main/app.syx", "fw\\extra.syx" };

    TempFolder download;
    const auto archive = download.write ("release.zip", makeZip ({ { names[0], boot }, { names[1], app }, { names[2], extra } }));
    ASSERT_TRUE (ArchiveUnpacker::unpack (archive, rig.folder.get(), 1 << 20).wasOk());

    const auto run = rig.run (names);

    EXPECT_TRUE (run.lines.empty());
    EXPECT_TRUE (rig.instrument.getViolations().empty());
    EXPECT_EQ (rig.sleep.totalMs(), 21000);

    const auto t = rig.instrument.getTransfers();
    ASSERT_EQ (t.size(), 3u);
    EXPECT_EQ (t[0].bytes, asSysEx (boot));
    EXPECT_EQ (t[1].bytes, app);
    EXPECT_EQ (t[2].bytes, asSysEx (extra));
    EXPECT_EQ (run.records.back(), finishedRecord);
}

TEST (HandlerEndToEnd, ReleaseWithoutItsFilesReachesNothingAndFails)
{
    {
        SCOPED_TRACE ("Solvane");
        SolvaneRig rig;
        const auto run = rig.run ({ "fw.syx" });

        EXPECT_EQ (run.lines, std::vector<juce::String> { "ERROR: Solvane firmware file is missing" });
        EXPECT_EQ (run.records, (std::vector<StageProgress> { idleRecord, errorRecord (2) }));
        EXPECT_TRUE (rig.instrument.getPieces().empty());
    }
    {
        SCOPED_TRACE ("Dunmere");
        FastRig<DunmereFirmwareHandler> rig ("Orvik Dunmere Updater", Protocol::systemExclusive,
                                             makeDevice ("Dunmere", { "Dunmere" }), "");
        const auto run = rig.run ({ "a.syx", "b.syx" });

        EXPECT_EQ (run.lines, std::vector<juce::String> { "ERROR: no firmware file of the release was found" });
        EXPECT_EQ (run.records, (std::vector<StageProgress> { idleRecord, errorRecord (2) }));
        EXPECT_TRUE (rig.instrument.getPieces().empty());
    }
    {
        SCOPED_TRACE ("Aurelin");
        FastRig<AurelinFirmwareHandler> rig ("Orvik Aurelin", Protocol::systemExclusive,
                                             makeDevice ("Aurelin", { "aurelin" }), "");
        const auto run = rig.run ({ "a.syx", "b.syx", "c.syx" });

        EXPECT_EQ (run.lines, std::vector<juce::String> { "ERROR: no firmware file of the release was found" });
        EXPECT_EQ (run.records, (std::vector<StageProgress> { idleRecord, errorRecord (2) }));
        EXPECT_TRUE (rig.instrument.getPieces().empty());
    }
}
