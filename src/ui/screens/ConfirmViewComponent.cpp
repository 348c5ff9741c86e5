/*
 * Shows the chosen instrument and release once more before a write starts, with a warning and two
 * buttons. The constructor registers the screen with the manager and builds its children;
 * prepareToShow fills the version line from the manager's selections each time the screen is
 * shown. Cancel drops one history entry, so the screen before this one shows again, and Confirm
 * moves to "ProgressPanel". Both buttons reach the navigation through viewController without
 * checking it, so it must be set before the first click.
 */
#include "ui/screens/ConfirmViewComponent.h"

#include "engine/FirmwareManager.h"
#include "ui/ScreenFrame.h"
#include "ui/ScreenLabels.h"

ConfirmViewComponent::ConfirmViewComponent (FirmwareManager* manager)
    : firmwareManager (manager)
{
    firmwareManager->addView (this);
    setName ("ConfirmPanel");

    title = ScreenLabels::make ("new label", "Please confirm your\nfirmware version selection",
                                53.0f, ScreenLabels::titleColour);
    addAndMakeVisible (*title);
    title->setBounds (50, 50, 555, 104);

    cancel = ScreenLabels::makeButton ("cancel", "Cancel", this);
    addAndMakeVisible (*cancel);
    cancel->setBounds (56, 408, 136, 46);

    confirm = ScreenLabels::makeButton ("confirm", "Confirm and Update", this);
    addAndMakeVisible (*confirm);

    firmwareVersion = ScreenLabels::make ("firmwareVersion", {}, 36.0f, ScreenLabels::accentColour);
    addAndMakeVisible (*firmwareVersion);

    warning = ScreenLabels::make ("warning",
                                  "Once you confirm this update you will not be able to disconnect or power cycle "
                                  "your instrument without the risk of damaging your instrument.",
                                  18.0f, ScreenLabels::warningColour);
    addAndMakeVisible (*warning);

    logo = ScreenFrame::createLogo();
    setSize (971, 600);
}

ConfirmViewComponent::~ConfirmViewComponent()
{
    title.reset();
    cancel.reset();
    confirm.reset();
    firmwareVersion.reset();
    warning.reset();
    logo.reset();
}

void ConfirmViewComponent::paint (juce::Graphics& g)
{
    ScreenFrame::paint (g, *this, logo.get(), {});
}

void ConfirmViewComponent::resized()
{
    // Only these three children are placed here; the rest get fixed bounds once in the
    // constructor. All of them are pixel positions within the 971 by 600 screen.
    confirm->setBounds (202, 408, 201, 46);
    firmwareVersion->setBounds (50, 226, 650, 36);
    warning->setBounds (50, 312, 347, 71);
}

void ConfirmViewComponent::prepareToShow()
{
    auto& p = *firmwareManager->pimpl;
    // Example: instrument "Aurelin" and version "1.2" read "Aurelin Firmware v1.2"; with nothing
    // chosen the line reads " Firmware v".
    firmwareVersion->setText (p.selectedInstrument + " Firmware v" + p.selectedVersion, juce::dontSendNotification);
}

void ConfirmViewComponent::buttonClicked (juce::Button* button)
{
    if (button == cancel.get())
        viewController->goBack (1);
    else if (button == confirm.get())
        viewController->showView ("ProgressPanel");
}

View::KeyRoles ConfirmViewComponent::getKeyRoles()
{
    KeyRoles roles;
    roles.first = cancel.get();
    roles.forward = confirm.get();
    roles.back = cancel.get();
    return roles;
}
