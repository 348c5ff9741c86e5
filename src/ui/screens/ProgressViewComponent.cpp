#include "ui/screens/ProgressViewComponent.h"

#include "engine/FirmwareManager.h"
#include "ui/ScreenFrame.h"

ProgressViewComponent::ProgressViewComponent (FirmwareManager* manager)
    : firmwareManager (manager)
{
    firmwareManager->addView (this);
    setName ("ProgressPanel");
    logo = ScreenFrame::createLogo();
    setSize (971, 600);
}

ProgressViewComponent::~ProgressViewComponent() = default;

void ProgressViewComponent::prepareToShow() {}

void ProgressViewComponent::paint (juce::Graphics& g)
{
    ScreenFrame::paint (g, *this, logo.get(), {});
}
