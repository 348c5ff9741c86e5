#pragma once

#include "engine/UpdateProgress.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

/** What the progress screen makes of one progress report: whether its status
    line shows and with which text, how much of the bar to fill, whether
    Cancel goes, and which screen comes next. Kept apart from the screen so
    that these rules hold, and can be checked, without a running update. */
struct ProgressDisplay
{
    /** The stage keywords of a progress report. */
    static constexpr const char* downloadStage = "download";
    static constexpr const char* sleepStage    = "sleep";
    static constexpr const char* installStage  = "install";
    static constexpr const char* doneStage     = "done";

    enum class Next
    {
        stay,            //< the screen keeps following the update
        errorScreen,     //< the update failed: show its message
        completionScreen //< the update has finished without a fault
    };

    /** False: the update is not under way; hide the status line and change nothing else. */
    bool statusShown = false;

    /** The status line's new text; none when it keeps its last one. */
    std::optional<juce::String> statusText;

    /** The bar's new fraction; none when it keeps its last one. */
    std::optional<float> fraction;

    bool hideCancel = false;
    Next next = Next::stay;

    static ProgressDisplay from (const UpdateProgress&);

    /** done / total, or 0 when the total is zero or negative (the quotient
        would be no fraction: infinite, or NaN for 0 / 0). */
    static float fractionOf (int32_t done, int32_t total);

    /** The fraction as a whole percent, rounded to the nearest, without the "%". */
    static juce::String percentOf (float fraction);

    /** The width of the bar's fill: the fraction of the track, never outside
        it, and nothing while the status line is hidden. */
    static float fillWidth (float fraction, bool statusShown, float trackWidth);
};
