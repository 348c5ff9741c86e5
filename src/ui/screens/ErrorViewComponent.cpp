#include "ui/screens/ErrorViewComponent.h"

#include "engine/FirmwareManager.h"
#include "ui/ScreenFrame.h"

ErrorViewComponent::ErrorViewComponent (FirmwareManager* manager)
    : firmwareManager (manager)
{
    // Never polled: its texts are set when it is shown, and stay.
    setName ("ErrorPanel");
    logo = ScreenFrame::createLogo();
    setSize (971, 600);
}

ErrorViewComponent::~ErrorViewComponent() = default;

void ErrorViewComponent::prepareToShow() {}

void ErrorViewComponent::paint (juce::Graphics& g)
{
    ScreenFrame::paint (g, *this, logo.get(), {});
}
