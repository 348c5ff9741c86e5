// Whole updates driven through the real window of the test rig, with clicks
// at the places where the screens put their widgets, and what the emulated
// instruments received compared with the releases byte for byte.

#include "rig/RigCatalogue.h"
#include "window/RigProcess.h"
#include "window/XvfbDisplay.h"

#include <gtest/gtest.h>

namespace
{
    const juce::String title ("Orvik Firmware Updater");

    // Centres of the widgets the tests press, in window coordinates.
    struct Point { int x, y; };

    constexpr Point startContinue        { 836, 437 };   // "Continue", start screen (752, 414, 169, 46)
    constexpr Point moreConnectionOptions { 748, 437 };  // (575, 414, 346, 46)
    constexpr Point otherDevicesContinue { 842, 437 };   // (758, 414, 168, 46)
    constexpr Point portsContinue        { 836, 437 };   // (752, 414, 169, 46)
    constexpr Point versionContinue      { 837, 437 };   // (753, 414, 169, 46)
    constexpr Point confirmAndUpdate     { 302, 431 };   // (202, 408, 201, 46)
    constexpr Point progressCancel       { 824, 423 };   // (727, 400, 194, 46)
    constexpr Point quitUpdater          { 230, 437 };   // (50, 414, 360, 46)
    constexpr Point startOver            { 820, 437 };   // (720, 414, 201, 46)

    /** Row k of a list whose top-left is (x, y), 35-pixel rows. */
    Point row (int x, int y, int k) { return { x + 40, y + 35 * k + 15 }; }
    Point instrumentRow (int k) { return row (60, 60, k); }   // start, instrument and port lists
    Point versionRow (int k)    { return row (60, 94, k); }   // version screens

    // The rig's version lists, newest first.
    constexpr int goodRelease = 0;     // "2.1.0"
    constexpr int badRelease = 2;      // "1.9.9-bad": the list names a digest the archive does not have

    std::vector<juce::uint8> framed (const juce::MemoryBlock& file)
    {
        std::vector<juce::uint8> bytes { 0xf0 };
        auto* data = static_cast<const juce::uint8*> (file.getData());
        bytes.insert (bytes.end(), data, data + file.getSize());
        bytes.push_back (0xf7);
        return bytes;
    }

    std::vector<juce::uint8> bytesOf (const juce::MemoryBlock& block)
    {
        auto* data = static_cast<const juce::uint8*> (block.getData());
        return { data, data + block.getSize() };
    }

    class WindowEndToEnd : public ::testing::Test
    {
    protected:
        void start (const juce::StringArray& instruments)
        {
            ASSERT_TRUE (display.isRunning()) << "no X server (is Xvfb installed?)";
            rig = std::make_unique<RigProcess> (instruments);
            window = display.waitForWindow (title, 30000);
            ASSERT_NE (window, 0ul) << rig->getLines().joinIntoString ("\n");
            ASSERT_TRUE (rig->waitForScreen ("StartPanel", 10000)) << rig->getLines().joinIntoString ("\n");
            screen = "StartPanel";
            shownFrom = 0;
        }

        void click (Point p)                 { display.click (window, p.x, p.y); }

        /** Clicks, then waits for the screen to come up. */
        void clickTo (Point p, const juce::String& next, int timeoutMs = 10000)
        {
            const auto from = rig->getNumLines();
            click (p);
            ASSERT_TRUE (rig->waitForScreen (next, timeoutMs, from))
                << "expected " << next << "; the rig printed:\n" << rig->getLines().joinIntoString ("\n");
            screen = next;
            shownFrom = from;
        }

        /** Selects row k of a list on the current screen. Lists fill in the
            background (the start screen's after the first scan, the version
            lists after their download), and a busy machine may take its time:
            wait for the row to be there, then click until the rig reports it
            selected. */
        void chooseRow (const juce::String& listName, Point p, int k)
        {
            const auto prefix = "list " + screen + "/" + listName + " ";
            const auto rowsOf = [] (const juce::String& l) { return l.fromFirstOccurrenceOf ("rows ", false, false).getIntValue(); };
            const auto selected = " selected " + juce::String (k);

            const auto filled = rig->waitForLine ([&] (const juce::String& l) { return l.startsWith (prefix) && rowsOf (l) > k; },
                                                  30000, shownFrom);
            ASSERT_TRUE (filled.isNotEmpty()) << "no row " << k << " in " << prefix << "; the rig printed:\n"
                                              << rig->getLines().joinIntoString ("\n");

            for (int attempt = 0; attempt < 3; ++attempt)
            {
                const auto from = rig->getNumLines();
                click (p);

                if (rig->waitForLine ([&] (const juce::String& l) { return l.startsWith (prefix) && l.endsWith (selected); },
                                      3000, from).isNotEmpty())
                    return;
            }

            FAIL() << "row " << k << " of " << prefix << "was never selected; the rig printed:\n"
                   << rig->getLines().joinIntoString ("\n");
        }

        void pickDetectedInstrument (const juce::String& model)
        {
            ASSERT_NO_FATAL_FAILURE (chooseRow ("deviceSelect", instrumentRow (0), 0));
            clickTo (startContinue, model);
        }

        void pickVersionAndConfirm (int versionIndex)
        {
            ASSERT_NO_FATAL_FAILURE (chooseRow ("firmwareListBox", versionRow (versionIndex), versionIndex));
            clickTo (versionContinue, "ConfirmPanel");
        }

        /** Starts the update of a detected Dunmere to the good release and
            waits until its transfer is under way. */
        void updateDetectedDunmereUntilInstalling()
        {
            ASSERT_NO_FATAL_FAILURE (start ({ "Dunmere" }));
            ASSERT_NO_FATAL_FAILURE (pickDetectedInstrument ("Dunmere"));
            ASSERT_NO_FATAL_FAILURE (pickVersionAndConfirm (goodRelease));
            clickTo (confirmAndUpdate, "ProgressPanel");

            ASSERT_TRUE (rig->waitForLine ([] (const juce::String& l) { return l.startsWith ("label ProgressPanel/progress Installing: "); },
                                           30000).isNotEmpty());
        }

        /** Whether the progress screen's status line ever began so. */
        bool sawStatus (const juce::String& prefix)
        {
            for (auto& line : rig->getLines())
                if (line.startsWith ("label ProgressPanel/progress " + prefix))
                    return true;

            return false;
        }

        /** The update ends on the completion screen; quit from there. */
        void finishOnQuitPanel (const juce::String& model, const juce::String& version, int timeoutMs)
        {
            ASSERT_TRUE (rig->waitForScreen ("QuitPanel", timeoutMs))
                << rig->getLines().joinIntoString ("\n");
            juce::Thread::sleep (200);
            EXPECT_EQ (rig->getLabel ("QuitPanel", "text"),
                       "Your " + model + " has been successfully updated to " + model + " v" + version
                       + "\n\nIf you want to update another instrument, please quit and restart the updater.");
            quitFromQuitPanel();
        }

        /** "Quit Updater" once the completion screen has been drawn; the rig
            must then end, with exit code 0. */
        void quitFromQuitPanel()
        {
            juce::Thread::sleep (300);
            click (quitUpdater);
            EXPECT_EQ (rig->waitForExit (60000), 0) << rig->getLines().joinIntoString ("\n");
        }

        void expectSysExRelease (const RigRecording::Received& got, const RigCatalogue::Release& release,
                                 size_t firstTransfer, int minimumRestartMs)
        {
            ASSERT_TRUE (got.present);
            ASSERT_EQ (got.transfers.size(), firstTransfer + (size_t) release.files.size());

            for (size_t k = 0; k < (size_t) release.files.size(); ++k)
            {
                const auto& t = got.transfers[firstTransfer + k];
                EXPECT_EQ (t.kind, "sysEx");
                EXPECT_TRUE (bytesOf (t.bytes) == framed (release.contents[k]))
                    << "file " << release.files[(int) k] << " arrived altered";

                if (k > 0)
                {
                    EXPECT_GE (t.firstMs - got.transfers[firstTransfer + k - 1].lastMs, minimumRestartMs)
                        << "no restart wait before " << release.files[(int) k];
                }
            }
        }

        XvfbDisplay display;
        std::unique_ptr<RigProcess> rig;
        unsigned long window = 0;
        juce::String screen;       // the screen last seen shown
        size_t shownFrom = 0;      // the rig's line count when it was asked for
    };
}

TEST_F (WindowEndToEnd, DetectedDunmereIsUpdatedBitExactWithItsRestartWait)
{
    ASSERT_NO_FATAL_FAILURE (start ({ "Dunmere" }));
    ASSERT_NO_FATAL_FAILURE (pickDetectedInstrument ("Dunmere"));
    ASSERT_NO_FATAL_FAILURE (pickVersionAndConfirm (goodRelease));

    EXPECT_EQ (rig->getLabel ("ConfirmPanel", "firmwareVersion"), "Dunmere Firmware v2.1.0");
    clickTo (confirmAndUpdate, "ProgressPanel");
    finishOnQuitPanel ("Dunmere", "2.1.0", 120000);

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

    clickTo (moreConnectionOptions, "OtherDevices");
    ASSERT_NO_FATAL_FAILURE (chooseRow ("new component", instrumentRow (3), 3));   // Aurelin, Dunmere, Kestrin-8, Solvane
    clickTo (otherDevicesContinue, "MidiDevicesPanel");
    EXPECT_EQ (rig->getLabel ("MidiDevicesPanel", "guide"),
               "Please select the MIDI port that will be used to update your Solvane.");

    ASSERT_NO_FATAL_FAILURE (chooseRow ("new component", instrumentRow (0), 0));   // the interface: the only port listed
    clickTo (portsContinue, "Solvane");
    ASSERT_NO_FATAL_FAILURE (pickVersionAndConfirm (goodRelease));
    clickTo (confirmAndUpdate, "ProgressPanel");
    finishOnQuitPanel ("Solvane", "2.1.0", 120000);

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
    clickTo (confirmAndUpdate, "ProgressPanel");

    ASSERT_TRUE (rig->waitForScreen ("ErrorPanel", 30000)) << rig->getLines().joinIntoString ("\n");
    juce::Thread::sleep (200);
    EXPECT_EQ (rig->getLabel ("ErrorPanel", "title"), "There was a problem\ndownloading the update.");
    EXPECT_EQ (rig->getLabel ("ErrorPanel", "instrument field"), "Dunmere");
    EXPECT_EQ (rig->getLabel ("ErrorPanel", "midi field"), RigCatalogue::firstConnectionString ("Dunmere"));
    EXPECT_EQ (rig->getLabel ("ErrorPanel", "version field"), "1.9.9-bad");

    clickTo (startOver, "StartPanel");

    // Nothing is chosen on the new start screen: the large button is back
    // where "More Options" and "Continue" were, so a click on the place of
    // "Continue" offers the other connections instead of the Dunmere's screen.
    juce::Thread::sleep (1500);
    clickTo (startContinue, "OtherDevices");

    display.requestClose (window);
    EXPECT_EQ (rig->waitForExit (60000), 0) << rig->getLines().joinIntoString ("\n");

    const auto got = rig->received ("Dunmere");
    ASSERT_TRUE (got.present);
    EXPECT_TRUE (got.transfers.empty()) << "something was sent for a release that failed its check";
}

TEST_F (WindowEndToEnd, CancelDuringTheTransferThenConfirmAgainRunsACleanUpdate)
{
    ASSERT_NO_FATAL_FAILURE (updateDetectedDunmereUntilInstalling());
    clickTo (progressCancel, "ConfirmPanel");

    // Let the cancelled run wind down, then start again.
    juce::Thread::sleep (2000);
    const auto from = rig->getNumLines();
    clickTo (confirmAndUpdate, "ProgressPanel");
    ASSERT_TRUE (rig->waitForScreen ("QuitPanel", 120000, from)) << rig->getLines().joinIntoString ("\n");
    quitFromQuitPanel();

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

    EXPECT_EQ (rig->waitForExit (120000), 0) << rig->getLines().joinIntoString ("\n");

    const auto got = rig->received ("Dunmere");
    expectSysExRelease (got, RigCatalogue::release ("Dunmere", "2.1.0"), 0, 20000);
}
