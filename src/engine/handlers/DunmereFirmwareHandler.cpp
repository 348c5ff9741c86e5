/*
 * Sends a Dunmere release through the shared handler base: prepare() stores the chosen model and
 * port name, and handleFiles() sends each listed file in turn. The port is chosen again for each
 * file, from the stored name or by detection, and a wait follows only the first file in the list.
 */
#include "engine/handlers/DunmereFirmwareHandler.h"

#include "engine/handlers/HandlerPimpl.h"

class DunmereFirmwareHandler::Pimpl : public HandlerPimpl
{
public:
    explicit Pimpl (DeviceConnector* connectorToUse) : HandlerPimpl (connectorToUse) {}

    // The port name the user chose, set by prepare() through prepareDeviceAndPort.
    juce::String portName;
};

DunmereFirmwareHandler::DunmereFirmwareHandler (DeviceConnector* connector)
    : pimpl (ManagedCancelListener::create<Pimpl> (connector))
{
}

DunmereFirmwareHandler::~DunmereFirmwareHandler() = default;

void DunmereFirmwareHandler::handleFiles (juce::File folder, FirmwareVersion version)
{
    auto& p = *pimpl;

    // Only when both the detected connection strings and the stored name are missing is there
    // nothing to send to.
    if (p.device.connStrings.empty() && p.portName.isEmpty())
        return p.failForNoPort();

    // The port is found again for every file: the instrument may come back
    // from its restart under another port.
    p.sendListedFiles (folder, version.files,
                       [&p] { return p.storedOrDetectedPort (p.portName); },
                       [] (int k, int) { return k == 0; },
                       20);
}

StageProgress DunmereFirmwareHandler::getProgress()
{
    return pimpl->getProgress();
}

void DunmereFirmwareHandler::prepare (FirmwareDevice device, juce::String portName)
{
    pimpl->prepareDeviceAndPort (std::move (device), portName, pimpl->portName);
}
