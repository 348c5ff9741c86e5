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
};
