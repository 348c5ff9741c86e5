/*
 * Drives `MainComponent`'s screen navigation through the test `Rig`. `showView` shows exactly one
 * named child and records it in `history`, and `goBack` steps back through `history` and shows the
 * entry left at its end. Naming no screen, or stepping past the start, resets the wizard: only
 * "StartPanel" shows, `history` is empty, the catalogue is loaded once more and the user's
 * selections are cleared. `expectReset` bundles those checks.
 */
#include "ui/ScreenTestSupport.h"

#include "app/MainComponent.h"
#include "ui/screens/ConnectedDeviceViewComponent.h"

#include <gtest/gtest.h>

using namespace ScreenTest;

namespace
{
    using Names = std::vector<juce::String>;

    /** The start screen alone is showing, the history is empty and the catalogue was loaded once more. */
    void expectReset (Rig& rig, int loadsBefore)
    {
        // `loadsBefore` must be read just before the action expected to reset, so the +1 counts
        // that action's load alone.
        EXPECT_EQ (rig.visibleScreenName(), "StartPanel");
        EXPECT_EQ (rig.visibleScreenCount(), 1);
        EXPECT_TRUE (rig.main().history.empty());
        EXPECT_EQ (rig.loads(), loadsBefore + 1);
    }
}

TEST (Navigation, StartsOnTheStartScreenWithAnEmptyHistory)
{
    Rig rig;
    auto& main = rig.main();

    Names names;

    // Every screen is a child sized to the whole component, and only visibility picks the one
    // shown.
    for (auto* child : main.getChildren())
    {
        names.push_back (child->getName());
        EXPECT_EQ (child->getBounds(), main.getLocalBounds()) << child->getName();
    }

    // The eleven screens in child order; the component is fixed at 971 by 600.
    EXPECT_EQ (names, (Names { "Solvane", "ConfirmPanel", "StartPanel", "ErrorPanel", "Dunmere", "MidiDevicesPanel",
                               "Kestrin-8", "OtherDevices", "ProgressPanel", "QuitPanel", "Aurelin" }));
    EXPECT_EQ (main.getWidth(), 971);
    EXPECT_EQ (main.getHeight(), 600);
    EXPECT_EQ (rig.visibleScreenName(), "StartPanel");
    EXPECT_EQ (rig.visibleScreenCount(), 1);
    EXPECT_TRUE (main.history.empty());
    // Building the component loads the catalogue once, which is what later resets add to.
    EXPECT_EQ (rig.loads(), 1);
}

TEST (Navigation, AScreenShownTwiceIsRecordedOnce)
{
    Rig rig;
    rig.main().showView ("ConfirmPanel");
    // Showing the screen already shown leaves one entry, not two.
    rig.main().showView ("ConfirmPanel");

    EXPECT_EQ (rig.visibleScreenName(), "ConfirmPanel");
    EXPECT_EQ (rig.visibleScreenCount(), 1);
    EXPECT_EQ (rig.main().history, Names { "ConfirmPanel" });
}

TEST (Navigation, ANameNoScreenCarriesResetsTheWizard)
{
    // Matching is exact: a name in other letter case is no screen's.
    for (auto* name : { "confirmpanel", "", "No Such Screen" })
    {
        SCOPED_TRACE (name);
        // The rig starts with one port named "Orvik Solvane"; `becomeReady` must succeed before
        // the device list has a row to select.
        Rig rig ({ "Orvik Solvane" });
        auto& start = *rig.main().connectedDeviceView;
        ASSERT_TRUE (rig.becomeReady());

        start.deviceList->selectRow (0);
        ASSERT_EQ (start.deviceList->getNumSelectedRows(), 1);
        // A wizard partway through, with a selected row and all three choices set, so the reset
        // has something to clear.
        rig.main().showView ("ConfirmPanel");
        rig.state().selectedInstrument = "Solvane";
        rig.state().selectedVersion = "1.0";
        rig.state().selectedMidiDevice = "Orvik Solvane";
        const auto loads = rig.loads();

        rig.main().showView (name);

        expectReset (rig, loads);
        EXPECT_EQ (rig.state().selectedInstrument, "");
        EXPECT_EQ (rig.state().selectedVersion, "");
        EXPECT_EQ (rig.state().selectedMidiDevice, "");
        // The reset builds a new connector, which reports not ready until it has scanned.
        EXPECT_FALSE (rig.manager().isReady()) << "a new connector, not scanned yet";
        EXPECT_EQ (start.deviceList->getNumSelectedRows(), 0) << "the start screen was prepared";
    }
}

TEST (Navigation, GoBackShowsTheScreenBeforeAndResetsWhenTheHistoryRunsOut)
{
    Rig rig;
    auto& main = rig.main();

    for (auto* name : { "Solvane", "ConfirmPanel", "QuitPanel" })
        main.showView (name);

    // Going back one step drops "QuitPanel"; the entry now last in `history` is the screen shown.
    main.goBack (1);
    EXPECT_EQ (rig.visibleScreenName(), "ConfirmPanel");
    EXPECT_EQ (rig.visibleScreenCount(), 1);
    EXPECT_EQ (main.history, (Names { "Solvane", "ConfirmPanel" }));

    const auto loads = rig.loads();
    // Two steps from two entries empties `history`, and an empty history resets.
    main.goBack (2);
    expectReset (rig, loads);
}

TEST (Navigation, GoBackZeroShowsTheLastScreenAgainAndPreparesIt)
{
    Rig rig;
    rig.main().showView ("OtherDevices");
    rig.state().selectedInstrument = "Dunmere";

    // Zero steps shows the last screen again and reruns its preparation, which is what clears the
    // selected instrument.
    rig.main().goBack (0);

    EXPECT_EQ (rig.visibleScreenName(), "OtherDevices");
    EXPECT_EQ (rig.main().history, Names { "OtherDevices" });
    EXPECT_EQ (rig.state().selectedInstrument, "") << "the instrument screen's preparation clears it";
}

TEST (Navigation, GoingBackFurtherThanTheHistoryResets)
{
    struct Case { Names shown; int steps; };
    // Each case steps back at least as far as `history` is long, including zero steps on an empty
    // history, and each one resets.
    const Case cases[] = { { {}, 0 },
                           { {}, 1 },
                           { { "OtherDevices" }, 1 },
                           { { "OtherDevices", "MidiDevicesPanel" }, 5 } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.shown.size() << " shown, back " << c.steps);
        Rig rig;

        for (auto& name : c.shown)
            rig.main().showView (name);

        const auto loads = rig.loads();
        rig.main().goBack (c.steps);
        expectReset (rig, loads);
    }
}
