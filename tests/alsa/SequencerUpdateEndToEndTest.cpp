// Whole updates without a window, through every real part down to
// alsa-lib: the coordinator, the handlers, the paced sender, the app's
// sequencer client, and the stand-in for the kernel's device, whose
// instrument ports turn events into wire bytes as the kernel's bridge does.
// What left an instrument's cable is read as MIDI by an emulated boot loader.

#include "SequencerTestSupport.h"

#include "engine/CancelListener.h"
#include "engine/FirmwareManager.h"
#include "engine/handlers/HandlerSupport.h"
#include "rig/RigCatalogue.h"
#include "support/FakeDisplaySleepAssertion.h"
#include "support/ScopedTmpDirEnv.h"
#include "support/TestCatalogue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using namespace SequencerTestSupport;

namespace
{
    const juce::String goodVersion ("2.1.0");

    juce::String portNameOf (const juce::String& model)
    {
        return "Orvik " + model + " MIDI 1";
    }

    /** The handlers' waits pass at once, or through a hook of the test's. */
    std::function<void (int)>& sleepHook()
    {
        static std::function<void (int)> hook;
        return hook;
    }

    void hookedSleep (int ms)
    {
        if (sleepHook())
            sleepHook() (ms);
    }

    class SequencerUpdate : public ::testing::Test
    {
    protected:
        ~SequencerUpdate() override
        {
            manager.reset();
            HandlerSupport::setSleepFunction (nullptr);
            sleepHook() = {};
        }

        /** A port of the model's, held subscribed by another program. */
        OrvikFakeSndPortAddress plugIn (const juce::String& model)
        {
            const auto port = fake.addPort (("Orvik " + model).toStdString(), portNameOf (model).toStdString(), 0);
            EXPECT_TRUE (otherProgram.subscribeTo (port.client, port.port));
            return port;
        }

        /** A coordinator over the rig's catalogue, its ports scanned once.
            Nothing here runs the message loop: the connector's timer never
            scans again, as when the display guard holds the message thread. */
        FirmwareManager& start (bool realWaits)
        {
            RigCatalogue::publishAll (catalogue);
            catalogue.install();

            if (! realWaits)
                HandlerSupport::setSleepFunction (&hookedSleep);

            manager = std::make_unique<FirmwareManager>();
            manager->pimpl->displaySleep.reset (new FakeDisplaySleepAssertion());
            manager->pimpl->connector->pimpl->scanPorts();

            if (! realWaits)
                manager->pimpl->repo->pimpl->pause = [] (int) {};

            return *manager;
        }

        void update (const juce::String& model)
        {
            auto& p = *manager->pimpl;
            p.selectedInstrument = model;

            if (model == "Kestrin-8")
                p.selectedMidiDevice = portNameOf (model);   // chosen by hand, never detected
            else
                manager->setSelectedMidiDeviceFromConnectedInstrument (model);

            EXPECT_EQ (p.selectedMidiDevice, portNameOf (model));
            p.selectedVersion = goodVersion;
            manager->loadFirmware();
        }

        /** Polls the progress as the progress screen does until the update has ended. */
        UpdateProgress follow (int timeoutMs = 180000)
        {
            UpdateProgress last;
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

            while (juce::Time::getMillisecondCounter() < deadline)
            {
                last = manager->getProgress();
                const bool downloading = manager->pimpl->repo->getProgress().active;

                if (last.stage == "done" || (! downloading && (! last.busy || last.message.isNotEmpty())))
                    break;

                juce::Thread::sleep (20);
            }

            return last;
        }

        std::vector<InstrumentEmulator::Transfer> wireTransfers (int handle, const juce::String& model,
                                                                 juce::StringArray* violations = nullptr)
        {
            InstrumentEmulator instrument (model == "Solvane" ? InstrumentEmulator::Protocol::controlChange
                                                              : InstrumentEmulator::Protocol::systemExclusive,
                                           InstrumentEmulator::SysExData::sevenBit);
            feedWire (fake, handle, instrument);

            if (violations != nullptr)
                for (auto& v : instrument.getViolations())
                    violations->add (v);

            return instrument.getTransfers();
        }

        FakeSoundDevice fake;
        OtherSequencerProgram otherProgram;
        ScopedTmpDirEnv tmp;
        TestCatalogue catalogue;
        std::unique_ptr<FirmwareManager> manager;
    };

    struct ModelCase
    {
        const char* model;
        std::vector<int> sendsOfFile;   // the release's file sent at each transfer
        int restartWaitMs;              // the handler's wait after a restart-causing send
    };

    class SequencerRelease : public SequencerUpdate,
                             public ::testing::WithParamInterface<ModelCase> {};
}

TEST_P (SequencerRelease, RealTimeArrivesBitExactWithItsRestartWaits)
{
    const auto& c = GetParam();
    const auto port = plugIn (c.model);
    start (true);
    update (c.model);

    const auto last = follow();
    EXPECT_EQ (last.stage, "done");
    EXPECT_EQ (last.message, "");

    const auto release = RigCatalogue::release (c.model, goodVersion);
    juce::StringArray violations;
    const auto transfers = wireTransfers (port.handle, c.model, &violations);
    EXPECT_TRUE (violations.isEmpty()) << violations.joinIntoString ("\n");
    EXPECT_EQ (fake.getCounts (port.handle).bytesDropped, 0u);

    if (juce::String (c.model) == "Solvane")
    {
        ASSERT_EQ (transfers.size(), 3u);
        EXPECT_EQ (transfers[0].kind, InstrumentEmulator::Transfer::Kind::announce);
        EXPECT_EQ (transfers[1].kind, InstrumentEmulator::Transfer::Kind::bootload);
        EXPECT_EQ (transfers[2].kind, InstrumentEmulator::Transfer::Kind::data);
        EXPECT_TRUE (transfers[2].bytes == bytesOf (release.contents[0])) << "the decoded firmware differs";
        EXPECT_GE (transfers[2].firstMs - transfers[1].lastMs, (double) c.restartWaitMs);
        return;
    }

    ASSERT_EQ (transfers.size(), c.sendsOfFile.size());

    for (size_t i = 0; i < transfers.size(); ++i)
    {
        EXPECT_TRUE (transfers[i].complete) << "transfer " << i;
        EXPECT_TRUE (transfers[i].bytes == framed (release.contents[(size_t) c.sendsOfFile[i]]))
            << "transfer " << i << " differs from file " << c.sendsOfFile[i] << " framed";
    }

    // Between two files: the sender's end pause, the wait, the next lead-in.
    // Sleeps, never shorter; a loaded machine may make them longer.
    for (size_t i = 1; i < transfers.size(); ++i)
    {
        const auto gap = transfers[i].firstMs - transfers[i - 1].lastMs;
        EXPECT_GE (gap, c.restartWaitMs + 2000.0 - 5.0) << "before transfer " << i;
        EXPECT_LT (gap, c.restartWaitMs + 2000.0 + 10000.0) << "before transfer " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Models, SequencerRelease,
                          ::testing::Values (ModelCase { "Dunmere",   { 0, 1 },    21000 },
                                             ModelCase { "Kestrin-8", { 0, 0, 1 }, 6000 },
                                             ModelCase { "Aurelin",   { 0, 1 },    16000 },
                                             ModelCase { "Solvane",   { 0 },       11000 }),
                          [] (const auto& caseInfo) { return juce::String (caseInfo.param.model).removeCharacters ("-").toStdString(); });

TEST_F (SequencerUpdate, ACancelledTransfersWireEndsWithTheF7ThatClosesIt)
{
    const auto port = plugIn ("Dunmere");
    start (false);
    update ("Dunmere");

    // A few pieces in (the first file is 1500 bytes, six pieces).
    waitForWire (fake, port.handle, 600, 30000);
    CancelListeners::broadcastCancel (true);
    const auto last = follow (30000);
    EXPECT_EQ (last.message, "");
    EXPECT_NE (last.stage, "done");

    const auto wire = fake.getSentBytes (port.handle);
    const auto first = framed (RigCatalogue::release ("Dunmere", goodVersion).contents[0]);
    ASSERT_GE (wire.size(), 600u);
    ASSERT_LT (wire.size(), first.size()) << "the cancel came too late to cut the first file";

    // The file's bytes up to the cut, then the lone F7.
    EXPECT_EQ (wire.back(), 0xf7);
    EXPECT_TRUE (std::equal (wire.begin(), wire.end() - 1, first.begin()));
    EXPECT_EQ (wire.size() % 256, 1u) << "whole pieces, then the F7";

    juce::StringArray violations;
    const auto transfers = wireTransfers (port.handle, "Dunmere", &violations);
    ASSERT_EQ (transfers.size(), 1u);
    EXPECT_TRUE (transfers[0].complete) << "the instrument is left inside a message";
}

TEST_F (SequencerUpdate, AnInstrumentUnpluggedMidTransferEndsOnTheErrorNeverOnDone)
{
    // Between two pieces of the last file (the first is six pieces): the
    // piece before arrives whole, and only the output's own check can tell
    // that the next ones go nowhere; no later lookup would notice.
    const auto port = plugIn ("Dunmere");
    fake.removePortAfterEvents (port.handle, 9);
    start (false);
    update ("Dunmere");

    // The error screen, with the reason the user can act on.
    const auto last = follow (60000);
    EXPECT_NE (last.stage, "done");
    EXPECT_EQ (last.message, "Lost connection with\nthe instrument.");
    EXPECT_EQ (fake.getCounts (port.handle).removed, 1);
}

TEST_F (SequencerUpdate, AfterARestartWaitThePortIsFoundAgainUnderItsNewIdentifierWithoutTheMessageLoop)
{
    const auto before = plugIn ("Dunmere");
    std::atomic<int> after { -1 };

    // The instrument restarts during the wait and comes back as another
    // client of the sequencer, under the same port name. (Plugged in before
    // the old one goes: the kernel gives a freed card number out again.)
    std::atomic<int> afterClient { -1 };

    sleepHook() = [&] (int)
    {
        if (after.load() >= 0)
            return;

        const auto again = plugIn ("Dunmere");
        fake.removePort (before.handle);
        afterClient = again.client;
        after = again.handle;
    };

    start (false);
    update ("Dunmere");
    const auto last = follow (60000);

    EXPECT_EQ (last.stage, "done");
    EXPECT_EQ (last.message, "");
    ASSERT_GE (after.load(), 0);
    EXPECT_NE (afterClient.load(), before.client);

    const auto release = RigCatalogue::release ("Dunmere", goodVersion);
    EXPECT_EQ (fake.getSentBytes (before.handle), framed (release.contents[0]));
    EXPECT_EQ (fake.getSentBytes (after.load()), framed (release.contents[1]));
}
