/*
 * Tests DeviceConnector, which frames blocks as SysEx, paces them out to a MIDI output, and finds
 * instruments among scanned port names. FixedDeviceList replaces the MIDI system where only port
 * names matter. MidiRecorder makes ports that scans find and that record what is sent to them. The
 * tests reach into the connector's pimpl to scan on demand and read its state, since otherwise
 * only its one-second timer scans. Cases cover framing, piece sizes and pacing, cancellation,
 * unknown devices, name matching and exact lookup, scanning, and the connector's self-check with
 * and without the build server's VRX_TEST value.
 */
#include "engine/DeviceConnector.h"

#include "engine/CancelListener.h"
#include "engine/MidiTestSupport.h"
#include "support/MidiRecorder.h"
#include "support/SelfCheckRun.h"
#include "support/VirtualSenderClock.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    /** A fixed list of outputs in place of the MIDI system. */
    class FixedDeviceList : public DeviceInterface
    {
    public:
        // Identifiers are id0, id1 and so on in list order, so a lookup can show which of two
        // equal names it returned.
        explicit FixedDeviceList (juce::StringArray names)
        {
            for (int i = 0; i < names.size(); ++i)
                devices.add (juce::MidiDeviceInfo (names[i], "id" + juce::String (i)));
        }

        juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override          { return devices; }
        // Returns nullptr, so no output can be opened through this list.
        std::unique_ptr<MidiOutputPort> openDevice (const juce::String&) override { return nullptr; }

    private:
        juce::Array<juce::MidiDeviceInfo> devices;
    };

    std::unique_ptr<DeviceConnector> scannedConnector (juce::StringArray names)
    {
        auto connector = std::make_unique<DeviceConnector> (std::make_unique<FixedDeviceList> (names));
        // Scans at once instead of waiting for the timer, so the returned connector already knows
        // the names.
        connector->pimpl->scanPorts();
        return connector;
    }

    /** Sets the process-wide cancel for one scope. */
    struct ScopedCancel
    {
        // Sets the cancel for every listener and clears it when the scope ends, including when an
        // ASSERT returns early.
        ScopedCancel()  { CancelListeners::broadcastCancel (true); }
        ~ScopedCancel() { CancelListeners::broadcastCancel (false); }
    };
}

//==============================================================================
struct FramingCase
{
    // in is the block as handed to the connector, and out is the framed block expected afterwards,
    // both written as spaced hex bytes.
    const char* name;
    const char* in;
    const char* out;
};

// Lets gtest name a failing case by its name instead of printing the struct's bytes.
static void PrintTo (const FramingCase& c, std::ostream* os) { *os << c.name; }

class DeviceConnectorFraming : public ::testing::TestWithParam<FramingCase> {};

// With the cancel set, the block is framed but nothing is sent (and no
// lead-in is paid).
TEST_P (DeviceConnectorFraming, FramesInPlaceEvenWhenCancelled)
{
    MidiRecorder recorder;
    SentMessages sent;
    recorder.getPort().setSendObserver ([&] (const juce::MidiMessage& m) { sent.add (m); });

    DeviceConnector connector (std::make_unique<FixedDeviceList> (juce::StringArray()));
    auto block = hexBlock (GetParam().in);

    const ScopedCancel cancel;
    VirtualSenderClock clock;

    // A cancelled send still reports true, and the block passed by pointer is rewritten in place
    // to its framed form.
    EXPECT_TRUE (connector.sendSysExData (recorder.getDeviceInfo(), &block, 0));
    EXPECT_EQ (bytesOf (block), bytesOf (hexBlock (GetParam().out)));
    EXPECT_TRUE (sent.getSizes().empty());
    EXPECT_EQ (clock.now.load(), VirtualSenderClock::start) << "no lead-in is paid";
}

// A missing F0 or F7 is added and an existing one is kept, so an empty block or a lone F0 or F7
// becomes F0 F7.
INSTANTIATE_TEST_SUITE_P (Examples, DeviceConnectorFraming, ::testing::Values (
    FramingCase { "Bare",         "41 42 43",   "F0 41 42 43 F7" },
    FramingCase { "StartOnly",    "F0 41",      "F0 41 F7" },
    FramingCase { "EndOnly",      "41 F7",      "F0 41 F7" },
    FramingCase { "Framed",       "F0 41 F7",   "F0 41 F7" },
    FramingCase { "Empty",        "",           "F0 F7" },
    FramingCase { "LoneStart",    "F0",         "F0 F7" },
    FramingCase { "LoneEnd",      "F7",         "F0 F7" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (DeviceConnectorSend, EmptyBlockSendsF0F7)
{
    MidiRecorder recorder;
    DeviceConnector connector (std::make_unique<FixedDeviceList> (juce::StringArray()));
    juce::MemoryBlock block;

    EXPECT_TRUE (connector.sendSysExData (recorder.getDeviceInfo(), &block, 0));
    ASSERT_TRUE (recorder.waitForMessages (1, 10000));
    EXPECT_EQ (recorder.getAllBytes(), bytesOf (hexBlock ("F0 F7")));
    // Once the send has ended, progress is back to the default record.
    EXPECT_EQ (connector.getProgress(), SenderProgress{});
}

TEST (DeviceConnectorSend, SysExGoesIn256BytePiecesAndIsTheListener)
{
    MidiRecorder recorder;
    SentMessages sent;
    std::vector<SenderProgress> seenAtEachPiece;
    DeviceConnector connector (std::make_unique<FixedDeviceList> (juce::StringArray()));

    recorder.getPort().setSendObserver ([&] (const juce::MidiMessage& m)
    {
        sent.add (m);
        seenAtEachPiece.push_back (connector.getProgress());
    });

    // 600 bytes of 00 to 7E, all data bytes, so framing adds only F0 and F7. That makes 602 bytes,
    // sent as 256 + 256 + 90.
    juce::MemoryBlock block (600);
    for (size_t i = 0; i < block.getSize(); ++i)
        block[(int) i] = (char) (i % 0x7f);

    EXPECT_TRUE (connector.sendSysExData (recorder.getDeviceInfo(), &block, 0));
    EXPECT_EQ (block.getSize(), 602u);

    EXPECT_EQ (sent.getSizes(), (std::vector<int> { 256, 256, 90 }));
    const auto stamps = sent.getStamps();
    // The first two pieces start 1000/15 ms apart on the recorder's clock.
    EXPECT_NEAR (stamps[1] - stamps[0], 1000.0 / 15, 1e-6);

    ASSERT_TRUE (recorder.waitForMessages (1, 10000));
    // The three pieces reach the far end as one message, byte for byte the framed block.
    EXPECT_EQ (recorder.getMessages().size(), 1u);
    EXPECT_EQ (recorder.getAllBytes(), bytesOf (block));

    // The count is of the pieces that have left: while a piece is being
    // handed over, those before it.
    EXPECT_EQ (seenAtEachPiece, (std::vector<SenderProgress> { { true, 0, 3, 0 }, { true, 1, 3, 0 }, { true, 2, 3, 0 } }));
    EXPECT_EQ (connector.getProgress(), SenderProgress{});
}

TEST (DeviceConnectorSend, ShortMessagesArePacedAt31250WhateverTheRateArgument)
{
    MidiRecorder recorder;
    SentMessages sent;
    recorder.getPort().setSendObserver ([&] (const juce::MidiMessage& m) { sent.add (m); });

    DeviceConnector connector (std::make_unique<FixedDeviceList> (juce::StringArray()));
    auto block = hexBlock ("B0 07 64 B0 07 65");

    // At 1 bit/s nothing could be sent; the connector uses 31250.
    EXPECT_TRUE (connector.sendMidiCCData (recorder.getDeviceInfo(), &block, 3, 1.0f));

    const auto stamps = sent.getStamps();
    ASSERT_EQ (stamps.size(), 2u);
    // The two three-byte messages are 1000/1302 ms apart, the spacing the connector uses in place
    // of the 1 bit/s argument.
    EXPECT_NEAR (stamps[1] - stamps[0], 1000.0 / 1302, 1e-6);
    ASSERT_TRUE (recorder.waitForMessages (2, 10000));
    EXPECT_EQ (recorder.getAllBytes(), bytesOf (hexBlock ("B0 07 64 B0 07 65")));
}

TEST (DeviceConnectorSend, ShortMessagesAreNotSentWhenCancelled)
{
    MidiRecorder recorder;
    SentMessages sent;
    recorder.getPort().setSendObserver ([&] (const juce::MidiMessage& m) { sent.add (m); });

    DeviceConnector connector (std::make_unique<FixedDeviceList> (juce::StringArray()));
    auto block = hexBlock ("B0 07 64");

    const ScopedCancel cancel;
    EXPECT_TRUE (connector.sendMidiCCData (recorder.getDeviceInfo(), &block, 3, 31250.0f));
    EXPECT_TRUE (sent.getSizes().empty());
    // Short messages get no framing: the block is left as given.
    EXPECT_EQ (bytesOf (block), bytesOf (hexBlock ("B0 07 64")));
}

TEST (DeviceConnectorSend, UnknownNameIsALostConnection)
{
    auto connector = scannedConnector ({ "Solvane A" });
    juce::MemoryBlock block = hexBlock ("41");

    ::testing::internal::CaptureStdout();
    // A name no scan found gives an empty device info, and sending to it fails with this line
    // printed on standard output.
    EXPECT_FALSE (connector->sendSysExData (connector->getDevice ("Nothing"), &block, 0));
    EXPECT_EQ (::testing::internal::GetCapturedStdout(), "ERROR: lost connection with the device\n");
    // Progress records the failure: not active, none sent, a total of one, one error.
    EXPECT_EQ (connector->getProgress(), (SenderProgress { false, 0, 1, 1 }));
}

//==============================================================================
struct RecognitionCase
{
    const char* name;
    std::vector<juce::String> ports;   // not a juce::StringArray: see CaseBlock
    // Any of these strings, matched case-insensitively as a substring of a port name, picks that
    // port.
    std::vector<juce::String> connStrings;
    juce::String expected;
    bool warns;
};

static void PrintTo (const RecognitionCase& c, std::ostream* os) { *os << c.name; }

class DeviceConnectorRecognition : public ::testing::TestWithParam<RecognitionCase> {};

TEST_P (DeviceConnectorRecognition, FindsThePortOfAnInstrument)
{
    const auto& c = GetParam();
    auto connector = scannedConnector (juce::StringArray (c.ports.data(), (int) c.ports.size()));

    ::testing::internal::CaptureStdout();
    // Returns the first matching port in scan order, or an empty string, and prints a warning when
    // more than one port matches.
    const auto result = connector->getConnectedMidiDeviceFrom (c.connStrings);
    const auto out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ (result, c.expected);
    EXPECT_EQ (out, c.warns ? "WARNING: more than one connected device matches with selected firmware update.\n" : "");
}

// No match yields an empty string. Matching ignores case and needs only containment. Among several
// matches the scan order picks, not closeness of the match. A port that matches two strings counts
// once and gives no warning. An empty string matches every port.
INSTANTIATE_TEST_SUITE_P (Cases, DeviceConnectorRecognition, ::testing::Values (
    RecognitionCase { "NoPorts",            {},                                          { "solvane" },            "",                     false },
    RecognitionCase { "NoMatch",            { "Dunmere", "Aurelin" },                    { "solvane" },            "",                     false },
    RecognitionCase { "NoConnStrings",      { "Solvane" },                               {},                       "",                     false },
    RecognitionCase { "ContainedAnyCase",   { "Other", "Orvik SOLVANE MIDI 1" },         { "Solvane" },            "Orvik SOLVANE MIDI 1", false },
    RecognitionCase { "FirstOfSeveral",     { "Solvane A", "Solvane B" },                { "solvane" },            "Solvane A",            true },
    RecognitionCase { "ScanOrderWins",      { "x", "SOLVANE 2", "Solvane MIDI 1" },      { "solvane" },            "SOLVANE 2",            true },
    RecognitionCase { "SecondConnString",   { "Kestrin-8 Port" },                        { "solvane", "KESTRIN" }, "Kestrin-8 Port",       false },
    RecognitionCase { "OneNameTwoStrings",  { "Solvane Kestrin" },                       { "solvane", "kestrin" }, "Solvane Kestrin",      false },
    RecognitionCase { "EmptyMatchesAll",    { "A", "B" },                                { "" },                   "A",                    true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (DeviceConnectorLookup, GetDeviceIsExactAndCaseSensitive)
{
    // Two ports share a name, so the lookup must pick one of them.
    auto connector = scannedConnector ({ "Solvane A", "Solvane A", "Solvane AB" });

    const auto found = connector->getDevice ("Solvane A");
    EXPECT_EQ (found.name, "Solvane A");
    EXPECT_EQ (found.identifier, "id0");   // the first in scan order

    // A different case, a prefix, a trailing space and the empty string all miss: only an exact
    // match finds a port.
    for (auto name : { "solvane a", "Solvane", "Solvane A ", "" })
    {
        const auto missing = connector->getDevice (name);
        EXPECT_TRUE (missing.name.isEmpty()) << name;
        EXPECT_TRUE (missing.identifier.isEmpty()) << name;
    }
}

//==============================================================================
TEST (DeviceConnectorScan, NothingBeforeTheFirstScanThenTheWholeListInOrder)
{
    std::vector<std::unique_ptr<MidiRecorder>> ports;
    for (int i = 0; i < 100; ++i)
        ports.push_back (std::make_unique<MidiRecorder> ("device" + juce::String (i)));

    DeviceConnector connector;
    // The ports exist before the connector is made, yet it lists nothing until it has scanned.
    EXPECT_FALSE (connector.pimpl->scanned);
    EXPECT_TRUE (connector.pimpl->getConnectedDevices().empty());

    connector.pimpl->scanPorts();
    EXPECT_TRUE (connector.pimpl->scanned);

    const auto names = connector.pimpl->getConnectedDevices();
    ASSERT_GE (names.size(), 100u);
    const auto first = names.size() - 100;   // after the system's own outputs, if any
    for (size_t i = 0; i < 100; ++i)
        EXPECT_EQ (names[first + i], "device" + juce::String ((int) i));

    // A port that vanishes is gone from the next scan.
    ports[50].reset();
    connector.pimpl->scanPorts();
    // One name fewer, and a lookup of the vanished port now misses.
    EXPECT_EQ (connector.pimpl->getConnectedDevices().size(), names.size() - 1);
    EXPECT_TRUE (connector.getDevice ("device50").name.isEmpty());
}

TEST (DeviceConnectorScan, TimerScansOnceASecondAndKeepsScanning)
{
    auto solvane = std::make_unique<MidiRecorder> ("Orvik Solvane MIDI 1");
    // Stays empty until the watcher plugs it in, so the first scan cannot see it.
    std::unique_ptr<MidiRecorder> dunmere;
    DeviceConnector connector;

    // The first scan waits for the timer; the timer's period is the pace.
    EXPECT_FALSE (connector.pimpl->scanned);
    // A new connector has its timer running with a 1000 ms period but has not scanned yet.
    EXPECT_TRUE (connector.pimpl->isTimerRunning());
    EXPECT_EQ (connector.pimpl->getTimerInterval(), 1000);

    // Watches the connector on the message thread while its timer runs
    // there: once the first scan has found the Solvane, a Dunmere is plugged
    // in, and a later scan must find it. Bounded generously: a loaded
    // machine may run the timers late, never early.
    struct Watcher : juce::Timer
    {
        DeviceConnector& connector;
        std::unique_ptr<MidiRecorder>& plugLater;
        juce::String first, second;
        // Thirty seconds after the watcher is made it stops the loop even without a Dunmere, so
        // the test fails instead of hanging.
        const juce::uint32 giveUpAt = juce::Time::getMillisecondCounter() + 30000;

        Watcher (DeviceConnector& c, std::unique_ptr<MidiRecorder>& p) : connector (c), plugLater (p) { startTimer (20); }

        void timerCallback() override
        {
            // On the first tick after the first scan, records the Solvane match and only then
            // plugs in the Dunmere, so only a later scan can find it.
            if (plugLater == nullptr && connector.pimpl->scanned)
            {
                first = connector.getConnectedMidiDeviceFrom ({ "solvane" });
                plugLater = std::make_unique<MidiRecorder> ("Orvik Dunmere Updater");
            }

            if (plugLater != nullptr)
                second = connector.getConnectedMidiDeviceFrom ({ "dunmere" });

            // Stopping the dispatch loop hands control back to the test below.
            if (second.isNotEmpty() || juce::Time::getMillisecondCounter() > giveUpAt)
            {
                stopTimer();
                juce::MessageManager::getInstance()->stopDispatchLoop();
            }
        }
    } watcher (connector, dunmere);

    // Runs the message loop on this thread until the watcher stops it; the connector's timer and
    // the watcher both fire here.
    juce::MessageManager::getInstance()->runDispatchLoop();

    EXPECT_EQ (watcher.first, "Orvik Solvane MIDI 1");
    EXPECT_EQ (watcher.second, "Orvik Dunmere Updater");
}

TEST (DeviceConnectorScan, EmptyInterface)
{
    auto connector = scannedConnector ({});
    EXPECT_TRUE (connector->pimpl->scanned);
    EXPECT_TRUE (connector->pimpl->getConnectedDevices().empty());
    // With no names at all, even the empty string, which matches every name, finds nothing.
    EXPECT_EQ (connector->getConnectedMidiDeviceFrom ({ "" }), "");
}

//==============================================================================
namespace
{
    /** Runs the connector's self-check with "VRX_TEST" set as given (or unset). */
    SelfCheckResults runConnectorSelfCheck (const char* vrxTest)
    {
        // Environment::isCI reads this variable. The two tests below show the loop-back sends run
        // only when it is exactly gitlab.
        if (vrxTest != nullptr)
            setenv ("VRX_TEST", vrxTest, 1);
        else
            unsetenv ("VRX_TEST");

        auto* test = findSelfCheck ("DeviceConnectorTests");
        EXPECT_NE (test, nullptr);

        // The EXPECT above has already failed. Empty results make the caller's checks fail as
        // well.
        if (test == nullptr)
            return {};

        EXPECT_EQ (test->getCategory(), "");
        const auto results = runSelfCheck (*test);

        // Each message the self-check logged becomes a gtest failure, so its text appears in the
        // run.
        for (auto& m : results.messages)
            ADD_FAILURE() << m;

        return results;
    }

    // The scan checks: that the connector was made, that it scanned and how
    // many names it found, then one check per name it looks at (none, one,
    // three of the hundred).
    const std::vector<int> scanPasses { 3, 4, 6 };
}

TEST (DeviceConnectorSelfCheck, PassesWithLoopBackOnTheBuildServer)
{
    const auto run = runConnectorSelfCheck ("gitlab");

    // Each loop-back send checks its result and what arrived: a check that
    // went missing would still leave some passes and no failure.
    juce::StringArray expected { "No Devices", "One Device", "Many Devices", "Test sendSysExData()" };
    std::vector<int> expectedPasses (scanPasses);
    // The plain sendSysExData heading has no checks of its own.
    expectedPasses.push_back (0);

    // Eleven sizes, doubling from 1 to 1024, each with two checks.
    for (int n = 1; n <= 1024; n *= 2)
    {
        expected.add ("Test sendSysExData() / " + juce::String (n) + " bytes");
        expectedPasses.push_back (2);
    }

    // Nine message counts, each with two checks.
    for (int n = 1; n <= 9; ++n)
    {
        expected.add ("Test sendMidiCCData() / " + juce::String (n) + " messages");
        expectedPasses.push_back (2);
    }

    EXPECT_EQ (run.testNames, expected);
    EXPECT_EQ (run.passesPerTest, expectedPasses);
    EXPECT_EQ (run.failures, 0);
    // 13 scan passes + 11 × 2 + 9 × 2 = 53.
    EXPECT_EQ (run.passes, 53);
}

TEST (DeviceConnectorSelfCheck, OnlyTheScanChecksRunElsewhere)
{
    const auto outputsBefore = MidiSystem::getAvailableOutputs().size();
    // Upper case is not the build server's value, so only the scan checks run.
    const auto run = runConnectorSelfCheck ("GITLAB");

    EXPECT_EQ (run.testNames, (juce::StringArray { "No Devices", "One Device", "Many Devices" }));
    EXPECT_EQ (run.passesPerTest, scanPasses);
    EXPECT_EQ (run.failures, 0);
    // 3 + 4 + 6 = 13, the scan checks alone.
    EXPECT_EQ (run.passes, 13);
    // The output count is unchanged, so the self-check leaves no port of its own behind.
    EXPECT_EQ (MidiSystem::getAvailableOutputs().size(), outputsBefore);
}
