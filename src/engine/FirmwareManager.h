#pragma once

#include "catalogue/FirmwareRepo.h"
#include "engine/CancelListener.h"
#include "engine/DeviceConnector.h"
#include "engine/DisplaySleepAssertion.h"
#include "engine/UpdateProgress.h"
#include "engine/handlers/FirmwareHandler.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <memory>
#include <vector>

class View;

/** The one object through which the screens reach the update engine.
    Every operation runs on the message thread. */
class FirmwareManager
{
public:
    FirmwareManager();
    ~FirmwareManager();

    void addView (View* view);

    /** True once the catalogue is loaded and the connector has scanned once. */
    bool isReady() const;

    std::vector<juce::String> getDetectedInstruments() const;
    std::vector<juce::String> getAllSupportedInstruments() const;
    std::vector<juce::String> getConnectedMidiDevices() const;
    void setSelectedMidiDeviceFromConnectedInstrument (juce::String instrument);
    std::vector<juce::String> getVersions() const;
    juce::String getReleaseNotes() const;

    /** Starts an update of the selected instrument to the selected version over the selected port. */
    void loadFirmware();

    UpdateProgress getProgress() const;

    class Pimpl;
    std::unique_ptr<Pimpl> pimpl;

private:
    JUCE_DECLARE_NON_COPYABLE (FirmwareManager)
};

class FirmwareManager::Pimpl : public juce::Timer,
                               public CancelListeners
{
public:
    Pimpl();
    ~Pimpl() override;

    /** Rebuilds the engine: selections cleared, a new catalogue (loaded at
        once, on this thread), a new connector and new handlers. */
    void refresh();

    void timerCallback() override;

    /** The handler for a model name, or null. */
    FirmwareHandler* handlerFor (const juce::String& instrument) const;

    std::unique_ptr<FirmwareRepo> repo;
    std::unique_ptr<DeviceConnector> connector;
    std::vector<View*> views;
    juce::String selectedInstrument;
    juce::String selectedVersion;
    juce::String selectedMidiDevice;
    bool noMidiDevice = false;
    std::unique_ptr<FirmwareHandler> aurelinHandler;
    std::unique_ptr<FirmwareHandler> dunmereHandler;
    std::unique_ptr<FirmwareHandler> solvaneHandler;
    std::unique_ptr<FirmwareHandler> kestrin8Handler;

    /** Keeps the display awake during an update (replaceable for tests). */
    std::unique_ptr<DisplaySleepAssertion> displaySleep;
    std::atomic<int32_t> powerAssertionResult { 0 };

    /** The text to show when loadFirmware() could not start the update it
        was asked for (no handler or catalogue record for the instrument, no
        such release); "" otherwise. */
    juce::String startFailure;

    /** Ends the download of an earlier update, if one still runs, before the
        fields it uses are touched again. */
    void finishEarlierUpdate();

private:
    JUCE_DECLARE_NON_COPYABLE (Pimpl)
};
