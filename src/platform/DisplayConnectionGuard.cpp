// JUCE's own X11 layer: its table of X functions, through which JUCE
// installed its handlers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "platform/DisplayConnectionGuard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdlib>
#include <iostream>

namespace
{
    constexpr int transferPollMs = 100;
}

void DisplayConnectionGuard::handleLoss()
{
    if (actions.stopUnlessWriting)
        actions.stopUnlessWriting();

    if (actions.isTransferRunning && actions.isTransferRunning())
    {
        std::cerr << "An instrument is being written: waiting for the update to finish before quitting." << std::endl;

        while (actions.isTransferRunning())
            juce::Thread::sleep (transferPollMs);
    }

    if (actions.beforeExit)
        actions.beforeExit();
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
    // Xlib's handler takes no context: the one guard in place.
    std::atomic<DisplayConnectionGuard*> current { nullptr };

    int connectionLost (::Display*)
    {
        std::cerr << "ERROR: the connection to the display was lost" << std::endl;

        if (auto* guard = current.load())
            guard->handleLoss();

        std::cout << std::flush;
        std::cerr << std::flush;

        // Not exit(): the message thread is inside Xlib, and the library's
        // objects must not be torn down around it.
        std::_Exit (1);
    }
}

DisplayConnectionGuard::DisplayConnectionGuard (Actions a)
    : actions (std::move (a))
{
    jassert (current.load() == nullptr);
    current = this;

    if (auto* x11 = juce::X11Symbols::getInstance())
        previous = reinterpret_cast<AnyFunction> (x11->xSetIOErrorHandler (connectionLost));
}

DisplayConnectionGuard::~DisplayConnectionGuard()
{
    if (auto* x11 = juce::X11Symbols::getInstance())
        x11->xSetIOErrorHandler (reinterpret_cast<XIOErrorHandler> (previous));

    current = nullptr;
}
#else
DisplayConnectionGuard::DisplayConnectionGuard (Actions a) : actions (std::move (a)) {}
DisplayConnectionGuard::~DisplayConnectionGuard() = default;
#endif
