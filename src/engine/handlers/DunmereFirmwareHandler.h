#pragma once

#include "engine/handlers/FirmwareHandler.h"

#include <memory>

class DeviceConnector;

/** The Dunmere takes each file of a release as one System Exclusive
    message and restarts after the first, for 21 s. */
class DunmereFirmwareHandler : public FirmwareHandler
{
public:
    /** The connector is not owned and must outlive the handler. */
    explicit DunmereFirmwareHandler (DeviceConnector* connector);
    ~DunmereFirmwareHandler() override;

    void handleFiles (juce::File folder, FirmwareVersion version) override;
    StageProgress getProgress() override;
    void prepare (FirmwareDevice device, juce::String portName) override;

    class Pimpl;

private:
    std::unique_ptr<Pimpl> pimpl;

    JUCE_DECLARE_NON_COPYABLE (DunmereFirmwareHandler)
};
