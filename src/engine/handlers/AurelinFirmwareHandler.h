#pragma once

#include "engine/handlers/FirmwareHandler.h"

#include <memory>

class DeviceConnector;

/** The Aurelin takes each file of a release as one System Exclusive
    message, restarting for 16 s after each but the last in the list; its
    port is always found by name. */
class AurelinFirmwareHandler : public FirmwareHandler
{
public:
    /** The connector is not owned and must outlive the handler. */
    explicit AurelinFirmwareHandler (DeviceConnector* connector);
    ~AurelinFirmwareHandler() override;

    void handleFiles (juce::File folder, FirmwareVersion version) override;
    StageProgress getProgress() override;
    void prepare (FirmwareDevice device, juce::String portName) override;

    class Pimpl;

private:
    std::unique_ptr<Pimpl> pimpl;

    JUCE_DECLARE_NON_COPYABLE (AurelinFirmwareHandler)
};
