#include "engine/handlers/AurelinFirmwareHandler.h"

#include "engine/handlers/HandlerPimpl.h"

class AurelinFirmwareHandler::Pimpl : public HandlerPimpl
{
public:
    explicit Pimpl (DeviceConnector* connectorToUse) : HandlerPimpl (connectorToUse) {}
};

AurelinFirmwareHandler::AurelinFirmwareHandler (DeviceConnector* connector)
    : pimpl (ManagedCancelListener::create<Pimpl> (connector))
{
}

AurelinFirmwareHandler::~AurelinFirmwareHandler() = default;

void AurelinFirmwareHandler::handleFiles (juce::File folder, FirmwareVersion version)
{
    auto& p = *pimpl;

    if (p.device.connStrings.empty())
        return p.failForNoPort();

    // The waits follow list positions, not the sends that took place: a
    // missing last file still leaves a wait after the one before it.
    p.sendListedFiles (folder, version.files,
                       [&p] { return p.detectedPort(); },
                       [] (int k, int n) { return k != n - 1; },
                       15);
}

StageProgress AurelinFirmwareHandler::getProgress()
{
    return pimpl->getProgress();
}

void AurelinFirmwareHandler::prepare (FirmwareDevice device, juce::String)
{
    // The Aurelin's port is always detected by name, whatever was chosen.
    pimpl->prepareDevice (std::move (device));
}
