#pragma once

#include "platform/FixedWindowSize.h"
#include "app/QuitRequests.h"
#include "platform/X11QueueWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class DisplayConnectionGuard;
class MainComponent;
class QuitAnywayDialog;
class QuitSignals;
class WindowIdentity;

/** The application: one fixed-size window holding the update wizard. */
class FirmwareUpdater : public juce::JUCEApplication,
                        private QuitRequests::Host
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

    /** The close button, the Quit buttons, the end of the self-checks:
        quits by the rules of QuitRequests (at once, unless an instrument is
        being written). The session's signals (SIGTERM, SIGHUP, SIGINT)
        follow the same rules. */
    void systemRequestedQuit() override;

    class MainWindow;
    std::unique_ptr<MainWindow> mainWindow;

protected:
    /** Runs right before the process ends without shutdown(): the
        connection to the display has broken and every transfer has ended,
        or the user chose to quit anyway. It must not touch the display.
        Set before initialise() (the test rig records what it saw). */
    void setLastActBeforeAbruptExit (std::function<void()> lastAct);

    /** Whether a window can be shown. When none can (no display), says why
        in one line on standard error and quits with exit code 1; nothing
        else may then be built. Every initialise asks this first. */
    bool checkDesktopOrQuit();

private:
    FirmwareManager* getFirmwareManager() override;
    void showQuitPending (bool pending) override;
    void quitWithExitCode (int exitCode) override;
    void askToQuitAnyway() override;

    /** Ends the process at once with exit code 1, a transfer still
        running: shutdown() would wait for it. */
    [[noreturn]] void quitAnywayNow();

    std::function<void()> lastActBeforeAbruptExit;
    std::unique_ptr<QuitAnywayDialog> quitAnywayDialog;

    std::unique_ptr<QuitRequests> quitRequests;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<DisplayConnectionGuard> displayGuard;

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
    std::unique_ptr<X11QueueWatch> queueWatch;
    std::unique_ptr<WindowIdentity> identity;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
