#pragma once

#include "ui/FixedWindowSize.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MainComponent;

/** The application: one fixed-size window holding the update wizard. */
class FirmwareUpdater : public juce::JUCEApplication
{
public:
    FirmwareUpdater();
    ~FirmwareUpdater() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

    /** Quits at once, unless an update is still writing to an instrument:
        then the window stays, drawing its progress, and the application
        quits as soon as the update has ended. Stopping the message loop
        mid-transfer would block it until the transfer ended (minutes with
        real firmware), leaving a frozen window that invites a forced kill
        and a half-written instrument. */
    void systemRequestedQuit() override;

    class MainWindow;
    std::unique_ptr<MainWindow> mainWindow;

protected:
    /** Whether a window can be shown. When none can (no display), says why
        in one line on standard error and quits with exit code 1; nothing
        else may then be built. Every initialise asks this first. */
    bool checkDesktopOrQuit();

private:
    class QuitWhenIdle;
    std::unique_ptr<QuitWhenIdle> quitWhenIdle;

    JUCE_DECLARE_NON_COPYABLE (FirmwareUpdater)
};

class FirmwareUpdater::MainWindow : public juce::DocumentWindow
{
public:
    explicit MainWindow (const juce::String& name);

    void closeButtonPressed() override;

    MainComponent& getMainComponent() const;

private:
    std::unique_ptr<FixedWindowSize> fixedSize;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
