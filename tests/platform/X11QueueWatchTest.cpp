// An event that a round trip has read into Xlib's queue, with the socket
// left empty, still reaches the window: the watch makes the socket wake
// JUCE's loop. Made to happen on purpose: another client clicks into the
// window, and a round trip on JUCE's own connection reads the click in
// before JUCE has seen the socket become readable.

// Before Xlib's headers, whose macros (None, Bool, ...) it would trip over.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "support/MessagePump.h"
#include "support/ReadyDisplay.h"
#include "platform/X11QueueWatch.h"

namespace
{
    struct ClickCounter : juce::Component
    {
        void mouseDown (const juce::MouseEvent&) override { ++downs; }
        int downs = 0;
    };

    /** A plain window on the desktop whose whole area counts clicks. */
    struct TestWindow : juce::DocumentWindow
    {
        TestWindow() : juce::DocumentWindow ("queue watch", juce::Colours::black, 0, false)
        {
            setUsingNativeTitleBar (true);
            setContentNonOwned (&counter, false);
            setSize (200, 100);
            addToDesktop();
            setVisible (true);
        }

        ClickCounter counter;
    };

    /** Clicks into the window from a connection of its own, then makes JUCE's
        connection read the click into Xlib's queue without handling it. */
    void clickFromAnotherClientAndReadItIn (TestWindow& window)
    {
        auto* x11 = juce::X11Symbols::getInstance();
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        auto* other = x11->xOpenDisplay (nullptr);
        ASSERT_NE (other, nullptr);

        const auto target = (::Window) window.getPeer()->getNativeHandle();

        for (const auto type : { ButtonPress, ButtonRelease })
        {
            XEvent click {};
            click.xbutton.type = type;
            click.xbutton.window = target;
            click.xbutton.root = x11->xRootWindow (other, x11->xDefaultScreen (other));
            click.xbutton.x = 50;
            click.xbutton.y = 50;
            click.xbutton.button = Button1;
            click.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            click.xbutton.same_screen = True;
            x11->xSendEvent (other, target, False, NoEventMask, &click);
        }

        // Once the other client's round trip is answered, the server has
        // passed the click on; the answer to JUCE's round trip follows it on
        // JUCE's connection, so Xlib reads the click in before the answer.
        x11->xSync (other, False);
        x11->xCloseDisplay (other);

        const juce::XWindowSystemUtilities::ScopedXLock xLock;
        x11->xSync (display, False);
        ASSERT_GT (x11->xEventsQueued (display, QueuedAlready), 0) << "the click was not left in the queue";
    }

    class X11QueueWatchTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (display.isReady());
            window = std::make_unique<TestWindow>();

            // Mapped, drawn and quiet: nothing more arrives on its own.
            MessagePump::runFor (500);
            ASSERT_EQ (window->counter.downs, 0);
        }

        const ReadyDisplay display;
        std::unique_ptr<TestWindow> window;
    };
}

TEST_F (X11QueueWatchTest, AClickLeftInXlibsQueueIsHandled)
{
    const X11QueueWatch watch (*window);

    ASSERT_NO_FATAL_FAILURE (clickFromAnotherClientAndReadItIn (*window));
    EXPECT_TRUE (MessagePump::runUntil ([this] { return window->counter.downs > 0; }, 10000));
}
