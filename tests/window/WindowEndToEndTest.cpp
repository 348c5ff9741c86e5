// Whole updates driven through the real window of the test rig, with clicks
// at the places where the screens put their widgets, and what the emulated
// instruments received compared with the releases byte for byte.

#include "window/RigWindow.h"

using namespace RigWindow;

class WindowEndToEnd : public RigWindow::Fixture {};

TEST_F (WindowEndToEnd, DetectedDunmereIsUpdatedBitExactWithItsRestartWait)
{
    ASSERT_NO_FATAL_FAILURE (start ({ "Dunmere" }));
    ASSERT_NO_FATAL_FAILURE (pickDetectedInstrument ("Dunmere"));
    ASSERT_NO_FATAL_FAILURE (pickVersionAndConfirm (goodRelease));

    EXPECT_EQ (rig->getLabel ("ConfirmPanel", "firmwareVersion"), "Dunmere Firmware v2.1.0");
    ASSERT_NO_FATAL_FAILURE (clickTo (confirmAndUpdate, "ProgressPanel"));
    ASSERT_NO_FATAL_FAILURE (finishOnQuitPanel ("Dunmere", "2.1.0", 120000));

    EXPECT_TRUE (sawStatus ("Downloading: "));
    EXPECT_TRUE (sawStatus ("Installing: "));
    EXPECT_TRUE (sawStatus ("Waiting for Dunmere to reboot"));

    const auto got = rig->received ("Dunmere");
    // The Dunmere restarts after its first file: 20 one-second passes.
    expectSysExRelease (got, RigCatalogue::release ("Dunmere", "2.1.0"), 0, 20000);
    EXPECT_TRUE (got.violations.isEmpty()) << got.violations.joinIntoString ("\n");
}

TEST_F (WindowEndToEnd, SolvaneOverAnotherInterfaceThroughThePortScreen)
{
    ASSERT_NO_FATAL_FAILURE (start ({ "Solvane=DIN MIDI Interface" }));

    ASSERT_NO_FATAL_FAILURE (clickTo (moreConnectionOptions, "OtherDevices"));
    ASSERT_NO_FATAL_FAILURE (chooseRow ("new component", instrumentRow (3), 3));   // Aurelin, Dunmere, Kestrin-8, Solvane
    ASSERT_NO_FATAL_FAILURE (clickTo (otherDevicesContinue, "MidiDevicesPanel"));
    EXPECT_EQ (rig->getLabel ("MidiDevicesPanel", "guide"),
               "Please select the MIDI port that will be used to update your Solvane.");

    ASSERT_NO_FATAL_FAILURE (chooseRow ("new component", instrumentRow (0), 0));   // the interface: the only port listed
    ASSERT_NO_FATAL_FAILURE (clickTo (portsContinue, "Solvane"));
    ASSERT_NO_FATAL_FAILURE (pickVersionAndConfirm (goodRelease));
    ASSERT_NO_FATAL_FAILURE (clickTo (confirmAndUpdate, "ProgressPanel"));
    ASSERT_NO_FATAL_FAILURE (finishOnQuitPanel ("Solvane", "2.1.0", 120000));

    EXPECT_TRUE (sawStatus ("Waiting for Solvane to reboot"));

    const auto got = rig->received ("Solvane");
    ASSERT_TRUE (got.present);
    ASSERT_EQ (got.transfers.size(), 3u);
    EXPECT_EQ (got.transfers[0].kind, "announce");
    EXPECT_EQ (got.transfers[1].kind, "bootload");
    EXPECT_EQ (got.transfers[2].kind, "data");
    EXPECT_TRUE (bytesOf (got.transfers[2].bytes) == bytesOf (RigCatalogue::release ("Solvane", "2.1.0").contents[0]))
        << "the firmware decoded from the stream differs from the file";
    EXPECT_GE (got.transfers[2].firstMs - got.transfers[1].lastMs, 10000.0) << "no restart wait before the data";
    EXPECT_TRUE (got.violations.isEmpty()) << got.violations.joinIntoString ("\n");
}

TEST_F (WindowEndToEnd, WrongDigestEndsOnTheErrorScreenAndStartOverBeginsAgain)
{
    ASSERT_NO_FATAL_FAILURE (start ({ "Dunmere" }));
    ASSERT_NO_FATAL_FAILURE (pickDetectedInstrument ("Dunmere"));
    ASSERT_NO_FATAL_FAILURE (pickVersionAndConfirm (badRelease));
    ASSERT_NO_FATAL_FAILURE (clickTo (confirmAndUpdate, "ProgressPanel"));

    // The check fails on its own: look from the click that started it.
    ASSERT_TRUE (rig->waitForScreen ("ErrorPanel", screenTimeoutMs, shownFrom)) << rigOutput();
    screen = "ErrorPanel";

    EXPECT_TRUE (waitForLabel ("title", "There was a problem\ndownloading the update.")) << rigOutput();
    EXPECT_TRUE (waitForLabel ("instrument field", "Dunmere")) << rigOutput();
    EXPECT_TRUE (waitForLabel ("midi field", RigCatalogue::firstConnectionString ("Dunmere"))) << rigOutput();
    EXPECT_TRUE (waitForLabel ("version field", "1.9.9-bad")) << rigOutput();

    ASSERT_NO_FATAL_FAILURE (clickTo (startOver, "StartPanel"));

    // Nothing is chosen on the new start screen: the large button is back
    // where "More Options" and "Continue" were, so a click on the place of
    // "Continue" offers the other connections instead of the Dunmere's screen.
    ASSERT_NO_FATAL_FAILURE (clickTo ({ moreConnectionOptions.text, startContinue.at }, "OtherDevices"));

    display.requestClose (window);
    EXPECT_EQ (rig->waitForExit (60000), 0) << rigOutput();

    const auto got = rig->received ("Dunmere");
    ASSERT_TRUE (got.present);
    EXPECT_TRUE (got.transfers.empty()) << "something was sent for a release that failed its check";
}

TEST_F (WindowEndToEnd, CancelDuringTheTransferThenConfirmAgainRunsACleanUpdate)
{
    ASSERT_NO_FATAL_FAILURE (updateDetectedDunmereUntilInstalling());
    ASSERT_NO_FATAL_FAILURE (clickTo (progressCancel, "ConfirmPanel"));

    // Start again at once, while the cancelled run is still winding down.
    const auto from = rig->getNumLines();
    ASSERT_NO_FATAL_FAILURE (clickTo (confirmAndUpdate, "ProgressPanel"));
    ASSERT_NO_FATAL_FAILURE (finishOnQuitPanel ("Dunmere", "2.1.0", 120000, from));

    const auto got = rig->received ("Dunmere");
    const auto release = RigCatalogue::release ("Dunmere", "2.1.0");
    ASSERT_TRUE (got.present);
    ASSERT_GE (got.transfers.size(), (size_t) release.files.size());

    // The cancelled run may have left a cut-off first message; the new run
    // is whole, in order, with its wait, and nothing of the old one follows it.
    expectSysExRelease (got, release, got.transfers.size() - (size_t) release.files.size(), 20000);
}

TEST_F (WindowEndToEnd, CloseDuringTheTransferFinishesTheUpdateThenQuits)
{
    ASSERT_NO_FATAL_FAILURE (updateDetectedDunmereUntilInstalling());
    const auto closedAt = rig->getNumLines();
    display.requestClose (window);

    // The window stays and keeps drawing its progress through the restart
    // wait and the second file.
    EXPECT_TRUE (rig->waitForLine ([] (const juce::String& l) { return l == "label ProgressPanel/progress Waiting for Dunmere to reboot"; },
                                   30000).isNotEmpty());
    const auto lines = rig->getLines();
    int progressAfterClose = 0;

    for (int i = (int) closedAt; i < lines.size(); ++i)
        progressAfterClose += lines[i].startsWith ("label ProgressPanel/progress ") ? 1 : 0;

    EXPECT_GT (progressAfterClose, 1);
    EXPECT_NE (display.waitForWindow (title, 0), 0ul) << "the window went away mid-transfer";

    EXPECT_EQ (rig->waitForExit (120000), 0) << rigOutput();

    const auto got = rig->received ("Dunmere");
    expectSysExRelease (got, RigCatalogue::release ("Dunmere", "2.1.0"), 0, 20000);
}
