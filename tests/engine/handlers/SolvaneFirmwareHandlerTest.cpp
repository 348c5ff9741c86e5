/*
 * Tests the Solvane firmware handler through SolvaneRig, which prepares it for a model with one
 * connection string, writes fw.syx into a temp folder and runs handleFiles while capturing the
 * printed lines. The connector sits over NoOutputs, so a real send fails at once, while skipSends
 * lets sends succeed without going anywhere so the transfer reaches its wait. FakeSleep records
 * every wait and, when given the handler, its progress as each wait begins. Progress is checked
 * against the shared records: error 1 for a wrong file count, 2 for a missing port, missing file
 * or refused name, 3 for a failed send, idle after a cancel.
 */
#include "engine/handlers/SolvaneFirmwareHandler.h"

#include "engine/handlers/HandlerTestSupport.h"
#include "support/SelfCheckRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
    // Compared with the printed line as a whole, so any change to the wording breaks these tests.
    const juce::String solvaneError = "ERROR: Solvane expects one .syx file";

    /** A handler over a connector whose sends either fail at once (no
        outputs) or, after skipSends(), succeed at once without sending. */
    struct SolvaneRig
    {
        SolvaneRig()
        {
            handler.prepare (makeDevice ("Solvane", { "Orvik Solvane" }), "Orvik Solvane");
            folder.write ("fw.syx", "firmware");
        }

        // The cancel broadcast is global; clearing it here keeps a cancel from one loop pass out
        // of the next rig.
        ~SolvaneRig() { CancelListeners::broadcastCancel (false); }

        void skipSends() { connector.pimpl->setCancel (true); }

        // capturedLines drops empty lines, so an empty result means the handler printed nothing at
        // all.
        std::vector<juce::String> run (std::vector<juce::String> files = { "fw.syx" })
        {
            return capturedLines ([&] { handler.handleFiles (folder.get(), makeVersion (std::move (files))); });
        }

        DeviceConnector connector { std::make_unique<NoOutputs>() };
        SolvaneFirmwareHandler handler { &connector };
        TempFolder folder;
    };
}

TEST (SolvaneFirmwareHandler, ProgressIsIdleUntilATransfer)
{
    SolvaneRig rig;
    EXPECT_EQ (rig.handler.getProgress(), idleRecord);
}

TEST (SolvaneFirmwareHandler, AnythingButOneFileIsError1EvenWhenCancelled)
{
    // The count is checked before the cancel: even with a cancel broadcast, zero or two files give
    // error 1 and no sleep.
    for (const bool cancelled : { false, true })
    {
        for (const auto& files : { std::vector<juce::String> {}, std::vector<juce::String> { "fw.syx", "fw.syx" } })
        {
            SCOPED_TRACE (juce::String ((int) files.size()) + " files, cancelled " + juce::String ((int) cancelled));
            SolvaneRig rig;
            FakeSleep sleep;

            if (cancelled)
                CancelListeners::broadcastCancel (true);

            EXPECT_EQ (rig.run (files), std::vector<juce::String> { solvaneError });
            EXPECT_EQ (rig.handler.getProgress(), errorRecord (1));
            EXPECT_TRUE (sleep.sleeps.empty());
        }
    }
}

// Nothing is sent in any of these: over a connector without outputs an
// attempt would fail with a line of its own and error 3.
TEST (SolvaneFirmwareHandler, ModelWithoutPortNamesFailsWithoutSending)
{
    for (const bool cancelled : { false, true })
    {
        for (const auto* file : { "fw.syx", "absent.syx" })
        {
            SCOPED_TRACE (juce::String (file) + (cancelled ? ", cancelled" : ""));
            SolvaneRig rig;
            FakeSleep sleep;
            // A second prepare with no connection strings replaces the first; absent.syx giving
            // the same line shows the port is checked before the file is looked for.
            rig.handler.prepare (makeDevice ("Solvane", {}), "Orvik Solvane");

            if (cancelled)
                CancelListeners::broadcastCancel (true);

            EXPECT_EQ (rig.run ({ file }), std::vector<juce::String> { "ERROR: no MIDI port to send the firmware to" });
            EXPECT_EQ (rig.handler.getProgress(), errorRecord (2));
            EXPECT_TRUE (sleep.sleeps.empty());
        }
    }
}

// A release without its file must not be reported as installed.
TEST (SolvaneFirmwareHandler, MissingFileIsError2WithoutSending)
{
    for (const auto* file : { "absent.syx", "dir.syx" })
    {
        SCOPED_TRACE (file);
        SolvaneRig rig;
        FakeSleep sleep;
        // A directory named like a firmware file is reported as missing, not refused.
        rig.folder.get().getChildFile ("dir.syx").createDirectory();

        EXPECT_EQ (rig.run ({ file }), std::vector<juce::String> { "ERROR: Solvane firmware file is missing" });
        EXPECT_EQ (rig.handler.getProgress(), errorRecord (2));
        EXPECT_TRUE (sleep.sleeps.empty());
    }
}

// A name that could reach outside the folder marks a hostile or broken
// catalogue: refused whether or not a cancel came.
TEST (SolvaneFirmwareHandler, RefusedNameIsError2WithoutSending)
{
    struct Case
    {
        const char* name;
        const char* line;
    };

    const Case cases[] = {
        { "../outside.syx", "ERROR: firmware file name reaches outside the folder: ../outside.syx" },
        { "/etc/hostname",  "ERROR: firmware file name reaches outside the folder: /etc/hostname" },
        { "link.syx",       "ERROR: firmware file is a symbolic link or lies behind one: link.syx" },
    };

    for (const bool cancelled : { false, true })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + (cancelled ? ", cancelled" : ""));
            SolvaneRig rig;
            FakeSleep sleep;
            rig.folder.write ("outside.syx", "x");
            // link.syx points at fw.syx in the same folder, yet it is refused: any link is,
            // wherever it leads.
            rig.folder.get().getChildFile ("fw.syx").createSymbolicLink (rig.folder.get().getChildFile ("link.syx"), true);

            if (cancelled)
                CancelListeners::broadcastCancel (true);

            // The line names the kind of refusal and repeats the catalogue name as given.
            EXPECT_EQ (rig.run ({ c.name }), std::vector<juce::String> { c.line });
            EXPECT_EQ (rig.handler.getProgress(), errorRecord (2));
            EXPECT_TRUE (sleep.sleeps.empty());
        }
    }
}

TEST (SolvaneFirmwareHandler, FileInASubfolderOfTheReleaseIsSent)
{
    SolvaneRig rig;
    rig.skipSends();
    FakeSleep sleep;
    rig.folder.get().getChildFile ("fw").createDirectory();
    rig.folder.write ("fw/solvane.syx", "firmware");

    EXPECT_TRUE (rig.run ({ "fw/solvane.syx" }).empty());
    // 11500 ms is the 500 ms pause, 50 passes of 200 ms and the last 1000 ms.
    EXPECT_EQ (sleep.totalMs(), 11500);
    EXPECT_EQ (rig.handler.getProgress(), finishedRecord);
}

TEST (SolvaneFirmwareHandler, NoMatchingOutputFailsAtOnceWithError3)
{
    // A chosen port equal to a connection string is not stored: the port is
    // detected at send time, and there is no output to detect.
    for (const auto* chosen : { "Orvik Solvane", "Some Other Port" })
    {
        SCOPED_TRACE (chosen);
        SolvaneRig rig;
        FakeSleep sleep;
        rig.handler.prepare (makeDevice ("Solvane", { "Orvik Solvane" }), chosen);

        // Both lines come from the failing send; no sleep is taken because the send fails before
        // the pause.
        EXPECT_EQ (rig.run(), (std::vector<juce::String> { "ERROR: lost connection with the device",
                                                           "ERROR: sending announce message timed out" }));
        EXPECT_EQ (rig.handler.getProgress(), errorRecord (3));
        EXPECT_TRUE (sleep.sleeps.empty());
    }
}

TEST (SolvaneFirmwareHandler, CancelledBeforeTheTransferPublishesIdle)
{
    // The cancel is seen before the file is looked for.
    for (const auto* file : { "fw.syx", "absent.syx" })
    {
        SCOPED_TRACE (file);
        SolvaneRig rig;
        FakeSleep sleep;
        // Broadcast before the run, the cancel leaves progress idle rather than an error record,
        // and nothing is printed.
        CancelListeners::broadcastCancel (true);

        EXPECT_TRUE (rig.run ({ file }).empty());
        EXPECT_EQ (rig.handler.getProgress(), idleRecord);
        EXPECT_TRUE (sleep.sleeps.empty());
    }
}

TEST (SolvaneFirmwareHandler, PausesAndWaitsElevenSecondsPublishingEachPass)
{
    SolvaneRig rig;
    rig.skipSends();
    FakeSleep sleep (&rig.handler);

    EXPECT_TRUE (rig.run().empty());

    std::vector<int> expectedSleeps { 500 };
    expectedSleeps.insert (expectedSleeps.end(), 50, 200);
    expectedSleeps.push_back (1000);
    EXPECT_EQ (sleep.sleeps, expectedSleeps);
    EXPECT_EQ (sleep.totalMs(), 11500);

    // Idle through the pause and the boot-load message, then one record per pass.
    std::vector<StageProgress> expectedSeen { idleRecord, idleRecord };
    // waitRecords(50) gives stage 2 with done 0 to 49 of total 49. There are 52 records, one per
    // sleep: the first pass still sees idle, so a pass's record is published after its sleep, and
    // the last second sees done 49 of 49.
    for (const auto& r : waitRecords (50))
        expectedSeen.push_back (r);
    EXPECT_EQ (sleep.seen, expectedSeen);

    // Only a run that goes through every sleep uncancelled ends on stage 3.
    EXPECT_EQ (rig.handler.getProgress(), finishedRecord);
}

TEST (SolvaneFirmwareHandler, CancelDuringTheWaitStopsAtTheEndOfThePass)
{
    struct Case
    {
        size_t cancelInSleep;
        size_t sleepsTaken;
    };

    // Sleep 0 is the pause, 1 to 50 the passes, 51 the last second. A cancel
    // in the pause skips the boot-load send and stops after the first pass.
    for (const auto c : { Case { 0, 2 }, Case { 1, 2 }, Case { 20, 21 }, Case { 50, 51 }, Case { 51, 52 } })
    {
        SCOPED_TRACE (c.cancelInSleep);
        SolvaneRig rig;
        rig.skipSends();
        FakeSleep sleep (&rig.handler);
        sleep.onSleep = [&] (size_t index)
        {
            if (index == c.cancelInSleep)
                CancelListeners::broadcastCancel (true);
        };

        EXPECT_TRUE (rig.run().empty());
        EXPECT_EQ (sleep.sleeps.size(), c.sleepsTaken);
        // Wherever the cancel falls, even in the last second, the handler publishes idle rather
        // than finished.
        EXPECT_EQ (rig.handler.getProgress(), idleRecord);
    }
}

TEST (SolvaneFirmwareHandler, SelfCheckPassesTwentyTimesFromTheRegisteredInstance)
{
    auto* selfCheck = findSelfCheck ("SolvaneFirmwareHandlerTests");
    ASSERT_NE (selfCheck, nullptr);
    EXPECT_EQ (selfCheck->getCategory(), juce::String());

    const auto results = runSelfCheck (*selfCheck);

    // Two named checks together must give 20 passes and no failure.
    ASSERT_EQ (results.testNames.size(), 2);
    EXPECT_EQ (results.testNames[0], "Test loadHexString behavior (bootload mode 1013)");
    EXPECT_EQ (results.testNames[1], "Test loadHexString behavior (send-data mode 1014)");
    EXPECT_EQ (results.passes, 20);
    EXPECT_EQ (results.failures, 0);
}
