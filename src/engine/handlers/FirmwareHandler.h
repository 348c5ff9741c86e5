#pragma once

#include "catalogue/FirmwareDevice.h"
#include "catalogue/FirmwareVersion.h"
#include "engine/handlers/StageProgress.h"

#include <juce_core/juce_core.h>

/** One instrument model's transfer protocol. */
class FirmwareHandler
{
public:
    virtual ~FirmwareHandler() = default;

    /** Sends the release's files from the folder to the instrument; blocks
        until the transfer has ended. Called on the download thread. */
    virtual void handleFiles (juce::File folder, FirmwareVersion version) = 0;

    /** A copy of the handler's published progress. */
    virtual StageProgress getProgress() = 0;

    /** Told, before a download starts, which model and port the user chose. */
    virtual void prepare (FirmwareDevice device, juce::String portName) = 0;

    /** Handler error codes carried by StageProgress::error. Each ends the
        transfer; none is retried. */
    enum HandlerError : int32_t
    {
        noHandlerError  = 0,
        errorFileCount  = 1,  //< the release does not list exactly one file (Solvane)
        errorCannotSend = 2,  //< the release cannot be sent as listed: the wrong number of files (Kestrin-8),
                              //< a listed name refused, no listed file there, or no port to send it to
        errorSendFailed = 3   //< the output failed to open or a send did not finish in time
    };
};
