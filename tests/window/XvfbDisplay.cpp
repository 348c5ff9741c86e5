/*
 * Starts a private Xvfb server on a random display number, keeps one Xlib connection to it, and
 * answers a test's questions about a window by reading X state directly (names, attributes,
 * WM_NORMAL_HINTS), while clicks, keys and screenshots go through the xdotool and import programs.
 * The Xlib-based methods all read connection->display, so they need a constructor that ended with
 * running true. After killServer that pointer is null and nothing more may be asked. The
 * destructor closes the connection before it kills the server.
 */
#include "window/XvfbDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <vector>

// Owns the Xlib connection; its destructor closes the display only when one was opened.
struct XvfbDisplay::Connection
{
    ::Display* display = nullptr;

    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
};

namespace
{
    // True only when the program starts, finishes within ten seconds and exits with 0; one still
    // running after ten seconds counts as a failure.
    bool run (const juce::StringArray& args)
    {
        juce::ChildProcess p;
        return p.start (args, 0) && p.waitForProcessToFinish (10000) && p.getExitCode() == 0;
    }

    ::Window findNamed (::Display* d, ::Window parent, const juce::String& title)
    {
        ::Window root = 0, up = 0, *children = nullptr;
        unsigned int count = 0;

        // A depth-first search: each child's own name is checked before its descendants, and once
        // found is set the loop stops at every level. A failed query yields 0.
        if (XQueryTree (d, parent, &root, &up, &children, &count) == 0)
            return 0;

        ::Window found = 0;

        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            // JUCE writes the name as UTF8_STRING, which XFetchName does not return.
            XTextProperty name {};

            if (XGetTextProperty (d, children[i], &name, XA_WM_NAME) != 0 && name.value != nullptr)
            {
                // For 8-bit UTF-8 property data, nitems is the byte count, so the comparison uses
                // that exact length rather than relying on a terminator.
                if (title == juce::String::fromUTF8 (reinterpret_cast<const char*> (name.value), (int) name.nitems))
                    found = children[i];

                XFree (name.value);
            }

            if (found == 0)
                found = findNamed (d, children[i], title);
        }

        if (children != nullptr)
            XFree (children);

        return found;
    }
}

XvfbDisplay::XvfbDisplay()
    : connection (std::make_unique<Connection>())
{
    // Parallel tests each need a server of their own: try numbers until one starts.
    for (int attempt = 0; attempt < 40 && ! running; ++attempt)
    {
        // The numbers fall in 140 to 939. A lock file for the number means another server already
        // holds it.
        number = 140 + (int) (juce::Random::getSystemRandom().nextInt (800));

        if (juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
            continue;

        server = std::make_unique<juce::ChildProcess>();

        if (! server->start (juce::StringArray { "Xvfb", getName(), "-screen", "0", "1280x800x24",
                                                 "-noreset", "-nolisten", "tcp" }, 0))
            continue;

        const auto name = getName().toStdString();

        // Polls up to 100 times at 50 ms, so for about five seconds, and stops early if Xvfb has
        // exited.
        for (int wait = 0; wait < 100 && connection->display == nullptr && server->isRunning(); ++wait)
        {
            juce::Thread::sleep (50);
            connection->display = XOpenDisplay (name.c_str());
        }

        if (connection->display == nullptr)
        {
            server->kill();
            server.reset();
            continue;
        }

        running = true;
        ::setenv ("DISPLAY", name.c_str(), 1);

        for (const char* atom : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING",
                                  "_MOTIF_WM_HINTS", "_NET_WM_NAME", "_NET_WM_STATE", "_NET_WM_PID" })
            XInternAtom (connection->display, atom, False);

        // The round trip ensures the atoms exist on the server before the constructor returns and
        // any program under test connects.
        XSync (connection->display, False);
    }
}

XvfbDisplay::~XvfbDisplay()
{
    // The connection is closed first, while the server still runs, so XCloseDisplay never meets a
    // broken connection.
    connection.reset();

    if (server != nullptr)
    {
        server->kill();
        server->waitForProcessToFinish (5000);
    }
}

unsigned long XvfbDisplay::waitForWindow (const juce::String& title, int timeoutMs) const
{
    // The deadline is checked only after a search, so at least one search is always made. A window
    // that exists but is not yet viewable keeps the loop polling.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    auto* d = connection->display;

    while (running)
    {
        if (const auto w = findNamed (d, DefaultRootWindow (d), title); w != 0)
        {
            XWindowAttributes a {};

            if (XGetWindowAttributes (d, w, &a) != 0 && a.map_state == IsViewable)
                return w;
        }

        if (juce::Time::getMillisecondCounter() > end)
            break;

        juce::Thread::sleep (50);
    }

    return 0;
}

juce::Rectangle<int> XvfbDisplay::getGeometry (unsigned long window) const
{
    XWindowAttributes a {};

    // A failed query yields an empty rectangle at 0, 0.
    if (XGetWindowAttributes (connection->display, window, &a) == 0)
        return {};

    return { a.x, a.y, a.width, a.height };
}

XvfbDisplay::SizeHints XvfbDisplay::getSizeHints (unsigned long window) const
{
    SizeHints result;
    XSizeHints hints {};
    long supplied = 0;

    // A window without WM_NORMAL_HINTS gives both flags false and all sizes 0.
    if (XGetWMNormalHints (connection->display, window, &hints, &supplied) == 0)
        return result;

    // The sizes are copied whatever the flags say; only hasMin and hasMax tell whether they were
    // actually set.
    result.hasMin = (hints.flags & PMinSize) != 0;
    result.hasMax = (hints.flags & PMaxSize) != 0;
    result.minW = hints.min_width;
    result.minH = hints.min_height;
    result.maxW = hints.max_width;
    result.maxH = hints.max_height;
    return result;
}

void XvfbDisplay::requestClose (unsigned long window) const
{
    auto* d = connection->display;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // The WM_PROTOCOLS payload: the first long names the protocol (WM_DELETE_WINDOW), the second
    // carries the timestamp.
    event.xclient.data.l[0] = (long) XInternAtom (d, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    // With an empty event mask, the event goes to the client that created the window. XFlush sends
    // it now, because nothing else here would flush the output buffer.
    XSendEvent (d, window, False, NoEventMask, &event);
    XFlush (d);
}

void XvfbDisplay::click (unsigned long window, int x, int y) const
{
    // The result is discarded, so a failed click goes unnoticed here.
    run ({ "xdotool", "mousemove", "--window", juce::String ((juce::int64) window), juce::String (x), juce::String (y),
           "click", "1" });
}

void XvfbDisplay::pressKey (unsigned long window, const juce::String& key) const
{
    run ({ "xdotool", "windowfocus", juce::String ((juce::int64) window), "key", key });
}

void XvfbDisplay::saveScreenshot (unsigned long window, const juce::File& png) const
{
    run ({ "/usr/bin/import", "-window", juce::String ((juce::int64) window), png.getFullPathName() });
}

juce::Image XvfbDisplay::screenshot (unsigned long window) const
{
    // The temporary file is removed after loading. If import failed, loadFrom gives a null image.
    const auto png = juce::File::createTempFile (".png");
    saveScreenshot (window, png);
    auto image = juce::ImageFileFormat::loadFrom (png);
    png.deleteFile();
    return image;
}

void XvfbDisplay::killServer()
{
    // Kept where a leak checker sees it still reachable: closing it would
    // end this process on the broken connection.
    static auto* abandoned = new std::vector<::Display*>();
    abandoned->push_back (connection->display);
    connection->display = nullptr;
    // With running false, waitForWindow returns 0 at once without touching the null display.
    running = false;

    if (server != nullptr)
    {
        server->kill();
        server->waitForProcessToFinish (5000);
        server.reset();
    }
}
