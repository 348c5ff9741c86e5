#include "ui/screens/ConfirmViewComponent.h"

#include "engine/FirmwareManager.h"
#include "ui/ScreenFrame.h"

ConfirmViewComponent::ConfirmViewComponent (FirmwareManager* manager)
    : firmwareManager (manager)
{
    firmwareManager->addView (this);
    setName ("ConfirmPanel");
    logo = ScreenFrame::createLogo();
    setSize (971, 600);
}

ConfirmViewComponent::~ConfirmViewComponent() = default;

void ConfirmViewComponent::prepareToShow() {}

void ConfirmViewComponent::paint (juce::Graphics& g)
{
    ScreenFrame::paint (g, *this, logo.get(), {});
}
