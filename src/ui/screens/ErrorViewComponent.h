#pragma once

#include "ui/View.h"
#include "ui/ViewController.h"

#include <memory>

class FirmwareManager;

/** The "ErrorPanel" screen (a placeholder until the screen itself is built). */
class ErrorViewComponent : public View
{
public:
    explicit ErrorViewComponent (FirmwareManager* manager);
    ~ErrorViewComponent() override;

    void prepareToShow() override;
    void paint (juce::Graphics&) override;

    FirmwareManager* firmwareManager = nullptr;
    ViewController* viewController = nullptr;

private:
    std::unique_ptr<juce::Drawable> logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ErrorViewComponent)
};
