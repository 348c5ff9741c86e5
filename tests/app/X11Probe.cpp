// A small X11 client for the app's process tests and tools: it prepares a bare
// X server for the app, finds the app's window by its title, reports what the
// window tells a window manager, and asks it to close as a window manager does.
//
// xdotool and xprop cover some of this, but not the part that matters most:
// interning the window-manager atoms before the app starts. The toolkit only
// uses those atoms when they already exist (it looks them up without creating
// them), and a bare Xvfb has none, so without this step the app would ignore
// close requests and publish no size hints. Keeping every X call in one small
// program also spares the tests from parsing several tools' output formats.
//
//   orvik_x11_probe intern-wm-atoms
//   orvik_x11_probe find-window <title> <timeout ms>    prints the window id
//   orvik_x11_probe wait-painted <window id> <timeout ms>
//   orvik_x11_probe describe <window id>                 prints key=value lines
//   orvik_x11_probe close <window id>                    sends WM_DELETE_WINDOW
//   orvik_x11_probe save-icons <window id> <folder>      writes each _NET_WM_ICON image
//                                                        as <folder>/icon-<w>x<h>.pam
//
// The display is taken from DISPLAY. Exit code 0 on success, 1 when the window
// is not found in time or a request fails, 2 on a usage error.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
    enum ExitCode
    {
        success = 0,
        failure = 1,
        usageError = 2
    };

    /** The atoms a window manager would own. Names only: nothing here stands
        for a running window manager. */
    const char* const windowManagerAtoms[] = {
        "WM_PROTOCOLS",
        "WM_DELETE_WINDOW",
        "WM_TAKE_FOCUS",
        "WM_STATE",
        "WM_CHANGE_STATE",
        "_MOTIF_WM_HINTS",
        "_NET_WM_STATE",
        "_NET_WM_STATE_HIDDEN",
        "_NET_WM_WINDOW_TYPE",
        "_NET_WM_WINDOW_TYPE_NORMAL",
        "_NET_WM_ALLOWED_ACTIONS",
        "_NET_WM_ACTION_RESIZE",
        "_NET_WM_ACTION_FULLSCREEN",
        "_NET_WM_ACTION_MINIMIZE",
        "_NET_WM_ACTION_CLOSE",
    };

    // The motif hints record: five longs, of which the first three matter.
    enum MotifHintsField { motifFlags = 0, motifFunctions = 1, motifDecorations = 2, motifHintsLength = 5 };

    struct DisplayCloser
    {
        void operator() (Display* d) const { XCloseDisplay (d); }
    };

    using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

    struct XFreeDeleter
    {
        void operator() (void* p) const { if (p != nullptr) XFree (p); }
    };

    template <typename T>
    using XPtr = std::unique_ptr<T, XFreeDeleter>;

    DisplayPtr openDisplay()
    {
        DisplayPtr display { XOpenDisplay (nullptr) };

        if (display == nullptr)
            std::cerr << "cannot open display \"" << (std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "")
                      << "\"\n";

        return display;
    }

    std::optional<Window> parseWindowId (const char* text)
    {
        char* end = nullptr;
        const auto value = std::strtoul (text, &end, 0);

        if (end == text || *end != '\0' || value == 0)
            return std::nullopt;

        return static_cast<Window> (value);
    }

    std::optional<long> parseMilliseconds (const char* text)
    {
        char* end = nullptr;
        const auto value = std::strtol (text, &end, 10);

        if (end == text || *end != '\0' || value < 0)
            return std::nullopt;

        return value;
    }

    /** One property's items as Xlib hands them; no data unless the property
        exists in that format (8: bytes, 32: longs). */
    struct PropertyItems
    {
        XPtr<unsigned char> data;
        unsigned long count = 0;
    };

    PropertyItems readProperty (Display* display, Window window, Atom property, long maxLength, int format)
    {
        Atom actualType = None;
        int actualFormat = 0;
        unsigned long count = 0, bytesAfter = 0;
        unsigned char* raw = nullptr;

        if (property == None
            || XGetWindowProperty (display, window, property, 0, maxLength, False, AnyPropertyType,
                                   &actualType, &actualFormat, &count, &bytesAfter, &raw) != Success)
            return {};

        XPtr<unsigned char> data { raw };

        if (actualFormat != format || data == nullptr)
            return {};

        return { std::move (data), count };
    }

    /** One property as an array of 32-bit items (longs, as Xlib hands them). */
    std::vector<long> readLongProperty (Display* display, Window window, Atom property)
    {
        const auto property32 = readProperty (display, window, property, 64, 32);

        if (property32.data == nullptr)
            return {};

        const auto* items = reinterpret_cast<const long*> (property32.data.get());
        return { items, items + property32.count };
    }

    std::string readTextProperty (Display* display, Window window, Atom property)
    {
        const auto text = readProperty (display, window, property, 1024, 8);

        if (text.data == nullptr)
            return {};

        return { reinterpret_cast<const char*> (text.data.get()), text.count };
    }

    std::string atomName (Display* display, Atom atom)
    {
        XPtr<char> name { XGetAtomName (display, atom) };
        return name != nullptr ? name.get() : "?";
    }

    /** The window's title as a window manager would read it: the UTF-8 name
        when there is one, else the classic WM_NAME. */
    std::string windowTitle (Display* display, Window window)
    {
        const auto netName = readTextProperty (display, window, XInternAtom (display, "_NET_WM_NAME", True));

        if (! netName.empty())
            return netName;

        return readTextProperty (display, window, XA_WM_NAME);
    }

    bool isViewable (Display* display, Window window)
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    /** Depth-first over the whole tree, so that the window is found whether or
        not a window manager has reparented it. */
    std::optional<Window> findViewableWindow (Display* display, Window parent, const std::string& title)
    {
        Window root = None, parentOfParent = None;
        Window* rawChildren = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, parent, &root, &parentOfParent, &rawChildren, &count) == 0)
            return std::nullopt;

        XPtr<Window> children { rawChildren };

        for (unsigned int i = 0; i < count; ++i)
        {
            const auto child = children.get()[i];

            if (windowTitle (display, child) == title && isViewable (display, child))
                return child;

            if (auto found = findViewableWindow (display, child, title))
                return found;
        }

        return std::nullopt;
    }

    // Requests for a window that has just gone away must not end the probe.
    int ignoreErrors (Display*, XErrorEvent*) { return 0; }

    //==========================================================================
    int internWindowManagerAtoms()
    {
        auto display = openDisplay();

        if (display == nullptr)
            return failure;

        for (auto* name : windowManagerAtoms)
            if (XInternAtom (display.get(), name, False) == None)
            {
                std::cerr << "cannot intern " << name << "\n";
                return failure;
            }

        // Atoms outlive this connection only when the server does not reset
        // as its last client leaves (Xvfb -noreset).
        XSync (display.get(), False);
        return success;
    }

    int findWindow (const std::string& title, long timeoutMs)
    {
        auto display = openDisplay();

        if (display == nullptr)
            return failure;

        XSetErrorHandler (ignoreErrors);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        for (;;)
        {
            if (auto window = findViewableWindow (display.get(), XDefaultRootWindow (display.get()), title))
            {
                std::cout << "0x" << std::hex << *window << std::dec << "\n";
                return success;
            }

            if (std::chrono::steady_clock::now() >= deadline)
                break;

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        std::cerr << "no viewable window titled \"" << title << "\" within " << timeoutMs << " ms\n";
        return failure;
    }

    /** True once any pixel of the window is not black. The session's server
        runs with a black root (-br) and the app's window has no background of
        its own, so its first non-black pixel is the app's first paint, which
        it only makes from its running message loop: from then on it handles
        every event as it arrives. (Until then, an event can wait in the app's
        queue until the next one arrives, which a bare server may never send.) */
    bool hasPainted (Display* display, Window window)
    {
        XWindowAttributes attributes {};

        if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            return false;

        XImage* image = XGetImage (display, window, 0, 0, static_cast<unsigned int> (attributes.width),
                                   static_cast<unsigned int> (attributes.height), XAllPlanes(), ZPixmap);

        if (image == nullptr)
            return false;

        bool painted = false;

        for (int y = 0; y < attributes.height && ! painted; y += 8)
            for (int x = 0; x < attributes.width && ! painted; x += 8)
                painted = XGetPixel (image, x, y) != 0;

        XDestroyImage (image);
        return painted;
    }

    int waitUntilPainted (Window window, long timeoutMs)
    {
        auto display = openDisplay();

        if (display == nullptr)
            return failure;

        XSetErrorHandler (ignoreErrors);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (! hasPainted (display.get(), window))
        {
            if (std::chrono::steady_clock::now() >= deadline)
            {
                std::cerr << "the window was not painted within " << timeoutMs << " ms\n";
                return failure;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        return success;
    }

    /** The images of _NET_WM_ICON: width, height, then width x height ARGB
        pixels, one after the other. Empty when the property is missing or
        its lengths do not add up. */
    struct IconImage
    {
        unsigned long width = 0, height = 0;
        std::vector<unsigned long> argb;
    };

    std::vector<IconImage> readIcons (Display* display, Window window)
    {
        const auto property = readProperty (display, window, XInternAtom (display, "_NET_WM_ICON", True), 1L << 22, 32);

        if (property.data == nullptr)
            return {};

        const auto* items = reinterpret_cast<const unsigned long*> (property.data.get());
        std::vector<IconImage> icons;

        for (unsigned long i = 0; i < property.count;)
        {
            if (property.count - i < 2)
                return {};

            IconImage icon { items[i], items[i + 1], {} };
            i += 2;

            if (icon.width == 0 || icon.height == 0 || (property.count - i) / icon.width < icon.height)
                return {};

            icon.argb.assign (items + i, items + i + icon.width * icon.height);
            i += icon.width * icon.height;
            icons.push_back (std::move (icon));
        }

        return icons;
    }

    /** What names the window to the desktop: the UTF-8 title and its type,
        the classic WM_NAME, the class (which a desktop entry's
        StartupWMClass must equal), and the sizes of the icon. */
    void describeIdentity (Display* d, Window window)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* raw = nullptr;
        const auto netName = XInternAtom (d, "_NET_WM_NAME", True);

        if (netName != None
            && XGetWindowProperty (d, window, netName, 0, 1024, False, AnyPropertyType,
                                   &type, &format, &count, &after, &raw) == Success)
        {
            XPtr<unsigned char> data { raw };

            if (type != None && format == 8 && data != nullptr)
                std::cout << "net-wm-name=" << std::string (reinterpret_cast<const char*> (data.get()), count) << "\n"
                          << "net-wm-name-type=" << atomName (d, type) << "\n";
        }

        std::cout << "wm-name=" << readTextProperty (d, window, XA_WM_NAME) << "\n";

        XClassHint classHint {};

        if (XGetClassHint (d, window, &classHint) != 0)
        {
            std::cout << "wm-class=" << (classHint.res_class != nullptr ? classHint.res_class : "") << "\n";
            XFree (classHint.res_name);
            XFree (classHint.res_class);
        }

        std::cout << "icon-sizes=";
        const char* separator = "";

        for (auto& icon : readIcons (d, window))
        {
            std::cout << separator << icon.width << "x" << icon.height;
            separator = ",";
        }

        std::cout << "\n";
    }

    /** Each icon image as a PAM file (RGB with alpha), which ImageMagick reads. */
    int saveIcons (Window window, const std::string& folder)
    {
        auto display = openDisplay();

        if (display == nullptr)
            return failure;

        const auto icons = readIcons (display.get(), window);

        if (icons.empty())
        {
            std::cerr << "the window has no readable _NET_WM_ICON\n";
            return failure;
        }

        for (auto& icon : icons)
        {
            const auto path = folder + "/icon-" + std::to_string (icon.width) + "x" + std::to_string (icon.height) + ".pam";
            std::ofstream out (path, std::ios::binary);
            out << "P7\nWIDTH " << icon.width << "\nHEIGHT " << icon.height
                << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";

            for (auto pixel : icon.argb)
            {
                const char rgba[] { (char) ((pixel >> 16) & 0xff), (char) ((pixel >> 8) & 0xff),
                                    (char) (pixel & 0xff), (char) ((pixel >> 24) & 0xff) };
                out.write (rgba, sizeof (rgba));
            }

            if (! out)
            {
                std::cerr << "cannot write " << path << "\n";
                return failure;
            }
        }

        return success;
    }

    int describeWindow (Window window)
    {
        auto display = openDisplay();

        if (display == nullptr)
            return failure;

        auto* d = display.get();
        XWindowAttributes attributes {};

        if (XGetWindowAttributes (d, window, &attributes) == 0)
        {
            std::cerr << "no such window\n";
            return failure;
        }

        std::cout << "title=" << windowTitle (d, window) << "\n"
                  << "size=" << attributes.width << "x" << attributes.height << "\n"
                  << "viewable=" << (attributes.map_state == IsViewable ? 1 : 0) << "\n";

        XSizeHints hints {};
        long supplied = 0;

        if (XGetWMNormalHints (d, window, &hints, &supplied) != 0)
        {
            std::cout << "normal-hints=";
            const char* separator = "";

            for (const auto& [flag, name] : { std::pair<long, const char*> { USPosition, "USPosition" }, { USSize, "USSize" },
                                              { PPosition, "PPosition" }, { PSize, "PSize" },
                                              { PMinSize, "PMinSize" }, { PMaxSize, "PMaxSize" } })
                if ((hints.flags & flag) != 0)
                {
                    std::cout << separator << name;
                    separator = ",";
                }

            std::cout << "\n";

            if ((hints.flags & PMinSize) != 0)
                std::cout << "min-size=" << hints.min_width << "x" << hints.min_height << "\n";

            if ((hints.flags & PMaxSize) != 0)
                std::cout << "max-size=" << hints.max_width << "x" << hints.max_height << "\n";
        }

        const auto motif = readLongProperty (d, window, XInternAtom (d, "_MOTIF_WM_HINTS", True));

        if (motif.size() >= motifHintsLength)
            std::cout << "motif-flags=" << motif[motifFlags] << "\n"
                      << "motif-functions=" << motif[motifFunctions] << "\n"
                      << "motif-decorations=" << motif[motifDecorations] << "\n";

        const auto listAtoms = [&] (const char* key, const char* property)
        {
            std::cout << key << "=";
            const char* separator = "";

            for (auto atom : readLongProperty (d, window, XInternAtom (d, property, True)))
            {
                std::cout << separator << atomName (d, static_cast<Atom> (atom));
                separator = ",";
            }

            std::cout << "\n";
        };

        listAtoms ("protocols", "WM_PROTOCOLS");
        listAtoms ("allowed-actions", "_NET_WM_ALLOWED_ACTIONS");

        const auto pid = readLongProperty (d, window, XInternAtom (d, "_NET_WM_PID", True));

        if (! pid.empty())
            std::cout << "pid=" << pid.front() << "\n";

        describeIdentity (d, window);
        return success;
    }

    /** What a window manager sends when the user clicks the title bar's close
        button: a WM_PROTOCOLS client message naming WM_DELETE_WINDOW. */
    int closeWindow (Window window)
    {
        auto display = openDisplay();

        if (display == nullptr)
            return failure;

        auto* d = display.get();
        const auto protocols = XInternAtom (d, "WM_PROTOCOLS", True);
        const auto deleteWindow = XInternAtom (d, "WM_DELETE_WINDOW", True);

        if (protocols == None || deleteWindow == None)
        {
            std::cerr << "the window-manager atoms do not exist on this display\n";
            return failure;
        }

        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long> (deleteWindow);
        event.xclient.data.l[1] = CurrentTime;

        if (XSendEvent (d, window, False, NoEventMask, &event) == 0)
        {
            std::cerr << "cannot send the close request\n";
            return failure;
        }

        XSync (d, False);
        return success;
    }

    int usage()
    {
        std::cerr << "usage: orvik_x11_probe intern-wm-atoms\n"
                     "       orvik_x11_probe find-window <title> <timeout ms>\n"
                     "       orvik_x11_probe wait-painted <window id> <timeout ms>\n"
                     "       orvik_x11_probe describe <window id>\n"
                     "       orvik_x11_probe close <window id>\n"
                     "       orvik_x11_probe save-icons <window id> <folder>\n";
        return usageError;
    }
}

int main (int argc, char** argv)
{
    const std::vector<std::string> args (argv + 1, argv + argc);

    if (args.size() == 1 && args[0] == "intern-wm-atoms")
        return internWindowManagerAtoms();

    if (args.size() == 3 && (args[0] == "find-window" || args[0] == "wait-painted"))
    {
        const auto timeoutMs = parseMilliseconds (args[2].c_str());

        if (! timeoutMs)
            return usage();

        if (args[0] == "find-window")
            return findWindow (args[1], *timeoutMs);

        const auto window = parseWindowId (args[1].c_str());
        return window ? waitUntilPainted (*window, *timeoutMs) : usage();
    }

    if (args.size() == 2 && (args[0] == "describe" || args[0] == "close"))
    {
        const auto window = parseWindowId (args[1].c_str());

        if (! window)
            return usage();

        return args[0] == "describe" ? describeWindow (*window) : closeWindow (*window);
    }

    if (args.size() == 3 && args[0] == "save-icons")
    {
        const auto window = parseWindowId (args[1].c_str());
        return window ? saveIcons (*window, args[2]) : usage();
    }

    return usage();
}
