/*
 * Pins down how ProgressDisplay turns an UpdateProgress report into what the progress screen
 * shows: whether the status line is visible, its text and bar fraction, whether Cancel hides, and
 * which screen comes next. percentOf rounds a fraction to a whole percent, from reads only the
 * counters of the named stage, and fillWidth clamps the bar fill to the track. Reports are built
 * by report(), which marks a busy Solvane update with a given stage and message, and each test
 * then overrides the fields it varies.
 */
#include "ui/screens/ProgressDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace
{
    using Next = ProgressDisplay::Next;

    // Builds a busy report for the Solvane instrument; its counters keep their defaults, so each
    // test sets those it needs.
    UpdateProgress report (const char* stage, const char* message = "")
    {
        UpdateProgress p;
        p.instrument = "Solvane";
        p.busy = true;
        p.stage = stage;
        p.message = message;
        return p;
    }

    struct PercentCase { float fraction; const char* text; };

    // Names each parameterised case by its fraction in the test output.
    void PrintTo (const PercentCase& c, std::ostream* os) { *os << c.fraction; }

    class Percent : public ::testing::TestWithParam<PercentCase> {};

    TEST_P (Percent, IsTheNearestWholeNumber)
    {
        EXPECT_EQ (ProgressDisplay::percentOf (GetParam().fraction), GetParam().text);
    }

    // Rounding is to the nearest whole number: 0.996 is 99.6 and reads "100", 0.994 reads "99",
    // 0.456 reads "46". Fractions above one are not clamped, so 12345 reads "1234500".
    INSTANTIATE_TEST_SUITE_P (Fractions, Percent,
                              ::testing::Values (PercentCase { 0.0f, "0" },
                                                 PercentCase { 0.5f, "50" },
                                                 PercentCase { 0.996f, "100" },
                                                 PercentCase { 0.994f, "99" },
                                                 PercentCase { 0.004f, "0" },
                                                 PercentCase { 0.456f, "46" },
                                                 PercentCase { 1.0f, "100" },
                                                 PercentCase { 1.5f, "150" },
                                                 PercentCase { 12345.0f, "1234500" }));

    struct StageCase
    {
        const char* stage;
        int32_t done, total;
        const char* text;      // nullptr: the status line keeps its text
        float fraction;
    };

    // An empty stage prints as "no stage" so that case still has a readable name.
    void PrintTo (const StageCase& c, std::ostream* os)
    {
        *os << (*c.stage != 0 ? c.stage : "no stage") << ' ' << c.done << " of " << c.total;
    }

    class StageText : public ::testing::TestWithParam<StageCase> {};

    TEST_P (StageText, FollowsTheStagesCounters)
    {
        const auto& c = GetParam();
        auto p = report (c.stage);
        p.downloadDone = p.handlerDone = p.sendDone = 1000;   // the other stages' counters must not leak in
        p.downloadTotal = p.handlerTotal = p.sendTotal = 1;

        // Only the counters of the stage under test get the case's values: download uses
        // downloadDone and downloadTotal, sleep uses the handler pair, install uses the send pair.
        if (juce::String (c.stage) == ProgressDisplay::downloadStage) { p.downloadDone = c.done; p.downloadTotal = c.total; }
        if (juce::String (c.stage) == ProgressDisplay::sleepStage)    { p.handlerDone = c.done;  p.handlerTotal = c.total; }
        if (juce::String (c.stage) == ProgressDisplay::installStage)  { p.sendDone = c.done;     p.sendTotal = c.total; }

        const auto d = ProgressDisplay::from (p);
        EXPECT_TRUE (d.statusShown);
        EXPECT_EQ (d.next, Next::stay);
        EXPECT_FALSE (d.hideCancel);

        // An unknown stage leaves both text and fraction unset, so the screen keeps whatever it
        // showed before.
        if (c.text == nullptr)
        {
            EXPECT_FALSE (d.statusText.has_value());
            EXPECT_FALSE (d.fraction.has_value());
            return;
        }

        ASSERT_TRUE (d.statusText.has_value());
        EXPECT_EQ (*d.statusText, c.text);
        ASSERT_TRUE (d.fraction.has_value());
        EXPECT_FLOAT_EQ (*d.fraction, c.fraction);
        EXPECT_TRUE (std::isfinite (*d.fraction));
    }

    // A zero or negative total gives 0% and a zero fraction instead of dividing by it, while 3 of
    // 2 gives 150% and 1.5. Sleep shows fixed text but still a fraction, 1 of 4 giving 0.25. Stage
    // names match exactly, so "Download" and "downloading" are unknown.
    INSTANTIATE_TEST_SUITE_P (Stages, StageText, ::testing::Values (
        StageCase { "download", 0, 1, "Downloading: 0%", 0.0f },
        StageCase { "download", 1, 2, "Downloading: 50%", 0.5f },
        StageCase { "download", 996, 1000, "Downloading: 100%", 0.996f },
        StageCase { "download", 3, 2, "Downloading: 150%", 1.5f },
        StageCase { "download", 0, 0, "Downloading: 0%", 0.0f },
        StageCase { "download", 5, 0, "Downloading: 0%", 0.0f },
        StageCase { "download", 5, -3, "Downloading: 0%", 0.0f },
        StageCase { "sleep", 1, 4, "Waiting for Solvane to reboot", 0.25f },
        StageCase { "sleep", 1, 0, "Waiting for Solvane to reboot", 0.0f },
        StageCase { "install", 1, 3, "Installing: 33%", 1.0f / 3.0f },
        StageCase { "install", 7, 0, "Installing: 0%", 0.0f },
        StageCase { "install", 7, -1, "Installing: 0%", 0.0f },
        StageCase { "", 1, 2, nullptr, 0.0f },
        StageCase { "Download", 1, 2, nullptr, 0.0f },
        StageCase { "downloading", 1, 2, nullptr, 0.0f }));

    TEST (ProgressDisplay, WaitingUsesTheInstrumentNameAsChosen)
    {
        // The name in the waiting text comes from the report's instrument field.
        auto p = report ("sleep");
        p.instrument = "Kestrin-8";
        EXPECT_EQ (*ProgressDisplay::from (p).statusText, "Waiting for Kestrin-8 to reboot");
    }

    TEST (ProgressDisplay, NotBusyOrNoInstrumentHidesTheStatusAndChangesNothingElse)
    {
        // A report that is not busy, and one with no instrument even when it has a message and the
        // done stage, both hide the status and leave every other output unchanged.
        auto idle = report ("download");
        idle.busy = false;

        auto noInstrument = report ("done", "Lost connection with\nthe instrument.");
        noInstrument.instrument = {};

        for (auto& p : { idle, noInstrument })
        {
            const auto d = ProgressDisplay::from (p);
            EXPECT_FALSE (d.statusShown);
            EXPECT_FALSE (d.statusText.has_value());
            EXPECT_FALSE (d.fraction.has_value());
            EXPECT_FALSE (d.hideCancel);
            EXPECT_EQ (d.next, Next::stay);
        }
    }

    TEST (ProgressDisplay, DoneFillsTheBarHidesCancelAndCompletes)
    {
        // Done with no message forces a full bar, hides Cancel and moves to the completion screen.
        const auto d = ProgressDisplay::from (report ("done"));
        EXPECT_TRUE (d.statusShown);
        EXPECT_EQ (*d.statusText, "Firmware Update Complete.");
        EXPECT_EQ (*d.fraction, 1.0f);
        EXPECT_TRUE (d.hideCancel);
        EXPECT_EQ (d.next, Next::completionScreen);
    }

    TEST (ProgressDisplay, AMessageGoesToTheErrorScreenAndStillWritesTheStageText)
    {
        struct Case { const char* stage; const char* text; float fraction; };
        const Case cases[] = {
            { "download", "Downloading: 50%", 0.5f },
            { "sleep", "Waiting for Solvane to reboot", 0.5f },
            { "install", "Installing: 50%", 0.5f },
        };

        for (auto& c : cases)
        {
            // A non-empty message sends the screen to the error screen, yet the stage text and
            // fraction are still written; with every counter at 1 of 2, each stage reads 50%.
            auto p = report (c.stage, "There was a problem\ndownloading the update.");
            p.downloadDone = p.handlerDone = p.sendDone = 1;
            p.downloadTotal = p.handlerTotal = p.sendTotal = 2;

            const auto d = ProgressDisplay::from (p);
            EXPECT_EQ (d.next, Next::errorScreen) << c.stage;
            EXPECT_EQ (*d.statusText, c.text);
            EXPECT_EQ (*d.fraction, c.fraction);
            EXPECT_FALSE (d.hideCancel);
        }

        // With no stage the text stays unset, but the fraction is still reset to zero.
        const auto noStage = ProgressDisplay::from (report ("", "Lost connection with\nthe instrument."));
        EXPECT_EQ (noStage.next, Next::errorScreen);
        EXPECT_FALSE (noStage.statusText.has_value());
        EXPECT_EQ (*noStage.fraction, 0.0f);
    }

    TEST (ProgressDisplay, AMessageWithDoneIsAFailureNotACompletion)
    {
        // The message wins over done: no completion text, Cancel stays, and the fraction drops to
        // zero.
        const auto d = ProgressDisplay::from (report ("done", "Timed out connecting\nto the instrument."));
        EXPECT_EQ (d.next, Next::errorScreen);
        EXPECT_FALSE (d.hideCancel);
        EXPECT_FALSE (d.statusText.has_value());
        EXPECT_EQ (*d.fraction, 0.0f);
    }

    TEST (ProgressDisplay, FillStaysWithinTheTrackAndIsEmptyWhileTheStatusIsHidden)
    {
        struct Case { float fraction; bool shown; float width; };
        // With a track 872 wide, half gives 436; fractions above one clamp at 872 and negative
        // ones at 0, and a hidden status gives 0 whatever the fraction.
        const Case cases[] = {
            { 0.0f, true, 0.0f },
            { 0.5f, true, 436.0f },
            { 1.0f, true, 872.0f },
            { 1.5f, true, 872.0f },
            { 1.0e9f, true, 872.0f },
            { -0.5f, true, 0.0f },
            { 0.5f, false, 0.0f },
            { 2.0f, false, 0.0f },
        };

        for (auto& c : cases)
            EXPECT_EQ (ProgressDisplay::fillWidth (c.fraction, c.shown, 872.0f), c.width) << c.fraction << " " << c.shown;
    }
}
