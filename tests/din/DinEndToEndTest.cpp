// Whole releases through the stand-in for the kernel's sound devices, to an
// instrument behind a cable of a chosen rate: a 5-pin DIN cable (3125 bytes
// a second, a 4096-byte output buffer, whose bridge drops what does not fit)
// and one that keeps up (USB). What left the cable is compared byte for
// byte with what must arrive, and each restart wait is measured from the
// moment the file's last byte left. Real time throughout; the large files
// take a minute or more each on the DIN cable.

#include "engine/JUCEInterface.h"
#include "engine/handlers/AurelinFirmwareHandler.h"
#include "engine/handlers/DunmereFirmwareHandler.h"
#include "engine/handlers/Kestrin8FirmwareHandler.h"
#include "engine/handlers/SolvaneFirmwareHandler.h"

#include "FakeSoundDevice.h"
#include "engine/handlers/TransferRun.h"
#include "support/OtherSequencerProgram.h"
#include "support/TempFolder.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <thread>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    constexpr unsigned int dinRate = 3125, usbRate = 0;

    Bytes hexBytes (const char* hex)
    {
        juce::MemoryBlock b;
        b.loadFromHexString (hex);
        return { b.begin(), b.end() };
    }

    /** One System Exclusive message of dataSize 7-bit bytes. */
    Bytes framedSysEx (size_t dataSize)
    {
        Bytes b { 0xf0 };

        for (size_t i = 0; i < dataSize; ++i)
            b.push_back ((juce::uint8) ((i * 5 + i / 251) & 0x7f));

        b.push_back (0xf7);
        return b;
    }

    /** Every byte value, unframed: the connector frames it. */
    Bytes everyByteValue (size_t size)
    {
        Bytes b (size);

        for (size_t i = 0; i < size; ++i)
            b[i] = (juce::uint8) ((i * 7 + i / 256) & 0xff);

        return b;
    }

    Bytes asSysEx (Bytes file)
    {
        if (file.empty() || file.front() != 0xf0)
            file.insert (file.begin(), 0xf0);

        if (file.back() != 0xf7)
            file.push_back (0xf7);

        return file;
    }

    /** A Solvane firmware stream as it goes on the wire: each byte a control
        change 38, a byte with the top bit set behind the data prefix. */
    Bytes solvaneStream (const Bytes& file)
    {
        Bytes wire;
        const auto prefix = hexBytes (SolvaneFirmwareHandler::dataPrefix);

        for (auto b : file)
        {
            if (b >= 0x80)
                wire.insert (wire.end(), prefix.begin(), prefix.end());

            wire.insert (wire.end(), { 0xb0, 0x26, (juce::uint8) (b & 0x7f) });
        }

        return wire;
    }

    /** A quarter of the bytes with the top bit set. */
    Bytes solvaneFile (size_t size)
    {
        Bytes b (size);

        for (size_t i = 0; i < size; ++i)
            b[i] = (juce::uint8) (i % 4 == 3 ? 0x80 | (i & 0x7f) : (i * 3) & 0x7f);

        return b;
    }

    struct Release
    {
        const char* name;
        juce::String port;
        FirmwareDevice device;
        std::function<std::unique_ptr<FirmwareHandler> (DeviceConnector*)> makeHandler;
        std::vector<Bytes> files;      // written as a.syx, b.syx, ...
        std::vector<Bytes> arrivals;   // what each send puts on the wire, in order
        std::vector<double> gaps;      // seconds from one send's last byte to the next's first
    };

    [[maybe_unused]] void PrintTo (const Release& r, std::ostream* os) { *os << r.name; }

    template <typename Handler>
    std::function<std::unique_ptr<FirmwareHandler> (DeviceConnector*)> handlerOf()
    {
        return [] (DeviceConnector* c) { return std::make_unique<Handler> (c); };
    }

    FirmwareDevice device (const char* name, std::vector<juce::String> conn)
    {
        FirmwareDevice d;
        d.name = name;
        d.connStrings = std::move (conn);
        return d;
    }

    FirmwareVersion version (std::vector<juce::String> files)
    {
        FirmwareVersion v;
        v.version = "1.0";
        v.files = std::move (files);
        return v;
    }

    const Bytes solvaneAnnounce = hexBytes ("B0 76 7F B0 75 00 B0 75 00 B0 75 1C B0 75 00 B0 75 00 B0 75 00 B0 76 7E");
    const Bytes solvaneBootload = hexBytes ("B0 63 07 B0 62 75 B0 06 2B B0 26 22 B0 62 7F B0 06 7F");

    // The gaps are the sender's end pause and lead-in (a second each) around
    // the handler's own wait.
    Release solvane (size_t fileSize)
    {
        const auto file = solvaneFile (fileSize);
        return { "Solvane", "Orvik Solvane MIDI 1", device ("Solvane", { "Orvik Solvane" }),
                 handlerOf<SolvaneFirmwareHandler>(), { file },
                 { solvaneAnnounce, solvaneBootload, solvaneStream (file) }, { 2.5, 13.0 } };
    }

    Release dunmere (size_t firstSize)
    {
        const auto a = everyByteValue (firstSize), b = framedSysEx (3000);
        return { "Dunmere", "Orvik Dunmere MIDI 1", device ("Dunmere", { "Dunmere" }),
                 handlerOf<DunmereFirmwareHandler>(), { a, b }, { asSysEx (a), b }, { 23.0 } };
    }

    Release kestrin8 (size_t firmwareSize)
    {
        const auto boot = framedSysEx (6000), firmware = everyByteValue (firmwareSize);
        return { "Kestrin-8", "Orvik Kestrin-8 MIDI 1", device ("Kestrin-8", { "Kestrin" }),
                 handlerOf<Kestrin8FirmwareHandler>(), { boot, firmware },
                 { boot, boot, asSysEx (firmware) }, { 8.0, 8.0 } };
    }

    Release aurelin (size_t secondSize)
    {
        const auto a = framedSysEx (3000), b = everyByteValue (secondSize);
        return { "Aurelin", "Orvik Aurelin MIDI 1", device ("Aurelin", { "aurelin" }),
                 handlerOf<AurelinFirmwareHandler>(), { a, b }, { a, asSysEx (b) }, { 18.0 } };
    }

    struct Outcome
    {
        TransferOutcome run;
        std::vector<FakeSoundDevice::SentByte> sent;
        OrvikFakeSndPortCounts counts {};
    };

    /** The instrument's port in the stand-in. */
    struct PortSetup
    {
        unsigned int rate;               // the cable's bytes a second (0: keeps up)
        bool subscribedElsewhere = false;   // another program holds the port subscribed
        uint64_t stopCableAfter = 0;     // the cable stops once this many bytes have left it (0: never)
    };

    /** Runs the release's handler to a port of the stand-in. The port is
        unplugged at the end, so that no later test in the same process finds
        it under the same name. */
    Outcome sendThrough (const Release& release, PortSetup setup)
    {
        FakeSoundDevice sound;
        const auto port = sound.addPort (release.name, release.port.toStdString(), setup.rate, 4096);
        const auto stopCableAfter = setup.stopCableAfter;
        // Held by another program, the port's raw MIDI device cannot be opened.
        std::unique_ptr<OtherSequencerProgram> otherProgram;

        if (setup.subscribedElsewhere)
        {
            otherProgram = std::make_unique<OtherSequencerProgram>();
            EXPECT_TRUE (otherProgram->subscribeTo (port.client, port.port));
        }

        DeviceConnector connector (std::make_unique<JUCEInterface>());
        connector.pimpl->scanPorts();

        auto handler = release.makeHandler (&connector);
        TempFolder folder;
        std::vector<juce::String> names;

        for (const auto& file : release.files)
        {
            names.push_back (juce::String::charToString ((juce::juce_wchar) ('a' + names.size())) + ".syx");
            EXPECT_TRUE (folder.get().getChildFile (names.back()).replaceWithData (file.data(), file.size()));
        }

        handler->prepare (release.device, release.port);

        std::atomic<bool> done { false };
        std::thread stopper ([&]
        {
            while (stopCableAfter > 0 && ! done)
            {
                if (sound.getCounts (port.handle).bytesSent >= stopCableAfter)
                {
                    sound.setCableStopped (port.handle, true);
                    return;
                }

                juce::Thread::sleep (5);
            }
        });

        Outcome out;
        out.run = runTransfer (*handler, folder.get(), version (names));
        done = true;
        stopper.join();

        otherProgram.reset();
        out.sent = sound.getSent (port.handle);
        out.counts = sound.getCounts (port.handle);
        sound.removePort (port.handle);
        return out;
    }

    Bytes bytesOf (const std::vector<FakeSoundDevice::SentByte>& sent)
    {
        Bytes b;

        for (auto& s : sent)
            b.push_back (s.byte);

        return b;
    }

    /** How the bytes reached the port: written to its raw MIDI device, or
        (the device held by the bridge for another program) sent through the
        sequencer at a DIN cable's pace, the app saying so at each send. */
    enum class Route { rawDevice, sequencerAtDinPace };

    /** Whole, bit-exact, with nothing dropped, by the route expected; each
        gap at least the handler's wait and the pauses around it, counted
        from the moment the last byte of the send before left the cable. */
    void expectWholeWithItsRestartWaits (const Release& release, const Outcome& out, const char* cable,
                                         Route route = Route::rawDevice)
    {
        Bytes wire;
        for (auto& a : release.arrivals)
            wire.insert (wire.end(), a.begin(), a.end());

        EXPECT_EQ (out.run.records.back(), finishedRecord);

        // The route is checked first: the sequencer's bridge writes control
        // changes with running status, so a wire that took the other route
        // differs in length without a byte being lost.
        if (route == Route::rawDevice)
        {
            EXPECT_TRUE (out.run.lines.empty()) << out.run.lines.front();
            ASSERT_EQ (out.counts.eventsReceived, 0u) << "sent through the sequencer, not the raw MIDI device";
        }
        else
        {
            // alsa-lib says once, in a line of its own, why the device would not open.
            size_t notes = 0;

            for (auto& line : out.run.lines)
            {
                if (line.startsWith ("WARNING: ALSA: snd_rawmidi_hw_open: ") && line.endsWith ("Device or resource busy"))
                    continue;

                EXPECT_TRUE (line.startsWith ("NOTE: the MIDI device hw:") && line.contains ("cannot be opened")
                             && line.endsWith ("sending through the sequencer at 3125 bytes a second, the most a 5-pin DIN cable carries"))
                    << line;
                ++notes;
            }

            EXPECT_EQ (notes, release.arrivals.size());

            ASSERT_GT (out.counts.eventsReceived, 0u) << "not sent through the sequencer";
        }

        EXPECT_EQ (out.counts.overruns, 0u);
        EXPECT_EQ (out.counts.bytesDropped, 0u);
        ASSERT_EQ (out.sent.size(), wire.size());
        EXPECT_TRUE (bytesOf (out.sent) == wire);

        size_t fileBytes = 0;
        for (auto& f : release.files)
            fileBytes += f.size();

        std::cout << "figures: " << release.name << " through a " << cable << " cable: " << fileBytes
                  << " file bytes, " << wire.size() << " bytes on the cable in "
                  << juce::String ((out.sent.back().timeMs - out.sent.front().timeMs) * 0.001, 1) << " s, "
                  << out.counts.overruns << " overruns, " << out.counts.bytesDropped << " bytes dropped";

        size_t end = 0;

        for (size_t k = 0; k + 1 < release.arrivals.size(); ++k)
        {
            end += release.arrivals[k].size();
            const auto gap = (out.sent[end].timeMs - out.sent[end - 1].timeMs) * 0.001;

            // One byte's time on the cable (3.2 ms) separates the end of the
            // last frame from the start of the next.
            EXPECT_GE (gap, release.gaps[k] - 0.005) << "after send " << k + 1;
            EXPECT_LE (gap, release.gaps[k] + 5.0) << "after send " << k + 1;
            std::cout << "; restart gap " << k + 1 << ": " << juce::String (gap, 3) << " s (at least "
                      << release.gaps[k] << ")";
        }

        std::cout << "; " << juce::String (out.run.seconds, 1) << " s in all" << std::endl;
    }
}

//==============================================================================
// Large files: at least 200,000 bytes a System Exclusive model, a Solvane
// stream of more than 60 s on the cable; the output buffer fills dozens of
// times over.
class DinRelease : public ::testing::TestWithParam<Release> {};

TEST_P (DinRelease, ArrivesWholeThroughADinCable)
{
    const auto& release = GetParam();
    const auto out = sendThrough (release, { dinRate });
    expectWholeWithItsRestartWaits (release, out, "DIN");
}

INSTANTIATE_TEST_SUITE_P (Models, DinRelease, ::testing::Values (
    solvane (40000),      // 70,000 control changes, 210,000 bytes: 67 s on the cable
    dunmere (200000),
    kestrin8 (200000),
    aurelin (200000)),
    [] (const auto& testInfo) { return juce::String (testInfo.param.name).removeCharacters ("-").toStdString(); });

//==============================================================================
// A cable that keeps up: the schedule is the one a fast port always had,
// 15 pieces of 256 bytes, or 1302 control changes, a second.
struct UsbCase
{
    const char* name;
    Release release;
    double messagesPerSecond;
    size_t messageBytes;
};

static void PrintTo (const UsbCase& c, std::ostream* os) { *os << c.name; }

class UsbRelease : public ::testing::TestWithParam<UsbCase> {};

TEST_P (UsbRelease, KeepsTheScheduleThroughAPortThatKeepsUp)
{
    const auto& c = GetParam();
    const auto out = sendThrough (c.release, { usbRate });
    expectWholeWithItsRestartWaits (c.release, out, "USB");

    if (::testing::Test::HasFatalFailure())
        return;

    // The longest send's length on the wire against its schedule: no message
    // goes before its time, and the first may have been caught up by up to
    // 200 ms; a loaded machine only makes it longer.
    size_t first = 0, longest = 0;

    for (size_t k = 0, at = 0; k < c.release.arrivals.size(); at += c.release.arrivals[k++].size())
        if (c.release.arrivals[k].size() > c.release.arrivals[longest].size())
            longest = k, first = at;

    const auto& send = c.release.arrivals[longest];
    const auto seconds = (out.sent[first + send.size() - 1].timeMs - out.sent[first].timeMs) * 0.001;
    const auto messages = (send.size() + c.messageBytes - 1) / c.messageBytes;
    const auto schedule = (double) (messages - 1) / c.messagesPerSecond;
    EXPECT_GE (seconds, schedule - 0.201);
    EXPECT_LE (seconds, schedule + 5.0);
    std::cout << "figures: " << c.name << ": longest send " << juce::String (seconds, 2) << " s on the wire, schedule "
              << juce::String (schedule, 2) << " s" << std::endl;
}

INSTANTIATE_TEST_SUITE_P (Models, UsbRelease, ::testing::Values (
    UsbCase { "Solvane", solvane (6000), 1302.0, 3 },
    UsbCase { "Dunmere", dunmere (60000), 15.0, 256 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// A cable that stops mid-file: the send fails once the port has taken
// nothing, and let nothing leave, for the stall time-out, and the update
// fails with it; by either route, since through the sequencer the output
// reads the kernel's report on the device's buffer.
struct StallCase
{
    const char* name;
    bool subscribedElsewhere;
};

static void PrintTo (const StallCase& c, std::ostream* os) { *os << c.name; }

class DinStall : public ::testing::TestWithParam<StallCase> {};

TEST_P (DinStall, ACableThatStopsMidFileFailsTheUpdate)
{
    const auto release = dunmere (40000);
    const auto out = sendThrough (release, { dinRate, GetParam().subscribedElsewhere, 20000 });

    EXPECT_EQ (out.run.records.back(), errorRecord (3));
    ASSERT_FALSE (out.run.lines.empty());
    EXPECT_NE (std::find (out.run.lines.begin(), out.run.lines.end(), "TIMED OUT"), out.run.lines.end());
    EXPECT_EQ (out.run.lines.back(), "ERROR: sending sysEx timed out");

    if (GetParam().subscribedElsewhere)
        EXPECT_GT (out.counts.eventsReceived, 0u) << "not sent through the sequencer";
    else
        EXPECT_EQ (out.counts.eventsReceived, 0u) << "sent through the sequencer, not the raw MIDI device";

    // What left went whole and in order, up to where the cable stopped, and
    // nothing was dropped for want of room.
    const auto wire = asSysEx (release.files.front());
    ASSERT_GE (out.sent.size(), 20000u);
    ASSERT_LT (out.sent.size(), wire.size());
    EXPECT_TRUE (std::equal (out.sent.begin(), out.sent.end(), wire.begin(),
                             [] (const FakeSoundDevice::SentByte& s, juce::uint8 b) { return s.byte == b; }));
    EXPECT_EQ (out.counts.overruns, 0u);
    EXPECT_EQ (out.counts.bytesDropped, 0u);
}

INSTANTIATE_TEST_SUITE_P (Routes, DinStall, ::testing::Values (
    StallCase { "RawDevice", false },
    StallCase { "Sequencer", true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// The port's raw MIDI device held by the kernel's bridge for another program
// that holds the port subscribed: the app sends through the sequencer, whose
// bridge drops what does not fit in the buffer, at the pace a DIN cable
// carries. Nothing is dropped, however large the file.
class DinFallback : public ::testing::TestWithParam<Release> {};

TEST_P (DinFallback, ArrivesWholeThroughTheSequencerAtTheCablesPace)
{
    const auto& release = GetParam();
    const auto out = sendThrough (release, { dinRate, true });
    expectWholeWithItsRestartWaits (release, out, "DIN (its raw device held)", Route::sequencerAtDinPace);
}

// The short one is past what the buffer absorbs at the old pace (it fills
// about 5.7 s into a file), and runs in every pass; the large one only in
// the normal build, with the other large files.
INSTANTIATE_TEST_SUITE_P (Short, DinFallback, ::testing::Values (aurelin (30000)),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
INSTANTIATE_TEST_SUITE_P (Large, DinFallback, ::testing::Values (kestrin8 (200000)),
    [] (const auto& testInfo) { return juce::String (testInfo.param.name).removeCharacters ("-").toStdString(); });
