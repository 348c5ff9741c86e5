#include "app/MainComponent.h"

#include "engine/FirmwareManager.h"
#include "app/KvTestRunner.h"
#include "ui/ScreenFrame.h"
#include "ui/ScreenInput.h"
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
    addScreen (*this, connectedDeviceView, manager, true);
    addScreen (*this, errorView, manager);
    addScreen (*this, dunmereView, manager);
    addScreen (*this, midiDeviceView, manager);
    addScreen (*this, kestrin8View, manager);
    addScreen (*this, otherDevicesView, manager);
    addScreen (*this, progressView, manager);
    addScreen (*this, quitView, manager);
    addScreen (*this, aurelinView, manager);

    for (auto* child : getChildren())
        if (auto* view = dynamic_cast<View*> (child))
            screenInputs.push_back (std::make_unique<ScreenInput> (*view));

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
    screenInputs.clear();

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

void MainComponent::paint (juce::Graphics& g)
{
    // Seen only around the screens when the window was made larger from outside.
    g.fillAll (juce::Colour (ScreenFrame::backgroundColour));
}

void MainComponent::resized()
{
    if (getWidth() < contentWidth || getHeight() < contentHeight)
    {
        setBounds (getX(), getY(), juce::jmax (getWidth(), contentWidth), juce::jmax (getHeight(), contentHeight));
        return;
    }

    // The screens are laid out for exactly this size. Should the window be
    // made larger anyway (the window manager is asked not to allow it, but
    // need not listen), they keep it, in the middle.
    const auto area = juce::Rectangle<int> (contentWidth, contentHeight).withCentre (getLocalBounds().getCentre());

    for (auto* child : getChildren())
        child->setBounds (area);
}

void MainComponent::parentHierarchyChanged()
{
    // The window has no keys of its own: when it gets the focus, the visible
    // screen takes it (it is the window's first control), so that no key
    // pressed meanwhile goes to the window and is lost.
    if (auto* window = getTopLevelComponent(); window != this)
        window->setWantsKeyboardFocus (false);
}

void MainComponent::showView (juce::String name)
{
    changeBegan = juce::Time::getCurrentTime();
    bool matched = false;

    for (auto* child : getChildren())
    {
        if (child->getName() != name)
        {
            child->setVisible (false);
            continue;
        }

        if (auto* view = dynamic_cast<View*> (child))
            view->prepareToShow();

        child->setVisible (true);
        shown (*child);
        matched = true;
    }

    if (matched)
    {
        if (history.empty() || ! history.back().equalsIgnoreCase (name))
            history.push_back (name);

        return;
    }

    // No screen of that name: start again from a fresh engine.
    firmwareManager->pimpl->refresh();
    connectedDeviceView->prepareToShow();
    connectedDeviceView->setVisible (true);
    shown (*connectedDeviceView);
    history.clear();
}

void MainComponent::shown (juce::Component& screen)
{
    for (auto& input : screenInputs)
        if (input->isFor (screen))
            input->shown (changeBegan);
}

void MainComponent::goBack (int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (history.empty())
            return showView ({});

        history.pop_back();

        if (history.empty())
            return showView ({});
    }

    if (history.empty())
        return showView ({});

    showView (history.back());
}

void MainComponent::showQuitPending (bool pending)
{
    progressView->showQuitNotice (pending);
}
