#include "ScreenTestSupport.h"

#include "ui/KvListBoxModel.h"
#include "ui/screens/ConnectedDeviceViewComponent.h"
#include "ui/screens/MidiDeviceViewComponent.h"
#include "ui/screens/OtherDevicesViewComponent.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

using namespace ScreenTest;

namespace
{
    using Rows = std::vector<juce::String>;
    using Points = std::initializer_list<std::pair<int, int>>;

    constexpr juce::uint32 background = 0xff1e1e1e;
    constexpr juce::uint32 panel = 0xff454545;
    constexpr juce::uint32 buttonFill = 0xff454545;
    constexpr juce::uint32 buttonDown = 0xff5f5f5f;
    constexpr juce::uint32 buttonDisabled = 0xff2c2c2c;

    const juce::String usbInterface = "USB MIDI Interface";

    juce::String guideFor (const juce::String& instrument)
    {
        return MidiDeviceViewComponent::guidePrefix + instrument + ".";
    }

    /** Chooses the model on the instrument screen (which must be showing) and goes on. */
    bool chooseModel (Rig& rig, const juce::String& model)
    {
        auto& screen = *rig.main().otherDevicesView;
        const auto rows = screen.getRows();
        const auto row = std::find (rows.begin(), rows.end(), model) - rows.begin();
        screen.list->selectRow ((int) row);

        return click (*screen.continueButton,
                                     [&] { return rig.visibleScreenName() == "MidiDevicesPanel"; });
    }
}

//==============================================================================
TEST (InstrumentScreen, ListsEveryModelAndContinueFollowsTheSelection)
{
    Rig rig;
    auto& screen = *rig.main().otherDevicesView;
    rig.main().showView ("OtherDevices");

    EXPECT_EQ (screen.getRows(), (Rows { "Aurelin", "Dunmere", "Kestrin-8", "Solvane" }));
    EXPECT_TRUE (MessagePump::runUntil ([&] { return listedRows (*screen.list) == 4; }, 2000));
    EXPECT_FALSE (screen.continueButton->isEnabled());

    screen.list->selectRow (1);
    EXPECT_EQ (screen.selectedRow, "Dunmere");
    EXPECT_TRUE (screen.continueButton->isEnabled());

    screen.selectedRowsChanged (4);
    EXPECT_EQ (screen.selectedRow, "");
    EXPECT_FALSE (screen.continueButton->isEnabled());

    rig.state().selectedVersion = "1.0";
    ASSERT_TRUE (chooseModel (rig, "Solvane"));
    EXPECT_EQ (rig.state().selectedInstrument, "Solvane");
    EXPECT_EQ (rig.state().selectedVersion, "");
    EXPECT_EQ (screen.selectedRow, "");
    EXPECT_EQ (screen.list->getNumSelectedRows(), 0);
    EXPECT_FALSE (screen.continueButton->isEnabled());
}

TEST (InstrumentScreen, GoBackThenAgainKeepsTheEarlierChoiceBehindContinue)
{
    Rig rig;
    auto& start = *rig.main().connectedDeviceView;
    auto& screen = *rig.main().otherDevicesView;
    const auto loads = rig.loads();

    ASSERT_TRUE (click (*start.largeOptionsButton, [&] { return screen.isVisible(); }));
    screen.list->selectRow (1);
    ASSERT_EQ (screen.selectedRow, "Dunmere");

    // Back from the first screen after the start screen is a reset.
    ASSERT_TRUE (click (*screen.goBackButton, [&] { return start.isVisible(); }));
    EXPECT_EQ (rig.loads(), loads + 1);

    ASSERT_TRUE (click (*start.largeOptionsButton, [&] { return screen.isVisible(); }));
    EXPECT_EQ (screen.list->getNumSelectedRows(), 0);
    EXPECT_TRUE (screen.continueButton->isEnabled());

    ASSERT_TRUE (click (*screen.continueButton,
                                       [&] { return rig.visibleScreenName() == "MidiDevicesPanel"; }));
    EXPECT_EQ (rig.state().selectedInstrument, "Dunmere");
}

//==============================================================================
TEST (PortScreen, NamesTheInstrumentAndLeavesOutAnotherModelsPort)
{
    Rig rig ({ "Orvik Dunmere", "Orvik Dunmere 2", usbInterface });
    rig.scan();
    auto& screen = *rig.main().midiDeviceView;
    EXPECT_EQ (screen.guideLabel->getText(), guideFor (""));

    rig.main().showView ("OtherDevices");
    rig.state().selectedMidiDevice = "Orvik Dunmere";
    ASSERT_TRUE (chooseModel (rig, "Solvane"));

    EXPECT_EQ (screen.guideLabel->getText(), guideFor ("Solvane"));
    EXPECT_EQ (rig.state().selectedMidiDevice, "");

    // "Orvik Dunmere" is the Dunmere's own name; a longer name is not.
    EXPECT_EQ (screen.getRows(), (Rows { "Orvik Dunmere 2", usbInterface }));
    EXPECT_TRUE (MessagePump::runUntil ([&] { return listedRows (*screen.list) == 2; }, 2000));
    EXPECT_FALSE (screen.noticeLabel->isVisible());
    EXPECT_FALSE (screen.continueButton->isEnabled());

    screen.list->selectRow (1);
    EXPECT_TRUE (screen.continueButton->isEnabled());
    ASSERT_TRUE (click (*screen.continueButton, [&] { return rig.visibleScreenName() == "Solvane"; }));
    EXPECT_EQ (rig.state().selectedMidiDevice, usbInterface);
    EXPECT_EQ (rig.main().history, (Rows { "OtherDevices", "MidiDevicesPanel", "Solvane" }));
    EXPECT_FALSE (screen.continueButton->isEnabled());

    // Back from the version screen: the same instrument, the port to choose again.
    rig.main().goBack (1);
    EXPECT_EQ (rig.visibleScreenName(), "MidiDevicesPanel");
    EXPECT_EQ (screen.guideLabel->getText(), guideFor ("Solvane"));
    EXPECT_EQ (rig.state().selectedMidiDevice, "");
}

TEST (PortScreen, NoticeFollowsTheList)
{
    Rig rig;
    rig.holdScans();
    rig.scan();
    auto& screen = *rig.main().midiDeviceView;

    rig.state().selectedInstrument = "Solvane";
    rig.main().showView ("MidiDevicesPanel");
    EXPECT_TRUE (MessagePump::runUntil ([&] { return screen.noticeLabel->isVisible(); }, 2000));
    EXPECT_FALSE (screen.continueButton->isEnabled());

    rig.plug (usbInterface);
    rig.scan();
    EXPECT_TRUE (MessagePump::runUntil ([&] { return ! screen.noticeLabel->isVisible()
                                                      && listedRows (*screen.list) == 1; }, 2000));
}

TEST (PortScreen, AnEarlierPortStaysChosenOnlyWhileTheNewModelsListOffersIt)
{
    Rig rig ({ "Orvik Dunmere", usbInterface });
    rig.scan();
    auto& screen = *rig.main().midiDeviceView;
    auto listUpdated = [&] (int rows) { return MessagePump::runUntil ([&] { return listedRows (*screen.list) == rows; }, 2000); };
    rig.main().showView ("OtherDevices");

    // The Dunmere's own port, chosen, then back to the instrument list.
    ASSERT_TRUE (chooseModel (rig, "Dunmere"));
    ASSERT_TRUE (listUpdated (2));
    screen.list->selectRow (0);
    ASSERT_EQ (screen.selectedRow, "Orvik Dunmere");
    ASSERT_TRUE (click (*screen.goBackButton, [&] { return rig.visibleScreenName() == "OtherDevices"; }));

    // For the Solvane that port is not offered: nothing may stand behind "Continue".
    ASSERT_TRUE (chooseModel (rig, "Solvane"));
    EXPECT_EQ (screen.getRows(), Rows { usbInterface });
    EXPECT_EQ (screen.selectedRow, "");
    EXPECT_FALSE (screen.continueButton->isEnabled());

    // A port the new model's list still offers stays chosen, as it was.
    ASSERT_TRUE (listUpdated (1));
    screen.list->selectRow (0);
    ASSERT_EQ (screen.selectedRow, usbInterface);
    ASSERT_TRUE (click (*screen.goBackButton, [&] { return rig.visibleScreenName() == "OtherDevices"; }));
    ASSERT_TRUE (chooseModel (rig, "Dunmere"));
    EXPECT_EQ (screen.list->getNumSelectedRows(), 0);
    EXPECT_TRUE (screen.continueButton->isEnabled());

    ASSERT_TRUE (click (*screen.continueButton, [&] { return rig.visibleScreenName() == "Dunmere"; }));
    EXPECT_EQ (rig.state().selectedMidiDevice, usbInterface);
}

TEST (PortScreen, APortSwappedInPlaceIsRepainted)
{
    Rig rig ({ usbInterface });
    rig.holdScans();
    rig.scan();
    auto& screen = *rig.main().midiDeviceView;
    rig.state().selectedInstrument = "Aurelin";
    rig.main().showView ("MidiDevicesPanel");
    screen.update();
    ASSERT_EQ (listedRows (*screen.list), 1);

    const auto update = [&] { screen.update(); };
    EXPECT_EQ (repaintsDuring (*screen.list, update), 0) << "nothing changed, nothing to repaint";

    // Same number of rows, another name in the first.
    rig.unplug (usbInterface);
    rig.plug ("USB MIDI Interface 2");
    rig.scan();
    EXPECT_GT (repaintsDuring (*screen.list, update), 0);
}

TEST (PortScreen, TwentyPortsScrollAndEveryHighlightIsThirtyPixelsHigh)
{
    std::vector<juce::String> ports;

    for (int i = 1; i <= 20; ++i)
        ports.push_back ("USB MIDI " + juce::String (i).paddedLeft ('0', 2));

    Rig rig (ports);
    rig.scan();
    auto& screen = *rig.main().midiDeviceView;
    auto& list = *screen.list;
    rig.state().selectedInstrument = "Aurelin";
    rig.main().showView ("MidiDevicesPanel");
    ASSERT_TRUE (MessagePump::runUntil ([&] { return listedRows (list) == 20; }, 2000));

    for (int row : { 0, 7, 19 })
    {
        SCOPED_TRACE (row);
        list.selectRow (row);
        const auto image = snapshot (screen);
        const auto slot = list.getRowPosition (row, true) + list.getPosition();
        ASSERT_TRUE (list.getBounds().contains (slot.getTopLeft())) << "scrolled into view";

        const auto x = slot.getX() + 300;
        EXPECT_EQ (pixel (image, x, slot.getY()), KvListBoxModel::highlightColour);
        EXPECT_EQ (pixel (image, x, slot.getY() + 29), KvListBoxModel::highlightColour);
        EXPECT_EQ (pixel (image, x, slot.getY() + 30), panel);
        EXPECT_EQ (pixel (image, x, slot.getY() + 34), panel);
    }

    EXPECT_GT (list.getViewport()->getViewPositionY(), 0);
}

//==============================================================================
class ListScreenFrame : public ::testing::TestWithParam<const char*> {};

TEST_P (ListScreenFrame, BackgroundPanelLogoBoxAndTexts)
{
    Rig rig;
    rig.holdScans();
    auto* screen = find (rig.main(), GetParam());
    ASSERT_NE (screen, nullptr);
    const auto image = snapshot (*screen);
    auto at = [&] (int x, int y) { return pixel (image, x, y); };

    for (auto [x, y] : Points { { 10, 10 }, { 960, 590 }, { 45, 300 }, { 545, 300 }, { 300, 45 }, { 300, 465 } })
        EXPECT_EQ (at (x, y), background) << x << ", " << y;

    // The 10-pixel margin of the panel around the list.
    for (auto [x, y] : Points { { 55, 300 }, { 534, 300 }, { 300, 55 }, { 300, 455 } })
        EXPECT_EQ (at (x, y), panel) << x << ", " << y;

    // The white logo lies within its box, and nothing of it outside.
    const juce::Rectangle<int> logoBox (50, 510, 137, 40);
    int lit = 0, stray = 0;

    for (int y = logoBox.getY() - 6; y < logoBox.getBottom() + 6; ++y)
        for (int x = logoBox.getX() - 6; x < logoBox.getRight() + 6; ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                ++(logoBox.contains (x, y) ? lit : stray);

    EXPECT_GT (lit, 200);
    EXPECT_EQ (stray, 0);

    // The product line and the version, each in its own colour somewhere in its place.
    auto hasColour = [&] (juce::Rectangle<int> area, juce::uint32 colour)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (at (x, y) == colour)
                    return true;

        return false;
    };

    EXPECT_TRUE (hasColour ({ 209, 510, 180, 20 }, 0xfffefefe));
    EXPECT_TRUE (hasColour ({ 209, 532, 180, 20 }, 0xffb6b5b3));
}

INSTANTIATE_TEST_SUITE_P (Screens, ListScreenFrame, ::testing::Values ("StartPanel", "OtherDevices", "MidiDevicesPanel"));

TEST (ListScreenButtons, DisabledEnabledAndPressedFills)
{
    Rig rig;
    rig.holdScans();
    auto& screen = *rig.main().otherDevicesView;
    auto& ports = *rig.main().midiDeviceView;
    auto fillOf = [] (juce::Component& s, juce::Button& b)
    {
        // Left of the text, clear of the rounded corners.
        return pixel (snapshot (s), b.getX() + 12, b.getY() + 11);
    };

    EXPECT_EQ (fillOf (screen, *screen.continueButton), buttonDisabled);
    EXPECT_EQ (fillOf (ports, *ports.continueButton), buttonDisabled);
    EXPECT_EQ (fillOf (screen, *screen.goBackButton), buttonFill);

    screen.goBackButton->setState (juce::Button::buttonDown);
    EXPECT_EQ (fillOf (screen, *screen.goBackButton), buttonDown);

    screen.list->selectRow (0);
    EXPECT_EQ (fillOf (screen, *screen.continueButton), buttonFill);
}
