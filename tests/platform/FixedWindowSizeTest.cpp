// The window manager keeps being told the window's one size, whatever JUCE
// writes for the window later: on a change of bounds by code, and on a new
// native window when the window's style changes. Other windows keep JUCE's
// own hints. Read back on JUCE's own connection, so that everything JUCE
// has buffered has reached the server first.

// Before Xlib's headers, whose macros (None, Bool, ...) it would trip over.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <functional>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "platform/FixedWindowSize.h"
#include "support/ReadyDisplay.h"

namespace
{
    constexpr int width = 971, height = 600;

    struct Hints
    {
        bool hasMin = false, hasMax = false;
        juce::Point<int> min, max;
    };

    Hints readHints (juce::Component& window)
    {
        auto* x11 = juce::X11Symbols::getInstance();
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        const juce::XWindowSystemUtilities::ScopedXLock xLock;
        x11->xSync (display, False);

        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        Hints hints;

        // WM_SIZE_HINTS: flags, x, y, width, height, min w/h, max w/h, ... as 32-bit items (longs here).
        if (x11->xGetWindowProperty (display, (::Window) window.getPeer()->getNativeHandle(), XA_WM_NORMAL_HINTS,
                                     0, 18, False, XA_WM_SIZE_HINTS, &type, &format, &count, &remaining, &data) == Success
            && data != nullptr && format == 32 && count >= 9)
        {
            const auto* items = reinterpret_cast<const long*> (data);
            hints.hasMin = (items[0] & PMinSize) != 0;
            hints.hasMax = (items[0] & PMaxSize) != 0;
            hints.min = { (int) items[5], (int) items[6] };
            hints.max = { (int) items[7], (int) items[8] };
        }

        if (data != nullptr)
            x11->xFree (data);

        return hints;
    }

    /** A window as the app makes it: native title bar, not resizable. */
    struct FixedTestWindow : juce::DocumentWindow
    {
        FixedTestWindow() : juce::DocumentWindow ("fixed", juce::Colours::black, juce::DocumentWindow::allButtons, false)
        {
            setUsingNativeTitleBar (true);
            setResizable (false, false);
            centreWithSize (width, height);
        }

        void closeButtonPressed() override {}
    };


    constexpr const char* notReady = "no X display, or JUCE connected to it before it was made ready (run this test alone)";
}

TEST (FixedWindowSize, TheLimitsOutlastEverythingJuceWritesLater)
{
    const ReadyDisplay display;

    if (! display.isReady())
        GTEST_SKIP() << notReady;

    const std::vector<std::pair<const char*, std::function<void (FixedTestWindow&)>>> steps {
        { "on the desktop",                 [] (FixedTestWindow& w) { w.addToDesktop(); w.setVisible (true); } },
        { "moved by code",                  [] (FixedTestWindow& w) { w.setTopLeftPosition (30, 40); } },
        { "resized by code",                [] (FixedTestWindow& w) { w.setSize (1000, 700); } },
        { "a new native window (style)",    [] (FixedTestWindow& w) { w.setResizable (true, false); w.setResizable (false, false); } },
        { "moved by code on the new one",   [] (FixedTestWindow& w) { w.setTopLeftPosition (50, 60); } },
    };

    FixedTestWindow window;
    FixedWindowSize fixed (window, width, height);

    for (auto& [what, step] : steps)
    {
        step (window);
        const auto hints = readHints (window);
        EXPECT_TRUE (hints.hasMin && hints.hasMax) << what;
        EXPECT_EQ (hints.min, juce::Point<int> (width, height)) << what;
        EXPECT_EQ (hints.max, juce::Point<int> (width, height)) << what;
    }
}

TEST (FixedWindowSize, OtherWindowsAndLaterOnesKeepJucesHints)
{
    const ReadyDisplay display;

    if (! display.isReady())
        GTEST_SKIP() << notReady;

    FixedTestWindow fixedWindow, other;
    fixedWindow.addToDesktop();
    other.addToDesktop();

    {
        FixedWindowSize fixed (fixedWindow, width, height);
        other.setTopLeftPosition (20, 20);
        EXPECT_FALSE (readHints (other).hasMin) << "another window got the limits";
        EXPECT_TRUE (readHints (fixedWindow).hasMin);
    }

    // Once it is gone, JUCE's next write is JUCE's alone.
    fixedWindow.setTopLeftPosition (20, 20);
    EXPECT_FALSE (readHints (fixedWindow).hasMin);
}
