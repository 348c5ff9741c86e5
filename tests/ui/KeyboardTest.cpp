// The wizard driven from the keyboard, in process: the whole window's
// content on the desktop of an X server of the test's own (the keyboard
// focus is the server's to give, and other tests' windows would take it),
// keys and mouse presses handed to its window as the window system hands
// them.

#include "ui/ScreenTestSupport.h"

#include "support/MessagePump.h"
#include "ui/FocusRing.h"
#include "ui/ScreenInput.h"
#include "ui/UpdaterLookAndFeel.h"
#include "ui/screens/ConfirmViewComponent.h"
#include "ui/screens/ConnectedDeviceViewComponent.h"
#include "ui/screens/ProgressViewComponent.h"

#include <gtest/gtest.h>

using namespace ScreenTest;

namespace
{
    const juce::String solvanePort = "Orvik Solvane Orvik Music, Inc.";

    /** The rig's content in a window of its own, which has the keyboard focus. */
    struct Window
    {
        explicit Window (Rig& r) : rig (r)
        {
            rig.main().addToDesktop (0);
            rig.main().setVisible (true);
            rig.main().toFront (true);
            MessagePump::runUntil ([&] { return peer().isFocused(); }, 5000);
        }

        ~Window() { rig.main().removeFromDesktop(); }

        juce::ComponentPeer& peer() { return *rig.main().getPeer(); }

        void key (int code, juce::ModifierKeys mods = {})
        {
            peer().handleKeyPress (juce::KeyPress (code, mods, 0));
            MessagePump::runUntil ([] { return false; }, 50);
        }

        void press (juce::Point<int> at)
        {
            const auto time = juce::Time::currentTimeMillis();
            const auto source = juce::MouseInputSource::InputSourceType::mouse;
            peer().handleMouseEvent (source, at.toFloat(), juce::ModifierKeys::leftButtonModifier,
                                     juce::MouseInputSource::defaultPressure, 0.0f, time);
            peer().handleMouseEvent (source, at.toFloat(), juce::ModifierKeys(),
                                     juce::MouseInputSource::defaultPressure, 0.0f, time + 20);
            MessagePump::runUntil ([] { return false; }, 50);
        }

        Rig& rig;
    };

    /** What the keyboard focus is on: a button's text, another control's name, or "none". */
    juce::String focused (Rig& rig)
    {
        auto* screen = rig.visibleScreen();
        auto* c = juce::Component::getCurrentlyFocusedComponent();

        if (screen == nullptr || c == nullptr || c == screen || ! screen->isParentOf (c))
            return "none";

        if (auto* b = dynamic_cast<juce::Button*> (c))
            return b->getButtonText();

        return c->getName();
    }

    bool waitForFocus (Rig& rig, const juce::String& expected)
    {
        return MessagePump::runUntil ([&] { return focused (rig) == expected; }, 3000);
    }

    /** Shows a screen as the wizard does, with the selections it needs. */
    void reach (Rig& rig, const juce::String& screen)
    {
        if (screen == "StartPanel")
        {
            rig.main().showView ({});
            rig.becomeReady();
            return;
        }

        if (screen == "MidiDevicesPanel" || screen == "ConfirmPanel" || screen == "ProgressPanel")
            rig.state().selectedInstrument = "Solvane";

        rig.main().showView (screen);

        // The update that showing the progress screen began (with no port it
        // fails at once) is no longer followed: the screen stays as shown.
        if (screen == "ProgressPanel")
            rig.state().selectedInstrument = {};
    }

    class Keyboard : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (ScreenTest::useDisplayOfItsOwn())
                << "no X server of the test's own (JUCE connected to another display first: run the test in a process of its own, as ctest does)";
        }
    };
}

// Which control has the focus when a screen is shown, and the Tab order
// from there: only visible, enabled controls, in reading order (top to
// bottom, left to right), round the screen and back. "select" first moves
// the list to its first row, which shows or enables the way forward.
TEST_F (Keyboard, EveryScreenGivesItsFirstFocusAndTabsInReadingOrder)
{
    struct Case { const char* screen; bool select; const char* first; juce::StringArray tabOrder; };
    const Case cases[] {
        { "StartPanel",       false, "deviceSelect",    { "deviceSelect", "More Connection Options" } },
        { "StartPanel",       true,  "deviceSelect",    { "deviceSelect", "More Options", "Continue" } },
        { "OtherDevices",     false, "new component",   { "new component", "Go Back" } },
        { "OtherDevices",     true,  "new component",   { "new component", "Go Back", "Continue" } },
        { "MidiDevicesPanel", false, "new component",   { "new component", "Go Back" } },
        { "MidiDevicesPanel", true,  "new component",   { "new component", "Go Back", "Continue" } },
        { "Solvane",          false, "firmwareListBox", { "firmwareListBox", "Go Back" } },
        { "Solvane",          true,  "firmwareListBox", { "firmwareListBox", "Go Back", "Continue" } },
        { "Dunmere",          true,  "firmwareListBox", { "firmwareListBox", "Go Back", "Continue" } },
        { "Aurelin",          false, "firmwareListBox", { "firmwareListBox", "Go Back" } },
        { "Kestrin-8",        false, "firmwareListBox", { "firmwareListBox", "BACK" } },
        { "Kestrin-8",        true,  "firmwareListBox", { "firmwareListBox", "LOAD", "BACK" } },
        { "ConfirmPanel",     false, "Cancel",          { "Cancel", "Confirm and Update" } },
        { "ProgressPanel",    false, "none",            { "Cancel" } },
        { "QuitPanel",        false, "Quit Updater",    { "Quit Updater" } },
        { "ErrorPanel",       false, "Start Over",      { "Start Over", "Quit" } },
    };

    Rig rig ({ solvanePort });
    Window window (rig);
    ASSERT_TRUE (window.peer().isFocused()) << "the test's window never got the keyboard focus";
    ASSERT_TRUE (rig.becomeReady());

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.screen) + (c.select ? " with a row selected" : ""));
        reach (rig, c.screen);
        ASSERT_EQ (rig.visibleScreenName(), c.screen);
        EXPECT_TRUE (waitForFocus (rig, c.first)) << "focus on " << focused (rig);

        if (c.select)
        {
            window.key (juce::KeyPress::downKey);
            ASSERT_EQ (focused (rig), c.first);
        }

        // The progress screen gives no first focus: Tab starts there.
        if (juce::String (c.first) == "none")
            window.key (juce::KeyPress::tabKey);

        juce::StringArray seen;

        for (int i = 0; i < c.tabOrder.size(); ++i)
        {
            seen.add (focused (rig));
            window.key (juce::KeyPress::tabKey);
        }

        EXPECT_EQ (seen.joinIntoString (", "), c.tabOrder.joinIntoString (", "));
        EXPECT_EQ (focused (rig), c.tabOrder[0]) << "Tab did not come round";

        window.key (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier);
        EXPECT_EQ (focused (rig), c.tabOrder[c.tabOrder.size() - 1]) << "Shift+Tab";
    }
}

TEST_F (Keyboard, ArrowsMoveInAListAndReturnOnARowGoesOn)
{
    Rig rig ({ solvanePort });
    Window window (rig);
    ASSERT_TRUE (rig.becomeReady());
    reach (rig, "OtherDevices");
    ASSERT_TRUE (waitForFocus (rig, "new component"));

    auto& list = child<juce::ListBox> (*rig.visibleScreen(), "new component");
    window.key (juce::KeyPress::downKey);
    EXPECT_EQ (list.getSelectedRow(), 0);
    window.key (juce::KeyPress::endKey);
    EXPECT_EQ (list.getSelectedRow(), 3);
    window.key (juce::KeyPress::homeKey);
    window.key (juce::KeyPress::downKey);
    EXPECT_EQ (list.getSelectedRow(), 1);      // Aurelin, Dunmere, Kestrin-8, Solvane

    window.key (juce::KeyPress::returnKey);
    EXPECT_TRUE (MessagePump::runUntil ([&] { return rig.visibleScreenName() == "MidiDevicesPanel"; }, 3000));
    EXPECT_EQ (rig.state().selectedInstrument, "Dunmere");
}

// The focus moves on from the window or the screen to the screen's first
// control only in the toolkit's focus callback, which comes after the
// keys already waiting: they act on that control all the same.
TEST_F (Keyboard, AKeyWhileTheScreenItselfHoldsTheFocusActsOnItsFirstControl)
{
    Rig rig ({ solvanePort });
    Window window (rig);
    ASSERT_TRUE (rig.becomeReady());
    reach (rig, "StartPanel");
    ASSERT_TRUE (waitForFocus (rig, "deviceSelect"));

    auto& screen = *rig.main().connectedDeviceView;
    screen.grabKeyboardFocus();
    ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), &screen);

    window.key (juce::KeyPress::downKey);
    EXPECT_EQ (focused (rig), "deviceSelect");
    EXPECT_EQ (screen.deviceList->getSelectedRow(), 0) << "the key was lost";
}

TEST_F (Keyboard, ReturnOnAListWithNothingSelectedOrContinueDisabledStays)
{
    Rig rig ({ solvanePort });
    Window window (rig);
    ASSERT_TRUE (rig.becomeReady());
    reach (rig, "OtherDevices");
    ASSERT_TRUE (waitForFocus (rig, "new component"));

    window.key (juce::KeyPress::returnKey);
    MessagePump::runUntil ([] { return false; }, 200);
    EXPECT_EQ (rig.visibleScreenName(), "OtherDevices");
}

// Return and space press the focused button, whichever it is: also a
// "Continue" that was disabled when its screen was built. Escape is the
// screen's "Go Back" (from the first screen after the start, a reset).
TEST_F (Keyboard, ReturnAndSpacePressTheFocusedButtonAndEscapeGoesBack)
{
    using K = juce::KeyPress;
    struct Case { const char* screen; std::vector<int> toReach; const char* button; int key; const char* then; };
    const Case cases[] {
        { "StartPanel",   { K::tabKey },                      "More Connection Options", K::spaceKey,  "OtherDevices" },
        { "StartPanel",   { K::downKey, K::tabKey, K::tabKey }, "Continue",              K::returnKey, "Solvane" },
        { "OtherDevices", { K::downKey, K::tabKey, K::tabKey }, "Continue",              K::spaceKey,  "MidiDevicesPanel" },
        { "Solvane",      { K::downKey, K::tabKey, K::tabKey }, "Continue",              K::spaceKey,  "ConfirmPanel" },
        { "Solvane",      { K::tabKey },                      "Go Back",                 K::returnKey, "StartPanel" },
        { "ConfirmPanel", { K::tabKey },                      "Confirm and Update",      K::spaceKey,  "ProgressPanel" },
        { "OtherDevices", {},                                 "new component",           K::escapeKey, "StartPanel" },
        { "Kestrin-8",    {},                                 "firmwareListBox",         K::escapeKey, "StartPanel" },
    };

    Rig rig ({ solvanePort });
    Window window (rig);
    ASSERT_TRUE (rig.becomeReady());

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.screen) + " " + c.button);
        reach (rig, c.screen);
        ASSERT_TRUE (MessagePump::runUntil ([&] { return focused (rig) != "none"; }, 3000));

        for (auto code : c.toReach)
            window.key (code);

        ASSERT_EQ (focused (rig), c.button);
        window.key (c.key);
        // Reached, or passed through (the progress screen of an update with
        // no port soon gives way to the error screen).
        const auto& history = rig.main().history;
        EXPECT_TRUE (MessagePump::runUntil ([&] { return rig.visibleScreenName() == c.then
                                                    || std::find (history.begin(), history.end(), c.then) != history.end(); }, 3000))
            << "on " << rig.visibleScreenName();

        rig.main().showView ({});
        rig.becomeReady();
    }
}

TEST_F (Keyboard, ReturnRightAfterTheConfirmationStartsNoUpdate)
{
    Rig rig ({ solvanePort });
    Window window (rig);
    ASSERT_TRUE (rig.becomeReady());
    rig.main().showView ("Solvane");
    rig.main().showView ("ConfirmPanel");
    ASSERT_TRUE (waitForFocus (rig, "Cancel"));

    window.key (juce::KeyPress::returnKey);
    EXPECT_TRUE (MessagePump::runUntil ([&] { return rig.visibleScreenName() == "Solvane"; }, 3000));
    EXPECT_FALSE (rig.manager().getProgress().busy);
}

// Only a deliberate press of "Cancel" cancels a write: no key does while
// no control has the focus. (The screen stays: its update is not followed.)
TEST_F (Keyboard, EscapeOnTheProgressScreenDoesNotCancel)
{
    Rig rig ({ solvanePort });
    Window window (rig);
    ASSERT_TRUE (rig.becomeReady());
    rig.main().showView ("Solvane");
    rig.main().showView ("ConfirmPanel");
    reach (rig, "ProgressPanel");
    ASSERT_TRUE (waitForFocus (rig, "none"));

    window.key (juce::KeyPress::escapeKey);
    window.key (juce::KeyPress::returnKey);
    window.key (juce::KeyPress::spaceKey);
    MessagePump::runUntil ([] { return false; }, 300);

    EXPECT_EQ (rig.visibleScreenName(), "ProgressPanel");
    EXPECT_EQ (rig.main().history.back(), "ProgressPanel");
    rig.main().showView ({});
}

// The ring is drawn in the accent colour around the focused control while
// the keyboard is in use, and goes at a mouse press.
TEST_F (Keyboard, TheFocusRingShowsAfterAKeyAndGoesAtAMousePress)
{
    Rig rig ({ solvanePort });
    Window window (rig);
    ASSERT_TRUE (rig.becomeReady());
    rig.main().showView ("Solvane");
    rig.main().showView ("ConfirmPanel");
    ASSERT_TRUE (waitForFocus (rig, "Cancel"));

    auto& screen = *rig.main().confirmView;
    const auto accent = juce::Colour (UpdaterLookAndFeel::Pimpl::accentColour).getARGB();

    // Just outside "Cancel" (56, 408, 136, 46), midway down its left edge.
    const juce::Point<int> ringPixel { 56 - FocusRing::gap + 1, 408 + 23 };
    const auto ringShown = [&] { return pixel (snapshot (screen), ringPixel.x, ringPixel.y) == accent; };

    window.press ({ 600, 560 });    // nowhere in particular: the mouse is in use
    EXPECT_FALSE (ringShown()) << "a ring before any key";

    // The press gave the focus to the screen, which hands it on to its first
    // control: still no ring, until a key.
    ASSERT_TRUE (waitForFocus (rig, "Cancel"));
    EXPECT_FALSE (ringShown()) << "a ring after a mouse press";
    window.key (juce::KeyPress::tabKey);
    window.key (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier);
    ASSERT_EQ (focused (rig), "Cancel");
    EXPECT_TRUE (ringShown());

    window.press ({ 600, 560 });
    EXPECT_FALSE (ringShown()) << "the ring stayed after a mouse press";
}

// A screen shown by the first click of a double-click does not take its second.
TEST_F (Keyboard, ASecondClickOfAGestureBegunOnTheScreenBeforeDoesNotAct)
{
    Rig rig ({ solvanePort });
    Window window (rig);
    ASSERT_TRUE (rig.becomeReady());
    rig.main().showView ("OtherDevices");

    // "Go Back" (575, 414, 168, 46) resets to the start screen, where the same
    // place holds "More Connection Options".
    window.press ({ 650, 437 });
    ASSERT_TRUE (MessagePump::runUntil ([&] { return rig.visibleScreenName() == "StartPanel"; }, 3000));
    window.press ({ 650, 437 });
    MessagePump::runUntil ([] { return false; }, 200);
    EXPECT_EQ (rig.visibleScreenName(), "StartPanel") << "the second click went on to another screen";

    // Once the gesture is over, clicks act again.
    MessagePump::runUntil ([] { return false; }, juce::MouseEvent::getDoubleClickTimeout() + ScreenInput::clickHoldMarginMs + 100);
    window.press ({ 650, 437 });
    EXPECT_TRUE (MessagePump::runUntil ([&] { return rig.visibleScreenName() == "OtherDevices"; }, 3000));
}
