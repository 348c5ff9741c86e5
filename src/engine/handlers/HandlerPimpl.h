#pragma once

#include "catalogue/FirmwareDevice.h"
#include "engine/CancelListener.h"
#include "engine/handlers/FirmwareHandler.h"
#include "engine/handlers/StageProgress.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <vector>

class DeviceConnector;

/** The state and the steps that the private parts of the four firmware
    handlers share. Each handler's Pimpl derives from it and is made with
    ManagedCancelListener::create, so that it is in the cancel list exactly
    while it is whole. */
class HandlerPimpl : public ManagedCancelListener
{
public:
    using PortResolver = std::function<juce::String()>;

    void setCancel (bool flag) override;

    StageProgress getProgress() const;
    void publish (StageProgress record);
    bool isCancelled() const;

    /** Publishes the idle record. */
    void publishIdle();

    /** The end of a transfer: idle when cancelled, finished otherwise. */
    void finish();

    /** Writes the line and publishes the record of the failure. */
    void fail (const juce::String& line, FirmwareHandler::HandlerError error);

    /** A transfer with nowhere to send the firmware fails: finishing would
        report an instrument updated that was never reached. */
    void failForNoPort();

    /** Looks up every listed name before anything is sent. A refused one
        fails the whole release (line written, error published) and gives
        false: sending the rest would install part of a release from a
        catalogue that is hostile or broken. An absent file is no refusal. */
    bool allNamesAreSafe (const juce::File& folder, const std::vector<juce::String>& files);

    /** Copies the model record and publishes the idle record. */
    void prepareDevice (FirmwareDevice newDevice);

    /** prepareDevice(), and stores the chosen port unless it is merely one of
        the model's connection strings: detection finds that port anyway, and
        a port stored by an earlier update stays in force. */
    void prepareDeviceAndPort (FirmwareDevice newDevice, const juce::String& chosenPort, juce::String& storedPort);

    /** The stored port, or when there is none, the connected output that
        the model's connection strings detect. */
    juce::String storedOrDetectedPort (const juce::String& storedPort);

    /** The connected output that the model's connection strings detect. */
    juce::String detectedPort();

    /** Waits for the instrument to restart: passes of the given length, each
        published as a stage-2 record and followed by a cancel check, then one
        second more. False when it stopped at a cancel (idle published). */
    bool waitForInstrument (int passes, int passMilliseconds);

    /** Publishes the sending record, reads the file and sends it as one
        System Exclusive message to the port resolved just before the send
        (after a restart wait, from a scan made then, on this thread).
        False after a failed send (line written, errorSendFailed published). */
    bool sendSysExFile (const juce::File& file, StageProgress sendingRecord, const PortResolver& port);

    /** Fails at once for an empty list or a refused name (allNamesAreSafe).
        Then sends each listed file that is present, in list order, waiting
        for the instrument after those at the positions waitsAfter (k, n)
        names; checks the cancel flag before each file; ends with finish(),
        or, when no listed file was present and no cancel came, with
        errorCannotSend. A name refused when its turn comes (a link put in
        since the names were checked) fails the same way. */
    void sendListedFiles (const juce::File& folder, const std::vector<juce::String>& files,
                          const PortResolver& port, const std::function<bool (int, int)>& waitsAfter,
                          int waitPasses);

    DeviceConnector* const connector;
    FirmwareDevice device;
    std::atomic<StageProgress> progress { StageProgress {} };
    std::atomic<bool> cancel { false };

    /** Set by a restart wait: the instrument may have come back under
        another port, and the list the timer keeps may be old (its thread can
        be held until the transfer ends), so the next lookup scans first.
        Used on the transfer's thread only. */
    bool scanBeforeLookup = false;

protected:
    explicit HandlerPimpl (DeviceConnector* connectorToUse);

private:
    JUCE_DECLARE_NON_COPYABLE (HandlerPimpl)
};
