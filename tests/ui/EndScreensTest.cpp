/*
 * Tests the completion and error screens, first alone against a fixture's catalogue, firmware
 * manager, engine and recording navigation, then inside a whole main window. The checks cover
 * their texts and which screen registers with the manager. They check that the quit buttons reach
 * an application's systemRequestedQuit only once one exists, and that the error screen reads the
 * engine only in prepareToShow. They also check the error icon's geometry, and that "start over"
 * clears the selections and history so the next error shows new fields.
 */
#include "ScreenTestSupport.h"

#include "support/MessagePump.h"
#include "app/MainComponent.h"
#include "ui/screens/ConnectedDeviceViewComponent.h"
#include "ui/screens/ErrorViewComponent.h"
#include "ui/screens/ProgressViewComponent.h"
#include "ui/screens/QuitViewComponent.h"

#include <gtest/gtest.h>

using namespace ScreenTest;

namespace
{
    /** The library expects an application object only in a program started
        as one; says so for the lifetime of the fixture. */
    struct PretendStandalone
    {
        // As RecordingApp's first, private base, this is built before juce::JUCEApplication and
        // destroyed after it, so the factory is set for the application object's whole life.
        PretendStandalone()  { juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; }; }
        ~PretendStandalone() { juce::JUCEApplicationBase::createInstance = nullptr; }
    };

    /** Stands in for the running application, to see the quit request. */
    class RecordingApp : private PretendStandalone,
                         public juce::JUCEApplication
    {
    public:
        const juce::String getApplicationName() override    { return "test"; }
        const juce::String getApplicationVersion() override { return "0"; }
        void initialise (const juce::String&) override {}
        void shutdown() override {}
        // Counts each request, so the test can see every click arrive.
        void systemRequestedQuit() override { ++quitRequests; }

        int quitRequests = 0;
    };

    struct EndScreens : ::testing::Test
    {
        Catalogue catalogue;
        FirmwareManager manager;
        // The engine is built from the manager, which the member order constructs first.
        Engine engine { manager };
        Navigation navigation;
    };

    const char* const completionText =
        "Your Solvane has been successfully updated to Solvane v1.2.3\n\n"
        "If you want to update another instrument, please quit and restart the updater.";
}

TEST_F (EndScreens, CompletionNamesTheInstrumentTwiceAndTheRelease)
{
    QuitViewComponent screen (&manager);
    EXPECT_EQ (screen.getName(), "QuitPanel");
    // The completion screen registers with the manager, while the error screen does not (checked
    // further down).
    EXPECT_TRUE (isRegistered (manager, &screen));
    EXPECT_EQ (text (screen, "title"), "Firmware update complete.");

    screen.prepareToShow();
    EXPECT_EQ (text (screen, "text"), completionText);
}

TEST_F (EndScreens, QuitButtonsAskTheApplicationToQuit)
{
    QuitViewComponent completion (&manager);
    ErrorViewComponent error (&manager);
    // Any navigation call would be recorded, and the end of the test expects none.
    completion.viewController = error.viewController = &navigation;

    // Outside an application the buttons do nothing (and do not crash).
    for (auto* screen : { (juce::Component*) &completion, (juce::Component*) &error })
        child<juce::Button> (*screen, "quit").triggerClick();

    // Gives any message posted by those clicks time to run while no application exists.
    MessagePump::runFor (50);

    RecordingApp app;

    for (auto* screen : { (juce::Component*) &completion, (juce::Component*) &error })
    {
        // Counting from the value before each click means each screen's button must add exactly
        // one request.
        const auto before = app.quitRequests;
        child<juce::Button> (*screen, "quit").triggerClick();
        EXPECT_TRUE (MessagePump::runUntil ([&] { return app.quitRequests == before + 1; }, 10000)) << screen->getName();
    }

    EXPECT_TRUE (navigation.calls.empty());
}

TEST_F (EndScreens, ErrorScreenShowsTheChoicesAndTheMessageAndIsNeverPolled)
{
    ErrorViewComponent screen (&manager);
    screen.viewController = &navigation;
    EXPECT_EQ (screen.getName(), "ErrorPanel");
    EXPECT_FALSE (isRegistered (manager, &screen));
    EXPECT_EQ (text (screen, "title"), "There was a problem\ndownloading the update");
    EXPECT_EQ (text (screen, "midi"), "MIDI Port\n");

    // No message yet: the title keeps the default.
    screen.prepareToShow();
    EXPECT_EQ (text (screen, "instrument field"), "Solvane");
    EXPECT_EQ (text (screen, "midi field"), "Orvik Solvane");
    EXPECT_EQ (text (screen, "version field"), "1.2.3");
    EXPECT_EQ (text (screen, "title"), "There was a problem\ndownloading the update");

    // An engine message, which the screen reads only at its next prepareToShow.
    engine.send ({ false, 0, 1, 2 });
    screen.prepareToShow();
    EXPECT_EQ (text (screen, "title"), "Timed out connecting\nto the instrument.");

    // Shown, and the engine moves on: nothing on the screen changes.
    screen.setVisible (true);
    engine.idle();
    manager.pimpl->selectedInstrument = "Dunmere";
    manager.pimpl->selectedMidiDevice = {};
    manager.pimpl->noMidiDevice = true;
    // 350 ms of message pumping gives any timer time to act; the screen keeps its texts, so it
    // does not poll.
    MessagePump::runFor (350);
    EXPECT_EQ (text (screen, "title"), "Timed out connecting\nto the instrument.");
    EXPECT_EQ (text (screen, "instrument field"), "Solvane");
    EXPECT_EQ (text (screen, "midi field"), "Orvik Solvane");

    // Shown again, it reads the engine afresh; an empty port stays empty.
    screen.prepareToShow();
    // After engine.idle() with no port, the new read gives this title.
    EXPECT_EQ (text (screen, "title"), "Lost connection with\nthe instrument.");
    EXPECT_EQ (text (screen, "instrument field"), "Dunmere");
    EXPECT_EQ (text (screen, "midi field"), "");

    // Without a message the last one stays.
    manager.pimpl->noMidiDevice = false;
    // Clearing noMidiDevice leaves no message to read, so the earlier title is kept.
    screen.prepareToShow();
    EXPECT_EQ (text (screen, "title"), "Lost connection with\nthe instrument.");
}

TEST_F (EndScreens, ErrorIconFillsItsSquareFromTheRightEdge)
{
    ErrorViewComponent screen (&manager);
    const auto image = snapshot (screen);
    const juce::Colour orange (0xffdc8f1e), background (0xff1e1e1e);

    // (675, 96, 150, 150) at this width; the disc touches the square's sides at mid-height.
    const int left = screen.getWidth() - 296, top = 96, middle = top + 75;
    EXPECT_EQ (image.getPixelAt (left + 2, middle), orange);
    EXPECT_EQ (image.getPixelAt (left + 147, middle), orange);
    EXPECT_EQ (image.getPixelAt (left + 75, top + 2), orange);
    EXPECT_EQ (image.getPixelAt (left - 3, middle), background);
    EXPECT_EQ (image.getPixelAt (left + 153, middle), background);
    EXPECT_EQ (image.getPixelAt (left + 75, top - 3), background);
}

//==============================================================================
struct WholeWindow : ::testing::Test
{
    Catalogue catalogue;
    MainComponent window;
    // The engine drives the window's own firmware manager, so the window's screens see what it
    // sends.
    Engine engine { *window.firmwareManager };
};

TEST_F (WholeWindow, AFailedUpdateThatReportsDoneStaysOnTheErrorScreen)
{
    // Finished by the handler, but the port was lost: a failure.
    engine.handlerStage ({ true, 3, 0, 1, 0 });
    window.firmwareManager->pimpl->selectedMidiDevice = {};

    window.showView ("ProgressPanel");
    ASSERT_TRUE (MessagePump::runUntil ([&] { return window.errorView->isVisible(); }, 10000));
    // Waits past the error screen's arrival, so a later switch to the completion screen would show
    // up.
    MessagePump::runFor (400);

    EXPECT_TRUE (window.errorView->isVisible());
    EXPECT_FALSE (window.quitView->isVisible());
    EXPECT_FALSE (window.progressView->isVisible());
    // history records each screen shown, in order.
    EXPECT_EQ (window.history, (std::vector<juce::String> { "ProgressPanel", "ErrorPanel" }));
    EXPECT_EQ (text (*window.errorView, "title"), "Lost connection with\nthe instrument.");
}

TEST_F (WholeWindow, StartOverResetsAndTheNextErrorRewritesTheFields)
{
    window.showView ("ErrorPanel");
    ASSERT_EQ (text (*window.errorView, "instrument field"), "Solvane");

    // "start over" returns to the start screen, emptying history and the three selections checked
    // below.
    child<juce::Button> (*window.errorView, "start over").triggerClick();
    ASSERT_TRUE (MessagePump::runUntil ([&] { return window.connectedDeviceView->isVisible(); }, 10000));

    EXPECT_FALSE (window.errorView->isVisible());
    EXPECT_TRUE (window.history.empty());
    auto& p = *window.firmwareManager->pimpl;
    EXPECT_TRUE (p.selectedInstrument.isEmpty() && p.selectedVersion.isEmpty() && p.selectedMidiDevice.isEmpty());

    p.selectedInstrument = "Dunmere";
    p.selectedVersion = "2.0";
    p.selectedMidiDevice = "Orvik Dunmere";
    // Shown again after the reset, the error screen writes its fields from the new selections.
    window.showView ("ErrorPanel");
    EXPECT_EQ (text (*window.errorView, "instrument field"), "Dunmere");
    EXPECT_EQ (text (*window.errorView, "midi field"), "Orvik Dunmere");
    EXPECT_EQ (text (*window.errorView, "version field"), "2.0");
}
