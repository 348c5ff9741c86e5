#include "engine/handlers/Kestrin8FirmwareHandler.h"

#include "engine/handlers/HandlerPimpl.h"
#include "engine/handlers/HandlerSupport.h"

#include <optional>

class Kestrin8FirmwareHandler::Pimpl : public HandlerPimpl
{
public:
    explicit Pimpl (DeviceConnector* connectorToUse) : HandlerPimpl (connectorToUse) {}

    void handleFiles (const juce::File& folder, const FirmwareVersion& version)
    {
        if (portName.isEmpty())
            return failForNoPort();

        if (version.files.size() != 2)
            return fail ("ERROR: Kestrin-8 handler expects two files", FirmwareHandler::errorCannotSend);

        // Before the first boot-load send, though the firmware file is only
        // looked for 12 s later: a refused name fails the release unsent.
        if (! allNamesAreSafe (folder, version.files))
            return;

        const auto storedPort = [this] { return portName; };

        // The boot loader goes in twice, each time read anew and followed
        // by the instrument's restart.
        for (int send = 1; send <= 2; ++send)
        {
            const auto bootload = find (folder, version.files[0], "ERROR: Kestrin-8 bootload file is missing");

            if (! bootload.has_value())
                return;

            if (! sendSysExFile (*bootload, { true, 1, send, 3, 0 }, storedPort))
                return;

            if (! waitForInstrument (5, 1000))
                return;
        }

        const auto firmware = find (folder, version.files[1], "ERROR: Kestrin-8 firmware file is missing");

        if (! firmware.has_value())
            return;

        if (! sendSysExFile (*firmware, { true, 1, 3, 3, 0 }, storedPort))
            return;

        finish();
    }

    /** The listed file when it is present; otherwise the transfer fails,
        with the given line when it is absent. */
    std::optional<juce::File> find (const juce::File& folder, const juce::String& name, const juce::String& missingLine)
    {
        const auto found = HandlerSupport::findFirmwareFile (folder, name);

        switch (found.state)
        {
            case HandlerSupport::FirmwareFile::State::present:  return found.file;
            case HandlerSupport::FirmwareFile::State::refused:  fail (found.refusal, FirmwareHandler::errorCannotSend); break;
            case HandlerSupport::FirmwareFile::State::absent:   fail (missingLine, FirmwareHandler::errorCannotSend); break;
        }

        return std::nullopt;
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
