// JUCE's own X11 layer: its display connection, its lock and its table of
// X functions. (Only read on X11 platforms.)
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "platform/WindowIdentity.h"

#include <cstdlib>

namespace
{
    // Picks the image whose width lies nearest 48, keeping the earlier one on a tie because the
    // test is strict: for widths 16, 32 and 64, both 32 and 64 are 16 away, so 32 wins. Returns
    // null for an empty vector. The pointer points into the const icons member.
    const juce::Image* nearestTo48 (const std::vector<juce::Image>& icons)
    {
        const juce::Image* best = nullptr;

        for (auto& icon : icons)
            if (best == nullptr || std::abs (icon.getWidth() - 48) < std::abs (best->getWidth() - 48))
                best = &icon;

        return best;
    }
}

WindowIdentity::WindowIdentity (juce::Component& w, std::vector<juce::Image> iconImages)
    : window (w), icons (std::move (iconImages))
{
    // Listening starts before the first look, so a native window that already exists is written
    // now and any later one through the listener.
    window.addComponentListener (this);
    followNativeWindow();
}

WindowIdentity::~WindowIdentity()
{
    window.removeComponentListener (this);
}

// Also called once a new native window exists.
void WindowIdentity::componentParentHierarchyChanged (juce::Component&)
{
    followNativeWindow();
}

void WindowIdentity::componentNameChanged (juce::Component&)
{
    writeName();
}

void WindowIdentity::followNativeWindow()
{
    auto* peer = window.isOnDesktop() ? window.getPeer() : nullptr;
    auto* handle = peer != nullptr ? peer->getNativeHandle() : nullptr;

    // A hierarchy change that leaves the same native window writes nothing again. Leaving the
    // desktop stores null, so the next native window counts as new.
    if (handle == nativeWindow)
        return;

    nativeWindow = handle;

    if (peer == nullptr)
        return;

    // setIcon comes first: it writes _NET_WM_ICON with one image, and writeIcons then replaces
    // that property with every size.
    if (auto* icon = nearestTo48 (icons))
        peer->setIcon (*icon);

    writeIcons();
    writeName();
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
    ::Display* displayOf (void* nativeWindow)
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        // Null when there is no native window or no X window system; the window system is never
        // created here.
        return nativeWindow != nullptr && windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }
}

void WindowIdentity::writeIcons()
{
    auto* display = displayOf (nativeWindow);

    // With no icons, the property setIcon wrote is left as it is.
    if (display == nullptr || icons.empty())
        return;

    // _NET_WM_ICON: for each image its width, its height, then its pixels
    // as ARGB, row by row; format 32 means C longs to Xlib, whatever their size.
    std::vector<unsigned long> data;

    for (auto& icon : icons)
    {
        data.push_back ((unsigned long) icon.getWidth());
        data.push_back ((unsigned long) icon.getHeight());

        const juce::Image::BitmapData pixels (icon, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < icon.getHeight(); ++y)
            for (int x = 0; x < icon.getWidth(); ++x)
                data.push_back ((unsigned long) pixels.getPixelColour (x, y).getARGB());
    }

    auto* x11 = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock xLock;
    const auto atom = juce::XWindowSystemUtilities::Atoms::getCreating (display, "_NET_WM_ICON");

    // The count is in 32-format items, one per long: a single 16×16 icon gives 2 + 256 = 258.
    x11->xChangeProperty (display, (::Window) nativeWindow, atom, XA_CARDINAL, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*> (data.data()), (int) data.size());
    x11->xFlush (display);
}

void WindowIdentity::writeName()
{
    auto* display = displayOf (nativeWindow);

    if (display == nullptr)
        return;

    // toStdString yields UTF-8, written as 8-bit items counted in bytes, with no terminator.
    const auto name = window.getName().toStdString();
    auto* x11 = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock xLock;
    const auto atom = juce::XWindowSystemUtilities::Atoms::getCreating (display, "_NET_WM_NAME");
    const auto utf8 = juce::XWindowSystemUtilities::Atoms::getCreating (display, "UTF8_STRING");

    x11->xChangeProperty (display, (::Window) nativeWindow, atom, utf8, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*> (name.data()), (int) name.size());
    x11->xFlush (display);
}
#else
void WindowIdentity::writeIcons() {}
void WindowIdentity::writeName() {}
#endif
