/*
 * A subclass of the common list screen that lists every supported instrument and puts its guide
 * first among the children. Each time it is shown, it clears the coordinator's chosen instrument.
 * "Continue" records the model, clears any chosen version and opens the port screen.
 */
#include "ui/screens/OtherDevicesViewComponent.h"

#include "engine/FirmwareManager.h"

namespace
{
    // Must equal the screenName that MidiDeviceViewComponent's layout gives, because showView
    // looks screens up by that name.
    const char* const portScreen = "MidiDevicesPanel";

    ListChoiceViewComponent::Layout instrumentListLayout()
    {
        ListChoiceViewComponent::Layout layout;
        layout.screenName = "OtherDevices";
        layout.rows = &FirmwareManager::getAllSupportedInstruments;
        layout.titleName = "main title";
        layout.titleText = "Supported\nfirmware updater\ninstruments";
        layout.titleBounds = { 575, 50, 351, 160 };
        layout.guideName = "new label";
        layout.guideText = "Select which instrument to proceed with. "
                           "You will be able to select how to connect in the next step.";
        layout.guideBounds = { 575, 246, 351, 79 };
        layout.goBackName = "new button";
        layout.continueBounds = { 758, 414, 168, 46 };
        layout.guideFirst = true;
        return layout;
    }
}

OtherDevicesViewComponent::OtherDevicesViewComponent (FirmwareManager* manager)
    : ListChoiceViewComponent (manager, instrumentListLayout())
{
}

OtherDevicesViewComponent::~OtherDevicesViewComponent() = default;

void OtherDevicesViewComponent::prepareToShow()
{
    firmwareManager->pimpl->selectedInstrument = {};
    ListChoiceViewComponent::prepareToShow();
}

void OtherDevicesViewComponent::continueWith (const juce::String& model)
{
    auto& state = *firmwareManager->pimpl;
    state.selectedInstrument = model;
    // Clearing the version stops a version chosen for an earlier model from following the new one.
    state.selectedVersion = {};

    if (viewController != nullptr)
        viewController->showView (portScreen);
}
