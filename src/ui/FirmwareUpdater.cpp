#include "ui/FirmwareUpdater.h"

#include "ui/DesktopAvailability.h"
#include "ui/MainComponent.h"

#include <iostream>

/** Polls for the end of a running update, then quits. */
class FirmwareUpdater::QuitWhenIdle : public juce::Timer
{
public:
    explicit QuitWhenIdle (FirmwareUpdater& a) : app (a) { startTimer (100); }

    void timerCallback() override
    {
        if (app.mainWindow == nullptr || ! app.mainWindow->getMainComponent().isUpdateRunning())
        {
            stopTimer();
            app.quit();
        }
    }

private:
    FirmwareUpdater& app;
};

//==============================================================================
FirmwareUpdater::FirmwareUpdater() = default;
FirmwareUpdater::~FirmwareUpdater() = default;

const juce::String FirmwareUpdater::getApplicationName()    { return "Orvik Firmware Updater"; }
const juce::String FirmwareUpdater::getApplicationVersion() { return "1.1.0"; }
bool FirmwareUpdater::moreThanOneInstanceAllowed()          { return true; }
void FirmwareUpdater::anotherInstanceStarted (const juce::String&) {}

void FirmwareUpdater::initialise (const juce::String&)
{
    if (! checkDesktopOrQuit())
        return;

    mainWindow = std::make_unique<MainWindow> (getApplicationName());
}

void FirmwareUpdater::shutdown()
{
    quitWhenIdle.reset();
    mainWindow.reset();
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
    if (mainWindow != nullptr && mainWindow->getMainComponent().isUpdateRunning())
    {
        if (quitWhenIdle == nullptr)
        {
            std::cout << "WARNING: an update is still running; quitting when it has finished" << std::endl;
            quitWhenIdle = std::make_unique<QuitWhenIdle> (*this);
        }

        return;
    }

    quit();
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
    addToDesktop();
    setVisible (true);
}

void FirmwareUpdater::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

MainComponent& FirmwareUpdater::MainWindow::getMainComponent() const
{
    return *static_cast<MainComponent*> (getContentComponent());
}
