// Whole updates without a window, through every real part: a catalogue
// served over HTTP on 127.0.0.1, the download, digest check and unpacking,
// the coordinator, the handlers, the paced sender and an emulated
// instrument at the far end of a virtual MIDI port.

#include "engine/FirmwareManager.h"
#include "engine/handlers/HandlerSupport.h"
#include "support/FakeDisplaySleepAssertion.h"
#include "support/InstrumentEmulator.h"
#include "support/ScopedTmpDirEnv.h"
#include "support/TestArchive.h"
#include "support/TempFolder.h"
#include "support/TestCatalogue.h"

#include <gtest/gtest.h>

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
            manager = std::make_unique<FirmwareManager>();
            manager->pimpl->displaySleep.reset (assertion = new FakeDisplaySleepAssertion());
            manager->pimpl->connector->pimpl->scanPorts();

            if (fastWaits)
            {
                HandlerSupport::setSleepFunction (&noSleep);
                manager->pimpl->repo->pimpl->pause = [] (int) {};
            }

            return *manager;
        }

        /** What the user picks on the screens: the detected instrument, its port, a version. */
        void choose (const juce::String& instrument, const juce::String& version)
        {
            auto& p = *manager->pimpl;
            p.selectedInstrument = instrument;
            manager->setSelectedMidiDeviceFromConnectedInstrument (instrument);
            p.selectedVersion = version;
        }

        struct Outcome
        {
            std::vector<juce::String> stages;    // distinct stages in the order seen
            UpdateProgress last;
        };

        /** Polls the progress as the progress screen does until the update
            has ended: "done", or a message once nothing runs any more. */
        Outcome follow (int timeoutMs = 120000)
        {
            Outcome o;
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

            while (juce::Time::getMillisecondCounter() < deadline)
            {
                o.last = manager->getProgress();

                if (o.stages.empty() || o.stages.back() != o.last.stage)
                    o.stages.push_back (o.last.stage);

                const bool downloadRunning = manager->pimpl->repo->getProgress().active;

                if (o.last.stage == "done" || (! downloadRunning && ! o.last.busy)
                    || (! downloadRunning && o.last.message.isNotEmpty()))
                    break;

                juce::Thread::sleep (20);
            }

            return o;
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

        std::vector<Bytes> sysExTransfers (const InstrumentEmulator& e) const
        {
            std::vector<Bytes> result;
            for (auto& t : e.getTransfers())
                result.push_back (t.bytes);
            return result;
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
    const auto gap = transfers[1].firstMs - transfers[0].lastMs;
    EXPECT_GT (gap, 21000.0);
    EXPECT_LT (gap, 25000.0);
    EXPECT_EQ (assertion->created, 1);
    EXPECT_FALSE (assertion->held);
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
    EXPECT_FALSE (assertion->held);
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

    const char* const downloadProblem = "There was a problem\ndownloading the update.";
    const Case cases[] = {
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
        EXPECT_FALSE (assertion->held);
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

    // At most the piece already on its way when the flag was set.
    EXPECT_LE (dunmere.getPieces().size(), atCancel + 1);
    EXPECT_LT (dunmere.getPieces().size(), 79u);
    EXPECT_EQ (outcome.last.message, "");
    EXPECT_NE (outcome.last.stage, "done");
    EXPECT_FALSE (assertion->held);
}

TEST_F (UpdateEndToEnd, ResetDuringTheDownloadStopsItAndSendsNothing)
{
    const auto file = everyByteValue (1000, 7);
    auto archive = TestArchive::zip ({ { "a.syx", file }, { "padding.bin", everyByteValue (200000, 8) } });
    catalogue.publish ("Dunmere", { { "5", "slow.zip", archive, { "a.syx" }, {} } });

    LocalHttpServer::Response slow;
    slow.body = archive;
    slow.chunkBytes = 2048;
    slow.chunkDelayMs = 50;     // about 5 s for the whole archive
    server.serve (catalogue.archivePath ("Dunmere", "slow.zip"), slow);

    InstrumentEmulator dunmere ("Orvik Dunmere", InstrumentEmulator::Protocol::systemExclusive);
    auto& m = start (true);
    choose ("Dunmere", "5");
    m.loadFirmware();

    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (m.getProgress().downloadDone <= 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);

    ASSERT_GT (m.getProgress().downloadDone, 0);
    const auto before = juce::Time::getMillisecondCounter();
    m.pimpl->refresh();
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 3000u) << "the reset must stop the transfer, not wait for it";

    juce::Thread::sleep (300);
    EXPECT_TRUE (dunmere.getPieces().empty());
    EXPECT_FALSE (assertion->held);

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
    EXPECT_FALSE (assertion->held);
}

TEST_F (UpdateEndToEnd, ANewStartAfterCancelWaitsForTheEarlierTransferToEnd)
{
    const auto first = everyByteValue (20000, 14);
    const auto second = everyByteValue (500, 15);
    InstrumentEmulator dunmere ("Orvik Dunmere", InstrumentEmulator::Protocol::systemExclusive);
    startLongDunmereUpdate (dunmere, first, second);
    auto& m = *manager;

    // Cancel, and confirm again at once, while the earlier sender is still
    // in its closing pause and its handler has not yet returned.
    CancelListeners::broadcastCancel (true);
    const auto atCancel = dunmere.getPieces().size();
    m.loadFirmware();

    // By now the earlier download thread has ended: nothing of it can
    // arrive any more, and the new update runs alone to its end.
    const auto afterRestart = dunmere.getPieces().size();
    EXPECT_LE (afterRestart, atCancel + 1);
    EXPECT_EQ (follow().last.stage, "done");

    const auto pieces = dunmere.getPieces();
    ASSERT_GT (pieces.size(), afterRestart);

    // Everything after the earlier update's last piece is the new update,
    // whole and in order.
    Bytes sent;
    for (size_t i = afterRestart; i < pieces.size(); ++i)
        sent.insert (sent.end(), pieces[i].bytes.begin(), pieces[i].bytes.end());

    Bytes expected = framed (first);
    const auto tail = framed (second);
    expected.insert (expected.end(), tail.begin(), tail.end());
    EXPECT_EQ (sent, expected);
}
