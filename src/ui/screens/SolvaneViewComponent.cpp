#include "ui/screens/SolvaneViewComponent.h"

#include "engine/FirmwareManager.h"
#include "ui/ScreenFrame.h"

SolvaneViewComponent::SolvaneViewComponent (FirmwareManager* manager)
    : firmwareManager (manager)
{
    firmwareManager->addView (this);
    setName ("Solvane");
    logo = ScreenFrame::createLogo();
    setSize (971, 600);
}

SolvaneViewComponent::~SolvaneViewComponent() = default;

void SolvaneViewComponent::prepareToShow() {}

void SolvaneViewComponent::paint (juce::Graphics& g)
{
    ScreenFrame::paint (g, *this, logo.get(), {});
}
