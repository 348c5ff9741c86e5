#include "ui/screens/QuitViewComponent.h"

#include "engine/FirmwareManager.h"
#include "ui/ScreenFrame.h"

QuitViewComponent::QuitViewComponent (FirmwareManager* manager)
    : firmwareManager (manager)
{
    firmwareManager->addView (this);
    setName ("QuitPanel");
    logo = ScreenFrame::createLogo();
    setSize (971, 600);
}

QuitViewComponent::~QuitViewComponent() = default;

void QuitViewComponent::prepareToShow() {}

void QuitViewComponent::paint (juce::Graphics& g)
{
    ScreenFrame::paint (g, *this, logo.get(), {});
}
