// Xlib's headers through JUCE's (for ReadyDisplay), kept apart from the
// tests, whose framework has names that Xlib's macros would replace.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/ScreenTestSupport.h"

#include "support/ReadyDisplay.h"
#include "support/XDisplayNumbers.h"

#include <cstdlib>
#include <signal.h>

namespace
{
    /** An Xvfb for this process, ended with it: started with -terminate,
        it ends itself once it has lost its last client, which it does when
        the process ends, however it ends. */
    class Server
    {
    public:
        Server()
        {
            for (int attempt = 0; attempt < 40 && ! running; ++attempt)
            {
                // The window tests' private servers take numbers from the
                // same range; a taken number makes Xvfb fail, and the next
                // attempt takes another.
                number = 1000 + juce::Random::getSystemRandom().nextInt (8000);

                if (! isDisplayNumberFree (number))
                    continue;

                process = std::make_unique<juce::ChildProcess>();

                if (! process->start (juce::StringArray { "Xvfb", ":" + juce::String (number), "-screen", "0", "1280x800x24",
                                                          "-nolisten", "tcp", "-terminate" }, 0))
                    continue;

                const juce::File socket ("/tmp/.X11-unix/X" + juce::String (number));

                for (int wait = 0; wait < 200 && process->isRunning() && ! socket.exists(); ++wait)
                    juce::Thread::sleep (25);

                // Still running a moment later: it holds the number (another
                // server that held it would have made this one give up).
                juce::Thread::sleep (100);
                running = process->isRunning() && socket.exists();

                if (! running)
                    process->kill();
            }

            if (running)
                ::setenv ("DISPLAY", (":" + juce::String (number)).toRawUTF8(), 1);
        }

        ~Server()
        {
            // Once connected to, it ends itself when this process's
            // connections close with it, removing its lock file; killed
            // outright, it would leave that behind.
            if (process != nullptr && ! connected)
                process->kill();
        }

        bool connected = false;

        bool running = false;

    private:
        int number = 0;
        std::unique_ptr<juce::ChildProcess> process;
    };
}

bool ScreenTest::useDisplayOfItsOwn()
{
    static const bool ready = []
    {
        // JUCE connects once per process: after that, the display it chose stays.
        if (juce::XWindowSystem::getInstanceWithoutCreating() != nullptr)
            return false;

        static Server server;

        if (! server.running)
            return false;

        // Holds the window manager's atoms for as long as the process runs;
        // never destroyed, as JUCE's X library is gone by the time statics are.
        static const auto* display = new ReadyDisplay();
        server.connected = display->isReady();
        return display->isReady();
    }();

    return ready;
}
