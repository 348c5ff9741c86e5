#include "ui/screens/MidiDeviceViewComponent.h"

#include "engine/FirmwareManager.h"
#include "ui/ScreenFrame.h"

MidiDeviceViewComponent::MidiDeviceViewComponent (FirmwareManager* manager)
    : firmwareManager (manager)
{
    firmwareManager->addView (this);
    setName ("MidiDevicesPanel");
    logo = ScreenFrame::createLogo();
    setSize (971, 600);
}

MidiDeviceViewComponent::~MidiDeviceViewComponent() = default;

void MidiDeviceViewComponent::prepareToShow() {}

void MidiDeviceViewComponent::paint (juce::Graphics& g)
{
    ScreenFrame::paint (g, *this, logo.get(), {});
}
