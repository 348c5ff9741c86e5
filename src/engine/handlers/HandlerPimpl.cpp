/*
 * Holds what the firmware handlers' private parts share: a progress record published whole through
 * an atomic, a cancel flag that another thread sets and the transfer polls between steps, and the
 * model record. A prepare call stores the device before the transfer thread runs. The transfer
 * then sends through sendListedFiles or sendSysExFile, waits in waitForInstrument, and ends in
 * finish() or fail(). A completed wait makes the next send rescan ports first.
 */
#include "engine/handlers/HandlerPimpl.h"

#include "engine/DeviceConnector.h"
#include "engine/handlers/HandlerSupport.h"

#include <algorithm>
#include <utility>

HandlerPimpl::HandlerPimpl (DeviceConnector* connectorToUse)
    : connector (connectorToUse)
{
}

void HandlerPimpl::setCancel (bool flag)
{
    // The flag is only read between steps, so a cancel set during a send or a sleep takes effect
    // at the next check.
    cancel.exchange (flag);
}

StageProgress HandlerPimpl::getProgress() const
{
    return progress.load();
}

void HandlerPimpl::publish (StageProgress record)
{
    progress.store (record);
}

bool HandlerPimpl::isCancelled() const
{
    return cancel.load();
}

void HandlerPimpl::publishIdle()
{
    publish ({ false, 0, 0, 1, 0 });
}

void HandlerPimpl::finish()
{
    // A cancel that lands after the last step still ends idle, not with the stage-3 record.
    if (isCancelled())
        publishIdle();
    else
        publish ({ true, 3, 0, 1, 0 });
}

void HandlerPimpl::fail (const juce::String& line, FirmwareHandler::HandlerError error)
{
    HandlerSupport::writeLine (line);
    publish ({ false, 0, 0, 1, error });
}

void HandlerPimpl::failForNoPort()
{
    fail ("ERROR: no MIDI port to send the firmware to", FirmwareHandler::errorCannotSend);
}

bool HandlerPimpl::allNamesAreSafe (const juce::File& folder, const std::vector<juce::String>& files)
{
    for (const auto& name : files)
    {
        const auto found = HandlerSupport::findFirmwareFile (folder, name);

        if (found.state == HandlerSupport::FirmwareFile::State::refused)
        {
            fail (found.refusal, FirmwareHandler::errorCannotSend);
            return false;
        }
    }

    return true;
}

void HandlerPimpl::prepareDevice (FirmwareDevice newDevice)
{
    device = std::move (newDevice);
    publishIdle();
}

void HandlerPimpl::prepareDeviceAndPort (FirmwareDevice newDevice, const juce::String& chosenPort, juce::String& storedPort)
{
    // prepare() runs on the message thread before the download thread that
    // calls handleFiles() is started, so the port name needs no lock.
    const auto& names = newDevice.connStrings;

    // E.g. with connection strings A and B, choosing B leaves storedPort as it was, while choosing
    // C stores C.
    if (std::find (names.begin(), names.end(), chosenPort) == names.end())
        storedPort = chosenPort;

    prepareDevice (std::move (newDevice));
}

juce::String HandlerPimpl::storedOrDetectedPort (const juce::String& storedPort)
{
    return storedPort.isNotEmpty() ? storedPort : detectedPort();
}

juce::String HandlerPimpl::detectedPort()
{
    return connector->getConnectedMidiDeviceFrom (device.connStrings);
}

bool HandlerPimpl::waitForInstrument (int passes, int passMilliseconds)
{
    // With 5 passes of 1000 ms this publishes done 0 to 4 of total 4, then sleeps one more second,
    // about 6 s in all.
    for (int i = 0; i < passes; ++i)
    {
        HandlerSupport::sleep (passMilliseconds);
        publish ({ true, 2, i, passes - 1, 0 });

        if (isCancelled())
        {
            publishIdle();
            return false;
        }
    }

    HandlerSupport::sleep (1000);
    scanBeforeLookup = true;
    return true;
}

bool HandlerPimpl::sendSysExFile (const juce::File& file, StageProgress sendingRecord, const PortResolver& port)
{
    publish (sendingRecord);
    auto block = HandlerSupport::readFirmwareFile (file);

    // std::exchange reads and clears the flag together, so each restart wait is followed by one
    // scan, before the next send.
    if (std::exchange (scanBeforeLookup, false))
        connector->pimpl->scanPorts();

    const auto info = connector->getDevice (port());

    if (connector->sendSysExData (info, &block, 0))
        return true;

    fail ("ERROR: sending sysEx timed out", FirmwareHandler::errorSendFailed);
    return false;
}

void HandlerPimpl::sendListedFiles (const juce::File& folder, const std::vector<juce::String>& files,
                                    const PortResolver& port, const std::function<bool (int, int)>& waitsAfter,
                                    int waitPasses)
{
    if (files.empty())
        return fail ("ERROR: the release lists no firmware file", FirmwareHandler::errorCannotSend);

    if (! allNamesAreSafe (folder, files))
        return;

    const auto n = (int) files.size();
    bool anyPresent = false;

    for (int k = 0; k < n; ++k)
    {
        if (isCancelled())
        {
            publishIdle();
            return;
        }

        // Looked up again when its turn comes; a refusal here ends the release after earlier files
        // may already have been sent.
        const auto found = HandlerSupport::findFirmwareFile (folder, files[(size_t) k]);

        if (found.state == HandlerSupport::FirmwareFile::State::refused)
            return fail (found.refusal, FirmwareHandler::errorCannotSend);

        // A missing file is skipped; its position still counts for the waits.
        if (found.state == HandlerSupport::FirmwareFile::State::absent)
            continue;

        anyPresent = true;

        // E.g. the third of four files publishes done 3 of total 4.
        if (! sendSysExFile (found.file, { true, 1, k + 1, n, 0 }, port))
            return;

        // waitsAfter gets the zero-based position and the count; the wait runs only when it
        // returns true, and a cancelled wait ends the transfer idle.
        if (waitsAfter (k, n) && ! waitForInstrument (waitPasses, 1000))
            return;
    }

    // Skipping a missing file is fine while others go, but with none of them
    // found, finishing would report an update that never reached the instrument.
    if (! anyPresent && ! isCancelled())
        return fail ("ERROR: no firmware file of the release was found", FirmwareHandler::errorCannotSend);

    finish();
}
