#include "engine/FirmwareManager.h"

#include "engine/handlers/AurelinFirmwareHandler.h"
#include "engine/handlers/DunmereFirmwareHandler.h"
#include "engine/handlers/Kestrin8FirmwareHandler.h"
#include "engine/handlers/SolvaneFirmwareHandler.h"
#include "ui/View.h"

#include <algorithm>
#include <iostream>

namespace
{
    const char* const lostConnectionText = "Lost connection with\nthe instrument.";
    const char* const downloadProblemText = "There was a problem\ndownloading the update.";
    const char* const connectTimeoutText = "Timed out connecting\nto the instrument.";
    const char* const sendFailedText = "Failed to send\nthe firmware.";
    const char* const sendTimeoutText = "Timed out sending\ndata to the instrument";

}

//==============================================================================
FirmwareManager::FirmwareManager()
    : pimpl (std::make_unique<Pimpl>())
{
}

FirmwareManager::~FirmwareManager() = default;

void FirmwareManager::addView (View* view)
{
    pimpl->views.push_back (view);
}

bool FirmwareManager::isReady() const
{
    return pimpl->connector != nullptr && pimpl->connector->pimpl->scanned
        && pimpl->repo != nullptr && pimpl->repo->pimpl->loaded;
}

std::vector<juce::String> FirmwareManager::getDetectedInstruments() const
{
    std::vector<juce::String> result;
    const auto ports = pimpl->connector->pimpl->getConnectedDevices();

    for (auto& device : pimpl->repo->pimpl->getDevices())
        if (std::any_of (ports.begin(), ports.end(),
                         [&] (const juce::String& port) { return DeviceConnector::portMatches (port, device.connStrings); }))
            result.push_back (device.name);

    return result;
}

std::vector<juce::String> FirmwareManager::getAllSupportedInstruments() const
{
    std::vector<juce::String> result;

    for (auto& device : pimpl->repo->pimpl->getDevices())
        result.push_back (device.name);

    return result;
}

std::vector<juce::String> FirmwareManager::getConnectedMidiDevices() const
{
    std::vector<juce::String> result;

    if (pimpl->selectedInstrument.isEmpty())
        return result;

    // Ports named exactly after another model are left out; detection's
    // looser containment rule does not apply here.
    std::vector<juce::String> excluded;

    for (auto& device : pimpl->repo->pimpl->devices)
        if (device->name != pimpl->selectedInstrument)
            excluded.insert (excluded.end(), device->connStrings.begin(), device->connStrings.end());

    for (auto& port : pimpl->connector->pimpl->getConnectedDevices())
        if (std::find (excluded.begin(), excluded.end(), port) == excluded.end())
            result.push_back (port);

    return result;
}

void FirmwareManager::setSelectedMidiDeviceFromConnectedInstrument (juce::String instrument)
{
    auto* device = pimpl->repo->pimpl->getDevice (instrument);
    pimpl->selectedMidiDevice = device != nullptr ? pimpl->connector->getConnectedMidiDeviceFrom (device->connStrings)
                                                  : juce::String();
}

std::vector<juce::String> FirmwareManager::getVersions() const
{
    std::vector<juce::String> result;

    if (auto* device = pimpl->repo->pimpl->getDevice (pimpl->selectedInstrument))
        for (auto& v : device->versions)
            if (v.version.isNotEmpty())
                result.push_back (v.version);

    return result;
}

juce::String FirmwareManager::getReleaseNotes() const
{
    if (auto* v = pimpl->repo->getVersion (pimpl->selectedInstrument, pimpl->selectedVersion))
        return v->description + "\n";

    return "Not available";
}

void FirmwareManager::loadFirmware()
{
    auto& p = *pimpl;

    // Marked pending only once the earlier update has been told to stop,
    // since a cancel drops a pending start.
    if (p.retireEarlierUpdate() == Pimpl::NewStart::mustWait)
    {
        p.startPending = true;
        return;
    }

    p.startUpdate();
}

void FirmwareManager::stopUnlessWriting()
{
    auto& p = *pimpl;
    p.startPending = false;

    // One still downloading, checking or unpacking is kept from its hand-over.
    if (p.repo != nullptr)
        p.repo->abandonBeforeHandOver();
}

bool FirmwareManager::isWriting() const
{
    auto& p = *pimpl;

    // A cancelled handler sends nothing more than the end of its message.
    return p.repo != nullptr && p.repo->isHandlerRunning() && ! p.isCancelled();
}

bool FirmwareManager::isTransferRunning() const
{
    auto& p = *pimpl;
    return p.isRetiring() || (p.repo != nullptr && p.repo->isHandlerRunning());
}

void FirmwareManager::Pimpl::startUpdate()
{
    auto& p = *this;

    CancelListeners::broadcastCancel (false);
    p.startFailure = {};

    auto* handler = p.handlerFor (p.selectedInstrument);
    auto* device = p.repo->pimpl->getDevice (p.selectedInstrument);

    if (p.selectedMidiDevice.isEmpty())
    {
        p.noMidiDevice = true;
        return;
    }

    p.noMidiDevice = false;

    // No handler or no catalogue record: there is nothing that could send
    // this update, so start nothing and say it failed rather than wait.
    if (handler == nullptr || device == nullptr)
    {
        std::cout << "ERROR: no firmware handler for " << p.selectedInstrument << std::endl;
        p.startFailure = sendFailedText;
        return;
    }

    // Without the release nothing would start and the progress screen
    // would wait for ever; say it at once instead.
    if (p.repo->getVersion (p.selectedInstrument, p.selectedVersion) == nullptr)
    {
        std::cout << "ERROR: no release " << p.selectedVersion << " of " << p.selectedInstrument << std::endl;
        p.startFailure = downloadProblemText;
        return;
    }

    handler->prepare (*device, p.selectedMidiDevice);
    ++p.startCount;

    // Display sleep does not harm a MIDI transfer, whereas an update that
    // silently never starts leaves the user waiting: go on without it.
    p.powerAssertionResult = p.displaySleep->create();

    if (p.powerAssertionResult != 0)
        std::cout << "WARNING: could not keep the display awake (" << p.powerAssertionResult.load() << ")" << std::endl;

    auto* assertion = p.displaySleep.get();
    auto* result = &p.powerAssertionResult;
    p.repo->downloadFirmware (p.selectedInstrument, p.selectedVersion, handler,
                              [assertion, result] { *result = assertion->release(); });

    // When no download started (the task could not be made) the callback
    // will never run; release now. release() is idempotent, so a download
    // that already ended and released does no harm here.
    if (! p.repo->getProgress().active)
        p.powerAssertionResult = p.displaySleep->release();
}

UpdateProgress FirmwareManager::getProgress() const
{
    auto& p = *pimpl;
    UpdateProgress u;

    // The records still belong to the earlier update: the new one reads as
    // a download about to begin.
    if (p.startPending)
    {
        u.instrument = p.selectedInstrument;
        u.busy = true;
        u.stage = "download";
        return u;
    }

    const auto r = p.repo->getProgress();
    const auto s = p.connector->getProgress();
    auto* h = p.handlerFor (p.selectedInstrument);

    u.instrument = p.selectedInstrument;

    if (p.noMidiDevice)
        u.message = lostConnectionText;

    if (p.startFailure.isNotEmpty())
        u.message = p.startFailure;

    if (r.stage == 1)
        u.stage = "download";

    if (r.error != FirmwareRepo::noDownloadError)
        u.message = downloadProblemText;

    if (s.active)
        u.stage = "install";

    if (s.error == SenderProgress::errorOpeningPort || s.error == SenderProgress::errorPortFailed)
        u.message = lostConnectionText;
    else if (s.error == SenderProgress::errorTimedOut)
        u.message = connectTimeoutText;

    bool handlerActive = false;

    if (h == nullptr)
    {
        u.handlerDone = 0;
        u.handlerTotal = 1;
    }
    else
    {
        const auto hp = h->getProgress();
        u.handlerDone = hp.done;
        u.handlerTotal = hp.total;
        handlerActive = hp.active;

        if (hp.active)
            u.stage = "install";

        if (hp.stage == 3)
            u.stage = "done";
        else if (hp.stage == 2)
            u.stage = "sleep";

        if (hp.error == FirmwareHandler::errorFileCount || hp.error == FirmwareHandler::errorCannotSend)
            u.message = sendFailedText;
        else if (hp.error == FirmwareHandler::errorSendFailed)
            // An output that went away mid-send fails the handler's send as
            // well; the instrument's going is the reason the user can act on.
            u.message = s.error == SenderProgress::errorPortFailed ? lostConnectionText : sendTimeoutText;
    }

    u.busy = r.active || s.active || handlerActive || u.message.isNotEmpty();
    u.downloadDone = r.done;
    u.downloadTotal = r.total;
    u.sendDone = s.sent;
    u.sendTotal = s.total;
    return u;
}

//==============================================================================
FirmwareManager::Pimpl::Pimpl()
    : displaySleep (DisplaySleepAssertion::createForPlatform()),
      cancelWatch (ManagedCancelListener::create<CancelWatch> (*this))
{
    refresh();
}

FirmwareManager::Pimpl::~Pimpl()
{
    stopTimer();
    startPending = false;
    joinRetirer();
    cancelPendingUpdate();

    // The catalogue first: its download thread calls into the handlers and
    // the connector. A running transfer is left to finish rather than
    // cancelled: an instrument interrupted halfway through its firmware is
    // worse off than a program that takes a moment to quit.
    repo.reset();
    displaySleep->release();

    kestrin8Handler.reset();
    solvaneHandler.reset();
    dunmereHandler.reset();
    aurelinHandler.reset();
    connector.reset();
}

void FirmwareManager::Pimpl::refresh()
{
    // The earlier update being retired still uses the catalogue.
    startPending = false;
    joinRetirer();

    selectedInstrument = {};
    selectedVersion = {};
    selectedMidiDevice = {};
    startFailure = {};

    // Replacing the catalogue waits for its download thread, so the old
    // handlers and connector are idle before they are replaced below. A
    // transfer stopped this way never runs its callback: release here.
    repo = std::make_unique<FirmwareRepo> (INDEX_FILE);
    displaySleep->release();

    connector = std::make_unique<DeviceConnector>();

    aurelinHandler = std::make_unique<AurelinFirmwareHandler> (connector.get());
    dunmereHandler = std::make_unique<DunmereFirmwareHandler> (connector.get());
    solvaneHandler = std::make_unique<SolvaneFirmwareHandler> (connector.get());
    kestrin8Handler = std::make_unique<Kestrin8FirmwareHandler> (connector.get());

    repo->pimpl->handleAsyncUpdate();
    startTimer (100);
}

void FirmwareManager::Pimpl::timerCallback()
{
    for (auto* view : views)
        if (view->isVisible())
            view->update();
}

FirmwareHandler* FirmwareManager::Pimpl::handlerFor (const juce::String& instrument) const
{
    if (instrument == "Aurelin")   return aurelinHandler.get();
    if (instrument == "Dunmere")   return dunmereHandler.get();
    if (instrument == "Solvane")   return solvaneHandler.get();
    if (instrument == "Kestrin-8") return kestrin8Handler.get();
    return nullptr;
}

FirmwareManager::Pimpl::NewStart FirmwareManager::Pimpl::retireEarlierUpdate()
{
    if (retiring)
        return NewStart::mustWait;

    joinRetirer();

    // Ended already: its folder is gone and its display request given back;
    // the next download joins its thread, which is leaving.
    if (repo == nullptr || repo->pimpl->task == nullptr || ! repo->getProgress().active)
        return NewStart::now;

    // The earlier update was cancelled (the only way back to a new start is
    // through Cancel), but its download thread may still be transferring,
    // handing over or sending. Clearing the cancel flags now would let it go
    // on sending while its handler is prepared again: keep them set, keep
    // its files from a handler that does not have them yet, and end its
    // task on a thread of its own. Deleting the task stops a transfer of
    // bytes at once, or waits for a cancelled handler to return at its next
    // check, which takes seconds: the window must not freeze meanwhile.
    CancelListeners::broadcastCancel (true);
    repo->abandonBeforeHandOver();

    // Its clean-up is done here, on the retiring thread, and touches only
    // what is its own: by the time the message thread hears of it, a later
    // update may have started, with a folder and a display request of its
    // own. While `retiring` is set nothing else touches the catalogue's
    // folder (a start waits, a refresh joins this thread).
    retiring = true;
    retirer = std::thread ([this, task = std::move (repo->pimpl->task), catalogue = repo->pimpl.get(),
                            retired = startCount] () mutable
    {
        task.reset();
        catalogue->download.reset();
        retiredStart = retired;
        retiring = false;

        if (afterRetiring)
            afterRetiring();

        triggerAsyncUpdate();
    });

    return NewStart::mustWait;
}

void FirmwareManager::Pimpl::joinRetirer()
{
    if (retirer.joinable())
        retirer.join();
}

void FirmwareManager::Pimpl::handleAsyncUpdate()
{
    if (retiring)
        return;

    joinRetirer();

    // A transfer stopped by deleting its task never ran its callback. Its
    // display request is given back unless a later update has started and
    // holds one of its own (which its own end gives back).
    if (retiredStart.exchange (0) == startCount)
        displaySleep->release();

    if (startPending.exchange (false))
        startUpdate();
}
