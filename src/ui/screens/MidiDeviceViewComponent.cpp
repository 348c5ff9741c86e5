#include "ui/screens/MidiDeviceViewComponent.h"

#include "engine/FirmwareManager.h"
#include "ui/ScreenLabels.h"

#include <algorithm>

namespace
{
    const char* const noticeText = "No MIDI ports are detected currently.\n"
                                   "Check to see if your instrument is plugged in correctly. If you are still "
                                   "unable to connect please see our FAQ and or contact service for support.";

    constexpr float noticeSize = 26.0f;

    ListChoiceViewComponent::Layout portListLayout()
    {
        ListChoiceViewComponent::Layout layout;
        layout.screenName = "MidiDevicesPanel";
        layout.rows = &FirmwareManager::getConnectedMidiDevices;
        layout.titleName = "welcome label";
        layout.titleText = "Detected MIDI\nports on your\ncomputer";
        layout.titleBounds = { 575, 50, 346, 160 };
        layout.guideName = "guide";
        layout.guideText = juce::String (MidiDeviceViewComponent::guidePrefix) + ".";
        layout.guideBounds = { 575, 246, 346, 80 };
        layout.goBackName = "Back Button";
        layout.continueBounds = { 752, 414, 169, 46 };
        return layout;
    }
}

MidiDeviceViewComponent::MidiDeviceViewComponent (FirmwareManager* manager)
    : ListChoiceViewComponent (manager, portListLayout())
{
    // Over the list's area, inside its panel; it keeps the label defaults.
    noticeLabel = ScreenLabels::make ("no midi label", noticeText, noticeSize, ScreenLabels::noticeColour);
    addAndMakeVisible (*noticeLabel);
    noticeLabel->setBounds (64, 64, 448, 235);
    noticeLabel->setVisible (false);
}

MidiDeviceViewComponent::~MidiDeviceViewComponent() = default;

void MidiDeviceViewComponent::update()
{
    ListChoiceViewComponent::update();
    noticeLabel->setVisible (getShownRows().empty());
}

void MidiDeviceViewComponent::prepareToShow()
{
    auto& state = *firmwareManager->pimpl;
    guideLabel->setText (guidePrefix + state.selectedInstrument + ".", juce::dontSendNotification);
    state.selectedMidiDevice = {};
    state.selectedVersion = {};

    // The list's deselection does not reach this screen, so a port chosen
    // on an earlier visit that was left through "Go Back" is still behind
    // "Continue", with no row highlighted. When the model has changed since,
    // that may be another model's own port, which this model's list leaves
    // out on purpose: keep the earlier choice only while the list offers it.
    const auto rows = getRows();

    if (selectedRow.isNotEmpty() && std::find (rows.begin(), rows.end(), selectedRow) == rows.end())
    {
        selectedRow = {};
        continueButton->setEnabled (false);
    }

    ListChoiceViewComponent::prepareToShow();
}

void MidiDeviceViewComponent::continueWith (const juce::String& port)
{
    auto& state = *firmwareManager->pimpl;
    state.selectedMidiDevice = port;

    // The model's name is also the name of its version screen.
    if (viewController != nullptr)
        viewController->showView (state.selectedInstrument);
}
