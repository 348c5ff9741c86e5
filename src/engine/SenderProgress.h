#pragma once

#include <cstdint>

/** The progress of one MIDI send; passed by value. Default: idle. */
struct SenderProgress
{
    bool active = false;
    int32_t sent = 0;
    int32_t total = 1;
    int32_t error = 0;   //< a SendError

    /** Send error codes carried by `error`. */
    enum SendError : int32_t
    {
        noSendError      = 0,
        errorOpeningPort = 1,  //< the MIDI output failed to open
        errorTimedOut    = 2,  //< the send did not finish in time
        errorPortFailed  = 3   //< the output went away, or refused, mid-send
    };

    bool operator== (const SenderProgress& o) const noexcept
    {
        return active == o.active && sent == o.sent && total == o.total && error == o.error;
    }

    bool operator!= (const SenderProgress& o) const noexcept { return ! operator== (o); }
};
