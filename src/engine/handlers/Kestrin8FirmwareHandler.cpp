#include "engine/handlers/Kestrin8FirmwareHandler.h"

#include "engine/handlers/HandlerPimpl.h"
#include "engine/handlers/HandlerSupport.h"

class Kestrin8FirmwareHandler::Pimpl : public HandlerPimpl
{
public:
    explicit Pimpl (DeviceConnector* connectorToUse) : HandlerPimpl (connectorToUse) {}

    void handleFiles (const juce::File& folder, const FirmwareVersion& version)
    {
        if (portName.isEmpty())
            return finish();

        if (version.files.size() != 2)
            return fail ("ERROR: Kestrin-8 handler expects two files", 2);

        const auto storedPort = [this] { return portName; };

        // The boot loader goes in twice, each time read anew and followed
        // by the instrument's restart.
        for (int send = 1; send <= 2; ++send)
        {
            const auto bootload = HandlerSupport::findFirmwareFile (folder, version.files[0]);

            if (! bootload.has_value())
                return fail ("ERROR: Kestrin-8 bootload file is missing", 2);

            if (! sendSysExFile (*bootload, { true, 1, send, 3, 0 }, storedPort))
                return;

            if (! waitForInstrument (5, 1000))
                return;
        }

        const auto firmware = HandlerSupport::findFirmwareFile (folder, version.files[1]);

        if (! firmware.has_value())
            return fail ("ERROR: Kestrin-8 firmware file is missing", 2);

        if (! sendSysExFile (*firmware, { true, 1, 3, 3, 0 }, storedPort))
            return;

        finish();
    }

    juce::String portName;
};

Kestrin8FirmwareHandler::Kestrin8FirmwareHandler (DeviceConnector* connector)
    : pimpl (ManagedCancelListener::create<Pimpl> (connector))
{
}

Kestrin8FirmwareHandler::~Kestrin8FirmwareHandler() = default;

void Kestrin8FirmwareHandler::handleFiles (juce::File folder, FirmwareVersion version)
{
    pimpl->handleFiles (folder, version);
}

StageProgress Kestrin8FirmwareHandler::getProgress()
{
    return pimpl->getProgress();
}

void Kestrin8FirmwareHandler::prepare (FirmwareDevice device, juce::String portName)
{
    // Stored as chosen: the Kestrin-8 is never detected by name. prepare()
    // runs before the download thread that calls handleFiles() is started,
    // so the port name needs no lock.
    pimpl->portName = portName;
    pimpl->prepareDevice (std::move (device));
}
