#pragma once

#include "catalogue/FirmwareRepo.h"
#include "engine/CancelListener.h"
#include "engine/DeviceConnector.h"
#include "engine/DisplaySleepAssertion.h"
#include "engine/UpdateProgress.h"
#include "engine/handlers/FirmwareHandler.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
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

    /** Starts an update of the selected instrument to the selected version
        over the selected port. An earlier update still winding down after a
        cancel is ended off the message thread first; the new one starts
        once it has (meanwhile the progress reads as a download at 0%). */
    void loadFirmware();

    UpdateProgress getProgress() const;

    /** Makes sure nothing more of the running update reaches an instrument,
        unless one is being written: an update still downloading, checking or
        unpacking never hands its files over, and a start still waiting for
        an earlier update to end never comes. An instrument being written is
        left to finish (isWriting() says when it has). */
    void stopUnlessWriting();

    /** Whether an instrument is being written: a handler has the update's
        files and has neither returned nor been cancelled. Once
        stopUnlessWriting() has run and this is false, nothing more will be
        written. */
    bool isWriting() const;

    /** Whether any thread may still send to an instrument, cancelled or
        not: a handler that has the files and has not returned (a cancelled
        one ends its message and pauses first), or an earlier update still
        being retired. */
    bool isTransferRunning() const;

    class Pimpl;
    std::unique_ptr<Pimpl> pimpl;

private:
    JUCE_DECLARE_NON_COPYABLE (FirmwareManager)
};

class FirmwareManager::Pimpl : public juce::Timer,
                               public CancelListeners,
                               private juce::AsyncUpdater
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

    /** Starts the update that the selections name (loadFirmware once no
        earlier update runs). */
    void startUpdate();

    enum class NewStart { now, mustWait };

    /** Ends the download of an earlier update, if one still runs, before the
        fields it uses are touched again: at once when it has already ended
        (now), else on a thread of its own (mustWait), which has the pending
        update started when it is done. */
    NewStart retireEarlierUpdate();

    /** Waits for the earlier update being retired, if any, to be gone. */
    void joinRetirer();

    /** A start asked for while an earlier update is being retired. A cancel
        drops it (from any thread). */
    std::atomic<bool> startPending { false };

    /** Runs on the retiring thread once the earlier update has ended and
        its own clean-up is done, just before the message thread is told.
        Tests hold the thread here. */
    std::function<void()> afterRetiring;

    /** Whether a cancel has come since the last start (from any thread). */
    bool isCancelled() const noexcept { return cancelWatch->cancelled.load(); }

    /** Whether an earlier update is being ended on the retiring thread. */
    bool isRetiring() const noexcept { return retiring.load(); }

private:
    void handleAsyncUpdate() override;

    struct CancelWatch : public ManagedCancelListener
    {
        explicit CancelWatch (Pimpl& p) : owner (p) {}

        void setCancel (bool cancel) override
        {
            cancelled = cancel;

            if (cancel)
                owner.startPending = false;
        }

        Pimpl& owner;
        std::atomic<bool> cancelled { false };
    };

    std::unique_ptr<CancelWatch> cancelWatch;

    std::thread retirer;
    std::atomic<bool> retiring { false };

    /** Counts the updates started, so that the end of one being retired is
        told apart from the start of a later one: the retired update's
        display request is given back only while no update has started
        since. */
    uint64_t startCount = 0;
    std::atomic<uint64_t> retiredStart { 0 };

    JUCE_DECLARE_NON_COPYABLE (Pimpl)
};
