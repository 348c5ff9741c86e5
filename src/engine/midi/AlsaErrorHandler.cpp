/*
 * Gives ALSA's library an error handler that turns each report into one line and prints it on
 * standard output only the first time that exact line appears. A failure to open the sequencer
 * device gets its own wording. install() registers the handler once per process and does nothing
 * off Linux.
 */
#include "engine/midi/AlsaErrorHandler.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX
 #include <alsa/asoundlib.h>

 #include <cerrno>
 #include <cstdarg>
 #include <cstdio>
 #include <cstring>
 #include <iostream>
 #include <mutex>
 #include <set>
 #include <string>

namespace
{
    std::string describe (const std::string& function, int systemError, const std::string& message)
    {
        // The library opens the sequencer's device here; when that fails,
        // the system's MIDI ports can be neither listed nor opened.
        if (function == "snd_seq_hw_open")
        {
            if (systemError == ENOENT)
                return "WARNING: this system offers no MIDI sequencer (/dev/snd/seq is missing), so no MIDI port of the system can be used";

            return "WARNING: the system's MIDI sequencer cannot be opened (" + std::string (std::strerror (systemError))
                 + "), so no MIDI port of the system can be used";
        }

        auto line = "WARNING: ALSA: " + function + ": " + message;

        if (systemError != 0)
            line += ": " + std::string (std::strerror (systemError));

        return line;
    }

    void sayOnce (const std::string& line)
    {
        // Never destroyed: the library may report while the process exits.
        static auto* lock = new std::mutex();
        static auto* said = new std::set<std::string>();

        const std::lock_guard<std::mutex> g (*lock);

        // insert's second is false for a line already said, so repeats are dropped; the same
        // function with another error makes a new line.
        if (said->insert (line).second)
            std::cout << line << std::endl;
    }

    __attribute__ ((format (printf, 5, 6)))
    void report (const char*, int, const char* function, int systemError, const char* format, ...)
    {
        // vsnprintf truncates a longer message to 511 characters plus the terminator.
        char message[512] {};
        va_list args;
        va_start (args, format);
        std::vsnprintf (message, sizeof (message), format, args);
        va_end (args);

        sayOnce (describe (function != nullptr ? function : "", systemError, message));
    }
}
#endif

void AlsaErrorHandler::install()
{
   #if JUCE_LINUX
    // A function-local static is initialised once even with concurrent callers, so a failed
    // registration is not tried again.
    static const bool installed = [] { return snd_lib_error_set_handler (&report) == 0; }();
    juce::ignoreUnused (installed);
   #endif
}
