#pragma once

#include "ui/View.h"
#include "ui/ViewController.h"

#include <memory>

class FirmwareManager;

/** The "Kestrin-8" screen (a placeholder until the screen itself is built). */
class Kestrin8ViewComponent : public View
{
public:
    explicit Kestrin8ViewComponent (FirmwareManager* manager);
    ~Kestrin8ViewComponent() override;

    void prepareToShow() override;
    void paint (juce::Graphics&) override;

    FirmwareManager* firmwareManager = nullptr;
    ViewController* viewController = nullptr;

private:
    std::unique_ptr<juce::Drawable> logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Kestrin8ViewComponent)
};
