/*
 * Tests the firmware coordinator against a published test catalogue and virtual MIDI ports. The
 * fixture publishes two instrument lists and installs them. Each test then builds a
 * FirmwareManager and reaches into its pimpl to set selections, swap in fake handlers and
 * display-sleep requests, and run the port scan or timers directly instead of waiting for them.
 * The checks cover which instruments and ports are detected, version and release-note lookup, the
 * precedence of progress messages, and whether loadFirmware starts nothing and says why, or starts
 * a download whose display request is given back once it ends.
 */
#include "engine/FirmwareManager.h"
#include "engine/midi/MidiSystem.h"
#include "support/FakeDisplaySleepAssertion.h"
#include "support/ScopedTmpDirEnv.h"
#include "support/TestCatalogue.h"
#include "ui/View.h"

#include <gtest/gtest.h>

namespace
{
    // A nameless entry sits between two versions: getVersions skips it, yet an empty selected
    // version still finds its notes. The empty description of 1.1 gives just a newline. Every
    // archive address leads nowhere, so any download fails.
    const char* const solvaneList = R"({ "versions": [
        { "version": "1.0", "description": "First.", "url": "file:///nowhere/s1.zip", "md5": "x", "files": ["a.syx"] },
        { "version": "", "description": "Nameless." },
        { "version": "1.1", "description": "", "url": "file:///nowhere/s2.zip", "md5": "x", "files": ["a.syx"] } ] })";

    // Ignores incoming messages. It is declared before ports, so it is destroyed after them, since
    // each port is given its address.
    struct NullCallback : juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}
    };

    /** Virtual MIDI ports that exist for the lifetime of the object. */
    class Ports
    {
    public:
        // Creates one virtual port per name, in order. An empty list creates none, which the last
        // detection case relies on.
        explicit Ports (const std::vector<const char*>& names)
        {
            for (auto* n : names)
                ports.push_back (MidiSystem::createVirtualPort (n, &callback));
        }

    private:
        NullCallback callback;
        std::vector<std::unique_ptr<VirtualMidiPort>> ports;
    };

    // Counts prepare and handleFiles calls, keeps the last device and port, and returns whatever
    // progress the test stores. This lets the coordinator's use of a handler be checked without
    // sending anything.
    class FakeHandler : public FirmwareHandler
    {
    public:
        void handleFiles (juce::File, FirmwareVersion) override { ++handled; }
        StageProgress getProgress() override { return progress; }
        void prepare (FirmwareDevice d, juce::String port) override { ++prepared; device = d; portName = port; }

        StageProgress progress;
        int prepared = 0, handled = 0;
        FirmwareDevice device;
        juce::String portName;
    };

    // Counts update calls so the test can tell which registered views the coordinator's timer
    // refreshed.
    class CountingView : public View
    {
    public:
        void prepareToShow() override {}
        void update() override { ++updates; }
        int updates = 0;
    };

    struct ManagerFixture : ::testing::Test
    {
        // Every manager made in a test sees exactly these two supported instruments, Dunmere with
        // a single version.
        ManagerFixture()
        {
            catalogue.publishList ("Solvane", solvaneList);
            catalogue.publishList ("Dunmere", R"({ "versions": [ { "version": "2.0", "description": "D." } ] })");
            catalogue.install();
        }

        ScopedTmpDirEnv tmp;
        TestCatalogue catalogue;

        /** Puts a fake Solvane handler and display request into the coordinator. */
        std::pair<FakeHandler*, FakeDisplaySleepAssertion*> fakeSolvane (FirmwareManager& m, int32_t assertionResult = 0)
        {
            // Ownership passes to the pimpl through reset, so the returned pointers stay valid
            // only while the manager lives.
            auto* fake = new FakeHandler();
            m.pimpl->solvaneHandler.reset (fake);
            auto* assertion = new FakeDisplaySleepAssertion (assertionResult);
            m.pimpl->displaySleep.reset (assertion);
            return { fake, assertion };
        }

        // Runs the connector's port scan at once rather than on its timer.
        void scan (FirmwareManager& m) { m.pimpl->connector->pimpl->scanPorts(); }
    };
}

TEST_F (ManagerFixture, DetectsInstrumentsByLowerCasedContainmentOncePerModel)
{
    struct Case { std::vector<const char*> ports; std::vector<juce::String> expected; };
    // Matching ignores case and looks for containment, so two Solvane ports still give one entry.
    // With both models present, the result comes in the same order as the supported list.
    const Case cases[] = {
        { { "Orvik Solvane Orvik Music, Inc.", "Some Synth" }, { "Solvane" } },
        { { "orvik solvane orvik music, inc." },               { "Solvane" } },
        { { "ORVIK SOLVANE 2", "Orvik Solvane" },              { "Solvane" } },
        { { "Orvik Solvane", "Orvik Dunmere Updater" },        { "Dunmere", "Solvane" } },
        { { "Some Synth" },                                    {} },
        { {},                                                  {} },
    };

    for (auto& c : cases)
    {
        // The ports exist before the scan and go at the end of each iteration, so no case sees
        // another's ports.
        Ports ports (c.ports);
        FirmwareManager m;
        scan (m);
        EXPECT_EQ (m.getDetectedInstruments(), c.expected);
        EXPECT_EQ (m.getAllSupportedInstruments(), (std::vector<juce::String> { "Dunmere", "Solvane" }));
    }
}

TEST_F (ManagerFixture, PortListLeavesOutOtherModelsPortsByExactNameOnly)
{
    Ports ports ({ "Orvik Dunmere", "Orvik Dunmere 2", "Some Synth", "Orvik Solvane" });
    FirmwareManager m;
    scan (m);

    // With no instrument selected the list is empty.
    EXPECT_TRUE (m.getConnectedMidiDevices().empty());

    // With Solvane selected, only the port named exactly "Orvik Dunmere" is left out as another
    // model's; "Orvik Dunmere 2" stays, and so does Solvane's own port.
    m.pimpl->selectedInstrument = "Solvane";
    EXPECT_EQ (m.getConnectedMidiDevices(), (std::vector<juce::String> { "Orvik Dunmere 2", "Some Synth", "Orvik Solvane" }));

    // With an unknown instrument, "Orvik Solvane" is left out as well, as a known model's port.
    m.pimpl->selectedInstrument = "Mystery";
    EXPECT_EQ (m.getConnectedMidiDevices(), (std::vector<juce::String> { "Orvik Dunmere 2", "Some Synth" }));

    // Picks the exact-named port of a detected instrument; an instrument with no detected port
    // clears the selection.
    m.setSelectedMidiDeviceFromConnectedInstrument ("Dunmere");
    EXPECT_EQ (m.pimpl->selectedMidiDevice, "Orvik Dunmere");
    m.setSelectedMidiDeviceFromConnectedInstrument ("Mystery");
    EXPECT_EQ (m.pimpl->selectedMidiDevice, "");
}

TEST_F (ManagerFixture, VersionsAndReleaseNotes)
{
    FirmwareManager m;
    auto& p = *m.pimpl;

    p.selectedInstrument = "Solvane";
    EXPECT_EQ (m.getVersions(), (std::vector<juce::String> { "1.0", "1.1" }));

    struct Case { const char* version; const char* notes; };
    // "9.9" is not in the list and gives "Not available"; the empty version matches the nameless
    // entry.
    const Case cases[] = { { "1.0", "First.\n" }, { "1.1", "\n" }, { "9.9", "Not available" }, { "", "Nameless.\n" } };

    for (auto& c : cases)
    {
        p.selectedVersion = c.version;
        EXPECT_EQ (m.getReleaseNotes(), c.notes) << c.version;
    }

    // An instrument outside the catalogue has no versions and no notes, whatever version is
    // selected.
    p.selectedInstrument = "Mystery";
    p.selectedVersion = "1.0";
    EXPECT_TRUE (m.getVersions().empty());
    EXPECT_EQ (m.getReleaseNotes(), "Not available");
}

TEST_F (ManagerFixture, RefreshClearsSelectionsAndReadinessWaitsForAScan)
{
    FirmwareManager m;
    EXPECT_FALSE (m.isReady());
    scan (m);
    EXPECT_TRUE (m.isReady());

    m.pimpl->selectedInstrument = "Solvane";
    m.pimpl->selectedVersion = "1.0";
    m.pimpl->selectedMidiDevice = "Port";
    // Clears all three selections and readiness, which returns only after the next scan.
    m.pimpl->refresh();

    EXPECT_EQ (m.pimpl->selectedInstrument, "");
    EXPECT_EQ (m.pimpl->selectedVersion, "");
    EXPECT_EQ (m.pimpl->selectedMidiDevice, "");
    EXPECT_FALSE (m.isReady());

    // The connector's timer does the scan in the running program.
    m.pimpl->connector->pimpl->timerCallback();
    EXPECT_TRUE (m.isReady());
}

TEST_F (ManagerFixture, OnlyVisibleRegisteredViewsAreUpdated)
{
    FirmwareManager m;
    // A registered view is updated only while visible, so hidden gets nothing until it is shown.
    CountingView shown, hidden;
    shown.setVisible (true);
    m.addView (&shown);
    m.addView (&hidden);

    // Ticks the manager's own timer directly, once per expected update.
    m.pimpl->timerCallback();
    EXPECT_EQ (shown.updates, 1);
    EXPECT_EQ (hidden.updates, 0);

    hidden.setVisible (true);
    m.pimpl->timerCallback();
    EXPECT_EQ (hidden.updates, 1);
}

TEST_F (ManagerFixture, ProgressTextsFollowTheirPrecedence)
{
    struct Case
    {
        const char* what;
        StageProgress download;
        SenderProgress send;
        StageProgress handler;
        bool noPort;
        const char* stage;
        const char* message;
        bool busy;
    };

    const StageProgress idle;
    const SenderProgress senderIdle;
    // Each row sets the download, sender and handler progress and whether the port is missing,
    // then expects the stage, message and busy flag. The names tell which state wins: a download
    // error outranks a lost port, and handler error 3 outranks the sender's lost output. In the
    // sender rows, error 1 gives the lost connection and error 2 the connecting time-out.
    const Case cases[] = {
        { "fresh",                      idle, senderIdle, idle, false, "", "", false },
        { "no port",                    idle, senderIdle, idle, true,  "", "Lost connection with\nthe instrument.", true },
        { "downloading",                { true, 1, 10, 100, 0 }, senderIdle, idle, false, "download", "", true },
        { "download error beats port",  { false, 0, 0, 1, 2 }, senderIdle, idle, true, "", "There was a problem\ndownloading the update.", true },
        { "sending while stage 1",      { true, 1, 1, 1, 0 }, { true, 3, 9, 0 }, idle, false, "install", "", true },
        { "sleeping wins install",      { true, 2, 0, 1, 0 }, { true, 3, 9, 0 }, { true, 2, 4, 49, 0 }, false, "sleep", "", true },
        { "done",                       idle, senderIdle, { true, 3, 0, 1, 0 }, false, "done", "", true },
        { "sender lost output",         idle, { false, 0, 1, 1 }, idle, false, "", "Lost connection with\nthe instrument.", true },
        { "sender timed out",           idle, { false, 0, 1, 2 }, idle, false, "", "Timed out connecting\nto the instrument.", true },
        { "handler error 3 beats sender", idle, { false, 0, 1, 1 }, { false, 0, 0, 1, 3 }, false, "", "Timed out sending\ndata to the instrument", true },
        { "handler error 1",            idle, senderIdle, { false, 0, 0, 1, 1 }, false, "", "Failed to send\nthe firmware.", true },
        { "handler error 2 beats download", { false, 0, 0, 1, 1 }, senderIdle, { false, 0, 0, 1, 2 }, false, "", "Failed to send\nthe firmware.", true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FirmwareManager m;
        auto& p = *m.pimpl;
        // A fresh fake handler per case, with the download state and sender progress set directly,
        // so getProgress combines exactly these three.
        auto fake = std::make_unique<FakeHandler>();
        fake->progress = c.handler;
        p.solvaneHandler = std::move (fake);
        p.selectedInstrument = "Solvane";
        p.noMidiDevice = c.noPort;
        p.repo->pimpl->state = c.download;
        p.connector->pimpl->setProgress (c.send);

        const auto u = m.getProgress();
        EXPECT_EQ (u.instrument, "Solvane");
        EXPECT_EQ (u.stage, c.stage);
        EXPECT_EQ (u.message, c.message);
        EXPECT_EQ (u.busy, c.busy);
        EXPECT_EQ (u.downloadDone, c.download.done);
        EXPECT_EQ (u.downloadTotal, c.download.total);
        EXPECT_EQ (u.handlerDone, c.handler.done);
        EXPECT_EQ (u.handlerTotal, c.handler.total);
        EXPECT_EQ (u.sendDone, c.send.sent);
        EXPECT_EQ (u.sendTotal, c.send.total);
    }
}

TEST_F (ManagerFixture, InstrumentWithoutHandlerReportsOnlyCatalogueAndSender)
{
    FirmwareManager m;
    m.pimpl->selectedInstrument = "Mystery";
    // With no handler, the handler counts fall back to 0 of 1 and the message comes from the
    // sender alone.
    m.pimpl->connector->pimpl->setProgress ({ false, 0, 1, 2 });

    const auto u = m.getProgress();
    EXPECT_EQ (u.handlerDone, 0);
    EXPECT_EQ (u.handlerTotal, 1);
    EXPECT_EQ (u.message, "Timed out connecting\nto the instrument.");
}

TEST_F (ManagerFixture, LoadFirmwareWithoutPortPreparesNothing)
{
    FirmwareManager m;
    auto& p = *m.pimpl;
    // With no port selected, loadFirmware prepares nothing, makes no display request and leaves
    // the download idle.
    auto [fake, assertion] = fakeSolvane (m);

    p.selectedInstrument = "Solvane";
    p.selectedVersion = "1.0";
    m.loadFirmware();

    EXPECT_EQ (fake->prepared, 0);
    EXPECT_EQ (assertion->created, 0);
    const auto u = m.getProgress();
    EXPECT_TRUE (u.busy);
    EXPECT_EQ (u.stage, "");
    EXPECT_EQ (u.message, "Lost connection with\nthe instrument.");
    EXPECT_EQ (p.repo->getProgress(), StageProgress {});
}

TEST_F (ManagerFixture, LoadFirmwareForAnInstrumentNoHandlerServesFailsVisibly)
{
    FirmwareManager m;
    auto& p = *m.pimpl;
    // Only the display request is faked: neither a catalogue miss nor a missing handler may start
    // a download or ask the display to stay awake.
    auto* assertion = new FakeDisplaySleepAssertion (0);
    p.displaySleep.reset (assertion);

    // "Kestrin-8" has a handler but is not in this catalogue; "Mystery" has neither.
    for (auto* name : { "Kestrin-8", "Mystery" })
    {
        p.selectedInstrument = name;
        p.selectedVersion = "1.0";
        p.selectedMidiDevice = "Port";
        m.loadFirmware();

        const auto u = m.getProgress();
        EXPECT_EQ (u.message, "Failed to send\nthe firmware.") << name;
        EXPECT_TRUE (u.busy);
        EXPECT_EQ (assertion->created, 0);
        EXPECT_EQ (p.repo->getProgress(), StageProgress {});
    }
}

TEST_F (ManagerFixture, UnknownVersionStartsNothingAndSaysSo)
{
    FirmwareManager m;
    auto& p = *m.pimpl;
    auto [fake, assertion] = fakeSolvane (m);

    p.selectedInstrument = "Solvane";
    p.selectedVersion = "7.7";
    p.selectedMidiDevice = "Orvik Solvane";
    // An unknown version is reported as a download problem without preparing the handler.
    m.loadFirmware();

    EXPECT_EQ (fake->prepared, 0);
    EXPECT_EQ (assertion->created, 0);
    EXPECT_EQ (m.getProgress().message, "There was a problem\ndownloading the update.");

    // The next attempt starts from a clean slate.
    p.selectedMidiDevice = "";
    // Without a port the message is the lost connection, not the previous attempt's download
    // problem.
    m.loadFirmware();
    EXPECT_EQ (m.getProgress().message, "Lost connection with\nthe instrument.");
}

TEST_F (ManagerFixture, DisplayAssertionIsReleasedWhenNoDownloadStartsAndARefusalStillStarts)
{
    // Once with the request granted and once refused: a refusal only prints a warning, and the
    // update still starts.
    for (int32_t refusal : { 0, -1 })
    {
        SCOPED_TRACE (refusal);
        FirmwareManager m;
        auto& p = *m.pimpl;
        // Makes the download's pauses return at once, so its failure comes quickly.
        p.repo->pimpl->pause = [] (int) {};
        auto [fake, assertion] = fakeSolvane (m, refusal);

        // The release's archive address leads nowhere: the download fails,
        // at once or on its own thread, and the assertion must not outlive it.
        p.selectedInstrument = "Solvane";
        p.selectedVersion = "1.0";
        p.selectedMidiDevice = "Orvik Solvane";
        testing::internal::CaptureStdout();
        m.loadFirmware();
        const auto out = testing::internal::GetCapturedStdout();

        // Waits up to 500 polls of 10 ms, about five seconds, for the request to be given back and
        // the download to stop.
        for (int i = 0; i < 500 && (assertion->held || p.repo->getProgress().active); ++i)
            juce::Thread::sleep (10);

        // The handler is prepared once, with the selected port, but never given files because the
        // download failed.
        EXPECT_EQ (fake->prepared, 1);
        EXPECT_EQ (fake->portName, "Orvik Solvane");
        EXPECT_EQ (fake->handled, 0);
        EXPECT_EQ (assertion->created, 1);
        EXPECT_FALSE (assertion->held);
        EXPECT_EQ (out.find ("WARNING: ") != std::string::npos, refusal != 0);
        EXPECT_EQ (m.getProgress().message, "There was a problem\ndownloading the update.");
    }
}
