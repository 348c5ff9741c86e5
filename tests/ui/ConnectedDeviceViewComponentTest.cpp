/*
 * Tests the start screen through a Rig that holds scans, plugs and unplugs ports, and becomes
 * ready. The spinner stays until the first scan, and the notice shows only once the spinner has
 * gone and an update has run. A selected row swaps the first buttons for Continue and More
 * Options, and rows that are stale, unplugged or swapped in place behave as expected. A second
 * part paints the spinner to an image and samples it spoke by spoke. This checks which spoke a
 * value lights and where the spinner sits on the screen.
 */
#include "ScreenTestSupport.h"

#include "ui/screens/ConnectedDeviceViewComponent.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ScreenTest;

namespace
{
    // These are port names as the rig plugs them, while the screen's rows show only the
    // instrument, so these list as "Solvane" and "Dunmere".
    const juce::String solvanePort = "Orvik Solvane Orvik Music, Inc.";
    const juce::String dunmerePort = "Orvik Dunmere Orvik Music, Inc.";

    // The list's background as ARGB; spokeDarkness measures darkness against its green channel,
    // 0x45, so untouched background counts as zero.
    constexpr juce::uint32 listBackground = 0xff454545;
    constexpr juce::uint32 litSpoke = 0xff181f22;

    using Rows = std::vector<juce::String>;

    ConnectedDeviceViewComponent& startScreen (Rig& rig) { return *rig.main().connectedDeviceView; }

    // All three buttons are checked, so a screen that shows both sets at once fails here and in
    // showsSelectionButtons alike.
    bool showsFirstButtons (ConnectedDeviceViewComponent& screen)
    {
        return screen.largeOptionsButton->isVisible() && ! screen.continueButton->isVisible()
            && ! screen.moreOptionsButton->isVisible();
    }

    bool showsSelectionButtons (ConnectedDeviceViewComponent& screen)
    {
        return ! screen.largeOptionsButton->isVisible() && screen.continueButton->isVisible()
            && screen.moreOptionsButton->isVisible();
    }
}

TEST (StartScreen, SpinnerTurnsUntilTheFirstScanThenTheListFills)
{
    Rig rig ({ solvanePort });
    // With scans held, the engine does not scan on its own, so the test decides when the first
    // scan happens.
    rig.holdScans();
    auto& screen = startScreen (rig);

    EXPECT_EQ (rig.visibleScreenName(), "StartPanel");
    EXPECT_TRUE (screen.spinner->isVisible());

    // The spinner turns (its timer runs), while the engine has not scanned
    // yet, though the instrument is connected.
    EXPECT_TRUE (MessagePump::runUntil ([&] { return screen.spinnerValue > 0.0; }, 10000));
    EXPECT_FALSE (rig.manager().isReady());
    EXPECT_TRUE (screen.spinner->isVisible());
    EXPECT_TRUE (screen.getRows().empty());
    EXPECT_EQ (listedRows (*screen.deviceList), 0);
    EXPECT_FALSE (screen.noticeLabel->isVisible());

    // The row appears only with the first scan, which becomeReady brings about.
    ASSERT_TRUE (rig.becomeReady());
    EXPECT_EQ (screen.getRows(), Rows { "Solvane" });
    EXPECT_EQ (listedRows (*screen.deviceList), 1);
    EXPECT_FALSE (screen.noticeLabel->isVisible());
}

TEST (StartScreen, SpinnerStepsByTenthsAndTenStepsComeBackToZero)
{
    Rig rig;
    rig.holdScans();
    auto& screen = startScreen (rig);
    // Stopping the timer lets the test call timerCallback by hand, one step per call, with no tick
    // from the message loop in between.
    screen.stopTimer();

    // Adding 0.1 ten times makes 0.9999999999999999, which would light the
    // last spoke twice in every turn and drift from then on.
    for (int step = 1; step <= 20; ++step)
    {
        screen.timerCallback();
        // Step 10 expects 0.0 and step 13 expects 0.3. The comparison is exact, so each value must
        // come out as these quotients do.
        EXPECT_EQ (screen.spinnerValue, (step % 10) / 10.0) << "step " << step;
    }
}

TEST (StartScreen, NoticeShowsOnlyOnceTheSpinnerIsGone)
{
    Rig rig;
    rig.holdScans();
    auto& screen = startScreen (rig);

    // The coordinator's updates arrive all along; an empty list is no news yet.
    MessagePump::runFor (250);
    EXPECT_TRUE (screen.spinner->isVisible());
    EXPECT_FALSE (screen.noticeLabel->isVisible());

    rig.scan();
    // The spinner goes at the timer tick after the scan, while the notice waits for update():
    // between the two, neither shows.
    screen.timerCallback();
    EXPECT_FALSE (screen.spinner->isVisible());
    EXPECT_FALSE (screen.noticeLabel->isVisible());

    screen.update();
    EXPECT_TRUE (screen.noticeLabel->isVisible());

    // Plugging an instrument in hides it again at the next scan and update.
    rig.plug (solvanePort);
    rig.scan();
    // The list is not updated by hand here: the coordinator's own updates must carry the scan to
    // the screen.
    EXPECT_TRUE (MessagePump::runUntil ([&] { return ! screen.noticeLabel->isVisible(); }, 10000));
    EXPECT_EQ (listedRows (*screen.deviceList), 1);
}

TEST (StartScreen, ASelectedRowOffersContinueAndAnyButtonRestoresTheFirstButtons)
{
    struct Case
    {
        const char* button;
        bool selectFirst;
        juce::String expectedScreen;
    };

    // Only the first case clicks with no row selected. The other two buttons are found by name
    // after a row is selected, and only "okay button" leads to the instrument's own screen.
    const Case cases[] = { { "large options button", false, "OtherDevices" },
                           { "new button",           true,  "OtherDevices" },
                           { "okay button",          true,  "Solvane" } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.button);
        Rig rig ({ dunmerePort, solvanePort });
        auto& screen = startScreen (rig);
        ASSERT_TRUE (rig.becomeReady());
        ASSERT_EQ (screen.getRows(), (Rows { "Dunmere", "Solvane" }));
        EXPECT_TRUE (showsFirstButtons (screen));

        if (c.selectFirst)
        {
            // Index 1 is the second row, Solvane.
            screen.deviceList->selectRow (1);
            EXPECT_EQ (screen.selectedRow, "Solvane");
            EXPECT_TRUE (showsSelectionButtons (screen));

            // Clearing the highlight does not reach the screen.
            screen.prepareToShow();
            EXPECT_EQ (screen.deviceList->getNumSelectedRows(), 0);
            EXPECT_TRUE (showsSelectionButtons (screen));
        }

        auto* button = find<juce::Button> (screen, c.button);
        ASSERT_NE (button, nullptr);
        ASSERT_TRUE (button->isVisible());
        ASSERT_TRUE (click (*button, [&] { return rig.visibleScreenName() == c.expectedScreen; }));

        // After leaving, the start screen has forgotten its selection and shows its first buttons,
        // ready for a return.
        EXPECT_EQ (rig.visibleScreenCount(), 1);
        EXPECT_EQ (rig.main().history, Rows { c.expectedScreen });
        EXPECT_EQ (screen.selectedRow, "");
        EXPECT_EQ (screen.deviceList->getNumSelectedRows(), 0);
        EXPECT_TRUE (showsFirstButtons (screen));

        // Only going on to the instrument's screen writes the instrument and its port into the
        // shared state.
        if (c.expectedScreen == "Solvane")
        {
            EXPECT_EQ (rig.state().selectedInstrument, "Solvane");
            EXPECT_EQ (rig.state().selectedMidiDevice, solvanePort);
        }
    }
}

TEST (StartScreen, AnIndexBeyondAShrunkListSelectsNothing)
{
    Rig rig ({ dunmerePort, solvanePort });
    auto& screen = startScreen (rig);
    ASSERT_TRUE (rig.becomeReady());
    rig.holdScans();
    ASSERT_EQ (listedRows (*screen.deviceList), 2);

    // Unplugged and scanned, but the list has not been updated since: it
    // still offers a second row, which no longer exists.
    rig.unplug (solvanePort);
    rig.scan();
    // The list still reports two rows, but the screen finds no second entry in the scan's results,
    // so selectedRow stays empty.
    screen.deviceList->selectRow (1);

    EXPECT_EQ (screen.selectedRow, "");
    EXPECT_TRUE (showsFirstButtons (screen));

    // The list box still paints the slot as selected; the model draws no row there.
    const auto image = snapshot (screen);
    // getRowPosition is relative to the list, and adding the list's position gives the screen
    // coordinates that the snapshot uses.
    const auto slot = screen.deviceList->getRowPosition (1, false) + screen.deviceList->getPosition();
    // Background inside the slot means the model drew no row for the missing index.
    EXPECT_EQ (pixel (image, slot.getX() + 300, slot.getY() + 15), listBackground);
}

TEST (StartScreen, AnUnpluggedInstrumentStaysChosenAndContinueFindsNoPort)
{
    Rig rig ({ dunmerePort, solvanePort });
    auto& screen = startScreen (rig);
    ASSERT_TRUE (rig.becomeReady());
    rig.holdScans();

    // The row is chosen before the unplug, so the screen keeps "Solvane" by name after the list
    // shrinks to one row.
    screen.deviceList->selectRow (1);
    rig.unplug (solvanePort);
    rig.scan();
    ASSERT_TRUE (MessagePump::runUntil ([&] { return listedRows (*screen.deviceList) == 1; }, 10000));

    EXPECT_EQ (screen.selectedRow, "Solvane");
    EXPECT_TRUE (screen.continueButton->isVisible());

    ASSERT_TRUE (click (*screen.continueButton, [&] { return rig.visibleScreenName() == "Solvane"; }));
    EXPECT_EQ (rig.state().selectedInstrument, "Solvane");
    // Continue looked up a port for "Solvane" and found none, so the port is left empty.
    EXPECT_EQ (rig.state().selectedMidiDevice, "");
}

TEST (StartScreen, AfterAResetTheSpinnerTurnsAndNothingIsSaidUntilTheNewConnectorHasScanned)
{
    Rig rig ({ solvanePort });
    auto& screen = startScreen (rig);
    ASSERT_TRUE (rig.becomeReady());

    // Showing the empty view resets to the start screen with a connector that has not scanned, so
    // the manager is not ready.
    rig.main().showView ({});
    rig.holdScans();
    EXPECT_FALSE (rig.manager().isReady());
    EXPECT_TRUE (screen.spinner->isVisible());

    // Several of the coordinator's updates: an instrument is connected, so
    // "nothing connected" would be a false word.
    EXPECT_FALSE (MessagePump::runUntil ([&] { return screen.noticeLabel->isVisible(); }, 1000));
    EXPECT_TRUE (screen.spinner->isVisible());
    EXPECT_TRUE (screen.getRows().empty());

    rig.scan();
    EXPECT_TRUE (MessagePump::runUntil ([&] { return ! screen.spinner->isVisible()
                                                      && listedRows (*screen.deviceList) == 1; }, 10000));
    EXPECT_FALSE (screen.noticeLabel->isVisible());
    EXPECT_EQ (screen.getRows(), Rows { "Solvane" });
}

TEST (StartScreen, AfterAResetWithNothingConnectedTheNoticeComesOnceScanned)
{
    Rig rig;
    auto& screen = startScreen (rig);
    ASSERT_TRUE (rig.becomeReady());

    rig.main().showView ({});
    EXPECT_TRUE (screen.spinner->isVisible());
    EXPECT_FALSE (screen.noticeLabel->isVisible());

    rig.scan();
    EXPECT_TRUE (MessagePump::runUntil ([&] { return ! screen.spinner->isVisible() && screen.noticeLabel->isVisible(); },
                                        10000));
}

TEST (StartScreen, AnInstrumentSwappedInPlaceIsRepainted)
{
    Rig rig ({ solvanePort });
    auto& screen = startScreen (rig);
    ASSERT_TRUE (rig.becomeReady());
    rig.holdScans();
    // A first update settles the list, so the next one has nothing new to show.
    screen.update();

    const auto update = [&] { screen.update(); };
    EXPECT_EQ (repaintsDuring (*screen.deviceList, update), 0) << "nothing changed, nothing to repaint";

    // Same number of rows, another name in the first.
    rig.unplug (solvanePort);
    rig.plug (dunmerePort);
    rig.scan();
    // The row count is unchanged and only the text differs, so a repaint shows the update compares
    // the rows' contents.
    EXPECT_GT (repaintsDuring (*screen.deviceList, update), 0);
}

//==============================================================================
namespace
{
    /** How much darker than the list's background a spoke is, summed along it. */
    int spokeDarkness (const juce::Image& image, juce::Point<float> centre, float radiusScale, int spoke)
    {
        // Spoke i lies at i × 45°: spoke 0 points right, and spoke 2 points down, since image y
        // grows downward.
        const auto angle = juce::MathConstants<float>::pi * 0.25f * (float) spoke;
        int darkness = 0;

        // The samples start at 0.26 of radiusScale and step by 0.03 up to at most 0.41; with a
        // scale of 50 that is about 13 to 20 pixels from the centre.
        for (auto r = 0.26f; r <= 0.41f; r += 0.03f)
        {
            // A pixel's centre is half a pixel in from its corner, so subtracting 0.5 before
            // rounding picks the pixel that holds the point.
            const auto x = juce::roundToInt (centre.x + radiusScale * r * std::cos (angle) - 0.5f);
            const auto y = juce::roundToInt (centre.y + radiusScale * r * std::sin (angle) - 0.5f);
            // Background adds nothing, darker pixels add their shortfall in green, and lighter
            // ones subtract.
            darkness += 0x45 - image.getPixelAt (x, y).getGreen();
        }

        return darkness;
    }

    /** The spoke drawn at full strength, -1 when all eight are alike. */
    int litSpokeOf (const juce::Image& image, juce::Point<float> centre, float radiusScale)
    {
        int darkness[8];

        for (int i = 0; i < 8; ++i)
            darkness[i] = spokeDarkness (image, centre, radiusScale, i);

        const auto* darkest = std::max_element (std::begin (darkness), std::end (darkness));
        const auto faintest = *std::min_element (std::begin (darkness), std::end (darkness));

        // A lit spoke is drawn opaque, the others at half strength.
        return *darkest * 10 > faintest * 15 ? (int) (darkest - std::begin (darkness)) : -1;
    }
}

TEST (Spinner, LightsTheSpokeOfItsValue)
{
    struct Case { double value; int spoke; };
    // The lit spoke is the value times eight, rounded down: 0.3 gives 2.4, so spoke 2, and 0.99
    // gives 7. The values 1.0, -0.125 and -1.0 light none, while -0.1 still lights spoke 0.
    const Case cases[] = { { 0.0, 0 }, { 0.124, 0 }, { 0.125, 1 }, { 0.3, 2 }, { 0.5, 4 }, { 0.99, 7 },
                           { 1.0, -1 }, { -0.1, 0 }, { -0.125, -1 }, { -1.0, -1 } };

    UpdaterLookAndFeel lookAndFeel;
    double unused = 0.0;
    // The bar's own value is never read: drawProgressBar is handed c.value directly.
    juce::ProgressBar bar (unused);

    for (auto& c : cases)
    {
        juce::Image image (juce::Image::RGB, 50, 50, false);
        // A fresh image cleared to the list's background for each case keeps the darkness at zero
        // wherever nothing is drawn.
        image.clear (image.getBounds(), juce::Colour (listBackground));
        juce::Graphics g (image);
        lookAndFeel.pimpl->drawProgressBar (g, bar, 50, 50, c.value, {});

        EXPECT_EQ (litSpokeOf (image, { 25.0f, 25.0f }, 50.0f), c.spoke) << "value " << c.value;
    }
}

TEST (Spinner, SitsOnTheMiddleOfTheListWithItsFirstSpokeLit)
{
    Rig rig ({ solvanePort });
    rig.holdScans();
    auto& screen = startScreen (rig);
    // These bounds put the spinner's centre at (294, 255), which the samples below use.
    ASSERT_EQ (screen.spinner->getBounds(), juce::Rectangle<int> (269, 230, 50, 50));

    const auto image = snapshot (screen);
    EXPECT_EQ (litSpokeOf (image, { 294.0f, 255.0f }, 50.0f), 0);
    // (310, 254) is 16 pixels right of the centre, within the sampled stretch of spoke 0.
    EXPECT_EQ (pixel (image, 310, 254), litSpoke);
    // A point inside the spinner's bounds but off every spoke.
    EXPECT_EQ (pixel (image, 270, 231), listBackground) << "the spinner draws no background";

    // Gone once ready: the list (one row, at its top) shows through.
    ASSERT_TRUE (rig.becomeReady());
    // The same spoke pixel as above, now background.
    EXPECT_EQ (pixel (snapshot (screen), 310, 254), listBackground);
}
