// Whole updates without a window, through every real part: a catalogue
// served over HTTP on 127.0.0.1, the download, digest check and unpacking,
// the coordinator, the handlers, the paced sender and an emulated
// instrument at the far end of a virtual MIDI port.

#include "engine/FirmwareManager.h"
#include "engine/handlers/HandlerSupport.h"
#include "support/FakeDisplaySleepAssertion.h"
#include "support/InstrumentEmulator.h"
#include "support/MessagePump.h"
#include "support/ScopedTmpDirEnv.h"
#include "support/TestArchive.h"
#include "support/TempFolder.h"
#include "support/TestChildProcess.h"
#include "support/TestCatalogue.h"

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    Bytes everyByteValue (size_t size, int seed)
    {
        Bytes b (size);
        juce::Random random (seed);

        for (size_t i = 0; i < size; ++i)
            b[i] = (juce::uint8) (i < 256 ? i : (size_t) random.nextInt (256));

        return b;
    }

    Bytes framed (Bytes inner)
    {
        inner.insert (inner.begin(), 0xf0);
        inner.push_back (0xf7);
        return inner;
    }

    void noSleep (int) {}

    using Release = TestCatalogue::Release;

    /** A coordinator over the installed catalogue, its ports scanned, with a
        fake display request; fastWaits drops the catalogue's pauses. */
    std::unique_ptr<FirmwareManager> makeManager (FakeDisplaySleepAssertion*& assertion, bool fastWaits)
    {
        auto m = std::make_unique<FirmwareManager>();
        m->pimpl->displaySleep.reset (assertion = new FakeDisplaySleepAssertion());
        m->pimpl->connector->pimpl->scanPorts();

        if (fastWaits)
            m->pimpl->repo->pimpl->pause = [] (int) {};

        return m;
    }

    /** What the user picks on the screens: the detected instrument, its port, a version. */
    void chooseOn (FirmwareManager& m, const juce::String& instrument, const juce::String& version)
    {
        auto& p = *m.pimpl;
        p.selectedInstrument = instrument;
        m.setSelectedMidiDeviceFromConnectedInstrument (instrument);
        p.selectedVersion = version;
    }

    struct Outcome
    {
        std::vector<juce::String> stages;    // distinct stages in the order seen
        UpdateProgress last;
    };

    /** Polls the progress as the progress screen does until the update
        has ended: "done", or a message once nothing runs any more. */
    Outcome followUpdate (FirmwareManager& m, int timeoutMs = 120000)
    {
        Outcome o;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (juce::Time::getMillisecondCounter() < deadline)
        {
            o.last = m.getProgress();

            if (o.stages.empty() || o.stages.back() != o.last.stage)
                o.stages.push_back (o.last.stage);

            const bool downloadRunning = m.pimpl->repo->getProgress().active;

            if (o.last.stage == "done" || (! downloadRunning && ! o.last.busy)
                || (! downloadRunning && o.last.message.isNotEmpty()))
                break;

            juce::Thread::sleep (20);
        }

        return o;
    }

    /** The display request is given back by the download's last act, just
        after the handler has reported its end: allow it a moment. */
    bool releasedSoon (const FakeDisplaySleepAssertion& assertion)
    {
        for (int i = 0; i < 500 && assertion.held; ++i)
            juce::Thread::sleep (10);

        return ! assertion.held;
    }

    std::vector<Bytes> sysExTransfers (const InstrumentEmulator& e)
    {
        std::vector<Bytes> result;
        for (auto& t : e.getTransfers())
            result.push_back (t.bytes);
        return result;
    }

    /** Holds the first handler wait of the process (the Dunmere's restart
        pause) until released; every later wait passes at once. It works
        through files in a folder, so that another process can see the hold
        and end it. Arm it before the update starts. */
    class RestartGate
    {
    public:
        static void arm (const juce::File& folder)
        {
            gateFolder() = folder;
            used = false;
        }

        static void sleep (int)
        {
            if (used.exchange (true))
                return;

            gateFolder().getChildFile ("held").create();

            for (int i = 0; i < 12000 && ! gateFolder().getChildFile ("release").exists(); ++i)
                juce::Thread::sleep (5);
        }

        static bool waitUntilHeld (const juce::File& folder, int timeoutMs)
        {
            for (int waited = 0; waited < timeoutMs && ! folder.getChildFile ("held").exists(); waited += 5)
                juce::Thread::sleep (5);

            return folder.getChildFile ("held").exists();
        }

        static void release (const juce::File& folder) { folder.getChildFile ("release").create(); }

    private:
        static juce::File& gateFolder()
        {
            static juce::File folder;
            return folder;
        }

        static inline std::atomic<bool> used { true };
    };

    /** The two updates that run side by side: a Dunmere release of two
        files, whose instrument restarts between them, and a Solvane one. */
    const Bytes dunmereFirst = everyByteValue (2000, 21);
    const Bytes dunmereSecond = everyByteValue (1500, 22);
    const Bytes solvaneFirmware = everyByteValue (1024, 23);

    void publishSideBySideReleases (TestCatalogue& catalogue)
    {
        catalogue.publish ("Dunmere", { { "8", "fw.zip", TestArchive::zip ({ { "a.syx", dunmereFirst }, { "b.syx", dunmereSecond } }),
                                          { "a.syx", "b.syx" } } });
        catalogue.publish ("Solvane", { { "9", "fw.zip", TestArchive::zip ({ { "solvane.syx", solvaneFirmware } }),
                                          { "solvane.syx" } } });
    }

    /** Runs one of the two updates through a coordinator of its own and
        checks what its instrument received, bit for bit. */
    void updateAndCheck (const juce::String& model)
    {
        const bool dunmere = (model == "Dunmere");
        InstrumentEmulator instrument (dunmere ? "Orvik Dunmere" : "Orvik Solvane",
                                       dunmere ? InstrumentEmulator::Protocol::systemExclusive
                                               : InstrumentEmulator::Protocol::controlChange);
        FakeDisplaySleepAssertion* assertion = nullptr;
        auto m = makeManager (assertion, true);
        chooseOn (*m, model, dunmere ? "8" : "9");
        m->loadFirmware();

        const auto outcome = followUpdate (*m);
        EXPECT_EQ (outcome.last.stage, "done") << model;
        EXPECT_EQ (outcome.last.message, "") << model;
        EXPECT_TRUE (instrument.getViolations().empty()) << model;

        if (dunmere)
        {
            EXPECT_EQ (sysExTransfers (instrument), (std::vector<Bytes> { framed (dunmereFirst), framed (dunmereSecond) }));
        }
        else
        {
            const auto transfers = instrument.getTransfers();
            ASSERT_EQ (transfers.size(), 3u);
            EXPECT_EQ (transfers[2].kind, InstrumentEmulator::Transfer::Kind::data);
            EXPECT_EQ (transfers[2].bytes, solvaneFirmware);
        }
    }

    const char* const jobVariable = "ORVIK_TEST_JOB";

    /** The catalogue host, the temporary-files location and the built-in
        index, all private to one test. */
    class UpdateEndToEnd : public ::testing::Test
    {
    protected:
        ~UpdateEndToEnd() override
        {
            manager.reset();
            HandlerSupport::setSleepFunction (nullptr);
        }

        /** Builds the coordinator over the published catalogue and scans the ports. */
        FirmwareManager& start (bool fastWaits)
        {
            catalogue.install();

            if (fastWaits)
                HandlerSupport::setSleepFunction (&noSleep);

            manager = makeManager (assertion, fastWaits);
            return *manager;
        }

        void choose (const juce::String& instrument, const juce::String& version)
        {
            chooseOn (*manager, instrument, version);
        }

        Outcome follow (int timeoutMs = 120000)
        {
            return followUpdate (*manager, timeoutMs);
        }

        /** Starts a Dunmere update of a large first file and a small second
            one, and returns once the instrument has received a few pieces. */
        void startLongDunmereUpdate (InstrumentEmulator& dunmere, const Bytes& first, const Bytes& second)
        {
            catalogue.publish ("Dunmere", { { "4", "d.zip", TestArchive::zip ({ { "a.syx", first }, { "b.syx", second } }), { "a.syx", "b.syx" }, {} } });
            start (true);
            choose ("Dunmere", "4");
            manager->loadFirmware();

            const auto deadline = juce::Time::getMillisecondCounter() + 20000;
            while (dunmere.getPieces().size() < 3 && juce::Time::getMillisecondCounter() < deadline)
                juce::Thread::sleep (5);

            ASSERT_GE (dunmere.getPieces().size(), 3u);
        }

        ScopedTmpDirEnv tmp;
        TestCatalogue catalogue;
        LocalHttpServer& server = catalogue.getServer();
        std::unique_ptr<FirmwareManager> manager;
        FakeDisplaySleepAssertion* assertion = nullptr;
    };

    bool inOrder (const std::vector<juce::String>& seen, const std::vector<juce::String>& expected)
    {
        size_t k = 0;
        for (auto& s : seen)
            if (k < expected.size() && s == expected[k])
                ++k;
        return k == expected.size();
    }
}

TEST_F (UpdateEndToEnd, DunmereRealTime)
{
    const auto boot = everyByteValue (2000, 1);
    const auto firmware = framed (everyByteValue (3000, 2));
    catalogue.publish ("Dunmere", { { "2.0", "dunmere-2.0.zip", TestArchive::zip ({ { "boot.syx", boot }, { "main.syx", firmware } }),
                            { "boot.syx", "main.syx" }, {} } });

    InstrumentEmulator dunmere ("Orvik Dunmere Updater", InstrumentEmulator::Protocol::systemExclusive);
    auto& m = start (false);
    EXPECT_EQ (m.getDetectedInstruments(), (std::vector<juce::String> { "Dunmere" }));

    choose ("Dunmere", "2.0");
    EXPECT_EQ (m.pimpl->selectedMidiDevice, "Orvik Dunmere Updater");
    m.loadFirmware();
    const auto outcome = follow();

    EXPECT_EQ (outcome.last.stage, "done");
    EXPECT_EQ (outcome.last.message, "");
    EXPECT_TRUE (inOrder (outcome.stages, { "download", "install", "sleep", "install", "done" }))
        << juce::StringArray (outcome.stages.data(), (int) outcome.stages.size()).joinIntoString (" ");
    EXPECT_EQ (sysExTransfers (dunmere), (std::vector<Bytes> { framed (boot), firmware }));
    EXPECT_TRUE (dunmere.getViolations().empty());

    // The instrument's restart: 21 s between the two files.
    const auto transfers = dunmere.getTransfers();
    ASSERT_EQ (transfers.size(), 2u);
    // The sender's end pause, 20 passes of a second and one more, and the
    // next send's lead-in: sleeps, never shorter; a loaded machine may make
    // them longer.
    const auto gap = transfers[1].firstMs - transfers[0].lastMs;
    EXPECT_GE (gap, 23000.0 - 5.0);
    EXPECT_LT (gap, 23000.0 + 5000.0);
    EXPECT_EQ (assertion->created, 1);
    EXPECT_TRUE (releasedSoon (*assertion));
}

TEST_F (UpdateEndToEnd, SolvaneRealTime)
{
    const auto firmware = everyByteValue (1024, 3);
    catalogue.publish ("Solvane", { { "3.1", "solvane-3.1.zip", TestArchive::zip ({ { "solvane.syx", firmware } }), { "solvane.syx" }, {} } });

    InstrumentEmulator solvane ("Orvik Solvane", InstrumentEmulator::Protocol::controlChange);
    auto& m = start (false);

    choose ("Solvane", "3.1");
    m.loadFirmware();
    const auto outcome = follow();

    EXPECT_EQ (outcome.last.stage, "done");
    EXPECT_EQ (outcome.last.message, "");
    EXPECT_TRUE (inOrder (outcome.stages, { "download", "install", "sleep", "install", "done" }))
        << juce::StringArray (outcome.stages.data(), (int) outcome.stages.size()).joinIntoString (" ");

    const auto transfers = solvane.getTransfers();
    ASSERT_EQ (transfers.size(), 3u);
    EXPECT_EQ (transfers[0].kind, InstrumentEmulator::Transfer::Kind::announce);
    EXPECT_EQ (transfers[1].kind, InstrumentEmulator::Transfer::Kind::bootload);
    EXPECT_EQ (transfers[2].kind, InstrumentEmulator::Transfer::Kind::data);
    EXPECT_EQ (transfers[2].bytes, firmware);
    EXPECT_TRUE (solvane.getViolations().empty());
    EXPECT_TRUE (releasedSoon (*assertion));
}

TEST_F (UpdateEndToEnd, FailuresShowTheirTextAndSendNothing)
{
    const auto file = everyByteValue (600, 4);
    const auto good = TestArchive::zip ({ { "a.syx", file } });
    const auto text = juce::String ("this is not an archive");
    const juce::MemoryBlock notZip (text.toRawUTF8(), text.getNumBytesAsUTF8());

    struct Case
    {
        const char* what;
        Release release;
        const char* version;      // what the user picked
        bool port;                // a port is selected
        std::function<void (LocalHttpServer&)> spoil;
        const char* message;
    };

    // A file of the user's, named by a hostile list as the release, with its
    // right digest: it must never be read, let alone sent.
    TempFolder home;
    const auto secret = home.write ("secret.syx", juce::MemoryBlock (file.data(), file.size()));
    auto localFile = Release ("1", "", {}, { "secret.syx" }, TestArchive::md5Of (juce::MemoryBlock (file.data(), file.size())));
    localFile.url = juce::URL (secret).toString (false);

    const char* const downloadProblem = "There was a problem\ndownloading the update.";
    const Case cases[] = {
        { "local file as the release", localFile, "1", true, {}, downloadProblem },
        { "wrong digest", { "1", "a.zip", good, { "a.syx" }, "0123456789abcdef0123456789abcdef" }, "1", true, {}, downloadProblem },
        { "upper-case digest", { "1", "a.zip", good, { "a.syx" }, TestArchive::md5Of (good).toUpperCase() }, "1", true, {}, downloadProblem },
        { "corrupt zip, digest matches", { "1", "a.zip", notZip, { "a.syx" }, {} }, "1", true, {}, downloadProblem },
        { "unknown version", { "1", "a.zip", good, { "a.syx" }, {} }, "2", true, {}, downloadProblem },
        { "no port selected", { "1", "a.zip", good, { "a.syx" }, {} }, "1", false, {}, "Lost connection with\nthe instrument." },
        { "connection dropped mid-body", { "1", "a.zip", good, { "a.syx" }, {} }, "1", true,
          [&] (LocalHttpServer& s)
          {
              LocalHttpServer::Response r;
              r.body = good;
              r.dropAfterBytes = good.getSize() / 2;
              s.serve (catalogue.archivePath ("Dunmere", "a.zip"), r);
          },
          downloadProblem },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        InstrumentEmulator dunmere ("Orvik Dunmere", InstrumentEmulator::Protocol::systemExclusive);
        catalogue.publish ("Dunmere", { c.release });

        if (c.spoil)
            c.spoil (server);

        auto& m = start (true);
        choose ("Dunmere", c.version);

        if (! c.port)
            m.pimpl->selectedMidiDevice = "";

        m.loadFirmware();
        const auto outcome = follow (20000);

        EXPECT_EQ (outcome.last.message, c.message);
        EXPECT_TRUE (outcome.last.busy);
        EXPECT_NE (outcome.last.stage, "done");
        EXPECT_TRUE (dunmere.getPieces().empty());
        EXPECT_TRUE (releasedSoon (*assertion));
        manager.reset();
    }
}

TEST_F (UpdateEndToEnd, CancelDuringTheSendStopsTheInstrumentTransfer)
{
    const auto first = everyByteValue (20000, 5);     // about 79 pieces, 5 s at 15 a second
    const auto second = everyByteValue (500, 6);
    InstrumentEmulator dunmere ("Orvik Dunmere", InstrumentEmulator::Protocol::systemExclusive);
    startLongDunmereUpdate (dunmere, first, second);
    auto& m = *manager;

    CancelListeners::broadcastCancel (true);     // what the progress screen's Cancel does
    const auto atCancel = dunmere.getPieces().size();

    const auto outcome = follow (20000);
    EXPECT_FALSE (m.pimpl->repo->getProgress().active);

    // At most the piece already on its way when the flag was set, then the
    // end of the System Exclusive message that the cancel cut.
    const auto pieces = dunmere.getPieces();
    EXPECT_LE (pieces.size(), atCancel + 2);
    EXPECT_LT (pieces.size(), 79u);
    ASSERT_FALSE (pieces.empty());
    EXPECT_EQ (pieces.back().bytes, Bytes { 0xf7 });
    EXPECT_EQ (outcome.last.message, "");
    EXPECT_NE (outcome.last.stage, "done");
    EXPECT_TRUE (releasedSoon (*assertion));
}

TEST_F (UpdateEndToEnd, ResetDuringTheDownloadStopsItAndSendsNothing)
{
    const auto file = everyByteValue (1000, 7);
    auto archive = TestArchive::zip ({ { "a.syx", file }, { "padding.bin", everyByteValue (200000, 8) } });
    catalogue.publish ("Dunmere", { { "5", "slow.zip", archive, { "a.syx" }, {} } });

    // The body stops halfway until released: the download is certainly
    // still running when the reset comes, however slow the machine.
    LocalHttpServer::Response held;
    held.body = archive;
    held.hold = std::make_shared<LocalHttpServer::BodyHold>();
    held.holdAfterBytes = archive.getSize() / 2;
    server.serve (catalogue.archivePath ("Dunmere", "slow.zip"), held);

    InstrumentEmulator dunmere ("Orvik Dunmere", InstrumentEmulator::Protocol::systemExclusive);
    auto& m = start (true);
    choose ("Dunmere", "5");
    m.loadFirmware();

    ASSERT_TRUE (held.hold->waitUntilHeld (30000));

    // A reset that waited for the transfer would wait for the hold: the
    // watchdog lets it go after a while, which the test then sees.
    std::thread watchdog ([hold = held.hold] { if (! hold->waitUntilClientGone (60000)) hold->release(); });
    m.pimpl->refresh();
    const auto releasedByWatchdog = held.hold->isReleased();
    EXPECT_FALSE (releasedByWatchdog) << "the reset must stop the transfer, not wait for it";
    EXPECT_TRUE (held.hold->waitUntilClientGone (30000)) << "the download was not abandoned";
    held.hold->release();
    watchdog.join();

    EXPECT_TRUE (dunmere.getPieces().empty());
    EXPECT_TRUE (releasedSoon (*assertion));

    const auto u = m.getProgress();
    EXPECT_EQ (u.stage, "");
    EXPECT_EQ (u.message, "");
    EXPECT_EQ (m.pimpl->selectedInstrument, "");
}

TEST_F (UpdateEndToEnd, AFileMissingFromTheArchiveIsNeverTakenFromAnEarlierRelease)
{
    const auto oldA = everyByteValue (700, 9);
    const auto oldB = everyByteValue (800, 10);
    const auto newA = everyByteValue (900, 11);
    const auto newB = everyByteValue (300, 12);
    catalogue.publish ("Dunmere", { { "6.0", "six.zip", TestArchive::zip ({ { "a.syx", oldA }, { "b.syx", oldB } }), { "a.syx", "b.syx" }, {} },
                          { "6.1", "six-one.zip", TestArchive::zip ({ { "a.syx", newA } }), { "a.syx", "b.syx" }, {} },
                          { "6.2", "six-two.zip", TestArchive::zip ({ { "b.syx", newB } }), { "a.syx", "b.syx" }, {} } });

    InstrumentEmulator dunmere ("Orvik Dunmere", InstrumentEmulator::Protocol::systemExclusive);
    auto& m = start (true);

    choose ("Dunmere", "6.0");
    m.loadFirmware();
    EXPECT_EQ (follow().last.stage, "done");

    choose ("Dunmere", "6.1");
    m.loadFirmware();
    EXPECT_EQ (follow().last.stage, "done");

    choose ("Dunmere", "6.2");
    m.loadFirmware();
    EXPECT_EQ (follow().last.stage, "done");

    // The first release in full, then only what each later archive holds.
    EXPECT_EQ (sysExTransfers (dunmere), (std::vector<Bytes> { framed (oldA), framed (oldB), framed (newA), framed (newB) }));
}

TEST_F (UpdateEndToEnd, APlantedLinkInPlaceOfTheWorkingFolderIsRefused)
{
    const auto file = everyByteValue (400, 13);
    catalogue.publish ("Dunmere", { { "7", "seven.zip", TestArchive::zip ({ { "a.syx", file } }), { "a.syx" }, {} } });

    TempFolder elsewhere;
    ASSERT_EQ (::symlink (elsewhere.get().getFullPathName().toRawUTF8(),
                          tmp.privateFolder().getFullPathName().toRawUTF8()), 0);

    InstrumentEmulator dunmere ("Orvik Dunmere", InstrumentEmulator::Protocol::systemExclusive);
    auto& m = start (true);
    choose ("Dunmere", "7");
    m.loadFirmware();
    const auto outcome = follow (20000);

    EXPECT_EQ (outcome.last.message, "There was a problem\ndownloading the update.");
    EXPECT_TRUE (dunmere.getPieces().empty());
    EXPECT_EQ (elsewhere.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_TRUE (releasedSoon (*assertion));
}

TEST_F (UpdateEndToEnd, ANewStartAfterCancelWaitsForTheEarlierTransferOffTheMessageThread)
{
    const auto first = everyByteValue (20000, 14);
    const auto second = everyByteValue (500, 15);
    InstrumentEmulator dunmere ("Orvik Dunmere", InstrumentEmulator::Protocol::systemExclusive);

    // The earlier transfer is held inside the hand-over of its fifth piece,
    // as by an output whose buffer has filled, until the test lets it go.
    juce::WaitableEvent held, released;
    dunmere.onPiece = [&] (size_t n) { if (n == 5) { held.signal(); released.wait (60000); } };

    startLongDunmereUpdate (dunmere, first, second);
    auto& m = *manager;
    ASSERT_TRUE (held.wait (20000));

    // Cancel, and confirm again at once. The start must not wait for the
    // held transfer (a watchdog would end the hold, which the test sees).
    CancelListeners::broadcastCancel (true);
    juce::WaitableEvent returned;
    std::atomic<bool> releasedByWatchdog { false };
    std::thread watchdog ([&] { if (! returned.wait (30000)) { releasedByWatchdog = true; released.signal(); } });
    m.loadFirmware();
    returned.signal();
    watchdog.join();
    const auto waiting = m.getProgress();
    EXPECT_FALSE (releasedByWatchdog.load()) << "the new start waited for the earlier transfer";

    EXPECT_TRUE (waiting.busy);
    EXPECT_EQ (waiting.stage, "download");
    EXPECT_EQ (waiting.downloadDone, 0);
    EXPECT_EQ (waiting.message, "");
    EXPECT_EQ (dunmere.getPieces().size(), 5u) << "nothing more while the earlier transfer is held";

    // Let the earlier transfer go: it ends at its next check, and only then
    // does the new update start (on the message thread, which the test runs).
    released.signal();
    EXPECT_TRUE (MessagePump::runUntil ([&] { return m.getProgress().stage == "done"; }, 120000));

    // The earlier update: its five pieces and the end of the message the
    // cancel cut. Then the new update alone, whole and in order.
    const auto pieces = dunmere.getPieces();
    ASSERT_GT (pieces.size(), 6u);
    EXPECT_EQ (pieces[5].bytes, Bytes { 0xf7 });

    Bytes sent;
    for (size_t i = 6; i < pieces.size(); ++i)
        sent.insert (sent.end(), pieces[i].bytes.begin(), pieces[i].bytes.end());

    Bytes expected = framed (first);
    const auto tail = framed (second);
    expected.insert (expected.end(), tail.begin(), tail.end());
    EXPECT_EQ (sent, expected);
}

TEST_F (UpdateEndToEnd, ACancelWhileTheNewStartWaitsDropsIt)
{
    const auto first = everyByteValue (20000, 16);
    InstrumentEmulator dunmere ("Orvik Dunmere", InstrumentEmulator::Protocol::systemExclusive);
    juce::WaitableEvent held, released;
    dunmere.onPiece = [&] (size_t n) { if (n == 5) { held.signal(); released.wait (60000); } };

    startLongDunmereUpdate (dunmere, first, everyByteValue (500, 17));
    auto& m = *manager;
    ASSERT_TRUE (held.wait (20000));

    CancelListeners::broadcastCancel (true);
    m.loadFirmware();
    CancelListeners::broadcastCancel (true);     // Cancel again, on the progress screen
    released.signal();

    // The earlier update winds down; nothing new starts.
    EXPECT_TRUE (MessagePump::runUntil ([&] { return ! m.pimpl->repo->getProgress().active; }, 30000));
    MessagePump::runFor (300);
    EXPECT_EQ (dunmere.getPieces().size(), 6u);
    EXPECT_NE (m.getProgress().stage, "done");
    EXPECT_NE (m.getProgress().stage, "download");
}

TEST_F (UpdateEndToEnd, TwoCoordinatorsUpdatingAtOnceEachDeliverTheirReleaseBitExact)
{
    // While the Dunmere restarts between its two files, a second coordinator
    // downloads and sends a Solvane release: neither may touch the other's files.
    publishSideBySideReleases (catalogue);
    catalogue.install();
    TempFolder gate;
    RestartGate::arm (gate.get());
    HandlerSupport::setSleepFunction (&RestartGate::sleep);

    InstrumentEmulator dunmere ("Orvik Dunmere", InstrumentEmulator::Protocol::systemExclusive);
    FakeDisplaySleepAssertion* dunmereAssertion = nullptr;
    auto first = makeManager (dunmereAssertion, true);
    chooseOn (*first, "Dunmere", "8");
    first->loadFirmware();
    ASSERT_TRUE (RestartGate::waitUntilHeld (gate.get(), 30000));
    EXPECT_EQ (sysExTransfers (dunmere), (std::vector<Bytes> { framed (dunmereFirst) }));

    updateAndCheck ("Solvane");

    RestartGate::release (gate.get());
    const auto outcome = followUpdate (*first);
    EXPECT_EQ (outcome.last.stage, "done");
    EXPECT_EQ (outcome.last.message, "");
    EXPECT_EQ (sysExTransfers (dunmere), (std::vector<Bytes> { framed (dunmereFirst), framed (dunmereSecond) }));
    EXPECT_TRUE (dunmere.getViolations().empty());

    first.reset();
    EXPECT_EQ (tmp.privateFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (UpdateEndToEnd, TwoProcessesUpdatingAtOnceEachDeliverTheirReleaseBitExact)
{
    // The same, with two copies of the program sharing the user's temporary
    // folder (the children inherit this test's).
    publishSideBySideReleases (catalogue);
    TempFolder job;
    job.write ("index.json", juce::String::fromUTF8 (catalogue.index()));
    const std::map<juce::String, juce::String> environment { { jobVariable, job.get().getFullPathName() } };

    TestChildProcess dunmere ("UpdateSideBySide.DISABLED_Dunmere", environment);
    ASSERT_TRUE (RestartGate::waitUntilHeld (job.get(), 60000)) << dunmere.getOutput();

    TestChildProcess solvane ("UpdateSideBySide.DISABLED_Solvane", environment);
    EXPECT_TRUE (solvane.waitForPass (120000)) << solvane.getOutput();

    RestartGate::release (job.get());
    EXPECT_TRUE (dunmere.waitForPass (120000)) << dunmere.getOutput();
    EXPECT_EQ (tmp.privateFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// These two run only in the child processes started above.
class UpdateSideBySide : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* folder = std::getenv (jobVariable);

        if (folder == nullptr)
            GTEST_SKIP() << "only run by another test, in a process of its own";

        job = juce::File (juce::String::fromUTF8 (folder));
        index = job.getChildFile ("index.json").loadFileAsString().toStdString();
        savedIndex = INDEX_FILE;
        INDEX_FILE = index.c_str();
    }

    void TearDown() override
    {
        if (savedIndex != nullptr)
            INDEX_FILE = savedIndex;

        HandlerSupport::setSleepFunction (nullptr);
    }

    juce::File job;
    std::string index;
    const char* savedIndex = nullptr;
};

TEST_F (UpdateSideBySide, DISABLED_Dunmere)
{
    RestartGate::arm (job);
    HandlerSupport::setSleepFunction (&RestartGate::sleep);
    updateAndCheck ("Dunmere");
}

TEST_F (UpdateSideBySide, DISABLED_Solvane)
{
    HandlerSupport::setSleepFunction (&noSleep);
    updateAndCheck ("Solvane");
}

// Cancel, Confirm (the start waits for the earlier update), Cancel (drops
// it), then Confirm once the earlier update has ended but before the
// message thread has heard of it: the new update starts at once, and the
// earlier one's late clean-up must leave the new one's folder and display
// request alone.
TEST_F (UpdateEndToEnd, ALateCleanUpOfARetiredUpdateLeavesTheNextUpdateAlone)
{
    const auto first = everyByteValue (20000, 18);
    const auto second = everyByteValue (500, 19);
    InstrumentEmulator dunmere ("Orvik Dunmere", InstrumentEmulator::Protocol::systemExclusive);

    // The earlier transfer is held at its fifth piece; the new one at its
    // second (the earlier update's five pieces and its closing F7 come first).
    juce::WaitableEvent firstHeld, firstReleased, secondHeld, secondReleased;
    dunmere.onPiece = [&] (size_t n)
    {
        if (n == 5) { firstHeld.signal(); firstReleased.wait (60000); }
        if (n == 8) { secondHeld.signal(); secondReleased.wait (60000); }
    };

    startLongDunmereUpdate (dunmere, first, second);
    auto& m = *manager;
    ASSERT_TRUE (firstHeld.wait (20000));

    juce::WaitableEvent retired;
    m.pimpl->afterRetiring = [&] { retired.signal(); };

    CancelListeners::broadcastCancel (true);
    m.loadFirmware();
    CancelListeners::broadcastCancel (true);
    firstReleased.signal();

    // The earlier update has ended; its word to the message thread waits,
    // since this test is the message thread and does not run the loop.
    ASSERT_TRUE (retired.wait (30000));
    m.loadFirmware();
    ASSERT_TRUE (secondHeld.wait (30000)) << "the new update did not start";

    // The earlier update's word is handled now, the new transfer held.
    MessagePump::runFor (500);
    auto* folder = m.pimpl->repo->pimpl->download.get();
    ASSERT_NE (folder, nullptr) << "the new update's folder was taken from it";
    EXPECT_TRUE (folder->getFolder().isDirectory());
    EXPECT_TRUE (assertion->held.load()) << "the new update's display request was given back";

    secondReleased.signal();
    EXPECT_TRUE (MessagePump::runUntil ([&] { return m.getProgress().stage == "done"; }, 120000));
    EXPECT_EQ (m.getProgress().message, "");

    const auto pieces = dunmere.getPieces();
    ASSERT_GT (pieces.size(), 6u);
    EXPECT_EQ (pieces[5].bytes, Bytes { 0xf7 });

    Bytes sent;
    for (size_t i = 6; i < pieces.size(); ++i)
        sent.insert (sent.end(), pieces[i].bytes.begin(), pieces[i].bytes.end());

    Bytes expected = framed (first);
    const auto tail = framed (second);
    expected.insert (expected.end(), tail.begin(), tail.end());
    EXPECT_EQ (sent, expected);
}
