// The rig's real window with its instrument behind a 5-pin DIN cable, a
// port of the stand-in for the kernel's sound devices whose 4096-byte
// buffer drains at 3125 bytes a second: the app writes the port's raw MIDI
// device, or, while another program holds the port subscribed, sends
// through the sequencer watching the kernel's report on the device. The
// release arrives whole with its restart wait; a cable that stops mid-file
// ends the update on the error screen, never on the one that says it was
// updated, by either route.

#include "window/RigWindow.h"

using namespace RigWindow;

namespace
{
    const juce::StringArray behindADinCable { "--sequencer-instruments", "--cable-rate", "3125" };

    /** A line in which the app says it could not open the raw device. */
    bool sentThroughTheSequencer (const juce::StringArray& lines)
    {
        for (auto& line : lines)
            if (line.startsWith ("NOTE: the MIDI device hw:"))
                return true;

        return false;
    }

    class DinCableWindow : public RigWindow::Fixture {};

    struct RouteCase
    {
        const char* name;
        bool subscribedElsewhere;
    };

    void PrintTo (const RouteCase& c, std::ostream* os) { *os << c.name; }

    class DinCableWindowStop : public RigWindow::Fixture,
                               public ::testing::WithParamInterface<RouteCase> {};
}

TEST_F (DinCableWindow, TheReleaseArrivesWholeThroughTheRawDeviceWithItsRestartWait)
{
    ASSERT_NO_FATAL_FAILURE (start ({ "Dunmere" }, behindADinCable));
    ASSERT_NO_FATAL_FAILURE (pickDetectedInstrument ("Dunmere"));
    ASSERT_NO_FATAL_FAILURE (pickVersionAndConfirm (goodRelease));
    ASSERT_NO_FATAL_FAILURE (clickTo (confirmAndUpdate, "ProgressPanel"));
    ASSERT_NO_FATAL_FAILURE (finishOnQuitPanel ("Dunmere", "2.1.0", 180000));

    EXPECT_FALSE (sentThroughTheSequencer (rig->getLines())) << rigOutput();
    expectSysExRelease (rig->received ("Dunmere"), RigCatalogue::release ("Dunmere", "2.1.0"), 0, 21000);
}

TEST_P (DinCableWindowStop, ACableThatStopsMidFileEndsOnTheErrorScreen)
{
    // The first file is 1502 bytes on the wire: its last 800 never leave.
    juce::StringArray options (behindADinCable);
    options.addArray ({ "--stop-cable-after-bytes", "700" });

    if (GetParam().subscribedElsewhere)
        options.add ("--subscribed-elsewhere");

    ASSERT_NO_FATAL_FAILURE (start ({ "Dunmere" }, options));
    ASSERT_NO_FATAL_FAILURE (pickDetectedInstrument ("Dunmere"));
    ASSERT_NO_FATAL_FAILURE (pickVersionAndConfirm (goodRelease));
    ASSERT_NO_FATAL_FAILURE (clickTo (confirmAndUpdate, "ProgressPanel"));

    // The send fails once the port has let nothing leave for the stall
    // time-out; a loaded machine may add seconds, never minutes.
    ASSERT_TRUE (rig->waitForScreen ("ErrorPanel", 60000, shownFrom)) << rigOutput();
    screen = "ErrorPanel";
    EXPECT_TRUE (waitForLabel ("title", "Timed out connecting\nto the instrument.")) << rigOutput();
    EXPECT_TRUE (waitForLabel ("instrument field", "Dunmere")) << rigOutput();
    EXPECT_FALSE (rig->waitForScreen ("QuitPanel", 0)) << "an update that never arrived was reported done";
    EXPECT_EQ (sentThroughTheSequencer (rig->getLines()), GetParam().subscribedElsewhere) << rigOutput();

    // The screen shows the time-out as soon as the sender gives up; the
    // update has ended once the handler says so. A close before that would
    // be a quit during the update, which the failure keeps from happening.
    EXPECT_TRUE (rig->waitForLine ([] (const juce::String& l) { return l == "ERROR: sending sysEx timed out"; },
                                   screenTimeoutMs).isNotEmpty()) << rigOutput();
    display.requestClose (window);
    EXPECT_EQ (rig->waitForExit (60000), 0) << rigOutput();

    // Nothing whole arrived: the first file was cut where the cable
    // stopped, and the second was never sent.
    const auto got = rig->received ("Dunmere");
    ASSERT_TRUE (got.present);
    EXPECT_TRUE (got.transfers.empty());
}

INSTANTIATE_TEST_SUITE_P (Routes, DinCableWindowStop, ::testing::Values (
    RouteCase { "RawDevice", false },
    RouteCase { "Sequencer", true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
