#include "ui/screens/DunmereViewComponent.h"

#include "engine/FirmwareManager.h"
#include "ui/ScreenFrame.h"

DunmereViewComponent::DunmereViewComponent (FirmwareManager* manager)
    : firmwareManager (manager)
{
    firmwareManager->addView (this);
    setName ("Dunmere");
    logo = ScreenFrame::createLogo();
    setSize (971, 600);
}

DunmereViewComponent::~DunmereViewComponent() = default;

void DunmereViewComponent::prepareToShow() {}

void DunmereViewComponent::paint (juce::Graphics& g)
{
    ScreenFrame::paint (g, *this, logo.get(), {});
}
