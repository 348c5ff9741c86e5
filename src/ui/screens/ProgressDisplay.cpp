#include "ui/screens/ProgressDisplay.h"

#include <locale>
#include <sstream>

ProgressDisplay ProgressDisplay::from (const UpdateProgress& p)
{
    ProgressDisplay d;

    if (! p.busy || p.instrument.isEmpty())
        return d;

    d.statusShown = true;

    const bool failed = p.message.isNotEmpty();

    if (failed)
    {
        d.fraction = 0.0f;
        d.next = Next::errorScreen;
    }

    if (p.stage == downloadStage)
    {
        d.fraction = fractionOf (p.downloadDone, p.downloadTotal);
        d.statusText = "Downloading: " + percentOf (*d.fraction) + "%";
    }
    else if (p.stage == sleepStage)
    {
        d.fraction = fractionOf (p.handlerDone, p.handlerTotal);
        d.statusText = "Waiting for " + p.instrument + " to reboot";
    }
    else if (p.stage == installStage)
    {
        d.fraction = fractionOf (p.sendDone, p.sendTotal);
        d.statusText = "Installing: " + percentOf (*d.fraction) + "%";
    }
    else if (p.stage == doneStage && ! failed)
    {
        // A report that says both "done" and an error text is a failed
        // update: it must not be shown as a successful one.
        d.fraction = 1.0f;
        d.statusText = juce::String ("Firmware Update Complete.");
        d.hideCancel = true;
        d.next = Next::completionScreen;
    }

    return d;
}

float ProgressDisplay::fractionOf (int32_t done, int32_t total)
{
    return total > 0 ? (float) done / (float) total : 0.0f;
}

juce::String ProgressDisplay::percentOf (float fraction)
{
    const float percent = fraction * 100.0f;

    // juce::String (value, 0) means "as many decimals as it takes", not
    // none, so the fixed notation comes from the standard stream, which
    // rounds to the nearest whole number. The classic locale keeps it free
    // of digit grouping.
    std::ostringstream out;
    out.imbue (std::locale::classic());
    out << std::fixed;
    out.precision (0);
    out << percent;
    return out.str();
}

float ProgressDisplay::fillWidth (float fraction, bool statusShown, float trackWidth)
{
    if (! statusShown)
        return 0.0f;

    return juce::jlimit (0.0f, trackWidth, fraction * trackWidth);
}
