/*
 * Drives the confirm and progress screens through fake engine state and a recording Navigation,
 * then checks labels, Cancel's bounds and visibility, the navigation calls made, and the bar's
 * colour read back from a rendered snapshot. Each fixture declares a Catalogue, a FirmwareManager,
 * an Engine that seeds the manager's selection and a Navigation ahead of the screen, so the screen
 * is built against an already prepared manager. Tests set state through engine calls, then call
 * update() or prepareToShow() to make the screen read it; button clicks go through the message
 * pump and are awaited.
 */
#include "ScreenTestSupport.h"

#include "engine/CancelListener.h"
#include "support/MessagePump.h"
#include "ui/screens/ConfirmViewComponent.h"
#include "ui/screens/ProgressViewComponent.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace ScreenTest;

namespace
{
    // The colour expected beyond the bar's right end, where neither track nor fill is drawn.
    const juce::Colour background (0xff1e1e1e);
    const juce::Colour track (ProgressViewComponent::trackColour);
    const juce::Colour fill (ProgressViewComponent::fillColour);

    /** Half-way down the bar, clear of its rounded corners. */
    constexpr int barMiddle = ProgressViewComponent::barY + ProgressViewComponent::barHeight / 2;
    // Sample columns just inside the bar's two ends, so a half fill covers barLeft but not
    // barRightEnd, while pastTheBar lies beyond the track altogether.
    constexpr int barLeft = ProgressViewComponent::barX + 2;
    constexpr int barRightEnd = ProgressViewComponent::barX + ProgressViewComponent::barWidth - 3;
    constexpr int pastTheBar = ProgressViewComponent::barX + ProgressViewComponent::barWidth + 8;

    struct ConfirmScreen : ::testing::Test
    {
        Catalogue catalogue;
        FirmwareManager manager;
        Engine engine { manager };
        Navigation navigation;
        ConfirmViewComponent screen { &manager };

        ConfirmScreen() { screen.viewController = &navigation; }
    };

    struct ProgressScreen : ::testing::Test
    {
        Catalogue catalogue;
        FirmwareManager manager;
        Engine engine { manager };
        Navigation navigation;
        ProgressViewComponent screen { &manager };

        ProgressScreen() { screen.viewController = &navigation; }

        juce::Label& status() { return child<juce::Label> (screen, "progress"); }
        juce::Button& cancel() { return child<juce::Button> (screen, "cancel"); }

        juce::Colour pixel (int x) { return snapshot (screen).getPixelAt (x, barMiddle); }
    };

    // Keeps the last value passed to setCancel, so a test can see whether a cancel was broadcast
    // and later cleared.
    class CancelRecorder : public ManagedCancelListener
    {
    public:
        void setCancel (bool c) override { cancelled = c; }
        std::atomic<bool> cancelled { false };
    };
}

TEST_F (ConfirmScreen, NamesTheChosenReleaseAndNavigates)
{
    EXPECT_EQ (screen.getName(), "ConfirmPanel");
    EXPECT_TRUE (isRegistered (manager, &screen));

    screen.prepareToShow();
    // The version shown comes from the selection Engine seeded: Solvane and 1.2.3.
    EXPECT_EQ (text (screen, "firmwareVersion"), "Solvane Firmware v1.2.3");

    child<juce::Button> (screen, "cancel").triggerClick();
    // Each click is awaited before the next one, so the recorded order is cancel, then confirm.
    ASSERT_TRUE (MessagePump::runUntil ([&] { return navigation.calls.size() == 1; }, 10000));
    child<juce::Button> (screen, "confirm").triggerClick();
    ASSERT_TRUE (MessagePump::runUntil ([&] { return navigation.calls.size() == 2; }, 10000));

    EXPECT_EQ (navigation.calls, (std::vector<juce::String> { "back 1", "show ProgressPanel" }));
}

TEST_F (ProgressScreen, StartsWithItsStatusHiddenAndTheBarEmpty)
{
    EXPECT_EQ (screen.getName(), "ProgressPanel");
    EXPECT_TRUE (isRegistered (manager, &screen));
    EXPECT_FALSE (status().isVisible());
    EXPECT_EQ (cancel().getBounds(), juce::Rectangle<int> (727, 400, 194, 46));
    EXPECT_EQ (pixel (barLeft), track);
}

TEST_F (ProgressScreen, FollowsAnUpdateThroughItsStagesToTheCompletionScreen)
{
    // Download 1 of 2 is half the bar: fill at the left sample, track at the right one.
    engine.download (1, 2);
    screen.update();
    EXPECT_TRUE (status().isVisible());
    EXPECT_EQ (status().getText(), "Downloading: 50%");
    EXPECT_EQ (pixel (barLeft), fill);
    EXPECT_EQ (pixel (barRightEnd), track);

    // After the send reports progress, the status switches to the install stage, 1 of 3 reading
    // 33%.
    engine.send ({ true, 1, 3, 0 });
    screen.update();
    EXPECT_EQ (status().getText(), "Installing: 33%");

    // A handler stage report moves the status to the reboot wait, without navigating or hiding
    // Cancel.
    engine.handlerStage ({ true, 2, 1, 2, 0 });
    screen.update();
    EXPECT_EQ (status().getText(), "Waiting for Solvane to reboot");
    EXPECT_TRUE (navigation.calls.empty());
    EXPECT_TRUE (cancel().isVisible());

    // The done report fills the bar, hides Cancel and shows the quit screen exactly once.
    engine.handlerStage ({ true, 3, 0, 1, 0 });
    screen.update();
    EXPECT_EQ (status().getText(), "Firmware Update Complete.");
    EXPECT_FALSE (cancel().isVisible());
    EXPECT_EQ (pixel (barRightEnd), fill);
    EXPECT_EQ (navigation.calls, (std::vector<juce::String> { "show QuitPanel" }));
}

TEST_F (ProgressScreen, WhileNotBusyTheStatusIsHiddenAndTheBarShowsOnlyItsTrack)
{
    engine.download (1, 2);
    screen.update();
    ASSERT_EQ (pixel (barLeft), fill);

    // Going idle hides the status and clears the fill but leaves progressValue at its last value,
    // 0.5.
    engine.idle();
    screen.update();
    EXPECT_FALSE (status().isVisible());
    EXPECT_EQ (screen.progressValue, 0.5f);
    EXPECT_EQ (pixel (barLeft), track);
    EXPECT_TRUE (navigation.calls.empty());
}

TEST_F (ProgressScreen, ANonPositiveTotalShowsZeroAndAnEmptyFill)
{
    // Each pass first draws a half fill, so the check proves the fill is cleared, not merely never
    // drawn.
    for (int32_t total : { 0, -5 })
    {
        engine.download (1, 2);
        screen.update();

        engine.download (7, total);
        screen.update();
        EXPECT_EQ (status().getText(), "Downloading: 0%") << total;
        EXPECT_EQ (pixel (barLeft), track) << total;
    }
}

TEST_F (ProgressScreen, AFractionAboveOneFillsExactlyTheTrack)
{
    engine.download (3, 2);
    screen.update();
    EXPECT_EQ (status().getText(), "Downloading: 150%");
    EXPECT_EQ (pixel (barLeft), fill);
    EXPECT_EQ (pixel (barRightEnd), fill);
    // The fill stops at the track's end, and the background shows beyond it.
    EXPECT_EQ (pixel (pastTheBar), background);
}

TEST_F (ProgressScreen, AnEmptyInstrumentHidesTheStatusEvenWithAMessage)
{
    // An empty instrument with no MIDI device yields a report that carries a message, which must
    // still neither show the status nor navigate.
    manager.pimpl->selectedInstrument = {};
    manager.pimpl->noMidiDevice = true;
    ASSERT_TRUE (manager.getProgress().message.isNotEmpty());

    screen.update();
    EXPECT_FALSE (status().isVisible());
    EXPECT_TRUE (navigation.calls.empty());
}

TEST_F (ProgressScreen, AMessageDuringTheDownloadShowsTheErrorScreenAndStillWritesTheStatus)
{
    // Download 1 of 4 is written as 25% even though the failed send moves to the error screen.
    engine.download (1, 4);
    engine.send ({ false, 0, 1, 2 });   // the send timed out

    screen.update();
    EXPECT_EQ (navigation.calls, (std::vector<juce::String> { "show ErrorPanel" }));
    EXPECT_TRUE (status().isVisible());
    EXPECT_EQ (status().getText(), "Downloading: 25%");
}

TEST_F (ProgressScreen, AMessageTogetherWithDoneStaysOnTheErrorScreen)
{
    engine.send ({ false, 0, 1, 2 });
    // Reports a failed send and the done stage together, so the message must win over completion.
    engine.handlerStage ({ true, 3, 0, 1, 0 });
    ASSERT_EQ (manager.getProgress().stage, "done");

    screen.update();
    EXPECT_EQ (navigation.calls, (std::vector<juce::String> { "show ErrorPanel" }));
    EXPECT_NE (status().getText(), "Firmware Update Complete.");
    EXPECT_TRUE (cancel().isVisible());
}

// Shown for a new update, the screen says where that update stands before
// the first poll: not the placeholder, not the last run's state.
TEST_F (ProgressScreen, OpensOnTheNewUpdatesFirstStateNotOnAnEarlierRunsLast)
{
    // prepareToShow alone shows the first download state, 0%, without waiting for a poll.
    screen.prepareToShow();
    EXPECT_TRUE (status().isVisible());
    EXPECT_EQ (status().getText(), "Downloading: 0%");

    engine.download (1, 1);
    screen.update();
    ASSERT_EQ (status().getText(), "Downloading: 100%");
    ASSERT_EQ (pixel (barLeft), fill);

    // Again, as after Cancel and "Confirm and Update" (a release the
    // catalogue lacks: nothing is downloaded).
    engine.idle();
    // A version the catalogue does not list, so the restart leaves the bar in its reset state.
    manager.pimpl->selectedVersion = "9.9";
    screen.prepareToShow();
    EXPECT_TRUE (status().isVisible());
    EXPECT_EQ (status().getText(), "Downloading: 0%");
    EXPECT_EQ (pixel (barLeft), track) << "the bar still shows the last run's fill";
}

TEST_F (ProgressScreen, WithoutAPortTheFirstPollShowsTheErrorScreen)
{
    // With no MIDI device selected, the first poll must go to the error screen, though the
    // firmware label is still filled in.
    manager.pimpl->selectedMidiDevice = {};

    screen.prepareToShow();
    EXPECT_EQ (text (screen, "firmware"), "Solvane Firmware v1.2.3");

    screen.update();
    EXPECT_EQ (navigation.calls, (std::vector<juce::String> { "show ErrorPanel" }));
}

TEST_F (ProgressScreen, CancelBroadcastsBeforeGoingBackAndShowingAgainClearsIt)
{
    // Created as a managed listener so that the screen's cancel broadcast reaches it.
    auto recorder = ManagedCancelListener::create<CancelRecorder>();
    bool cancelledWhenNavigating = false;
    // Captures the cancel flag at the moment navigation happens, proving the broadcast comes
    // first.
    navigation.onCall = [&] { cancelledWhenNavigating = recorder->cancelled; };

    engine.download (1, 2);
    screen.update();

    cancel().triggerClick();
    ASSERT_TRUE (MessagePump::runUntil ([&] { return ! navigation.calls.empty(); }, 10000));
    EXPECT_EQ (navigation.calls, (std::vector<juce::String> { "back 1" }));
    EXPECT_TRUE (cancelledWhenNavigating);

    // Confirmed again: the update starts afresh, with no cancel left set.
    // (A release the catalogue lacks: nothing is downloaded, so no transfer
    // outlives the test.)
    engine.idle();
    manager.pimpl->selectedVersion = "9.9";
    // Showing the screen again must clear the cancel flag left by the earlier click.
    screen.prepareToShow();
    EXPECT_FALSE (recorder->cancelled);
}
