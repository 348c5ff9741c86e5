#pragma once

#include "engine/handlers/FirmwareHandler.h"

#include <memory>

class DeviceConnector;

/** The Kestrin-8 takes its boot-load file twice, restarting for 6 s after
    each, and then its firmware file, all as System Exclusive messages, on
    the port the user chose. */
class Kestrin8FirmwareHandler : public FirmwareHandler
{
public:
    /** The connector is not owned and must outlive the handler. */
    explicit Kestrin8FirmwareHandler (DeviceConnector* connector);
    ~Kestrin8FirmwareHandler() override;

    void handleFiles (juce::File folder, FirmwareVersion version) override;
    StageProgress getProgress() override;
    void prepare (FirmwareDevice device, juce::String portName) override;

    class Pimpl;

private:
    std::unique_ptr<Pimpl> pimpl;

    JUCE_DECLARE_NON_COPYABLE (Kestrin8FirmwareHandler)
};
