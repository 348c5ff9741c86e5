#pragma once

#include <juce_events/juce_events.h>

class FirmwareManager;

/** Decides when the application may quit, whoever asks: the window's close
    button and the Quit buttons (the user), or a signal that ends the
    session (a logout, a closed terminal, a kill).

    The threat: quitting stops the message loop and then destroys the
    coordinator, which lets a transfer to an instrument run to its end, or
    cuts off one that is only downloading. Quitting on the spot while an
    instrument is being written would leave a window frozen for the rest of
    the transfer, inviting a forced kill, and an instrument half-written.
    Quitting later, once a download has handed its files over, would write
    a whole firmware nobody wants any more. So:

    - Nothing is being written (no update, one still downloading, checking
      or unpacking, one cancelled): the update is kept from ever writing and
      the application quits at once, with exit code 0.
    - An instrument is being written: the quit waits, the window stays
      responsive and says that it will close, and the update is polled:
      - it ends well, or is cancelled: quit with exit code 0;
      - it fails: the error screen stays and the quit is dropped, so that a
        failure is never hidden behind a closing window; after a signal, the
        session is ending, so the application quits with exit code 1.
      - the user asks again meanwhile: asked whether to quit anyway (the
        host's dialog), which is the way out of a transfer that never ends.

    Message thread only. */
class QuitRequests : private juce::Timer
{
public:
    enum class From { user, session };

    /** What the application lends it. */
    class Host
    {
    public:
        virtual ~Host() = default;

        /** The coordinator, or null when there is none (no window). */
        virtual FirmwareManager* getFirmwareManager() = 0;

        /** Shows or hides the on-screen word that the window will close once
            the update has finished. */
        virtual void showQuitPending (bool pending) = 0;

        /** Stops the application with this exit code. */
        virtual void quitWithExitCode (int exitCode) = 0;

        /** Asks the user whether to quit although an instrument is being
            written; the default keeps the update going. */
        virtual void askToQuitAnyway() = 0;
    };

    explicit QuitRequests (Host& host);
    ~QuitRequests() override;

    /** Quits now, or once the instrument being written has been written. */
    void request (From from);

    bool isPending() const noexcept { return pending; }

private:
    void timerCallback() override;
    void setPending (bool shouldBePending);

    /** Keeps what is not yet being written from ever being; true when
        nothing more will be written. */
    bool stopUnlessWriting();

    Host& host;
    bool pending = false;
    bool fromSession = false;

    JUCE_DECLARE_NON_COPYABLE (QuitRequests)
};
