// The wizard as a desktop user drives it, through the rig's real window: a
// whole update with the keyboard alone, double-clicks that move one screen
// only, and no false words on screen while the wizard finds its feet.

#include "window/RigWindow.h"

using namespace RigWindow;

namespace
{
    /** The lines printed from `from` on that begin with the prefix. */
    juce::StringArray linesFrom (const juce::StringArray& lines, size_t from, const juce::String& prefix)
    {
        juce::StringArray found;

        for (int i = (int) from; i < lines.size(); ++i)
            if (lines[i].startsWith (prefix))
                found.add (lines[i]);

        return found;
    }
}

class KeyboardOnly : public RigWindow::Fixture
{
protected:
    /** From "Quit Updater", which has the focus: Return quits. */
    void quitWithTheKeyboard (const juce::String& model)
    {
        ASSERT_TRUE (rig->waitForScreen ("QuitPanel", 120000, shownFrom)) << rigOutput();
        screen = "QuitPanel";
        EXPECT_TRUE (waitForLabel ("text", "Your " + model + " has been successfully updated to " + model
                                             + " v2.1.0\n\nIf you want to update another instrument, please quit and restart the updater."));
        ASSERT_TRUE (waitForFocus ("Quit Updater")) << rigOutput();
        key ("Return");
        EXPECT_EQ (rig->waitForExit (60000), 0) << rigOutput();
        EXPECT_TRUE (linesFrom (rig->getLines(), 0, "mouse up ").isEmpty()) << "a click was made";
    }
};

TEST_F (KeyboardOnly, DetectedDunmereIsUpdatedBitExact)
{
    ASSERT_NO_FATAL_FAILURE (start ({ "Dunmere" }));

    ASSERT_NO_FATAL_FAILURE (keyToRow ("deviceSelect", "Down", 0));
    ASSERT_NO_FATAL_FAILURE (keyTo ("deviceSelect", "Return", "Dunmere"));
    ASSERT_NO_FATAL_FAILURE (keyToRow ("firmwareListBox", "Down", goodRelease));
    ASSERT_NO_FATAL_FAILURE (keyTo ("firmwareListBox", "Return", "ConfirmPanel"));
    EXPECT_EQ (rig->getLabel ("ConfirmPanel", "firmwareVersion"), "Dunmere Firmware v2.1.0");

    // "Cancel" has the first focus: Tab to "Confirm and Update".
    ASSERT_TRUE (waitForFocus ("Cancel")) << rigOutput();
    key ("Tab");
    ASSERT_NO_FATAL_FAILURE (keyTo ("Confirm and Update", "Return", "ProgressPanel"));
    ASSERT_NO_FATAL_FAILURE (quitWithTheKeyboard ("Dunmere"));

    const auto got = rig->received ("Dunmere");
    expectSysExRelease (got, RigCatalogue::release ("Dunmere", "2.1.0"), 0, 20000);
    EXPECT_TRUE (got.violations.isEmpty()) << got.violations.joinIntoString ("\n");
}

TEST_F (KeyboardOnly, SolvaneThroughMoreConnectionOptionsAndThePortScreen)
{
    ASSERT_NO_FATAL_FAILURE (start ({ "Solvane=DIN MIDI Interface" }));

    // Nothing detected: the first focus is on the way forward.
    ASSERT_NO_FATAL_FAILURE (keyTo ("More Connection Options", "Return", "OtherDevices"));
    ASSERT_NO_FATAL_FAILURE (keyToRow ("new component", "End", 3));   // Aurelin, Dunmere, Kestrin-8, Solvane
    ASSERT_NO_FATAL_FAILURE (keyTo ("new component", "Return", "MidiDevicesPanel"));
    ASSERT_NO_FATAL_FAILURE (keyToRow ("new component", "Down", 0));  // the interface: the only port listed
    ASSERT_NO_FATAL_FAILURE (keyTo ("new component", "Return", "Solvane"));
    ASSERT_NO_FATAL_FAILURE (keyToRow ("firmwareListBox", "Down", goodRelease));
    ASSERT_NO_FATAL_FAILURE (keyTo ("firmwareListBox", "Return", "ConfirmPanel"));

    ASSERT_TRUE (waitForFocus ("Cancel")) << rigOutput();
    key ("Tab");
    ASSERT_NO_FATAL_FAILURE (keyTo ("Confirm and Update", "space", "ProgressPanel"));
    ASSERT_NO_FATAL_FAILURE (quitWithTheKeyboard ("Solvane"));

    const auto got = rig->received ("Solvane");
    ASSERT_TRUE (got.present);
    ASSERT_EQ (got.transfers.size(), 3u);
    EXPECT_EQ (got.transfers[2].kind, "data");
    EXPECT_TRUE (bytesOf (got.transfers[2].bytes) == bytesOf (RigCatalogue::release ("Solvane", "2.1.0").contents[0]))
        << "the firmware decoded from the stream differs from the file";
    EXPECT_TRUE (got.violations.isEmpty()) << got.violations.joinIntoString ("\n");
}

//==============================================================================
class DoubleClick : public RigWindow::Fixture
{
protected:
    /** Double-clicks and waits until the rig has handled both clicks and
        the double-click time has passed; returns the rig's line count
        before the double-click. */
    size_t doubleClick (Point p)
    {
        const auto from = rig->getNumLines();
        display.doubleClick (window, p.x, p.y);

        EXPECT_TRUE (rig->waitUntil ([&] (const juce::StringArray& lines) { return linesFrom (lines, from, "mouse up ").size() >= 2; },
                                     screenTimeoutMs))
            << "the clicks never reached the window; the rig printed:\n" << rigOutput();
        waitOutDoubleClick();
        return from;
    }

    /** The screens shown since the line numbered `from`, in order. */
    juce::StringArray screensSince (size_t from)
    {
        juce::StringArray shown;

        for (auto& l : linesFrom (rig->getLines(), from, "screen "))
            shown.add (l.fromFirstOccurrenceOf ("screen ", false, false));

        return shown;
    }

    void closeAndExpectExit()
    {
        display.requestClose (window);
        EXPECT_EQ (rig->waitForExit (60000), 0) << rigOutput();
    }
};

// On the start screen, the place of "Go Back" holds "More Connection Options".
TEST_F (DoubleClick, OnGoBackGoesBackOneScreen)
{
    constexpr Button goBack { "Go Back", { 659, 437 } };   // (575, 414, 168, 46)

    ASSERT_NO_FATAL_FAILURE (start ({ "Dunmere" }));
    ASSERT_NO_FATAL_FAILURE (pickDetectedInstrument ("Dunmere"));
    ASSERT_NO_FATAL_FAILURE (waitForButton (goBack));

    const auto from = doubleClick (goBack.at);
    EXPECT_EQ (screensSince (from).joinIntoString (" "), "StartPanel") << rigOutput();
    closeAndExpectExit();
}

// "Start Over" lies where the start screen has "More Connection Options".
TEST_F (DoubleClick, OnStartOverGoesToTheStartScreenOnly)
{
    ASSERT_NO_FATAL_FAILURE (start ({ "Dunmere" }));
    ASSERT_NO_FATAL_FAILURE (pickDetectedInstrument ("Dunmere"));
    ASSERT_NO_FATAL_FAILURE (pickVersionAndConfirm (badRelease));
    ASSERT_NO_FATAL_FAILURE (clickTo (confirmAndUpdate, "ProgressPanel"));
    ASSERT_TRUE (rig->waitForScreen ("ErrorPanel", screenTimeoutMs, shownFrom)) << rigOutput();
    screen = "ErrorPanel";
    ASSERT_NO_FATAL_FAILURE (waitForButton (startOver));

    const auto from = doubleClick (startOver.at);
    EXPECT_EQ (screensSince (from).joinIntoString (" "), "StartPanel") << rigOutput();
    closeAndExpectExit();
}

// A double-click on a row chooses it and goes on, as "Continue" would, and
// the port screen that follows takes nothing of the gesture.
TEST_F (DoubleClick, OnARowChoosesItAndGoesOnOneScreen)
{
    ASSERT_NO_FATAL_FAILURE (start ({ "Solvane=DIN MIDI Interface" }));
    ASSERT_NO_FATAL_FAILURE (clickTo (moreConnectionOptions, "OtherDevices"));
    ASSERT_TRUE (rig->waitForLine ([] (const juce::String& l) { return l.startsWith ("list OtherDevices/new component rows 4"); },
                                   screenTimeoutMs).isNotEmpty()) << rigOutput();

    const auto from = doubleClick (instrumentRow (3));   // Solvane
    EXPECT_EQ (screensSince (from).joinIntoString (" "), "MidiDevicesPanel") << rigOutput();
    EXPECT_TRUE (rig->lastWithPrefix ("list MidiDevicesPanel/new component ").endsWith (" selected -1")) << rigOutput();
    closeAndExpectExit();
}

//==============================================================================
class FalseWords : public RigWindow::Fixture {};

// Back on the start screen after a reset, with instruments connected: the
// spinner turns until the new scan, and "nothing connected" is never said.
TEST_F (FalseWords, BackOnTheStartScreenNothingIsSaidOfNoInstruments)
{
    ASSERT_NO_FATAL_FAILURE (start ({ "Dunmere", "Solvane" }));
    ASSERT_NO_FATAL_FAILURE (pickDetectedInstrument ("Dunmere"));

    for (int round = 0; round < 2; ++round)
    {
        const auto from = rig->getNumLines();
        ASSERT_NO_FATAL_FAILURE (keyTo ("firmwareListBox", "Escape", "StartPanel"));

        ASSERT_TRUE (rig->waitForLine ([] (const juce::String& l) { return l.startsWith ("list StartPanel/deviceSelect rows 2"); },
                                       screenTimeoutMs, from).isNotEmpty()) << rigOutput();

        // A few of the coordinator's updates more.
        juce::Thread::sleep (1000);

        for (auto& l : linesFrom (rig->getLines(), from, "label StartPanel/no conns label "))
            EXPECT_EQ (l, "label StartPanel/no conns label <hidden>") << "said with instruments connected";

        ASSERT_NO_FATAL_FAILURE (pickDetectedInstrument ("Dunmere"));
    }

    display.requestClose (window);
    EXPECT_EQ (rig->waitForExit (60000), 0) << rigOutput();
}

// The progress screen opens on the state of the update it starts, on the
// second run as on the first: never the placeholder, never the last run's
// state (here "Installing: ...", the first run's transfer being held at its
// third message when it is cancelled).
TEST_F (FalseWords, TheProgressScreenOpensOnTheNewUpdatesFirstState)
{
    const auto statusesFrom = [this] (size_t from)
    {
        return linesFrom (rig->getLines(), from, "label ProgressPanel/progress ");
    };

    ASSERT_NO_FATAL_FAILURE (start ({ "Dunmere" }, { "--hold-port", "3" }));
    ASSERT_NO_FATAL_FAILURE (pickDetectedInstrument ("Dunmere"));
    ASSERT_NO_FATAL_FAILURE (pickVersionAndConfirm (goodRelease));
    ASSERT_NO_FATAL_FAILURE (clickTo (confirmAndUpdate, "ProgressPanel"));

    const auto firstRunFrom = shownFrom;
    ASSERT_TRUE (rig->waitForLine ([] (const juce::String& l) { return l.startsWith ("label ProgressPanel/progress Installing: "); },
                                   screenTimeoutMs, firstRunFrom).isNotEmpty()) << rigOutput();
    EXPECT_EQ (statusesFrom (firstRunFrom)[0], "label ProgressPanel/progress Downloading: 0%");

    ASSERT_NO_FATAL_FAILURE (clickTo (progressCancel, "ConfirmPanel"));
    ASSERT_NO_FATAL_FAILURE (clickTo (confirmAndUpdate, "ProgressPanel"));

    const auto secondRun = statusesFrom (shownFrom);
    ASSERT_FALSE (secondRun.isEmpty());
    EXPECT_EQ (secondRun[0], "label ProgressPanel/progress Downloading: 0%");

    rig->release ("release-port");
    ASSERT_NO_FATAL_FAILURE (finishOnQuitPanel ("Dunmere", "2.1.0", 120000, shownFrom));
    EXPECT_FALSE (sawStatus ("Progress Message"));
}
