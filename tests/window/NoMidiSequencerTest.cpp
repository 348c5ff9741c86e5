// On a machine without a MIDI sequencer (no /dev/snd/seq, as on this one),
// the rig says so once, however many port scans run, and ALSA's library
// prints nothing of its own.

#include "window/RigProcess.h"
#include "window/XvfbDisplay.h"

#include <gtest/gtest.h>

TEST (NoMidiSequencer, SaidOnceOverManyScans)
{
    if (juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "this machine has a MIDI sequencer";

    XvfbDisplay display;
    ASSERT_TRUE (display.isRunning()) << "no X server (is Xvfb installed?)";
    RigProcess rig ({ "Dunmere" });
    const auto window = display.waitForWindow ("Orvik Firmware Updater", 30000);
    ASSERT_NE (window, 0ul) << rig.getLines().joinIntoString ("\n");

    // The first scan has run once the list is filled; the ports are scanned
    // once a second: a few seconds more make several scans.
    ASSERT_TRUE (rig.waitForLine ([] (const juce::String& l) { return l.startsWith ("list StartPanel/deviceSelect rows 1"); },
                                  30000).isNotEmpty());
    juce::Thread::sleep (4000);
    display.requestClose (window);
    ASSERT_EQ (rig.waitForExit (30000), 0) << rig.getLines().joinIntoString ("\n");

    int notices = 0, libraryLines = 0;

    for (auto& line : rig.getLines())
    {
        notices += line == "WARNING: this system offers no MIDI sequencer (/dev/snd/seq is missing), "
                           "so no MIDI port of the system can be used" ? 1 : 0;
        libraryLines += line.startsWith ("ALSA lib") ? 1 : 0;
    }

    EXPECT_EQ (notices, 1) << rig.getLines().joinIntoString ("\n");
    EXPECT_EQ (libraryLines, 0) << rig.getLines().joinIntoString ("\n");
}
