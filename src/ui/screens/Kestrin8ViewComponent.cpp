#include "ui/screens/Kestrin8ViewComponent.h"

#include "engine/FirmwareManager.h"
#include "ui/ScreenFrame.h"

Kestrin8ViewComponent::Kestrin8ViewComponent (FirmwareManager* manager)
    : firmwareManager (manager)
{
    firmwareManager->addView (this);
    setName ("Kestrin-8");
    logo = ScreenFrame::createLogo();
    setSize (971, 600);
}

Kestrin8ViewComponent::~Kestrin8ViewComponent() = default;

void Kestrin8ViewComponent::prepareToShow() {}

void Kestrin8ViewComponent::paint (juce::Graphics& g)
{
    ScreenFrame::paint (g, *this, logo.get(), {});
}
