#include "ui/screens/ConnectedDeviceViewComponent.h"

#include "engine/FirmwareManager.h"
#include "ui/ScreenFrame.h"

ConnectedDeviceViewComponent::ConnectedDeviceViewComponent (FirmwareManager* manager)
    : firmwareManager (manager)
{
    firmwareManager->addView (this);
    setName ("StartPanel");
    logo = ScreenFrame::createLogo();
    setSize (971, 600);
}

ConnectedDeviceViewComponent::~ConnectedDeviceViewComponent() = default;

void ConnectedDeviceViewComponent::prepareToShow() {}

void ConnectedDeviceViewComponent::paint (juce::Graphics& g)
{
    ScreenFrame::paint (g, *this, logo.get(), {});
}
