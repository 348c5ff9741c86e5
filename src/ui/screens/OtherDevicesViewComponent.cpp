#include "ui/screens/OtherDevicesViewComponent.h"

#include "engine/FirmwareManager.h"
#include "ui/ScreenFrame.h"

OtherDevicesViewComponent::OtherDevicesViewComponent (FirmwareManager* manager)
    : firmwareManager (manager)
{
    firmwareManager->addView (this);
    setName ("OtherDevices");
    logo = ScreenFrame::createLogo();
    setSize (971, 600);
}

OtherDevicesViewComponent::~OtherDevicesViewComponent() = default;

void OtherDevicesViewComponent::prepareToShow() {}

void OtherDevicesViewComponent::paint (juce::Graphics& g)
{
    ScreenFrame::paint (g, *this, logo.get(), {});
}
