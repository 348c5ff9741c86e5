#include "ui/screens/AurelinViewComponent.h"

#include "engine/FirmwareManager.h"
#include "ui/ScreenFrame.h"

AurelinViewComponent::AurelinViewComponent (FirmwareManager* manager)
    : firmwareManager (manager)
{
    firmwareManager->addView (this);
    setName ("Aurelin");
    logo = ScreenFrame::createLogo();
    setSize (971, 600);
}

AurelinViewComponent::~AurelinViewComponent() = default;

void AurelinViewComponent::prepareToShow() {}

void AurelinViewComponent::paint (juce::Graphics& g)
{
    ScreenFrame::paint (g, *this, logo.get(), {});
}
