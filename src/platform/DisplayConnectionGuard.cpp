// JUCE's own X11 layer: its table of X functions, through which JUCE
// installed its handlers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "platform/DisplayConnectionGuard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <iostream>

#if JUCE_LINUX || JUCE_BSD
namespace
{
    struct Installed
    {
        std::function<bool()> stopUnlessWriting;
        std::function<void()> beforeExit;
        XIOErrorHandler previous = nullptr;
    };

    Installed* installed = nullptr;

    int connectionLost (::Display*)
    {
        std::cerr << "ERROR: the connection to the display was lost" << std::endl;

        if (installed != nullptr)
        {
            if (installed->stopUnlessWriting && ! installed->stopUnlessWriting())
            {
                std::cerr << "An instrument is being written: waiting for the update to finish before quitting." << std::endl;

                while (! installed->stopUnlessWriting())
                    juce::Thread::sleep (100);
            }

            if (installed->beforeExit)
                installed->beforeExit();
        }

        std::cout << std::flush;
        std::cerr << std::flush;

        // Not exit(): the message thread is inside Xlib, and the library's
        // objects must not be torn down around it.
        std::_Exit (1);
    }
}

DisplayConnectionGuard::DisplayConnectionGuard (std::function<bool()> stopUnlessWriting, std::function<void()> beforeExit)
{
    jassert (installed == nullptr);
    installed = new Installed { std::move (stopUnlessWriting), std::move (beforeExit), nullptr };

    if (auto* x11 = juce::X11Symbols::getInstance())
        installed->previous = x11->xSetIOErrorHandler (connectionLost);
}

DisplayConnectionGuard::~DisplayConnectionGuard()
{
    if (auto* x11 = juce::X11Symbols::getInstance())
        x11->xSetIOErrorHandler (installed->previous);

    delete installed;
    installed = nullptr;
}
#else
DisplayConnectionGuard::DisplayConnectionGuard (std::function<bool()>, std::function<void()>) {}
DisplayConnectionGuard::~DisplayConnectionGuard() = default;
#endif
