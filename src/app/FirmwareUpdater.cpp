#include "app/FirmwareUpdater.h"

#include "app/AppIcon.h"

#include "engine/FirmwareManager.h"
#include "engine/midi/MidiSystem.h"
#include "platform/DesktopAvailability.h"
#include "platform/DisplayConnectionGuard.h"
#include "platform/WindowIdentity.h"
#include "app/MainComponent.h"
#include "app/QuitAnywayDialog.h"
#include "app/QuitSignals.h"

#include <cstdlib>
#include <iostream>

//==============================================================================
FirmwareUpdater::FirmwareUpdater() = default;
FirmwareUpdater::~FirmwareUpdater() = default;

const juce::String FirmwareUpdater::getApplicationName()    { return "Orvik Firmware Updater"; }
const juce::String FirmwareUpdater::getApplicationVersion() { return JUCE_APPLICATION_VERSION_STRING; }
bool FirmwareUpdater::moreThanOneInstanceAllowed()          { return true; }
void FirmwareUpdater::anotherInstanceStarted (const juce::String&) {}

void FirmwareUpdater::initialise (const juce::String&)
{
    if (! checkDesktopOrQuit())
        return;

    mainWindow = std::make_unique<MainWindow> (getApplicationName());

    quitRequests = std::make_unique<QuitRequests> (static_cast<QuitRequests::Host&> (*this));
    quitSignals = std::make_unique<QuitSignals> ([this] (int) { quitRequests->request (QuitRequests::From::session); });

    // The display is open now, and JUCE's handler for its loss in place.
    displayGuard = std::make_unique<DisplayConnectionGuard> (DisplayConnectionGuard::Actions {
        [this] { if (auto* manager = getFirmwareManager()) manager->stopUnlessWriting(); },
        [this] { auto* manager = getFirmwareManager(); return manager != nullptr && manager->isTransferRunning(); },
        [this] { if (lastActBeforeAbruptExit) lastActBeforeAbruptExit(); } });
}

void FirmwareUpdater::shutdown()
{
    // The session's signals stay blocked: one that comes while the window
    // below waits for a transfer to end stays pending and does nothing.
    quitSignals.reset();
    quitAnywayDialog.reset();
    quitRequests.reset();
    mainWindow.reset();
    displayGuard.reset();

    // After the window, whose engine held every output.
    MidiSystem::shutdown();
}

void FirmwareUpdater::setLastActBeforeAbruptExit (std::function<void()> lastAct)
{
    lastActBeforeAbruptExit = std::move (lastAct);
}

bool FirmwareUpdater::checkDesktopOrQuit()
{
    const auto problem = DesktopAvailability::findProblem();

    if (problem.isEmpty())
        return true;

    std::cerr << problem << std::endl;
    setApplicationReturnValue (1);
    quit();
    return false;
}

void FirmwareUpdater::systemRequestedQuit()
{
    if (quitRequests != nullptr)
        quitRequests->request (QuitRequests::From::user);
    else
        quit();
}

FirmwareManager* FirmwareUpdater::getFirmwareManager()
{
    return mainWindow != nullptr ? mainWindow->getMainComponent().firmwareManager.get() : nullptr;
}

void FirmwareUpdater::showQuitPending (bool pending)
{
    if (! pending)
        quitAnywayDialog.reset();

    if (mainWindow != nullptr)
        mainWindow->getMainComponent().showQuitPending (pending);
}

void FirmwareUpdater::quitWithExitCode (int exitCode)
{
    // 0 leaves the code as it is: a failed self-check pass has set 3.
    if (exitCode != 0)
        setApplicationReturnValue (exitCode);

    quit();
}

void FirmwareUpdater::askToQuitAnyway()
{
    if (quitAnywayDialog != nullptr && quitAnywayDialog->isVisible())
    {
        quitAnywayDialog->toFront (true);
        return;
    }

    std::cout << "WARNING: asking whether to quit while an instrument is being written" << std::endl;
    quitAnywayDialog = std::make_unique<QuitAnywayDialog> ([this] { quitAnywayNow(); }, mainWindow.get());
}

void FirmwareUpdater::quitAnywayNow()
{
    std::cout << "ERROR: quitting while an instrument is being written; it may be left unusable" << std::endl;

    if (lastActBeforeAbruptExit)
        lastActBeforeAbruptExit();

    std::cout << std::flush;
    std::cerr << std::flush;

    // Not quit(): the shutdown would wait for the transfer that the user
    // chose not to wait for.
    std::_Exit (1);
}

//==============================================================================
FirmwareUpdater::MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name,
                            juce::Desktop::getInstance().getDefaultLookAndFeel()
                                .findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons,
                            false)
{
    // On the desktop only once it is built: switching an existing native
    // window to the system's title bar brings it to the front at once, and it
    // would then stand empty in a corner while the catalogue loads.
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent(), true);
    setResizable (false, false);
    centreWithSize (getWidth(), getHeight());
    // Before the window is shown, so that the window manager never sees it resizable.
    fixedSize = std::make_unique<FixedWindowSize> (*this, MainComponent::contentWidth, MainComponent::contentHeight);
    identity = std::make_unique<WindowIdentity> (*this, AppIcon::images());
    addToDesktop();
    setVisible (true);
    queueWatch = std::make_unique<X11QueueWatch> (*this);
}

void FirmwareUpdater::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

MainComponent& FirmwareUpdater::MainWindow::getMainComponent() const
{
    return *static_cast<MainComponent*> (getContentComponent());
}
