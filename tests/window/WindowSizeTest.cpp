// The window keeps its one size: the window manager is told that its minimum
// and maximum are both 971 x 600, and stays told; and should the window be
// made larger from outside anyway, every screen keeps its layout, in the
// middle, and its widgets answer where that layout puts them.

#include "window/RigProcess.h"
#include "window/XvfbDisplay.h"

#include <gtest/gtest.h>

namespace
{
    const juce::String title ("Orvik Firmware Updater");
    constexpr int width = 971, height = 600;

    // The start screen's widgets, in the screen's own coordinates.
    constexpr juce::Point<int> firstInstrument { 100, 75 };
    constexpr juce::Point<int> startContinue { 836, 437 };   // (752, 414, 169, 46)

    bool run (const juce::StringArray& args)
    {
        juce::ChildProcess p;
        return p.start (args, 0) && p.waitForProcessToFinish (10000) && p.getExitCode() == 0;
    }

    /** The share of the pixels of `expected` that `actual` has alike at `offset`. */
    double sameShare (const juce::Image& expected, const juce::Image& actual, juce::Point<int> offset)
    {
        const juce::Image::BitmapData a (expected, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (actual, juce::Image::BitmapData::readOnly);
        int same = 0;

        for (int y = 0; y < expected.getHeight(); ++y)
            for (int x = 0; x < expected.getWidth(); ++x)
                if (a.getPixelColour (x, y).getARGB() == b.getPixelColour (x + offset.x, y + offset.y).getARGB())
                    ++same;

        return same / (double) (expected.getWidth() * expected.getHeight());
    }

    class WindowSize : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (display.isRunning()) << "no X server (is Xvfb installed?)";
            rig = std::make_unique<RigProcess> (juce::StringArray { "Dunmere" });
            window = display.waitForWindow (title, 30000);
            ASSERT_NE (window, 0ul) << rig->getLines().joinIntoString ("\n");

            // Once the first scan has listed the Dunmere, the start screen is still.
            ASSERT_TRUE (rig->waitForLine ([] (const juce::String& l) { return l.startsWith ("list StartPanel/deviceSelect rows 1"); },
                                           30000).isNotEmpty())
                << rig->getLines().joinIntoString ("\n");
        }

        void TearDown() override
        {
            if (rig != nullptr && rig->isRunning())
            {
                display.requestClose (window);
                EXPECT_EQ (rig->waitForExit (30000), 0);
            }
        }

        void expectFixedHints (const char* when)
        {
            const auto hints = display.getSizeHints (window);
            EXPECT_TRUE (hints.hasMin) << when;
            EXPECT_TRUE (hints.hasMax) << when;
            EXPECT_EQ (juce::Point<int> (hints.minW, hints.minH), juce::Point<int> (width, height)) << when;
            EXPECT_EQ (juce::Point<int> (hints.maxW, hints.maxH), juce::Point<int> (width, height)) << when;
        }

        void click (juce::Point<int> p) const
        {
            display.click (window, p.x, p.y);
        }

        XvfbDisplay display;
        std::unique_ptr<RigProcess> rig;
        unsigned long window = 0;
    };
}

TEST_F (WindowSize, TheWindowManagerIsToldOneSizeAndStaysTold)
{
    EXPECT_EQ (display.getGeometry (window).getWidth(), width);
    EXPECT_EQ (display.getGeometry (window).getHeight(), height);
    expectFixedHints ("once shown");

    // JUCE writes the window's hints again whenever it sets its bounds, also
    // when it paints anew after three idle seconds.
    juce::Thread::sleep (3500);
    click ({ 480, 560 });   // a spot with nothing on it: a repaint, nothing more
    juce::Thread::sleep (500);
    expectFixedHints ("after a pause and a repaint");

    ASSERT_TRUE (run ({ "xdotool", "windowmove", juce::String ((juce::int64) window), "40", "30" }));
    juce::Thread::sleep (500);
    expectFixedHints ("after a move from outside");
}

// A window of one size offers no maximise button and allows neither
// maximising nor fullscreen; it can be minimised and closed.
TEST_F (WindowSize, OffersNoWayToMaximiseOrFillTheScreen)
{
    enum { funcResize = 2, funcMinimise = 8, funcMaximise = 16, funcClose = 32 };
    enum { decorResizeHandle = 4, decorMinimise = 0x20, decorMaximise = 0x40 };

    const auto motif = display.getMotifHints (window);
    ASSERT_NE (motif.functions, -1) << "no Motif hints";
    EXPECT_EQ (motif.functions & (funcMaximise | funcResize), 0);
    EXPECT_EQ (motif.decorations & (decorMaximise | decorResizeHandle), 0);
    EXPECT_EQ (motif.functions & (funcMinimise | funcClose), funcMinimise | funcClose);
    EXPECT_EQ (motif.decorations & decorMinimise, decorMinimise);

    const auto actions = display.getAllowedActions (window);
    EXPECT_TRUE (actions.contains ("_NET_WM_ACTION_CLOSE")) << actions.joinIntoString (" ");
    EXPECT_TRUE (actions.contains ("_NET_WM_ACTION_MINIMIZE")) << actions.joinIntoString (" ");

    for (auto* refused : { "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                           "_NET_WM_ACTION_RESIZE" })
        EXPECT_FALSE (actions.contains (refused)) << refused;
}

// Asked from outside all the same (a key of the desktop, a tool), the window
// manager makes the window fullscreen: the window goes back to its size,
// where it was.
TEST_F (WindowSize, MadeFullscreenFromOutsideItGoesBackToWhereItWas)
{
    // Away from where it opened, so that "where it was" is not merely centred.
    // The window can only go back to a place the app has heard of: JUCE reads
    // the window's bounds from the server when it handles a move, so a move
    // still queued when the fullscreen resize lands is never seen at all.
    // A click on an empty spot, queued behind the move and reported once
    // handled, shows that the app has seen the move. JUCE may also put a
    // window it has not yet heard has moved back where it knew it (it sets
    // its bounds again when it repaints after a pause): moved again then.
    const juce::Point<int> away (120, 90);

    for (int attempt = 0; attempt < 5; ++attempt)
    {
        if (display.getGeometry (window).getPosition() != away)
        {
            ASSERT_TRUE (run ({ "xdotool", "windowmove", juce::String ((juce::int64) window), juce::String (away.x),
                                juce::String (away.y) }));
            const auto deadline = juce::Time::getMillisecondCounter() + 3000;

            while (display.getGeometry (window).getPosition() != away && juce::Time::getMillisecondCounter() < deadline)
                juce::Thread::sleep (50);
        }

        const auto from = rig->getNumLines();
        click ({ 480, 560 });
        ASSERT_TRUE (rig->waitForLine ([] (const juce::String& l) { return l.startsWith ("mouse up "); }, 30000, from)
                         .isNotEmpty())
            << rig->getLines().joinIntoString ("\n");

        if (display.getGeometry (window).getPosition() == away)
            break;
    }

    const auto before = display.getGeometry (window);
    ASSERT_EQ (before, juce::Rectangle<int> (away.x, away.y, width, height));

    display.makeFullScreenAsAWindowManagerWould (window);

    // Once it has been seen at the screen's size, it comes back.
    bool seenLarge = false;
    auto now = display.getGeometry (window);

    for (auto end = juce::Time::getMillisecondCounter() + 10000; juce::Time::getMillisecondCounter() < end; juce::Thread::sleep (50))
    {
        now = display.getGeometry (window);
        seenLarge = seenLarge || now.getWidth() != width;

        if (seenLarge && now == before)
            break;
    }

    EXPECT_TRUE (seenLarge) << "the test's fullscreen never took";
    EXPECT_EQ (now, before);
    expectFixedHints ("after fullscreen");

    // And the screen still answers where it is drawn.
    const auto from = rig->getNumLines();
    click (firstInstrument);
    EXPECT_TRUE (rig->waitForLine ([] (const juce::String& l) { return l == "list StartPanel/deviceSelect rows 1 selected 0"; },
                                   10000, from).isNotEmpty())
        << rig->getLines().joinIntoString ("\n");
}

TEST_F (WindowSize, MadeLargerFromOutsideTheScreenKeepsItsLayoutInTheMiddle)
{
    // The list is reported filled before its row is drawn: wait until two
    // pictures in a row agree.
    auto before = display.screenshot (window);

    for (int attempt = 0; attempt < 30; ++attempt)
    {
        juce::Thread::sleep (300);
        auto next = display.screenshot (window);

        if (next.isValid() && before.isValid() && sameShare (before, next, {}) == 1.0)
            break;

        before = next;
    }

    const auto saved = juce::File (juce::SystemStats::getEnvironmentVariable ("ORVIK_SCREENSHOT_DIR", {}));

    if (saved != juce::File())
        display.saveScreenshot (window, saved.getChildFile ("before-971x600.png"));
    ASSERT_EQ (before.getWidth(), width);
    ASSERT_EQ (before.getHeight(), height);

    // Without a window manager, nothing stands in the way. To the screen's
    // corner first, so that the whole window stays on the screen to be seen.
    ASSERT_TRUE (run ({ "xdotool", "windowmove", juce::String ((juce::int64) window), "0", "0" }));
    ASSERT_TRUE (run ({ "xdotool", "windowsize", juce::String ((juce::int64) window), "1280", "800" }));

    const auto deadline = juce::Time::getMillisecondCounter() + 10000;

    while (display.getGeometry (window).getWidth() != 1280 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (50);

    ASSERT_EQ (display.getGeometry (window).getWidth(), 1280);
    ASSERT_EQ (display.getGeometry (window).getHeight(), 800);
    const juce::Point<int> offset (1280 / 2 - width / 2, 800 / 2 - height / 2);

    // Repainted at the new size: the whole screen, moved into the middle.
    juce::Image after;
    double share = 0;

    while (juce::Time::getMillisecondCounter() < deadline + 10000)
    {
        after = display.screenshot (window);

        if (after.getWidth() == 1280 && after.getHeight() == 800
            && (share = sameShare (before, after, offset)) > 0.999)
            break;

        juce::Thread::sleep (200);
    }

    if (saved != juce::File())
    {
        juce::FileOutputStream out (saved.getChildFile ("resized-1280x800.png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (after, out);
    }

    ASSERT_EQ (after.getWidth(), 1280);
    EXPECT_GT (share, 0.999) << "the screen's picture changed when the window grew";
    EXPECT_EQ (after.getPixelAt (10, 10).getARGB(), 0xff1e1e1eu) << "the space around the screen";
    EXPECT_EQ (after.getPixelAt (1270, 790).getARGB(), 0xff1e1e1eu) << "the space around the screen";

    // The layout answers where it is drawn: the row, then "Continue".
    const auto from = rig->getNumLines();
    click (firstInstrument + offset);
    ASSERT_TRUE (rig->waitForLine ([] (const juce::String& l) { return l == "list StartPanel/deviceSelect rows 1 selected 0"; },
                                   10000, from).isNotEmpty())
        << rig->getLines().joinIntoString ("\n");
    click (startContinue + offset);
    EXPECT_TRUE (rig->waitForScreen ("Dunmere", 10000, from)) << rig->getLines().joinIntoString ("\n");

    expectFixedHints ("after it was made larger");

    if (saved != juce::File())
        display.saveScreenshot (window, saved.getChildFile ("resized-1280x800-next-screen.png"));
}
