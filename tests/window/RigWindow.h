#pragma once

// The real window of the test rig, driven with clicks at the places where
// the screens put their widgets: a fixture shared by the window tests.

#include "rig/RigCatalogue.h"
#include "window/RigProcess.h"
#include "window/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <iostream>

namespace RigWindow
{
    inline const juce::String title ("Orvik Firmware Updater");

    // The widgets the tests press: a button's text and the centre of the
    // place its screen puts it, in window coordinates.
    struct Point { int x, y; };
    struct Button { const char* text; Point at; };

    constexpr Button startContinue         { "Continue", { 836, 437 } };                  // (752, 414, 169, 46)
    constexpr Button moreConnectionOptions { "More Connection Options", { 748, 437 } };   // (575, 414, 346, 46)
    constexpr Button otherDevicesContinue  { "Continue", { 842, 437 } };                  // (758, 414, 168, 46)
    constexpr Button portsContinue         { "Continue", { 836, 437 } };                  // (752, 414, 169, 46)
    constexpr Button versionContinue       { "Continue", { 837, 437 } };                  // (753, 414, 169, 46)
    constexpr Button confirmAndUpdate      { "Confirm and Update", { 302, 431 } };        // (202, 408, 201, 46)
    constexpr Button progressCancel        { "Cancel", { 824, 423 } };                    // (727, 400, 194, 46)
    constexpr Button quitUpdater           { "Quit Updater", { 230, 437 } };              // (50, 414, 360, 46)
    constexpr Button startOver             { "Start Over", { 820, 437 } };                // (720, 414, 201, 46)

    /** Row k of a list whose top-left is (x, y), 35-pixel rows. */
    inline Point row (int x, int y, int k) { return { x + 40, y + 35 * k + 15 }; }
    inline Point instrumentRow (int k) { return row (60, 60, k); }   // start, instrument and port lists
    inline Point versionRow (int k)    { return row (60, 94, k); }   // version screens

    /** The last text the rig printed for a label, line feeds restored ("" when none). */
    inline juce::String labelIn (const juce::StringArray& lines, const juce::String& screen, const juce::String& label)
    {
        const auto prefix = "label " + screen + "/" + label + " ";

        for (int i = lines.size(); --i >= 0;)
            if (lines[i].startsWith (prefix))
                return lines[i].substring (prefix.length()).replace ("\\n", "\n");

        return {};
    }

    // Generous bounds for what a loaded machine may take: a wait ends as
    // soon as what it waits for is there.
    constexpr int screenTimeoutMs = 30000;

    // The rig's version lists, newest first.
    constexpr int goodRelease = 0;     // "2.1.0"
    constexpr int badRelease = 2;      // "1.9.9-bad": the list names a digest the archive does not have

    inline std::vector<juce::uint8> framed (const juce::MemoryBlock& file)
    {
        std::vector<juce::uint8> bytes { 0xf0 };
        auto* data = static_cast<const juce::uint8*> (file.getData());
        bytes.insert (bytes.end(), data, data + file.getSize());
        bytes.push_back (0xf7);
        return bytes;
    }

    inline std::vector<juce::uint8> bytesOf (const juce::MemoryBlock& block)
    {
        auto* data = static_cast<const juce::uint8*> (block.getData());
        return { data, data + block.getSize() };
    }

    class Fixture : public ::testing::Test
    {
    protected:
        void start (const juce::StringArray& instruments, const juce::StringArray& options = {})
        {
            ASSERT_TRUE (display.isRunning()) << "no X server (is Xvfb installed?)";
            rig = std::make_unique<RigProcess> (instruments, options);
            window = display.waitForWindow (title, 30000);
            ASSERT_NE (window, 0ul) << rigOutput();
            ASSERT_TRUE (rig->waitForScreen ("StartPanel", 10000)) << rigOutput();
            screen = "StartPanel";
            shownFrom = 0;
        }

        void click (Point p)                 { display.click (window, p.x, p.y); }

        juce::String rigOutput()             { return rig->getLines().joinIntoString ("\n"); }

        /** Waits until the screen shows the button enabled, at the place
            the test will click. */
        void waitForButton (const Button& b)
        {
            const auto prefix = "button " + screen + "/" + b.text + " ";
            const auto from = (int) shownFrom;
            juce::String state;

            const auto ready = rig->waitUntil ([&] (const juce::StringArray& lines)
            {
                for (int i = lines.size(); --i >= from;)
                {
                    if (! lines[i].startsWith (prefix))
                        continue;

                    state = lines[i].substring (prefix.length());
                    const auto f = juce::StringArray::fromTokens (state, " ", "");
                    const juce::Rectangle<int> bounds (f[0].getIntValue(), f[1].getIntValue(), f[2].getIntValue(), f[3].getIntValue());
                    return f[4] == "shown" && f[5] == "enabled" && bounds.contains (b.at.x, b.at.y);
                }

                return false;
            }, screenTimeoutMs);

            ASSERT_TRUE (ready) << "\"" << b.text << "\" on " << screen << " never came up enabled at ("
                                << b.at.x << ", " << b.at.y << "); last: " << state << "; the rig printed:\n" << rigOutput();
        }

        /** Clicks and waits until the rig has handled the click; returns the
            rig's line count before it. */
        size_t clickAndWaitForIt (Point p)
        {
            const auto from = rig->getNumLines();
            click (p);

            const auto handled = rig->waitForLine ([] (const juce::String& l) { return l.startsWith ("mouse up "); },
                                                   screenTimeoutMs, from);
            EXPECT_TRUE (handled.isNotEmpty()) << "the click never reached the window; the rig printed:\n" << rigOutput();
            return from;
        }

        /** Presses a button once the screen can take it, and waits for the
            screen it leads to. A click that the rig handled without effect
            (it came as the window was still settling) is repeated: with no
            effect, that is harmless. */
        void clickTo (const Button& b, const juce::String& next)
        {
            for (int attempt = 0; attempt < 5; ++attempt)
            {
                ASSERT_NO_FATAL_FAILURE (waitForButton (b));
                const auto from = clickAndWaitForIt (b.at);

                // Whatever the click changed was printed before its mouse-up line.
                if (rig->waitForScreen (next, 0, from))
                {
                    screen = next;
                    shownFrom = from;
                    return;
                }

                std::cout << "note: a click on \"" << b.text << "\" took no effect ("
                          << rig->lastWithPrefix ("mouse up ") << "); again" << std::endl;
                waitOutDoubleClick();
            }

            FAIL() << "\"" << b.text << "\" never led to " << next << "; the rig printed:\n" << rigOutput();
        }

        /** A click right after one that took no effect would count as its
            second half, a double click (within juce::MouseEvent's default
            time-out of 400 ms, which the app leaves as it is). */
        static void waitOutDoubleClick()
        {
            juce::Thread::sleep (400 + 100);
        }

        /** Presses a key (an xdotool key name: Tab, shift+Tab, Return,
            space, Escape, Down, End...) in the window. */
        void key (const juce::String& name) { display.pressKey (window, name); }

        /** Waits until the rig reports the keyboard focus on that control
            of the current screen (a button's text or a component name). */
        bool waitForFocus (const juce::String& control)
        {
            const auto line = "focus " + screen + "/" + control;
            return rig->waitUntil ([&] (const juce::StringArray& lines) { return lastIn (lines, "focus ") == line; },
                                   screenTimeoutMs);
        }

        /** The last line that begins with the prefix ("" when none). */
        static juce::String lastIn (const juce::StringArray& lines, const juce::String& prefix)
        {
            for (int i = lines.size(); --i >= 0;)
                if (lines[i].startsWith (prefix))
                    return lines[i];

            return {};
        }

        /** Presses a key once the focus is on the control, and waits for the
            screen it leads to. */
        void keyTo (const juce::String& control, const juce::String& keyName, const juce::String& next)
        {
            ASSERT_TRUE (waitForFocus (control)) << "the focus never reached " << screen << "/" << control
                                                 << "; the rig printed:\n" << rigOutput();
            const auto from = rig->getNumLines();
            key (keyName);
            ASSERT_TRUE (rig->waitForScreen (next, screenTimeoutMs, from))
                << keyName << " on " << screen << "/" << control << " never led to " << next << "; the rig printed:\n" << rigOutput();
            screen = next;
            shownFrom = from;
        }

        /** Moves a list of the current screen (which has the focus) with a
            key until the rig reports that row selected. */
        void keyToRow (const juce::String& listName, const juce::String& keyName, int row)
        {
            const auto prefix = "list " + screen + "/" + listName + " ";
            ASSERT_TRUE (waitForFocus (listName)) << "the focus never reached " << prefix << "; the rig printed:\n" << rigOutput();
            key (keyName);
            ASSERT_TRUE (rig->waitUntil ([&] (const juce::StringArray& lines)
                                         { return lastIn (lines, prefix).endsWith (" selected " + juce::String (row)); },
                                         screenTimeoutMs))
                << keyName << " never selected row " << row << " of " << prefix << "; the rig printed:\n" << rigOutput();
        }

        /** Waits until the label of the current screen shows the text. */
        bool waitForLabel (const juce::String& label, const juce::String& text)
        {
            return rig->waitUntil ([&] (const juce::StringArray& lines) { return labelIn (lines, screen, label) == text; },
                                   screenTimeoutMs);
        }

        /** Selects row k of a list on the current screen. Lists fill in the
            background (the start screen's after the first scan, the version
            lists after their download): wait for the row to be there, then
            click until the rig reports it selected. */
        void chooseRow (const juce::String& listName, Point p, int k)
        {
            const auto prefix = "list " + screen + "/" + listName + " ";
            const auto rowsOf = [] (const juce::String& l) { return l.fromFirstOccurrenceOf ("rows ", false, false).getIntValue(); };
            const auto selected = " selected " + juce::String (k);

            const auto filled = rig->waitForLine ([&] (const juce::String& l) { return l.startsWith (prefix) && rowsOf (l) > k; },
                                                  screenTimeoutMs, shownFrom);
            ASSERT_TRUE (filled.isNotEmpty()) << "no row " << k << " in " << prefix << "; the rig printed:\n" << rigOutput();

            for (int attempt = 0; attempt < 5; ++attempt)
            {
                clickAndWaitForIt (p);

                if (rig->lastWithPrefix (prefix).endsWith (selected))
                    return;

                std::cout << "note: a click on row " << k << " took no effect ("
                          << rig->lastWithPrefix ("mouse up ") << "); again" << std::endl;
                waitOutDoubleClick();
            }

            FAIL() << "row " << k << " of " << prefix << "was never selected; the rig printed:\n" << rigOutput();
        }

        void pickDetectedInstrument (const juce::String& model)
        {
            ASSERT_NO_FATAL_FAILURE (chooseRow ("deviceSelect", instrumentRow (0), 0));
            ASSERT_NO_FATAL_FAILURE (clickTo (startContinue, model));
        }

        void pickVersionAndConfirm (int versionIndex)
        {
            ASSERT_NO_FATAL_FAILURE (chooseRow ("firmwareListBox", versionRow (versionIndex), versionIndex));
            ASSERT_NO_FATAL_FAILURE (clickTo (versionContinue, "ConfirmPanel"));
        }

        /** Starts the update of a detected Dunmere to the good release and
            waits until its transfer is under way. */
        void updateDetectedDunmereUntilInstalling()
        {
            ASSERT_NO_FATAL_FAILURE (start ({ "Dunmere" }));
            ASSERT_NO_FATAL_FAILURE (pickDetectedInstrument ("Dunmere"));
            ASSERT_NO_FATAL_FAILURE (pickVersionAndConfirm (goodRelease));
            ASSERT_NO_FATAL_FAILURE (clickTo (confirmAndUpdate, "ProgressPanel"));

            ASSERT_TRUE (rig->waitForLine ([] (const juce::String& l) { return l.startsWith ("label ProgressPanel/progress Installing: "); },
                                           30000).isNotEmpty());
        }

        /** Whether the progress screen's status line ever began so. */
        bool sawStatus (const juce::String& prefix)
        {
            for (auto& line : rig->getLines())
                if (line.startsWith ("label ProgressPanel/progress " + prefix))
                    return true;

            return false;
        }

        /** The update ends on the completion screen; quit from there. */
        void finishOnQuitPanel (const juce::String& model, const juce::String& version, int timeoutMs, size_t from = 0)
        {
            ASSERT_TRUE (rig->waitForScreen ("QuitPanel", timeoutMs, from)) << rigOutput();
            screen = "QuitPanel";
            shownFrom = from;

            const auto text = "Your " + model + " has been successfully updated to " + model + " v" + version
                            + "\n\nIf you want to update another instrument, please quit and restart the updater.";
            EXPECT_TRUE (waitForLabel ("text", text)) << rig->getLabel ("QuitPanel", "text");
            quitFromQuitPanel();
        }

        /** "Quit Updater" once the screen can take it; the rig must then
            end, with exit code 0. Quitting twice is harmless, so a click
            that took no effect is repeated. */
        void quitFromQuitPanel()
        {
            for (int attempt = 0; attempt < 5 && rig->isRunning(); ++attempt)
            {
                ASSERT_NO_FATAL_FAILURE (waitForButton (quitUpdater));
                clickAndWaitForIt (quitUpdater.at);

                if (rig->waitUntil ([] (const juce::StringArray& lines) { return lines.contains ("rig: recorded"); }, 10000))
                    break;
            }

            EXPECT_EQ (rig->waitForExit (60000), 0) << rigOutput();
        }

        void expectSysExRelease (const RigRecording::Received& got, const RigCatalogue::Release& release,
                                 size_t firstTransfer, int minimumRestartMs)
        {
            ASSERT_TRUE (got.present);
            ASSERT_EQ (got.transfers.size(), firstTransfer + (size_t) release.files.size());

            for (size_t k = 0; k < (size_t) release.files.size(); ++k)
            {
                const auto& t = got.transfers[firstTransfer + k];
                EXPECT_EQ (t.kind, "sysEx");
                EXPECT_TRUE (bytesOf (t.bytes) == framed (release.contents[k]))
                    << "file " << release.files[(int) k] << " arrived altered";

                if (k > 0)
                {
                    EXPECT_GE (t.firstMs - got.transfers[firstTransfer + k - 1].lastMs, minimumRestartMs)
                        << "no restart wait before " << release.files[(int) k];
                }
            }
        }

        XvfbDisplay display;
        std::unique_ptr<RigProcess> rig;
        unsigned long window = 0;
        juce::String screen;       // the screen last seen shown
        size_t shownFrom = 0;      // the rig's line count when it was asked for
    };
}

