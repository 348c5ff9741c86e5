/*
 * Tests the three firmware handlers by running handleFiles over a connector that has no outputs.
 * Each run checks the captured output lines, the progress record left at the end and the waits
 * that a fake sleep records. Every test builds a Rig, may call skipSends, may broadcast a cancel,
 * and then runs a list of names against a fresh temp folder. Shared templates cover the refusals
 * that all handlers share: nothing to send, no listed file found, and names that leave the folder
 * or pass through a link. The cancel is global, so each Rig clears it again when it is destroyed.
 */
#include "engine/handlers/AurelinFirmwareHandler.h"
#include "engine/handlers/DunmereFirmwareHandler.h"
#include "engine/handlers/Kestrin8FirmwareHandler.h"

#include "engine/handlers/HandlerTestSupport.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
    // Expected first line when a send finds no output. Every error-3 case pairs it with
    // sysExFailed.
    const juce::String lostConnection = "ERROR: lost connection with the device";
    const juce::String sysExFailed = "ERROR: sending sysEx timed out";
    // Printed for any list that does not hold exactly two names; the tests use one name and three
    // names.
    const juce::String kestrinCount = "ERROR: Kestrin-8 handler expects two files";
    const juce::String kestrinBootload = "ERROR: Kestrin-8 bootload file is missing";
    const juce::String kestrinFirmware = "ERROR: Kestrin-8 firmware file is missing";
    // Final line when no listed name resolves to a file. A directory with a listed name counts as
    // not found.
    const juce::String noFileFound = "ERROR: no firmware file of the release was found";

    /** One handler over a connector whose sends fail at once (no outputs)
        or, after skipSends(), succeed at once without sending. The folder
        holds a.syx, b.syx and c.syx. */
    template <typename Handler>
    struct Rig
    {
        Rig (FirmwareDevice device, juce::String port)
        {
            handler.prepare (std::move (device), std::move (port));

            // Each file's contents name the file, for example "data of a.syx", so no two files
            // hold the same bytes.
            for (auto* name : { "a.syx", "b.syx", "c.syx" })
                folder.write (name, juce::String ("data of ") + name);
        }

        // The destructor clears the broadcast cancel, so a cancel sent in one case cannot reach
        // the next Rig. In the loops this runs at the end of each iteration.
        ~Rig() { CancelListeners::broadcastCancel (false); }

        // Sets the connector's own cancel flag, not the broadcast one. Tests that call this end at
        // finishedRecord, not idleRecord.
        void skipSends() { connector.pimpl->setCancel (true); }

        std::vector<juce::String> run (std::vector<juce::String> files)
        {
            // Only what handleFiles prints while it runs is returned; makeVersion turns the names
            // into the release.
            return capturedLines ([&] { handler.handleFiles (folder.get(), makeVersion (std::move (files))); });
        }

        // Declaration order matters: the handler takes the connector's address, and the fake sleep
        // takes the handler's. Members are destroyed in reverse order, after the destructor body
        // has cleared the cancel.
        DeviceConnector connector { std::make_unique<NoOutputs>() };
        Handler handler { &connector };
        TempFolder folder;
        // The tests read its records through seen, sleeps and totalMs, and hook each sleep call
        // through onSleep.
        FakeSleep sleep { &handler };
    };

    using DunmereRig = Rig<DunmereFirmwareHandler>;
    using AurelinRig = Rig<AurelinFirmwareHandler>;
    using KestrinRig = Rig<Kestrin8FirmwareHandler>;

    // Each device gets one port name. A device built with an empty list is what the no-port cases
    // use.
    FirmwareDevice dunmere() { return makeDevice ("Dunmere", { "Orvik Dunmere Updater" }); }
    FirmwareDevice aurelin() { return makeDevice ("Aurelin", { "Orvik Aurelin" }); }
    FirmwareDevice kestrin() { return makeDevice ("Kestrin-8", { "Orvik Kestrin-8" }); }

    /** What the fake sleep sees over a transfer: the sending record at the
        first second of each wait, then one record per pass. */
    std::vector<StageProgress> sendThenWait (StageProgress sending, int passes)
    {
        // With passes = 20 this gives 21 records. At one second each, that is the 21000 ms the
        // Dunmere test expects.
        std::vector<StageProgress> seen { sending };

        for (const auto& r : waitRecords (passes))
            seen.push_back (r);

        return seen;
    }

    // Joins the records of consecutive waits. The left operand is taken by value, extended and
    // returned.
    std::vector<StageProgress> operator+ (std::vector<StageProgress> a, const std::vector<StageProgress>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    /** A release none of whose listed files is found must fail rather than
        be reported as installed; a cancel still ends it idle. The sends
        would fail with lines and error 3, so no line but the final one shows
        that nothing was attempted. */
    template <typename Handler>
    void expectReleaseWithoutFilesFails (FirmwareDevice device, const juce::String& port)
    {
        struct Case
        {
            const char* what;
            std::vector<juce::String> files;
        };

        const Case cases[] = {
            { "its only file missing", { "x.syx" } },
            { "all three missing",     { "x.syx", "y.syx", "z.syx" } },
            { "a directory",           { "dir.syx" } },
        };

        // A cancelled run must end idle with no lines; a run without a cancel must end in error 2
        // with noFileFound. In both cases there must be no sleep.
        for (const bool cancelled : { false, true })
        {
            for (const auto& c : cases)
            {
                SCOPED_TRACE (juce::String (c.what) + (cancelled ? ", cancelled" : ""));
                Rig<Handler> rig (device, port);
                // Each Rig has its own temp folder, so the directory must be made again every
                // time.
                rig.folder.get().getChildFile ("dir.syx").createDirectory();

                // The cancel comes after the Rig is built, so the Rig's destructor is the one that
                // clears it.
                if (cancelled)
                    CancelListeners::broadcastCancel (true);

                const auto lines = rig.run (c.files);

                if (cancelled)
                {
                    EXPECT_TRUE (lines.empty());
                    EXPECT_EQ (rig.handler.getProgress(), idleRecord);
                }
                else
                {
                    EXPECT_EQ (lines, std::vector<juce::String> { noFileFound });
                    EXPECT_EQ (rig.handler.getProgress(), errorRecord (2));
                }

                // No sleep means no send ever reached the wait that follows it.
                EXPECT_TRUE (rig.sleep.sleeps.empty());
            }
        }
    }

    /** A name that could reach outside the folder, or a link, marks a
        hostile or broken catalogue: the whole release is refused before
        anything is sent, wherever the name stands in the list and whether
        or not a cancel came. The other names are present, and a send would
        fail with lines of its own (there is no output), so the single
        refusal line shows that nothing was attempted. */
    template <typename Handler>
    void expectRefusedNameFailsBeforeAnySend (FirmwareDevice device, const juce::String& port,
                                              const std::vector<juce::String>& presentBefore)
    {
        struct Case
        {
            juce::String name;
            juce::String line;
        };

        // Both expected lines quote the name exactly as it was listed.
        const auto outside = [] (const juce::String& n) { return "ERROR: firmware file name reaches outside the folder: " + n; };
        const auto linked = [] (const juce::String& n) { return "ERROR: firmware file is a symbolic link or lies behind one: " + n; };

        // The outside cases are an absolute path, a parent step, a parent step hidden behind a
        // subfolder, a backslash parent step, a tilde and an empty name. The linked cases are a
        // link to a.syx, a link to a file that does not exist, and a real file reached through a
        // linked folder.
        const Case cases[] = {
            { "/etc/hostname",       outside ("/etc/hostname") },
            { "../a.syx",            outside ("../a.syx") },
            { "sub/../../a.syx",     outside ("sub/../../a.syx") },
            { "..\\a.syx",           outside ("..\\a.syx") },
            { "~/a.syx",             outside ("~/a.syx") },
            { "",                    outside ("") },
            { "link.syx",            linked ("link.syx") },
            { "dangling.syx",        linked ("dangling.syx") },
            { "linked-dir/a.syx",    linked ("linked-dir/a.syx") },
        };

        for (const bool cancelled : { false, true })
        {
            for (const auto& c : cases)
            {
                SCOPED_TRACE ("\"" + c.name + "\"" + (cancelled ? ", cancelled" : ""));
                Rig<Handler> rig (device, port);
                const auto& folder = rig.folder.get();
                // createSymbolicLink is called on the target. This makes link.syx point at a.syx
                // and dangling.syx point at the missing "gone".
                folder.getChildFile ("a.syx").createSymbolicLink (folder.getChildFile ("link.syx"), true);
                folder.getChildFile ("gone").createSymbolicLink (folder.getChildFile ("dangling.syx"), true);
                // linked-dir points at the folder itself, so linked-dir/a.syx names a real file,
                // but only by way of the link.
                folder.createSymbolicLink (folder.getChildFile ("linked-dir"), true);

                if (cancelled)
                    CancelListeners::broadcastCancel (true);

                // The refused name always comes last, after names that are present. A refusal
                // therefore proves the whole list is checked before the first send.
                auto files = presentBefore;
                files.push_back (c.name);

                EXPECT_EQ (rig.run (files), std::vector<juce::String> { c.line });
                // The result is error 2 even when cancelled, unlike a release with no file found,
                // where a cancel ends idle.
                EXPECT_EQ (rig.handler.getProgress(), errorRecord (2));
                EXPECT_TRUE (rig.sleep.sleeps.empty());
            }
        }
    }

    const juce::String noPort = "ERROR: no MIDI port to send the firmware to";
    const juce::String noFileListed = "ERROR: the release lists no firmware file";

    /** A transfer that can send nothing (no port to send to, no file
        listed) fails rather than finishing as if the instrument had been
        updated, whether or not a cancel came. */
    template <typename Handler>
    void expectNothingToSendFails (FirmwareDevice device, const juce::String& port,
                                   std::vector<juce::String> files, const juce::String& line)
    {
        // The outcome is the same whether or not a cancel came: the line, error 2 and no sleep.
        for (const bool cancelled : { false, true })
        {
            SCOPED_TRACE (cancelled ? "cancelled" : "not cancelled");
            Rig<Handler> rig (device, port);

            if (cancelled)
                CancelListeners::broadcastCancel (true);

            EXPECT_EQ (rig.run (files), std::vector<juce::String> { line });
            EXPECT_EQ (rig.handler.getProgress(), errorRecord (2));
            EXPECT_TRUE (rig.sleep.sleeps.empty());
        }
    }
}

//==============================================================================
TEST (DunmereFirmwareHandler, NothingToSendFailsWithError2)
{
    {
        SCOPED_TRACE ("no port names and no chosen port");
        // Dunmere with neither port names nor a chosen port.
        expectNothingToSendFails<DunmereFirmwareHandler> (makeDevice ("Dunmere", {}), "", { "a.syx" }, noPort);
    }
    {
        SCOPED_TRACE ("empty file list");
        // The port is valid here, so only the empty list can cause the refusal.
        expectNothingToSendFails<DunmereFirmwareHandler> (dunmere(), "Orvik Dunmere Updater", {}, noFileListed);
    }
}

TEST (DunmereFirmwareHandler, RefusedNameFailsTheReleaseBeforeAnySend)
{
    // There is no output behind "Some Port", so any send would have printed lines of its own.
    expectRefusedNameFailsBeforeAnySend<DunmereFirmwareHandler> (dunmere(), "Some Port", { "a.syx", "b.syx" });
}

TEST (DunmereFirmwareHandler, NoListedFileFoundIsError2WithoutSending)
{
    // Over a chosen port, so that only the files stand between it and a send.
    expectReleaseWithoutFilesFails<DunmereFirmwareHandler> (dunmere(), "Some Port");
}

TEST (DunmereFirmwareHandler, WaitsTwentyOneSecondsOnlyAfterTheFirstListedFile)
{
    struct Case
    {
        const char* what;
        std::vector<juce::String> files;
        std::vector<StageProgress> seen;
    };

    // Only a present first file is followed by a wait. Missing later names are skipped without a
    // line, and the run still ends finished. A missing first name means no wait at all, even if
    // later names are present.
    const Case cases[] = {
        { "one file",            { "a.syx" },                   sendThenWait ({ true, 1, 1, 1, 0 }, 20) },
        { "three files",         { "a.syx", "b.syx", "c.syx" }, sendThenWait ({ true, 1, 1, 3, 0 }, 20) },
        { "first file missing",  { "x.syx", "b.syx", "c.syx" }, {} },
        { "only the last present", { "x.syx", "y.syx", "c.syx" }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The chosen port is empty here, so the send goes out over the device's port name.
        DunmereRig rig (dunmere(), "");
        rig.skipSends();

        EXPECT_TRUE (rig.run (c.files).empty());
        EXPECT_EQ (rig.sleep.seen, c.seen);
        // No records means no wait and no sleep. Otherwise the 21 records take 21000 ms.
        EXPECT_EQ (rig.sleep.totalMs(), c.seen.empty() ? 0 : 21000);
        EXPECT_EQ (rig.handler.getProgress(), finishedRecord);
    }
}

TEST (DunmereFirmwareHandler, ChosenPortIsUsedEvenWithoutPortNames)
{
    // The send is attempted (and fails: there is no such output).
    DunmereRig rig (makeDevice ("Dunmere", {}), "My Interface");

    // The failed first send ends the run before b.syx and before any wait.
    EXPECT_EQ (rig.run ({ "a.syx", "b.syx" }), (std::vector<juce::String> { lostConnection, sysExFailed }));
    EXPECT_EQ (rig.handler.getProgress(), errorRecord (3));
    EXPECT_TRUE (rig.sleep.sleeps.empty());
}

TEST (DunmereFirmwareHandler, CancelBeforeOrDuringTheWaitPublishesIdle)
{
    {
        SCOPED_TRACE ("cancelled before the transfer");
        // Over a port with no output, any attempted send would print lines. The empty result
        // proves nothing was tried.
        DunmereRig rig (dunmere(), "My Interface");   // a send would fail with a line
        CancelListeners::broadcastCancel (true);

        EXPECT_TRUE (rig.run ({ "a.syx", "b.syx" }).empty());
        EXPECT_EQ (rig.handler.getProgress(), idleRecord);
        EXPECT_TRUE (rig.sleep.sleeps.empty());
    }

    // The wait has 21 sleeps, numbered 0 to 20. The cases are the first sleep, a middle one, the
    // second-to-last and the last.
    for (size_t cancelIn : { 0u, 7u, 19u, 20u })
    {
        SCOPED_TRACE (cancelIn);
        DunmereRig rig (dunmere(), "");
        rig.skipSends();
        // onSleep gets the zero-based number of each sleep call, so the cancel arrives during that
        // sleep.
        rig.sleep.onSleep = [&] (size_t i) { if (i == cancelIn) CancelListeners::broadcastCancel (true); };

        EXPECT_TRUE (rig.run ({ "a.syx", "b.syx" }).empty());
        // Within the pass in progress; in the last second, at the next file.
        EXPECT_EQ (rig.sleep.sleeps.size(), cancelIn + 1);
        EXPECT_EQ (rig.handler.getProgress(), idleRecord);
    }
}

//==============================================================================
TEST (AurelinFirmwareHandler, WaitsSixteenSecondsAfterEveryListPositionButTheLast)
{
    struct Case
    {
        const char* what;
        std::vector<juce::String> files;
        std::vector<StageProgress> seen;
    };

    // The waits after the first two positions, 16 records each, 32 in all.
    const auto firstTwo = sendThenWait ({ true, 1, 1, 3, 0 }, 15) + sendThenWait ({ true, 1, 2, 3, 0 }, 15);

    // The last position is never followed by a wait. A missing third name still leaves both waits.
    // A missing second name drops only its own wait. A list with only its last name present waits
    // not at all.
    const Case cases[] = {
        { "one file",           { "a.syx" },                   {} },
        { "three files",        { "a.syx", "b.syx", "c.syx" }, firstTwo },
        { "third file missing", { "a.syx", "b.syx", "x.syx" }, firstTwo },
        { "second file missing", { "a.syx", "x.syx", "c.syx" }, sendThenWait ({ true, 1, 1, 3, 0 }, 15) },
        { "only the last present", { "x.syx", "y.syx", "c.syx" }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AurelinRig rig (aurelin(), "Chosen Port");
        rig.skipSends();

        EXPECT_TRUE (rig.run (c.files).empty());
        EXPECT_EQ (rig.sleep.seen, c.seen);
        // Each record is one second: 32 records give 16000 * 32 / 16 = 32000 ms and none gives 0.
        // The multiplication comes before the integer division.
        EXPECT_EQ (rig.sleep.totalMs(), 16000 * (int) c.seen.size() / 16);
        EXPECT_EQ (rig.handler.getProgress(), finishedRecord);
    }
}

TEST (AurelinFirmwareHandler, WithoutPortNamesOrFilesFailsWithError2)
{
    {
        SCOPED_TRACE ("no port names");
        // Unlike Dunmere, which uses a chosen port without port names, Aurelin refuses even though
        // a port was chosen.
        expectNothingToSendFails<AurelinFirmwareHandler> (makeDevice ("Aurelin", {}), "Chosen Port", { "a.syx" }, noPort);
    }
    {
        SCOPED_TRACE ("empty file list");
        expectNothingToSendFails<AurelinFirmwareHandler> (aurelin(), "Chosen Port", {}, noFileListed);
    }
}

TEST (AurelinFirmwareHandler, WithoutOutputFailsWithError3AndCancelledPublishesIdle)
{
    {
        AurelinRig rig (aurelin(), "Chosen Port");
        // Without skipSends, the first send fails and the run ends in error 3 before any wait.
        EXPECT_EQ (rig.run ({ "a.syx", "b.syx" }), (std::vector<juce::String> { lostConnection, sysExFailed }));
        EXPECT_EQ (rig.handler.getProgress(), errorRecord (3));
        EXPECT_TRUE (rig.sleep.sleeps.empty());
    }
    {
        AurelinRig rig (aurelin(), "Chosen Port");
        // A cancel before the run leaves no lines and ends idle.
        CancelListeners::broadcastCancel (true);
        EXPECT_TRUE (rig.run ({ "a.syx", "b.syx" }).empty());
        EXPECT_EQ (rig.handler.getProgress(), idleRecord);
    }
}

TEST (AurelinFirmwareHandler, RefusedNameFailsTheReleaseBeforeAnySend)
{
    expectRefusedNameFailsBeforeAnySend<AurelinFirmwareHandler> (aurelin(), "Chosen Port", { "a.syx", "b.syx" });
}

TEST (AurelinFirmwareHandler, NoListedFileFoundIsError2WithoutSending)
{
    expectReleaseWithoutFilesFails<AurelinFirmwareHandler> (aurelin(), "Chosen Port");
}

//==============================================================================
TEST (Kestrin8FirmwareHandler, FileListAndPresenceErrorsAreError2)
{
    struct Case
    {
        const char* what;
        juce::String port;
        std::vector<juce::String> files;
        std::vector<juce::String> lines;
        StageProgress record;
        size_t sleeps;
    };

    // List-count and bootload checks fail before any sleep. The missing firmware file is noticed
    // only after both bootload sends and their 12 one-second sleeps.
    const Case cases[] = {
        { "one file",         "Orvik Kestrin-8", { "a.syx" },                   { kestrinCount },    errorRecord (2), 0 },
        { "three files",      "Orvik Kestrin-8", { "a.syx", "b.syx", "c.syx" }, { kestrinCount },    errorRecord (2), 0 },
        { "missing bootload", "Orvik Kestrin-8", { "x.syx", "b.syx" },          { kestrinBootload }, errorRecord (2), 0 },
        { "missing firmware", "Orvik Kestrin-8", { "a.syx", "x.syx" },          { kestrinFirmware }, errorRecord (2), 12 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        KestrinRig rig (kestrin(), c.port);
        // With skipSends the bootload sends succeed, so the firmware-file check is reached.
        rig.skipSends();

        EXPECT_EQ (rig.run (c.files), c.lines);
        EXPECT_EQ (rig.handler.getProgress(), c.record);
        EXPECT_EQ (rig.sleep.sleeps.size(), c.sleeps);
    }
}

TEST (Kestrin8FirmwareHandler, WithoutAStoredPortFailsWithError2)
{
    // The chosen port is empty, and the device's port names do not stand in for it.
    expectNothingToSendFails<Kestrin8FirmwareHandler> (kestrin(), "", { "a.syx", "b.syx" }, noPort);
}

TEST (Kestrin8FirmwareHandler, RefusedNameFailsTheReleaseBeforeAnySend)
{
    // The firmware file, which would otherwise be looked for only after
    // both boot-load sends and their 12 s of waiting.
    expectRefusedNameFailsBeforeAnySend<Kestrin8FirmwareHandler> (kestrin(), "Orvik Kestrin-8", { "a.syx" });
}

TEST (Kestrin8FirmwareHandler, SendsTheBootloadTwiceWithSixSecondWaitsThenTheFirmware)
{
    KestrinRig rig (kestrin(), "Orvik Kestrin-8");
    rig.skipSends();

    EXPECT_TRUE (rig.run ({ "a.syx", "b.syx" }).empty());
    // Each of the two bootload sends is followed by six one-second records, 12000 ms in all.
    EXPECT_EQ (rig.sleep.seen, sendThenWait ({ true, 1, 1, 3, 0 }, 5) + sendThenWait ({ true, 1, 2, 3, 0 }, 5));
    EXPECT_EQ (rig.sleep.totalMs(), 12000);
    EXPECT_EQ (rig.handler.getProgress(), finishedRecord);
}

TEST (Kestrin8FirmwareHandler, BootloadFileIsCheckedAgainBeforeItsSecondSend)
{
    KestrinRig rig (kestrin(), "Orvik Kestrin-8");
    rig.skipSends();
    // Sleep 2 falls inside the first six-second wait. Deleting a.syx there leaves the rest of that
    // wait to run.
    rig.sleep.onSleep = [&] (size_t i) { if (i == 2) rig.folder.get().getChildFile ("a.syx").deleteFile(); };

    // The recheck before the second bootload send finds the file gone, so only the first wait's
    // six sleeps happen.
    EXPECT_EQ (rig.run ({ "a.syx", "b.syx" }), std::vector<juce::String> { kestrinBootload });
    EXPECT_EQ (rig.sleep.sleeps.size(), 6u);
    EXPECT_EQ (rig.handler.getProgress(), errorRecord (2));
}

TEST (Kestrin8FirmwareHandler, AfterACancelStillChecksFilesThenStopsAtTheFirstPass)
{
    {
        KestrinRig rig (kestrin(), "Orvik Kestrin-8");
        CancelListeners::broadcastCancel (true);
        // The count check comes before the cancel takes effect.
        EXPECT_EQ (rig.run ({ "a.syx" }), std::vector<juce::String> { kestrinCount });
        EXPECT_EQ (rig.handler.getProgress(), errorRecord (2));
    }
    {
        KestrinRig rig (kestrin(), "Orvik Kestrin-8");
        CancelListeners::broadcastCancel (true);
        // The bootload presence check also comes before the cancel.
        EXPECT_EQ (rig.run ({ "x.syx", "b.syx" }), std::vector<juce::String> { kestrinBootload });
        EXPECT_EQ (rig.handler.getProgress(), errorRecord (2));
    }
    {
        KestrinRig rig (kestrin(), "Orvik Kestrin-8");
        CancelListeners::broadcastCancel (true);
        EXPECT_TRUE (rig.run ({ "a.syx", "b.syx" }).empty());
        // With a valid list, the run stops at the first one-second pass of the first wait and then
        // publishes idle.
        EXPECT_EQ (rig.sleep.seen, (std::vector<StageProgress> { StageProgress { true, 1, 1, 3, 0 } }));
        EXPECT_EQ (rig.handler.getProgress(), idleRecord);
    }
}

TEST (Kestrin8FirmwareHandler, UsesTheStoredPortOnlyAndFailsWithError3WithoutIt)
{
    // The model's port names would not help: the chosen port is all it uses.
    KestrinRig rig (kestrin(), "Not Connected");

    // Nothing called "Not Connected" exists, so the first send fails with both lines, error 3 and
    // no sleep.
    EXPECT_EQ (rig.run ({ "a.syx", "b.syx" }), (std::vector<juce::String> { lostConnection, sysExFailed }));
    EXPECT_EQ (rig.handler.getProgress(), errorRecord (3));
    EXPECT_TRUE (rig.sleep.sleeps.empty());
}
