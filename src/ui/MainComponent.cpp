/*
 * Root component of the window. It owns the firmware engine, the test runner and every wizard
 * screen, and switches between screens by component name. Each screen gets the engine pointer and
 * this component as its view controller. showView shows one screen and records its name in a
 * history that goBack walks. An unknown or empty name refreshes the engine and returns to the
 * connected-device screen with the history cleared.
 */
#include "ui/MainComponent.h"

#include "engine/FirmwareManager.h"
#include "ui/KvTestRunner.h"
#include "ui/screens/AurelinViewComponent.h"
#include "ui/screens/ConfirmViewComponent.h"
#include "ui/screens/ConnectedDeviceViewComponent.h"
#include "ui/screens/DunmereViewComponent.h"
#include "ui/screens/ErrorViewComponent.h"
#include "ui/screens/Kestrin8ViewComponent.h"
#include "ui/screens/MidiDeviceViewComponent.h"
#include "ui/screens/OtherDevicesViewComponent.h"
#include "ui/screens/ProgressViewComponent.h"
#include "ui/screens/QuitViewComponent.h"
#include "ui/screens/SolvaneViewComponent.h"

#include <iostream>

namespace
{
    // Creates one screen, adds it without changing its visibility and sets this component as its
    // controller. Children keep the order of these calls, so later screens lie above earlier ones.
    template <typename Screen>
    void addScreen (MainComponent& parent, std::unique_ptr<Screen>& field, FirmwareManager* manager,
                    bool visible = false)
    {
        field = std::make_unique<Screen> (manager);
        field->setVisible (visible);
        parent.addChildComponent (*field);
        field->viewController = &parent;
    }
}

MainComponent::MainComponent()
{
    // The catalogue is loaded here, before any screen exists.
    firmwareManager = std::make_unique<FirmwareManager>();
    testRunner = std::make_unique<KvTestRunner>();

    auto* manager = firmwareManager.get();
    addScreen (*this, solvaneView, manager);
    addScreen (*this, confirmView, manager);
    // Only the connected-device screen starts visible.
    addScreen (*this, connectedDeviceView, manager, true);
    addScreen (*this, errorView, manager);
    addScreen (*this, dunmereView, manager);
    addScreen (*this, midiDeviceView, manager);
    addScreen (*this, kestrin8View, manager);
    addScreen (*this, otherDevicesView, manager);
    addScreen (*this, progressView, manager);
    addScreen (*this, quitView, manager);
    addScreen (*this, aurelinView, manager);

    // The flag is searched for as a substring of the whole command-line string, so it matches
    // wherever it appears.
    if (juce::JUCEApplicationBase::getCommandLineParameters().contains ("--enable-tests"))
    {
        std::cerr << "TEST FLAG provided: running tests" << std::endl;
        (new ScheduleTestsCallback (testRunner->pimpl.get()))->post();
    }

    setSize (contentWidth, contentHeight);
}

MainComponent::~MainComponent()
{
    // The coordinator first: it waits for a running download and its
    // handler, which must not outlive what they report to.
    firmwareManager.reset();

    // Destroying each screen also removes it from this component's children; the test runner goes
    // last.
    aurelinView.reset();
    dunmereView.reset();
    solvaneView.reset();
    kestrin8View.reset();
    connectedDeviceView.reset();
    otherDevicesView.reset();
    midiDeviceView.reset();
    quitView.reset();
    progressView.reset();
    errorView.reset();
    confirmView.reset();
    testRunner.reset();
}

void MainComponent::paint (juce::Graphics&)
{
    // The screens cover the whole area.
}

void MainComponent::resized()
{
    // Never smaller than the content size. Growing calls resized again, and that second call lays
    // out the screens.
    if (getWidth() < contentWidth || getHeight() < contentHeight)
    {
        setBounds (getX(), getY(), juce::jmax (getWidth(), contentWidth), juce::jmax (getHeight(), contentHeight));
        return;
    }

    // Each screen keeps its position and takes the full size.
    for (auto* child : getChildren())
        child->setBounds (child->getX(), child->getY(), getWidth(), getHeight());
}

void MainComponent::showView (juce::String name)
{
    bool matched = false;

    for (auto* child : getChildren())
    {
        // Names are compared exactly here. Every child whose name matches is prepared and shown,
        // and every other child is hidden.
        if (child->getName() != name)
        {
            child->setVisible (false);
            continue;
        }

        // prepareToShow runs before the screen becomes visible.
        if (auto* view = dynamic_cast<View*> (child))
            view->prepareToShow();

        child->setVisible (true);
        matched = true;
    }

    if (matched)
    {
        // Showing the current screen again does not grow the history. This check ignores case,
        // unlike the name match above.
        if (history.empty() || ! history.back().equalsIgnoreCase (name))
            history.push_back (name);

        return;
    }

    // No screen of that name: start again from a fresh engine.
    firmwareManager->pimpl->refresh();
    connectedDeviceView->prepareToShow();
    connectedDeviceView->setVisible (true);
    history.clear();
}

void MainComponent::goBack (int count)
{
    // Example: with history A, B, C, goBack (1) shows B and goBack (2) shows A, while goBack (3)
    // empties it and resets. showView does not push B or A again, since each is already the last
    // entry.
    for (int i = 0; i < count; ++i)
    {
        if (history.empty())
            return showView ({});

        history.pop_back();

        if (history.empty())
            return showView ({});
    }

    // With a count of 0, the current screen is shown again.
    if (history.empty())
        return showView ({});

    showView (history.back());
}

void MainComponent::showQuitPending (bool pending)
{
    progressView->showQuitNotice (pending);
}
