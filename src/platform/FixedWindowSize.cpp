// JUCE's own X11 layer: its display connection, its lock and its table of
// X functions. (Only read on X11 platforms.)
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "platform/FixedWindowSize.h"

#include <map>

#if JUCE_LINUX || JUCE_BSD
namespace
{
    /** JUCE writes a window's size hints through its table of X functions,
        and offers no way to add limits to what it writes. So its entry for
        XSetWMNormalHints is replaced by one that puts each fixed window's
        limits into whatever JUCE writes for it, then calls the original:
        the hints are never without them, not even for a moment. Used on the
        message thread only, as JUCE's windows are. */
    struct FixedSizes
    {
        juce::X11Symbols::XSetWMNormalHints original = nullptr;
        std::map<::Window, juce::Point<int>> sizes;

        static FixedSizes& get()
        {
            static FixedSizes instance;
            return instance;
        }

        static void setHints (::Display* display, ::Window window, XSizeHints* hints)
        {
            auto& self = get();

            if (hints != nullptr)
            {
                if (const auto it = self.sizes.find (window); it != self.sizes.end())
                {
                    hints->flags |= PMinSize | PMaxSize;
                    hints->min_width = hints->max_width = it->second.x;
                    hints->min_height = hints->max_height = it->second.y;
                }
            }

            self.original (display, window, hints);
        }

        /** Takes JUCE's entry over (again, should JUCE have made its table anew). */
        void install (juce::X11Symbols& x11)
        {
            if (x11.xSetWMNormalHints != &setHints)
            {
                original = x11.xSetWMNormalHints;
                x11.xSetWMNormalHints = &setHints;
            }
        }
    };
}
#endif

FixedWindowSize::FixedWindowSize (juce::Component& w, int fixedWidth, int fixedHeight)
    : window (w), width (fixedWidth), height (fixedHeight), lastPlace (w.getPosition())
{
    window.addComponentListener (this);
    followNativeWindow();
}

FixedWindowSize::~FixedWindowSize()
{
    window.removeComponentListener (this);

   #if JUCE_LINUX || JUCE_BSD
    FixedSizes::get().sizes.erase ((::Window) nativeWindow);
   #endif
}

void FixedWindowSize::componentMovedOrResized (juce::Component&, bool, bool)
{
    if (window.getWidth() == width && window.getHeight() == height)
    {
        lastPlace = window.getPosition();
        return;
    }

    if (window.isOnDesktop())
        startTimer (settleMs);
}

void FixedWindowSize::timerCallback()
{
    stopTimer();

    if (! window.isOnDesktop() || (window.getWidth() == width && window.getHeight() == height) || ! isHeldLarge())
        return;

    const auto now = juce::Time::getCurrentTime();

    if (now - spellBegan > juce::RelativeTime::milliseconds (restoreSpellMs))
    {
        spellBegan = now;
        restoresInSpell = 0;
    }

    if (restoresInSpell >= maxRestoresPerSpell)
        return;

    ++restoresInSpell;
    askToLetGo();
    window.setBounds (juce::Rectangle<int> (width, height).withPosition (lastPlace));
}

// Also called once a new native window exists.
void FixedWindowSize::componentParentHierarchyChanged (juce::Component&)
{
    followNativeWindow();
}

void FixedWindowSize::followNativeWindow()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* peer = window.isOnDesktop() ? window.getPeer() : nullptr;
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* handle = peer != nullptr ? peer->getNativeHandle() : nullptr;

    if (handle == nativeWindow)
        return;

    auto& fixed = FixedSizes::get();
    fixed.sizes.erase ((::Window) nativeWindow);
    nativeWindow = handle;

    if (handle == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    // In the native window's pixels, as JUCE writes its bounds.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto bounds = displays.logicalToPhysical (peer->getBounds());
    const auto size = displays.logicalToPhysical (peer->getBounds().withSize (width, height));

    auto* x11 = juce::X11Symbols::getInstance();
    fixed.install (*x11);
    fixed.sizes[(::Window) handle] = { size.getWidth(), size.getHeight() };

    // JUCE wrote this window's hints before it told the component about it:
    // write them again, as JUCE does (its position and size), now with the limits.
    auto* display = windowSystem->getDisplay();
    const juce::XWindowSystemUtilities::ScopedXLock xLock;

    if (auto* hints = x11->xAllocSizeHints())
    {
        hints->flags = USPosition | USSize;
        hints->x = bounds.getX();
        hints->y = bounds.getY();
        hints->width = bounds.getWidth();
        hints->height = bounds.getHeight();

        x11->xSetWMNormalHints (display, (::Window) handle, hints);
        x11->xFree (hints);
        x11->xFlush (display);
    }
   #else
    juce::ignoreUnused (width, height, nativeWindow);
   #endif
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
    constexpr const char* largeStates[] { "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MAXIMIZED_HORZ",
                                          "_NET_WM_STATE_MAXIMIZED_VERT" };
}
#endif

bool FixedWindowSize::isHeldLarge() const
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (nativeWindow == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return false;

    auto* x11 = juce::X11Symbols::getInstance();
    auto* display = windowSystem->getDisplay();
    const juce::XWindowSystemUtilities::ScopedXLock xLock;

    const auto stateAtom = x11->xInternAtom (display, "_NET_WM_STATE", True);

    if (stateAtom == None)
        return false;

    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    bool large = false;

    if (x11->xGetWindowProperty (display, (::Window) nativeWindow, stateAtom, 0, 64, False, XA_ATOM,
                                 &type, &format, &count, &remaining, &data) == Success
        && data != nullptr && format == 32)
    {
        const auto* states = reinterpret_cast<const unsigned long*> (data);

        for (auto* name : largeStates)
            if (const auto atom = x11->xInternAtom (display, name, True); atom != None)
                for (unsigned long i = 0; i < count; ++i)
                    large = large || states[i] == atom;
    }

    if (data != nullptr)
        x11->xFree (data);

    return large;
   #else
    return false;
   #endif
}

void FixedWindowSize::askToLetGo() const
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (nativeWindow == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    auto* display = windowSystem->getDisplay();
    const juce::XWindowSystemUtilities::ScopedXLock xLock;
    const auto root = x11->xRootWindow (display, x11->xDefaultScreen (display));

    // As a client asks it of the window manager: one state to drop at a time.
    for (auto* name : largeStates)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = (::Window) nativeWindow;
        event.xclient.message_type = x11->xInternAtom (display, "_NET_WM_STATE", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 0;    // remove
        event.xclient.data.l[1] = (long) x11->xInternAtom (display, name, False);
        event.xclient.data.l[2] = 0;
        event.xclient.data.l[3] = 1;    // from an application

        x11->xSendEvent (display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }

    x11->xFlush (display);
   #endif
}
