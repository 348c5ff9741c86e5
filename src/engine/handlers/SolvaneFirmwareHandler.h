#pragma once

#include "engine/handlers/FirmwareHandler.h"

#include <memory>

class DeviceConnector;

/** The Solvane takes its firmware as control-change messages: an announce
    message, a boot-load NRPN, a restart, then the file as a stream of
    data-entry messages. */
class SolvaneFirmwareHandler : public FirmwareHandler
{
public:
    /** The connector is not owned and must outlive the handler. */
    explicit SolvaneFirmwareHandler (DeviceConnector* connector);
    ~SolvaneFirmwareHandler() override;

    void handleFiles (juce::File folder, FirmwareVersion version) override;
    StageProgress getProgress() override;
    void prepare (FirmwareDevice device, juce::String portName) override;

    /** NRPN 1014 = 1: the next data byte has its top bit set. */
    static constexpr const char* dataPrefix = "B0 63 07 B0 62 76 B0 06 01";

    class Pimpl;

private:
    std::unique_ptr<Pimpl> pimpl;

    JUCE_DECLARE_NON_COPYABLE (SolvaneFirmwareHandler)
};
