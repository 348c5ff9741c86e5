#include "platform/DesktopAvailability.h"

#include <cstdlib>

juce::String DesktopAvailability::findProblem()
{
   #if JUCE_LINUX || JUCE_BSD
    const auto* display = std::getenv ("DISPLAY");
    const juce::String whatToDo ("start the updater from a desktop session, or set DISPLAY to a running X server");

    // Without DISPLAY, JUCE would try ":0.0". A program started outside a
    // graphical session should not guess a screen, which may be another
    // user's or not there at all: like other X programs, ask to be told.
    if (display == nullptr)
        return "ERROR: cannot open a window: DISPLAY is not set; " + whatToDo + " (for example DISPLAY=:0)";

    if (*display == 0)
        return "ERROR: cannot open a window: DISPLAY is empty; " + whatToDo + " (for example DISPLAY=:0)";
   #endif

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        return {};

   #if JUCE_LINUX || JUCE_BSD
    return "ERROR: cannot open a window: the X server at DISPLAY=" + juce::String (display)
         + " cannot be reached (none is running there, or it refuses this program); " + whatToDo;
   #else
    return "ERROR: cannot open a window: the system reports no display";
   #endif
}
