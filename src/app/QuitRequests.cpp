/*
 * Quits at once when nothing is being written. Otherwise it marks the quit pending and polls the
 * coordinator every 100 ms until the writing ends. It then quits, or keeps the window after a
 * failure that no signal asked to end.
 */
#include "app/QuitRequests.h"

#include "engine/FirmwareManager.h"

#include <iostream>

namespace
{
    constexpr int pollIntervalMs = 100;
}

QuitRequests::QuitRequests (Host& h) : host (h) {}

QuitRequests::~QuitRequests()
{
    stopTimer();
}

void QuitRequests::request (From from)
{
    // Sticky: once a signal has asked, the end of the wait is judged as the session's, even if the
    // user asks later.
    fromSession = fromSession || from == From::session;

    if (pending)
    {
        // A repeated signal adds nothing; only the user is asked.
        if (from == From::user)
            host.askToQuitAnyway();

        return;
    }

    if (stopUnlessWriting())
    {
        host.quitWithExitCode (0);
        return;
    }

    std::cout << "WARNING: an instrument is being written; quitting once the update has finished" << std::endl;
    setPending (true);
    startTimer (pollIntervalMs);
}

void QuitRequests::timerCallback()
{
    auto* manager = host.getFirmwareManager();

    if (manager != nullptr && manager->isWriting())
        return;

    stopTimer();
    setPending (false);

    // The handler has returned, or was cancelled and will send nothing
    // more: its outcome is in the progress for good.
    const auto failed = manager != nullptr && manager->getProgress().message.isNotEmpty();

    if (! failed)
    {
        host.quitWithExitCode (0);
        return;
    }

    if (fromSession)
    {
        std::cout << "ERROR: the update failed; quitting as the session ends" << std::endl;
        host.quitWithExitCode (1);
        return;
    }

    std::cout << "WARNING: the update failed; not quitting, so that its error stays on the screen" << std::endl;
    // Cleared so that a later request after this failure is judged afresh.
    fromSession = false;
}

bool QuitRequests::stopUnlessWriting()
{
    auto* manager = host.getFirmwareManager();

    if (manager == nullptr)
        return true;

    // Stop first, then look: whatever had not begun writing now never will.
    manager->stopUnlessWriting();
    return ! manager->isWriting();
}

void QuitRequests::setPending (bool shouldBePending)
{
    pending = shouldBePending;
    host.showQuitPending (shouldBePending);
}
