/*
 * Writes the confirmation, progress, completion and error screens to PNG files for a person to
 * look at, and skips unless ORVIK_SCREENSHOT_DIR is set. One fake Engine and one FirmwareManager
 * are shared by every screen, so each picture shows whatever records the earlier steps left
 * behind. The progress screen is given a new record and then update(), in that order, before each
 * picture, so it draws the new stage. The error pictures call idle() first so that only the record
 * set for that picture stands.
 */
#include "ScreenTestSupport.h"

#include "ui/UpdaterLookAndFeel.h"
#include "ui/screens/ConfirmViewComponent.h"
#include "ui/screens/ErrorViewComponent.h"
#include "ui/screens/ProgressViewComponent.h"
#include "ui/screens/QuitViewComponent.h"

#include <gtest/gtest.h>

using namespace ScreenTest;

// A tool rather than a check: with ORVIK_SCREENSHOT_DIR set, writes the
// confirmation, progress (one picture per stage), completion and error
// screens as PNG files into that folder, for a person to look at.
TEST (Screenshots, EndOfWizardScreens)
{
    const auto dir = juce::SystemStats::getEnvironmentVariable ("ORVIK_SCREENSHOT_DIR", {});

    if (dir.isEmpty())
        GTEST_SKIP() << "set ORVIK_SCREENSHOT_DIR to write the pictures";

    const juce::File folder (dir);
    ASSERT_TRUE (folder.createDirectory());

    UpdaterLookAndFeel lookAndFeel;
    Catalogue catalogue;
    FirmwareManager manager;
    Engine engine { manager };
    Navigation navigation;

    const auto write = [&] (juce::Component& screen, const juce::String& name)
    {
        // A FileOutputStream on an existing file writes at its end; moving to 0 and truncating
        // makes a second run replace the picture instead of appending to it.
        juce::FileOutputStream out (folder.getChildFile (name + ".png"));
        out.setPosition (0);
        out.truncate();
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (snapshot (screen), out));
    };

    ConfirmViewComponent confirm (&manager);
    confirm.prepareToShow();
    write (confirm, "ConfirmPanel");

    ProgressViewComponent progress (&manager);
    progress.viewController = &navigation;
    // With no port selected, prepareToShow starts nothing; noMidiDevice is then cleared so the
    // progress pictures are not drawn in the no-port state.
    manager.pimpl->selectedMidiDevice = {};
    progress.prepareToShow();   // no port: starts nothing
    manager.pimpl->noMidiDevice = false;
    write (progress, "ProgressPanel-0-idle");

    // 123 of 1000 bytes downloaded, with no error.
    engine.download (123, 1000);
    progress.update();
    write (progress, "ProgressPanel-1-download");

    engine.send ({ true, 61, 100, 0 });
    progress.update();
    write (progress, "ProgressPanel-2-install");

    engine.handlerStage ({ true, 2, 1, 3, 0 });
    progress.update();
    write (progress, "ProgressPanel-3-sleep");

    engine.handlerStage ({ true, 3, 0, 1, 0 });
    progress.update();
    write (progress, "ProgressPanel-4-done");

    QuitViewComponent quit (&manager);
    quit.prepareToShow();
    write (quit, "QuitPanel");

    ErrorViewComponent error (&manager);
    write (error, "ErrorPanel-0-default");

    // A download that failed with FirmwareRepo::errorDigest while a port is selected.
    manager.pimpl->selectedMidiDevice = "Orvik Solvane";
    engine.idle();
    engine.download (0, 1, FirmwareRepo::errorDigest);
    error.prepareToShow();
    write (error, "ErrorPanel-1-download");

    // No port and noMidiDevice set, with every record idle: the error the screen shows when no
    // port was found.
    manager.pimpl->selectedMidiDevice = {};
    manager.pimpl->noMidiDevice = true;
    engine.idle();
    error.prepareToShow();
    write (error, "ErrorPanel-2-no-port");
}
