/*
 * Tests the three selection screens: the start screen, the model list and the port list. Most
 * tests build a Rig, a whole window over the test catalogue with virtual MIDI ports, and drive it
 * as a user would: selecting rows, clicking and going back, then reading the engine's state and
 * the screens' rows. A list box takes its rows only when it is next updated, so the tests wait
 * with MessagePump::runUntil until listedRows reaches the expected count. holdScans() keeps the
 * port list fixed until the test calls scan(). The later tests compare each child's name, text,
 * font and bounds against a table, and compare snapshot pixels against the palette's colours.
 */
#include "ScreenTestSupport.h"

#include "ui/KvListBoxModel.h"
#include "ui/screens/ConnectedDeviceViewComponent.h"
#include "ui/screens/MidiDeviceViewComponent.h"
#include "ui/screens/OtherDevicesViewComponent.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace ScreenTest;

namespace
{
    using Rows = std::vector<juce::String>;
    using Points = std::initializer_list<std::pair<int, int>>;

    // Pixel values the snapshots are compared against. panel and buttonFill share a value, so an
    // enabled button's fill matches the panel behind the list.
    constexpr juce::uint32 background = 0xff1e1e1e;
    constexpr juce::uint32 panel = 0xff454545;
    constexpr juce::uint32 buttonFill = 0xff454545;
    constexpr juce::uint32 buttonDown = 0xff5f5f5f;
    constexpr juce::uint32 buttonDisabled = 0xff2c2c2c;

    const juce::String usbInterface = "USB MIDI Interface";

    juce::String guideFor (const juce::String& instrument)
    {
        // With an empty instrument this gives the guide shown before any model is named, ending in
        // "your .", as the table below expects.
        return MidiDeviceViewComponent::guidePrefix + instrument + ".";
    }

    /** Chooses the model on the instrument screen (which must be showing) and goes on. */
    bool chooseModel (Rig& rig, const juce::String& model)
    {
        // The model's position in getRows is taken as its row index, since the list shows the rows
        // in that order.
        auto& screen = *rig.main().otherDevicesView;
        const auto rows = screen.getRows();
        const auto row = std::find (rows.begin(), rows.end(), model) - rows.begin();
        screen.list->selectRow ((int) row);

        // True only if the port screen becomes the visible screen before click's timeout.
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

    // The catalogue installs the four models in a different order; the expected rows are
    // alphabetical, so the screen is expected to sort them.
    EXPECT_EQ (screen.getRows(), (Rows { "Aurelin", "Dunmere", "Kestrin-8", "Solvane" }));
    // getRows is read directly, but the list box's own row count changes only after its update,
    // hence the wait.
    EXPECT_TRUE (MessagePump::runUntil ([&] { return listedRows (*screen.list) == 4; }, 10000));
    EXPECT_FALSE (screen.continueButton->isEnabled());

    // Row 1 of the sorted list is the second model.
    screen.list->selectRow (1);
    EXPECT_EQ (screen.selectedRow, "Dunmere");
    EXPECT_TRUE (screen.continueButton->isEnabled());

    // Rows run 0 to 3, so 4 lies past the end; this must clear the selection and disable Continue.
    screen.selectedRowsChanged (4);
    EXPECT_EQ (screen.selectedRow, "");
    EXPECT_FALSE (screen.continueButton->isEnabled());

    // A version chosen earlier, which choosing a model is expected to clear.
    rig.state().selectedVersion = "1.0";
    ASSERT_TRUE (chooseModel (rig, "Solvane"));
    EXPECT_EQ (rig.state().selectedInstrument, "Solvane");
    EXPECT_EQ (rig.state().selectedVersion, "");
    // After moving on, the screen drops its own selection, so Continue is disabled when the screen
    // is shown again.
    EXPECT_EQ (screen.selectedRow, "");
    EXPECT_EQ (screen.list->getNumSelectedRows(), 0);
    EXPECT_FALSE (screen.continueButton->isEnabled());
}

TEST (InstrumentScreen, GoBackThenAgainKeepsTheEarlierChoiceBehindContinue)
{
    Rig rig;
    auto& start = *rig.main().connectedDeviceView;
    auto& screen = *rig.main().otherDevicesView;
    // The load count before any navigation, so the reset below can be detected as exactly one more
    // load.
    const auto loads = rig.loads();

    ASSERT_TRUE (click (*start.largeOptionsButton, [&] { return screen.isVisible(); }));
    screen.list->selectRow (1);
    ASSERT_EQ (screen.selectedRow, "Dunmere");

    // Back from the first screen after the start screen is a reset.
    ASSERT_TRUE (click (*screen.goBackButton, [&] { return start.isVisible(); }));
    // Going back from the model list resets the app, which loads the catalogue again.
    EXPECT_EQ (rig.loads(), loads + 1);

    ASSERT_TRUE (click (*start.largeOptionsButton, [&] { return screen.isVisible(); }));
    // After the reset no row is highlighted, yet Continue is enabled: the choice made before going
    // back is still what Continue acts on.
    EXPECT_EQ (screen.list->getNumSelectedRows(), 0);
    EXPECT_TRUE (screen.continueButton->isEnabled());

    ASSERT_TRUE (click (*screen.continueButton,
                                       [&] { return rig.visibleScreenName() == "MidiDevicesPanel"; }));
    EXPECT_EQ (rig.state().selectedInstrument, "Dunmere");
}

//==============================================================================
TEST (PortScreen, NamesTheInstrumentAndLeavesOutAnotherModelsPort)
{
    // The second model's own port name, a longer name that starts with it, and an unrelated port.
    // The scan lets the connector see them before any screen reads the list.
    Rig rig ({ "Orvik Dunmere", "Orvik Dunmere 2", usbInterface });
    rig.scan();
    auto& screen = *rig.main().midiDeviceView;
    EXPECT_EQ (screen.guideLabel->getText(), guideFor (""));

    rig.main().showView ("OtherDevices");
    // A port left over from an earlier choice; choosing a new model must clear it.
    rig.state().selectedMidiDevice = "Orvik Dunmere";
    ASSERT_TRUE (chooseModel (rig, "Solvane"));

    EXPECT_EQ (screen.guideLabel->getText(), guideFor ("Solvane"));
    EXPECT_EQ (rig.state().selectedMidiDevice, "");

    // "Orvik Dunmere" is the Dunmere's own name; a longer name is not.
    EXPECT_EQ (screen.getRows(), (Rows { "Orvik Dunmere 2", usbInterface }));
    EXPECT_TRUE (MessagePump::runUntil ([&] { return listedRows (*screen.list) == 2; }, 10000));
    EXPECT_FALSE (screen.noticeLabel->isVisible());
    EXPECT_FALSE (screen.continueButton->isEnabled());

    // Row 1 is the unrelated port, which sorts after the longer name.
    screen.list->selectRow (1);
    EXPECT_TRUE (screen.continueButton->isEnabled());
    ASSERT_TRUE (click (*screen.continueButton, [&] { return rig.visibleScreenName() == "Solvane"; }));
    EXPECT_EQ (rig.state().selectedMidiDevice, usbInterface);
    // The version screen is named after the model, so it comes last in the history.
    EXPECT_EQ (rig.main().history, (Rows { "OtherDevices", "MidiDevicesPanel", "Solvane" }));
    EXPECT_FALSE (screen.continueButton->isEnabled());

    // Back from the version screen: the same instrument, the port to choose again.
    rig.main().goBack (1);
    EXPECT_EQ (rig.visibleScreenName(), "MidiDevicesPanel");
    EXPECT_EQ (screen.guideLabel->getText(), guideFor ("Solvane"));
    // Coming back to the port screen clears the port choice, even though the model is unchanged.
    EXPECT_EQ (rig.state().selectedMidiDevice, "");
}

TEST (PortScreen, NoticeFollowsTheList)
{
    Rig rig;
    // Scans only happen on scan(), so the list stays empty until the test plugs a port.
    rig.holdScans();
    rig.scan();
    auto& screen = *rig.main().midiDeviceView;

    rig.state().selectedInstrument = "Solvane";
    rig.main().showView ("MidiDevicesPanel");
    // With no ports the notice shows and Continue stays disabled.
    EXPECT_TRUE (MessagePump::runUntil ([&] { return screen.noticeLabel->isVisible(); }, 10000));
    EXPECT_FALSE (screen.continueButton->isEnabled());

    // One plugged port plus a scan must hide the notice and fill one row.
    rig.plug (usbInterface);
    rig.scan();
    EXPECT_TRUE (MessagePump::runUntil ([&] { return ! screen.noticeLabel->isVisible()
                                                      && listedRows (*screen.list) == 1; }, 10000));
}

TEST (PortScreen, AnEarlierPortStaysChosenOnlyWhileTheNewModelsListOffersIt)
{
    Rig rig ({ "Orvik Dunmere", usbInterface });
    rig.scan();
    auto& screen = *rig.main().midiDeviceView;
    // Waits until the list box itself holds that many rows, which happens only after its
    // asynchronous update.
    auto listUpdated = [&] (int rows) { return MessagePump::runUntil ([&] { return listedRows (*screen.list) == rows; }, 10000); };
    rig.main().showView ("OtherDevices");

    // The Dunmere's own port, chosen, then back to the instrument list.
    ASSERT_TRUE (chooseModel (rig, "Dunmere"));
    ASSERT_TRUE (listUpdated (2));
    screen.list->selectRow (0);
    ASSERT_EQ (screen.selectedRow, "Orvik Dunmere");
    // Going back from the port screen keeps the port choice, which the next step checks against
    // the new model's list.
    ASSERT_TRUE (click (*screen.goBackButton, [&] { return rig.visibleScreenName() == "OtherDevices"; }));

    // For the Solvane that port is not offered: nothing may stand behind "Continue".
    ASSERT_TRUE (chooseModel (rig, "Solvane"));
    // Only the unrelated port is offered, so the earlier port, which is not in this list, cannot
    // remain the choice.
    EXPECT_EQ (screen.getRows(), Rows { usbInterface });
    EXPECT_EQ (screen.selectedRow, "");
    EXPECT_FALSE (screen.continueButton->isEnabled());

    // A port the new model's list still offers stays chosen, as it was.
    ASSERT_TRUE (listUpdated (1));
    screen.list->selectRow (0);
    ASSERT_EQ (screen.selectedRow, usbInterface);
    ASSERT_TRUE (click (*screen.goBackButton, [&] { return rig.visibleScreenName() == "OtherDevices"; }));
    // The unrelated port is in the second model's list too, so it stays chosen: no row is
    // highlighted, but Continue is enabled.
    ASSERT_TRUE (chooseModel (rig, "Dunmere"));
    EXPECT_EQ (screen.list->getNumSelectedRows(), 0);
    EXPECT_TRUE (screen.continueButton->isEnabled());

    ASSERT_TRUE (click (*screen.continueButton, [&] { return rig.visibleScreenName() == "Dunmere"; }));
    // Continue used the port chosen before going back, not any row highlighted now.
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
    // Brings the list box up to date before counting, so the count below starts from a settled
    // list.
    screen.update();
    ASSERT_EQ (listedRows (*screen.list), 1);

    const auto update = [&] { screen.update(); };
    // update() must not repaint when the rows are unchanged.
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

    // Two-digit padding, from "USB MIDI 01" to "USB MIDI 20", so the names sort in numeric order.
    for (int i = 1; i <= 20; ++i)
        ports.push_back ("USB MIDI " + juce::String (i).paddedLeft ('0', 2));

    Rig rig (ports);
    rig.scan();
    auto& screen = *rig.main().midiDeviceView;
    auto& list = *screen.list;
    rig.state().selectedInstrument = "Aurelin";
    rig.main().showView ("MidiDevicesPanel");
    ASSERT_TRUE (MessagePump::runUntil ([&] { return listedRows (list) == 20; }, 10000));

    for (int row : { 0, 7, 19 })
    {
        SCOPED_TRACE (row);
        // Selecting a row scrolls it into view; the snapshot is taken after that.
        list.selectRow (row);
        const auto image = snapshot (screen);
        // getRowPosition is relative to the list, so the list's position is added to place the row
        // in screen coordinates.
        const auto slot = list.getRowPosition (row, true) + list.getPosition();
        ASSERT_TRUE (list.getBounds().contains (slot.getTopLeft())) << "scrolled into view";

        // 300 pixels in keeps the sampled column clear of the row's text start.
        const auto x = slot.getX() + 300;
        EXPECT_EQ (pixel (image, x, slot.getY()), KvListBoxModel::highlightColour);
        // Rows are 35 pixels high, but the highlight covers only the first 30 (y to y+29); y+30 to
        // y+34 show the panel.
        EXPECT_EQ (pixel (image, x, slot.getY() + 29), KvListBoxModel::highlightColour);
        EXPECT_EQ (pixel (image, x, slot.getY() + 30), panel);
        EXPECT_EQ (pixel (image, x, slot.getY() + 34), panel);
    }

    // Row 19 lies below the visible area, so the viewport must have scrolled.
    EXPECT_GT (list.getViewport()->getViewPositionY(), 0);
}

//==============================================================================
namespace
{
    /** What a child is decides what is checked beyond its name and bounds:
        a label's text, font and colour come from the screens' palette, and
        titles and guides are never squeezed and have no border while the
        notices keep the label defaults. */
    enum class Kind { title, guide, notice, button, list, spinner };

    // One expected child: its component name, what kind of child it is, its text (button text or
    // label text) and its bounds within the screen.
    struct ChildCase
    {
        const char* name;
        Kind kind;
        const char* text;
        juce::Rectangle<int> bounds;
    };

    struct ListScreenCase
    {
        const char* name;
        std::function<std::unique_ptr<juce::Component> (FirmwareManager*)> make;
        // Children are compared by index, so this order must match the order in which the screen
        // adds them.
        std::vector<ChildCase> children;     //< every child, in child order
    };

    template <typename Screen>
    std::unique_ptr<juce::Component> makeScreen (FirmwareManager* manager) { return std::make_unique<Screen> (manager); }

    // The list's bounds, shared by all three screens.
    const juce::Rectangle<int> listArea { 60, 60, 469, 390 };

    // The expected layout of each screen, keyed by the screen's component name.
    const ListScreenCase listScreens[] {
        { "StartPanel", makeScreen<ConnectedDeviceViewComponent>, {
            { "welcome label", Kind::title, "Welcome to the\nOrvik Firmware\nUpdater", { 575, 50, 346, 160 } },
            { "large options button", Kind::button, "More Connection Options", { 575, 414, 346, 46 } },
            { "deviceSelect", Kind::list, "", listArea },
            { "guide", Kind::guide, "Please connect your Orvik instrument to the computer and select it from the list.",
              { 575, 246, 346, 79 } },
            { "okay button", Kind::button, "Continue", { 752, 414, 169, 46 } },
            { "no conns label", Kind::notice,
              "No supported instruments are connected over USB. \n\n\nConnect a supported instrument over USB or select "
              "\"More Connection Options\" for updates over DIN MIDI and other methods.", { 60, 60, 396, 235 } },
            { "new button", Kind::button, "More Options", { 575, 414, 168, 46 } },
            { "", Kind::spinner, "", { 269, 230, 50, 50 } } } },

        { "OtherDevices", makeScreen<OtherDevicesViewComponent>, {
            { "new label", Kind::guide, "Select which instrument to proceed with. "
                                        "You will be able to select how to connect in the next step.", { 575, 246, 351, 79 } },
            { "new component", Kind::list, "", listArea },
            { "new button", Kind::button, "Go Back", { 575, 414, 168, 46 } },
            { "okay button", Kind::button, "Continue", { 758, 414, 168, 46 } },
            { "main title", Kind::title, "Supported\nfirmware updater\ninstruments", { 575, 50, 351, 160 } } } },

        { "MidiDevicesPanel", makeScreen<MidiDeviceViewComponent>, {
            { "new component", Kind::list, "", listArea },
            { "Back Button", Kind::button, "Go Back", { 575, 414, 168, 46 } },
            { "okay button", Kind::button, "Continue", { 752, 414, 169, 46 } },
            { "welcome label", Kind::title, "Detected MIDI\nports on your\ncomputer", { 575, 50, 346, 160 } },
            // Until the screen is first shown, no instrument is named.
            { "guide", Kind::guide, "Please select the MIDI port that will be used to update your .", { 575, 246, 346, 80 } },
            { "no midi label", Kind::notice,
              "No MIDI ports are detected currently.\nCheck to see if your instrument is plugged in correctly. "
              "If you are still unable to connect please see our FAQ and or contact service for support.",
              { 64, 64, 448, 235 } } } },
    };

    void expectLabel (const juce::Label& label, Kind kind, const juce::String& text)
    {
        // Titles are 53 points; guides and notices are 26. Titles, guides and notices each have
        // their own text colour.
        const auto size = kind == Kind::title ? 53.0f : 26.0f;
        const auto colour = kind == Kind::title ? 0xfffefefe : kind == Kind::guide ? 0xffa8a8a8 : 0xff848484;

        EXPECT_EQ (label.getText(), text);
        EXPECT_TRUE (label.getFont() == juce::Font ("NimbusSanL", size, juce::Font::plain))
            << label.getFont().toString() << ", expected " << size;
        EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (colour));
        EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::topLeft));
        EXPECT_FALSE (label.isEditable());

        // A default Label supplies the defaults that notices keep, so they are not written as
        // numbers here.
        const juce::Label defaults;
        const auto unsqueezed = kind != Kind::notice;
        EXPECT_EQ (label.getMinimumHorizontalScale(), unsqueezed ? 1.0f : defaults.getMinimumHorizontalScale());
        EXPECT_EQ (label.getBorderSize(), unsqueezed ? juce::BorderSize<int> (0) : defaults.getBorderSize());
    }
}

TEST (ListScreens, EveryChildHasItsNameTextFontAndPlace)
{
    Catalogue catalogue;
    FirmwareManager manager;

    for (auto& expected : listScreens)
    {
        SCOPED_TRACE (expected.name);
        const auto screen = expected.make (&manager);
        EXPECT_EQ (screen->getName(), expected.name);
        // Asserted so that the index loop below stays within the screen's children.
        ASSERT_EQ (screen->getNumChildComponents(), (int) expected.children.size());

        for (size_t i = 0; i < expected.children.size(); ++i)
        {
            const auto& c = expected.children[i];
            auto* child = screen->getChildComponent ((int) i);
            SCOPED_TRACE (juce::String (c.name) + " (child " + juce::String (i) + ")");

            EXPECT_EQ (child->getName(), c.name);
            EXPECT_EQ (child->getBounds(), c.bounds);

            if (c.kind == Kind::button)
            {
                auto* button = dynamic_cast<juce::TextButton*> (child);
                ASSERT_NE (button, nullptr);
                EXPECT_EQ (button->getButtonText(), c.text);
            }
            else if (c.kind == Kind::list)
            {
                auto* list = dynamic_cast<juce::ListBox*> (child);
                ASSERT_NE (list, nullptr);
                // 35 matches the row height that the highlight test measures against.
                EXPECT_EQ (list->getRowHeight(), 35);
            }
            else if (c.kind == Kind::spinner)
            {
                EXPECT_NE (dynamic_cast<juce::ProgressBar*> (child), nullptr);
            }
            else
            {
                auto* label = dynamic_cast<juce::Label*> (child);
                ASSERT_NE (label, nullptr);
                expectLabel (*label, c.kind, c.text);
            }
        }
    }
}

//==============================================================================
class ListScreenFrame : public ::testing::TestWithParam<const char*> {};

TEST_P (ListScreenFrame, BackgroundPanelLogoBoxAndTexts)
{
    Rig rig;
    rig.holdScans();
    // The screen is located among the main component's children by its name.
    auto* screen = find (rig.main(), GetParam());
    ASSERT_NE (screen, nullptr);
    const auto image = snapshot (*screen);
    auto at = [&] (int x, int y) { return pixel (image, x, y); };

    // Window corners and points just outside each edge of the panel.
    for (auto [x, y] : Points { { 10, 10 }, { 960, 590 }, { 45, 300 }, { 545, 300 }, { 300, 45 }, { 300, 465 } })
        EXPECT_EQ (at (x, y), background) << x << ", " << y;

    // The 10-pixel margin of the panel around the list.
    for (auto [x, y] : Points { { 55, 300 }, { 534, 300 }, { 300, 55 }, { 300, 455 } })
        EXPECT_EQ (at (x, y), panel) << x << ", " << y;

    // The white logo lies within its box, and nothing of it outside.
    const juce::Rectangle<int> logoBox (50, 510, 137, 40);
    // Scans the box grown by 6 pixels on each side; bright pixels count as lit inside the box and
    // stray outside it.
    int lit = 0, stray = 0;

    for (int y = logoBox.getY() - 6; y < logoBox.getBottom() + 6; ++y)
        for (int x = logoBox.getX() - 6; x < logoBox.getRight() + 6; ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                ++(logoBox.contains (x, y) ? lit : stray);

    // More than 200 lit pixels shows the logo was drawn; no stray pixels shows none of it leaks
    // out of the box.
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

    // Each text is found by an exact pixel colour anywhere in its area, since the position of its
    // glyphs is not fixed.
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
    // A fresh snapshot each call, so the fill reflects the button's current state.
    auto fillOf = [] (juce::Component& s, juce::Button& b)
    {
        // Left of the text, clear of the rounded corners.
        return pixel (snapshot (s), b.getX() + 12, b.getY() + 11);
    };

    // Continue is disabled on both screens while no row is selected.
    EXPECT_EQ (fillOf (screen, *screen.continueButton), buttonDisabled);
    EXPECT_EQ (fillOf (ports, *ports.continueButton), buttonDisabled);
    EXPECT_EQ (fillOf (screen, *screen.goBackButton), buttonFill);

    // Setting the state directly paints the pressed fill without a click.
    screen.goBackButton->setState (juce::Button::buttonDown);
    EXPECT_EQ (fillOf (screen, *screen.goBackButton), buttonDown);

    // Selecting a row enables Continue, which then takes the normal fill.
    screen.list->selectRow (0);
    EXPECT_EQ (fillOf (screen, *screen.continueButton), buttonFill);
}
