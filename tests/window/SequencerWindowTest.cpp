// The rig's real window with its instruments on the stand-in for the
// kernel's sequencer device: the app lists them through its one sequencer
// client and writes to them through alsa-lib, as to a real instrument. What
// left each instrument's cable is read as MIDI and compared with the release
// byte for byte. The rig's ports have a raw MIDI device, which the app writes
// when it can open it (DinCableWindowTest.cpp); here another program holds
// every port subscribed, so that the kernel's bridge holds the device and
// the app sends through the sequencer.

#include "window/RigWindow.h"

using namespace RigWindow;

namespace
{
    const juce::StringArray onSequencer { "--sequencer-instruments", "--subscribed-elsewhere" };

    struct ModelCase
    {
        const char* model;
        std::vector<int> sendsOfFile;   // the release's file sent at each transfer
        int restartMs;                  // the handler's restart wait between two transfers
    };

    // The Kestrin-8's screen has a layout of its own.
    inline Point kestrinVersionRow (int k) { return row (24, 155, k); }
    constexpr Button kestrinLoad { "LOAD", { 880, 529 } };   // (805, 517, 150, 24)

    class SequencerWindow : public RigWindow::Fixture {};

    class SequencerWindowRelease : public RigWindow::Fixture,
                                   public ::testing::WithParamInterface<ModelCase> {};
}

TEST_P (SequencerWindowRelease, DetectedInstrumentIsUpdatedBitExactWithItsRestartWaits)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE (start ({ c.model }, onSequencer));
    ASSERT_NO_FATAL_FAILURE (pickDetectedInstrument (c.model));

    if (juce::String (c.model) == "Kestrin-8")
    {
        ASSERT_NO_FATAL_FAILURE (chooseRow ("firmwareListBox", kestrinVersionRow (goodRelease), goodRelease));
        ASSERT_NO_FATAL_FAILURE (clickTo (kestrinLoad, "ConfirmPanel"));
    }
    else
    {
        ASSERT_NO_FATAL_FAILURE (pickVersionAndConfirm (goodRelease));
    }

    ASSERT_NO_FATAL_FAILURE (clickTo (confirmAndUpdate, "ProgressPanel"));
    ASSERT_NO_FATAL_FAILURE (finishOnQuitPanel (c.model, "2.1.0", 180000));

    const auto got = rig->received (c.model);
    const auto release = RigCatalogue::release (c.model, "2.1.0");
    ASSERT_TRUE (got.present);
    EXPECT_TRUE (got.violations.isEmpty()) << got.violations.joinIntoString ("\n");

    if (juce::String (c.model) == "Solvane")
    {
        ASSERT_EQ (got.transfers.size(), 3u);
        EXPECT_EQ (got.transfers[0].kind, "announce");
        EXPECT_EQ (got.transfers[1].kind, "bootload");
        EXPECT_EQ (got.transfers[2].kind, "data");
        EXPECT_TRUE (bytesOf (got.transfers[2].bytes) == bytesOf (release.contents[0]))
            << "the firmware decoded from the stream differs from the file";
        EXPECT_GE (got.transfers[2].firstMs - got.transfers[1].lastMs, (double) c.restartMs);
        return;
    }

    ASSERT_EQ (got.transfers.size(), c.sendsOfFile.size());

    for (size_t k = 0; k < got.transfers.size(); ++k)
    {
        EXPECT_EQ (got.transfers[k].kind, "sysEx");
        EXPECT_TRUE (bytesOf (got.transfers[k].bytes) == framed (release.contents[(size_t) c.sendsOfFile[k]]))
            << "transfer " << k << " arrived altered";

        if (k > 0)
        {
            EXPECT_GE (got.transfers[k].firstMs - got.transfers[k - 1].lastMs, (double) c.restartMs)
                << "no restart wait before transfer " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Models, SequencerWindowRelease,
                          ::testing::Values (ModelCase { "Dunmere",   { 0, 1 },    21000 },
                                             ModelCase { "Kestrin-8", { 0, 0, 1 }, 6000 },
                                             ModelCase { "Aurelin",   { 0, 1 },    16000 },
                                             ModelCase { "Solvane",   { 0 },       11000 }),
                          [] (const auto& caseInfo) { return juce::String (caseInfo.param.model).removeCharacters ("-").toStdString(); });

TEST_F (SequencerWindow, AnInstrumentUnpluggedMidTransferEndsOnTheErrorScreen)
{
    juce::StringArray options (onSequencer);
    options.addArray ({ "--unplug-after-events", "3" });   // between two pieces

    ASSERT_NO_FATAL_FAILURE (start ({ "Dunmere" }, options));
    ASSERT_NO_FATAL_FAILURE (pickDetectedInstrument ("Dunmere"));
    ASSERT_NO_FATAL_FAILURE (pickVersionAndConfirm (goodRelease));
    ASSERT_NO_FATAL_FAILURE (clickTo (confirmAndUpdate, "ProgressPanel"));

    ASSERT_TRUE (rig->waitForScreen ("ErrorPanel", 60000, shownFrom)) << rigOutput();
    screen = "ErrorPanel";
    EXPECT_TRUE (waitForLabel ("instrument field", "Dunmere")) << rigOutput();
    EXPECT_FALSE (rig->waitForScreen ("QuitPanel", 0)) << "an update that never arrived was reported done";

    display.requestClose (window);
    EXPECT_EQ (rig->waitForExit (60000), 0) << rigOutput();
}

TEST_F (SequencerWindow, IdleOnTheStartScreenTheSequencerIsOpenedOnceAndItsPortsListed)
{
    // No other program: its client would count among the opens.
    ASSERT_NO_FATAL_FAILURE (start ({ "Dunmere", "Solvane" }, { "--sequencer-instruments" }));

    // Both instruments are detected through the app's own client.
    EXPECT_TRUE (rig->waitForLine ([] (const juce::String& l) { return l.startsWith ("list StartPanel/deviceSelect rows 2"); },
                                   screenTimeoutMs).isNotEmpty()) << rigOutput();

    // Ten seconds of scans, one a second.
    juce::Thread::sleep (10000);

    display.requestClose (window);
    EXPECT_EQ (rig->waitForExit (60000), 0) << rigOutput();
    EXPECT_TRUE (rig->getLines().contains ("rig: sequencer opens 1 open now 0")) << rigOutput();
}
