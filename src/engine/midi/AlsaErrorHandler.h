#pragma once

/** Where ALSA's library reports its errors, in place of its own printing.

    Left alone, the library prints every error on standard error as it
    happens. The port scan tries to open the app's sequencer client at
    every scan until it has one, so a machine without a MIDI sequencer
    would get "open /dev/snd/seq failed" once a second for as long as the
    app runs. Here a missing or unusable sequencer
    is said once, as a diagnostic line on standard output, and any other
    message of the library once each (repeating it says nothing new).

    Linux only; elsewhere install() does nothing. */
class AlsaErrorHandler
{
public:
    AlsaErrorHandler() = delete;

    /** Routes the library's errors here. Once per process; later calls do nothing. */
    static void install();
};
