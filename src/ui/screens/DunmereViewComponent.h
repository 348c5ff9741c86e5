#pragma once

#include "ui/View.h"
#include "ui/ViewController.h"

#include <memory>

class FirmwareManager;

/** The "Dunmere" screen (a placeholder until the screen itself is built). */
class DunmereViewComponent : public View
{
public:
    explicit DunmereViewComponent (FirmwareManager* manager);
    ~DunmereViewComponent() override;

    void prepareToShow() override;
    void paint (juce::Graphics&) override;

    FirmwareManager* firmwareManager = nullptr;
    ViewController* viewController = nullptr;

private:
    std::unique_ptr<juce::Drawable> logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DunmereViewComponent)
};
