#include "ui/screens/ConnectedDeviceViewComponent.h"

#include "engine/FirmwareManager.h"
#include "ui/ScreenFrame.h"
#include "ui/ScreenLabels.h"

#include <cmath>

namespace
{
    const char* const screenName = "StartPanel";
    const char* const otherDevicesScreen = "OtherDevices";

    const char* const titleText = "Welcome to the\nOrvik Firmware\nUpdater";
    const char* const largeOptionsText = "More Connection Options";
    const char* const guideText = "Please connect your Orvik instrument to the computer and select it from the list.";
    const char* const continueText = "Continue";
    const char* const noticeText = "No supported instruments are connected over USB. \n\n\n"
                                   "Connect a supported instrument over USB or select \"More Connection Options\" "
                                   "for updates over DIN MIDI and other methods.";
    const char* const moreOptionsText = "More Options";

    constexpr float titleSize = 53.0f;
    constexpr float bodySize = 26.0f;
}

ConnectedDeviceViewComponent::ConnectedDeviceViewComponent (FirmwareManager* manager)
    : firmwareManager (manager)
{
    firmwareManager->addView (this);
    startTimer (timerIntervalMs);
    setName (screenName);

    titleLabel = ScreenLabels::make ("welcome label", titleText, titleSize, ScreenLabels::titleColour);
    addAndMakeVisible (*titleLabel);

    largeOptionsButton = ScreenLabels::makeButton ("large options button", largeOptionsText, this);
    addAndMakeVisible (*largeOptionsButton);

    deviceList = std::make_unique<juce::ListBox> ("deviceSelect");
    addAndMakeVisible (*deviceList);
    deviceList->setBounds (listBounds);

    guideLabel = ScreenLabels::make ("guide", guideText, bodySize, ScreenLabels::explanationColour);
    addAndMakeVisible (*guideLabel);

    continueButton = ScreenLabels::makeButton ("okay button", continueText, this);
    addAndMakeVisible (*continueButton);

    noticeLabel = ScreenLabels::make ("no conns label", noticeText, bodySize, ScreenLabels::noticeColour);
    addAndMakeVisible (*noticeLabel);
    noticeLabel->setBounds (60, 60, 396, 235);

    moreOptionsButton = ScreenLabels::makeButton ("new button", moreOptionsText, this);
    addAndMakeVisible (*moreOptionsButton);

    logo = ScreenFrame::createLogo();
    ScreenLabels::unsqueeze (*titleLabel);
    ScreenLabels::unsqueeze (*guideLabel);
    continueButton->setVisible (false);
    moreOptionsButton->setVisible (false);

    listModel = std::make_unique<KvListBoxModel> (*this, listBounds.getWidth());
    deviceList->setModel (listModel.get());
    deviceList->setRowHeight (rowHeight);

    setSize (971, 600);
    noticeLabel->setVisible (false);

    spinnerValue = 0.0;
    spinner = std::make_unique<juce::ProgressBar> (spinnerValue);
    spinner->setBounds (listBounds.getX() + listBounds.getWidth() / 2 - spinnerSize / 2,
                        listBounds.getY() + listBounds.getHeight() / 2 - spinnerSize / 2,
                        spinnerSize, spinnerSize);
    addAndMakeVisible (*spinner);
}

ConnectedDeviceViewComponent::~ConnectedDeviceViewComponent() = default;

void ConnectedDeviceViewComponent::selectedRowsChanged (int row)
{
    const auto rows = firmwareManager->getDetectedInstruments();

    // The list counted its rows at its last update; an instrument unplugged
    // since then leaves an index beyond the list, which selects nothing.
    if (! juce::isPositiveAndBelow (row, (int) rows.size()))
    {
        selectedRow = {};
        showInitialButtons();
        return;
    }

    selectedRow = rows[(size_t) row];
    continueButton->setVisible (true);
    moreOptionsButton->setVisible (true);
    largeOptionsButton->setVisible (false);
}

std::vector<juce::String> ConnectedDeviceViewComponent::getRows()
{
    if (! firmwareManager->isReady())
        return {};

    return firmwareManager->getDetectedInstruments();
}

void ConnectedDeviceViewComponent::update()
{
    const auto rows = firmwareManager->getDetectedInstruments();

    // While the spinner turns, an empty list means "not scanned yet", not
    // "nothing connected".
    if (! (rows.empty() && spinner->isVisible()))
        noticeLabel->setVisible (rows.empty());

    listModel->refresh (*deviceList);
}

void ConnectedDeviceViewComponent::timerCallback()
{
    if (firmwareManager->isReady())
    {
        // The spinner is still visible during this update, so it shows no
        // notice; the coordinator's next update does when the list is empty.
        update();
        stopTimer();
        spinner->setVisible (false);
        return;
    }

    // One tenth further, counted in whole steps: adding 0.1 ten times makes
    // 0.9999999999999999, which would light the last spoke twice a turn and
    // drift from then on.
    const auto step = std::round (spinnerValue * spinnerStepsPerTurn) + 1.0;
    spinnerValue = std::fmod (step, (double) spinnerStepsPerTurn) / spinnerStepsPerTurn;
}

void ConnectedDeviceViewComponent::prepareToShow()
{
    firmwareManager->pimpl->selectedInstrument = {};
    firmwareManager->pimpl->selectedVersion = {};

    // Reaches the model as row -1, which it does not pass on: the buttons
    // keep their state (every button press has already restored them).
    deviceList->deselectAllRows();

    // After a reset the new connector has not scanned the ports yet: an
    // empty list then means "not looked yet", not "nothing connected". The
    // spinner turns again until it has, as at start-up, and nothing is said
    // about connected instruments before.
    if (! firmwareManager->isReady())
    {
        noticeLabel->setVisible (false);
        spinner->setVisible (true);
        startTimer (timerIntervalMs);
    }

    listModel->refresh (*deviceList);
}

void ConnectedDeviceViewComponent::paint (juce::Graphics& g)
{
    ScreenFrame::paint (g, *this, logo.get(), { listBounds.expanded (10) });
}

void ConnectedDeviceViewComponent::resized()
{
    titleLabel->setBounds (575, 50, 346, 160);
    largeOptionsButton->setBounds (575, 414, 346, 46);
    guideLabel->setBounds (575, 246, 346, 79);
    continueButton->setBounds (752, 414, 169, 46);
    moreOptionsButton->setBounds (575, 414, 168, 46);
}

void ConnectedDeviceViewComponent::buttonClicked (juce::Button* button)
{
    if (button == largeOptionsButton.get() || button == moreOptionsButton.get())
    {
        if (viewController != nullptr)
            viewController->showView (otherDevicesScreen);
    }
    else if (button == continueButton.get())
    {
        // The instrument's name is also the name of its version screen.
        const auto instrument = selectedRow;
        firmwareManager->pimpl->selectedInstrument = instrument;
        firmwareManager->setSelectedMidiDeviceFromConnectedInstrument (instrument);

        if (viewController != nullptr)
            viewController->showView (instrument);
    }

    // Whichever way the screen is left, it is in its first state when shown again.
    selectedRow = {};
    deviceList->selectRow (-1);
    showInitialButtons();
}

void ConnectedDeviceViewComponent::parentSizeChanged()
{
    for (auto* child : getChildren())
        child->repaint();
}

void ConnectedDeviceViewComponent::showInitialButtons()
{
    continueButton->setVisible (false);
    moreOptionsButton->setVisible (false);
    largeOptionsButton->setVisible (true);
}

View::KeyRoles ConnectedDeviceViewComponent::getKeyRoles()
{
    KeyRoles roles;
    roles.list = deviceList.get();
    roles.forward = continueButton->isVisible() ? continueButton.get() : largeOptionsButton.get();
    return roles;
}
